/*
 * Simulates a WMI interface that reports a status value per device id, set up from the rig's
 * "acpi_wmi" section or directly through its setters. A client opens a session, asks for statuses
 * and closes it; without an open session no status is given. Calls are counted along the way,
 * failed ones included. Creation is guarded by the rig's lock, the model's own state by its own
 * mutex.
 */
#include "AcpiWmi.h"

#include <stdexcept>

namespace sim {
namespace {

const Rig::SectionRegistrar kSection("acpi_wmi", &AcpiWmi::Load);

}  // namespace

AcpiWmi& AcpiWmi::Of(Rig& rig) {
    // Held over both the search and the Add, so two threads cannot each add an interface.
    std::lock_guard<RigMutex> l(rig.Mutex());
    if (AcpiWmi* w = rig.Find<AcpiWmi>()) return *w;
    return rig.Add(std::make_shared<AcpiWmi>());
}

AcpiWmi* AcpiWmi::Find(Rig& rig) { return rig.Find<AcpiWmi>(); }

void AcpiWmi::Load(Rig& rig, const json& section) {
    if (!section.is_object()) throw std::runtime_error("expected an object");
    for (auto it = section.begin(); it != section.end(); ++it)
        if (it.key() != "open" && it.key() != "devices" && it.key() != "comment")
            throw std::runtime_error("unknown key \"" + it.key() + "\"");
    // Checked before Of, which would quietly return the existing interface and merge the two
    // sections.
    if (Find(rig)) throw std::runtime_error("a second WMI interface");
    AcpiWmi& w = Of(rig);
    w.SetOpenRefused(!section.value("open", true));
    const json devices = section.value("devices", json::object());
    if (!devices.is_object()) throw std::runtime_error("\"devices\" maps device ids to status values");
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        // JSON object keys are strings, so the id is converted from text, then checked to fit 32
        // bits before the cast.
        const uint64_t id = JsonNumber(json(it.key()));
        if (id > 0xFFFFFFFFull) throw std::runtime_error("device id above 32 bits: " + it.key());
        if (!it.value().is_number_integer()) throw std::runtime_error("the status of " + it.key() + " is an integer");
        w.SetStatus(static_cast<uint32_t>(id), it.value().get<int32_t>());
    }
}

void AcpiWmi::SetOpenRefused(bool refused) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_openRefused = refused;
}

void AcpiWmi::SetStatus(uint32_t device, int32_t status) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_status[device] = status;
}

void AcpiWmi::RemoveDevice(uint32_t device) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_status.erase(device);
}

bool AcpiWmi::Open() {
    std::lock_guard<std::mutex> l(m_mutex);
    // Counted before the refusal, so refused attempts show in Opens too.
    ++m_opens;
    if (m_openRefused) return false;
    ++m_sessions;
    return true;
}

std::optional<int32_t> AcpiWmi::Status(uint32_t device) {
    std::lock_guard<std::mutex> l(m_mutex);
    ++m_queries;
    if (m_sessions == 0) return std::nullopt;
    auto it = m_status.find(device);
    if (it == m_status.end()) return std::nullopt;
    return it->second;
}

void AcpiWmi::Close() {
    std::lock_guard<std::mutex> l(m_mutex);
    // A close without a session is counted apart, which keeps the session count from going
    // negative.
    if (m_sessions == 0)
        ++m_strayCloses;
    else
        --m_sessions;
}

int AcpiWmi::OpenSessions() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_sessions;
}

int AcpiWmi::Opens() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_opens;
}

int AcpiWmi::StatusQueries() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_queries;
}

int AcpiWmi::StrayCloses() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_strayCloses;
}

}  // namespace sim
