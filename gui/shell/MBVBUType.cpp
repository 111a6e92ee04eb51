/*
 * Asks the board's firmware for a status value through ACPIWMI.dll and maps it to a small board
 * type. The constructor just loads the library. Each query then binds the entry points afresh,
 * opens a session, reads one device and closes the session, so the module handle is all that must
 * last between queries. A failure on that path ends in -1.
 */
#include "MBVBUType.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <string>

#include "log/Log.h"

namespace {

std::mutex g_instanceMutex;
std::atomic<MBVBUType*> g_instance{nullptr};

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

template <class Fn>
Fn Bind(plat::ModuleHandle module, const char* name) {
    Fn fn = plat::GetProcAs<Fn>(module, name);
    if (!fn) plat::LogPrintf("GetProc fault:%s\n", name);
    return fn;
}

}  // namespace

MBVBUType& MBVBUType::instance() {
    // The acquire pairs with the release store below: a caller that sees the pointer also sees the
    // finished object, without the lock.
    MBVBUType* probe = g_instance.load(std::memory_order_acquire);
    if (!probe) {
        std::lock_guard<std::mutex> l(g_instanceMutex);
        // Looked at again under the lock, since another thread may have created the probe
        // meanwhile.
        probe = g_instance.load(std::memory_order_relaxed);
        if (!probe) {
            probe = new MBVBUType;
            g_instance.store(probe, std::memory_order_release);
        }
    }
    return *probe;
}

MBVBUType::MBVBUType() {
    const std::string path = plat::ModulePath("ACPIWMI.dll", plat::ModuleFolder::Program);
    // Without the library the board type is simply unknown; start-up goes on
    // with the skin for that case.
    if (!FileExists(path)) {
        plat::LogWrite("Error: ACPIWMI.dll can not found!\n");
        return;
    }
    m_module = plat::LoadModulePath(path);
}

MBVBUType::~MBVBUType() {
    if (m_module) plat::FreeModule(m_module);
}

int MBVBUType::GetBoardType() {
    if (!m_module) return -1;
    m_open = Bind<OpenFn>(m_module, "QeWMI_Open");
    if (!m_open || m_open() == 0) return -1;
    int32_t status = -1;
    m_getDeviceStatus = Bind<GetDeviceStatusFn>(m_module, "QeWMI_GetDeviceStatus");
    if (m_getDeviceStatus) {
        int32_t answer = -1;
        // A zero return means failure, whatever answer holds by then.
        status = m_getDeviceStatus(kBoardTypeDevice, &answer) != 0 ? answer : -1;
    }
    m_close = Bind<CloseFn>(m_module, "QeWMI_Close");
    if (m_close) m_close();
    return BoardTypeFromStatus(status);
}

int MBVBUType::BoardTypeFromStatus(int32_t status) {
    switch (status) {
    case 1:
        return 2;
    case 2:
        return 0;
    case 3:
        return 3;
    case 7:
        return 1;
    default:
        return -1;
    }
}
