// The maker's monitor: four LEDs behind an LED controller chip at I2C
// address 0x4E, whose registers are read and written with 64-byte HID
// reports on the monitor's HID interface.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ColorBufferController.h"
#include "hid/Hid.h"

// The process's connection to the monitor. One exchange (a register write,
// or a read request and its answer) runs at a time, whichever thread or
// controller asks.
class MonitorConnection {
public:
    static constexpr size_t kReportLength = 64;
    // A report write the monitor does not complete in this time is given up.
    static constexpr uint32_t kWriteTimeoutMs = 500;
    // How long a read request waits for its answer, and how long it drops
    // old reports before it goes out.
    static constexpr uint32_t kReadTimeoutMs = 10;
    // How many reports that are not its answer a read request drops, before
    // it goes out and while it waits: a monitor that sends reports without
    // pause ends the read after so many, or at the time-out.
    static constexpr size_t kMaxDroppedReports = plat::HidConnection::kHidInputQueue;

    static MonitorConnection& Instance();
    MonitorConnection() = default;
    MonitorConnection(const MonitorConnection&) = delete;
    MonitorConnection& operator=(const MonitorConnection&) = delete;

    // Closes what is open, then opens the first HID interface whose
    // hardware id begins with the monitor's.
    bool Open();
    bool IsOpen() const;
    // True for a hardware id that begins with "HID\VID_0B05&PID_1863"
    // (case counts).
    static bool IsMonitorId(const std::string& hardwareId);

    // The register access, as the controller's operations describe.
    bool WriteRegister(uint8_t chip, uint16_t reg, uint8_t n, const uint8_t* data);
    bool ReadRegister(uint8_t chip, uint16_t reg, uint8_t n, uint8_t (&answer)[kReportLength]);

private:
    // Sends one report; false (with the texts of the failure) when it is
    // not fully written. Called under m_lock.
    bool SendReport(const uint8_t (&report)[kReportLength], bool forRead);

    mutable std::mutex m_lock;
    std::unique_ptr<plat::HidConnection> m_device;  // null until opened
};

class LiroDisplayController final : public ColorBufferController {
public:
    static constexpr uint8_t kChipAddress = 0x4E;
    static constexpr int kLedCount = 4;

    // Builds the controller, runs the creation step; the caller reads the
    // LED count.
    static std::unique_ptr<LiroDisplayController> Create(MonitorConnection& connection = MonitorConnection::Instance());
    explicit LiroDisplayController(MonitorConnection& connection = MonitorConnection::Instance());

    bool WriteRegister(uint8_t chip, uint16_t reg, uint8_t n, const uint8_t* data);
    bool ReadRegister(uint8_t chip, uint16_t reg, uint8_t n, uint8_t (&answer)[MonitorConnection::kReportLength]);
    bool OpenHidDevice();

    void EnterDirectMode() override;
    void ExitDirectMode() override;
    HslColor AdjustColor(float hue, float saturation, float lightness) override;
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void SetMode(int mode) override;
    void Apply() override;
    void Save() override { Apply(); }
    void ApplySingleColor() override;
    void ForceApply() override;
    void GetDefaultProfile(XmlElem root) override;
    void GetGroupCapability(XmlElem root) override;
    void GetDeviceCapability(XmlElem root) override;
    void GetGroupProfile(XmlElem root) override;
    void GetDeviceProfile(XmlElem root) override;
    void SetDeviceProfile(XmlElem device) override;
    void RestoreDeviceProfile(XmlElem device) override;

    void WriteDirectColors();
    void WriteSingleColor();
    void WriteEffectColors();
    virtual void WriteLedList(XmlElem device, LedCapability record);

protected:
    bool GetHandle() override;
    void DoGetCapability(LedCapability& record) override;
    const wchar_t* DeviceKey() const override;

private:
    bool WriteByte(uint8_t reg, uint8_t value);
    // LED i's colour register from a buffer, in red, blue, green order.
    void WriteLedColor(int led, const uint8_t* rgb);
    void CommitColors();
    void ApplyWith(void (LiroDisplayController::*writeColors)());

    MonitorConnection& m_connection;
    // The latch (register 0x2F) was written after the last colour write.
    bool m_colorsLatched = false;
    // The colour registers hold direct colours, not the LEDs' effect colours.
    // At the start they hold what the run before left, a painted frame (a
    // blank-out's, a software effect's) as likely as not.
    bool m_colorsPainted = true;
};
