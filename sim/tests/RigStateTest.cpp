// The rig's device state on disk while an effect animates the LEDs: the
// writer saves a burst of bus writes once a period (on its own clock, a
// fake one here), the first change at once and the last one when the
// period ends, without the rig ending; a flush and the rig's end save what
// is pending.
#include <sys/stat.h>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "Rig.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "models/LedChip.h"

namespace {

using sim::SmbusStatus;
constexpr uint8_t kChip = 0x9C;

sim::LedChipConfig Chip() {
    sim::LedChipConfig c;
    c.name = "board";
    c.segment = "board";
    c.address = kChip;
    c.leds = {{"CPU", 0}, {"VRM", 1}, {"PCH", 3}, {"Strip 1", 6}, {"Strip 2", 7}};
    return c;
}

// Direct colours of the five LEDs, all bytes `level`, as one software
// frame puts them on the bus.
void Frame(sim::SmbusSegment& seg, uint8_t level) {
    ASSERT_EQ(seg.WriteWord(kChip, 0x00, 0x80, 0x00), SmbusStatus::Ok);
    ASSERT_EQ(seg.WriteBlock(kChip, 0x03, std::vector<uint8_t>(15, level)), SmbusStatus::Ok);
}

// The chip's register 0 as its state file holds it; -1 without a file.
int SavedLevel(const testsupport::TempDir& dir) {
    const std::string text = testsupport::ReadFile(dir.File("ledchip-board.json"));
    if (text.empty()) return -1;
    return std::stoi(sim::json::parse(text)["chip"]["registers"].get<std::string>().substr(0, 2), nullptr, 16);
}

// Every save replaces the file (a temporary file and a rename).
ino_t SavedFile(const testsupport::TempDir& dir) {
    struct stat st {};
    return ::stat(dir.File("ledchip-board.json").c_str(), &st) == 0 ? st.st_ino : 0;
}

class RigStateThreads : public ::testing::Test {
protected:
    RigStateThreads() {
        rig.SetStateDir(dir.Path());
        rig.SetStateClock(clock);
        sim::LedChip::Add(rig, Chip());
    }

    bool AwaitSaved(int level) {
        return testsupport::Eventually([&] { return SavedLevel(dir) == level; });
    }

    testsupport::TempDir dir;
    plat::FakeClock clock;
    sim::Rig rig;  // after the clock, which its writer waits on
    sim::SmbusSegment& seg = rig.Segment("board");
};

TEST_F(RigStateThreads, AnimatedFramesAreSavedOncePerPeriod) {
    Frame(seg, 1);
    ASSERT_TRUE(AwaitSaved(1)) << "the first change after a quiet while is saved at once";
    const ino_t first = SavedFile(dir);

    for (uint8_t level = 2; level <= 60; ++level) Frame(seg, level);
    // Nothing more is saved while the writer waits out the period on its
    // clock.
    EXPECT_EQ(SavedFile(dir), first);
    EXPECT_EQ(SavedLevel(dir), 1);
    ASSERT_TRUE(clock.AwaitWaiters(1));

    // When the period ends the last frame is on disk, while the rig runs on:
    // the next rig (the next service run, the viewer) finds it.
    clock.Advance(sim::StateWriter::kPeriodMs);
    ASSERT_TRUE(AwaitSaved(60));
    sim::Rig next;
    next.SetStateDir(dir.Path());
    EXPECT_EQ(sim::LedChip::Add(next, Chip())->Reg(0x00), 60);
}

TEST_F(RigStateThreads, FlushSavesWhatIsPendingAtOnce) {
    Frame(seg, 1);
    ASSERT_TRUE(AwaitSaved(1));
    Frame(seg, 2);
    rig.FlushState();
    EXPECT_EQ(SavedLevel(dir), 2);
    // The flush was the period's save: the next change waits for its end
    // (once the writer has left the wait that the flush ended).
    ASSERT_TRUE(testsupport::Eventually([&] { return clock.Waiters() == 0; }));
    Frame(seg, 3);
    EXPECT_EQ(SavedLevel(dir), 2);
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(sim::StateWriter::kPeriodMs);
    EXPECT_TRUE(AwaitSaved(3));
}

// Frames from several threads while another flushes and the clock runs:
// the rig's lock orders them, and the last frame is what is saved.
TEST_F(RigStateThreads, ChangesFromSeveralThreadsAreSaved) {
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        while (!done) {
            clock.Advance(50);
            rig.FlushState();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) Frame(seg, static_cast<uint8_t>(1 + (t * 200 + i) % 200));
        });
    for (auto& w : writers) w.join();
    done = true;
    ticker.join();
    Frame(seg, 201);
    rig.FlushState();
    EXPECT_EQ(SavedLevel(dir), 201);
}

TEST(RigEndThreads, PendingChangesAreSavedWhenTheRigEnds) {
    testsupport::TempDir dir;
    plat::FakeClock clock;  // never advanced: the end does not wait for the period
    {
        sim::Rig rig;
        rig.SetStateDir(dir.Path());
        rig.SetStateClock(clock);
        sim::LedChip::Add(rig, Chip());
        for (uint8_t level = 1; level <= 10; ++level) Frame(rig.Segment("board"), level);
    }
    EXPECT_EQ(SavedLevel(dir), 10);
}

// A part that leaves the rig takes its pending change with it.
TEST(RigEndThreads, UnregisteringSavesThePendingChange) {
    testsupport::TempDir dir;
    plat::FakeClock clock;
    sim::Rig rig;
    rig.SetStateDir(dir.Path());
    rig.SetStateClock(clock);
    auto chip = sim::LedChip::Add(rig, Chip());
    Frame(rig.Segment("board"), 1);
    rig.FlushState();
    Frame(rig.Segment("board"), 2);
    rig.UnregisterStateful(chip.get());
    EXPECT_EQ(SavedLevel(dir), 2);
}

}  // namespace
