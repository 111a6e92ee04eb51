#include "named/NamedObject.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "log/Log.h"
#include "paths/Ancestors.h"

namespace plat {
namespace {

// "LIRO" and a layout version; a different build's objects are refused
// rather than misread.
constexpr uint32_t kMagic = 0x4F52494Cu;
constexpr uint32_t kLayoutVersion = 1;
// How long an opener waits for a creator that is still setting up.
constexpr uint32_t kInitWaitMs = 1000;

struct ObjectHeader {
    std::atomic<uint32_t> magic;  // kMagic once the object is ready
    uint32_t kind;
    uint32_t version;
    uint32_t reserved;
    uint64_t dataSize;
};
// The data starts on its own cache line.
constexpr size_t kHeaderSize = 64;
static_assert(sizeof(ObjectHeader) <= kHeaderSize);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

}  // namespace

std::string ObjectNamespace() {
    const char* ns = std::getenv("LIRO_OBJECT_NAMESPACE");
    return ns ? ns : "";
}

std::string NamedObjectFileName(std::string_view name) {
    std::string ns = ObjectNamespace();
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || ns.find('/') != std::string::npos)
        return {};
    std::string file = "liro." + ns;
    for (char c : name) file.push_back(c == '\\' ? '.' : c);
    if (file.size() > NAME_MAX) return {};
    return file;
}

namespace detail {

bool FolderIsSafe(const std::string& path, uid_t owner, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (path.empty() || path[0] != '/') return refuse("not an absolute path");
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return refuse(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return refuse("not a folder");
    if (st.st_uid != owner) return refuse("belongs to uid " + std::to_string(st.st_uid));
    if (st.st_mode & 022) return refuse("others may write to it");
    return AncestorsAreSafe(path, owner, GroupWriters::AreOthers, why);
}

}  // namespace detail

namespace {

// The runtime folder of a user other than root, with links resolved.
std::string RuntimeFolder(uid_t uid) {
    std::vector<std::string> candidates;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && dir[0] == '/') candidates.emplace_back(dir);
    candidates.push_back("/run/user/" + std::to_string(uid));
    for (const auto& candidate : candidates) {
        char resolved[PATH_MAX];
        if (::realpath(candidate.c_str(), resolved) && detail::FolderIsSafe(resolved, uid, nullptr)) return resolved;
    }
    return {};
}

}  // namespace

std::string ObjectFolder() {
    const uid_t uid = ::geteuid();
    std::string folder;
    std::string why;
    if (uid == 0) {
        // Made closed to others; an existing one must be fit already.
        if (::mkdir(kMachineObjectFolder, 0700) != 0 && errno != EEXIST) why = std::strerror(errno);
        if (why.empty() && detail::FolderIsSafe(kMachineObjectFolder, 0, &why)) folder = kMachineObjectFolder;
    } else {
        folder = RuntimeFolder(uid);
        if (folder.empty()) why = "no runtime folder of this user that only it may write";
    }
    if (folder.empty()) {
        // Once per process: every object would say the same.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            LogPrintf("Named objects: %s: %s; no named object can be made or opened\n",
                      uid == 0 ? kMachineObjectFolder : "runtime folder", why.c_str());
    }
    return folder;
}

std::string NamedObjectFile(std::string_view name) {
    std::string file = NamedObjectFileName(name);
    if (file.empty()) return {};
    std::string folder = ObjectFolder();
    return folder.empty() ? std::string() : folder + "/" + file;
}

namespace {
int PathError(std::string_view name) {
    if (NamedObjectFileName(name).empty()) {
        bool plain = !name.empty() && name.find('/') == std::string_view::npos &&
                     name.find('\0') == std::string_view::npos && ObjectNamespace().find('/') == std::string::npos;
        return plain ? ENAMETOOLONG : EINVAL;
    }
    return EACCES;  // no safe folder
}
}  // namespace

bool RemoveNamedObject(std::string_view name) {
    std::string path = NamedObjectFile(name);
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

namespace detail {

SharedObject::~SharedObject() { Close(); }

SharedObject::SharedObject(SharedObject&& other) noexcept { *this = std::move(other); }

SharedObject& SharedObject::operator=(SharedObject&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_base = other.m_base;
        m_mapSize = other.m_mapSize;
        m_data = other.m_data;
        m_dataSize = other.m_dataSize;
        m_existed = other.m_existed;
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
        other.m_base = other.m_data = nullptr;
        other.m_mapSize = 0;
        other.m_dataSize = 0;
    }
    return *this;
}

void SharedObject::Close() {
    if (m_base) ::munmap(m_base, m_mapSize);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_base = m_data = nullptr;
    m_mapSize = 0;
    m_dataSize = 0;
    m_existed = false;
}

bool SharedObject::IsPrivate() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return false;
    return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool SharedObject::Fail(int error) {
    Close();
    m_error = error;
    return false;
}

bool SharedObject::CreateOrOpen(std::string_view name, ObjectKind kind, uint64_t dataSize, mode_t mode,
                                const std::function<void(void*)>& init) {
    Close();
    m_error = 0;
    m_path = NamedObjectFile(name);
    if (m_path.empty()) return Fail(PathError(name));
    if (dataSize == 0 || dataSize > SIZE_MAX - kHeaderSize) return Fail(EINVAL);
    // Another process may create or remove the object between our calls.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (Create(m_path, kind, dataSize, mode, init)) return true;
        if (m_error == ESTALE) continue;  // taken for a dead creator's before we held it
        if (m_error != EEXIST) return false;
        if (OpenExisting(m_path, kind, dataSize, mode)) {
            m_existed = true;
            return true;
        }
        if (m_error != ENOENT) return false;
    }
    return Fail(EAGAIN);
}

