/*
 * Drives the simulated LED chip through SMBus transfers and checks its registers, the colours its
 * LEDs show and the state it keeps between rigs. A host first selects a register with a word write
 * to command 0x00, whose first byte is 0x80, and then moves data through other commands while the
 * chip's pointer advances byte by byte. Effect settings wait in the registers until a command is
 * written to 0xA0, whereas direct colours show as they arrive on LEDs whose flag is 1. The later
 * tests build chips from rig files, where an LED's wiring may reorder its colours.
 */
#include <gtest/gtest.h>

#include "Rig.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "models/LedChip.h"

namespace {

using sim::SmbusStatus;

// The tests read these settings back as registers: the version at 0xC0, the LED count at 0xC1, the
// effect mask at 0xD0 and 0xD1 with the high byte first, the LED locations from 0xE0 and the slave
// address at 0xAA.
sim::LedChipConfig BoardChip(const std::string& name = "master", uint8_t address = 0x9C) {
    sim::LedChipConfig c;
    c.name = name;
    c.segment = "board";
    c.address = address;
    c.version = 2;
    c.leds = {{"CPU", 0}, {"VRM", 1}, {"PCH", 3}, {"Strip 1", 6}, {"Strip 2", 7}};
    c.effectMask = 0x0FFF;
    c.slaveAddress = 0xCC;
    c.defaultRgb = 0x123456;
    return c;
}

// Talks the chip protocol on the segment, as a host would.
struct LedChipWire : ::testing::Test {
    // The order of these members matters: the fake clock is in place before the chip is made, the
    // segment and chip need the rig, and destruction runs the other way round.
    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
    sim::Rig rig;
    sim::SmbusSegment& seg = rig.Segment("board");
    std::shared_ptr<sim::LedChip> chip = sim::LedChip::Add(rig, BoardChip());

