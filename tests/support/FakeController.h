// A recording controller for unit tests of the code that drives
// controllers (controller set, effect engine, device manager).
//
// It has a configurable number of LEDs, device keys and location codes,
// logs every operation it receives in order, and answers the queries with
// scripted values.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LiroController.h"

namespace testsupport {

enum class FakeOp {
    EnterDirectMode,
    ExitDirectMode,
    AdjustColor,
    GetSyncFrame,
    SetSyncFrame,
    SetMode,
    Apply,
    Save,
    ApplySingleColor,
    ForceApply,
    GetCurrentColor,
    SetToDefaultState,
    GetDefaultProfile,
    GetGroupCapability,
    GetDeviceCapability,
    GetGroupProfile,
    GetDeviceProfile,
    SetDeviceProfile,
    SetSingleColorFlagA,
    SetSingleColorFlagB,
    ResetStripRgbOrder,
    GetEffectCycleFrames,
    SetEnabled,
    SetStripRgbOrder,
    SetDirectColor,
    SetEffectColor,
    SetEffectRgb,
    SetSpeed,
    SetDirection,
    SetEffectColorKeepMode,
};

const char* FakeOpName(FakeOp op);

// One logged operation. Only the fields that the operation carries are set.
struct FakeCall {
    FakeOp op;
    int led = -1;                 // local LED index
    int value = 0;                // mode, frame, speed, direction, flag, on (1/0)
    uint32_t rgb = 0;             // packed colour
    HslColor hsl{};               // effect colour or AdjustColor input
    std::vector<int> order{};     // strip colour order
    std::wstring key{};           // key of the XML element passed in

    // "SetMode(5)", "SetEffectColor(0, 0.000000, 1.000000, 0.500000)",
    // "SetDirectColor(1, 255)", "SetDeviceProfile(Group)", "Apply()"...
    std::string Text() const;
};

class FakeController : public LiroController {
public:
    struct Options {
        int ledCount = 1;
        // Key given to every LED through LedEntry::SetDevice...
        std::wstring key = L"Mainboard_Master";
        // ...unless a per-LED key is given here.
        std::vector<std::wstring> keys;
        // Location codes; by default 0, 1, 2... one per LED.
        std::vector<int> locationIds;
        std::vector<int> groupEffects{1};
        std::vector<int> deviceEffects{1};
        bool flags = false;  // flag1 and flag2 of the capability record
    };

    explicit FakeController(Options options);
    // Constructs and completes the controller (LiroController::Create).
    static std::unique_ptr<FakeController> Make(Options options);
    static std::unique_ptr<FakeController> Make(int ledCount, const std::wstring& key = L"Mainboard_Master");

    // ---- the log
    std::vector<FakeCall> Calls() const;
    // Texts of the logged calls, in order; with ops given, only those.
    std::vector<std::string> Texts(std::initializer_list<FakeOp> ops = {}) const;
    size_t Count(FakeOp op) const;
    void ClearCalls();
    // Blocks until at least `count` calls of op were logged; false after
    // 30 s of real time (a stuck test, not a timing condition).
    bool WaitForCalls(FakeOp op, size_t count) const;

    // ---- scripted answers
    // GetSyncFrame replays these values, then repeats the last (default 0).
    void SetSyncFrames(std::vector<int> frames);
    void SetEffectCycleFrames(uint8_t frames);
    // AdjustColor result; identity by default.
    void SetAdjustColor(std::function<HslColor(float, float, float)> adjust);
    // What GetCurrentColor writes through its pointers (default 0, 0, 0).
    void SetCurrentColor(uint32_t r, uint32_t g, uint32_t b);
    // Runs after the call is logged, for the XML slots 14 to 19.
    void SetXmlAction(FakeOp op, std::function<void(XmlElem)> action);
    // Runs after every logged call of op, on the calling thread; lets a test
    // hold a caller mid-way (an effect frame inside Apply, say).
    void SetCallHook(FakeOp op, std::function<void()> hook);

    // ---- LiroController
    void EnterDirectMode() override;
    void ExitDirectMode() override;
    HslColor AdjustColor(float hue, float saturation, float lightness) override;
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void SetMode(int mode) override;
    void Apply() override;
    void Save() override;
    void ApplySingleColor() override;
    void ForceApply() override;
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) override;
    void SetToDefaultState() override;
    void GetDefaultProfile(XmlElem root) override;
    void GetGroupCapability(XmlElem root) override;
    void GetDeviceCapability(XmlElem root) override;
    void GetGroupProfile(XmlElem root) override;
    void GetDeviceProfile(XmlElem root) override;
    void SetDeviceProfile(XmlElem device) override;
    void SetSingleColorFlagA(int flag) override;
    void SetSingleColorFlagB(int flag) override;
    void ResetStripRgbOrder() override;
    uint8_t GetEffectCycleFrames() override;
    void SetEnabled(bool on) override;
    void SetStripRgbOrder(int led, std::vector<int> order) override;
    void SetDirectColor(int led, uint32_t rgb) override;
    void SetEffectColor(int led, float hue, float saturation, float lightness) override;
    void SetEffectRgb(int led, uint32_t rgb) override;
    void SetSpeed(int led, int speed) override;
    void SetDirection(int led, int direction) override;
    void SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) override;

protected:
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override;

private:
    void Log(FakeCall call);
    void RunXml(FakeOp op, XmlElem elem);

    Options m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logged;
    std::vector<FakeCall> m_calls;
    std::vector<int> m_syncFrames;
    size_t m_nextSyncFrame = 0;
    uint8_t m_cycleFrames = 0;
    std::function<HslColor(float, float, float)> m_adjust;
    uint32_t m_current[3] = {0, 0, 0};
    std::vector<std::pair<FakeOp, std::function<void(XmlElem)>>> m_xmlActions;
    std::vector<std::pair<FakeOp, std::function<void()>>> m_hooks;
};

}  // namespace testsupport
