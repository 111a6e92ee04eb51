// A rig board with its LED controller chips, for the tests of the chip layer
// and the mainboard controller: chips on a segment reached through
// SegmentSmbus, a fake clock whose sleeps are marked in the wire log, a
// program folder of its own for LastProfile.xml, and named objects of its
// own.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Liro3572Controller.h"
#include "Rig.h"
#include "ScopedObjectNamespace.h"
#include "SegmentSmbus.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "models/LedChip.h"
#include "progdir/ProgramDir.h"

namespace boardtest {

// A register write or a pause, as the chip saw them in order.
struct Step {
    uint8_t reg;
    uint8_t value;
    bool pause = false;  // a sleep of `value` ms (reg 0)
    bool operator==(const Step&) const = default;
};
inline Step W(uint8_t reg, uint8_t value) { return {reg, value, false}; }
inline Step Pause(uint8_t ms) { return {0, ms, true}; }

inline std::ostream& operator<<(std::ostream& os, const Step& s) {
    char buf[32];
    if (s.pause)
        std::snprintf(buf, sizeof buf, "pause %u", s.value);
    else
        std::snprintf(buf, sizeof buf, "%02X:=%02X", s.reg, s.value);
    return os << buf;
}

// Marks every sleep with the position it happened at in the segment log.
class MarkingClock final : public plat::Clock {
public:
    MarkingClock(plat::FakeClock& inner, sim::SmbusSegment& seg) : m_inner(inner), m_seg(seg) {}
    uint32_t TickMs() override { return m_inner.TickMs(); }
    void SleepMs(uint32_t ms) override {
        marks.push_back({m_seg.Log().size(), ms});
        m_inner.SleepMs(ms);
    }
    int64_t WallSeconds() override { return m_inner.WallSeconds(); }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override {
        return m_inner.WaitFor(lock, cv, timeoutMs, ready);
    }
    std::vector<std::pair<size_t, uint32_t>> marks;

private:
    plat::FakeClock& m_inner;
    sim::SmbusSegment& m_seg;
};

// Master at 0x9C with five LEDs (two RGB headers) pointing at a slave at
// 0xCC with two LEDs.
inline sim::LedChipConfig MasterChip(uint8_t address = 0x9C, uint8_t slave = 0xCC) {
    sim::LedChipConfig c;
    c.name = "master";
    c.segment = "board";
    c.address = address;
    c.version = 2;
    c.leds = {{"CPU", 0}, {"Center", 2}, {"Back IO", 5}, {"Strip 1", 6}, {"Strip 2", 7}};
    c.effectMask = 0x0FFF;
    c.slaveAddress = slave;
    c.defaultRgb = 0;  // black from the factory: the tests see only their own colours
    return c;
}

inline sim::LedChipConfig SlaveChip(uint8_t address = 0xCC) {
    sim::LedChipConfig c;
    c.name = "slave";
    c.segment = "board";
    c.address = address;
    c.version = 2;
    c.leds = {{"Center A", 2}, {"Center B", 2}};
    c.effectMask = 0x0005;
    c.defaultRgb = 0;
    return c;
}

class BoardRig : public ::testing::Test {
protected:
    testsupport::ScopedObjectNamespace ns;
    testsupport::TempDir programDir;
    plat::FakeClock fake;
    // Installed as the process's rig, so that the stand-in modules (BIOS
    // items, the I/O library) reach it too.
    std::shared_ptr<sim::Rig> rigHolder = std::make_shared<sim::Rig>();
    sim::Rig& rig = *rigHolder;
    sim::SmbusSegment& seg = rig.Segment("board");
    BiosItemDatabase bios;
    MarkingClock clock{fake, seg};
    plat::ScopedClock scopedClock{clock};
    plat::CapturingLogSink log;
    uint32_t hostCaps = 0x1C;  // the Super-I/O host's: block transfers, no quick

    BoardRig() {
        // The tests read what reached the wire.
        rig.LogSmbusTransfers(true);
        sim::Rig::Install(rigHolder);
        SetBoardBiosItems(&bios);
        plat::SetProgramDirOverride(programDir.Path());
        SetEcHostFactory([this] { return std::make_shared<testsupport::SegmentSmbus>(seg, hostCaps); });
    }
    ~BoardRig() override {
        SetEcHostFactory(nullptr);
        SetBoardBiosItems(nullptr);
        plat::SetProgramDirOverride("");
        sim::Rig::Uninstall();
    }

    std::shared_ptr<sim::LedChip> Add(const sim::LedChipConfig& c) { return sim::LedChip::Add(rig, c); }

    // Master (and slave) controllers as the controller set makes them.
    std::unique_ptr<Liro3572Controller> Master(int address = 0x9C) {
        auto c = CreateMainboardController(address);
        c->SetMaster(true);
        c->SetLedIndexOffset(0);
        return c;
    }
    std::unique_ptr<Liro3572Controller> Slave(int masterCount, int address = 0xCC, int master = 0x9C) {
        auto c = CreateMainboardSlaveController(address, master);
        c->SetMaster(false);
        c->SetLedIndexOffset(masterCount);
        return c;
    }

    void Clear() {
        seg.TakeLog();
        clock.marks.clear();
        log.Clear();
    }

    // The register writes (and pauses) that reached one chip since the
    // last Clear, decoded from the chip protocol on the wire.
    std::vector<Step> Writes(uint8_t address = 0x9C) {
        const auto transfers = seg.Log();
        std::vector<Step> out;
        size_t mark = 0;
        uint8_t pointer = 0;
        for (size_t n = 0; n <= transfers.size(); ++n) {
            for (; mark < clock.marks.size() && clock.marks[mark].first == n; ++mark)
                out.push_back(Pause(static_cast<uint8_t>(clock.marks[mark].second)));
            if (n == transfers.size()) break;
            const sim::SmbusTransfer& t = transfers[n];
            if (t.address != address || t.status != sim::SmbusStatus::Ok) continue;
            using sim::SmbusOp;
            if (t.op == SmbusOp::WriteWord && t.command == 0x00) {
                pointer = t.data[1];
            } else if (t.op == SmbusOp::WriteByte || t.op == SmbusOp::WriteWord || t.op == SmbusOp::WriteBlock) {
                for (uint8_t b : t.data) out.push_back(W(pointer++, b));
            } else if (t.op == SmbusOp::ReadByte || t.op == SmbusOp::ReadWord || t.op == SmbusOp::ReadBlock) {
                pointer = static_cast<uint8_t>(pointer + t.data.size());
            }
        }
        return out;
    }
    // Only the writes, without the pauses.
    std::vector<Step> RegWrites(uint8_t address = 0x9C) {
        std::vector<Step> out;
        for (const Step& s : Writes(address))
            if (!s.pause) out.push_back(s);
        return out;
    }
};

// Flags of LEDs 0..n-1 := v.
inline std::vector<Step> Flags(int n, uint8_t v) {
    std::vector<Step> out;
    for (int i = 0; i < n; ++i) out.push_back(W(static_cast<uint8_t>(0x20 + 16 * i), v));
    return out;
}

inline std::vector<Step> Concat(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace boardtest
