#include "named/NamedSharedMemory.h"

namespace plat {

bool NamedSharedMemory::CreateOrOpen(std::string_view name, size_t size, mode_t mode) {
    // The zero fill comes with the new object.
    return m_object.CreateOrOpen(name, detail::ObjectKind::SharedMemory, size, mode, nullptr);
}

bool NamedSharedMemory::Open(std::string_view name) {
    return m_object.Open(name, detail::ObjectKind::SharedMemory, 0);
}

}  // namespace plat
