// The built-in layered music effect on every LED of the machine, laid on one
// line in a fixed device order and painted from the music analyser's level.
// The device manager creates one at every discovery; no request starts it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "LayeredEffect.h"
#include "LedEffectThread.h"
#include "LedLayout.h"

class IndexConvereter;
class LedEntry;
class LiroController;
class MusicAnalyzer;

// The layered effects that the generator plays, fed with the music level
// once per frame.
class EffectProgram {
public:
    // One built-in effect over the layout. Neither the layout nor the
    // analyser is owned; both outlive the program.
    EffectProgram(LedLayout* layout, MusicAnalyzer* analyzer);

    // Prepares a frame: the evaluator at the first step, the effects armed
    // at the first step (their offsets become ticks from now on), the music
    // level copied into every effect. False when there is nothing to play.
    bool Step();
    // This frame's lightness and hue per position (the hues read the
    // lightness: call GetLightness first). Empty before the first step.
    std::vector<float> GetLightness();
    std::vector<float> GetHues();

    const std::vector<LayeredEffect*>& Effects() const { return m_effects; }

private:
    void Arm();
    void FeedMusic();

    std::vector<std::unique_ptr<LayeredEffect>> m_owned;
    std::vector<LayeredEffect*> m_effects;
    int m_current = 0;
    MusicAnalyzer* m_analyzer;
    std::unique_ptr<LayerEvaluator> m_evaluator;
    std::vector<LayeredEffect*> m_staged;
    LedLayout* m_layout;
};

class EffectGenerator final : public LedEffectThread {
public:
    static constexpr int kMode = 18;
    static constexpr uint32_t kFramePauseMs = 33;

    // Neither the set nor the analyser is owned; both outlive the generator.
    EffectGenerator(IndexConvereter* set, MusicAnalyzer* analyzer);
    // Stops and joins the thread first.
    ~EffectGenerator() override;

    // Nothing while running, and nothing without controllers. Otherwise
    // every LED of the group to direct mode and mode 18, the analyser's
    // capture on, and the thread: a frame every 33 ms.
    void Start() override;
    // Ends the thread and waits for it. The capture keeps running.
    void Stop() override;
    // After the set re-detected its devices: the LED list, the line and the
    // built-in effect over it made again from the set, as the constructor
    // makes them (the new effect is armed by its first frame). Only while
    // no thread runs.
    void RetakeLeds();

    // One frame on the calling thread: steps the program and paints every
    // placed LED with its hue and lightness at full saturation, then applies
    // the given controllers; nothing when the two lists differ in size or
    // are empty. Answers the pause before the next frame.
    NextFrame RunFrame(const FrameTime& time, const std::vector<LiroController*>& controllers);

    // The generator's device order.
    static std::vector<std::wstring> DeviceOrder();
    // Groups the LEDs (positions from the three maps, by LED-entry index)
    // by the device order; the LEDs of other devices are not placed.
    static std::unique_ptr<LedLayout> BuildLayout(const std::vector<LedEntry*>& entries, const std::vector<float>& x,
                                                  const std::vector<float>& y, const std::vector<float>& z,
                                                  const std::vector<std::wstring>& order);

    const LedLayout& Layout() const { return *m_layout; }
    EffectProgram& Program() { return *m_program; }
    const FrameLoop& Thread() const { return m_thread; }

private:
    MusicAnalyzer* m_analyzer;
    std::vector<LedEntry*> m_entries;
    IndexConvereter* m_set;
    // Before the program, whose effects point at it.
    std::unique_ptr<LedLayout> m_layout;
    std::unique_ptr<EffectProgram> m_program;
    // Last: the thread ends before the fields above go.
    FrameLoop m_thread;
};
