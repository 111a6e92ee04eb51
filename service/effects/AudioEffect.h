// The music frame loop: every frame paints every LED of the music effect's
// context from its lighting effect and applies every controller, then
// pauses 33 ms. The music analyser owns one and starts it after the
// capture; it halts or stops it after the capture has stopped.
#pragma once
#include <cstdint>
#include <vector>

#include "LedEffectThread.h"

class LedEntry;
class LiroController;
class MusicEffectContext;
class MusicLightingEffect;

class AudioEffect {
public:
    static constexpr uint32_t kFramePauseMs = 33;

    // Stops the loop first (no painting).
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Takes the context's LEDs, controllers and lighting effect and starts
    // the loop thread: 33 ms, a frame, 33 ms... Nothing while it runs. The
    // context is not owned and must outlive the loop's run.
    void Start(MusicEffectContext* context);
    // Ends the loop and waits for its thread; the LEDs keep their colours.
    void Halt();
    // As Halt, then every LED of the context gets the direct colour black
    // and is applied, in list order.
    void Stop();

    // A hook for loops of other kinds; the music loop never calls it.
    virtual void Update() = 0;

    // One frame, as the thread runs it (tests call it directly): paints the
    // LEDs of frame t, applies the controllers and counts the frame.
    NextFrame RunFrame(const FrameTime& time);
    // Takes what a frame needs from the context, as Start does.
    void Prepare(MusicEffectContext* context);

    // The frame counter: 0 after construction, one up per frame, kept across
    // runs; it wraps at 2^32.
    uint32_t Frame() const { return m_frame; }
    void SetFrame(uint32_t frame) { m_frame = frame; }
    MusicEffectContext* Context() const { return m_context; }
    const FrameLoop& Thread() const { return m_thread; }

protected:
    AudioEffect() = default;

private:
    // Written while no loop thread runs; read by the loop thread.
    MusicEffectContext* m_context = nullptr;
    std::vector<LedEntry*> m_leds;
    std::vector<LiroController*> m_controllers;
    MusicLightingEffect* m_lightingEffect = nullptr;
    uint32_t m_frame = 0;
    // Last: the thread ends before the fields above go.
    FrameLoop m_thread;
};

// The music analyser's frame loop.
class EasyEffect final : public AudioEffect {
public:
    EasyEffect() = default;
    ~EasyEffect() override;
    void Update() override {}
};
