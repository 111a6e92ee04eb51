// The fixture of the request tests: the manager fixture with a steady
// temperature, LED counts that a later detection pass may see changed, a
// clock that records the pauses and the waits, and the documents the
// requests are built from.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "DeviceSyncExecuter.h"
#include "ManagerFixture.h"
#include "MusicEffectExecuter.h"
#include "TemporaryEffectExecuter.h"
#include "ThermalEffectExecuter.h"
#include "WaitRecordingClock.h"

namespace managertest {

class SteadyTemperature final : public CpuTemperatureSource {
public:
    bool Read(uint32_t* tenths) override {
        *tenths = 400;
        return true;
    }
};

class RequestTest : public ManagerTest {
protected:
    // A manager whose passes see `counts` as it is when they run.
    KyvLiroDeviceManager& MakeWith(FakeCounts leds) {
        counts = leds;
        manager.reset();
        made = {};
        ManagerParts parts = Parts(leds);
        parts.makeControllerSet = [this](uint32_t low, uint32_t high) {
            if (beforeEachPass) beforeEachPass();
            return std::make_unique<IndexConvereter>(
                low, high, testsupport::FakeKindFactories(counts, [this](FakeKindController* c) {
                    made[static_cast<size_t>(c->kind)] = c;
                }));
        };
        parts.temperature = &temperature;
        manager = std::make_unique<KyvLiroDeviceManager>(std::move(parts));
        ClearCalls();
        recording.Fake().ClearSleeps();
        return *manager;
    }
    void ClearCalls() {
        for (FakeKindController* c : made) {
            if (c) c->ClearCalls();
        }
    }
    std::vector<FakeKindController*> Present() {
        std::vector<FakeKindController*> out;
        for (FakeKindController* c : made) {
            if (c) out.push_back(c);
        }
        return out;
    }
    // Writes LastProfile.xml from a wide text.
    void StoreW(const std::wstring& xml) {
        Store("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n" + WstringToMultiByte(xml));
    }
    // Parses the request and applies it with its funcid.
    void Apply(const std::wstring& xml, int funcId = proto::kFuncApplyProfile) {
        XmlDoc doc;
        ASSERT_TRUE(doc.Parse(xml));
        manager->ApplyProfile(doc.GetRoot(), funcId);
    }
    std::vector<uint32_t> Sleeps() { return recording.Fake().Sleeps(); }

    testsupport::WaitRecordingClock recording;
    plat::ScopedClock scopedRecording{recording};
    SteadyTemperature temperature;
    FakeCounts counts{};
    // Run as each detection pass starts, so that a test can change what it finds.
    std::function<void()> beforeEachPass;
};

// A Group element with one scene.
inline std::wstring GroupScene(const std::wstring& modeKey, const std::wstring& state = L"S0",
                               const std::wstring& settings = L"", const std::wstring& enabled = L"1") {
    std::wstring x = L"<device key=\"Group\">";
    if (!enabled.empty()) x += L"<isenabled>" + enabled + L"</isenabled>";
    x += L"<scene key=\"" + state + L"\"><state>" + state + L"</state>";
    if (!modeKey.empty()) x += L"<mode key=\"" + modeKey + L"\">" + settings + L"</mode>";
    return x + L"</scene></device>";
}

inline std::wstring Request(int funcId, const std::wstring& body) {
    return L"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>" + std::to_wstring(funcId) +
           L"</funcid>" + body + L"</root>";
}

}  // namespace managertest