    SmbusStatus Select(uint8_t r, uint8_t address = 0x9C) { return seg.WriteWord(address, 0x00, 0x80, r); }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void Write(uint8_t r, std::vector<uint8_t> bytes) {
        ASSERT_EQ(Select(r), SmbusStatus::Ok);
        ASSERT_EQ(seg.WriteBlock(0x9C, 0x03, bytes), SmbusStatus::Ok);
    }
    void Write(uint8_t r, uint8_t v) {
        ASSERT_EQ(Select(r), SmbusStatus::Ok);
        ASSERT_EQ(seg.WriteByte(0x9C, 0x01, v), SmbusStatus::Ok);
    }
    // Selects anew each time, so the result does not depend on where earlier transfers left the
    // pointer. EXPECT is used because ASSERT cannot return from a function with a value.
    uint8_t Read(uint8_t r) {
        uint8_t v = 0;
        EXPECT_EQ(Select(r), SmbusStatus::Ok);
        EXPECT_EQ(seg.ReadByte(0x9C, 0x81, v), SmbusStatus::Ok);
        return v;
    }
    void SetFlags(uint8_t v) {
        // Each LED has a block of 16 registers, so the five flags lie at 0x20, 0x30, 0x40, 0x50
        // and 0x60.
        for (int i = 0; i < 5; ++i) Write(static_cast<uint8_t>(0x20 + 16 * i), v);
    }
};

TEST_F(LedChipWire, PointerMovesOnAfterEveryByteOfEveryTransfer) {
    uint8_t hi = 0, lo = 0;
    ASSERT_EQ(Select(0xC0), SmbusStatus::Ok);
    // The first byte read is the selected register and the second the one after it: 0xC0 gives 2
    // and 0xC1 gives 5.
    ASSERT_EQ(seg.ReadWord(0x9C, 0x82, hi, lo), SmbusStatus::Ok);
    EXPECT_EQ(hi << 8 | lo, 0x0205);  // version 2, five LEDs
    ASSERT_EQ(seg.ReadWord(0x9C, 0x82, hi, lo), SmbusStatus::Ok);  // no new selection: 0xC2, 0xC3
    EXPECT_EQ(chip->Pointer(), 0xC4);

    // Two word writes after one selection cover four registers.
    ASSERT_EQ(Select(0x00), SmbusStatus::Ok);
    ASSERT_EQ(seg.WriteWord(0x9C, 0x02, 0x11, 0x22), SmbusStatus::Ok);
    ASSERT_EQ(seg.WriteWord(0x9C, 0x02, 0x33, 0x44), SmbusStatus::Ok);
    ASSERT_EQ(seg.WriteByte(0x9C, 0x01, 0x55), SmbusStatus::Ok);
    // The five bytes 0x11 to 0x55 went to registers 0 to 4, so register r holds 0x11 * (r + 1).
    for (uint8_t r = 0; r < 5; ++r) EXPECT_EQ(chip->Reg(r), 0x11 * (r + 1));

    std::vector<uint8_t> block;
    ASSERT_EQ(Select(0xE0), SmbusStatus::Ok);
    // A block read puts its length in the command: 0x80 + 5 asks for the five LED locations.
    ASSERT_EQ(seg.ReadBlock(0x9C, 0x85, block), SmbusStatus::Ok);
    EXPECT_EQ(block, (std::vector<uint8_t>{0, 1, 3, 6, 7}));
    ASSERT_EQ(Select(0xD0), SmbusStatus::Ok);
    ASSERT_EQ(seg.ReadWord(0x9C, 0x82, hi, lo), SmbusStatus::Ok);
    EXPECT_EQ(hi << 8 | lo, 0x0FFF);
    EXPECT_EQ(Read(0xAA), 0xCC);
}

TEST_F(LedChipWire, RefusesWhatTheProtocolDoesNotHave) {
    uint8_t v = 0, a = 0, b = 0;
    std::vector<uint8_t> block;
    EXPECT_EQ(seg.WriteWord(0x9C, 0x00, 0x40, 0x10), SmbusStatus::DeviceError);  // no 0x80 marker
    // A command has to suit its transfer: 0x01 belongs to byte writes, 0x81 to byte reads and 0x02
    // to word writes, and 0x80 would be a block read of no bytes.
    EXPECT_EQ(seg.ReadByte(0x9C, 0x01, v), SmbusStatus::DeviceError);
    EXPECT_EQ(seg.ReadWord(0x9C, 0x81, a, b), SmbusStatus::DeviceError);
    EXPECT_EQ(seg.WriteByte(0x9C, 0x02, 1), SmbusStatus::DeviceError);
    EXPECT_EQ(seg.ReadBlock(0x9C, 0x80, block), SmbusStatus::DeviceError);
    EXPECT_EQ(seg.ReadByte(0x80, 0x81, v), SmbusStatus::NoAck);  // nobody at 0x80
    // The identity registers keep their values.
    Write(0xC1, 9);
    Write(0xAA, 0x12);
    EXPECT_EQ(Read(0xC1), 5);
    EXPECT_EQ(Read(0xAA), 0xCC);
}

TEST_F(LedChipWire, BlockReadsStopAtTheBusLimit) {
    std::vector<uint8_t> block;
    ASSERT_EQ(Select(0x00), SmbusStatus::Ok);
    // Asks for 40 bytes; an SMBus block holds at most 32, and the pointer moves by the bytes
    // delivered, not by those asked for.
    ASSERT_EQ(seg.ReadBlock(0x9C, 0x80 + 40, block), SmbusStatus::Ok);
    EXPECT_EQ(block.size(), 32u);
    EXPECT_EQ(chip->Pointer(), 32);
}

TEST_F(LedChipWire, DirectColoursShowOnLedsHandedToTheHost) {
    // Power-up: the factory effect.
    EXPECT_EQ(chip->Show(0).mode, "static");
    EXPECT_EQ(chip->Show(0).rgb, 0x123456u);

    // Flags 1, then a direct write (R, B, G): the host's colours show.
    SetFlags(1);
    EXPECT_EQ(chip->Show(0).mode, "static");  // nothing shown until colours arrive
    // Three bytes for each of the five LEDs. LED 0 gets R FF, B 00, G 80, which is FF8000 as RGB;
    // LED 4 has registers 12 to 14 and gets R 01, B 02, G 03, which is 010302.
    Write(0x00, {0xFF, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03});
    EXPECT_EQ(chip->Show(0).mode, "direct");
    EXPECT_EQ(chip->Show(0).rgb, 0xFF8000u);
    EXPECT_EQ(chip->Show(4).rgb, 0x010302u);

    // Flags 0 and the apply command: the latched effect shows again; later
    // flag writes alone change nothing.
    Write(0x21, 2);
    Write(0x10, {0x00, 0xFF, 0x00});  // blue on LED 0
    SetFlags(0);
    // Clearing the flags does not hand the LEDs back by itself; the write of 1 to 0xA0 does.
    EXPECT_EQ(chip->Show(0).mode, "direct");
    Write(0xA0, 1);
    EXPECT_EQ(chip->Show(0).mode, "breathing");
    EXPECT_EQ(chip->Show(0).rgb, 0x0000FFu);
    SetFlags(1);
    EXPECT_EQ(chip->Show(0).mode, "breathing");
    EXPECT_EQ(chip->Applies(), 1);

    // The LED switch turns every LED off once applied.
    Write(0x24, 1);
    // Only LED 0's mode register was written, yet LED 2 breathes too: the mode, like the switch,
    // holds for every LED.
    EXPECT_EQ(chip->Show(2).mode, "breathing");
    Write(0xA0, 1);
    EXPECT_EQ(chip->Show(2).mode, "off");
    EXPECT_EQ(chip->Show(2).rgb, 0u);
}

TEST_F(LedChipWire, SaveStoresAndDefaultRestoresTheFactorySettings) {
    Write(0x25, 4);
    Write(0xB0, {0x10, 0x20, 0x30});
    Write(0x26, 2);
    // Here 0xAA is a command value written to register 0xA0, not the register 0xAA that holds the
    // slave address.
    Write(0xA0, 0xAA);
    EXPECT_EQ(chip->Saves(), 1);
    EXPECT_EQ(chip->StoredReg(0x25), 4);
    EXPECT_EQ(chip->StoredReg(0xB1), 0x20);
    EXPECT_EQ(chip->StoredReg(0x26 + 16 * 4), 2);  // one speed for every LED

    Write(0x21, 4);
    Write(0x10, {1, 2, 3});
    // Applies the changed settings first, so that the return to the factory ones has something to
    // undo.
    Write(0xA0, 1);
    Write(0xA0, 2);
    EXPECT_EQ(chip->Defaults(), 1);
    EXPECT_EQ(chip->Reg(0x21), 1);
    EXPECT_EQ(chip->Show(0).mode, "static");
    EXPECT_EQ(chip->Show(0).rgb, 0x123456u);
    EXPECT_EQ(chip->StoredReg(0x25), 4);  // the store is not the factory image
}

TEST_F(LedChipWire, FrameCounterRunsWithTheClockWhileAnEffectRuns) {
    EXPECT_EQ(Read(0xF3), 0);
    clock.Advance(1000);
    EXPECT_EQ(Read(0xF3), 0);  // static: nothing moves

    Write(0x21, 2);
    Write(0xA0, 1);
    clock.Advance(10 * sim::LedChip::kFrameMs);
    EXPECT_EQ(Read(0xF3), 10);
    // The counter starts over after 188 frames: 10 + 188 = 198, and 198 - 188 is 10 again.
    clock.Advance(188 * sim::LedChip::kFrameMs);  // one whole breathing cycle
    EXPECT_EQ(Read(0xF3), 10);

    // The counter can be set by the host and runs on from there, so three frames later it reads
    // 103.
    Write(0xF2, 100);
    EXPECT_EQ(Read(0xF3), 100);
    clock.Advance(3 * sim::LedChip::kFrameMs);
    EXPECT_EQ(Read(0xF3), 103);

    // Direct mode on every LED stops the effect engine.
    SetFlags(1);
    // Black colours count as colours too: once they have arrived for all five LEDs the counter
    // stands still at 103.
    Write(0x00, std::vector<uint8_t>(15, 0));
    clock.Advance(50 * sim::LedChip::kFrameMs);
    EXPECT_EQ(Read(0xF3), 103);
}

TEST(LedChipAddress, OnlyTheSelectedModuleMovesAndKeepsItsAddressInItsState) {
    testsupport::TempDir dir;
    // Every module starts at the same address, so the index is what tells them apart when one is
    // to be moved.
    auto dimm = [](const std::string& name, int index) {
        sim::LedChipConfig c;
        c.name = name;
        c.segment = "dram";
        c.address = 0xEE;
        c.moduleIndex = index;
        c.leds.assign(5, {"DIMM", 10});
        return c;
    };
    {
        sim::Rig rig;
        // The directory is set before the chip is added, as the chip takes up its saved state when
        // it is added.
        rig.SetStateDir(dir.Path());
        auto a = sim::LedChip::Add(rig, dimm("dimm0", 0));
        auto b = sim::LedChip::Add(rig, dimm("dimm1", 1));
        auto& seg = rig.Segment("dram");
        // Both answer at 0xEE; writes reach both.
        ASSERT_EQ(seg.WriteWord(0xEE, 0x00, 0x80, 0xF8), SmbusStatus::Ok);
        // Both modules receive the index 1 and the new address, but only the one whose own index
        // is 1 moves.
        ASSERT_EQ(seg.WriteWord(0xEE, 0x02, 1, 0xE0), SmbusStatus::Ok);  // 0xF8 := 1, 0xF9 := 0xE0
        EXPECT_EQ(a->CurrentAddress(), 0xEE);
        EXPECT_EQ(b->CurrentAddress(), 0xE0);
        EXPECT_EQ(seg.DevicesAt(0xE0).size(), 1u);
        EXPECT_EQ(seg.DevicesAt(0xEE).size(), 1u);
    }
    sim::Rig rig;
    rig.SetStateDir(dir.Path());
    // The configuration still says 0xEE; the address saved under the name dimm1 takes its place.
    auto b = sim::LedChip::Add(rig, dimm("dimm1", 1));
    EXPECT_EQ(b->CurrentAddress(), 0xE0);
    EXPECT_EQ(rig.Segment("dram").DevicesAt(0xEE).size(), 0u);
    EXPECT_EQ(rig.Segment("dram").Quick(0xE0, false), SmbusStatus::Ok);
}

TEST(LedChipState, WhatTheChipShowsIsTheSavedStateAndTheNextRigResumesIt) {
    testsupport::TempDir dir;
    plat::FakeClock clock;
    plat::ScopedClock scoped(clock);
    {
        sim::Rig rig;
        rig.SetStateDir(dir.Path());
        auto chip = sim::LedChip::Add(rig, BoardChip());
        auto& seg = rig.Segment("board");
        // Selects LED 0's colour registers, writes red, then selects 0xA0 and applies. Without the
        // apply the saved colour would still be the default.
        ASSERT_EQ(seg.WriteWord(0x9C, 0x00, 0x80, 0x10), SmbusStatus::Ok);
        ASSERT_EQ(seg.WriteBlock(0x9C, 0x03, {0xFF, 0x00, 0x00}), SmbusStatus::Ok);  // red
        ASSERT_EQ(seg.WriteWord(0x9C, 0x00, 0x80, 0xA0), SmbusStatus::Ok);
        ASSERT_EQ(seg.WriteByte(0x9C, 0x01, 1), SmbusStatus::Ok);
    }
    // Read after the first rig has gone; the file's name is formed from the chip's name.
    sim::json saved = sim::json::parse(testsupport::ReadFile(dir.File("ledchip-master.json")));
    ASSERT_EQ(saved["leds"].size(), 5u);
    EXPECT_EQ(saved["leds"][0]["name"], "CPU");
    EXPECT_EQ(saved["leds"][0]["rgb"], "#FF0000");
    EXPECT_EQ(saved["leds"][0]["mode"], "static");
    EXPECT_EQ(saved["leds"][1]["rgb"], "#123456");

    sim::Rig rig;
    rig.SetStateDir(dir.Path());
    auto chip = sim::LedChip::Add(rig, BoardChip());
    // The configured default is 123456, so red here comes from the saved state.
    EXPECT_EQ(chip->Show(0).rgb, 0xFF0000u);
    EXPECT_EQ(chip->Reg(0x10), 0xFF);
}

TEST(LedChipSection, RigFileDescribesTheChips) {
    auto rig = sim::Rig::FromJson(sim::json::parse(R"({
        "ledChips": [
          {"name": "m", "segment": "board", "address": "0x80", "version": 3, "count": 7,
           "effectMask": "0x0005", "slave": "0x9E", "defaultRgb": "#00FF00",
           "leds": [{"name": "Logo", "location": 16}, {"location": 2}]}
        ]})"));
    auto chip = rig->Ensure<sim::LedChips>().Get("m");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->Address(), 0x80);
    EXPECT_EQ(chip->Reg(0xC0), 3);
    EXPECT_EQ(chip->Reg(0xC1), 7);  // a chip that reports more than it drives
    EXPECT_EQ(chip->LedCount(), 2);
    // The mask 0x0005 is split over two registers, and 0xD1 holds its low byte.
    EXPECT_EQ(chip->Reg(0xD1), 5);
    EXPECT_EQ(chip->Reg(0xAA), 0x9E);
    EXPECT_EQ(chip->Reg(0xE1), 2);
    // An LED without a name in the file is named by its index, counted from 0.
    EXPECT_EQ(chip->Show(1).name, "LED 1");
    EXPECT_EQ(chip->Show(1).rgb, 0x00FF00u);
    // A chip with nothing but a name is refused.
    EXPECT_THROW(sim::Rig::FromJson(sim::json::parse(R"({"ledChips": [{"name": "x"}]})")), std::runtime_error);
}

}  // namespace

