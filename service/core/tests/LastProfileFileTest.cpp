#include "LastProfileFile.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ProfileProtocol.h"
#include "TempDir.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace {

// Points the program folder at a fresh folder for one test.
class LastProfileFileTest : public ::testing::Test {
protected:
    LastProfileFileTest() { plat::SetProgramDirOverride(dir.Path()); }
    ~LastProfileFileTest() override {
        plat::SetProgramDirOverride("");
        LastProfileFile::SetBeforeReplaceHookForTesting({});
    }

    std::string FilePath() const { return dir.File("LastProfile.xml"); }

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
        return names;
    }

    // A profile document whose Group carries a marker, with `leds` LEDs.
    static void MakeProfile(XmlDoc& doc, int marker, int leds = 1) {
        doc.Create();
        proto::WriteProfileHead(doc.GetRoot(), L"", proto::kFuncNone);
        XmlElem group = doc.GetRoot().GetOrAddChildByKey(proto::kDevice, proto::kKeyGroup);
        group.GetOrAddChild(proto::kIsEnabled).SetInt(marker);
        XmlElem mode = group.GetOrAddChildByKey(proto::kScene, proto::kStateS0).GetOrAddChildByKey(proto::kMode, "1");
        for (int i = 0; i < leds; ++i)
            mode.GetOrAddChildByKey(proto::kLed, IntToString(i).c_str()).GetOrAddChild(proto::kColor).SetInt(marker);
    }

    static int MarkerOf(const XmlDoc& doc) {
        int marker = -1;
        doc.GetRoot().FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChild(proto::kIsEnabled).GetInt(marker);
        return marker;
    }

    // Size of the printed document.
    static size_t PrintedSize(const XmlDoc& doc) {
        std::string text;
        doc.Print(text);
        return text.size();
    }

    testsupport::TempDir dir;
    LastProfileFile* store = LastProfileFile::Instance();
};

// Ways for a forked child to leave exactly 8192 bytes of room for new data.
enum class FullBy { kSmallTmpfs, kFileSizeLimit };

// What the child of a full-disk save reports through its exit status.
enum FullDiskResult {
    kSaveRefused = 0,
    kNoTmpfs = 10,
    kSetupFailed,
    kSaveReportedSuccess,
    kOldFileChanged,
    kTemporaryLeft,
    kOldFileDoesNotLoad,
};

const char* ResultName(int result) {
    switch (result) {
        case kSaveRefused: return "save refused, old file kept";
        case kSetupFailed: return "the disk could not be made full";
        case kSaveReportedSuccess: return "save reported success";
        case kOldFileChanged: return "old file changed";
        case kTemporaryLeft: return "temporary file left behind";
        case kOldFileDoesNotLoad: return "old file does not load";
        default: return "unexpected exit status";
    }
}

// Fills the folder's file system with 4096-byte files until it is full,
// then frees two of them.
bool FillLeaving8192Bytes(const std::string& folder) {
    std::vector<std::string> fillers;
    const std::string block(4096, 'f');
    for (int i = 0;; ++i) {
        const std::string name = folder + "/fill" + std::to_string(i);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const ssize_t n = ::write(fd, block.data(), block.size());
        ::close(fd);
        if (n != static_cast<ssize_t>(block.size())) {
            ::unlink(name.c_str());
            break;
        }
        fillers.push_back(name);
        if (i > 10000) return false;
    }
    if (fillers.size() < 2) return false;
    ::unlink(fillers[0].c_str());
    ::unlink(fillers[1].c_str());
    return true;
}

// The child: saves a small profile, makes the disk full, saves one that is
// larger than the room left, and checks what happened.
int SaveOnAFullDisk(FullBy how, const std::string& folder, const XmlDoc& old, const XmlDoc& next) {
    if (how == FullBy::kSmallTmpfs) {
        // A mount of our own, seen only by this child, and root's alone as the
        // program folder is.
        if (::unshare(CLONE_NEWNS) != 0) return kNoTmpfs;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoTmpfs;
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) return kNoTmpfs;
    }
    plat::SetProgramDirOverride(folder);
    LastProfileFile* store = LastProfileFile::Instance();
    if (!store->Save(old)) return kSetupFailed;
    const std::string path = folder + "/LastProfile.xml";
    const std::string oldText = testsupport::ReadFile(path);

    if (how == FullBy::kSmallTmpfs) {
        if (!FillLeaving8192Bytes(folder)) return kSetupFailed;
    } else {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kSetupFailed;
    }

    if (store->Save(next)) return kSaveReportedSuccess;
    if (testsupport::ReadFile(path) != oldText) return kOldFileChanged;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().filename().string().rfind("LastProfile.xml.", 0) == 0) return kTemporaryLeft;
    }
    XmlDoc back;
    if (!store->Load(back)) return kOldFileDoesNotLoad;
    return kSaveRefused;
}

