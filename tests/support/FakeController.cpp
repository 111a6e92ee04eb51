/*
 * Turns controller operations into FakeCall records that Log appends under m_mutex, so a test
 * thread can read the log or change the scripts while another thread drives the controller.
 * Queries log first and then take the mutex again for their scripted answer, because Log locks it
 * itself. Hooks, XML actions and the AdjustColor function are copied out under the lock and run
 * after its release, which lets them call back into the controller. For an XML operation the order
 * is log entry, hooks, actions. The constructor only stores the options; Make also calls Create.
 */
#include "FakeController.h"

#include <algorithm>
#include <chrono>

#include "EffectTable.h"
#include "strings/Strings.h"

namespace testsupport {

// The switch has no default label, so a compiler that checks enum switches can report an operation
// without a name. The "?" is reached only by a value outside the enum.
const char* FakeOpName(FakeOp op) {
    switch (op) {
        case FakeOp::EnterDirectMode: return "EnterDirectMode";
        case FakeOp::ExitDirectMode: return "ExitDirectMode";
        case FakeOp::AdjustColor: return "AdjustColor";
        case FakeOp::GetSyncFrame: return "GetSyncFrame";
        case FakeOp::SetSyncFrame: return "SetSyncFrame";
        case FakeOp::SetMode: return "SetMode";
        case FakeOp::Apply: return "Apply";
        case FakeOp::Save: return "Save";
        case FakeOp::ApplySingleColor: return "ApplySingleColor";
        case FakeOp::ForceApply: return "ForceApply";
        case FakeOp::GetCurrentColor: return "GetCurrentColor";
        case FakeOp::SetToDefaultState: return "SetToDefaultState";
        case FakeOp::GetDefaultProfile: return "GetDefaultProfile";
        case FakeOp::GetGroupCapability: return "GetGroupCapability";
        case FakeOp::GetDeviceCapability: return "GetDeviceCapability";
        case FakeOp::GetGroupProfile: return "GetGroupProfile";
        case FakeOp::GetDeviceProfile: return "GetDeviceProfile";
        case FakeOp::SetDeviceProfile: return "SetDeviceProfile";
        case FakeOp::SetSingleColorFlagA: return "SetSingleColorFlagA";
        case FakeOp::SetSingleColorFlagB: return "SetSingleColorFlagB";
        case FakeOp::ResetStripRgbOrder: return "ResetStripRgbOrder";
        case FakeOp::GetEffectCycleFrames: return "GetEffectCycleFrames";
        case FakeOp::SetEnabled: return "SetEnabled";
        case FakeOp::SetStripRgbOrder: return "SetStripRgbOrder";
        case FakeOp::SetDirectColor: return "SetDirectColor";
        case FakeOp::SetEffectColor: return "SetEffectColor";
        case FakeOp::SetEffectRgb: return "SetEffectRgb";
        case FakeOp::SetSpeed: return "SetSpeed";
        case FakeOp::SetDirection: return "SetDirection";
        case FakeOp::SetEffectColorKeepMode: return "SetEffectColorKeepMode";
    }
    return "?";
}

// The operation decides which fields are printed; the others still hold their defaults and are
// left out. Texts returns these strings, so a change of format here reaches every comparison made
// with them.
std::string FakeCall::Text() const {
    std::string args;
    auto hsl3 = [this] {
        // %f keeps six decimals, so colours that differ only beyond them print alike; the hsl
        // field holds the exact values.
        return plat::FormatC("%f, %f, %f", static_cast<double>(hsl.hue), static_cast<double>(hsl.saturation),
                             static_cast<double>(hsl.lightness));
    };
    switch (op) {
        case FakeOp::SetSyncFrame:
        case FakeOp::SetMode:
        case FakeOp::SetSingleColorFlagA:
        case FakeOp::SetSingleColorFlagB:
        case FakeOp::SetEnabled:
            args = plat::FormatC("%d", value);
            break;
        case FakeOp::AdjustColor:
            args = hsl3();
            break;
        case FakeOp::SetDirectColor:
        case FakeOp::SetEffectRgb:
            // The packed colour is printed in decimal: LED 0 with 0x00FF00 gives "0, 65280".
            args = plat::FormatC("%d, %u", led, rgb);
            break;
        case FakeOp::SetEffectColor:
        case FakeOp::SetEffectColorKeepMode:
            args = plat::FormatC("%d, ", led) + hsl3();
            break;
        case FakeOp::SetSpeed:
        case FakeOp::SetDirection:
            args = plat::FormatC("%d, %d", led, value);
            break;
        case FakeOp::SetStripRgbOrder:
            // No space follows this comma because each order value brings its own: LED 2 with {1,
            // 0, 2} gives "2, 1 0 2", and an empty order gives "2,".
            args = plat::FormatC("%d,", led);
            for (int v : order) args += plat::FormatC(" %d", v);
            break;
        case FakeOp::GetDefaultProfile:
        case FakeOp::GetGroupCapability:
        case FakeOp::GetDeviceCapability:
        case FakeOp::GetGroupProfile:
        case FakeOp::GetDeviceProfile:
        case FakeOp::SetDeviceProfile:
            args = plat::WideToUtf8(key);
            break;
        // These operations print empty parentheses. GetCurrentColor is among them, as its output
        // pointers are not recorded.
        default:
            break;
    }
    return std::string(FakeOpName(op)) + "(" + args + ")";
}

FakeController::FakeController(Options options) : m_options(std::move(options)) {}

std::unique_ptr<FakeController> FakeController::Make(Options options) {
    auto c = std::make_unique<FakeController>(std::move(options));
    c->Create();
    return c;
}

// Only the LED count and the key are set here, so Make(3) keeps the default effect mode 1 in both
// effect lists and gets the locations 0, 1, 2.
std::unique_ptr<FakeController> FakeController::Make(int ledCount, const std::wstring& key) {
    Options o;
    o.ledCount = ledCount;
    o.key = key;
    return Make(std::move(o));
}

void FakeController::Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) {
    // A negative count becomes 0; the entries, the default locations and record.ledCount all use
    // this n, so they agree.
    const int n = std::max(0, m_options.ledCount);
    for (int i = 0; i < n; ++i) {
        auto entry = std::make_unique<LedEntry>(this, -1);
        const size_t idx = static_cast<size_t>(i);
        // The per-LED list may be shorter than the LED count: with 3 LEDs and one entry in keys,
        // LED 0 takes that entry and LEDs 1 and 2 take the common key. Surplus keys are ignored.
        entry->SetDevice(idx < m_options.keys.size() ? m_options.keys[idx] : m_options.key);
        entries.push_back(std::move(entry));
    }
    record.locationIds = m_options.locationIds;
    // The default numbering replaces only an empty list. A given list is used as it is, even when
    // its length differs from the LED count.
    if (record.locationIds.empty()) {
        for (int i = 0; i < n; ++i) record.locationIds.push_back(i);
    }
    for (int mode : m_options.groupEffects) record.groupEffects.push_back(std::make_shared<LiroDeviceCommonEffect>(mode));
    for (int mode : m_options.deviceEffects) record.deviceEffects.push_back(std::make_shared<LiroDeviceCommonEffect>(mode));
    record.stateIds = {0, 1};
    record.ledCount = n;
    record.flag1 = record.flag2 = m_options.flags;
}

