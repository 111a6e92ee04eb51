// A rig installed as the current one, with the rig build of the I/O library
// bound and every process-wide cache of the binding, the CPU questions, the
// PCI configuration access and the firmware tables cleared.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FirmwareTable.h"
#include "PciConfig.h"
#include "QeIo.h"
#include "Rig.h"
#include "TempDir.h"
#include "firmware/FirmwareTables.h"

namespace testsupport {

inline void ResetHardwareCaches() {
    vx::ResetQeIoForTest();
    vx::ResetCpuCachesForTest();
    vx::SetCpuidForTest({});
    vx::ResetPciConfigForTest();
    vx::ResetFirmwareCachesForTest();
    plat::SetFirmwareTableSource(nullptr);
}

// Points the system folder at one of the build's folders of I/O library
// builds ("rigsys", "hwsys", "tests/qeio-variants/no-map").
inline void UseSystemDir(const std::string& relative) {
    setenv("LIRO_SYSTEM_DIR", (BuildDir() + "/" + relative).c_str(), 1);
}

class RigIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetHardwareCaches();
        rig = std::make_shared<sim::Rig>();
        sim::Rig::Install(rig);
        UseSystemDir("rigsys");
        ASSERT_TRUE(vx::LoadQeIO());
    }
    void TearDown() override {
        ResetHardwareCaches();
        sim::Rig::Uninstall();
    }

    std::shared_ptr<sim::Rig> rig;
};

}  // namespace testsupport