TEST_F(LastProfileFileTest, InstanceIsOneStore) {
    std::vector<LastProfileFile*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = LastProfileFile::Instance(); });
    for (auto& t : threads) t.join();
    for (LastProfileFile* p : seen) EXPECT_EQ(p, store);
}

TEST_F(LastProfileFileTest, PathIsNextToTheProgram) {
    EXPECT_EQ(store->GetPath(), MultiByteToWstring(FilePath()));

    // A folder name far beyond 128 characters.
    const std::string deep = dir.Path() + "/" + std::string(150, 'a') + "/" + std::string(100, 'b');
    std::filesystem::create_directories(deep);
    plat::SetProgramDirOverride(deep);
    EXPECT_EQ(store->GetPath(), MultiByteToWstring(deep + "/LastProfile.xml"));
    XmlDoc doc;
    MakeProfile(doc, 1);
    EXPECT_TRUE(store->Save(doc));
    EXPECT_TRUE(std::filesystem::exists(deep + "/LastProfile.xml"));

    // Without an override the folder is the test program's own.
    plat::SetProgramDirOverride("");
    EXPECT_EQ(store->GetPath(), MultiByteToWstring(plat::ProgramDir() + "/LastProfile.xml"));
}

TEST_F(LastProfileFileTest, MissingFileDoesNotLoadAndIsNotCreated) {
    XmlDoc doc;
    doc.Create();
    EXPECT_FALSE(store->Load(doc));
    EXPECT_FALSE(doc.HasDocument());  // what the holder had is released
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

TEST_F(LastProfileFileTest, FileThatIsNotXmlBehavesAsMissing) {
    for (const char* content : {"garbage", "", "<root><header>BRENLO_LIRO</header></root>", "<?xml version=\"1.0\"?><root"}) {
        testsupport::WriteFile(FilePath(), content);
        XmlDoc doc;
        EXPECT_FALSE(store->Load(doc)) << content;
        EXPECT_FALSE(doc.GetRoot().IsValid()) << content;
    }
    // The next save replaces it.
    XmlDoc doc;
    MakeProfile(doc, 5);
    ASSERT_TRUE(store->Save(doc));
    XmlDoc back;
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 5);
}

TEST_F(LastProfileFileTest, TwoSavesLeaveOnlyTheSecond) {
    XmlDoc first, second;
    MakeProfile(first, 1, 8);
    MakeProfile(second, 0, 2);
    ASSERT_TRUE(store->Save(first));
    ASSERT_TRUE(store->Save(second));

    XmlDoc back;
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 0);
    // Byte for byte what TinyXML writes for the second document.
    testsupport::TempDir other;
    ASSERT_TRUE(second.SaveFile(MultiByteToWstring(other.File("direct.xml"))));
    EXPECT_EQ(testsupport::ReadFile(FilePath()), testsupport::ReadFile(other.File("direct.xml")));
    // No temporary file is left behind.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"LastProfile.xml"}));
}