// ------------------------------------------------------------------ log

void FakeController::Log(FakeCall call) {
    // Taken before the call is moved into the log, since the hook lookup below still needs it.
    const FakeOp op = call.op;
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
        for (const auto& [o, hook] : m_hooks) {
            if (o == op) hooks.push_back(hook);
        }
    }
    // Several threads may wait for different operations or counts, so all are woken. This happens
    // before the hooks run: WaitForCalls can return while a hook still holds the caller, which is
    // how a test catches a call mid-way.
    m_logged.notify_all();
    // Run without the mutex, so a hook may block, read the log or issue other operations. A hook
    // that issues its own operation is run again by that call.
    for (const auto& hook : hooks) hook();
}

// Returns a copy, so the caller can walk through it while other threads go on logging.
std::vector<FakeCall> FakeController::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

std::vector<std::string> FakeController::Texts(std::initializer_list<FakeOp> ops) const {
    std::vector<std::string> texts;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const FakeCall& c : m_calls) {
        // An empty list of operations selects every call.
        if (ops.size() == 0 || std::find(ops.begin(), ops.end(), c.op) != ops.end()) texts.push_back(c.Text());
    }
    return texts;
}

size_t FakeController::Count(FakeOp op) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [op](const FakeCall& c) { return c.op == op; }));
}

