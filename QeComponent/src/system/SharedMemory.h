// One named block of shared memory. The service and the GPU server build it
// from this one source: the service's build (the default) names the block
// with a wide string and takes name, size and access in Create and Open;
// the server's build (LIRO_SHAREDMEMORY_SERVER_BUILD) always means the GPU
// link's block, "Global\myfilemappingobject", 256 bytes, read/write.
//
// A block is created for the creating user only (mode 0600). An existing
// block is used only when it belongs to this process's user and is closed
// to everybody else (the named-object layer refuses any other before it
// maps it), so a block that someone else put under the name first is never
// written or trusted.
//
// The two builds are two classes (in the namespaces service_build and
// server_build), so that one test program can hold both ends of the link.
// Only the server's own sources are compiled with the server build's macro;
// its headers name server_build::SharedMemory.
#pragma once
#include <cstdint>
#include <string>

#include "named/NamedSharedMemory.h"

#ifdef LIRO_SHAREDMEMORY_SERVER_BUILD
inline namespace server_build {
#else
inline namespace service_build {
#endif

class SharedMemory {
public:
#ifdef LIRO_SHAREDMEMORY_SERVER_BUILD
    using Name = std::string;
#else
    using Name = std::wstring;
#endif

    SharedMemory() = default;
    ~SharedMemory() { Close(); }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

#ifdef LIRO_SHAREDMEMORY_SERVER_BUILD
    bool Create();
    bool Open();
#else
    // Creates the block, or yields the existing one of that name. Must not
    // be open already.
    bool Create(const Name& name, uint32_t size, bool readOnly);
    // Opens an existing block, which must hold at least size bytes.
    bool Open(const Name& name, uint32_t size, bool readOnly);
#endif
    // Unmaps and closes; safe on a closed object.
    void Close();

    // Byte 0 of the view; null while closed.
    uint8_t* GetData() const { return m_view; }
    bool IsOpen() const { return m_mapping.IsOpen(); }
    const Name& GetName() const { return m_name; }
    uint32_t GetSize() const { return m_size; }

private:
    bool Map(const Name& name, uint32_t size, bool readOnly);

    plat::NamedSharedMemory m_mapping;
    Name m_name;
    uint32_t m_size = 0;
    uint8_t* m_view = nullptr;
};

}  // namespace
