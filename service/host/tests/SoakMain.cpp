// The long run: sequences from consecutive seeds, on the two rigs in
// turn, for as many seconds as given. Prints each failure with its seed and
// its shortest sequence, and at the end the number of sequences and steps.
//   host_soak SECONDS [FIRST_SEED [STEPS_PER_SEQUENCE]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Sequences.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS [FIRST_SEED [STEPS_PER_SEQUENCE]]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 0) : 1;
    const int length = argc > 3 ? std::atoi(argv[3]) : 30;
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
                std::printf("seed %llu on %s fails at step %zu: %s\n  shrinking...\n",
                            static_cast<unsigned long long>(seed), rig.name.c_str(), outcome.step + 1, outcome.what.c_str());
                std::fflush(stdout);
                sequences::Outcome shortest = outcome;
                const auto shrunk = sequences::Shrink(rig, steps, shortest, 40);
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