// Empties the log only: scripts, hooks and the position in the sync frames stay. Count and
// WaitForCalls then count from zero again.
void FakeController::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

bool FakeController::WaitForCalls(FakeOp op, size_t count) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before the first sleep, so calls logged earlier count too and a
    // count of 0 returns true at once. Each wake-up counts the whole log again under the mutex.
    return m_logged.wait_for(lock, std::chrono::seconds(30), [&] {
        return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                                 [op](const FakeCall& c) { return c.op == op; })) >= count;
    });
}

// ------------------------------------------------------------- scripts

void FakeController::SetSyncFrames(std::vector<int> frames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_syncFrames = std::move(frames);
    // A new script starts from its first value, however far the previous one had been replayed.
    m_nextSyncFrame = 0;
}

void FakeController::SetEffectCycleFrames(uint8_t frames) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cycleFrames = frames;
}

void FakeController::SetAdjustColor(std::function<HslColor(float, float, float)> adjust) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty function brings back the identity result.
    m_adjust = std::move(adjust);
}

void FakeController::SetCurrentColor(uint32_t r, uint32_t g, uint32_t b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current[0] = r;
    m_current[1] = g;
    m_current[2] = b;
}

void FakeController::SetXmlAction(FakeOp op, std::function<void(XmlElem)> action) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Actions add up: a second one for the same operation runs after the first and does not
    // replace it.
    m_xmlActions.emplace_back(op, std::move(action));
}

void FakeController::SetCallHook(FakeOp op, std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Hooks add up in the same way and run in the order they were added.
    m_hooks.emplace_back(op, std::move(hook));
}

void FakeController::RunXml(FakeOp op, XmlElem elem) {
    FakeCall call{op};
    // The key is read before logging, so the record shows it as it was before any hook or action
    // touched the element.
    elem.GetKey(call.key);
    Log(call);
    std::vector<std::function<void(XmlElem)>> actions;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [o, action] : m_xmlActions) {
            if (o == op) actions.push_back(action);
        }
    }
    for (const auto& action : actions) action(elem);
}

// ------------------------------------------------------- the 33 slots

void FakeController::EnterDirectMode() { Log({FakeOp::EnterDirectMode}); }

void FakeController::ExitDirectMode() { Log({FakeOp::ExitDirectMode}); }

HslColor FakeController::AdjustColor(float hue, float saturation, float lightness) {
    // The log holds the input colour, not the adjusted one.
    Log({.op = FakeOp::AdjustColor, .hsl = HslColor(hue, saturation, lightness)});
    std::function<HslColor(float, float, float)> adjust;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        adjust = m_adjust;
    }
    return adjust ? adjust(hue, saturation, lightness) : HslColor(hue, saturation, lightness);
}

int FakeController::GetSyncFrame() {
    Log({FakeOp::GetSyncFrame});
    // The mutex is not recursive, so it can be taken only once Log has returned. A hook on this
    // operation can therefore still change the script that answers the call.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_syncFrames.empty()) return 0;
    // The index stops at the last value: with {5, 9} the calls return 5, 9, 9 and so on, while
    // m_nextSyncFrame goes 0, 1, 2 and stays at 2. The empty case has returned above, so size() -
    // 1 cannot wrap.
    const int frame = m_syncFrames[std::min(m_nextSyncFrame, m_syncFrames.size() - 1)];
    if (m_nextSyncFrame < m_syncFrames.size()) ++m_nextSyncFrame;
    return frame;
}

