// A controller set over recording controllers, for the tests of the code
// that reads a controller set (the effect executers).
//
// Each device kind with LEDs gets one FakeKindController, keyed with the
// kind's device key; a kind with 0 LEDs is absent. Every kind takes part in
// the sync group unless the group mask leaves it out (bit k for kind k).
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "FakeController.h"
#include "IndexConvereter.h"

namespace testsupport {

class FakeKindController : public FakeController {
public:
    FakeKindController(int kind, int leds);
    const int kind;

    // The graphics-card operations: one card per LED.
    int DoGetLedCount() { return static_cast<int>(GetLedCount()); }
    bool GetGpuExisted() { return GetLedCount() > 0; }
    void ApplyStatic() {}
    void SetFrameToAll(int) {}
    // The board and DRAM operations.
    void SetMaster(bool) {}
    void SetLedIndexOffset(int) {}
    bool GetLedEnabled() { return true; }
    void SetLedEnabled(bool) {}
};

// The packed colours that a controller was given as direct colours, in
// order.
std::vector<uint32_t> DirectColors(const FakeKindController* c);
// The packed colour of an HSL colour through the service's conversion.
uint32_t PackedHsl(float h, float s, float l);

using FakeCounts = std::array<int, proto::kDeviceKindCount>;

// Factories that make a FakeKindController for every kind with LEDs in
// `leds` (and one without LEDs, counted absent, for the others). `made`, when
// given, sees each controller with LEDs as it is made.
ControllerFactories FakeKindFactories(FakeCounts leds, std::function<void(FakeKindController*)> made = {});

class FakeControllerSet {
public:
    using Counts = FakeCounts;
    explicit FakeControllerSet(Counts leds, unsigned groupMask = 0xFF);

    IndexConvereter* Set() { return m_set.get(); }
    // The kind's controller; null when the kind has no LEDs.
    FakeKindController* Of(int kind) const;
    // The controllers with LEDs, in kind order.
    std::vector<FakeKindController*> Present() const;
    void ClearCalls();

private:
    std::array<FakeKindController*, proto::kDeviceKindCount> m_made{};
    std::unique_ptr<IndexConvereter> m_set;
};

}  // namespace testsupport
