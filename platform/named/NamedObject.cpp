#include "named/NamedObject.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "clock/Clock.h"
#include "log/Log.h"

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

std::string NamedObjectPath(std::string_view name) {
    std::string ns = ObjectNamespace();
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos || ns.find('/') != std::string::npos)
        return {};
    std::string path = "/liro." + ns;
    for (char c : name) path.push_back(c == '\\' ? '.' : c);
    if (path.size() - 1 > NAME_MAX) return {};
    return path;
}

namespace {
int PathError(std::string_view name) {
    bool plain = !name.empty() && name.find('/') == std::string_view::npos &&
                 name.find('\0') == std::string_view::npos && ObjectNamespace().find('/') == std::string::npos;
    return plain ? ENAMETOOLONG : EINVAL;
}
}  // namespace

bool RemoveNamedObject(std::string_view name) {
    std::string path = NamedObjectPath(name);
    return !path.empty() && ::shm_unlink(path.c_str()) == 0;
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
    m_path = NamedObjectPath(name);
    if (m_path.empty()) return Fail(PathError(name));
    if (dataSize == 0 || dataSize > SIZE_MAX - kHeaderSize) return Fail(EINVAL);
    // Another process may create or remove the object between our calls.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (Create(m_path, kind, dataSize, mode, init)) return true;
        if (m_error != EEXIST) return false;
        if (OpenExisting(m_path, kind, dataSize)) {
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
    m_path = NamedObjectPath(name);
    if (m_path.empty()) return Fail(PathError(name));
    if (!OpenExisting(m_path, kind, minDataSize)) return false;
    m_existed = true;
    return true;
}

bool SharedObject::Create(const std::string& path, ObjectKind kind, uint64_t dataSize, mode_t mode,
                          const std::function<void(void*)>& init) {
    int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return Fail(errno);
    m_fd = fd;
    m_mapSize = kHeaderSize + dataSize;
    // The umask must not narrow (or widen) what the creator asked for.
    // ftruncate zero-fills the block.
    if (::fchmod(fd, mode) != 0 || ::ftruncate(fd, static_cast<off_t>(m_mapSize)) != 0) {
        int err = errno;
        ::shm_unlink(path.c_str());
        return Fail(err);
    }
    void* base = ::mmap(nullptr, m_mapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        int err = errno;
        ::shm_unlink(path.c_str());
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
    m_existed = false;
    return true;
}

bool SharedObject::OpenExisting(const std::string& path, ObjectKind kind, uint64_t minDataSize) {
    int fd = ::shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return Fail(errno);
    m_fd = fd;

    // The creator sizes the object in one step, then fills in the header,
    // the magic last.
    Clock& clock = GetClock();
    const uint32_t start = clock.TickMs();
    ObjectHeader* header = nullptr;
    for (;;) {
        if (!m_base) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) return Fail(errno);
            if (static_cast<uint64_t>(st.st_size) >= kHeaderSize) {
                void* base = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE,
                                    MAP_SHARED, fd, 0);
                if (base == MAP_FAILED) return Fail(errno);
                m_base = base;
                m_mapSize = static_cast<size_t>(st.st_size);
                header = static_cast<ObjectHeader*>(base);
            }
        }
        if (header && header->magic.load(std::memory_order_acquire) == kMagic) break;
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
