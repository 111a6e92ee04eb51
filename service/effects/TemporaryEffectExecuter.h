// The blank-out: paints every LED black once, applies every controller of
// the group and those outside it that keep settings of their own (the
// modules, the microphone, the monitor), and ends. The executer counts as running until Stop, so that
// a second Start without a Stop does not paint again.
#pragma once
#include <vector>

#include "IndexConvereter.h"
#include "LedEffectThread.h"

class TemporaryEffectExecuter final : public LedEffectThread {
public:
    // Copies the set's LED list: every LED of its global numbering, in
    // order, each holding its global index. The set is not owned and
    // outlives the executer.
    explicit TemporaryEffectExecuter(IndexConvereter* set);
    // Stops and joins the thread first.
    ~TemporaryEffectExecuter() override;

    // Nothing while running. Otherwise every LED to direct mode, then the
    // thread (Run).
    void Start() override;
    // Ends the thread, if it still runs, and waits for it.
    void Stop() override;
    // Takes the set's LEDs again, as the constructor does, after the set
    // re-detected its devices. Only while no thread runs.
    void RetakeLeds();

    // The thread's work, on the calling thread: nothing when the stop event
    // is already set; otherwise the one frame.
    void Run();
    // Every LED black (through its controller's AdjustColor), then Apply on
    // every controller of the group once. The thread ends after it.
    NextFrame RunFrame(const FrameTime& time);

    const std::vector<LedEntry*>& Entries() const { return m_entries; }
    // The LEDs of the devices outside the group that it paints too.
    const std::vector<LedEntry*>& OutsideEntries() const { return m_outsideEntries; }
    const FrameLoop& Thread() const { return m_thread; }

private:
    std::vector<LedEntry*> m_entries;
    std::vector<LiroController*> m_outside;
    std::vector<LedEntry*> m_outsideEntries;
    IndexConvereter* m_set;
    // Last: the thread ends before the fields above go.
    FrameLoop m_thread;
};
