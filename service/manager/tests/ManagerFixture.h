// A device manager over recording controllers: the controller sets come
// from fake factories (the counts give each kind's LEDs, 0 = absent), the
// analyser captures from a scripted sound server, LastProfile.xml lives in
// a folder of its own, and time is a fake clock.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "FakeCaptureBackend.h"
#include "FakeControllerSet.h"
#include "KyvLiroDeviceManager.h"
#include "LastProfileFile.h"
#include "MusicAnalyzer.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace managertest {

using testsupport::FakeCounts;
using testsupport::FakeKindController;
using testsupport::FakeOp;

inline FakeCounts Counts(std::initializer_list<std::pair<int, int>> kindsAndLeds) {
    FakeCounts c{};
    for (const auto& [kind, leds] : kindsAndLeds) c[static_cast<size_t>(kind)] = leds;
    return c;
}

// The text of a child element, empty when there is none.
inline std::wstring TextOf(XmlElem e) {
    std::wstring t;
    e.GetText(t);
    return t;
}

// A stored profile that lists these kinds as connected and these as in the
// group (their device codes as texts).
inline std::string StoredProfile(std::vector<int> connected, std::vector<int> inGroup) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<root>\n"
                      "<header>BRENLO_LIRO</header><version>2.0</version><funcid>0</funcid>\n";
    for (int k : connected) {
        xml += std::string("<connecteddevice key=\"") + proto::kDeviceKinds[k].key + "\">" +
               std::to_string(proto::kDeviceKinds[k].code) + "</connecteddevice>\n";
    }
    for (int k : inGroup) {
        xml += std::string("<ingroupdevice key=\"") + proto::kDeviceKinds[k].key + "\">" +
               std::to_string(proto::kDeviceKinds[k].code) + "</ingroupdevice>\n";
    }
    return xml + "</root>\n";
}

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetProgramDirOverride(folder.Path()); }
    void TearDown() override {
        manager.reset();
        LastProfileFile::SetBeforeReplaceHookForTesting({});
        plat::SetProgramDirOverride("");
    }

    // The parts of a manager whose controller sets have these LEDs.
    ManagerParts Parts(FakeCounts leds) {
        ManagerParts parts;
        parts.makeControllerSet = [this, leds](uint32_t low, uint32_t high) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                passFlags.emplace_back(low, high);
            }
            return std::make_unique<IndexConvereter>(low, high, testsupport::FakeKindFactories(leds, [this](FakeKindController* c) {
                std::lock_guard<std::mutex> lock(m_mutex);
                made[static_cast<size_t>(c->kind)] = c;
            }));
        };
        parts.makeAnalyzer = [] { return std::make_unique<MusicAnalyzer>(std::make_unique<FakeCaptureBackend>()); };
        return parts;
    }
    KyvLiroDeviceManager& Make(FakeCounts leds) {
        manager.reset();
        made = {};
        passFlags.clear();
        manager = std::make_unique<KyvLiroDeviceManager>(Parts(leds));
        for (FakeKindController* c : made) {
            if (c) c->ClearCalls();
        }
        return *manager;
    }

    // The controller the last pass made for the kind.
    FakeKindController* Of(int kind) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return made[static_cast<size_t>(kind)];
    }
    std::string ProfilePath() const { return folder.File("LastProfile.xml"); }
    void Store(const std::string& xml) { testsupport::WriteFile(ProfilePath(), xml); }
    // LastProfile.xml as a document; false when it does not load.
    bool LoadStored(XmlDoc& doc) { return LastProfileFile::Instance()->Load(doc); }

    static XmlElem Parsed(XmlDoc& doc, const std::wstring& text) {
        EXPECT_TRUE(doc.Parse(text));
        return doc.GetRoot();
    }

    testsupport::TempDir folder;
    plat::FakeClock clock;
    plat::ScopedClock scopedClock{clock};
    plat::CapturingLogSink log;
    std::vector<std::pair<uint32_t, uint32_t>> passFlags;
    std::array<FakeKindController*, proto::kDeviceKindCount> made{};
    std::unique_ptr<KyvLiroDeviceManager> manager;

private:
    std::mutex m_mutex;
};

}  // namespace managertest
