// The mouse controllers on the rig's mice, through the stand-in protocol
// libraries loaded from the working folder, as the service loads them.
#include "MouseController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "DefaultFactories.h"
#include "IndexConvereter.h"
#include "Rig.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "models/Mice.h"

namespace {

using sim::json;

// The two interfaces of a mouse: the first with a feature report, the
// second with three collections, the third of them the lighting one.
json Mouse(const std::string& name, const std::string& pid, const std::string& version, const std::string& product,
           const std::string& behaviour, json config = json::object(), int lightingFeature = 65,
           const std::string& vid = "0x0B05") {
    // This interface has a feature report too, but on usage page 1, so having one is not enough to
    // be taken for the lighting interface.
    json first = {{"name", name + "-0"}, {"vid", vid}, {"pid", pid}, {"version", version}, {"interface", 0},
                  {"manufacturer", "Brenlo"}, {"product", product},
                  {"collections", {{{"usagePage", 1}, {"usage", 2}, {"input", 8}, {"feature", 9}}}}};
    json second = {{"name", name}, {"vid", vid}, {"pid", pid}, {"version", version}, {"interface", 1},
                   {"manufacturer", "Brenlo"}, {"product", product}, {"behaviour", behaviour}, {"config", config},
                   {"collections",
                    {{{"usagePage", 1}, {"usage", 6}, {"input", 9}},
                     {{"usagePage", 12}, {"usage", 1}, {"input", 3}},
                     {{"usagePage", "0xFF01"}, {"usage", 1}, {"input", 65}, {"output", 65}, {"feature", lightingFeature}}}}};
    // Callers that pass {} for config hand over a JSON null, not an object; the behaviour gets an
    // empty object instead.
    if (!config.is_object()) second["config"] = json::object();
    return json::array({first, second});
}

json Sicor(json config = json::object()) { return Mouse("sicor", "0x181C", "0x4201", "KYV SICOR", "sicor-mouse", config); }
json Morpho(const std::string& product = "Morpho") { return Mouse("morpho", "0x185B", "0x5001", product, "morpho-mouse"); }

// A mouse with a single interface, whose lighting collection has no feature report, unlike that of
// the mice built by Mouse.
json KyvNew(const std::string& pid, int leds) {
    return json::array({{{"name", "kyvnew"}, {"vid", "0x0B05"}, {"pid", pid}, {"version", "0x0100"},
                         {"behaviour", "kyvnew-mouse"}, {"config", {{"leds", leds}}},
                         {"collections", {{{"usagePage", "0xFF01"}, {"usage", 1}, {"input", 65}, {"output", 65}}}}}});
}

class MouseOnRig : public ::testing::Test {
protected:
    void TearDown() override { sim::Rig::Uninstall(); }
    // Takes a list of mice, each itself a list of interfaces, and flattens it into the rig's one
    // device list, keeping the order. A Sicor followed by a KyvNew gives three devices: two
    // interfaces, then one.
    void Use(json devices) {
        json all = json::array();
        for (auto& d : devices)
            for (auto& one : d) all.push_back(one);
        sim::Rig::Install(sim::Rig::FromJson(json{{"hidDevices", {{"devices", all}}}}));
    }
    // Fetches the simulated mouse behind a device name. The cast is to a reference, so a device
    // with another behaviour throws std::bad_cast instead of giving a pointer that must be
    // checked. A rig must be installed.
    template <class B>
    B& Behaviour(const std::string& name) {
        return dynamic_cast<B&>(sim::HidDevices::Find(*sim::Rig::Current())->Device(name)->Behaviour());
    }
    // Builds a controller over a helper and runs its detection. The qualified name calls
    // LiroController's Create without virtual dispatch, whatever C declares. In each test the
    // helper is created before the controller and so is destroyed after it.
    template <class C, class H>
    std::unique_ptr<C> Make(H& help) {
        auto c = std::make_unique<C>(help);
        c->LiroController::Create();
        return c;
    }

