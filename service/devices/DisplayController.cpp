#include "DisplayController.h"

#include <algorithm>
#include <cstring>

#include "EffectTable.h"
#include "PeripheralXml.h"
#include "ProfileProtocol.h"
#include "RgbBuffer.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

const PeripheralXmlRow& Row() { return peripheral_xml::kDisplay; }

constexpr char kMonitorId[] = "HID\\VID_0B05&PID_1863";
constexpr size_t kMonitorIdLength = sizeof kMonitorId - 1;  // 21
constexpr uint8_t kRegisterHigh = 0x80;
constexpr size_t kMaxIndices = 1000;

// Every text of the monitor goes out as the text, then a line break.
void Say(const char* text) {
    plat::LogWrite(text);
    plat::LogWrite("\n");
}

}  // namespace

// --------------------------------------------------------- the connection

MonitorConnection& MonitorConnection::Instance() {
    static MonitorConnection* connection = new MonitorConnection();  // lives for the process
    return *connection;
}

bool MonitorConnection::IsMonitorId(const std::string& hardwareId) {
    return hardwareId.compare(0, kMonitorIdLength, kMonitorId) == 0;
}

bool MonitorConnection::Open() {
    std::lock_guard<std::mutex> l(m_lock);
    // A second open (re-detection) closes the monitor first.
    m_device.reset();
    const std::vector<plat::HidDeviceRecord> records = plat::EnumerateHid();
    for (size_t i = 0; i < records.size() && i < kMaxIndices; ++i) {
        if (!IsMonitorId(records[i].hardwareId)) continue;
        m_device = plat::OpenHid(records[i].path);
        return m_device != nullptr;
    }
    return false;
}

bool MonitorConnection::IsOpen() const {
    std::lock_guard<std::mutex> l(m_lock);
    return m_device != nullptr;
}

bool MonitorConnection::SendReport(const uint8_t (&report)[kReportLength], bool forRead) {
    if (!m_device) {
        Say("Error USB Write Handle");
        return false;
    }
    // Bounded: a monitor that never completes the write is given up, and
    // the write has ended (nothing of it is pending) when this returns.
    const plat::HidResult result = m_device->Write(report, kReportLength, kWriteTimeoutMs);
    if (result != plat::HidResult::Ok) {
        if (forRead && result == plat::HidResult::TimedOut) Say("Error write to USB, overlapped time out");
        Say("Error write to USB");
        return false;
    }
    return true;
}

bool MonitorConnection::WriteRegister(uint8_t chip, uint16_t reg, uint8_t n, const uint8_t* data) {
    uint8_t report[kReportLength] = {};
    if (n > kReportLength - 7) return false;
    report[0] = 0x3F;
    report[1] = static_cast<uint8_t>(n + 7);
    report[2] = 0x0D;
    report[3] = chip;
    report[4] = static_cast<uint8_t>(reg >> 8);
    report[5] = static_cast<uint8_t>(reg & 0xFF);
    report[6] = n;
    if (n) std::memcpy(report + 7, data, n);
    std::lock_guard<std::mutex> l(m_lock);
    return SendReport(report, false);
}