// The profiles are root's: no other user reads them, from the file or from
// the temporary file that replaces it, even where the folder is open to all.
TEST_F(LastProfileFileTest, OnlyTheOwnerMayReadTheFile) {
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // A file from before, that all could read.
    testsupport::WriteFile(FilePath(), "old");
    ASSERT_EQ(::chmod(FilePath().c_str(), 0644), 0);
    mode_t tempMode = 0;
    LastProfileFile::SetBeforeReplaceHookForTesting([&](const std::string& temp) {
        struct stat st {};
        if (::stat(temp.c_str(), &st) == 0) tempMode = st.st_mode & 07777;
    });
    XmlDoc doc;
    MakeProfile(doc, 1);
    ASSERT_TRUE(store->Save(doc));
    EXPECT_EQ(tempMode, 0600u);
    struct stat st {};
    ASSERT_EQ(::stat(FilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
    const std::string path = FilePath();
    testsupport::ChildProcess other([&] {
        if (!testsupport::BecomeNobody()) return 3;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return 1;
        return errno == EACCES ? 0 : 2;
    });
    EXPECT_EQ(other.Wait(), 0) << "1: another user read the file; 2, 3: the test failed";
}

TEST_F(LastProfileFileTest, SaveFailuresReportFalseAndKeepTheOldFile) {
    XmlDoc empty;
    EXPECT_FALSE(store->Save(empty));
    EXPECT_FALSE(std::filesystem::exists(FilePath()));

    XmlDoc doc;
    MakeProfile(doc, 1);
    ASSERT_TRUE(store->Save(doc));
    const std::string old = testsupport::ReadFile(FilePath());

    plat::SetProgramDirOverride(dir.File("missing-folder"));
    EXPECT_FALSE(store->Save(doc));
    plat::SetProgramDirOverride(dir.Path());
    EXPECT_EQ(testsupport::ReadFile(FilePath()), old);
}

// A document larger than the room left on the disk: the write fails part
// way (here only when the last 1808 bytes go out, which is where TinyXML's
// own saving did not look). The save reports failure, removes its
// temporary file and keeps the old profile.
TEST_F(LastProfileFileTest, SaveOnAFullDiskKeepsTheOldFile) {
    XmlDoc old, next;
    MakeProfile(old, 1, 4);
    int leds = 1;
    do {
        MakeProfile(next, 0, ++leds);
    } while (PrintedSize(next) < 10000);
    ASSERT_LT(PrintedSize(next), 8192u + 4096u);

    for (FullBy how : {FullBy::kSmallTmpfs, FullBy::kFileSizeLimit}) {
        const char* name = how == FullBy::kSmallTmpfs ? "small tmpfs" : "file size limit";
        const std::string folder = dir.File(how == FullBy::kSmallTmpfs ? "tmpfs" : "limited");
        std::filesystem::create_directory(folder);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) ::_exit(SaveOnAFullDisk(how, folder, old, next));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << name;
        const int result = WEXITSTATUS(status);
        if (result == kNoTmpfs) {
            std::cout << "[   NOTE   ] no right to mount a tmpfs; only the file size limit is used\n";
            continue;
        }
        EXPECT_STREQ(ResultName(result), ResultName(kSaveRefused)) << name;
    }
}

TEST_F(LastProfileFileTest, LeftoverTemporariesAreRemovedAndNothingElse) {
    XmlDoc doc;
    MakeProfile(doc, 3);
    ASSERT_TRUE(store->Save(doc));
    const std::vector<std::string> kept = {"LastProfile.xml", "LastProfile.xml.bak", "LastProfile.xml.a1b2c3d",
                                           "LastProfile.xml.ab-c12", "Other.xml.Ab12Cd", "LastProfile.xmlX9kLm2Q"};
    const std::vector<std::string> removed = {"LastProfile.xml.Ab12Cd", "LastProfile.xml.XXXXXX",
                                              "LastProfile.xml.000000"};
    for (const auto& name : kept) {
        if (name != "LastProfile.xml") testsupport::WriteFile(dir.File(name), "x");
    }
    for (const auto& name : removed) testsupport::WriteFile(dir.File(name), "<?xml version=\"1.0\"?><root>");

    store->RemoveLeftoverTemporaries();
    std::vector<std::string> left = FolderEntries();
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    XmlDoc back;
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 3);
}

// How often the log names a refused stored profile.
size_t RefusalLines(const plat::CapturingLogSink& log) {
    const std::vector<std::string> lines = log.Lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Not reading the stored profile ") != std::string::npos;
    });
}

