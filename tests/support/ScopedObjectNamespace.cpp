/*
 * Isolates a test's named objects by pointing an environment variable at a fresh prefix, and sets
 * up a file owned by another user for tests of the opener. The constructor of the first class
 * swaps the variable and the destructor deletes the files with its prefix, then puts the old value
 * back. The environment belongs to the whole process, so lifetimes must nest. The second class
 * forks a child and waits on a pipe until the file is locked.
 */
#include "ScopedObjectNamespace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "ChildProcess.h"
#include "named/NamedObject.h"

namespace testsupport {
namespace {

// The pid tells running processes apart, the counter the calls within one, and the random part a
// reused pid: the first call in process 812 may give "test.812.0.5f3a09c1.".
std::string FreshNamespace() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    char buf[64];
    std::snprintf(buf, sizeof buf, "test.%d.%u.%08x.", static_cast<int>(::getpid()), counter++,
                  static_cast<unsigned>(rd()));
    return buf;
}

}  // namespace

ScopedObjectNamespace::ScopedObjectNamespace() : m_namespace(FreshNamespace()) {
    if (const char* prev = std::getenv("LIRO_OBJECT_NAMESPACE")) {
        // Kept apart from the value, so that a variable set to "" is restored as such and not
        // unset.
        m_hadPrevious = true;
        // Copied before setenv, which may invalidate the string that getenv returned.
        m_previous = prev;
    }
    ::setenv("LIRO_OBJECT_NAMESPACE", m_namespace.c_str(), 1);
    RemoveAll();
}

ScopedObjectNamespace::~ScopedObjectNamespace() {
    RemoveAll();
    if (m_hadPrevious)
        ::setenv("LIRO_OBJECT_NAMESPACE", m_previous.c_str(), 1);
    else
        ::unsetenv("LIRO_OBJECT_NAMESPACE");
}

std::string ScopedObjectNamespace::ObjectFile(std::string_view name) const { return plat::NamedObjectFile(name); }

std::vector<std::string> ScopedObjectNamespace::Objects() const {
    std::vector<std::string> found;
    const std::string prefix = "liro." + m_namespace;
    const std::string folder = plat::ObjectFolder();
    if (folder.empty()) return found;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty listing instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::string file = entry.path().filename().string();
        if (file.rfind(prefix, 0) == 0) found.push_back(file);
    }
    return found;
}

void ScopedObjectNamespace::RemoveAll() const {
    const std::string folder = plat::ObjectFolder();
    // Objects() has finished its listing before the first removal, so the folder does not change
    // under the iteration.
    for (const auto& file : Objects()) {
        std::error_code ec;
        std::filesystem::remove(folder + "/" + file, ec);
    }
}

ShrinkingForeignFile::ShrinkingForeignFile(const std::string& path) {
    uid_t uid = 0;
    gid_t gid = 0;
    if (path.empty() || !NobodyIds(&uid, &gid)) return;
    // O_EXCL refuses a path that exists, even a symbolic link; Ready() then stays false.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (::fchown(fd, uid, gid) != 0 || ::fchmod(fd, 0666) != 0) {
        ::close(fd);
        return;
    }
    Pipe locked;
    const pid_t test = ::getpid();
    m_child = std::make_unique<ChildProcess>([&] {
        // The lock belongs to the open file description that both processes share, so the parent's
        // close leaves it held.
        if (!BecomeNobody() || ::flock(fd, LOCK_EX) != 0) {
            locked.Send(0);
            return 1;
        }
        // After the change of user, which clears it: the child spins until
        // it is killed, so it must not outlive a test that is.
        EndWithTheTest(test);
        locked.Send(1);
        for (;;) {
            // Touching a mapped page beyond the file's end raises SIGBUS, which each cut to 0 can
            // cause.
            if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, 4096) != 0) return 2;
        }
    });
    ::close(fd);
    char state = 0;
    m_ready = locked.Receive(&state) && state == 1;
}

// Defined here, where ChildProcess is complete, as the unique_ptr needs to delete it.
ShrinkingForeignFile::~ShrinkingForeignFile() = default;

}  // namespace testsupport
