/*
 * Drives a keyboard through a library loaded at run time. Colours and modes are buffered and
 * flagged as they are set, and an Apply call turns them into reports. ApplyWith decides which
 * pending change goes out: direct key colours win over the chip's effect. The lock on this state
 * is recursive because Apply calls writers that take it again. Initialize has to find the keyboard
 * before anything is sized, since that step sets the LED count.
 */
#include "KeyBoardController.h"

#include <algorithm>
#include <cstring>

#include "EffectTable.h"
#include "PeripheralXml.h"
#include "ProfileProtocol.h"
#include "log/Log.h"

namespace {

const PeripheralXmlRow& Row() { return peripheral_xml::kKeyboard; }

constexpr int kVendorId = 0x0B05;
constexpr int kProductId = 0x184D;
// A record takes 4 bytes and the first one starts at byte 4, so 14 records end at byte 59.
constexpr int kKeysPerReport = 14;

// Byte 4 of the effect mode and parameters reports.
uint8_t EffectCode(int mode) {
    switch (mode) {
    case 2: return 1;
    case 4: return 2;
    default: return 0;
    }
}

}  // namespace

// ------------------------------------------------------------ the library

TarnelKbHelp& TarnelKbHelp::Instance() {
    static TarnelKbHelp* helper = new TarnelKbHelp();  // lives for the process
    return *helper;
}

TarnelKbHelp::TarnelKbHelp(std::string libraryName) : m_libraryName(std::move(libraryName)) {}

void TarnelKbHelp::Bind() {
    plat::ModuleHandle module = plat::LoadProgramOrSystemModule(m_libraryName);
    if (!module) return;
    auto getHidHandle = plat::GetProcAs<GetHidHandleFn>(module, "GetHidHandle");
    auto write = plat::GetProcAs<TransferFn>(module, "InterruptTransfer_Write");
    auto read = plat::GetProcAs<TransferFn>(module, "InterruptTransfer_Read");
    const char* missing = !getHidHandle ? "GetHidHandle" : !write ? "InterruptTransfer_Write"
                                                         : !read  ? "InterruptTransfer_Read"
                                                                  : nullptr;
    if (missing) {
        plat::LogPrintf("GetProc fault:%s\n", missing);
        plat::FreeModule(module);
        return;
    }
    // The members are set only once all three functions are found, so a non-null m_module, which
    // Bound tests, means that each pointer can be called.
    m_module = module;
    m_getHidHandle = getHidHandle;
    m_write = write;
    m_read = read;
}

bool TarnelKbHelp::Bound() {
    // One attempt per helper: a library that is missing at the first call is not looked for again.
    std::call_once(m_bindOnce, [this] { Bind(); });
    return m_module != nullptr;
}

bool TarnelKbHelp::OpenKeyboard() {
    if (!Bound()) return false;
    std::lock_guard<std::mutex> l(m_exchange);
    return m_getHidHandle(kVendorId, kProductId, 1, 0xFF00);
}

// The write and its read share one lock, so that no other thread's exchange comes between them and
// takes the answer. The answer replaces the request in the caller's buffer; without the library
// the buffer stays as it was.
void TarnelKbHelp::Exchange(uint8_t (&report)[kReportLength]) {
    if (!Bound()) return;
    std::lock_guard<std::mutex> l(m_exchange);
    // Results are not looked at: a lost report is sent again with the next change.
    m_write(report, static_cast<int>(kReportLength));
    m_read(report, static_cast<int>(kReportLength));
}

// ---------------------------------------------------------- common part

std::unique_ptr<KeyBoardController> KeyBoardController::Create() {
    std::unique_ptr<KeyBoardController> c = std::make_unique<TarnelKeyBoardController>();
    // The qualified name is needed: on this pointer a plain Create() would find the static
    // function being defined here.
    c->LiroController::Create();
    return c;
}

unsigned KeyBoardController::GetLedCount() { return LiroController::GetLedCount(); }

HslColor KeyBoardController::AdjustColor(float hue, float saturation, float lightness) {
    // A lightness of 0.2 becomes 0.3, while 0.4 would become 0.6 and is held at 0.5.
    const float l = static_cast<float>(static_cast<double>(lightness) * 1.5);
    return HslColor(hue, saturation, std::min(l, 0.5f));
}

void KeyBoardController::SetMode(int mode) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_mode = mode;
    if (ChipRunsMode(mode)) {
        m_effectDirty = true;
    } else if (mode != kNoMode) {
        // The group's software effects paint the keys with direct colours:
        // an effect colour a scene before gave the keys waits for a mode
        // the chip runs. Written now, it would take the chip out of direct
        // mode, and the keys would show its static effect under the
        // painting. The keyboard's "no mode" still writes it, which leaves
        // the chip's own effect.
        m_effectDirty = false;
    }
}