    // Declared ahead of the scope and the helpers: the scope refers to it, and members are
    // destroyed in reverse order. Sleeps are recorded here, so the timing tests read Sleeps() and
    // TotalSlept() instead of waiting.
    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
    SicorMouseHelp sicor;
    MorphoMouseHelp morpho;
};

// ------------------------------------------------------------- discovery

TEST_F(MouseOnRig, DiscoveryListsAndCountsOnlyTheModelsOwnMouse) {
    struct Case {
        const char* what;
        json devices;
        size_t lighting;  // entries of the lighting-interface list
        // What CountDevices must return for each helper.
        int sicor, morpho;
    };
    json upper = Sicor();
    for (auto& d : upper) d["pathCase"] = "upper";
    // Being listed and being counted are separate filters. Version 0x4200, vendor 0x12CF or
    // product KYV OTHER still leaves one lighting entry but a count of 0, while an unlisted
    // version, a missing feature report or an upper-case path keeps the mouse out of the list as
    // well.
    const Case cases[] = {
        {"the Sicor mouse", json::array({Sicor()}), 1, 1, 0},
        {"an allowed version that is not counted", json::array({Mouse("m", "0x181C", "0x4200", "KYV SICOR", "sicor-mouse")}), 1, 0, 0},
        {"the other vendor", json::array({Mouse("m", "0x181C", "0x4201", "KYV SICOR", "sicor-mouse", {}, 65, "0x12CF")}), 1, 0, 0},
        {"a version outside the list: lists of unequal length", json::array({Mouse("m", "0x181C", "0x9999", "KYV SICOR", "sicor-mouse")}), 0, 0, 0},
        {"a lighting collection with no feature report", json::array({Mouse("m", "0x181C", "0x4201", "KYV SICOR", "sicor-mouse", {}, 0)}), 0, 0, 0},
        {"a path in upper case", json::array({upper}), 0, 0, 0},
        {"another product", json::array({Mouse("m", "0x181C", "0x4201", "KYV OTHER", "sicor-mouse")}), 1, 0, 0},
        {"the Morpho mouse", json::array({Morpho()}), 0, 0, 1},
        {"the Morpho mouse under its second name", json::array({Morpho("Brenlo KYV")}), 0, 0, 1},
        {"no mouse", json::array(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(c.devices);
        for (int round = 0; round < 2; ++round) {  // a second listing gives the same
            sicor.ListForHidDevice();
            morpho.ListForHidDevice();
            EXPECT_EQ(sicor.Lists().lightingInterfaces.size(), c.lighting);
            EXPECT_EQ(sicor.CountDevices(), c.sicor);
            EXPECT_EQ(morpho.CountDevices(), c.morpho);
        }
        // The path list covers whatever the platform enumerates, not just the matching mice, so it
        // is compared with a fresh enumeration.
        EXPECT_EQ(sicor.Lists().interfacePaths.size(), plat::EnumerateHid().size());
        sim::Rig::Uninstall();
    }
}

// ------------------------------------------------------------- Sicor

TEST_F(MouseOnRig, SicorEffectsAreWrittenIntoTheCurrentProfile) {
    // Profile numbers count from 1 and a page is 512 bytes, so profile 2 starts at offset 512. The
    // record at 0x11 of that page is therefore found at 512 + 17 = 529, and the same record of
    // profile 1 at 17.
    Use(json::array({Sicor({{"profileNumber", 2}})}));
    auto c = Make<SicorMouseController>(sicor);
    ASSERT_EQ(c->GetLedCount(), 3u);
    EXPECT_FALSE(sicor.NotLoaded());
    auto& mouse = Behaviour<sim::SicorMouse>("sicor");
    struct Case {
        int mode;
        uint8_t code;
        const char* shown;
    };
    // The controller's mode numbers are not the codes stored in the mouse: mode 4 is written as
    // 0x0E and mode 5 as 0, while modes 1 and 2 keep their numbers.
    for (const Case& k : {Case{1, 1, "static"}, Case{2, 2, "breathing"}, Case{4, 0x0E, "colour cycle"}, Case{5, 0, "off"}}) {
        SCOPED_TRACE(k.mode);
        c->SetMode(k.mode);
        c->SetEffectColor(0, 0.0f, 1.0f, 0.5f);  // red on LED 0
        c->SetEffectRgb(1, 0xFF0000);             // blue on LED 1: not used
        c->Apply();
        const std::vector<uint8_t>& m = mouse.Memory();
        // The three effect records lie 0x26 (38) bytes apart. All of them must get the mode code
        // and the red of LED 0, even though LED 1 was given blue.
        for (size_t rec : {0x11u, 0x37u, 0x5Du}) {
            EXPECT_EQ(m[512 + rec], k.code);
            EXPECT_EQ(m[512 + rec + 1], 0x5A);  // not touched
            EXPECT_EQ(m[512 + rec + 2], 0xFF);
            EXPECT_EQ(m[512 + rec + 3], 0x00);
            EXPECT_EQ(m[512 + rec + 4], 0x00);
            EXPECT_EQ(m[rec], 1);  // other pages keep theirs
        }
        EXPECT_EQ(m[512], 3);  // uninterpreted bytes go through
        // The helper's own copy of the profile memory must match the mouse after each write.
        EXPECT_EQ(sicor.ProfileBlock(), m);
        EXPECT_EQ(mouse.Led(2).mode, k.shown);
    }
    c->SetToDefaultState();
    // The loop ended with the mouse off; the default state brings back code 2, breathing, in red,
    // and in the same profile page.
    EXPECT_EQ(mouse.Memory()[512 + 0x11], 2);
    EXPECT_EQ(mouse.Led(1).rgb, 0xFF0000u);

    // A software frame wins over a pending effect: previewed, not stored.
    const int writes = mouse.Count(sim::mouse::kWriteChunk);
    c->SetMode(1);
    // Direct colours have red in the low byte, while the model's rgb has it in the high one:
    // 0x0000FF given here reads back as 0xFF0000.
    c->SetDirectColor(0, 0x0000FF);
    c->SetDirectColor(2, 0xFF0000);
    c->Apply();
    EXPECT_EQ(mouse.Count(sim::mouse::kWriteChunk), writes);
    EXPECT_EQ(mouse.Led(0).mode, "direct");
    EXPECT_EQ(mouse.Led(0).rgb, 0xFF0000u);
    EXPECT_EQ(mouse.Led(2).rgb, 0x0000FFu);
    c->SetSyncFrame(77);
    EXPECT_EQ(mouse.Frame(), 77);
    EXPECT_EQ(c->GetSyncFrame(), 77);
}

TEST_F(MouseOnRig, SicorProfileNumberUnknownWritesNothing) {
    // With 255 there is no page to write to. The memory can still be read, so the LEDs are found,
    // but Apply must not send a single chunk.
    Use(json::array({Sicor({{"profileNumber", 255}})}));
    auto c = Make<SicorMouseController>(sicor);
    ASSERT_EQ(c->GetLedCount(), 3u);
    c->SetMode(2);
    c->Apply();
    EXPECT_EQ(Behaviour<sim::SicorMouse>("sicor").Count(sim::mouse::kWriteChunk), 0);
}

// A write the mouse never finishes: the polls pause, and give up in bounded time.
TEST_F(MouseOnRig, SicorWriteThatNeverFinishesIsGivenUp) {
    Use(json::array({Sicor({{"busy", "write"}})}));
    auto c = Make<SicorMouseController>(sicor);
    ASSERT_EQ(c->GetLedCount(), 3u);
    const std::vector<uint8_t> before = Behaviour<sim::SicorMouse>("sicor").Memory();
    // Drops the pauses of the load that Make ran, so that only those of Apply are measured.
    clock.ClearSleeps();
    c->SetMode(1);
    c->Apply();
    const auto sleeps = clock.Sleeps();
    EXPECT_GE(sleeps.size(), 10u);
    // The bound is the fixed second, the time limit of the polls, and one more poll interval for a
    // last pause that runs over the limit.
    EXPECT_LE(clock.TotalSlept(), 1000u + SicorMouseHelp::kTransferLimitMs + SicorMouseHelp::kPollMs);
    EXPECT_EQ(Behaviour<sim::SicorMouse>("sicor").Memory(), before);
    // The enable command must not follow a write that was given up.
    EXPECT_EQ(Behaviour<sim::SicorMouse>("sicor").Count(sim::mouse::kEnable), 0);
}

// A write pays its fixed second, and its polls only short pauses after
// it; the polls of a read keep their 100 ms. A profile request that
// changes the mouse's effect costs about a second, not 1.2 s.
TEST_F(MouseOnRig, SicorWritePaysItsSecondAndPollsWithShortPauses) {
    Use(json::array({Sicor()}));
    clock.ClearSleeps();
    auto c = Make<SicorMouseController>(sicor);
    ASSERT_EQ(c->GetLedCount(), 3u);
    const std::vector<uint32_t> read = clock.Sleeps();
    // Three polls need two pauses: the helper pauses between polls, neither before the first nor
    // after the last.
    EXPECT_EQ(std::count(read.begin(), read.end(), SicorMouseHelp::kPollMs), 2) << "the read polls three times";

    auto& mouse = Behaviour<sim::SicorMouse>("sicor");
    // Creating the controller may already have written to the mouse, so the check below compares
    // against this count rather than zero.
    const int writes = mouse.Count(sim::mouse::kWriteChunk);
    clock.ClearSleeps();
    c->SetMode(2);
    c->SetEffectColor(0, 0.0f, 1.0f, 0.5f);
    c->Apply();
    EXPECT_GT(mouse.Count(sim::mouse::kWriteChunk), writes);
    EXPECT_EQ(mouse.Led(0).mode, "breathing");
    const std::vector<uint32_t> write = clock.Sleeps();
    ASSERT_FALSE(write.empty());
    EXPECT_EQ(write.front(), 1000u);
    EXPECT_GE(write.size(), 2u) << "the write is polled more than once";
    // All the pauses after the first second must together be shorter than a single pause of a
    // read.
    EXPECT_LT(clock.TotalSlept() - 1000u, SicorMouseHelp::kPollMs);
}

TEST_F(MouseOnRig, SicorMouseWhoseMemoryCannotBeReadIsNotTaken) {
    // A load can fail in two ways, refused outright or started and never finished. Either way the
    // controller ends up with no LEDs.
    Use(json::array({Sicor({{"refuse", "load"}})}));
    EXPECT_EQ(Make<SicorMouseController>(sicor)->GetLedCount(), 0u);
    EXPECT_TRUE(sicor.NotLoaded());
    Use(json::array({Sicor({{"busy", "load"}})}));
    clock.ClearSleeps();
    EXPECT_EQ(Make<SicorMouseController>(sicor)->GetLedCount(), 0u);
    // A read has no fixed second, so the bound is only the poll limit plus one interval.
    EXPECT_LE(clock.TotalSlept(), SicorMouseHelp::kTransferLimitMs + SicorMouseHelp::kPollMs);
}

// The library seam: progress sequences, a start that failed, no profile data.
struct Script {
    // The library table holds plain function pointers, which cannot carry an object, so the
    // script's state has to be static. It is shared by all the cases and must be reset for each.
    static inline int started = 1;
    static inline std::vector<int> progress;
    static inline size_t next = 0;
    static inline bool data = true;
    static inline uint8_t block[1536] = {};
    static int Start(const wchar_t*) { return started; }
    // Counts its calls in next and plays the scripted values in order, then repeats the last one.
    // A script of just 50 therefore stays at 50 until the reader gives up. The script must not be
    // empty, since back() would then be undefined.
    static int Progress() {
        ++next;
        return next <= progress.size() ? progress[next - 1] : progress.back();
    }
    static const uint8_t* Data() { return data ? block : nullptr; }
};

TEST_F(MouseOnRig, SicorReadPollsUntilDoneOrFailed) {
    Use(json::array({Sicor()}));
    sicor.ListForHidDevice();
    ASSERT_EQ(sicor.CountDevices(), 1);
    SicorLibrary lib;
    lib.StartLoadData = &Script::Start;
    lib.GetLoadProcess = &Script::Progress;
    lib.GetProfileData = &Script::Data;
    sicor.UseLibraryForTest(lib);
    struct Case {
        int started;
        std::vector<int> progress;
        bool data;
        bool ok;
        size_t polls;
    };
    // A value of 100 ends the polling as done and -1 ends it as failed: 10, 50, 100 takes three
    // polls, and 10, -1 takes two. Reaching 100 is not enough without profile data. A value stuck
    // at 50 is polled until the time limit is used up, one poll for each interval.
    const Case cases[] = {
        {1, {10, 50, 100}, true, true, 3},
        {1, {10, -1}, true, false, 2},
        {0, {100}, true, false, 0},   // the read never started: no poll
        {1, {100}, false, false, 1},  // no profile data
        {1, {50}, true, false, SicorMouseHelp::kTransferLimitMs / SicorMouseHelp::kPollMs},
    };
    for (const Case& k : cases) {
        Script::started = k.started;
        Script::progress = k.progress;
        // Without this reset the poll count would carry on from the previous case and skip the
        // start of the new script.
        Script::next = 0;
        Script::data = k.data;
        EXPECT_EQ(sicor.StartLoadMouseData(), k.ok);
        EXPECT_EQ(Script::next, k.polls);
    }
}

// ------------------------------------------------------------- KyvNew

std::vector<uint8_t> Report(std::initializer_list<uint8_t> head) {
    std::vector<uint8_t> r(65, 0);
    // Byte 0 is left at zero for the report id, so the head starts at byte 1 and may hold at most
    // 64 bytes. Report({0x50, 0}) puts 0x50 in byte 1.
    size_t i = 1;
    for (uint8_t b : head) r[i++] = b;
    return r;
}

TEST_F(MouseOnRig, KyvNewReportsPerMode) {
    Use(json::array({KyvNew("0x1847", 1)}));
    KyvNewMouseHelp help;
    auto c = Make<KyvNewMouseController>(help);
    ASSERT_EQ(c->GetLedCount(), 1u);
    auto* dev = sim::HidDevices::Find(*sim::Rig::Current())->Device("kyvnew");
    // Pairs of the controller's mode and the mode byte expected in the report. Modes 5 and 1 both
    // go out as 0.
    for (auto [mode, byte] : {std::pair{2, 1}, {4, 2}, {5, 0}, {1, 0}}) {
        dev->ClearWrites();
        c->SetMode(mode);
        c->SetEffectColor(0, 0.0f, 1.0f, 0.5f);
        c->Apply();
        ASSERT_EQ(dev->Writes().size(), 1u);
        // The fifth value is the mode byte and the last three are red, green and blue, here the
        // pure red set above.
        EXPECT_EQ(dev->Writes()[0].report, Report({0x51, 0x28, 0, 0, static_cast<uint8_t>(byte), 4, 0xFF, 0, 0}));
    }
    // A software frame after a mode change (one that keeps the effect
    // colours): the effect first, then the frame.
    dev->ClearWrites();
    c->SetMode(3);
    c->SetDirectColor(0, 0xFF0000);  // blue
    c->Apply();
    ASSERT_EQ(dev->Writes().size(), 2u);
    // Mode 3 also goes out as byte 0, and the red is the effect colour left over from the loop.
    EXPECT_EQ(dev->Writes()[0].report, Report({0x51, 0x28, 0, 0, 0, 4, 0xFF, 0, 0}));
    // The frame uses the same report layout with mode byte 0, which is why the model shows it as
    // static and not as a direct mode.
    EXPECT_EQ(dev->Writes()[1].report, Report({0x51, 0x28, 0, 0, 0, 4, 0, 0, 0xFF}));
    EXPECT_EQ(Behaviour<sim::KyvNewMouse>("kyvnew").Led(0).mode, "static");
    dev->ClearWrites();
    c->SetSyncFrame(0x1A5);
    // Only the low byte of the frame number is sent: 0x1A5 (421) becomes 0xA5 (165), and the same
    // 165 is read back.
    EXPECT_EQ(dev->Writes().at(0).report, Report({0x60, 1, 0, 0, 0xA5}));
    EXPECT_EQ(c->GetSyncFrame(), 0xA5);
    c->SetToDefaultState();
    EXPECT_EQ(dev->Writes().back().report, Report({0x50, 0}));
}

// ------------------------------------------------------------- Morpho

TEST_F(MouseOnRig, MorphoEffectsAndPreview) {
    Use(json::array({Morpho()}));
    auto c = Make<KyvNewMouse302Controller>(morpho);
    ASSERT_EQ(c->GetLedCount(), 1u);
    auto& mouse = Behaviour<sim::MorphoMouse>("morpho");
    c->SetMode(4);
    c->SetEffectColor(0, 0.0f, 1.0f, 0.5f);
    c->Apply();
    // The count of enter-sync commands rises by one with each effect written, so the checks below
    // use it to tell effect writes from previews.
    EXPECT_EQ(mouse.Count(sim::mouse::kMorphoEnterSync), 1);
    EXPECT_EQ(mouse.Led(0).mode, "colour cycle");
    // A mode change alone writes the effect with Apply, not with Save.
    c->SetMode(5);
    c->Save();
    // Save after a mere mode change sends nothing, so the count stays at 1.
    EXPECT_EQ(mouse.Count(sim::mouse::kMorphoEnterSync), 1);
    c->SetMode(5);
    c->Apply();
    EXPECT_EQ(mouse.Count(sim::mouse::kMorphoEnterSync), 2);
    EXPECT_EQ(mouse.Led(0).mode, "off");
    c->SetDirectColor(0, 0x00FF00);
    c->Apply();
    EXPECT_EQ(mouse.Led(0).mode, "direct");
    // Green sits in the middle byte, so this value reads the same in both colour orders.
    EXPECT_EQ(mouse.Led(0).rgb, 0x00FF00u);
    EXPECT_EQ(mouse.Count(sim::mouse::kMorphoEnterSync), 2);
    // Leaving direct mode makes the next Apply write the effect again, though no mode or colour
    // was changed.
    c->ExitDirectMode();
    c->Apply();
    EXPECT_EQ(mouse.Count(sim::mouse::kMorphoEnterSync), 3);
    c->SetSyncFrame(12345);
    // The whole number comes back here, where the KyvNew mouse keeps only its low byte.
    EXPECT_EQ(c->GetSyncFrame(), 12345);
}

// ------------------------------------------------------------- factory

TEST_F(MouseOnRig, FactoryTriesSicorThenKyvNewThenMorpho) {
    KyvNewMouseHelp kyvNew;
    struct Case {
        const char* what;
        json devices;
        unsigned leds;
    };
    // In the Sicor row both mice would have three LEDs, so the count alone could not show which
    // was taken; the type check below does. With no mouse at all the factory still returns a
    // controller, the last one it tries, with no LEDs.
    const Case cases[] = {
        {"none", json::array(), 0},
        {"Sicor", json::array({Sicor(), KyvNew("0x1845", 3)}), 3},
        {"KyvNew", json::array({KyvNew("0x1847", 1), Morpho()}), 1},
        {"0x185B goes to the 302 model", json::array({KyvNew("0x185B", 1), Morpho()}), 1},
    };
    // Controllers are counted relative to this value, so that any already alive do not matter.
    const int before = LiroMouseController::LiveCount();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Use(k.devices);
        auto c = CreateMouseController(sicor, kyvNew, morpho);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetLedCount(), k.leds);
        EXPECT_EQ(LiroMouseController::LiveCount(), before + 1);  // the rejected ones are gone
        const std::string w = k.what;
        // The row without a mouse ends in the last branch together with the 0x185B one.
        if (w == "Sicor") EXPECT_NE(dynamic_cast<SicorMouseController*>(c.get()), nullptr);
        else if (w == "KyvNew") EXPECT_NE(dynamic_cast<KyvNewMouseController*>(c.get()), nullptr);
        else EXPECT_NE(dynamic_cast<KyvNewMouse302Controller*>(c.get()), nullptr);
        // Released while its rig is still installed, as in the other tests, where the controller
        // goes before TearDown.
        c.reset();
        sim::Rig::Uninstall();
    }
    EXPECT_EQ(LiroMouseController::LiveCount(), before);
}

// The demo rig's mouse joins the group through the service's factory table,
// and shows in the Group's capability.
TEST_F(MouseOnRig, DemoRigMouseInTheGroup) {
    testsupport::TempDir state;
    ::setenv("LIRO_RIG_STATE", state.Path().c_str(), 1);
    // LIRO_RIG_STATE is set only around this call, so that this rig keeps its saved state in the
    // temporary folder and later rigs are not affected.
    sim::Rig::Install(sim::Rig::FromFile(testsupport::SourceDir() + "/sim/rigs/demo.json"));
    ::unsetenv("LIRO_RIG_STATE");
    // All the other kinds are absent, so the mouse's LEDs are the only ones in the set and are
    // numbered from 0.
    auto factories = ControllerFactories::NonePresent();
    factories.createMouse = DefaultControllerFactories().createMouse;
    // Each kind has one byte of the flags: kinds 0 to 3 in the first word, so kind 4 is the lowest
    // byte of the second.
    IndexConvereter set(0, 0x00000001u, factories);  // kind 4 (mouse) in group
    ASSERT_TRUE(set.HasMouse());
    EXPECT_TRUE(set.IsMouseInGroup());
    auto* mouse = dynamic_cast<SicorMouseController*>(set.GetMouse());
    ASSERT_NE(mouse, nullptr);
    ASSERT_EQ(mouse->GetLedCount(), 3u);
    EXPECT_EQ(mouse->GetLedEntry(0)->key, L"Mouse");
    // The mouse's memory persists in the rig's state.
    mouse->SetMode(2);
    mouse->Apply();
    // Writes the state out now, so that the read below does not depend on when the rig would save
    // it by itself.
    sim::Rig::Current()->FlushState();
    const sim::json saved = sim::Rig::Current()->LoadSavedState("hid_devices");
    ASSERT_TRUE(saved.contains("sicor-mouse"));
    EXPECT_EQ(saved["sicor-mouse"]["leds"][0]["mode"], "breathing");
    XmlDoc cap;
    cap.Create();
    XmlElem group = cap.GetRoot().GetOrAddChildByKey("device", "Group");
    // The count starts at 0, so the 3 read below comes from the mouse's own LEDs.
    group.GetOrAddChild("ledlist").GetOrAddChild("ledcount").SetInt(0);
    mouse->GetGroupCapability(cap.GetRoot());
    std::string text;
    group.FindChild("ledlist").FindChild("ledcount").GetText(text);
    EXPECT_EQ(text, "3");
    group.FindChild("ledlist").FindChildByKey("led", "0").FindChild("location").GetText(text);
    EXPECT_EQ(text, "1003");
}

// ------------------------------------------------------------- threads

class MouseOnRigThreads : public MouseOnRig {};

// Effect frames and frame syncs from two threads: every call for the mouse
// goes through its helper's lock.
TEST_F(MouseOnRigThreads, CallsFromSeveralThreadsAreSerialised) {
    Use(json::array({Sicor()}));
    auto c = Make<SicorMouseController>(sicor);
    ASSERT_EQ(c->GetLedCount(), 3u);
    // Repaints the three LEDs in turn, with an Apply after each colour, so that frames are sent
    // while the other thread talks to the same mouse.
    std::thread painter([&] {
        for (int i = 0; i < 200; ++i) {
            c->SetDirectColor(i % 3, static_cast<uint32_t>(i));
            c->Apply();
        }
    });
    std::thread syncer([&] {
        for (int i = 0; i < 200; ++i) {
            c->SetSyncFrame(i);
            // The answer is ignored here; the call is made only to mix reads with the painter's
            // writes.
            c->GetSyncFrame();
            c->SetEffectColorKeepMode(i % 3, 0.5f, 1.0f, 0.5f);
        }
    });
    painter.join();
    syncer.join();
    // Only the syncer sets frames, and it has been joined, so its last number, 199, must still be
    // there.
    EXPECT_EQ(c->GetSyncFrame(), 199);
    // The effect colours that the syncer set meanwhile must not have replaced the painter's direct
    // colours.
    EXPECT_EQ(Behaviour<sim::SicorMouse>("sicor").Led(2).mode, "direct");
}

}  // namespace
