// The board's WMI device interface as the rig's ACPIWMI library reaches it:
// a session that is opened and closed, and one status word per device id.
// The board type is the status of the device 0xA0000000.
//
// Rig file section "acpi_wmi":
//   {
//     "open": true,                      // whether a session can be opened
//     "devices": { "0xA0000000": 7 }     // device id -> status
//   }
#pragma once
#include <cstdint>
#include <map>
#include <optional>

#include "Rig.h"

namespace sim {

class AcpiWmi final : public RigComponent {
public:
    static constexpr uint32_t kBoardTypeDevice = 0xA0000000;

    // The rig's interface, created on first use; Find gives null without one.
    static AcpiWmi& Of(Rig& rig);
    static AcpiWmi* Find(Rig& rig);
    static void Load(Rig& rig, const json& section);

    // --- set-up ---------------------------------------------------------------
    void SetOpenRefused(bool refused);
    void SetStatus(uint32_t device, int32_t status);
    void RemoveDevice(uint32_t device);

    // --- the library's calls ----------------------------------------------------
    // False when sessions are refused.
    bool Open();
    // A device's status inside an open session; none outside a session or
    // for an unknown device.
    std::optional<int32_t> Status(uint32_t device);
    // Ends one open session; a close without one is counted as stray.
    void Close();

    // --- what happened ----------------------------------------------------------
    int OpenSessions() const;
    int Opens() const;
    int StatusQueries() const;
    int StrayCloses() const;

private:
    mutable std::mutex m_mutex;
    bool m_openRefused = false;
    std::map<uint32_t, int32_t> m_status;
    int m_sessions = 0;
    int m_opens = 0;
    int m_queries = 0;
    int m_strayCloses = 0;
};

}  // namespace sim
