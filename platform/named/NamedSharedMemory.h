// Named blocks of shared memory (file mappings). A block is zero-filled when
// it is created; its size is fixed then.
#pragma once
#include <cstddef>
#include <string_view>

#include "named/NamedObject.h"

namespace plat {

class NamedSharedMemory {
public:
    NamedSharedMemory() = default;
    NamedSharedMemory(NamedSharedMemory&&) noexcept = default;
    NamedSharedMemory& operator=(NamedSharedMemory&&) noexcept = default;

    // Creates a block of size bytes (size > 0), or opens the block of that
    // name, which must be at least that large (else EINVAL); Size() is then
    // the existing block's size. AlreadyExisted() tells which happened.
    bool CreateOrOpen(std::string_view name, size_t size, mode_t mode = kDefaultObjectMode);
    // Opens an existing block; false (ENOENT) when there is none.
    bool Open(std::string_view name);
    // Unmaps the block and closes its descriptor (the destructor does too).
    void Close() { m_object.Close(); }

    bool IsOpen() const { return m_object.IsOpen(); }
    bool AlreadyExisted() const { return m_object.AlreadyExisted(); }
    int LastError() const { return m_object.LastError(); }
    // Owned by this process's effective user, mode 0600 or narrower.
    bool IsPrivate() const { return m_object.IsPrivate(); }

    // Null when not open.
    void* Data() const { return m_object.Data(); }
    size_t Size() const { return static_cast<size_t>(m_object.DataSize()); }

private:
    detail::SharedObject m_object;
};

}  // namespace plat