namespace {

TEST(LedChipDemoRig, HasAMasterWithFiveLedsTwoOfThemHeadersAndASlave) {
    // Gives the demo rig an empty state directory, so that no earlier run can alter what is
    // checked; declared before the rig, it also outlives it.
    testsupport::TempDir state;
    ::setenv("LIRO_RIG_STATE", state.Path().c_str(), 1);
    auto rig = sim::Rig::FromFile(testsupport::SourceDir() + "/sim/rigs/demo.json");
    ::unsetenv("LIRO_RIG_STATE");
    auto& chips = rig->Ensure<sim::LedChips>();
    auto master = chips.Get("mb-master");
    auto slave = chips.Get("mb-slave");
    ASSERT_TRUE(master && slave);
    EXPECT_EQ(master->Reg(0xC1), 5);
    EXPECT_EQ(master->Reg(0xAA), slave->Address());
    EXPECT_EQ(slave->Reg(0xAA), 0);
    EXPECT_TRUE(master->Address() == 0x80 || master->Address() == 0x9C);
    EXPECT_EQ(master->Config().segment, slave->Config().segment);
    int headers = 0;
    // Each comparison adds 0 or 1; locations 6 and 7 are the two strip headers.
    for (int i = 0; i < 5; ++i) headers += master->Reg(static_cast<uint8_t>(0xE0 + i)) == 6 || master->Reg(static_cast<uint8_t>(0xE0 + i)) == 7;
    EXPECT_EQ(headers, 2);
    EXPECT_GE(slave->LedCount(), 1);
}

}  // namespace

