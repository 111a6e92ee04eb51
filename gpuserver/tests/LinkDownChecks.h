// What a client of the GPU link shows while its server serves nothing: the
// first request finds it out after the bound, and the link is down; two
// hundred requests after it cost less than one bound, and none is served.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "GPUSurrogate.h"
#include "GpuLink.h"

namespace testsupport {

inline void ExpectOneBoundThenNoWait(GPUSurrogate& client, uint32_t boundMs) {
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 0);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(boundMs));
    EXPECT_FALSE(client.IsUp());
    start = Clock::now();
    const uint8_t rgb[] = {1, 2, 3};
    for (int i = 0; i < 100; ++i) {
        client.ExecuteFunction(SetColor, rgb, 3);
        EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 0);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(boundMs)) << "two hundred requests cost no bound";
}

}  // namespace testsupport
