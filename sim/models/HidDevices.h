// The rig's HID devices, as the platform's HID facility (platform/hid)
// lists and opens them on the rig. A device is one USB interface (or a
// plain HID device) with its top-level collections; each collection is one
// record with the system's path and hardware id.
//
// What a device does with the reports it gets is its behaviour: a model of
// a mouse, keyboard, monitor or bridge implements HidBehaviour and registers
// a factory under a name that the rig file gives. A device without one
// accepts every output report, keeps each feature report set and answers a
// get with it (zeros before), and answers get-input-report with zeros.
//
// Rig file section "hidDevices":
//   { "devices": [
//       { "name": "mouse", "vid": "0x0B05", "pid": "0x181C", "version": "0x4201",
//         "interface": 1,                 // optional: the USB interface number
//         "manufacturer": "Brenlo", "product": "KYV SICOR", "serial": "",
//         "pathCase": "upper",            // optional: the system shows the path in upper case
//         "behaviour": "name", "config": { ... },   // optional
//         "collections": [
//           { "usagePage": "0xFF01", "usage": 1, "input": 64, "output": 64, "feature": 0 } ] } ] }
// Lengths count the report id byte, as the records give them. Behaviours
// that keep device memory save it in the state file "hid_devices", one
// entry per device name.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "History.h"
#include "Rig.h"
#include "hid/Hid.h"

namespace sim {

struct HidCollectionSpec {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t input = 0, output = 0, feature = 0;
};

struct HidDeviceSpec {
    std::string name;
    uint16_t vendorId = 0, productId = 0, version = 0;
    int interfaceNumber = -1;
    std::wstring manufacturer, product, serial;
    bool upperCasePath = false;
    std::vector<HidCollectionSpec> collections;
    std::string behaviour;  // empty: the plain device
    json config;            // handed to the behaviour's factory
};

enum class HidReply {
    Done,
    Refused,  // the transfer fails
    Stall,    // the device never completes it: the caller's time-out ends it
};

class HidDevice;

class HidBehaviour {
public:
    virtual ~HidBehaviour();
    // collection is the 0-based collection of the device; report starts with
    // the report id and has the collection's length of its kind.
    virtual HidReply OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& report);
    virtual HidReply OnSetFeature(HidDevice& device, size_t collection, const std::vector<uint8_t>& report);
    // report arrives with the id in byte 0 and zeros after it.
    virtual HidReply OnGetFeature(HidDevice& device, size_t collection, std::vector<uint8_t>& report);
    virtual HidReply OnGetInputReport(HidDevice& device, size_t collection, std::vector<uint8_t>& report);
    // What persists of the device (null: nothing).
    virtual json SaveState() const { return nullptr; }
    virtual void LoadState(const json&) {}
};

class HidDevices;

class HidDevice {
public:
    HidDevice(HidDevices& owner, HidDeviceSpec spec, std::unique_ptr<HidBehaviour> behaviour, uint32_t instance);
    ~HidDevice();

    const HidDeviceSpec& Spec() const { return m_spec; }
    HidBehaviour& Behaviour() { return *m_behaviour; }
    std::vector<plat::HidDeviceRecord> Records() const;

    // Hands an input report to every connection open on the collection.
    void SendInput(size_t collection, const std::vector<uint8_t>& report);
    // An unplugged device is not listed, and its open connections fail.
    void SetPresent(bool present);
    bool Present() const;
    // Saves the rig's HID state (after the behaviour changed what persists).
    void Changed();

    // The output reports written so far (the newest kHistoryLength), with
    // their collections.
    struct Written {
        size_t collection;
        std::vector<uint8_t> report;
    };
    std::vector<Written> Writes() const;
    void ClearWrites();
    // The connections open on the device now.
    size_t Connections() const;
    // What the plain device keeps: the last feature report set, per id.
    std::map<uint8_t, std::vector<uint8_t>>& Features() { return m_features; }

    // --- for the connections ----------------------------------------------------
    struct Port {
        size_t collection;
        std::mutex mutex;
        std::condition_variable_any cv;
        std::vector<std::vector<uint8_t>> queue;
        uint64_t cancels = 0;
        bool gone = false;
    };
    void Attach(Port* port);
    void Detach(Port* port);
    void RecordWrite(size_t collection, const std::vector<uint8_t>& report);

private:
    HidDevices& m_owner;
    const HidDeviceSpec m_spec;
    std::unique_ptr<HidBehaviour> m_behaviour;
    const uint32_t m_instance;
    mutable std::mutex m_mutex;  // the fields below
    bool m_present = true;
    std::vector<Port*> m_ports;
    History<Written> m_writes;
    std::map<uint8_t, std::vector<uint8_t>> m_features;
};

class HidDevices final : public RigComponent, public Stateful {
public:
    using Factory = std::function<std::unique_ptr<HidBehaviour>(const json& config)>;
    // Models register their behaviours at static initialisation.
    static void RegisterBehaviour(const std::string& name, Factory factory);
    struct BehaviourRegistrar {
        BehaviourRegistrar(const std::string& name, Factory factory) { RegisterBehaviour(name, std::move(factory)); }
    };

    explicit HidDevices(Rig& rig);
    ~HidDevices() override;

    static HidDevices* Find(Rig& rig) { return rig.Find<HidDevices>(); }
    static HidDevices& Ensure(Rig& rig);
    static void Load(Rig& rig, const json& section);
    static HidDeviceSpec ParseDevice(const json& device);

    // Adds a device; the behaviour comes from the spec's name unless given.
    // Throws std::runtime_error for a bad spec or an unknown behaviour.
    HidDevice& Add(HidDeviceSpec spec, std::unique_ptr<HidBehaviour> behaviour = nullptr);
    HidDevice* Device(const std::string& name);

    // What the platform's HID facility sees on the rig.
    std::vector<plat::HidDeviceRecord> Enumerate();
    // keepAlive (the rig's owner) is held while the connection is open.
    std::unique_ptr<plat::HidConnection> Open(const std::string& path, std::shared_ptr<void> keepAlive = nullptr);

    std::string StateKey() const override { return "hid_devices"; }
    json SaveState() const override;
    void LoadState(const json& state) override;
    Rig& Owner() { return m_rig; }

private:
    Rig& m_rig;
    std::vector<std::shared_ptr<HidDevice>> m_devices;
    json m_pendingState;  // saved state of devices not added yet
};

}  // namespace sim
