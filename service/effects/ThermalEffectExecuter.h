// The temperature effect (mode 18): every LED shows the CPU temperature as a
// hue from green at 20 °C to red at 60 °C, pulsing in lightness at a rate
// set by the effect speed. Graphics cards show the colour that the card
// gives for its own temperature instead, pulsing at a lower lightness.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "BiosItem.h"
#include "IndexConvereter.h"
#include "LedEffectThread.h"

// Where the temperature effect reads the CPU temperature.
class CpuTemperatureSource {
public:
    virtual ~CpuTemperatureSource() = default;
    // The temperature in tenths of a degree Celsius; false when it could not
    // be read, *tenths then unchanged.
    virtual bool Read(uint32_t* tenths) = 0;
};

// The CPU temperature item of BIOS group 6. It is looked up on the first
// read and kept, found or not, for the life of this object; the process
// keeps one for its life (Process()).
class BiosCpuTemperature final : public CpuTemperatureSource {
public:
    BiosCpuTemperature() = default;
    bool Read(uint32_t* tenths) override;
    // The item that the lookup found; null before the first read and when
    // group 6 has none.
    BiosItem* Item() const;

    static BiosCpuTemperature& Process();

private:
    mutable std::mutex m_mutex;
    bool m_lookedUp = false;
    std::unique_ptr<BiosItem> m_item;
};

class ThermalEffectExecuter final : public LedEffectThread {
public:
    static constexpr int kMode = 18;
    static constexpr uint32_t kFirstFrameDelayMs = 33;
    static constexpr uint32_t kFramePeriodMs = 50;

    // Copies the set's LED list; speed 0. The temperature comes from the
    // process's BIOS item unless a source is given. Neither the set nor the
    // source is owned; both outlive the executer.
    explicit ThermalEffectExecuter(IndexConvereter* set, CpuTemperatureSource* sensor = nullptr);
    // Stops and joins the thread first.
    ~ThermalEffectExecuter() override;

    // Nothing while running. Otherwise every LED to direct mode and mode 18,
    // then the thread: first frame after 33 ms, then one every 50 ms.
    void Start() override;
    // Ends the thread and waits for it, so that no frame of it follows.
    void Stop() override;
    // Copies the set's LED list again, after the set re-detected its
    // devices. Only while no thread runs.
    void RetakeLeds();
    // The thread reads the speed afresh every frame.
    void SetSpeed(int speed) { m_speed.store(speed); }
    int GetSpeed() const { return m_speed.load(); }

    // One frame at the given time: reads the temperature (a failed read
    // keeps the previous reading; 0 before the first), paints every LED and
    // applies every controller of the group once. Answers the pause before
    // the next frame.
    NextFrame RunFrame(const FrameTime& time);

    // The lightness factor of a speed at a tick: speeds -2..1 rise from 0.5
    // to 1.0 and fall back once every 500, 1000, 2000 and 10000 ms; any other
    // speed is steady at 1.0. The tick is taken unsigned, so that the result
    // keeps its period after the tick passes 2^31 ms (24.8 days).
    static double BlinkLevel(int speed, uint32_t tickMs);
    // The hue of a temperature in whole degrees, clamped to 20..60: 0.333
    // (green) at 20 falling to 0.0 (red) at 60.
    static float HueOfTemperature(uint32_t degrees);
    // The first item of BIOS group 6 of type 3 whose name holds "CPU" (any
    // case), made with a group reader; none when the group cannot be read or
    // has no such item.
    static std::unique_ptr<BiosItem> FindCpuSensor();

    const std::vector<LedEntry*>& Entries() const { return m_entries; }
    const FrameLoop& Thread() const { return m_thread; }

private:
    std::vector<LedEntry*> m_entries;
    IndexConvereter* m_set;
    std::atomic<int> m_speed{0};
    CpuTemperatureSource* m_sensor;
    uint32_t m_reading = 0;  // written by the frame steps only
    // Last: the thread ends before the fields above go.
    FrameLoop m_thread;
};
