/*
 * Turns a CPU temperature reading into one pulsing colour and paints it on the set's LEDs, frame
 * after frame. Start prepares the LEDs on the caller's thread and then hands RunFrame to the frame
 * loop. Each frame reads the sensor, derives hue from the last good reading and lightness from
 * speed and tick, sets the colours and only then applies the controllers. The sensor object finds
 * its BIOS item once under a lock, while the speed may change from another thread between frames.
 */
#include "ThermalEffectExecuter.h"

#include <algorithm>
#include <cmath>

#include "ColorConversion.h"
#include "ProfileProtocol.h"

namespace {

constexpr uint32_t kSensorGroup = 6;
constexpr uint32_t kSensorType = 3;
constexpr double kTwoPi = 6.2831852;
// The graphics cards pulse at no more than this lightness.
constexpr double kVgaMaxLightness = 0.3;

// Red sits in the lowest byte: 255, 128, 0 packs to 0x0080FF.
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// Saturates before narrowing, as a bare cast would turn 256 into 0.
uint8_t Component(uint32_t v) { return static_cast<uint8_t>(std::min<uint32_t>(v, 255)); }

}  // namespace

// ------------------------------------------------------ CPU temperature

bool BiosCpuTemperature::Read(uint32_t* tenths) {
    BiosItem* item;
    {
        // The lock covers the lookup, so concurrent first readers make only one. The raw pointer
        // stays usable after the lock is released because m_item is never replaced once looked up.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_lookedUp) {
            m_item = ThermalEffectExecuter::FindCpuSensor();
            m_lookedUp = true;
        }
        item = m_item.get();
    }
    if (!item) return false;
    uint32_t value = 0;
    if (!item->GetValue(&value)) return false;
    *tenths = value;
    return true;
}

BiosItem* BiosCpuTemperature::Item() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_item.get();
}

BiosCpuTemperature& BiosCpuTemperature::Process() {
    static BiosCpuTemperature sensor;
    return sensor;
}

std::unique_ptr<BiosItem> ThermalEffectExecuter::FindCpuSensor() {
    BiosItemGroupReader reader;
    if (!reader.Open(kSensorGroup)) return nullptr;
    for (; !reader.IsEnd(); reader.Next()) {
        // The type is in bits 16 to 19 of the id, so 0x00030005 has type 3.
        if ((reader.CurrentItemId() >> 16 & 0xF) != kSensorType) continue;
        std::unique_ptr<BiosItem> item = reader.CreateItem();
        if (!item) continue;
        std::wstring name = reader.GetName();
        for (wchar_t& c : name) {
            if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        }
        if (name.find(L"CPU") != std::wstring::npos) return item;
    }
    return nullptr;
}

// ------------------------------------------------------------ executer

// The stop event was the named event "ThermalThread"; nothing outside the
// executer opens it, so it is the loop's own.
ThermalEffectExecuter::ThermalEffectExecuter(IndexConvereter* set, CpuTemperatureSource* sensor)
    : m_set(set), m_sensor(sensor ? sensor : &BiosCpuTemperature::Process()) {
    RetakeLeds();
}

void ThermalEffectExecuter::RetakeLeds() { m_entries = IndexConvereter::LedEntriesOf(m_set); }

ThermalEffectExecuter::~ThermalEffectExecuter() { m_thread.Stop(); }

void ThermalEffectExecuter::Start() {
    if (m_thread.IsRunning()) return;
    for (LedEntry* e : m_entries) {
        if (!e) continue;
        e->EnterDirectMode();
        e->SetMode(kMode);
    }
    m_thread.Start(kFirstFrameDelayMs, [this](const FrameTime& time) { return RunFrame(time); });
}

void ThermalEffectExecuter::Stop() { m_thread.Stop(); }

float ThermalEffectExecuter::HueOfTemperature(uint32_t degrees) {
    // Clamping first also keeps the unsigned t - 20 from wrapping below 20. At 40 degrees the hue
    // is 0.333 - 20 * 0.333 / 40 = 0.1665.
    const uint32_t t = std::clamp<uint32_t>(degrees, 20, 60);
    return static_cast<float>(0.333 - static_cast<double>(t - 20) * 0.333 / 40.0);
}

double ThermalEffectExecuter::BlinkLevel(int speed, uint32_t tickMs) {
    double k;
    uint32_t period;
    switch (speed) {
        case -2: k = 0.0002; period = 500; break;
        case -1: k = 0.0001; period = 1000; break;
        case 0: k = 0.00005; period = 2000; break;
        case 1: k = 0.00001; period = 10000; break;
        default: return 1.0;
    }
    // In each case k * 5 * period is 0.5, so x covers half a turn, 0 to pi, and the sine never
    // goes negative. At speed -2, tick 250 gives pi / 2 and level 1.0. Taking the remainder before
    // the conversion keeps the float argument small and precise.
    const float x = static_cast<float>(static_cast<double>(tickMs % period) * (k * kTwoPi) * 5.0);
    const double level = 0.5 + 0.5 * static_cast<double>(std::sin(x));
    return level < 0.0 ? 0.0 : level;
}

NextFrame ThermalEffectExecuter::RunFrame(const FrameTime& time) {
    uint32_t reading = m_reading;
    if (m_sensor && m_sensor->Read(&reading)) m_reading = reading;
    const float hue = HueOfTemperature(m_reading / 10);
    // The level of 0.5 to 1.0 becomes a lightness of 0.25 to 0.5, where 0.5 is the pure hue. The
    // graphics card's cap leaves it 0.25 to 0.3, so it holds steady while the level is above 0.6.
    const double lightness = BlinkLevel(GetSpeed(), time.tickMs) * 0.5;
    const double vgaLightness = std::clamp(lightness, 0.0, kVgaMaxLightness);

    uint8_t r, g, b;
    HslToRgb(hue, 1.0f, static_cast<float>(lightness), r, g, b);
    const uint32_t packed = Pack(r, g, b);

    for (LedEntry* e : m_entries) {
        if (!e) continue;
        if (e->IsOfDevice(proto::kKeyVgaW)) {
            // The card's own temperature colour; it also puts the card into
            // its static effect.
            uint32_t cr = 0, cg = 0, cb = 0;
            e->GetCurrentColor(&cr, &cg, &cb);
            float h, s, l;
            RgbToHsl(Component(cr), Component(cg), Component(cb), h, s, l);
            e->SetDirectColor(h, s, static_cast<float>(vgaLightness));
        } else {
            e->SetDirectRgb(packed);
        }
    }
    if (m_set) {
        for (LiroController* c : m_set->GetAllControllers()) c->Apply();
    }
    return kFramePeriodMs;
}