bool MonitorConnection::ReadRegister(uint8_t chip, uint16_t reg, uint8_t n, uint8_t (&answer)[kReportLength]) {
    uint8_t report[kReportLength] = {};
    report[0] = 0x3F;
    report[1] = static_cast<uint8_t>(n + 4);
    report[2] = 0x0C;
    report[3] = chip;
    report[4] = static_cast<uint8_t>(reg >> 8);
    report[5] = static_cast<uint8_t>(reg & 0xFF);
    report[6] = n;
    std::lock_guard<std::mutex> l(m_lock);
    plat::Clock& clock = plat::GetClock();
    if (m_device) {
        // Answers that came after their request gave up belong to no one:
        // drop them, so that this request reads its own answer.
        const uint32_t start = clock.TickMs();
        uint8_t stale[kReportLength];
        size_t got = 0;
        for (size_t dropped = 0; dropped < kMaxDroppedReports && clock.TickMs() - start < kReadTimeoutMs &&
                                 m_device->Read(stale, sizeof stale, got, 0) == plat::HidResult::Ok;
             ++dropped) {
        }
    }
    if (!SendReport(report, true)) return false;
    if (!m_device) {
        Say("Error USB Read Handle");
        return false;
    }
    // Only the answer of this request counts: a report with another id or
    // another byte count (a late answer, another kind of report) is dropped
    // and the wait goes on for the time that is left, up to so many of them.
    const uint32_t start = clock.TickMs();
    for (size_t dropped = 0; dropped <= kMaxDroppedReports; ++dropped) {
        const uint32_t spent = clock.TickMs() - start;
        if (dropped > 0 && spent >= kReadTimeoutMs) break;
        size_t received = 0;
        const plat::HidResult result =
            m_device->Read(answer, kReportLength, received, spent < kReadTimeoutMs ? kReadTimeoutMs - spent : 0);
        if (result == plat::HidResult::Ok) {
            if (received >= 2u + n && answer[0] == report[0] && answer[1] == n) return true;
            continue;
        }
        if (result != plat::HidResult::TimedOut) Say("LASTERROR is not IO_PENDING");
        break;
    }
    Say("Error reading from USB");
    std::memset(answer, 0, kReportLength);
    return false;
}

// ---------------------------------------------------------- the controller

std::unique_ptr<LiroDisplayController> LiroDisplayController::Create(MonitorConnection& connection) {
    auto c = std::make_unique<LiroDisplayController>(connection);
    c->LiroController::Create();
    return c;
}

LiroDisplayController::LiroDisplayController(MonitorConnection& connection) : m_connection(connection) {}

const wchar_t* LiroDisplayController::DeviceKey() const { return proto::kKeyDisplayW; }

bool LiroDisplayController::WriteRegister(uint8_t chip, uint16_t reg, uint8_t n, const uint8_t* data) {
    return m_connection.WriteRegister(chip, reg, n, data);
}

bool LiroDisplayController::ReadRegister(uint8_t chip, uint16_t reg, uint8_t n,
                                         uint8_t (&answer)[MonitorConnection::kReportLength]) {
    return m_connection.ReadRegister(chip, reg, n, answer);
}

bool LiroDisplayController::OpenHidDevice() { return m_connection.Open(); }

bool LiroDisplayController::GetHandle() {
    const bool opened = OpenHidDevice();
    m_ledCount = opened ? kLedCount : 0;
    return opened;
}

void LiroDisplayController::DoGetCapability(LedCapability& record) {
    record.groupEffects.clear();
    for (int mode : {1, 2, 4}) record.groupEffects.push_back(std::make_shared<LiroDeviceCommonEffect>(mode));
    record.stateIds = {0, 1};
    record.locationIds.assign(static_cast<size_t>(m_ledCount), 0x10012);
    record.ledCount = m_ledCount;
    record.flag1 = false;
    record.flag2 = false;
}

bool LiroDisplayController::WriteByte(uint8_t reg, uint8_t value) {
    return WriteRegister(kChipAddress, static_cast<uint16_t>(kRegisterHigh << 8 | reg), 1, &value);
}

void LiroDisplayController::EnterDirectMode() { WriteByte(0x20, 1); }
void LiroDisplayController::ExitDirectMode() { WriteByte(0x20, 0); }

HslColor LiroDisplayController::AdjustColor(float hue, float saturation, float lightness) {
    return HslColor(hue, saturation, std::min(lightness, 0.5f));
}

int LiroDisplayController::GetSyncFrame() {
    uint8_t answer[MonitorConnection::kReportLength] = {};
    // No answer is no frame: the receivers keep theirs.
    if (!ReadRegister(kChipAddress, kRegisterHigh << 8 | 0xF3, 1, answer)) return 0;
    return answer[2];
}

void LiroDisplayController::SetSyncFrame(int frame) {
    if (m_connection.IsOpen()) WriteByte(0xF2, static_cast<uint8_t>(frame));
}

