// The runs of the two run formulas (SinGum, GlowingYOYO): each run moves
// along the path one position per step and lights what it passes with a
// pulsing envelope.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

struct RunProgram {
    int32_t runCount = 0;
    double base = 0.0;  // added to every LED's light value
    // One entry per run.
    std::vector<int32_t> stepLength;  // ms per path position
    std::vector<int32_t> tail;        // ms after the run, for the cycle length
    std::vector<int32_t> startTime;   // ms after the cycle start
    std::vector<double> pulseRate;    // envelope frequency factor
    std::vector<double> width;        // positions lit at once
    std::vector<double> pulsePhase;   // radians
    std::vector<int32_t> kind;        // movement of the run
    std::vector<double> weight;       // share of the light value

    void Clear() { *this = RunProgram(); }

    // Appends one run and counts it.
    void AddRun(int32_t step, int32_t tailMs, int32_t start, double rate, int32_t runKind, double runWeight,
                double runWidth = 1.0, double phase = 0.0) {
        stepLength.push_back(step);
        tail.push_back(tailMs);
        startTime.push_back(start);
        pulseRate.push_back(rate);
        width.push_back(runWidth);
        pulsePhase.push_back(phase);
        kind.push_back(runKind);
        weight.push_back(runWeight);
        ++runCount;
    }

    // The runs that every list has an entry for (runCount at most).
    int32_t UsableRuns() const {
        size_t n = runCount > 0 ? static_cast<size_t>(runCount) : 0;
        for (size_t s : {stepLength.size(), tail.size(), startTime.size(), pulseRate.size(), width.size(),
                         pulsePhase.size(), kind.size(), weight.size()}) {
            if (s < n) n = s;
        }
        return static_cast<int32_t>(n);
    }
};
