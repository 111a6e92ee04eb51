// Waits for what another thread or process does in its own time: asks
// `done` every `step` until it answers true, for at most `limit` of real
// time. True as soon as it does.
#pragma once
#include <chrono>
#include <thread>

namespace testsupport {

template <class F>
bool Eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace testsupport
