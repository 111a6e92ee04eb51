#include "module/TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "paths/Ancestors.h"

namespace plat {
namespace {

int Refuse(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return -1;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int Release() {
        const int out = fd;
        fd = -1;
        return out;
    }
};

}  // namespace

int OpenTrustedFile(const std::string& path, std::string* why) {
    if (path.empty() || path[0] != '/') return Refuse(why, "\"" + path + "\" is not an absolute path");
    const size_t slash = path.rfind('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return Refuse(why, "\"" + path + "\" names no file");
    const uid_t self = ::geteuid();
    constexpr GroupWriters kRule = GroupWriters::RootsGroupIsRoot;

    // The folder by its real path, whose every step is then checked by
    // name; the folder itself on its descriptor, in which the file is then
    // looked up, so that neither can be swapped after its check.
    char real[PATH_MAX];
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (!::realpath(folder.c_str(), real)) return Refuse(why, path + ": " + std::strerror(errno));
    Descriptor dir{::open(real, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd < 0) return Refuse(why, path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(dir.fd, &st) != 0) return Refuse(why, path + ": " + std::strerror(errno));
    std::string reason;
    if (!OnlyOwnerMayWrite(st, real, self, kRule, &reason) || !AncestorsAreSafe(real, self, kRule, &reason))
        return Refuse(why, path + ": " + reason);

    // Only a regular file is opened at all: opening a device or a pipe may
    // already do something.
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Refuse(why, path + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return Refuse(why, path + " is a symbolic link");
    if (!S_ISREG(st.st_mode)) return Refuse(why, path + " is not a regular file");
    Descriptor file{::openat(dir.fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        if (errno == ELOOP) return Refuse(why, path + " is a symbolic link");
        return Refuse(why, path + ": " + std::strerror(errno));
    }
    if (::fstat(file.fd, &st) != 0) return Refuse(why, path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Refuse(why, path + " is not a regular file");
    if (!OnlyOwnerMayWrite(st, path, self, kRule, why)) return -1;
    ::fcntl(file.fd, F_SETFL, 0);
    return file.Release();
}

void ExecTrusted(int fd, char* const argv[], char* const envp[]) {
    char head[2];
    if (::pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!') {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    ::fexecve(fd, argv, envp);
}

}  // namespace plat