bool SharedObject::Open(std::string_view name, ObjectKind kind, uint64_t minDataSize) {
    Close();
    m_error = 0;
    m_path = NamedObjectFile(name);
    if (m_path.empty()) return Fail(PathError(name));
    if (!OpenExisting(m_path, kind, minDataSize, kDefaultObjectMode)) return false;
    m_existed = true;
    return true;
}

bool SharedObject::Create(const std::string& path, ObjectKind kind, uint64_t dataSize, mode_t mode,
                          const std::function<void(void*)>& init) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return Fail(errno);
    m_fd = fd;
    // The creator holds the object's lock until the header is written, so
    // that an opener can tell a creator at work from one that died. An
    // opener may have taken the object for a dead creator's in the moment
    // before the lock was ours; then it is gone and we start again.
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) return Fail(errno);
    if (st.st_nlink == 0) return Fail(ESTALE);
    m_mapSize = kHeaderSize + dataSize;
    // The umask must not narrow (or widen) what the creator asked for.
    // ftruncate zero-fills the block.
    if (::fchmod(fd, mode) != 0 || ::ftruncate(fd, static_cast<off_t>(m_mapSize)) != 0) {
        int err = errno;
        ::unlink(path.c_str());
        return Fail(err);
    }
    void* base = ::mmap(nullptr, m_mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        int err = errno;
        ::unlink(path.c_str());
        return Fail(err);
    }
    m_base = base;
    m_data = static_cast<char*>(base) + kHeaderSize;
    m_dataSize = dataSize;
    if (init) init(m_data);
    auto* header = static_cast<ObjectHeader*>(base);
    header->kind = static_cast<uint32_t>(kind);
    header->version = kLayoutVersion;
    header->dataSize = dataSize;
    header->magic.store(kMagic, std::memory_order_release);
    ::flock(fd, LOCK_UN);
    m_existed = false;
    return true;
}

bool SharedObject::IsTrustworthy(mode_t mode) {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return false;
    // Whoever else may write the file may also shrink it under our
    // mapping, and reading a page past its end kills the reader.
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077 & ~mode) == 0) return true;
    LogPrintf("Named object %s belongs to uid %u with mode %04o, or is no plain file; not used\n", m_path.c_str(),
              static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return false;
}

bool SharedObject::OpenExisting(const std::string& path, ObjectKind kind, uint64_t minDataSize, mode_t mode) {
    // Neither a link nor a device: a non-blocking open of a plain file is
    // an ordinary open.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(errno == ELOOP ? EACCES : errno);
    m_fd = fd;
    if (!IsTrustworthy(mode)) return Fail(EACCES);

    // The creator sizes the object in one step, then fills in the header,
    // the magic last.
    Clock& clock = GetClock();
    const uint32_t start = clock.TickMs();
    ObjectHeader* header = nullptr;
    // Maps the object once it is large enough to hold the header.
    auto mapOnceSized = [&]() -> bool {
        if (m_base) return true;
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        if (static_cast<uint64_t>(st.st_size) < kHeaderSize) return true;
        void* base = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) return false;
        m_base = base;
        m_mapSize = static_cast<size_t>(st.st_size);
        header = static_cast<ObjectHeader*>(base);
        return true;
    };
    for (;;) {
        if (!mapOnceSized()) return Fail(errno);
        if (header && header->magic.load(std::memory_order_acquire) == kMagic) break;
        // Not set up yet. A creator at work holds the lock; a free lock
        // means that the creator died before the header was written. Such
        // an object would never be set up: it is removed, and the caller
        // creates it afresh. Removing under the lock, while the object is
        // still linked, keeps two openers from removing one another's.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The creator may have finished just now: look again, under
            // the lock, at what it wrote.
            if (!mapOnceSized()) return Fail(errno);
            if (header && header->magic.load(std::memory_order_acquire) == kMagic) {
                ::flock(fd, LOCK_UN);
                break;
            }
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_nlink > 0) {
                LogPrintf("Named object %s was left half-made by a creator that died; removing it\n", path.c_str());
                ::unlink(path.c_str());
            }
            return Fail(ENOENT);  // the lock goes with the descriptor
        }
        if (static_cast<uint32_t>(clock.TickMs() - start) >= kInitWaitMs) {
            LogPrintf("Named object %s was never set up by its creator\n", path.c_str());
            return Fail(ETIMEDOUT);
        }
        clock.SleepMs(1);
    }

    if (header->version != kLayoutVersion || header->kind != static_cast<uint32_t>(kind) ||
        header->dataSize < minDataSize || header->dataSize > m_mapSize - kHeaderSize) {
        LogPrintf("Named object %s is of another kind, layout or size\n", path.c_str());
        return Fail(EINVAL);
    }
    m_data = static_cast<char*>(m_base) + kHeaderSize;
    m_dataSize = header->dataSize;
    return true;
}

}  // namespace detail
}  // namespace plat
