// Feeds arbitrary documents to the device manager's request entry over a
// recording controller set (board with strip headers, a slave, a graphics
// card, a keyboard outside the group, DRAM, a monitor). After every request
// LastProfile.xml, when there is one, must still load as a profile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FakeControllerSet.h"
#include "KyvLiroDeviceManager.h"
#include "LastProfileFile.h"
#include "MusicAnalyzer.h"
#include "TempDir.h"
#include "ThermalEffectExecuter.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace {

class SteadyTemperature final : public CpuTemperatureSource {
public:
    bool Read(uint32_t* tenths) override {
        *tenths = 450;
        return true;
    }
};

struct World {
    World() : scoped(clock) {
        plat::SetLogSink([](std::string_view) {});
        plat::SetProgramDirOverride(folder.Path());
        counts[proto::kKindMainboardMaster] = 8;
        counts[proto::kKindMainboardSlave] = 2;
        counts[proto::kKindVga] = 1;
        counts[proto::kKindKeyboard] = 3;
        counts[proto::kKindGSkillDram] = 4;
        counts[proto::kKindDisplay] = 1;
        ManagerParts parts;
        parts.makeControllerSet = [this](uint32_t low, uint32_t high) {
            return std::make_unique<IndexConvereter>(low, high, testsupport::FakeKindFactories(counts));
        };
        parts.makeAnalyzer = [] { return std::unique_ptr<MusicAnalyzer>(); };
        parts.temperature = &temperature;
        manager = std::make_unique<KyvLiroDeviceManager>(std::move(parts));
        manager->RestoreAll();
    }

    plat::FakeClock clock;
    plat::ScopedClock scoped;
    testsupport::TempDir folder;
    SteadyTemperature temperature;
    testsupport::FakeControllerSet::Counts counts{};
    std::unique_ptr<KyvLiroDeviceManager> manager;
};

World& TheWorld() {
    static World* world = [] {
        auto* w = new World();
        // Joined and freed before the leak check at exit.
        std::atexit([] { delete &TheWorld(); });
        return w;
    }();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    const std::string text(reinterpret_cast<const char*>(data), size);
    w.manager->SetProfile(L"", MultiByteToWstring(text));
    const std::filesystem::path path(WstringToMultiByte(LastProfileFile::Instance()->GetPath()));
    if (std::filesystem::exists(path)) {
        XmlDoc stored;
        if (!LastProfileFile::Instance()->Load(stored) || !stored.GetRoot().IsValid()) __builtin_trap();
    }
    return 0;
}
