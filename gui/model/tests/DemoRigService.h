// The real service on the demo rig for the desktop program's tests: the
// service's folder (the service and the programs it starts) copied into a
// folder of the test's own, registered under an install root there, and
// activated on a private bus by the first call. The rig keeps its state in
// the test's folder too.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "PrivateBus.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"

namespace guitest {

class DemoRigService {
public:
    static constexpr const char* kName = "LiroService.ServiceMediator";

    // Skips nothing itself: check Available() first. rigFile: another rig
    // description than the demo's (sim/rigs/demo.json).
    explicit DemoRigService(const std::string& rigFile = std::string());
    ~DemoRigService();
    DemoRigService(const DemoRigService&) = delete;
    DemoRigService& operator=(const DemoRigService&) = delete;

    static bool Available();
    PrivateBus& Bus() { return *m_bus; }
    // The running service's pid; -1 before the first call.
    pid_t ServicePid() const;
    std::string StateDir() const { return m_state.Path(); }

    // The saved state of one rig device ("ledchip-mb-master" is the board's
    // LED chip); null when it has none yet, or while it is being written.
    nlohmann::json Device(const std::string& key) const;
    // One register of a chip's saved register file.
    static uint8_t Register(const nlohmann::json& chip, int reg);
    // True when every LED of the board chip shows a static colour 0xRRGGBB.
    static bool ShowsStatic(const nlohmann::json& chip, uint32_t rgb);
    // Waits, a bounded while, until the board chip shows the colour.
    bool AwaitStatic(uint32_t rgb) const;

    // The effect colour registers of LED n of the board chip (the register
    // file holds R, B, G); -1 each while the chip has no saved state.
    struct EffectColour {
        int r = -1, g = -1, b = -1;
        std::string Text() const;  // "r,g,b"
    };
    EffectColour BoardEffectColour(int n) const;
    // Waits, a bounded while, until LED n's effect colour is r, g, b.
    bool AwaitBoardEffectColour(int n, int r, int g, int b) const;
    // The board chip's saved state once every LED runs the mode; null when
    // it does not within a bounded while (the rig writes it from the
    // service's process).
    nlohmann::json AwaitBoardMode(const std::string& mode) const;

private:
    // Named objects of its own: the service's hardware locks are not shared
    // with the services of tests that run beside it.
    testsupport::ScopedObjectNamespace m_names;
    testsupport::TempDir m_programs;
    testsupport::TempDir m_state;
    std::unique_ptr<PrivateBus> m_bus;
};

}  // namespace guitest