void KeyBoardController::GetDefaultProfile(XmlElem root) { WritePeripheralDefaultProfile(Row(), *this, GetMode(), root); }
void KeyBoardController::GetGroupCapability(XmlElem root) { WritePeripheralGroupCapability(Row(), *this, root); }
void KeyBoardController::GetDeviceCapability(XmlElem root) {
    WriteLedList(root.GetOrAddChildByKey(proto::kDevice, Row().deviceKey), GetCapability());
}
void KeyBoardController::WriteLedList(XmlElem device, LedCapability record) {
    WritePeripheralLedList(Row(), device, std::move(record));
}
void KeyBoardController::GetGroupProfile(XmlElem root) { WritePeripheralGroupProfile(Row(), *this, root); }
void KeyBoardController::GetDeviceProfile(XmlElem root) { WritePeripheralDeviceProfile(Row(), *this, GetMode(), root); }
void KeyBoardController::SetDeviceProfile(XmlElem device) {
    // Its "no mode" leaves the chip's own effect, which the default profile
    // stores and a start restores.
    if (NamesAChipMode(device, kNoMode)) ReadPeripheralDeviceProfile(Row(), *this, device);
}

void KeyBoardController::SetDirectColor(int led, uint32_t rgb) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!HasKey(led)) return;
    BufferedLedController::SetDirectColor(led, rgb);
    m_changedKeys[static_cast<size_t>(led)] = true;
    m_keysDirty = true;
}

void KeyBoardController::Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // Without a keyboard the entries and the record stay as they were passed in. GetHandle comes
    // first because it sets m_ledCount, which sizes the capability's locations and the change
    // flags.
    if (!GetHandle()) return;
    DoMakeLeds(entries, DoGetLedCount());
    DoGetCapability(record);
    InitDirectColor();
    InitEffectColor();
}

void KeyBoardController::DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n) {
    entries.clear();
    for (int i = 0; i < n; ++i) {
        auto entry = std::make_unique<LedEntry>(this, -1);
        entry->SetDevice(proto::kKeyKeyboardW);
        entries.push_back(std::move(entry));
    }
}

void KeyBoardController::DoGetCapability(LedCapability& record) {
    record.groupEffects.clear();
    for (int mode : {1, 2, 4}) record.groupEffects.push_back(std::make_shared<LiroDeviceCommonEffect>(mode));
    record.stateIds = {0, 1};
    record.locationIds.assign(static_cast<size_t>(m_ledCount), 0x1000E);
    record.ledCount = m_ledCount;
    record.flag1 = false;
    record.flag2 = false;
}

// Sized by the entries just made (Initialize runs before the base numbers
// and keeps them, so the list is the one being filled).
void KeyBoardController::InitDirectColor() {
    BufferedLedController::InitDirectColor();
    // WriteKeyColors walks this list and reads three bytes from 3 * key for each flagged key, so
    // m_directColors must cover the same number of keys.
    m_changedKeys.assign(static_cast<size_t>(m_ledCount), false);
}

// ----------------------------------------------------------- the model

TarnelKeyBoardController::TarnelKeyBoardController(TarnelKbHelp& helper) : m_helper(helper) { m_mode = kNoMode; }

bool TarnelKeyBoardController::GetHandle() {
    const bool found = m_helper.OpenKeyboard();
    if (found) m_ledCount = kKeyCount;
    plat::LogWrite("Out GetHandle.\n");
    return found;
}

void TarnelKeyBoardController::Send(std::initializer_list<uint8_t> bytes) {
    // Bytes that are not in the list go out as zero. The list must not be longer than a report, as
    // the copy does not check.
    Report report{};
    std::copy(bytes.begin(), bytes.end(), report);
    Send(report);
}

void TarnelKeyBoardController::EnterDirectMode() { Send({0x41, 0x03}); }
void TarnelKeyBoardController::ExitDirectMode() { Send({0x41, 0x01}); }
void TarnelKeyBoardController::SendEffectPrepare() { Send({0x50, 0x10, 0x00, 0x00, 0x01}); }

void TarnelKeyBoardController::SendItemZeroReports() {
    Send({0x51, 0x00, 0x00, 0x00, 0x01});
    Send({0x52, 0x00, 0x00, 0x00, 0x01});
}

// The answer is read from the buffer that was sent. SetSyncFrame puts the frame in byte 4 for mode
// 2 and in byte 5 for mode 4, so byte 5 is used when byte 4 is zero: 0 and 37 give 37, two zeros
// give 0.
int TarnelKeyBoardController::GetSyncFrame() {
    Report report{};
    report[0] = 0x52;
    report[1] = 0x90;
    Send(report);
    return report[4] != 0 ? report[4] : report[5];
}

