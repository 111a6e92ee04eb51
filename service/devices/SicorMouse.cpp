// The Sicor mouse: three LEDs, through "SICOR HID Library C++.dll" (stored
// profiles, previews) and "SICOR SYNC Dll.dll" (effect frame).
#include <cstring>

#include "MouseController.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

// The type of the pointer passed in decides the type of the lookup, so each field's declaration
// must match the library's export.
template <class Fn>
bool Bind(plat::ModuleHandle module, Fn& entry, const char* name) {
    entry = plat::GetProcAs<Fn>(module, name);
    if (!entry) plat::LogPrintf("GetProc fault:%s\n", name);
    return entry != nullptr;
}

}  // namespace

SicorMouseHelp& SicorMouseHelp::Instance() {
    static SicorMouseHelp* help = new SicorMouseHelp;  // lives for the process
    return *help;
}

// Binds into a local table and copies it to m_lib only when every export was found. A failure
// therefore leaves the earlier state usable, and the next call tries again.
bool SicorMouseHelp::Load_Library() {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (m_hidBound) return true;
    plat::ModuleHandle m = plat::LoadProgramOrSystemModule("SICOR HID Library C++.dll");
    if (!m) {
        plat::LogWrite("Can't find SICOR HID Library C++.dll\n");
        return false;
    }
    SicorLibrary t;
    if (!Bind(m, t.StartLoadData, "StartLoadData") || !Bind(m, t.StopLoadData, "StopLoadData") ||
        !Bind(m, t.GetLoadProcess, "GetLoadProcess") || !Bind(m, t.GetWriteProcess, "GetWriteProcess") ||
        !Bind(m, t.GetProfileNumber, "GetProfileNumber") || !Bind(m, t.GetProfileData, "GetProfileData") ||
        !Bind(m, t.EnableSetting, "EnableSetting") || !Bind(m, t.StartWriteData, "StartWriteData") ||
        !Bind(m, t.StopWriteData, "StopWriteData") || !Bind(m, t.PreViewLED, "PreViewLED") ||
        !Bind(m, t.SetLEDSYNCFRAME, "SetLEDSYNCFRAME") || !Bind(m, t.GetLEDSYNCFRAME, "GetLEDSYNCFRAME")) {
        plat::FreeModule(m);
        return false;
    }
    // The frame calls of the second library stay when it was bound first.
    if (m_syncBound) {
        t.SetLEDSYNCFRAME = m_lib.SetLEDSYNCFRAME;
        t.GetLEDSYNCFRAME = m_lib.GetLEDSYNCFRAME;
    }
    m_lib = t;
    m_hid = m;
    m_hidBound = true;
    return true;
}

// Replaces the two frame calls that the first library also exports. The module stays loaded after
// success because m_lib points into it.
bool SicorMouseHelp::Load_SyncLibrary() {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (m_syncBound) return true;
    plat::ModuleHandle m = plat::LoadProgramOrSystemModule("SICOR SYNC Dll.dll");
    if (!m) {
        plat::LogWrite("SICOR SYNC Dll.dll fault:Can't find SICOR SYNC Dll.dll\n");
        return false;
    }
    int (*set)(const wchar_t*, int) = nullptr;
    int (*get)(const wchar_t*) = nullptr;
    if (!Bind(m, set, "SetLEDSYNCFRAME") || !Bind(m, get, "GetLEDSYNCFRAME")) {
        plat::FreeModule(m);
        return false;
    }
    m_lib.SetLEDSYNCFRAME = set;
    m_lib.GetLEDSYNCFRAME = get;
    m_sync = m;
    m_syncBound = true;
    return true;
}

// The pointer belongs to the lists and dies with the next listing, so callers use it under the
// lock and don't keep it. An index outside the list gives null.
const wchar_t* SicorMouseHelp::Path(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_lists.widePaths.size()) return nullptr;
    return m_lists.widePaths[static_cast<size_t>(index)].c_str();
}

