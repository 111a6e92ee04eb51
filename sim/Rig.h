// The virtual rig: a simulated PC that the stand-in modules drive. It owns
// the I/O port space, the PCI functions, the SMBus segments and any further
// component a model adds. Every access goes through the rig's lock, so the
// service's threads may share one rig.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Pci.h"
#include "PhysMemory.h"
#include "Ports.h"
#include "SmbusSegment.h"
#include "StateWriter.h"

namespace sim {

using json = nlohmann::json;

struct CpuIdentity {
    std::string vendor = "GenuineIntel";  // 12 characters: EBX, EDX, ECX
    uint32_t leaf1Eax = 0x000906EA;
    uint32_t ext1Eax = 0;  // EAX of leaf 0x80000001
    uint32_t maxLeaf = 0x16;

    // EAX, EBX, ECX, EDX of a leaf as the CPUID instruction would give them.
    void Query(uint32_t leaf, uint32_t regs[4]) const;
};

// Anything with device state that outlives the process, as real LEDs keep
// their last state. The rig loads it when registered and saves it after the
// part reports a change (Rig::StateChanged). A part lives as long as the rig
// or unregisters first.
// A device with LEDs saves them as "leds": [{"name": "...", "rgb": "#RRGGBB",
// "mode": "...", ...}, ...]; the rig viewer (tools/rig-view) shows those.
class Stateful {
public:
    virtual ~Stateful() = default;
    virtual std::string StateKey() const = 0;
    virtual json SaveState() const = 0;
    virtual void LoadState(const json& state) = 0;
};

// A component that a model adds to the rig (BIOS items, DIMMs, ...).
class RigComponent {
public:
    virtual ~RigComponent() = default;
};

class Rig {
public:
    Rig();
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // --- the rig a process uses -------------------------------------------
    // The installed rig, else the one named by LIRO_RIG (loaded once), else
    // null.
    static std::shared_ptr<Rig> Current();
    static void Install(std::shared_ptr<Rig> rig);
    static void Uninstall();

    // --- descriptions -------------------------------------------------------
    // Builds a rig from its JSON description. Each top-level key other than
    // "name", "cpu" and "state" is handed to the section loader registered
    // under that key; an unknown key is an error. Throws std::runtime_error
    // with a readable message on a bad description.
    static std::shared_ptr<Rig> FromJson(const json& description, const std::string& baseDir = ".");
    static std::shared_ptr<Rig> FromFile(const std::string& path);

    using SectionLoader = std::function<void(Rig&, const json&)>;
    // Models register the loader of their section at static initialisation.
    static void RegisterSection(const std::string& key, SectionLoader loader, int order = 100);

    struct SectionRegistrar {
        SectionRegistrar(const std::string& key, SectionLoader loader, int order = 100) {
            RegisterSection(key, std::move(loader), order);
        }
    };

    // --- parts ---------------------------------------------------------------
    // The lock also keeps the account of the time spent in the rig (RigCpu.h).
    RigMutex& Mutex() { return m_mutex; }
    CpuIdentity& Cpu() { return m_cpu; }
    PortSpace& Ports() { return m_ports; }
    PciBus& Pci() { return m_pci; }
    // Physical memory with the device windows and the mapping ledger.
    PhysMemory& Memory() { return m_memory; }
    // A named SMBus segment, created on first use.
    SmbusSegment& Segment(const std::string& name);
    // Whether every segment, also those created later, keeps the log of
    // its transfers (SmbusSegment::Log); off unless asked for.
    void LogSmbusTransfers(bool on);
    std::vector<std::string> SegmentNames() const;

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }

    // Components added by models; Find returns the first of that type.
    template <class T>
    T* Find() {
        std::lock_guard<RigMutex> l(m_mutex);
        for (auto& c : m_components)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    T& Add(std::shared_ptr<T> component) {
        std::lock_guard<RigMutex> l(m_mutex);
        m_components.push_back(component);
        return *component;
    }
    template <class T>
    T& Ensure() {
        if (T* t = Find<T>()) return *t;
        return Add(std::make_shared<T>());
    }

    // --- persistent state ---------------------------------------------------
    // An empty folder (the default for rigs built in code) keeps no state.
    void SetStateDir(const std::string& dir);
    const std::string& StateDir() const { return m_stateDir; }
    // Registers a stateful part and loads its saved state, if any.
    void RegisterStateful(Stateful* part);
    // Saves a change of the part that is still pending, and forgets it.
    void UnregisterStateful(Stateful* part);
    // The part's state changed. The rig's writer saves it, through a
    // temporary file and a rename, within StateWriter::kPeriodMs, and the
    // rig saves what is pending when it ends (see StateWriter.h).
    void StateChanged(const Stateful& part);
    // Saves every pending change now: for a test or a tool that reads the
    // state folder at once.
    void FlushState();
    // The clock of the writer's period (the system clock by default). A
    // test that gives one keeps it alive until the rig is gone.
    void SetStateClock(plat::Clock& clock) { m_stateWriter.SetClock(clock); }
    // The saved state of a key ("null" when there is none).
    json LoadSavedState(const std::string& key) const;

private:
    // Writes the part's state through a temporary file and a rename.
    void WriteState(const Stateful& part);

    RigMutex m_mutex;
    std::string m_name;
    CpuIdentity m_cpu;
    PortSpace m_ports;
    PciBus m_pci;
    PhysMemory m_memory;  // before the components, which may hold windows in it
    std::map<std::string, std::unique_ptr<SmbusSegment>> m_segments;
    bool m_logSmbus = false;
    std::vector<std::shared_ptr<RigComponent>> m_components;
    std::string m_stateDir;
    StateWriter m_stateWriter{m_mutex, [this](const Stateful& part) { WriteState(part); }};
};

// Parses a number given in JSON either as a number or as a string such as
// "0x1F" or "31".
uint64_t JsonNumber(const json& value);

}  // namespace sim