// A stored profile that another user could have written is not taken for
// the service's own: it is not read, and the service starts from the
// defaults. The file is kept as it was, under a name that says why, where
// the next save replaces neither it nor one kept so before; the refusal is
// logged once however often the profile is loaded. Where the folder is at
// fault the file stays in place, and is named once too. A temporary file
// that is not the service's is not removed.
TEST_F(LastProfileFileTest, AProfileAnotherUserCouldHaveWrittenIsNotReadAndIsKeptAside) {
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string& file)> change;
        const char* reason;
        const char* suffix;
    } cases[] = {
        {"all may write it", false, [](const std::string& f) { ::chmod(f.c_str(), 0606); }, "others may write to",
         ".refused-mode"},
        {"another user's", true, [](const std::string& f) { ASSERT_EQ(::chown(f.c_str(), kNobody, kNobody), 0); },
         "belongs to another user", ".refused-owner"},
        {"another group may write it", true,
         [](const std::string& f) {
             ASSERT_EQ(::chown(f.c_str(), -1, kNobody), 0);
             ::chmod(f.c_str(), 0620);
         },
         "others may write to", ".refused-mode"},
        {"a link to a profile", false,
         [](const std::string& f) {
             std::filesystem::rename(f, f + ".real");
             std::filesystem::create_symlink(f + ".real", f);
         },
         "is a symbolic link", ".refused-type"},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && !root) continue;
        for (const std::string& kept : {FilePath() + c.suffix, FilePath() + c.suffix + ".1"}) {
            XmlDoc doc;
            MakeProfile(doc, 7);
            ASSERT_TRUE(store->Save(doc)) << c.what;
            XmlDoc trusted;
            ASSERT_TRUE(store->Load(trusted)) << c.what;
            c.change(FilePath());
            struct stat before {};
            ASSERT_EQ(::lstat(FilePath().c_str(), &before), 0);
            const std::string text = testsupport::ReadFile(FilePath());
            plat::CapturingLogSink log;
            for (int load = 0; load < 3; ++load) {
                XmlDoc back;
                EXPECT_FALSE(store->Load(back)) << c.what;
                EXPECT_FALSE(back.HasDocument()) << c.what;
            }
            EXPECT_EQ(RefusalLines(log), 1u) << c.what << ::testing::PrintToString(log.Lines());
            EXPECT_TRUE(log.Contains("Not reading the stored profile " + FilePath() + ": ")) << c.what;
            EXPECT_TRUE(log.Contains(c.reason)) << c.what << ::testing::PrintToString(log.Lines());
            EXPECT_TRUE(log.Contains("kept as " + kept)) << c.what << ::testing::PrintToString(log.Lines());
            // The very file, its owner, mode and text as they were.
            struct stat after {};
            ASSERT_EQ(::lstat(kept.c_str(), &after), 0) << c.what << ": nothing at " << kept;
            EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
            EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
            EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
            EXPECT_EQ(testsupport::ReadFile(kept), text) << c.what;
            EXPECT_NE(::lstat(FilePath().c_str(), &after), 0) << c.what;
        }
        // The next save is the service's own again.
        XmlDoc next;
        MakeProfile(next, 8);
        ASSERT_TRUE(store->Save(next)) << c.what;
        XmlDoc back;
        ASSERT_TRUE(store->Load(back)) << c.what;
        EXPECT_EQ(MarkerOf(back), 8) << c.what;
        EXPECT_TRUE(std::filesystem::is_symlink(FilePath() + c.suffix) ||
                    std::filesystem::exists(FilePath() + c.suffix)) << c.what;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(e.path());
    }

    // A folder that others may write: nothing in it is the service's to
    // move, and the refusal is named once.
    XmlDoc doc;
    MakeProfile(doc, 7);
    ASSERT_TRUE(store->Save(doc));
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
    {
        plat::CapturingLogSink log;
        for (int load = 0; load < 3; ++load) {
            XmlDoc back;
            EXPECT_FALSE(store->Load(back));
        }
        EXPECT_EQ(RefusalLines(log), 1u) << ::testing::PrintToString(log.Lines());
        EXPECT_TRUE(log.Contains("others may write to " + dir.Path())) << ::testing::PrintToString(log.Lines());
    }
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0700), 0);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"LastProfile.xml"}));
    std::filesystem::remove(FilePath());

    if (!root) GTEST_SKIP() << "needs root to give a temporary file to another user";
    const std::string foreign = dir.File("LastProfile.xml.Ab12Cd");
    testsupport::WriteFile(foreign, "<?xml version=\"1.0\"?><root>");
    ASSERT_EQ(::chown(foreign.c_str(), kNobody, kNobody), 0);
    plat::CapturingLogSink log;
    store->RemoveLeftoverTemporaries();
    EXPECT_TRUE(std::filesystem::exists(foreign));
    EXPECT_TRUE(log.Contains("Left " + foreign + " in place"));
}

// A writer killed after the new document is on disk but before it replaced
// the old file leaves the old file whole.
TEST_F(LastProfileFileTest, WriterKilledInTheMiddleOfASaveLeavesOldFileWhole) {
    XmlDoc old;
    MakeProfile(old, 1, 4);
    ASSERT_TRUE(store->Save(old));
    const std::string oldText = testsupport::ReadFile(FilePath());

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        LastProfileFile::SetBeforeReplaceHookForTesting([&](const std::string& temp) {
            const std::string line = temp + "\n";
            if (::write(ready[1], line.data(), line.size()) < 0) ::_exit(3);
            for (;;) ::pause();  // killed here
        });
        XmlDoc next;
        MakeProfile(next, 0, 3000);
        LastProfileFile::Instance()->Save(next);
        ::_exit(2);  // not reached
    }
    ::close(ready[1]);
    std::string temp;
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') temp.push_back(c);
    ::close(ready[0]);
    ASSERT_FALSE(temp.empty()) << "the writer did not reach the replace step";

    // The new document is complete in the temporary file at this point.
    XmlDoc pending;
    ASSERT_TRUE(pending.LoadFile(temp.c_str(), false));
    EXPECT_EQ(MarkerOf(pending), 0);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    EXPECT_EQ(testsupport::ReadFile(FilePath()), oldText);
    XmlDoc back;
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 1);

    // The next start removes what the killed writer left.
    ASSERT_TRUE(std::filesystem::exists(temp));
    store->RemoveLeftoverTemporaries();
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"LastProfile.xml"}));

    // The next save of the service goes through as usual.
    XmlDoc after;
    MakeProfile(after, 7);
    ASSERT_TRUE(store->Save(after));
    ASSERT_TRUE(store->Load(back));
    EXPECT_EQ(MarkerOf(back), 7);
}

}  // namespace
