// The service's controllers of the maker's USB mice: one device of kind
// "Mouse" with effects 1, 2 and 4 (static, breathing, colour cycle), no
// speed and no direction. Three models share the base class; each has a
// helper, one per process, that finds its mouse and makes every call of
// its protocol library.
//
// Calls for one mouse come from several service threads (the effect
// threads, the requests): every operation of a controller runs under its
// helper's lock, so the controller's buffers and the library calls of one
// model never overlap.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LiroController.h"
#include "module/Module.h"

// ------------------------------------------------------------ discovery

// What a model looks for among the HID interfaces, and what it counts.
struct MouseModelConstants {
    std::vector<std::string> vendorTexts;   // filter on the path
    std::vector<std::string> productTexts;  // filter on the path
    std::vector<uint16_t> versions;         // allowed versions
    std::string manufacturer;
    std::vector<std::string> products;      // any of them counts
    uint16_t vendorId = 0, productId = 0, version = 0;
};

// The lists of one listing; entry i of the last six lists describe the
// same lighting interface.
struct MouseDiscovery {
    std::vector<std::string> interfacePaths;
    std::vector<std::string> firstInterfaces;     // "mi_00"
    std::vector<std::string> lightingInterfaces;  // "mi_01&col03"
    std::vector<std::wstring> widePaths;
    std::vector<std::string> manufacturers, products;
    std::vector<uint16_t> vendorIds, productIds, versions;

    void ListForHidDevice(const MouseModelConstants& model);
    int CountDevices(const MouseModelConstants& model) const;
};

extern const MouseModelConstants kSicorMouseModel;
extern const MouseModelConstants kMorphoMouseModel;

// What every helper has: the lock of its model's calls.
class MouseHelp {
public:
    virtual ~MouseHelp() = default;
    std::recursive_mutex& Lock() { return m_lock; }

private:
    std::recursive_mutex m_lock;
};

// ------------------------------------------------------------ base class

class LiroMouseController : public LiroController {
public:
    ~LiroMouseController() override;

    // The factory: the Sicor model, then KyvNew, then the 302 model; the
    // first that finds LEDs, else the 302 controller without LEDs. Never
    // null; the controllers tried before are destroyed.
    static std::unique_ptr<LiroMouseController> Create();
    // Controllers alive now (for the tests of the factory).
    static int LiveCount();

    HslColor AdjustColor(float hue, float saturation, float lightness) override;
    void SetMode(int mode) override;
    void Apply() override;
    void Save() override;
    void ApplySingleColor() override;
    void ForceApply() override;
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) override;
    void GetDefaultProfile(XmlElem root) override;
    void GetGroupCapability(XmlElem root) override;
    void GetDeviceCapability(XmlElem root) override;
    void GetGroupProfile(XmlElem root) override;
    void GetDeviceProfile(XmlElem root) override;
    void SetDeviceProfile(XmlElem device) override;
    void SetSingleColorFlagA(int) override {}
    void SetSingleColorFlagB(int) override {}
    void ResetStripRgbOrder() override {}
    uint8_t GetEffectCycleFrames() override { return 0; }
    void SetEnabled(bool on) override;
    void SetStripRgbOrder(int, std::vector<int>) override {}
    void SetDirectColor(int led, uint32_t rgb) override;
    void SetEffectColor(int led, float hue, float saturation, float lightness) override;
    void SetEffectRgb(int led, uint32_t rgb) override;
    void SetSpeed(int, int) override {}
    void SetDirection(int, int) override {}

protected:
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override;

public:
    void SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) override;

    virtual int DoGetLedCount() { return m_ledCount; }
    int GetMode() const { return m_mode; }

protected:
    explicit LiroMouseController(MouseHelp& helper);

    void DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n);
    void DoGetCapability(LedCapability& record);
    void InitDirectColor();
    void InitEffectColor();
    virtual void WriteLeds() = 0;
    virtual void PreviewDirectColors() = 0;
    virtual void PreviewSingleColor() = 0;
    virtual void WriteEffect() = 0;
    virtual bool GetHandle() = 0;
    // The apply routine; the 302 model also writes the effect for a mode change.
    void ApplyRoutine(bool singleColor, bool modeCounts);
    bool ValidLed(int led) const;
    std::unique_lock<std::recursive_mutex> Locked() { return std::unique_lock<std::recursive_mutex>(m_helper->Lock()); }

    bool m_directDirty = false;
    std::vector<uint8_t> m_directColors;
    bool m_effectDirty = false;
    std::vector<uint8_t> m_effectColors;
    int m_mode = 0;
    int m_ledCount = 0;
    bool m_modeDirty = false;
    MouseHelp* m_helper;
};

