/*
 * Builds an IndexConvereter whose factories produce recording controllers, one kind at a time.
 * FakeControllerSet passes a callback that notes each controller with LEDs in m_made, so Of,
 * Present and ClearCalls can reach it later. Those pointers do not own anything: the factories
 * hand the controllers over, so the pointers are for use only while the set lives.
 */
#include "FakeControllerSet.h"

#include "ColorConversion.h"

namespace testsupport {

std::vector<uint32_t> DirectColors(const FakeKindController* c) {
    std::vector<uint32_t> out;
    for (const auto& call : c->Calls()) {
        if (call.op == FakeOp::SetDirectColor) out.push_back(call.rgb);
    }
    return out;
}

uint32_t PackedHsl(float h, float s, float l) {
    uint8_t r, g, b;
    HslToRgb(h, s, l, r, g, b);
    // Red is the lowest byte: r 255, g 128, b 0 gives 0x0080FF.
    return r | (g << 8) | (b << 16);
}

namespace {

FakeController::Options OptionsFor(int kind, int leds) {
    FakeController::Options o;
    o.ledCount = leds;
    o.key = proto::DeviceKeyOfKind(kind);
    return o;
}

}  // namespace

// The base is initialised before kind, so the options are worked out from the parameter k.
FakeKindController::FakeKindController(int k, int leds) : FakeController(OptionsFor(k, leds)), kind(k) {}

ControllerFactories FakeKindFactories(FakeCounts leds, std::function<void(FakeKindController*)> made) {
    // The counts and the callback are captured by value, because the factories are used after this
    // function has returned.
    auto make = [leds, made](int kind) {
        auto c = std::make_unique<FakeKindController>(kind, leds[static_cast<size_t>(kind)]);
        c->Create();
        // Called after Create, so the callback gets a completed controller. One without LEDs is
        // still returned but not reported, which leaves its m_made entry null.
        if (leds[static_cast<size_t>(kind)] > 0 && made) made(c.get());
        return c;
    };
    ControllerFactories f;
    f.findEcAddresses = [leds] {
        std::vector<int> out;
        if (leds[proto::kKindMainboardMaster] > 0) out.push_back(0x9C);
        // The second address depends on the first: with slave LEDs but no master LEDs the list
        // stays empty.
        if (!out.empty() && leds[proto::kKindMainboardSlave] > 0) out.push_back(0xCC);
        return out;
    };
    f.createMainboard = [make](int) { return MadeMainboard(make(proto::kKindMainboardMaster)); };
    f.createMainboardSlave = [make](int, int) { return MadeMainboard(make(proto::kKindMainboardSlave)); };
    f.createVga = [make] { return MadeVga(make(proto::kKindVga)); };
    f.createKeyboard = [make] { return MadePlain(make(proto::kKindKeyboard)); };
    f.createMouse = [make] { return MadePlain(make(proto::kKindMouse)); };
    f.createDram = [make, leds] {
        // Unlike the other factories, this one returns an empty result for a kind without LEDs.
        if (leds[proto::kKindGSkillDram] <= 0) return MadeController{};
        return MadeDram(make(proto::kKindGSkillDram));
    };
    f.createAudio = [make](int) { return MadePlain(make(proto::kKindMicrophone)); };
    f.createDisplay = [make] { return MadePlain(make(proto::kKindDisplay)); };
    return f;
}

FakeControllerSet::FakeControllerSet(Counts leds, unsigned groupMask) {
    ControllerFactories f =
        FakeKindFactories(leds, [this](FakeKindController* c) { m_made[static_cast<size_t>(c->kind)] = c; });

    uint32_t low = 0, high = 0;
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        // Each kind in the mask sets the lowest bit of its own byte, four kinds to a word. Mask
        // 0x21 has kinds 0 and 5: low becomes 0x1 and high 0x100.
        if (!(groupMask >> kind & 1u)) continue;
        (kind < 4 ? low : high) |= 1u << (8 * (kind % 4));
    }
    m_set = std::make_unique<IndexConvereter>(low, high, std::move(f));
    // Drops what was logged while the set was built, so a test starts with empty logs.
    ClearCalls();
}

FakeKindController* FakeControllerSet::Of(int kind) const {
    if (kind < 0 || kind >= proto::kDeviceKindCount) return nullptr;
    return m_made[static_cast<size_t>(kind)];
}

std::vector<FakeKindController*> FakeControllerSet::Present() const {
    std::vector<FakeKindController*> out;
    for (FakeKindController* c : m_made) {
        if (c) out.push_back(c);
    }
    return out;
}

void FakeControllerSet::ClearCalls() {
    for (FakeKindController* c : m_made) {
        if (c) c->ClearCalls();
    }
}

}  // namespace testsupport
