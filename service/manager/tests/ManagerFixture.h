// A device manager over recording controllers: each detection pass builds a
// FakeControllerSet of the counts the test gives (kinds with 0 LEDs are
// absent) with the in-group flags the manager hands over; no analyser; a
// steady temperature; LastProfile.xml in a folder of the test's own; every
// pause on a recording fake clock.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceSyncExecuter.h"
#include "FakeControllerSet.h"
#include "KyvLiroDeviceManager.h"
#include "LastProfileFile.h"
#include "MusicAnalyzer.h"
#include "MusicEffectExecuter.h"
#include "TempDir.h"
#include "TemporaryEffectExecuter.h"
#include "ThermalEffectExecuter.h"
#include "WaitRecordingClock.h"
#include "clock/Clock.h"
#include "progdir/ProgramDir.h"

namespace testsupport {

class SteadyTemperature final : public CpuTemperatureSource {
public:
    bool Read(uint32_t* tenths) override {
        *tenths = 400;
        return true;
    }
};

inline FakeControllerSet::Counts KindCounts(std::initializer_list<std::pair<int, int>> kinds) {
    FakeControllerSet::Counts c{};
    for (auto [kind, leds] : kinds) c[static_cast<size_t>(kind)] = leds;
    return c;
}

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetProgramDirOverride(folder.Path()); }
    void TearDown() override {
        manager.reset();
        plat::SetProgramDirOverride("");
    }

    void Make(FakeControllerSet::Counts c) {
        counts = c;
        ManagerParts parts;
        parts.makeControllerSet = [this](uint32_t low, uint32_t high) {
            unsigned mask = 0;
            for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
                const uint32_t word = kind < 4 ? low : high;
                if ((word >> (8 * (kind % 4)) & 0xFF) != 0) mask |= 1u << kind;
            }
            fakes = std::make_unique<FakeControllerSet>(counts, mask);
            return fakes->Release();
        };
        parts.makeAnalyzer = [] { return std::unique_ptr<MusicAnalyzer>(); };
        parts.temperature = &temperature;
        manager = std::make_unique<KyvLiroDeviceManager>(std::move(parts));
        fakes->ClearCalls();
        clock.Fake().ClearSleeps();
    }

    FakeKindController* Of(int kind) const { return fakes->Of(kind); }

    // Writes LastProfile.xml.
    void Store(const std::wstring& xml) {
        XmlDoc doc;
        ASSERT_TRUE(doc.Parse(xml));
        ASSERT_TRUE(LastProfileFile::Instance()->Save(doc));
    }
    // Parses the request and applies it with its funcid.
    void Apply(const std::wstring& xml, int funcId = proto::kFuncApplyProfile) {
        XmlDoc doc;
        ASSERT_TRUE(doc.Parse(xml));
        manager->ApplyProfile(doc.GetRoot(), funcId);
    }
    std::vector<uint32_t> Sleeps() { return clock.Fake().Sleeps(); }

    testsupport::WaitRecordingClock clock;
    plat::ScopedClock scopedClock{clock};
    testsupport::TempDir folder;
    SteadyTemperature temperature;
    FakeControllerSet::Counts counts{};
    std::unique_ptr<FakeControllerSet> fakes;
    std::unique_ptr<KyvLiroDeviceManager> manager;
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

}  // namespace testsupport
