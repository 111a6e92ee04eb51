#include "SharedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "log/Log.h"
#include "strings/Strings.h"

namespace {

#ifdef LIRO_SHAREDMEMORY_SERVER_BUILD
constexpr const char* kLinkBlockName = "Global\\myfilemappingobject";
constexpr uint32_t kLinkBlockSize = 256;
std::string Narrow(const std::string& name) { return name; }
#else
std::string Narrow(const std::wstring& name) { return plat::WideToUtf8(name); }
#endif

// The view of a read-only block refuses writes: its pages are made
// read-only in this process.
bool ProtectReadOnly(uint8_t* view, uint32_t size) {
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t start = reinterpret_cast<uintptr_t>(view) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(view) + size;
    return ::mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ) == 0;
}

}  // namespace

#ifdef LIRO_SHAREDMEMORY_SERVER_BUILD
inline namespace server_build {
#else
inline namespace service_build {
#endif

#ifdef LIRO_SHAREDMEMORY_SERVER_BUILD

bool SharedMemory::Create() {
    if (IsOpen()) return false;
    if (!m_mapping.CreateOrOpen(kLinkBlockName, kLinkBlockSize, plat::kDefaultObjectMode)) return false;
    return Map(kLinkBlockName, kLinkBlockSize, false);
}

bool SharedMemory::Open() {
    if (IsOpen()) return false;
    if (!m_mapping.Open(kLinkBlockName)) return false;
    return Map(kLinkBlockName, kLinkBlockSize, false);
}

#else

bool SharedMemory::Create(const Name& name, uint32_t size, bool readOnly) {
    if (IsOpen() || size == 0) return false;
    if (!m_mapping.CreateOrOpen(Narrow(name), size, plat::kDefaultObjectMode)) return false;
    return Map(name, size, readOnly);
}

bool SharedMemory::Open(const Name& name, uint32_t size, bool readOnly) {
    if (IsOpen() || size == 0) return false;
    if (!m_mapping.Open(Narrow(name))) return false;
    return Map(name, size, readOnly);
}

#endif

bool SharedMemory::Map(const Name& name, uint32_t size, bool readOnly) {
    // Every byte of the view lies inside the block, whatever size an
    // existing block was made with.
    if (m_mapping.Size() < size) {
        plat::LogPrintf("Shared memory %s holds %zu bytes, fewer than %u\n", Narrow(name).c_str(),
                        m_mapping.Size(), size);
        m_mapping.Close();
        return false;
    }
    auto* view = static_cast<uint8_t*>(m_mapping.Data());
    if (readOnly && !ProtectReadOnly(view, size)) {
        m_mapping.Close();
        return false;
    }
    m_name = name;
    m_size = size;
    m_view = view;
    return true;
}

void SharedMemory::Close() {
    m_view = nullptr;
    m_size = 0;
    m_mapping.Close();
    m_name.clear();
}

}  // namespace