// ------------------------------------------------------------ Sicor

// The exports of the two Sicor libraries; the frame calls come from the
// second one.
struct SicorLibrary {
    int (*StartLoadData)(const wchar_t*) = nullptr;
    int (*StopLoadData)() = nullptr;
    int (*GetLoadProcess)() = nullptr;
    int (*GetWriteProcess)() = nullptr;
    uint8_t (*GetProfileNumber)(const wchar_t*) = nullptr;
    const uint8_t* (*GetProfileData)() = nullptr;
    int (*EnableSetting)(const wchar_t*) = nullptr;
    int (*StartWriteData)(const wchar_t*, const uint8_t*, const uint8_t*) = nullptr;
    int (*StopWriteData)() = nullptr;
    int (*PreViewLED)(const wchar_t*, const uint8_t*, int) = nullptr;
    int (*SetLEDSYNCFRAME)(const wchar_t*, int) = nullptr;
    int (*GetLEDSYNCFRAME)(const wchar_t*) = nullptr;
};

class SicorMouseHelp final : public MouseHelp {
public:
    static constexpr size_t kProfileBytes = 1536;
    // A read or write of the profile memory that neither finishes nor fails
    // is given up after this long. The polls of a read are kPollMs apart;
    // those of a write, which follow its fixed pause of a second, only
    // kWritePollMs, so that a profile request pays that second and little
    // more.
    static constexpr uint32_t kTransferLimitMs = 15000;
    static constexpr uint32_t kPollMs = 100;
    static constexpr uint32_t kWritePollMs = 10;

    static SicorMouseHelp& Instance();
    SicorMouseHelp() = default;

    bool Load_Library();
    bool Load_SyncLibrary();
    bool StartLoadMouseData();
    bool WriteProfile(int index, uint8_t code, const std::vector<uint8_t>& colors);
    bool PreviewLeds(int index, const std::vector<uint8_t>& colors);
    int GetSyncFrame(int index);
    void SetSyncFrame(int index, int value);
    void ListForHidDevice() { m_lists.ListForHidDevice(kSicorMouseModel); }
    int CountDevices() const { return m_lists.CountDevices(kSicorMouseModel); }

    // Both libraries bound (by the loaders or by a test).
    bool Bound() const { return m_hidBound && m_syncBound; }
    void UseLibraryForTest(const SicorLibrary& lib) {
        m_lib = lib;
        m_hidBound = m_syncBound = true;
    }
    const MouseDiscovery& Lists() const { return m_lists; }
    const std::vector<uint8_t>& ProfileBlock() const { return m_profile; }
    bool NotLoaded() const { return m_notLoaded; }

private:
    // Polls a progress until 100; false at -1 or when the time is up.
    bool Poll(int (*progress)(), const char* what, uint32_t pauseMs);
    const wchar_t* Path(int index) const;

    plat::ModuleHandle m_hid = nullptr, m_sync = nullptr;
    bool m_hidBound = false, m_syncBound = false;
    SicorLibrary m_lib;
    MouseDiscovery m_lists;
    bool m_notLoaded = true;
    std::vector<uint8_t> m_profile = std::vector<uint8_t>(kProfileBytes, 0);
};

class SicorMouseController final : public LiroMouseController {
public:
    explicit SicorMouseController(SicorMouseHelp& helper = SicorMouseHelp::Instance())
        : LiroMouseController(helper), m_help(helper) {}
    void EnterDirectMode() override {}
    void ExitDirectMode() override {}
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void SetToDefaultState() override;
    static uint8_t EffectCode(int mode);

protected:
    void WriteLeds() override;
    void PreviewDirectColors() override;
    void PreviewSingleColor() override;
    void WriteEffect() override;
    bool GetHandle() override;

private:
    SicorMouseHelp& m_help;
};

