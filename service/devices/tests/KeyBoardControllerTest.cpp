// The keyboard on the rig, through its protocol library: the reports of
// every write, and the keyboard's state afterwards.
#include "KeyBoardController.h"

#include <gtest/gtest.h>

#include <thread>

#include "PeripheralRig.h"
#include "TempDir.h"
#include "log/Log.h"

namespace {

using peripheraltest::Bytes;

// Drives a KeyBoardController against the rig's keyboard and judges it from two sides: the reports
// that reached the device and the state the keyboard model holds afterwards. SetUp makes a new
// controller for every test. Sent() gives what was written since the last ClearWrites, so a test
// clears just before the step it wants to judge. Colours and modes are followed by Apply(), while
// the sync frame, the default state and switching off are checked with no Apply() after them. The
// last two tests go without a keyboard and with two threads on one.
class Keyboard : public peripheraltest::PeripheralRigTest {
protected:
    void SetUp() override {
        PeripheralRigTest::SetUp();
        controller = KeyBoardController::Create();
        // A fatal failure in SetUp keeps the test body from running, so the tests can take keys 0
        // to 183 as valid.
        ASSERT_EQ(controller->GetLedCount(), 184u);
        // Drops whatever was written during the set-up; ANewControllerSendsNothingUntilTold
        // expects an empty list without a clear of its own.
        keyboardDevice->ClearWrites();
    }
    std::vector<std::vector<uint8_t>> Sent() const { return Reports(keyboardDevice, 1); }
    std::unique_ptr<KeyBoardController> controller;
};

TEST_F(Keyboard, KeyColoursGoInRunsOfFourteen) {
    struct Case {
        std::vector<int> keys;
        std::vector<int> records;  // per report
    };
    // Fourteen records fill a report, and a full one is followed by another: 20 keys give 14 and
    // 6, 14 keys give 14 and then an empty report, no keys give no report. Keys 10 to 23 of the
    // last case already have these colours from the case before, so an unchanged colour must be
    // sent again too.
    const Case cases[] = {{{0, 1, 183}, {3}}, {{}, {}}, {std::vector<int>(20), {14, 6}}, {std::vector<int>(14), {14, 0}}};
    for (Case c : cases) {
        // The long cases give just a size; their keys become 10, 11 and so on, up to 29 for
        // twenty, which is why c is a copy.
        if (c.keys.size() >= 14)
            for (size_t i = 0; i < c.keys.size(); ++i) c.keys[i] = static_cast<int>(10 + i);
        keyboardDevice->ClearWrites();
        // The key number is added to the red byte, so a record with another key's colour shows.
        // Key 183 gives 0x11 + 0xB7 = 0xC8, still without a carry into green.
        for (int k : c.keys) controller->SetDirectColor(k, 0x332211u + static_cast<uint32_t>(k));
        controller->Apply();
        const auto sent = Sent();
        ASSERT_EQ(sent.size(), c.records.size()) << c.keys.size();
        size_t next = 0;
        for (size_t r = 0; r < sent.size(); ++r) {
            EXPECT_EQ(sent[r][0], 0xC0);
            EXPECT_EQ(sent[r][1], 0x81);
            // Byte 2 counts the record bytes, four to a key: 56 for a full report, 0 for the empty
            // one.
            EXPECT_EQ(sent[r][2], 4 * c.records[r]);
            for (int i = 0; i < c.records[r]; ++i, ++next) {
                const int k = c.keys[next];
                EXPECT_EQ(sent[r][4 + 4 * i], k);
                EXPECT_EQ(sent[r][5 + 4 * i], 0x11 + k);
                EXPECT_EQ(sent[r][7 + 4 * i], 0x33);
            }
            // The byte behind the last record must be 0, so that nothing of a fuller report trails
            // along: byte 28 after six records.
            EXPECT_EQ(sent[r][4 + 4 * c.records[r]], 0);
        }
        for (int k : c.keys) EXPECT_EQ(keyboard->Key(static_cast<size_t>(k)), 0x332211u + static_cast<uint32_t>(k));
    }
    EXPECT_EQ(keyboard->BadRecords(), 0);
}

TEST_F(Keyboard, EffectReportsForEachMode) {
    struct Case {
        int mode;
        std::vector<std::vector<uint8_t>> tail;  // after 41 01 and 50 10 00 00 01
    };
    // Byte 4 is the effect and bytes 10 to 12 are the colour, red first. The vectors must be
    // padded well past these values, as byte 52 is written below.
    std::vector<uint8_t> stat = Bytes({0x51, 0x2C, 0, 0, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30});
    std::vector<uint8_t> breath = Bytes({0x51, 0x2C, 0, 0, 1, 0x6B, 0, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30});
    // The colour cycle carries FF FF 00 here, not the effect colour the test sets.
    std::vector<uint8_t> cycle = Bytes({0x51, 0x2C, 1, 1, 2, 0x77, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    for (auto* p : {&stat, &breath, &cycle}) (*p)[16] = (*p)[28] = (*p)[40] = (*p)[52] = 0xFF;
    const Case cases[] = {
        {1, {Bytes({0x51, 0x28, 0, 0, 0}), stat}},
        {2, {Bytes({0x51, 0x28, 0, 0, 1}), breath}},
        {4, {Bytes({0x51, 0x28, 0, 0, 2}), cycle}},
        {0, {Bytes({0x51, 0x28, 0, 0, 0}), stat}},
    };
    // Set once, before the loop: modes 1, 2 and 0 must each bring this colour again.
    controller->SetEffectRgb(0, 0x302010);
    for (const Case& c : cases) {
        keyboardDevice->ClearWrites();
        controller->SetMode(c.mode);
        controller->Apply();
        std::vector<std::vector<uint8_t>> want = {Bytes({0x41, 0x01}), Bytes({0x50, 0x10, 0, 0, 1})};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Sent(), want) << c.mode;
    }
    // Mode 0 ran last and shares effect 0 with mode 1.
    EXPECT_EQ(keyboard->EffectCode(), 0);
    // Modes 3 and above 4 leave the effect alone: nothing is sent.
    for (int mode : {3, 6}) {
        keyboardDevice->ClearWrites();
        controller->SetMode(mode);
        controller->Apply();
        EXPECT_TRUE(Sent().empty()) << mode;
    }
}

TEST_F(Keyboard, DefaultIsRedBreathingAndFramesFollowTheMode) {
    controller->SetToDefaultState();
    EXPECT_EQ(keyboard->EffectCode(), 1);
    EXPECT_EQ(keyboard->EffectColor(), 0x0000FFu);
    EXPECT_EQ(Sent().back()[10], 0xFF);
    EXPECT_EQ(Sent().back()[11], 0x00);

    // Breathing: the frame in byte 4; colour cycle: in byte 5; else none.
    keyboardDevice->ClearWrites();
    controller->SetSyncFrame(7);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint8_t>>{Bytes({0x51, 0x90, 0, 0, 7, 0})}));
    EXPECT_EQ(controller->GetSyncFrame(), 7);
    // The mode decides which byte holds the frame even before an Apply().
    controller->SetMode(4);
    keyboardDevice->ClearWrites();
    controller->SetSyncFrame(9);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint8_t>>{Bytes({0x51, 0x90, 0, 0, 0, 9})}));
    EXPECT_EQ(controller->GetSyncFrame(), 9);
    controller->SetMode(1);
    keyboardDevice->ClearWrites();
    controller->SetSyncFrame(5);
    EXPECT_TRUE(Sent().empty());
    // The 5 was not sent, so the answer is still the 9 from before.
    EXPECT_EQ(controller->GetSyncFrame(), 9);
}

