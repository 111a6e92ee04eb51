// The maker's keyboard: 184 keys, each its own RGB LED, reached through the
// keyboard's protocol library "GlaivorProtocol.dll" (loaded from the working
// directory) with 64-byte reports. Device key and LED name "Keyboard";
// hardware effects static, breathing and colour cycle (1, 2, 4).
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BufferedLedController.h"
#include "module/Module.h"

// The process's binding of the protocol library. Bound once, on first use,
// and never freed after a successful bind. Each exchange (a report written
// and the answer read back into the same buffer) runs under one lock, so
// exchanges of several threads and controllers never interleave.
class TarnelKbHelp {
public:
    using GetHidHandleFn = bool(WINAPI*)(int vendorId, int productId, int usage, int usagePage);
    using TransferFn = bool(WINAPI*)(uint8_t* report, int length);

    static constexpr size_t kReportLength = 64;

    static TarnelKbHelp& Instance();
    // A helper over the library of that name ("GlaivorProtocol.dll" for the
    // process's one), from the program or the system folder.
    explicit TarnelKbHelp(std::string libraryName = "GlaivorProtocol.dll");
    TarnelKbHelp(const TarnelKbHelp&) = delete;
    TarnelKbHelp& operator=(const TarnelKbHelp&) = delete;

    // Binds on the first call; false while the library or an export is
    // missing.
    bool Bound();
    // GetHidHandle (0x0B05, 0x184D, 1, 0xFF00); false without the export.
    bool OpenKeyboard();
    // Writes the report and reads the answer back into it.
    void Exchange(uint8_t (&report)[kReportLength]);

private:
    void Bind();

    const std::string m_libraryName;
    std::once_flag m_bindOnce;
    plat::ModuleHandle m_module = nullptr;
    GetHidHandleFn m_getHidHandle = nullptr;
    TransferFn m_write = nullptr;
    TransferFn m_read = nullptr;
    std::mutex m_exchange;
};

class KeyBoardController : public BufferedLedController {
public:
    static constexpr int kKeyCount = 184;
    static constexpr int kNoMode = 999;

    // Builds the keyboard controller and runs the creation step; the caller
    // reads the LED count.
    static std::unique_ptr<KeyBoardController> Create();

    ~KeyBoardController() override = default;

    unsigned GetLedCount() override;
    HslColor AdjustColor(float hue, float saturation, float lightness) override;
    void SetMode(int mode) override;
    void GetDefaultProfile(XmlElem root) override;
    void GetGroupCapability(XmlElem root) override;
    void GetDeviceCapability(XmlElem root) override;
    void GetGroupProfile(XmlElem root) override;
    void GetDeviceProfile(XmlElem root) override;
    void SetDeviceProfile(XmlElem device) override;
    // Also marks the key for the next write of changed keys.
    void SetDirectColor(int led, uint32_t rgb) override;

    void WriteLedList(XmlElem device, LedCapability record);

protected:
    KeyBoardController() = default;
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override;

    virtual int DoGetLedCount() = 0;
    virtual bool GetHandle() = 0;
    void DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n);
    void DoGetCapability(LedCapability& record);
    // The direct buffer and the changed-key marks.
    void InitDirectColor();
    // An index the keyboard has.
    bool HasKey(int led) const { return led >= 0 && static_cast<size_t>(led) < m_changedKeys.size(); }

    bool m_keysDirty = false;
    std::vector<bool> m_changedKeys;
};

class TarnelKeyBoardController final : public KeyBoardController {
public:
    explicit TarnelKeyBoardController(TarnelKbHelp& helper = TarnelKbHelp::Instance());

    void EnterDirectMode() override;
    void ExitDirectMode() override;
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void Apply() override;
    void Save() override { Apply(); }
    void ApplySingleColor() override;
    void ForceApply() override;

    void SendItemZeroReports();
    void WriteEffect();
    void SendEffectPrepare();
    void ClearChangeFlags();
    void WriteKeyColors();
    void WriteAllKeysColor();
    void ApplyEffectIfChanged();

protected:
    int DoGetLedCount() override { return m_ledCount; }
    bool GetHandle() override;

private:
    using Report = uint8_t[TarnelKbHelp::kReportLength];
    // Sends a report made of the leading bytes (the rest zero).
    void Send(std::initializer_list<uint8_t> bytes);
    void Send(Report& report) { m_helper.Exchange(report); }
    // The apply routine with the colour write of step 1.
    void ApplyWith(void (TarnelKeyBoardController::*writeColors)());

    TarnelKbHelp& m_helper;
};
