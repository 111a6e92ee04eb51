// Named objects shared between processes ("Global\..." events, mutexes and
// file mappings). Each one is a file, mapped shared, in the folder of the
// process's user:
//
//   "Global\BRENLO_SIO_MUTEX"  ->  <folder>/liro.<namespace>Global.BRENLO_SIO_MUTEX
//
// A root process (the service, its GPU server) keeps its objects in the
// machine's folder /run/liro, which root makes and which must belong to root
// and be writable by root alone, as must every folder above it: no other
// user can make or replace an object there. Any other process keeps its own
// in its runtime folder ($XDG_RUNTIME_DIR, else /run/user/<uid>), which must
// be its own and writable by it alone. Each folder is checked before use.
//
// The namespace is LIRO_OBJECT_NAMESPACE as it stands (empty in production;
// tests give each test its own, ending in "."). Every object starts with a
// small header; the creator fills it in last, holding the object's lock
// (flock) until then. An opener checks, before it maps anything, that the
// object is a plain file of its own user that grants nobody else more than
// the opener asks for; then it waits briefly for a creator that is still
// setting up. An object whose creator died before the header was written is
// removed, and CreateOrOpen makes it afresh. Objects stay until they are
// removed or the machine restarts, as long-lived kernel objects would;
// production never removes them.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace plat {

enum class WaitResult {
    Signalled,  // the event was signalled, or the mutex is now owned
    TimedOut,
    Abandoned,  // mutexes only: now owned, but the last owner died holding it
    Error,      // the handle is not open, or the object is damaged
};

// Only processes of the creating user (root for the service) may open an
// object unless its creator asks for a wider mode.
constexpr mode_t kDefaultObjectMode = 0600;

// Root's folder of named objects.
constexpr const char* kMachineObjectFolder = "/run/liro";

// The current LIRO_OBJECT_NAMESPACE ("" when unset).
std::string ObjectNamespace();
// The file name for a Windows-style object name, or "" when the name cannot
// be one: empty, holding '/' or NUL, or too long.
std::string NamedObjectFileName(std::string_view name);
// The folder where this process keeps its objects, made (root's) and
// checked; "" with a log line when it has none that is safe.
std::string ObjectFolder();
// The object's file in that folder; "" when the name or the folder is not
// usable.
std::string NamedObjectFile(std::string_view name);
// Unlinks the object. Open handles keep working on the old object; the next
// CreateOrOpen makes a new one. For tests and tools.
bool RemoveNamedObject(std::string_view name);

namespace detail {

// True when path names a folder (not a link) of owner that only owner may
// write, below folders that belong to root or owner and that nobody else may
// write (or whose sticky bit keeps others from replacing what is in them).
// Otherwise false, with the reason in *why.
bool FolderIsSafe(const std::string& path, uid_t owner, std::string* why);

enum class ObjectKind : uint32_t { Event = 1, Mutex = 2, SharedMemory = 3 };

// One mapped object: the header and the kind's data behind it. Owns the
// descriptor and the mapping. LastError() holds an errno value: ENOENT (Open
// of a missing object, or of one left half-made by a creator that died),
// EACCES (no safe folder; an object of another user, one open to others, or
// not a plain file), EINVAL (bad name, another kind of object, an unknown
// layout or too small), ETIMEDOUT (its creator, still there, never
// finished).
class SharedObject {
public:
    SharedObject() = default;
    ~SharedObject();
    SharedObject(SharedObject&& other) noexcept;
    SharedObject& operator=(SharedObject&& other) noexcept;
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // Creates the object with dataSize bytes of data, zero-filled, and runs
    // init on them before any opener can use it; or opens the existing one,
    // which must be of the same kind, hold at least dataSize bytes and grant
    // nobody more than mode does.
    bool CreateOrOpen(std::string_view name, ObjectKind kind, uint64_t dataSize, mode_t mode,
                      const std::function<void(void* data)>& init);
    // Opens an existing object of this kind with at least minDataSize bytes,
    // open to nobody but its user.
    bool Open(std::string_view name, ObjectKind kind, uint64_t minDataSize);
    void Close();

    bool IsOpen() const { return m_data != nullptr; }
    // True when CreateOrOpen found the object there already.
    bool AlreadyExisted() const { return m_existed; }
    int LastError() const { return m_error; }
    void* Data() const { return m_data; }
    uint64_t DataSize() const { return m_dataSize; }
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }
    // True when the open object belongs to the calling process's effective
    // user and grants nothing to its group or to others: nobody else made
    // it or can reach it.
    bool IsPrivate() const;
    // Closes the handle and records why; returns false.
    bool Fail(int error);

private:
    bool Create(const std::string& path, ObjectKind kind, uint64_t dataSize, mode_t mode,
                const std::function<void(void*)>& init);
    bool OpenExisting(const std::string& path, ObjectKind kind, uint64_t minDataSize, mode_t mode);
    // With the object's descriptor open: true when it may be mapped.
    bool IsTrustworthy(mode_t mode);

    int m_fd = -1;
    void* m_base = nullptr;
    size_t m_mapSize = 0;
    void* m_data = nullptr;
    uint64_t m_dataSize = 0;
    bool m_existed = false;
    int m_error = 0;
    std::string m_path;
};

}  // namespace detail
}  // namespace plat