// The library's progress as the mouse reports it, polled pauseMs apart: 100
// is done, -1 failed. A transfer that does neither is given up after
// kTransferLimitMs of the service's clock.
bool SicorMouseHelp::Poll(int (*progress)(), const char* what, uint32_t pauseMs) {
    plat::Clock& clock = plat::GetClock();
    const uint32_t start = clock.TickMs();
    for (;;) {
        const int p = progress();
        if (p == 100) {
            plat::LogWrite("progress == 100\n");
            return true;
        }
        if (p == -1) {
            plat::LogPrintf("progress == -1\n%s failed\n", what);
            return false;
        }
        clock.SleepMs(pauseMs);
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x00000100 gives 0x200, or 512 ms. As the test follows the pause, progress is asked at
        // least once.
        if (clock.TickMs() - start >= kTransferLimitMs) {
            plat::LogPrintf("--- %s timed out at %d%%\n", what, p);
            return false;
        }
    }
}

// Needs a listing and both libraries first. The lock is held through all polls and pauses, so
// other calls for this model wait until the read ends.
bool SicorMouseHelp::StartLoadMouseData() {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (!Bound() || CountDevices() == 0) return false;
    bool all = true;
    for (const std::wstring& path : m_lists.widePaths) {
        const int started = m_lib.StartLoadData(path.c_str());
        plat::LogWrite("In Mouse m_DLL_GetLoadProcess.\n");
        bool ok = false;
        if (started == 1 && Poll(m_lib.GetLoadProcess, "m_DLL_GetLoadProcess", kPollMs)) {
            plat::GetClock().SleepMs(1000);
            plat::LogWrite("In Mouse m_DLL_GetProfileData.\n");
            const uint8_t* data = m_lib.GetProfileData();
            plat::LogWrite("Out Mouse m_DLL_GetProfileData.\n");
            if (data) {
                // Copies the block because the library owns that memory; it must provide at least
                // kProfileBytes there.
                std::memcpy(m_profile.data(), data, kProfileBytes);
                ok = true;
            } else {
                plat::LogWrite("--- no profile data\n");
            }
        }
        plat::LogWrite("Out Mouse m_DLL_GetLoadProcess.\n");
        all = all && ok;
    }
    // WriteProfile refuses to run until this flag falls, since without a loaded block it would
    // write zeros over the stored profiles.
    if (all) m_notLoaded = false;
    return all;
}

// Changes the active profile in a copy of the block, writes it, reads the result back and enables
// it only if both are equal. Only the first LED's colour is used, for all three records.
bool SicorMouseHelp::WriteProfile(int index, uint8_t code, const std::vector<uint8_t>& colors) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    const wchar_t* path = Path(index);
    if (m_notLoaded || !path || !Bound() || colors.size() < 3) return false;
    const uint8_t page = m_lib.GetProfileNumber(path);
    // The block holds six pages of 256 bytes, 1536 in all, so page 5 is the last that keeps the
    // writes below inside it.
    if (page == 0xFF || page >= 6) return false;
    std::vector<uint8_t> fresh = m_profile;
    for (size_t rec : {0x11u, 0x37u, 0x5Du}) {
        // On page 2 the record at 0x37 starts at 512 + 55 = 567: the code goes there and the
        // colour to 569 to 571. Byte 568 keeps its value.
        uint8_t* r = &fresh[256u * page + rec];
        r[0] = code;
        r[2] = colors[0];
        r[3] = colors[1];
        r[4] = colors[2];
    }
    m_lib.StartWriteData(path, m_profile.data(), fresh.data());
    plat::GetClock().SleepMs(1000);
    if (!Poll(m_lib.GetWriteProcess, "GetWriteProcess", kWritePollMs)) return false;
    const uint8_t* data = m_lib.GetProfileData();
    if (!data) return false;
    // The cached block takes what the library reports even when it differs from the request, so
    // the next write starts from that state.
    std::memcpy(m_profile.data(), data, kProfileBytes);
    if (m_profile != fresh) return false;
    return m_lib.EnableSetting(path) != 0;
}

