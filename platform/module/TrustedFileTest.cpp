/*
 * Checks OpenTrustedFile and ExecTrusted against files made in a temporary folder, comparing the
 * result and the wording of a refusal. Layout builds a tree that passes, and table cases then
 * alter it and name the outcome they expect. The tests that involve other owners need root and
 * skip without it; the exec test has no such condition. Work that switches user or replaces the
 * process happens in a child, whose exit code carries the outcome back to the parent.
 */
#include "module/TrustedFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // and its group nogroup

// <tmp>/above/folder/Probe.so, root's and writable by root alone, which
// each case then changes. Whose the file is, and who may write it or the
// folders above it, decides whether a root process may load or run it.
struct Layout {
    // The modes are set by chmod after creation, so the umask has no say in them. 0755 on the
    // folders also lets the child that became nobody reach the file.
    Layout() {
        above = fs::canonical(tmp.Path()).string() + "/above";
        folder = above + "/folder";
        file = folder + "/Probe.so";
        fs::create_directories(folder);
        ::chmod(tmp.Path().c_str(), 0755);
        ::chmod(above.c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        testsupport::WriteFile(file, "probe");
        ::chmod(file.c_str(), 0644);
    }
    testsupport::TempDir tmp;
    std::string above, folder, file;
};

// The descriptor's file is the one at path.
bool IsFile(int fd, const std::string& path) {
    // Device and inode together identify a file. stat follows links, so a path through a linked
    // folder still matches; a descriptor of -1 makes fstat fail and the result false.
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST(TrustedFile, RootTrustsOnlyWhatNoOtherUserCanChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    using Change = std::function<void(Layout&)>;
    struct Case {
        const char* what;
        Change change;
        const char* reason;  // "" when the file is trusted
    } cases[] = {
        {"root's own", [](Layout&) {}, ""},
        {"root's group may write the file and the folder",
         [](Layout& t) {
             ::chmod(t.file.c_str(), 0664);
             ::chmod(t.folder.c_str(), 0775);
         },
         ""},
        {"a sticky folder above that all may write", [](Layout& t) { ::chmod(t.above.c_str(), 01777); }, ""},
        {"reached through a link to its folder",
         [](Layout& t) {
             fs::rename(t.folder, t.above + "/real");
             // OpenTrustedFile resolves the folder with realpath and checks above/real, so a link
             // here passes; a link as the last part of the path does not.
             fs::create_directory_symlink(t.above + "/real", t.folder);
         },
         ""},
        {"the file is another user's", [](Layout& t) { ASSERT_EQ(::chown(t.file.c_str(), kNobody, -1), 0); },
         "belongs to another user"},
        {"all may write the file", [](Layout& t) { ::chmod(t.file.c_str(), 0646); }, "others may write to"},
        {"another group may write the file",
         [](Layout& t) {
             // The -1 keeps root as the owner. Mode 0664 passes with root's group, as in the
             // second case, so the group alone causes this refusal.
             ASSERT_EQ(::chown(t.file.c_str(), -1, kNobody), 0);
             ::chmod(t.file.c_str(), 0664);
         },
         "others may write to"},
        {"all may write its folder", [](Layout& t) { ::chmod(t.folder.c_str(), 0777); }, "others may write to"},
        {"its folder is sticky, and all may write it", [](Layout& t) { ::chmod(t.folder.c_str(), 01777); },
         "sticky or not"},
        {"its folder is another user's",
         [](Layout& t) { ASSERT_EQ(::chown(t.folder.c_str(), kNobody, -1), 0); }, "belongs to another user"},
        {"all may write a folder above", [](Layout& t) { ::chmod(t.above.c_str(), 0777); }, "others may write to"},
        {"the file is a link to a good file",
         [](Layout& t) {
             fs::rename(t.file, t.folder + "/Real.so");
             fs::create_symlink(t.folder + "/Real.so", t.file);
         },
         "is a symbolic link"},
        {"the file is a pipe",
         [](Layout& t) {
             fs::remove(t.file);
             // The type is read with fstatat before any open. A plain read-only open of a pipe
             // with no writer would block the test.
             ASSERT_EQ(::mkfifo(t.file.c_str(), 0644), 0);
         },
         "is not a regular file"},
        {"the file is a folder",
         [](Layout& t) {
             fs::remove(t.file);
             // A folder can be opened read-only, so it is the S_ISREG check that refuses it, not a
             // failing open.
             fs::create_directory(t.file);
         },
         "is not a regular file"},
        {"there is no file", [](Layout& t) { fs::remove(t.file); }, "No such file"},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case, so that one case's change cannot decide the next.
        Layout t;
        c.change(t);
        std::string why;
        const int fd = plat::OpenTrustedFile(t.file, &why);
        if (!*c.reason) {
            EXPECT_GE(fd, 0) << c.what << ": " << why;
            EXPECT_TRUE(IsFile(fd, t.file)) << c.what;
            // The F_SETFL call at the end of OpenTrustedFile clears status flags such as
            // O_NONBLOCK; close-on-exec is a descriptor flag and must survive it.
            EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << c.what;
            if (fd >= 0) ::close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1) << c.what;
        EXPECT_NE(why.find(t.file), std::string::npos) << c.what << ": the reason names the file: " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    std::string why;
    // Refused on its first character, before the file system is asked, so no such file has to
    // exist.
    EXPECT_EQ(plat::OpenTrustedFile("relative/Probe.so", &why), -1);
    EXPECT_NE(why.find("not an absolute path"), std::string::npos) << why;
}

// A process of another user trusts its own files and root's, and nothing
// of a third user's.
TEST(TrustedFile, AnotherUserTrustsItsOwnFilesAndRoots) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
    Layout t;
    const std::string& folder = t.folder;
    const std::string own = folder + "/Own.so";
    testsupport::WriteFile(own, "own");
    ASSERT_TRUE(testsupport::GiveToNobody(own));
    const std::string theirs = folder + "/Theirs.so";
    testsupport::WriteFile(theirs, "theirs");
    // Neither root nor the user the child becomes, while the folder stays root's, so the file's
    // owner is what decides.
    ASSERT_EQ(::chown(theirs.c_str(), 1, 1), 0);  // daemon
    struct Case {
        std::string path;
        bool trusted;
    } cases[] = {{t.file, true}, {own, true}, {theirs, false}};
    for (const Case& c : cases) {
        // The switch of user stays in the child; the parent keeps root for the next case.
        testsupport::ChildProcess child([&] {
            if (!testsupport::BecomeNobody()) return 3;
            std::string why;
            const int fd = plat::OpenTrustedFile(c.path, &why);
            // A refusal for the owner gets its own code, so that one for a mode or a missing file
            // cannot pass as the expected result.
            return fd >= 0 ? 0 : why.find("belongs to another user") != std::string::npos ? 1 : 2;
        });
        EXPECT_EQ(child.Wait(), c.trusted ? 0 : 1) << c.path << " (2: refused for another reason; 3: no switch)";
    }
}

// The program that runs is the file that was checked, whatever takes its
// name afterwards; a script, whose interpreter reads it through its
// descriptor, runs too.
TEST(TrustedFile, ExecTrustedRunsTheCheckedFile) {
    Layout t;
    const std::string& file = t.file;
    struct Case {
        const char* what;
        std::string body;  // written to `file` before the check
        int expected;
    } cases[] = {
        {"a program", "", 0},  // a copy of /bin/true
        {"a script", "#!/bin/sh\nexit 7\n", 7},
    };
    for (const Case& c : cases) {
        // The last round left its replacement script under this name, and copy_file without an
        // overwrite option fails on an existing target.
        fs::remove(file);
        if (c.body.empty())
            fs::copy_file("/bin/true", file);
        else
            testsupport::WriteFile(file, c.body);
        ::chmod(file.c_str(), 0755);
        std::string why;
        const int fd = plat::OpenTrustedFile(file, &why);
        ASSERT_GE(fd, 0) << why;
        // Another program in its place, after the check.
        fs::remove(file);
        // Removing the name first gives the replacement a new inode, while fd keeps the checked
        // one alive. An exit code of 9 would mean that the name was followed.
        testsupport::WriteFile(file, "#!/bin/sh\nexit 9\n");
        ::chmod(file.c_str(), 0755);
        testsupport::ChildProcess child([&] {
            char* const argv[] = {const_cast<char*>(file.c_str()), nullptr};
            char* const envp[] = {nullptr};
            plat::ExecTrusted(fd, argv, envp);
            // Reached when the exec failed; 127 differs from the expected 0 and 7 and from the
            // replacement's 9.
            return 127;
        });
        ::close(fd);
        EXPECT_EQ(child.Wait(), c.expected) << c.what;
    }
}

}  // namespace