void LiroDisplayController::SetMode(int mode) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_mode = mode;
    if (mode == -1 || mode > 4 || mode == 3) {
        EnterDirectMode();
        return;
    }
    // The chip runs its effect on what its colour registers hold: painted
    // colours give way to the LEDs' own at the next apply.
    if (m_colorsPainted) m_effectDirty = true;
    if (m_connection.IsOpen()) {
        uint8_t block[15] = {};
        block[0] = static_cast<uint8_t>(mode);
        block[14] = 1;
        WriteRegister(kChipAddress, kRegisterHigh << 8 | 0x21, sizeof block, block);
    }
    ExitDirectMode();
}

void LiroDisplayController::WriteLedColor(int led, const uint8_t* rgb) {
    m_colorsLatched = false;
    const uint8_t rbg[3] = {rgb[0], rgb[2], rgb[1]};
    WriteRegister(kChipAddress, static_cast<uint16_t>(kRegisterHigh << 8 | (0x10 + 3 * led)), 3, rbg);
}

void LiroDisplayController::WriteDirectColors() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    for (int i = 0; HasLed(i); ++i) WriteLedColor(i, &m_directColors[3 * i]);
    m_directDirty = false;
    m_colorsPainted = true;
}

void LiroDisplayController::WriteSingleColor() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    for (int i = 0; HasLed(i); ++i) WriteLedColor(i, &m_directColors[0]);
    m_directDirty = false;
    m_colorsPainted = true;
}

void LiroDisplayController::WriteEffectColors() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    for (int i = 0; HasLed(i); ++i) WriteLedColor(i, &m_effectColors[3 * i]);
    m_effectSent = m_effectColors;
    m_colorsPainted = false;
}

// The latch follows a colour update; an Apply that wrote no colour since
// the last latch (the effects apply once for every LED of a frame) sends
// none again.
void LiroDisplayController::CommitColors() {
    if (m_colorsLatched && !m_effectDirty) return;
    m_colorsLatched = WriteByte(0x2F, 1);
    if (m_effectDirty) {
        WriteByte(0xA0, 1);
        m_effectDirty = false;
    }
}

void LiroDisplayController::ApplyWith(void (LiroDisplayController::*writeColors)()) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // While the chip runs an effect of its own on its LEDs' colours, those
    // that a software scene recorded before it (in the same request, so
    // that nothing painted them) go out too.
    const bool ownEffect = m_mode == 0 || m_mode == 1 || m_mode == 2 || m_mode == 4;
    if (ownEffect && !m_colorsPainted && !m_directDirty && EffectColorsUnsent()) m_effectDirty = true;
    if (m_directDirty) (this->*writeColors)();
    if (m_effectDirty && !m_directDirty) WriteEffectColors();
    CommitColors();
}

void LiroDisplayController::Apply() { ApplyWith(&LiroDisplayController::WriteDirectColors); }
void LiroDisplayController::ApplySingleColor() { ApplyWith(&LiroDisplayController::WriteSingleColor); }

void LiroDisplayController::ForceApply() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_effectDirty = true;
    Apply();
}

void LiroDisplayController::GetDefaultProfile(XmlElem root) { WritePeripheralDefaultProfile(Row(), *this, GetMode(), root); }
void LiroDisplayController::GetGroupCapability(XmlElem root) { WritePeripheralGroupCapability(Row(), *this, root); }
void LiroDisplayController::GetDeviceCapability(XmlElem root) {
    WriteLedList(root.GetOrAddChildByKey(proto::kDevice, Row().deviceKey), GetCapability());
}
void LiroDisplayController::WriteLedList(XmlElem device, LedCapability record) {
    WritePeripheralLedList(Row(), device, std::move(record));
}
void LiroDisplayController::GetGroupProfile(XmlElem root) { WritePeripheralGroupProfile(Row(), *this, root); }
void LiroDisplayController::GetDeviceProfile(XmlElem root) { WritePeripheralDeviceProfile(Row(), *this, GetMode(), root); }
void LiroDisplayController::SetDeviceProfile(XmlElem device) { ReadPeripheralDeviceProfile(Row(), *this, device); }
// Its profiles list all four LEDs, a request sets LED 0 alone.
void LiroDisplayController::RestoreDeviceProfile(XmlElem device) {
    ReadPeripheralDeviceProfile(Row(), *this, device, PeripheralProfileSource::Stored);
}