void FakeController::SetSyncFrame(int frame) {
    Log({.op = FakeOp::SetSyncFrame, .value = frame});
}

void FakeController::SetMode(int mode) {
    Log({.op = FakeOp::SetMode, .value = mode});
}

void FakeController::Apply() { Log({FakeOp::Apply}); }

void FakeController::Save() { Log({FakeOp::Save}); }

void FakeController::ApplySingleColor() { Log({FakeOp::ApplySingleColor}); }

void FakeController::ForceApply() { Log({FakeOp::ForceApply}); }

void FakeController::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    Log({FakeOp::GetCurrentColor});
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null pointers are skipped. The three parts are read under one lock, so a concurrent
    // SetCurrentColor is seen whole or not at all.
    if (r) *r = m_current[0];
    if (g) *g = m_current[1];
    if (b) *b = m_current[2];
}

void FakeController::SetToDefaultState() { Log({FakeOp::SetToDefaultState}); }

void FakeController::GetDefaultProfile(XmlElem root) { RunXml(FakeOp::GetDefaultProfile, root); }

void FakeController::GetGroupCapability(XmlElem root) { RunXml(FakeOp::GetGroupCapability, root); }

void FakeController::GetDeviceCapability(XmlElem root) { RunXml(FakeOp::GetDeviceCapability, root); }

void FakeController::GetGroupProfile(XmlElem root) { RunXml(FakeOp::GetGroupProfile, root); }

void FakeController::GetDeviceProfile(XmlElem root) { RunXml(FakeOp::GetDeviceProfile, root); }

void FakeController::SetDeviceProfile(XmlElem device) { RunXml(FakeOp::SetDeviceProfile, device); }

void FakeController::SetSingleColorFlagA(int flag) {
    Log({.op = FakeOp::SetSingleColorFlagA, .value = flag});
}

void FakeController::SetSingleColorFlagB(int flag) {
    Log({.op = FakeOp::SetSingleColorFlagB, .value = flag});
}

void FakeController::ResetStripRgbOrder() { Log({FakeOp::ResetStripRgbOrder}); }

uint8_t FakeController::GetEffectCycleFrames() {
    Log({FakeOp::GetEffectCycleFrames});
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cycleFrames;
}

void FakeController::SetEnabled(bool on) {
    // Stored as a number, so the text reads "SetEnabled(1)" or "SetEnabled(0)".
    Log({.op = FakeOp::SetEnabled, .value = on ? 1 : 0});
}

void FakeController::SetStripRgbOrder(int led, std::vector<int> order) {
    // Designated initialisers must follow the field order of FakeCall, here op, led, order; moving
    // a field there breaks such calls.
    Log({.op = FakeOp::SetStripRgbOrder, .led = led, .order = std::move(order)});
}

void FakeController::SetDirectColor(int led, uint32_t rgb) {
    Log({.op = FakeOp::SetDirectColor, .led = led, .rgb = rgb});
}

void FakeController::SetEffectColor(int led, float hue, float saturation, float lightness) {
    // The colour is logged as given, without conversion to RGB.
    Log({.op = FakeOp::SetEffectColor, .led = led, .hsl = HslColor(hue, saturation, lightness)});
}

void FakeController::SetEffectRgb(int led, uint32_t rgb) {
    Log({.op = FakeOp::SetEffectRgb, .led = led, .rgb = rgb});
}

void FakeController::SetSpeed(int led, int speed) {
    Log({.op = FakeOp::SetSpeed, .led = led, .value = speed});
}

void FakeController::SetDirection(int led, int direction) {
    Log({.op = FakeOp::SetDirection, .led = led, .value = direction});
}

void FakeController::SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) {
    Log({.op = FakeOp::SetEffectColorKeepMode, .led = led, .hsl = HslColor(hue, saturation, lightness)});
}

}  // namespace testsupport
