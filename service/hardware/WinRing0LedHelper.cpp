/*
 * Loads WinRing0.dll, binds its functions and passes effect frames to it. The constructor does all
 * the setup and records the outcome in m_ready, which SetFrame checks before it calls through the
 * function table.
 */
#include "WinRing0LedHelper.h"

#include "log/Log.h"

WinRing0LedHelper& WinRing0LedHelper::Instance() {
    // Created once, even with several threads calling, and not deleted, so it stays usable while
    // other statics are destroyed at exit.
    static auto* helper = new WinRing0LedHelper;
    return *helper;
}

WinRing0LedHelper::WinRing0LedHelper() {
    m_module = plat::LoadModule("WinRing0.dll", plat::ModuleFolder::System);
    // The order matters: each step runs only if the one before succeeded, so no null entry is
    // called and the status is read after initialisation.
    if (m_module && Bind() && m_fn.InitializeOls() != 0 && m_fn.GetDllStatus() == 0) {
        m_fn.LEDGetAddress();
        m_ready = 1;
        plat::LogWrite("init success.");
        return;
    }
    plat::LogWrite("init failed.");
}

bool WinRing0LedHelper::Bind() {
    // Filled locally and copied at the end, so a library lacking one function leaves every entry
    // of m_fn null.
    Functions f;
    f.GetDllStatus = plat::GetProcAs<decltype(f.GetDllStatus)>(m_module, "GetDllStatus");
    f.GetDllVersion = plat::GetProcAs<decltype(f.GetDllVersion)>(m_module, "GetDllVersion");
    f.GetDriverVersion = plat::GetProcAs<decltype(f.GetDriverVersion)>(m_module, "GetDriverVersion");
    f.GetDriverType = plat::GetProcAs<decltype(f.GetDriverType)>(m_module, "GetDriverType");
    f.InitializeOls = plat::GetProcAs<decltype(f.InitializeOls)>(m_module, "InitializeOls");
    f.DeinitializeOls = plat::GetProcAs<decltype(f.DeinitializeOls)>(m_module, "DeinitializeOls");
    f.ReadPciConfigDword = plat::GetProcAs<decltype(f.ReadPciConfigDword)>(m_module, "ReadPciConfigDword");
    f.FindPciDeviceByClass = plat::GetProcAs<decltype(f.FindPciDeviceByClass)>(m_module, "FindPciDeviceByClass");
    f.LEDctrl = plat::GetProcAs<decltype(f.LEDctrl)>(m_module, "LEDctrl");
    f.LEDGetAddress = plat::GetProcAs<decltype(f.LEDGetAddress)>(m_module, "LEDGetAddress");
    if (!f.GetDllStatus || !f.GetDllVersion || !f.GetDriverVersion || !f.GetDriverType || !f.InitializeOls ||
        !f.DeinitializeOls || !f.ReadPciConfigDword || !f.FindPciDeviceByClass || !f.LEDctrl || !f.LEDGetAddress)
        return false;
    m_fn = f;
    return true;
}

void WinRing0LedHelper::SetFrame(uint32_t frame) {
    if (!m_ready) return;
    // The frame number is the seventh argument; the other eleven are the same for each frame.
    m_fn.LEDctrl(5, 0xA1, 100, 0xFF, 0, 0, frame, 0, 0, 0, 0, 1);
}
