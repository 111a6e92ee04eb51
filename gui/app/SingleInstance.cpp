/*
 * Settles in the constructor whether this process is the first of its session: it builds the lock
 * path, opens the file there and tries an exclusive lock without waiting. A step that fails sets
 * the state and returns early, with a message unless another holder was found. The descriptor
 * stays open only in the First state; the destructor closes it, which lets go of the lock but
 * leaves the file on disk.
 */
#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "named/NamedObject.h"

namespace {

// The runtime folder of the session, "" when it is not a usable one.
std::string RuntimeFolder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || dir[0] != '/') return {};
    struct stat st {};
    if (::stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return dir;
}

}  // namespace

std::string SingleInstance::LockPath(const std::string& name) {
    std::string folder = RuntimeFolder();
    // A slash in the name would move the file into another folder, so such a name gets no path,
    // just like an empty one.
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos) return {};
    if (folder.back() != '/') folder += '/';
    return folder + "liro." + plat::ObjectNamespace() + name + ".lock";
}

SingleInstance::SingleInstance(const std::string& name) : m_path(LockPath(name)) {
    if (m_path.empty()) {
        m_state = State::NoRuntimeFolder;
        m_message =
            "Liro: XDG_RUNTIME_DIR does not name the folder of this desktop session, so Liro cannot tell "
            "whether it runs already. Start Liro from within your desktop session.\n";
        return;
    }
    // Not inherited: a program that Liro starts must not keep the lock
    // after Liro has gone.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_state = State::Error;
        m_message = "Liro: cannot open its lock file " + m_path + ": " + std::strerror(errno) + "\n";
        return;
    }
    int rc;
    // A signal can interrupt the call before it has an answer; only that case is tried again.
    do {
        rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_state = State::First;
        return;
    }
    // Kept before close, which may overwrite errno; the choice below depends on it.
    const int error = errno;
    ::close(m_fd);
    // Marks the descriptor as gone, so the destructor does not close the number a second time.
    m_fd = -1;
    if (error == EWOULDBLOCK) {
        m_state = State::AlreadyRunning;
    } else {
        m_state = State::Error;
        m_message = "Liro: cannot lock its lock file " + m_path + ": " + std::strerror(error) + "\n";
    }
}

SingleInstance::~SingleInstance() {
    if (m_fd >= 0) ::close(m_fd);
}
