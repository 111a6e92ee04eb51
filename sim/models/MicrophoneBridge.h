// The headset microphone's USB bridge as the bridge library
// (standins/ITECCTdll) drives it. A connection is opened with the bridge's
// id 0xFF89; every command is a 32-byte buffer sent on the report 0xCC:
//   write:  [0x10, register, value, 0...]  registers 0x04 red, 0x05 green,
//           0x06 blue, 0x07 effect, 0x0C effect frame counter, 0x0D effect
//           reset (1 sets the frame counter to 0); other registers are refused
//   read:   [0x81, 0...]  answered in the same buffer: 4 red, 5 green,
//           6 blue, 7 effect, 11 frame counter.
//
// Rig file section "microphoneBridge":
//   { "present": true,           // optional: an unplugged bridge connects never
//     "refuse": ["0x05"] }       // optional: registers whose writes are refused
// The LED persists in the state file "microphone_bridge".
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "History.h"
#include "Rig.h"

namespace sim {

class MicrophoneBridge final : public RigComponent, public Stateful {
public:
    static constexpr int kBridgeId = 0xFF89;
    static constexpr int kCommandReport = 0xCC;
    static constexpr size_t kCommandLength = 32;
    static constexpr uint8_t kWrite = 0x10, kRead = 0x81;
    static constexpr uint8_t kRed = 0x04, kGreen = 0x05, kBlue = 0x06, kEffect = 0x07, kFrame = 0x0C, kReset = 0x0D;

    explicit MicrophoneBridge(Rig& rig);
    ~MicrophoneBridge() override;

    static MicrophoneBridge* Find(Rig& rig) { return rig.Find<MicrophoneBridge>(); }
    static MicrophoneBridge& Ensure(Rig& rig);
    static void Load(Rig& rig, const json& section);

    // --- what the bridge library asks ---------------------------------------
    bool Connect(int bridgeId, int timeoutMs);
    bool Disconnect();
    bool Command(int report, uint8_t* buffer, int length);

    // --- for tests and the viewer ---------------------------------------------
    struct Written {
        uint8_t reg, value;
    };
    // The writes the bridge took or refused, in order (the newest
    // kHistoryLength).
    std::vector<Written> Writes() const;
    void ClearWrites();
    void SetPresent(bool present);
    void Refuse(uint8_t reg, bool refuse);
    bool Connected() const;
    uint8_t Register(uint8_t reg) const;
    // Commands that arrived while another one was still being served.
    int Overlaps() const;

    std::string StateKey() const override { return "microphone_bridge"; }
    json SaveState() const override;
    void LoadState(const json& state) override;

private:
    Rig& m_rig;
    mutable std::mutex m_mutex;
    bool m_present = true;
    bool m_connected = false;
    std::array<uint8_t, 16> m_registers{};
    std::set<uint8_t> m_refused;
    History<Written> m_writes;
    int m_busy = 0;
    int m_overlaps = 0;
};

}  // namespace sim
