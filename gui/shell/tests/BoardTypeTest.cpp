#include <gtest/gtest.h>

#include <memory>

#include "MBVBUType.h"
#include "Rig.h"
#include "TempDir.h"
#include "log/Log.h"
#include "models/AcpiWmi.h"
#include "progdir/ProgramDir.h"

namespace {

// A rig with the board's WMI interface, and the program folder at the
// rig's modules (where ACPIWMI.so is).
class BoardTypeOnRig : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_shared<sim::Rig>();
        wmi = &sim::AcpiWmi::Of(*rig);
        sim::Rig::Install(rig);
        plat::SetProgramDirOverride(testsupport::BuildDir() + "/rigsys");
    }
    void TearDown() override {
        plat::SetProgramDirOverride("");
        sim::Rig::Uninstall();
    }

    std::shared_ptr<sim::Rig> rig;
    sim::AcpiWmi* wmi = nullptr;
};

TEST_F(BoardTypeOnRig, BoardStatusMapsToTheBoardType) {
    struct Case {
        int32_t status;
        int boardType;
    } cases[] = {{1, 2}, {2, 0}, {3, 3}, {7, 1}, {0, -1}, {4, -1}, {5, -1}, {-1, -1}, {-7, -1}};
    MBVBUType probe;
    for (const Case& c : cases) {
        wmi->SetStatus(sim::AcpiWmi::kBoardTypeDevice, c.status);
        EXPECT_EQ(probe.GetBoardType(), c.boardType) << "status " << c.status;
        EXPECT_EQ(wmi->OpenSessions(), 0) << "every call closes its session";
    }
    EXPECT_EQ(wmi->Opens(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(wmi->StrayCloses(), 0);
}

TEST_F(BoardTypeOnRig, AFailingInterfaceGivesMinusOne) {
    MBVBUType probe;
    // No status for the board device.
    EXPECT_EQ(probe.GetBoardType(), -1);
    EXPECT_EQ(wmi->OpenSessions(), 0);

    // A status for another device only.
    wmi->SetStatus(0xA0000001, 7);
    EXPECT_EQ(probe.GetBoardType(), -1);

    // The session is refused: nothing else is asked, nothing closed.
    wmi->SetStatus(sim::AcpiWmi::kBoardTypeDevice, 7);
    wmi->SetOpenRefused(true);
    const int queries = wmi->StatusQueries();
    EXPECT_EQ(probe.GetBoardType(), -1);
    EXPECT_EQ(wmi->StatusQueries(), queries);
    EXPECT_EQ(wmi->StrayCloses(), 0);

    wmi->SetOpenRefused(false);
    EXPECT_EQ(probe.GetBoardType(), 1);
}

TEST_F(BoardTypeOnRig, TheBoardStatusComesFromTheRigFile) {
    sim::Rig::Uninstall();
    auto described = sim::Rig::FromJson(
        {{"name", "wmi"}, {"acpi_wmi", {{"devices", {{"0xA0000000", 3}, {"0xA0000001", 1}}}}}});
    sim::Rig::Install(described);
    EXPECT_EQ(MBVBUType().GetBoardType(), 3);

    EXPECT_THROW(sim::Rig::FromJson({{"acpi_wmi", {{"devices", {{"0xA0000000", "seven"}}}}}}), std::runtime_error);
    EXPECT_THROW(sim::Rig::FromJson({{"acpi_wmi", {{"device", {}}}}}), std::runtime_error);
}

TEST_F(BoardTypeOnRig, ARigWithoutTheInterfaceOrNoRigGivesMinusOne) {
    sim::Rig::Uninstall();
    sim::Rig::Install(std::make_shared<sim::Rig>());
    EXPECT_EQ(MBVBUType().GetBoardType(), -1);
    sim::Rig::Uninstall();
    EXPECT_EQ(MBVBUType().GetBoardType(), -1);
}

// Without the library in the program folder the probe still comes up and
// answers -1, which chooses the skin for an unknown board.
TEST(BoardTypeWithoutLibrary, AnswersMinusOne) {
    testsupport::TempDir empty;
    plat::SetProgramDirOverride(empty.Path());
    plat::CapturingLogSink log;
    MBVBUType probe;
    EXPECT_TRUE(log.Contains("Error: ACPIWMI.dll can not found!"));
    EXPECT_EQ(probe.GetBoardType(), -1);
    EXPECT_EQ(probe.GetBoardType(), -1);
    // The process-wide probe, as start-up first asks it.
    EXPECT_EQ(MBVBUType::instance().GetBoardType(), -1);
    plat::SetProgramDirOverride("");
}

}  // namespace
