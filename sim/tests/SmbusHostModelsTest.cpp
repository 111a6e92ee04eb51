// Register behaviour of the SMBus controller models that the drivers rely
// on but cannot show by themselves. The transfers are tested through the
// drivers (service/hardware/tests).
#include <gtest/gtest.h>

#include "Rig.h"
#include "clock/Clock.h"
#include "models/AmdSmbusHost.h"
#include "models/ImcSmbus.h"
#include "models/IntelSmbusHost.h"
#include "models/SuperIo.h"

namespace {

using sim::IntelSmbusHost;

TEST(IntelSmbusModel, StatusReadTakesTheSemaphoreAndWritingBitSixFreesIt) {
    sim::Rig rig;
    IntelSmbusHost host(rig, 0xEFA0, rig.Segment("sb"));
    auto& ports = rig.Ports();
    EXPECT_EQ(ports.In(0xEFA0, 1) & 0x40, 0u);  // found free, and taken
    EXPECT_EQ(host.SemaphoreOwner(), IntelSmbusHost::Owner::Host);
    EXPECT_EQ(ports.In(0xEFA0, 1) & 0x40, 0x40u);
    EXPECT_FALSE(host.AgentAcquire());
    ports.Out(0xEFA0, 1, 0xBF);  // clears the rest, keeps the semaphore
    EXPECT_EQ(host.SemaphoreOwner(), IntelSmbusHost::Owner::Host);
    ports.Out(0xEFA0, 1, 0x40);
    EXPECT_EQ(host.SemaphoreOwner(), IntelSmbusHost::Owner::None);

    // The agent's hold shows to the host, which can break it only by
    // writing bit 6; the model counts that.
    ASSERT_TRUE(host.AgentAcquire());
    host.AgentReleaseAfterReads(2);
    EXPECT_EQ(ports.In(0xEFA0, 1) & 0x40, 0x40u);
    EXPECT_EQ(ports.In(0xEFA0, 1) & 0x40, 0x40u);
    EXPECT_EQ(ports.In(0xEFA0, 1) & 0x40, 0u);
    EXPECT_EQ(host.SemaphoreOwner(), IntelSmbusHost::Owner::Host);
    ports.Out(0xEFA0, 1, 0x40);
    host.AgentAcquire();
    ports.Out(0xEFA0, 1, 0xFF);
    EXPECT_EQ(host.AgentHoldsBroken(), 1u);
}

TEST(IntelSmbusModel, StartWithoutTheSemaphoreIsCounted) {
    sim::Rig rig;
    IntelSmbusHost host(rig, 0xEFA0, rig.Segment("sb"));
    host.SetAgentWaiting(true);  // grabs the semaphore whenever it is free
    rig.Ports().Out(0xEFA4, 1, 0x50);
    rig.Ports().Out(0xEFA2, 1, 0x48);
    EXPECT_EQ(host.UnguardedStarts(), 1u);
}

TEST(AmdSmbusModel, ReadingControlResetsTheBlockIndex) {
    sim::Rig rig;
    sim::AmdSmbusHost host(rig, 0x0B00, rig.Segment("sb"));
    auto& ports = rig.Ports();
    for (uint8_t b : {0x11, 0x22, 0x33}) ports.Out(0x0B07, 1, b);
    EXPECT_EQ(host.BlockIndex(), 3u);
    EXPECT_EQ(ports.In(0x0B07, 1), 0u);  // the index moved on, past the bytes
    ports.In(0x0B02, 1);
    EXPECT_EQ(host.BlockIndex(), 0u);
    EXPECT_EQ(ports.In(0x0B07, 1), 0x11u);
    EXPECT_EQ(ports.In(0x0B07, 1), 0x22u);
}

TEST(AmdSmbusModel, PmIndexPortsReachTheBaseRegisters) {
    sim::Rig rig;
    sim::AmdPmRegisters::Of(rig).SetSmbusBase(0x0B20);
    auto& ports = rig.Ports();
    ports.Out(0xCD6, 1, 0x2C);
    EXPECT_EQ(ports.In(0xCD7, 1), 0x21u);  // low bits, enable
    ports.Out(0xCD6, 1, 0x2D);
    EXPECT_EQ(ports.In(0xCD7, 1), 0x0Bu);
}

TEST(SuperIoModel, ConfigurationNeedsTheEntryKey) {
    sim::Rig rig;
    sim::SuperIo sio(rig, 0xC803);
    sio.AddSmbusMaster(0x0290, rig.Segment("sio"));
    auto& ports = rig.Ports();
    auto read = [&](uint8_t ldn, uint8_t index) {
        ports.Out(0x2E, 1, 0x07);
        ports.Out(0x2F, 1, ldn);
        ports.Out(0x2E, 1, index);
        return ports.In(0x2F, 1);
    };
    EXPECT_EQ(read(0x0B, 0x62), 0xFFu);  // not in configuration mode
    ports.Out(0x2E, 1, 0x87);
    ports.Out(0x2E, 1, 0x87);
    EXPECT_EQ(read(0x0B, 0x62), 0x02u);
    EXPECT_EQ(read(0x0B, 0x63), 0x90u);
    EXPECT_EQ(read(0x00, 0x20), 0xC8u);
    ports.Out(0x2E, 1, 0xAA);
    EXPECT_FALSE(sio.InConfigMode());
}

// Resets the Super-I/O's master at 0x0290 and sets up a transfer to the
// device at 0x9C, short of the start.
void SetUpSioTransfer(sim::PortSpace& ports, uint8_t command, uint8_t protocol) {
    ports.Out(0x0294, 1, 0x40);
    ports.Out(0x0295, 1, 0x9C);
    ports.Out(0x0293, 1, command);
    ports.Out(0x0292, 1, protocol);
}

TEST(SuperIoModel, BlockReadRefillsTheFifoAsItIsRead) {
    sim::Rig rig;
    sim::SuperIo sio(rig, 0xC803);
    auto* master = sio.AddSmbusMaster(0x0290, rig.Segment("sio"));
    auto dev = std::make_shared<sim::RegisterFileDevice>(6);
    for (int i = 0; i < 6; ++i) dev->regs[0x10 + i] = static_cast<uint8_t>(0xA0 + i);
    rig.Segment("sio").Attach(0x9C, dev);
    master->Behaviour().latency = 0;
    auto& ports = rig.Ports();
    SetUpSioTransfer(ports, 0x10, 0x02);
    ports.Out(0x0294, 1, 0x80);
    EXPECT_EQ(ports.In(0x029E, 1), 0x06u);  // full, busy
    std::vector<uint32_t> got;
    for (int i = 0; i < 7; ++i) got.push_back(ports.In(0x0290, 1));
    EXPECT_EQ(got, (std::vector<uint32_t>{6, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    EXPECT_EQ(ports.In(0x029E, 1), 0x01u);  // empty, idle
    EXPECT_EQ(master->FifoHighWater(), sim::SuperIoSmbusMaster::kFifoDepth);
}

// At 100 kHz a byte takes 90 us. The master sends a block write's bytes
// from its FIFO back to back, whether or not the status is read meanwhile:
// a byte leaves the FIFO when it goes onto the wire, after the address, the
// command, the count and the bytes before it. A byte written while the
// master waits for one goes at once.
TEST(SuperIoModel, TimedBlockWriteSendsTheFifoBackToBack) {
    plat::FakeClock clock;
    plat::ScopedClock useClock(clock);
    sim::Rig rig;
    sim::SuperIo sio(rig, 0xC803);
    auto* master = sio.AddSmbusMaster(0x0290, rig.Segment("sio"));
    auto dev = std::make_shared<sim::RegisterFileDevice>();
    rig.Segment("sio").Attach(0x9C, dev);
    master->Behaviour().wireKHz = 100;
    auto& ports = rig.Ports();
    SetUpSioTransfer(ports, 0x30, 0x0A);
    ports.Out(0x0291, 1, 6);
    for (uint8_t b = 1; b <= 4; ++b) ports.Out(0x0290, 1, b);
    ports.Out(0x0294, 1, 0x80);
    // Each case: the time since the start, the status then.
    struct Step {
        uint32_t atUs;
        uint32_t status;
    } steps[] = {
        {269, 0x06},  // full, busy: the header is still going out
        {539, 0x04},  // bytes 1 to 3 left, one more waiting
        {540, 0x05},  // empty: byte 4 is on the wire
        {800, 0x05},  // the master waits for byte 5 with nothing to send
    };
    uint32_t now = 0;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.atUs);
        clock.SleepUs(st.atUs - now);
        now = st.atUs;
        EXPECT_EQ(ports.In(0x029E, 1), st.status);
    }
    ports.Out(0x0290, 1, 5);  // goes at once, at 800
    ports.Out(0x0290, 1, 6);
    EXPECT_EQ(ports.In(0x029E, 1), 0x04u);  // byte 6 waits behind byte 5
    clock.SleepUs(890 - now);
    EXPECT_EQ(ports.In(0x029E, 1), 0x05u);  // byte 6 on the wire, the block taken
    EXPECT_EQ(std::vector<uint8_t>(dev->regs + 0x30, dev->regs + 0x36), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    clock.SleepUs(89);
    EXPECT_EQ(ports.In(0x029E, 1), 0x05u);
    clock.SleepUs(1);
    EXPECT_EQ(ports.In(0x029E, 1), 0x01u);  // through at 980: empty, idle
}

TEST(ImcSmbusModel, CommandWriteStartsATransactionOnItsController) {
    sim::Rig rig;
    rig.LogSmbusTransfers(true);
    auto imc = std::make_shared<sim::ImcSmbusFunction>(sim::PciAddress{0xFF, 0x13, 0}, 0x6FA8, rig.Segment("imc0"),
                                                       rig.Segment("imc1"));
    rig.Pci().Add(imc);
    imc->Behaviour().latency = 1;
    auto dev = std::make_shared<sim::RegisterFileDevice>();
    dev->regs[0x21] = 0x5A;
    rig.Segment("imc1").Attach(0xA2, dev);
    const sim::PciAddress at{0xFF, 0x13, 0};
    // Second controller: device type 0xA, address bits 1..3 = 1, read byte 0x21.
    rig.Pci().Write(at, 0x198, 4, 0xA0000000u);
    rig.Pci().Write(at, 0x194, 4, 0x80000000u | 1u << 24 | 0x21u << 16);
    EXPECT_EQ(rig.Pci().Read(at, 0x190, 4) & 0xF0000000u, sim::ImcSmbusFunction::kBusy);
    EXPECT_EQ(rig.Pci().Read(at, 0x190, 4), sim::ImcSmbusFunction::kReadValid | 0x5A);
    EXPECT_EQ(rig.Pci().Read(at, 0x194, 4) >> 31, 0u);  // start cleared
    EXPECT_TRUE(rig.Segment("imc0").Log().empty());
}

}  // namespace

namespace {

TEST(SmbusHostSections, RigFileBuildsEveryController) {
    auto rig = sim::Rig::FromJson(sim::json::parse(R"({
        "pci": { "mmcfg": { "base": "0xE0000000" },
                 "functions": [ { "at": "ff:13.0", "vendor": "0x8086", "device": "0x6FA8",
                                  "model": "imc_smbus", "options": { "latency": 0 } } ] },
        "intel_smbus": { "base": "0xEFA0" },
        "amd_smbus": [ { "base": "0x0B00", "config_base": true }, { "base": "0x0B20", "segment": "board", "pci": false } ],
        "superio": { "smbus_base": "0x0290" },
        "register_files": [ { "segment": "board", "address": "0x9C", "regs": { "0xC1": 5 } } ]
    })"));
    auto* intel = rig->Find<sim::IntelSmbusHost>();
    ASSERT_NE(intel, nullptr);
    EXPECT_EQ(&intel->Segment(), &rig->Segment("sb"));
    EXPECT_EQ(rig->Pci().Read({0, 31, 4}, 0x20, 4), 0xEFA1u);
    EXPECT_EQ(rig->Pci().Read({0, 20, 0}, 0x90, 4), 0x0B01u);
    EXPECT_EQ(rig->Ports().Owner(0x0B27), rig->Ports().Owner(0x0B20));
    EXPECT_NE(rig->Ports().Owner(0x0B20), nullptr);
    EXPECT_NE(rig->Ports().Owner(0x029E), nullptr);
    EXPECT_NE(rig->Find<sim::ImcSmbusFunction>(), nullptr);
    // The PM registers also answer in memory.
    EXPECT_EQ(rig->Memory().Load(sim::AmdPmRegisters::kMmioBase + 1, 1), 0x0Bu);
    uint8_t v = 0;
    EXPECT_EQ(rig->Segment("board").ReadByte(0x9C, 0xC1, v), sim::SmbusStatus::Ok);
    EXPECT_EQ(v, 5);
}

}  // namespace
