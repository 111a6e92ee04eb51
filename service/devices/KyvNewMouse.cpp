// The KyvNew mice (product ids 0x1845, 0x1846, 0x1847): 64-byte reports
// through "KyvNewmouseProtocol.dll", which opens the mouse itself.
#include <cstring>

#include "MouseController.h"
#include "log/Log.h"

namespace {

// Pairs a product id with the LED count the controller takes when that id answers. GetHandle tries
// the table from the top and stops at the first answer, so the order of the rows matters.
struct Probe {
    int productId;
    int leds;
};
// 0x185B answers with no LED: the 302 model takes it.
constexpr Probe kProbes[] = {{0x1845, 3}, {0x1847, 1}, {0x185B, 0}, {0x1846, 3}};
constexpr int kVendorId = 0x0B05;
constexpr int kUsagePage = 0xFF01;

}  // namespace

KyvNewMouseHelp& KyvNewMouseHelp::Instance() {
    static KyvNewMouseHelp* help = new KyvNewMouseHelp;  // lives for the process
    return *help;
}

KyvNewMouseHelp::KyvNewMouseHelp() {
    plat::ModuleHandle m = plat::LoadProgramOrSystemModule("KyvNewmouseProtocol.dll");
    if (!m) return;
    struct Entry {
        void** slot;
        const char* name;
    };
    // Filled as a local table and copied to the member after the last export is found, so a partly
    // bound library is never used: one missing name frees the module and leaves the helper
    // unbound.
    KyvNewLibrary t;
    const Entry entries[] = {{reinterpret_cast<void**>(&t.GetHidHandle), "GetHidHandle"},
                             {reinterpret_cast<void**>(&t.InterruptTransfer_Write), "InterruptTransfer_Write"},
                             {reinterpret_cast<void**>(&t.InterruptTransfer_Read), "InterruptTransfer_Read"}};
    for (const Entry& e : entries) {
        *e.slot = plat::GetProc(m, e.name);
        if (!*e.slot) {
            plat::LogPrintf("GetProc fault:%s\n", e.name);
            plat::FreeModule(m);
            return;
        }
    }
    m_lib = t;
    m_module = m;
    m_bound = true;
}

// The answer overwrites the request in the caller's buffer. The lock spans both calls, so another
// thread's transfer cannot slip between them. Without the library the buffer keeps the request.
void KyvNewMouseHelp::Transfer(uint8_t (&report)[kReportBytes]) {
    std::lock_guard<std::recursive_mutex> l(Lock());
    if (!m_bound) return;
    m_lib.InterruptTransfer_Write(report, kReportBytes);
    m_lib.InterruptTransfer_Read(report, kReportBytes);
}

uint8_t KyvNewMouseController::ModeByte(int mode) {
    switch (mode) {
        case 2: return 1;
        case 4: return 2;
        default: return 0;
    }
}

bool KyvNewMouseController::GetHandle() {
    if (m_help.Bound()) {
        for (const Probe& p : kProbes) {
            // Only the low byte of the result counts, so 0x100 would be taken as no answer.
            if ((m_help.Library().GetHidHandle(kVendorId, p.productId, 1, kUsagePage) & 0xFF) != 0) {
                m_ledCount = p.leds;
                plat::LogWrite("Out Ms_GetHandle.\n");
                return true;
            }
        }
    }
    plat::LogWrite("Out Ms_GetHandle.\n");
    return false;
}

// Byte 2 carries the LED, byte 4 the mode byte and bytes 6 to 8 the colour; the rest stays zero.
// LED 1 in mode 2 starts 51 28 01 00 01 04. The pointer must lead to three readable bytes.
void KyvNewMouseController::SendLed(int index, uint8_t mode, const uint8_t* rgb) {
    uint8_t report[KyvNewMouseHelp::kReportBytes] = {0x51, 0x28, static_cast<uint8_t>(index), 0x00, mode, 0x04,
                                                     rgb[0], rgb[1], rgb[2]};
    m_help.Transfer(report);
}

void KyvNewMouseController::WriteReports(bool singleColor) {
    // Keeps the colour index inside the buffer: 3 LEDs with 6 colour bytes give 2 reports.
    const size_t n = std::min<size_t>(static_cast<size_t>(m_ledCount), m_effectColors.size() / 3);
    if (m_modeDirty || (m_effectDirty && !m_directDirty)) {
        for (size_t i = 0; i < n; ++i) SendLed(static_cast<int>(i), ModeByte(m_mode), &m_effectColors[singleColor ? 0 : 3 * i]);
        m_modeDirty = false;
    }
    if (m_directDirty && !m_effectDirty) {
        // Direct colours go out with mode byte 0. After a mode change they follow the effect
        // reports of the same call, so they are the last the mouse receives.
        for (size_t i = 0; i < n && 3 * i + 2 < m_directColors.size(); ++i)
            SendLed(static_cast<int>(i), 0, &m_directColors[singleColor ? 0 : 3 * i]);
    }
    m_effectDirty = false;
    m_directDirty = false;
}

void KyvNewMouseController::ApplySingleColor() {
    auto lock = Locked();
    // The preview and effect steps are empty for this model.
    WriteSingleColorLeds();
}

int KyvNewMouseController::GetSyncFrame() {
    auto lock = Locked();
    uint8_t report[KyvNewMouseHelp::kReportBytes] = {0x60, 0x00, 0x00, 0x00};
    m_help.Transfer(report);
    // Byte 4 of the answer; without the library it is still the request's zero, so the result is
    // 0.
    return report[4];
}

void KyvNewMouseController::SetSyncFrame(int frame) {
    auto lock = Locked();
    // The second byte is 1 to set and 0 to read. One byte holds the frame, so 300 is sent as 44.
    uint8_t report[KyvNewMouseHelp::kReportBytes] = {0x60, 0x01, 0x00, 0x00, static_cast<uint8_t>(frame & 0xFF)};
    m_help.Transfer(report);
}

void KyvNewMouseController::SetToDefaultState() {
    auto lock = Locked();
    uint8_t report[KyvNewMouseHelp::kReportBytes] = {0x50, 0x00};
    m_help.Transfer(report);
}
