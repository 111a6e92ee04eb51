// The Morpho mouse (302 model, product id 0x185B): one LED, through
// "MORPHO SYNC Dll".
#include <cstring>

#include "MouseController.h"
#include "log/Log.h"

MorphoMouseHelp& MorphoMouseHelp::Instance() {
    static MorphoMouseHelp* help = new MorphoMouseHelp;  // lives for the process
    return *help;
}

// Returns at once when already bound. A failed try stores nothing in the members, so a later call
// starts afresh. The exports are gathered in a local table and copied over once all are found,
// which keeps the other methods from calling a null entry.
bool MorphoMouseHelp::Load_Library() {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (m_bound) return true;
    plat::ModuleHandle m = plat::LoadProgramOrSystemModule("MORPHO SYNC Dll");
    if (!m) return false;
    struct Entry {
        void** slot;
        const char* name;
    };
    MorphoLibrary t;
    const Entry entries[] = {{reinterpret_cast<void**>(&t.MORPHOSetLEDSYNCFRAME), "MORPHOSetLEDSYNCFRAME"},
                             {reinterpret_cast<void**>(&t.MORPHOGetLEDSYNCFRAME), "MORPHOGetLEDSYNCFRAME"},
                             {reinterpret_cast<void**>(&t.MORPHOEnterSYNCMode), "MORPHOEnterSYNCMode"},
                             {reinterpret_cast<void**>(&t.MORPHOLeaveSYNCMode), "MORPHOLeaveSYNCMode"},
                             {reinterpret_cast<void**>(&t.MORPHOPreViewLED), "MORPHOPreViewLED"}};
    for (const Entry& e : entries) {
        *e.slot = plat::GetProc(m, e.name);
        if (!*e.slot) {
            plat::LogPrintf("GetProc fault:%s\n", e.name);
            plat::FreeModule(m);
            return false;
        }
    }
    m_lib = t;
    m_module = m;
    m_bound = true;
    return true;
}

// Shows the first three bytes as the colour on the first listed path; the index is ignored. The
// size check guards the reads of bytes 0 to 2, and the path check guards element 0.
bool MorphoMouseHelp::PreviewLeds(int, const std::vector<uint8_t>& colors) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (!m_bound || m_lists.widePaths.empty() || colors.size() < 3) return false;
    return m_lib.MORPHOPreViewLED(m_lists.widePaths[0].c_str(), colors[0], colors[1], colors[2], 1) != 0;
}

bool MorphoMouseHelp::EnterSyncMode(int, int code, const std::vector<uint8_t>& colors) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (!m_bound || m_lists.widePaths.empty() || colors.size() < 3) return false;
    return m_lib.MORPHOEnterSYNCMode(m_lists.widePaths[0].c_str(), code, colors[0], colors[1], colors[2]) != 0;
}

// Returns 0 for an unbound library or an index outside the path list, which the caller cannot tell
// from a frame of 0.
int MorphoMouseHelp::GetSyncFrame(int index) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (!m_bound || index < 0 || static_cast<size_t>(index) >= m_lists.widePaths.size()) return 0;
    return m_lib.MORPHOGetLEDSYNCFRAME(m_lists.widePaths[static_cast<size_t>(index)].c_str());
}

bool MorphoMouseHelp::SetSyncFrame(int index, int value) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (!m_bound || index < 0 || static_cast<size_t>(index) >= m_lists.widePaths.size()) return false;
    return m_lib.MORPHOSetLEDSYNCFRAME(m_lists.widePaths[static_cast<size_t>(index)].c_str(), value) != 0;
}

// Mode 4 becomes 3, closing the gap after 2; a mode outside 1, 2 and 4 becomes 0.
int KyvNewMouse302Controller::EffectCode(int mode) {
    switch (mode) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        default: return 0;
    }
}

bool KyvNewMouse302Controller::GetHandle() {
    // Devices are listed and counted before the library is loaded, so with no mouse present the
    // library is not touched. The count becomes the LED count only once the binding has worked.
    m_help.ListForHidDevice();
    const int n = m_help.CountDevices();
    if (n == 0) {
        plat::LogWrite("Out Mouse GetHandle.\n");
        return false;
    }
    const bool bound = m_help.Load_Library();
    plat::LogWrite("Out Mouse Load_Library.\n");
    if (bound) {
        m_ledCount = n;
        plat::LogWrite("Out Mouse GetHandle true.\nOut Mouse GetHandle.\n");
        return true;
    }
    m_ledCount = 0;
    plat::LogWrite("Out Mouse GetHandle.\n");
    return false;
}

void KyvNewMouse302Controller::Apply() {
    auto lock = Locked();
    ApplyRoutine(false, true);
}

void KyvNewMouse302Controller::ExitDirectMode() {
    auto lock = Locked();
    // Sends nothing itself; the mark leaves the LED's own colours for a later apply.
    m_effectDirty = true;
}

// Sends no report: colours reach this mouse through PreviewLeds and EnterSyncMode, so just the
// marks are cleared here.
void KyvNewMouse302Controller::WriteLeds() {
    m_effectDirty = false;
    m_directDirty = false;
}

void KyvNewMouse302Controller::PreviewDirectColors() { m_help.PreviewLeds(0, m_directColors); }

void KyvNewMouse302Controller::PreviewSingleColor() {
    // Copies the first colour over the later ones in the buffer itself, so the old colours are
    // lost. With 9 bytes it writes at 3 and 6; with fewer than 6, an empty buffer included, it
    // copies nothing.
    for (size_t i = 3; i + 2 < m_directColors.size(); i += 3) std::memcpy(&m_directColors[i], &m_directColors[0], 3);
    PreviewDirectColors();
}

// The effect and its colour travel in one call, which takes the first three bytes of the effect
// colours. The result is dropped, so a failure goes unreported.
void KyvNewMouse302Controller::WriteEffect() { m_help.EnterSyncMode(0, EffectCode(m_mode), m_effectColors); }

int KyvNewMouse302Controller::GetSyncFrame() {
    auto lock = Locked();
    return m_help.GetSyncFrame(0);
}

void KyvNewMouse302Controller::SetSyncFrame(int frame) {
    auto lock = Locked();
    m_help.SetSyncFrame(0, frame);
}