TEST_F(Keyboard, ANewControllerSendsNothingUntilTold) {
    controller->Apply();
    EXPECT_TRUE(Sent().empty());
    // Mode 999: an effect colour change sends only the direct-off and prepare reports.
    controller->SetEffectRgb(0, 0xFF);
    controller->Apply();
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint8_t>>{Bytes({0x41, 0x01}), Bytes({0x50, 0x10, 0, 0, 1})}));
}

// The group's software effects paint the keys with direct colours: an
// effect colour a scene gave before them is not written under them, which
// would take the keyboard out of direct mode, but once a mode its chip
// runs comes.
TEST_F(Keyboard, AnEffectColourWaitsWhileTheKeysArePaintedDirect) {
    controller->EnterDirectMode();
    // Lightness 0.5 is already the most AdjustColor gives, so this stays pure red, the 0x0000FF
    // expected at the end.
    controller->SetEffectColor(0, 0.0f, 1.0f, 0.5f);
    keyboardDevice->ClearWrites();
    controller->SetMode(5);
    controller->Apply();
    EXPECT_TRUE(Sent().empty());
    controller->SetDirectColor(0, 0x00FF00);
    controller->Apply();
    EXPECT_TRUE(keyboard->Direct());
    EXPECT_EQ(keyboard->Key(0), 0x00FF00u);
    controller->SetMode(1);
    controller->Apply();
    EXPECT_FALSE(keyboard->Direct());
    EXPECT_EQ(keyboard->EffectCode(), 0);
    EXPECT_EQ(keyboard->EffectColor(), 0x0000FFu);
}