// Takes exactly nine bytes, three LEDs of three. True means the call was made; the library's own
// result is not passed on.
bool SicorMouseHelp::PreviewLeds(int index, const std::vector<uint8_t>& colors) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    const wchar_t* path = Path(index);
    if (!path || !m_hidBound || colors.size() != 9) return false;
    m_lib.PreViewLED(path, colors.data(), 0);
    return true;
}

// Gives 0 when the path or the library is missing, so a caller can't tell that from a frame value
// of 0.
int SicorMouseHelp::GetSyncFrame(int index) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    const wchar_t* path = Path(index);
    return path && m_syncBound ? m_lib.GetLEDSYNCFRAME(path) : 0;
}

void SicorMouseHelp::SetSyncFrame(int index, int value) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    const wchar_t* path = Path(index);
    if (path && m_syncBound) m_lib.SetLEDSYNCFRAME(path, value);
}

// --------------------------------------------------------------- controller

uint8_t SicorMouseController::EffectCode(int mode) {
    switch (mode) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 0x0E;
        default: return 0;
    }
}

// The listing comes first because the count and every path depend on it, and the libraries are
// loaded only when a mouse was counted. LEDs are reported only if the stored profiles could be
// read too.
bool SicorMouseController::GetHandle() {
    m_help.ListForHidDevice();
    const int n = m_help.CountDevices();
    if (n == 0) {
        plat::LogWrite("Out Mouse GetHandle.\n");
        return false;
    }
    const bool bound = m_help.Load_Library() && m_help.Load_SyncLibrary();
    plat::LogWrite("Out Mouse Load_Library.\n");
    bool read = false;
    if (bound) {
        read = m_help.StartLoadMouseData();
        plat::LogWrite("Out Mouse StartLoadMouseData.\n");
    }
    if (bound && read) {
        m_ledCount = 3 * n;
        plat::LogWrite("Out Mouse GetHandle true.\nOut Mouse GetHandle.\n");
        return true;
    }
    m_ledCount = 0;
    plat::LogWrite("Out Mouse GetHandle.\n");
    return false;
}

// Sends nothing: the preview and effect calls have done that by now. It ends the pass by clearing
// the flags they depend on.
void SicorMouseController::WriteLeds() {
    m_effectDirty = false;
    m_directDirty = false;
}

void SicorMouseController::PreviewDirectColors() { m_help.PreviewLeds(0, m_directColors); }

// Copies LED 0 over the others in the buffer itself, so a later preview shows the single colour
// until LEDs are set again. An empty buffer skips the loop.
void SicorMouseController::PreviewSingleColor() {
    for (size_t i = 3; i + 2 < m_directColors.size(); i += 3)
        std::memcpy(&m_directColors[i], &m_directColors[0], 3);
    PreviewDirectColors();
}

void SicorMouseController::WriteEffect() { m_help.WriteProfile(0, EffectCode(m_mode), m_effectColors); }

int SicorMouseController::GetSyncFrame() {
    auto lock = Locked();
    return m_help.GetSyncFrame(0);
}

void SicorMouseController::SetSyncFrame(int frame) {
    auto lock = Locked();
    m_help.SetSyncFrame(0, frame);
}

// The default is mode 2 in full red.
void SicorMouseController::SetToDefaultState() {
    auto lock = Locked();
    SetMode(2);
    for (size_t i = 0; i + 2 < m_effectColors.size(); i += 3) {
        m_effectColors[i] = 0xFF;
        m_effectColors[i + 1] = 0;
        m_effectColors[i + 2] = 0;
    }
    // Set by hand because the colours were written straight into the buffer, past the setters that
    // raise the flag.
    m_effectDirty = true;
    Apply();
}
