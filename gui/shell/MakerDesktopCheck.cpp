/*
 * Decides once, during construction, whether the manufacturer in the SMBIOS system information
 * holds the maker's name, and swaps two device labels by that result. The constructor binds the
 * mapping functions into process-wide state, lets a DMI reader walk the table through two plain
 * callbacks, then clears the pointers and frees the library. The callbacks take g_mutex
 * themselves, so the constructor must not hold it while the reader runs.
 */
#include "MakerDesktopCheck.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "DmiHelp.h"
#include "SystemVendor.h"
#include "log/Log.h"
#include "module/Module.h"

namespace {

using MapPhysToLinFn = void* (*)(uint32_t physical, uint32_t length, uint32_t* handle, uint64_t* object);
using UnmapPhysicalMemoryFn = void (*)(void* pointer, uint32_t handle, uint64_t object);

std::mutex g_instanceMutex;
std::atomic<MakerDesktopCheck*> g_instance{nullptr};

std::mutex g_mutex;  // the process-wide state below
std::string g_manufacturer;
MapPhysToLinFn g_mapPhysToLin = nullptr;
UnmapPhysicalMemoryFn g_unmapPhysicalMemory = nullptr;
// The handle and object word of every open mapping, so that each one is
// released with its own (the memory scan holds two mappings at once).
std::map<void*, std::pair<uint32_t, uint64_t>> g_mappings;

void* MapPhysical(uint32_t physical, uint32_t length) {
    std::lock_guard<std::mutex> l(g_mutex);
    if (!g_mapPhysToLin) return nullptr;
    uint32_t handle = 0;
    uint64_t object = 0;
    void* p = g_mapPhysToLin(physical, length, &handle, &object);
    // Keyed by the pointer, because that is all the unmap callback is given.
    if (p) g_mappings[p] = {handle, object};
    return p;
}

void UnmapPhysical(void* pointer) {
    std::lock_guard<std::mutex> l(g_mutex);
    auto it = g_mappings.find(pointer);
    if (it == g_mappings.end()) return;
    if (g_unmapPhysicalMemory) g_unmapPhysicalMemory(pointer, it->second.first, it->second.second);
    g_mappings.erase(it);
}

template <class Fn>
Fn Bind(plat::ModuleHandle module, const char* name) {
    if (!module) return nullptr;
    Fn fn = plat::GetProcAs<Fn>(module, name);
    if (!fn) plat::LogPrintf("GetProc fault:%s\n", name);
    return fn;
}

constexpr int kSystemInformation = 1;
constexpr int kManufacturerField = 4;

}  // namespace

MakerDesktopCheck& MakerDesktopCheck::instance() {
    MakerDesktopCheck* check = g_instance.load(std::memory_order_acquire);
    if (!check) {
        std::lock_guard<std::mutex> l(g_instanceMutex);
        check = g_instance.load(std::memory_order_relaxed);
        if (!check) {
            check = new MakerDesktopCheck;
            g_instance.store(check, std::memory_order_release);
        }
    }
    return *check;
}

MakerDesktopCheck::MakerDesktopCheck() {
    plat::ModuleHandle glkio = plat::LoadModule("GLkIo.dll", plat::ModuleFolder::Program);
    {
        std::lock_guard<std::mutex> l(g_mutex);
        g_mapPhysToLin = Bind<MapPhysToLinFn>(glkio, "MapPhysToLin");
        g_unmapPhysicalMemory = Bind<UnmapPhysicalMemoryFn>(glkio, "UnmapPhysicalMemory");
        g_manufacturer.clear();
    }

    std::string manufacturer;
    bool found = false;
    {
        // The reader must be gone before the pointers are cleared and the library is freed, as it
        // releases its mappings through UnmapPhysical when destroyed.
        vx::DmiReader reader(&MapPhysical, &UnmapPhysical);
        if (reader.Open()) {
            for (; !reader.IsEnd(); reader.Next()) {
                if (reader.GetType() != kSystemInformation) continue;
                // Offset 4 exists from a length of 5 on; a shorter structure gives index 0, for
                // which GetString returns an empty text.
                const int index = reader.GetLength() > kManufacturerField ? reader.GetStructure()[kManufacturerField] : 0;
                manufacturer = reader.GetString(index);
                found = true;
                break;
            }
        } else if (reader.TableUnavailable()) {
            // Reached when the table is out of this user's reach; a table that is simply absent
            // leaves found false and the flag 0.
            manufacturer = ReadSystemVendor();
            found = !manufacturer.empty();
        }
    }
    if (found) m_isMakerDesktop = manufacturer.find(kMakerName) != std::string::npos ? 1 : 0;

    // Held through FreeModule, so that no callback on another thread is inside the library while
    // it is unloaded.
    std::lock_guard<std::mutex> l(g_mutex);
    g_manufacturer = manufacturer;
    g_mapPhysToLin = nullptr;
    g_unmapPhysicalMemory = nullptr;
    if (glkio) plat::FreeModule(glkio);
}

QString MakerDesktopCheck::ToDeviceKey(const QString& text) const {
    return m_isMakerDesktop == 1 && text == QLatin1String("Desktop") ? QStringLiteral("Mainboard") : text;
}

QString MakerDesktopCheck::ToDisplayName(const QString& text) const {
    return m_isMakerDesktop == 1 && text == QLatin1String("Mainboard") ? QStringLiteral("Desktop") : text;
}

std::string MakerDesktopCheck::ManufacturerText() {
    std::lock_guard<std::mutex> l(g_mutex);
    return g_manufacturer;
}
