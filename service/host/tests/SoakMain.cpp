// The long run: sequences from consecutive seeds, on the two rigs in
// turn, for as many seconds as given. Prints each failure with its seed and
// its shortest sequence (and whether the same steps fail again), and at the
// end the number of sequences and steps.
//   host_soak SECONDS [FIRST_SEED [STEPS_PER_SEQUENCE [SHRINK_RUNS]]]
//   host_soak --replay RIG FILE   (a sequence as a failure prints it)
//   host_soak --shrink RIG FILE [RUNS]   (the same, shrunk when it fails)
//   host_soak --steps SEED [STEPS_PER_SEQUENCE]   (a seed's sequence, as
//                                                 --replay reads it)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Sequences.h"

namespace {

// A sequence as Report prints it, one step a line ("restart", "request
// <root>...", "kill after 100 us of <root>...").
std::vector<sequences::Step> ReadSteps(const std::string& file) {
    std::vector<sequences::Step> steps;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find_first_not_of(" 0123456789.");
        if (at == std::string::npos) continue;
        line = line.substr(at);
        sequences::Step s;
        if (line.rfind("request ", 0) == 0) {
            s.kind = sequences::Step::Kind::Request;
            s.xml = line.substr(8);
        } else if (line.rfind("kill after ", 0) == 0) {
            s.delayUs = std::atoi(line.c_str() + 11);
            const size_t xml = line.find('<');
            if (xml != std::string::npos) {
                s.kind = sequences::Step::Kind::Kill;
                s.xml = line.substr(xml);
            } else {
                s.kind = line.find("of the resume") != std::string::npos ? sequences::Step::Kind::KillInResume
                                                                        : sequences::Step::Kind::KillInStart;
            }
        } else if (line == "restart by kill") {
            s.kind = sequences::Step::Kind::KillRestart;
        } else if (line == "restart") {
            s.kind = sequences::Step::Kind::Restart;
        } else if (line == "resume") {
            s.kind = sequences::Step::Kind::Resume;
        } else if (line == "status") {
            s.kind = sequences::Step::Kind::Status;
        } else {
            continue;
        }
        steps.push_back(s);
    }
    return steps;
}

bool FindRig(const std::string& name, sequences::RigChoice& rig) {
    for (const auto& r : sequences::Rigs())
        if (r.name == name) rig = r;
    if (rig.file.empty()) std::fprintf(stderr, "no rig %s\n", name.c_str());
    return !rig.file.empty();
}

// The sequence in the file, run once with each step told; with `shrinkRuns`
// above 0 a failure is shrunk as the long run shrinks one.
int Replay(const std::string& rigName, const std::string& file, int shrinkRuns) {
    sequences::RigChoice rig;
    if (!FindRig(rigName, rig)) return 2;
    const std::vector<sequences::Step> steps = ReadSteps(file);
    auto outcome = sequences::Run(rig, steps, [](size_t i, const sequences::Step& s) {
        std::printf("%zu. %s\n", i + 1, s.Describe().c_str());
        std::fflush(stdout);
    });
    std::printf("%s\n", outcome.failed ? ("FAILED at step " + std::to_string(outcome.step + 1) + ": " + outcome.what).c_str()
                                        : "passed");
    if (outcome.failed && shrinkRuns > 0) {
        const auto shrunk = sequences::Shrink(rig, steps, outcome, shrinkRuns);
        std::printf("FAILED %s", sequences::Report(rig, 0, shrunk, outcome).c_str());
    }
    return outcome.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--steps") {
        const auto steps = sequences::Draw(std::strtoull(argv[2], nullptr, 0), argc == 4 ? std::atoi(argv[3]) : 30);
        for (size_t i = 0; i < steps.size(); ++i) std::printf("%zu. %s\n", i + 1, steps[i].Describe().c_str());
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "--replay") return Replay(argv[2], argv[3], 0);
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--shrink")
        return Replay(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 40);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS [FIRST_SEED [STEPS_PER_SEQUENCE [SHRINK_RUNS]]]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 1;
    const int length = argc > 3 ? std::atoi(argv[3]) : 30;
    const int shrinkRuns = argc > 4 ? std::atoi(argv[4]) : 40;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    const auto rigs = sequences::Rigs();
    long sequencesRun = 0, stepsRun = 0, failures = 0;
    for (; elapsed() < seconds; ++seed) {
        for (const auto& rig : rigs) {
            if (elapsed() >= seconds) break;
            const auto steps = sequences::Draw(seed, length);
            sequences::Outcome outcome = sequences::Run(rig, steps);
            ++sequencesRun;
            stepsRun += outcome.stepsRun;
            if (outcome.failed) {
                ++failures;
                std::printf("seed %llu on %s fails at step %zu: %s\n", static_cast<unsigned long long>(seed),
                            rig.name.c_str(), outcome.step + 1, outcome.what.c_str());
                std::fflush(stdout);
                // A failure that the same steps do not give again counts
                // all the same: it is told, as its shrink may find nothing.
                const sequences::Outcome again = sequences::Run(rig, steps);
                std::printf("  %s\n  shrinking...\n",
                            !again.failed ? "INTERMITTENT: the same steps pass on replay"
                                          : ("on replay it fails at step " + std::to_string(again.step + 1) + ": " +
                                             again.what.substr(0, again.what.find('\n')))
                                                .c_str());
                std::fflush(stdout);
                sequences::Outcome shortest = outcome;
                const auto shrunk = sequences::Shrink(rig, steps, shortest, shrinkRuns);
                std::printf("FAILED %s", sequences::Report(rig, seed, shrunk, shortest).c_str());
                std::fflush(stdout);
            }
        }
        std::printf("after seed %llu: %ld sequences, %ld steps, %ld failures, %.0f s\n",
                    static_cast<unsigned long long>(seed), sequencesRun, stepsRun, failures, elapsed());
        std::fflush(stdout);
    }
    std::printf("done: %ld sequences, %ld steps, %ld failures in %.0f s\n", sequencesRun, stepsRun, failures, elapsed());
    return failures ? 1 : 0;
}