// A strip wired in another colour order shows each channel in the colour
// its wiring gives, for direct colours and for the chip's effects alike.
TEST(LedChipSection, StripWiringPermutesTheColoursItShows) {
    auto rig = sim::Rig::FromJson(sim::json::parse(R"({
        "ledChips": [
          {"name": "m", "segment": "board", "address": "0x9C", "defaultRgb": "#FF0000", "defaultMode": 1,
           "leds": [{"name": "CPU", "location": 0}, {"name": "Strip", "location": 6, "wiring": "GBR"},
                    {"name": "Swapped", "location": 7, "wiring": "RBG"}]}
        ]})"));
    auto chip = rig->Ensure<sim::LedChips>().Get("m");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->Show(0).rgb, 0xFF0000u);
    EXPECT_EQ(chip->Show(1).rgb, 0x00FF00u);  // the red channel lights green
    // RBG leaves red in its place, so pure red looks the same and only the direct colours below
    // reveal the swap.
    EXPECT_EQ(chip->Show(2).rgb, 0xFF0000u);

    sim::SmbusSegment& seg = rig->Segment("board");
    auto write = [&](uint8_t r, std::vector<uint8_t> bytes) {
        ASSERT_EQ(seg.WriteWord(0x9C, 0x00, 0x80, r), SmbusStatus::Ok);
        ASSERT_EQ(seg.WriteBlock(0x9C, 0x03, bytes), SmbusStatus::Ok);
    };
    // Sets the flags of the three LEDs at 0x20, 0x30 and 0x40, so that the direct colours will
    // show.
    for (uint8_t led : {0, 1, 2}) write(static_cast<uint8_t>(0x20 + 16 * led), {1});
    // Chip bytes R, B, G = 0x11, 0x22, 0x33 on every LED.
    write(0x00, {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33});
    EXPECT_EQ(chip->Show(0).rgb, 0x113322u);
    // G lights with R's 0x11, B with G's 0x33 and R with B's 0x22, which gives 221133.
    EXPECT_EQ(chip->Show(1).rgb, 0x221133u);  // R->G, G->B, B->R
    EXPECT_EQ(chip->Show(2).rgb, 0x112233u);  // G and B swapped

    // A repeated letter, a missing one and unknown ones: the wiring must name R, G and B once
    // each.
    for (const char* bad : {"RGG", "RG", "XYZ"}) {
        const std::string text = std::string(R"({"ledChips": [{"name": "x", "segment": "b", "address": "0x9C",
            "leds": [{"location": 6, "wiring": ")") + bad + "\"}]}]}";
        EXPECT_THROW(sim::Rig::FromJson(sim::json::parse(text)), std::runtime_error) << bad;
    }
}
