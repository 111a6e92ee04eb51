// Seeded sequences of requests, restarts, resumes and kills, run through
// the real LiroService on a private bus and a rig, with the chips, the
// status and LastProfile.xml read back and checked after every step.
//
// A sequence is drawn from a seed; the same seed gives the same steps. A
// run starts from a fresh rig state and install root. A failing sequence
// is shrunk: steps are dropped while the shortened sequence still fails.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sequences {

// A rig of sim/rigs.
struct RigChoice {
    std::string name;  // "demo", "board-dimms"
    std::string file;  // the rig description
};
std::vector<RigChoice> Rigs();

struct Step {
    enum class Kind {
        Request,  // SetProfile with `xml`
        Status,   // get_QueryAllDeviceStatus
        Restart,  // the service ends (SIGTERM), the next call starts it
        Resume,   // logind's PrepareForSleep true, then false
        Kill,     // SetProfile with `xml` sent, SIGKILL after `delayUs`
        KillRestart,    // the service ends by SIGKILL, the next call starts it
        KillInStart,    // a restart, SIGKILL `delayUs` into the start-up restore
        KillInResume,   // a resume, SIGKILL `delayUs` into its restore
    };
    Kind kind = Kind::Status;
    std::string xml;
    int delayUs = 0;

    int FuncId() const;
    std::string Describe() const;
};

// `count` steps drawn from the seed.
std::vector<Step> Draw(uint64_t seed, int count);

struct Outcome {
    bool failed = false;
    size_t step = 0;   // index of the step after which a check failed
    std::string what;  // what the check saw
    int stepsRun = 0;
};

// Runs the steps on a fresh service and rig; stops at the first failure.
// `log` (may be empty) is told each step as it starts.
Outcome Run(const RigChoice& rig, const std::vector<Step>& steps,
            const std::function<void(size_t, const Step&)>& log = {});

// Drops steps, then elements of requests, while the sequence still fails
// the same check; `outcome` becomes that of the shortest failing sequence
// found. `budgetRuns` bounds the reruns, and `budgetSeconds` (when above 0)
// the time they may start in.
std::vector<Step> Shrink(const RigChoice& rig, std::vector<Step> steps, Outcome& outcome, int budgetRuns = 60,
                         double budgetSeconds = 0);

// The seed, the sequence and what failed, to print.
std::string Report(const RigChoice& rig, uint64_t seed, const std::vector<Step>& steps, const Outcome& outcome);

}  // namespace sequences