// ------------------------------------------------------------ KyvNew

struct KyvNewLibrary {
    uint32_t (*GetHidHandle)(int, int, int, int) = nullptr;
    int (*InterruptTransfer_Write)(uint8_t*, int) = nullptr;
    int (*InterruptTransfer_Read)(uint8_t*, int) = nullptr;
};

class KyvNewMouseHelp final : public MouseHelp {
public:
    static constexpr size_t kReportBytes = 64;
    static KyvNewMouseHelp& Instance();
    // Binds the library once, here.
    KyvNewMouseHelp();
    bool Bound() const { return m_bound; }
    const KyvNewLibrary& Library() const { return m_lib; }
    // Sends one report and reads the answer into it.
    void Transfer(uint8_t (&report)[kReportBytes]);

private:
    plat::ModuleHandle m_module = nullptr;
    bool m_bound = false;
    KyvNewLibrary m_lib;
};

class KyvNewMouseController final : public LiroMouseController {
public:
    explicit KyvNewMouseController(KyvNewMouseHelp& helper = KyvNewMouseHelp::Instance())
        : LiroMouseController(helper), m_help(helper) {}
    void EnterDirectMode() override {}
    void ExitDirectMode() override {}
    void ApplySingleColor() override;
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void SetToDefaultState() override;
    static uint8_t ModeByte(int mode);

protected:
    void WriteLeds() override { WriteReports(false); }
    void WriteSingleColorLeds() { WriteReports(true); }
    void PreviewDirectColors() override {}
    void PreviewSingleColor() override {}
    void WriteEffect() override {}
    bool GetHandle() override;

private:
    void WriteReports(bool singleColor);
    void SendLed(int index, uint8_t mode, const uint8_t* rgb);

    KyvNewMouseHelp& m_help;
};

// ------------------------------------------------------------ Morpho (302)

struct MorphoLibrary {
    int (*MORPHOSetLEDSYNCFRAME)(const wchar_t*, int) = nullptr;
    int (*MORPHOGetLEDSYNCFRAME)(const wchar_t*) = nullptr;
    int (*MORPHOEnterSYNCMode)(const wchar_t*, int, int, int, int) = nullptr;
    int (*MORPHOLeaveSYNCMode)(const wchar_t*) = nullptr;
    int (*MORPHOPreViewLED)(const wchar_t*, int, int, int, int) = nullptr;
};

class MorphoMouseHelp final : public MouseHelp {
public:
    static MorphoMouseHelp& Instance();
    MorphoMouseHelp() = default;

    bool Load_Library();
    bool PreviewLeds(int index, const std::vector<uint8_t>& colors);
    bool EnterSyncMode(int index, int code, const std::vector<uint8_t>& colors);
    int GetSyncFrame(int index);
    bool SetSyncFrame(int index, int value);
    void ListForHidDevice() { m_lists.ListForHidDevice(kMorphoMouseModel); }
    int CountDevices() const { return m_lists.CountDevices(kMorphoMouseModel); }
    const MouseDiscovery& Lists() const { return m_lists; }

private:
    plat::ModuleHandle m_module = nullptr;
    bool m_bound = false;
    MorphoLibrary m_lib;
    MouseDiscovery m_lists;
};

class KyvNewMouse302Controller final : public LiroMouseController {
public:
    explicit KyvNewMouse302Controller(MorphoMouseHelp& helper = MorphoMouseHelp::Instance())
        : LiroMouseController(helper), m_help(helper) {}
    void EnterDirectMode() override {}
    void ExitDirectMode() override;
    void Apply() override;
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void SetToDefaultState() override {}
    static int EffectCode(int mode);

protected:
    void WriteLeds() override;
    void PreviewDirectColors() override;
    void PreviewSingleColor() override;
    void WriteEffect() override;
    bool GetHandle() override;

private:
    MorphoMouseHelp& m_help;
};

// The factory over given helpers (the tests' own).
std::unique_ptr<LiroMouseController> CreateMouseController(SicorMouseHelp& sicor, KyvNewMouseHelp& kyvNew,
                                                           MorphoMouseHelp& morpho);