void TarnelKeyBoardController::SetSyncFrame(int frame) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // Only the low 8 bits travel: frame 300 is sent as 44. In modes other than 2 and 4 nothing is
    // sent.
    const uint8_t v = static_cast<uint8_t>(frame);
    if (m_mode == 2)
        Send({0x51, 0x90, 0x00, 0x00, v, 0x00});
    else if (m_mode == 4)
        Send({0x51, 0x90, 0x00, 0x00, 0x00, v});
}

// Direct mode is left before the effect is prepared. "No mode" stops there, which leaves the
// chip's own effect; otherwise the mode report is followed by the parameters. Mode 4, for example,
// has code 2: byte 4 is 2, bytes 2 and 3 are 1, and byte 5 is 0x77.
void TarnelKeyBoardController::WriteEffect() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    ExitDirectMode();
    SendEffectPrepare();
    if (m_mode == kNoMode) return;
    const uint8_t code = EffectCode(m_mode);
    Send({0x51, 0x28, 0x00, 0x00, code});

    Report p{};
    p[0] = 0x51;
    p[1] = 0x2C;
    if (code == 2) p[2] = p[3] = 0x01;
    p[4] = code;
    p[5] = code == 0 ? 0xFF : code == 1 ? 0x6B : 0x77;
    p[7] = p[8] = p[9] = 0xFF;
    // Code 2 sends a fixed colour in bytes 10 to 12. The other codes take the first three bytes of
    // the effect colours, or leave zeros when there are fewer.
    if (code == 2) {
        p[10] = p[11] = 0xFF;
        p[12] = 0x00;
    } else if (m_effectColors.size() >= 3) {
        p[10] = m_effectColors[0];
        p[11] = m_effectColors[1];
        p[12] = m_effectColors[2];
    }
    p[16] = p[28] = p[40] = p[52] = 0xFF;
    Send(p);
}

void TarnelKeyBoardController::ClearChangeFlags() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_effectDirty = m_directDirty = m_keysDirty = false;
}

// Sends only the keys flagged since the last write. With 30 changed keys the reports carry 14, 14
// and 2 records, and byte 2 reads 56, 56 and 8. The last send does not depend on the count, so 28
// changed keys end with a report of length 0.
void TarnelKeyBoardController::WriteKeyColors() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_keysDirty) {
        Report report{};
        int records = 0;
        auto start = [&] {
            // A sent buffer may hold the keyboard's answer, as GetSyncFrame relies on, so all of
            // it is cleared before new records go in.
            std::memset(report, 0, sizeof report);
            report[0] = 0xC0;
            report[1] = 0x81;
            records = 0;
        };
        // Byte 2 carries the payload length of the report in bytes.
        auto send = [&] {
            report[2] = static_cast<uint8_t>(4 * records);
            Send(report);
        };
        start();
        for (size_t key = 0; key < m_changedKeys.size(); ++key) {
            if (!m_changedKeys[key]) continue;
            uint8_t* rec = report + 4 + 4 * records;
            rec[0] = static_cast<uint8_t>(key);
            rec[1] = m_directColors[3 * key];
            rec[2] = m_directColors[3 * key + 1];
            rec[3] = m_directColors[3 * key + 2];
            if (++records == kKeysPerReport) {
                send();
                start();
            }
        }
        send();
    }
    m_keysDirty = false;
    std::fill(m_changedKeys.begin(), m_changedKeys.end(), false);
}

// Colours the whole keyboard from the first key's buffered colour with a single report. The other
// keys' colours are not looked at, and their change flags are cleared too.
void TarnelKeyBoardController::WriteAllKeysColor() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_keysDirty && m_directColors.size() >= 3)
        Send({0xC0, 0x00, 0x00, 0x00, m_directColors[0], m_directColors[1], m_directColors[2]});
    m_keysDirty = false;
    std::fill(m_changedKeys.begin(), m_changedKeys.end(), false);
}

void TarnelKeyBoardController::ApplyEffectIfChanged() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_effectDirty) WriteEffect();
    m_effectDirty = false;
}

// The caller picks the colour writer: key by key, or one colour for all. With both flags set only
// the colours go out, and the final clearing discards the effect; with neither set, nothing is
// sent.
void TarnelKeyBoardController::ApplyWith(void (TarnelKeyBoardController::*writeColors)()) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_directDirty) (this->*writeColors)();
    // A pending effect change is dropped while direct colours are written.
    if (m_effectDirty && !m_directDirty) ApplyEffectIfChanged();
    ClearChangeFlags();
}

void TarnelKeyBoardController::Apply() { ApplyWith(&TarnelKeyBoardController::WriteKeyColors); }
void TarnelKeyBoardController::ApplySingleColor() { ApplyWith(&TarnelKeyBoardController::WriteAllKeysColor); }

// Makes Apply write the effect even if no mode or colour was set since the last time; pending
// direct colours still take precedence. Holding the lock over both steps keeps another thread's
// Apply from clearing the flag in between.
void TarnelKeyBoardController::ForceApply() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_effectDirty = true;
    Apply();
}