TEST_F(Keyboard, KeysBeyondTheCountAreIgnored) {
    // 184 is the first number past the last key, and -1 must not slip through as a small one.
    for (int k : {184, 1000, -1}) {
        controller->SetDirectColor(k, 0xFFFFFF);
        controller->SetEffectRgb(k, 0xFFFFFF);
        controller->SetEffectColor(k, 0.5f, 1.0f, 0.5f);
        controller->SetEffectColorKeepMode(k, 0.5f, 1.0f, 0.5f);
    }
    controller->Apply();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Keyboard, SwitchedOffGoesDirectAndBlack) {
    // Lights a key first, so that the black afterwards must come from switching off.
    controller->SetDirectColor(5, 0x00FF00);
    controller->Apply();
    controller->SetEnabled(false);
    EXPECT_TRUE(keyboard->Direct());
    for (size_t k = 0; k < 184; ++k) EXPECT_EQ(keyboard->Key(k), 0u) << k;
    keyboardDevice->ClearWrites();
    controller->SetEnabled(true);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Keyboard, AdjustColorBrightensUpToHalf) {
    // Lightness is multiplied by 1.5 and held at 0.5: 0.2 gives 0.3, while 0.4 would give 0.6.
    EXPECT_FLOAT_EQ(controller->AdjustColor(0.1f, 1.0f, 0.2f).lightness, 0.3f);
    EXPECT_FLOAT_EQ(controller->AdjustColor(0.1f, 1.0f, 0.4f).lightness, 0.5f);
}

TEST(KeyboardAbsent, NoLibraryOrNoKeyboardMeansNoKeys) {
    testsupport::TempDir empty;
    TarnelKbHelp missing(empty.Path() + "/GlaivorProtocol.dll");
    TarnelKeyBoardController c(missing);
    // The qualified name runs the base class's Create on this object.
    c.LiroController::Create();
    EXPECT_EQ(c.GetLedCount(), 0u);
    c.SetDirectColor(0, 1);
    c.Apply();  // nothing to send to, nothing breaks
}

// Two threads drive one keyboard: a frame read's answer is never another
// exchange's.
class KeyboardThreads : public Keyboard {};

TEST_F(KeyboardThreads, ExchangesNeverInterleave) {
    // Breathing is a mode that sends the frame; without it the 7 would not reach the keyboard.
    controller->SetMode(2);
    controller->Apply();
    controller->SetSyncFrame(7);
    std::thread painter([&] {
        for (int i = 0; i < 200; ++i) {
            controller->SetDirectColor(0, 0xC8C8C8);
            controller->Apply();
        }
    });
    int wrong = 0;
    for (int i = 0; i < 200; ++i)
        if (controller->GetSyncFrame() != 7) ++wrong;
    // Join before the check, as the painter uses the fixture's controller by reference.
    painter.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
