/*
 * Turns device specs into simulated HID devices and serves plat::HidConnection calls against them.
 * Load parses the rig section, and Add pairs each spec with a behaviour and keeps the device; Open
 * matches a path to a record and hands out a connection. Output and feature reports go from the
 * connection to the behaviour under the rig's mutex; input reports go the other way, from
 * SendInput into the queue of each open port, where Read waits. Locks nest in one order: rig
 * mutex, then the device's mutex, then a port's mutex.
 */
#include "HidDevices.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "clock/Clock.h"
#include "strings/Strings.h"

namespace sim {
namespace {

// Registers Load for this section name during static initialisation, before any rig file is read
// by code running from main.
const Rig::SectionRegistrar kSection("hidDevices", &HidDevices::Load);

// The map is a function-local static, so a registrar in another source file can use it before this
// file's own statics are constructed.
std::map<std::string, HidDevices::Factory>& Behaviours() {
    static std::map<std::string, HidDevices::Factory> behaviours;
    return behaviours;
}
// std::mutex has a constexpr constructor, so this lock is usable by registrars that run earlier in
// static initialisation.
std::mutex g_behavioursMutex;

class PlainBehaviour final : public HidBehaviour {};

// Checks the range before narrowing: 0x10000 throws, where a bare cast would turn it into 0. The
// text in what names the device and key for the error.
uint16_t Number16(const json& value, const std::string& what) {
    const uint64_t v = JsonNumber(value);
    if (v > 0xFFFF) throw std::runtime_error(what + " is above 0xFFFF");
    return static_cast<uint16_t>(v);
}

std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so a char above 0x7F has to pass
    // through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One open collection of a rig device.
class RigHidConnection final : public plat::HidConnection {
public:
    // Registers the address of m_port with the device, so the connection must stay in place until
    // the destructor detaches it.
    RigHidConnection(Rig& rig, std::shared_ptr<void> keepAlive, std::shared_ptr<HidDevice> device,
                     plat::HidDeviceRecord record, size_t collection)
        : m_keepAlive(std::move(keepAlive)), m_rig(rig), m_device(std::move(device)), m_record(std::move(record)) {
        m_port.collection = collection;
        m_device->Attach(&m_port);
    }
    // Detach waits for the device's mutex, so a SendInput or SetPresent in progress finishes with
    // the port before its members are destroyed.
    ~RigHidConnection() override { m_device->Detach(&m_port); }

    const plat::HidDeviceRecord& Record() const override { return m_record; }

    plat::HidResult Write(const uint8_t* report, size_t length, uint32_t timeoutMs) override {
        std::vector<uint8_t> out;
        if (!plat::FitReport(report, length, m_record.outputReportLength, out)) return plat::HidResult::Failed;
        uint64_t cancels;
        {
            std::lock_guard<std::mutex> l(m_port.mutex);
            if (m_port.gone) return plat::HidResult::Gone;
            // The cancel count is noted before the behaviour runs, so a Cancel that arrives during
            // the call still ends the stalled wait below. The port's mutex is released first
            // because a behaviour may answer with SendInput, which locks the same non-recursive
            // mutex.
            cancels = m_port.cancels;
        }
        HidReply reply;
        {
            std::lock_guard<RigMutex> l(m_rig.Mutex());
            // Recorded before the behaviour decides, so refused and stalled reports show up in
            // Writes too.
            m_device->RecordWrite(m_port.collection, out);
            reply = m_device->Behaviour().OnOutputReport(*m_device, m_port.collection, out);
        }
        if (reply == HidReply::Done) return plat::HidResult::Ok;
        if (reply == HidReply::Refused) return plat::HidResult::Failed;
        // A stalled device: the write waits for its time-out, a cancel or an unplug.
        std::unique_lock<std::mutex> l(m_port.mutex);
        plat::GetClock().WaitFor(l, m_port.cv, timeoutMs,
                                 [&] { return m_port.gone || m_port.cancels != cancels; });
        // An unplug takes precedence over a cancel when both happened during the wait.
        if (m_port.gone) return plat::HidResult::Gone;
        return m_port.cancels != cancels ? plat::HidResult::Cancelled : plat::HidResult::TimedOut;
    }

    plat::HidResult Read(uint8_t* buffer, size_t capacity, size_t& received, uint32_t timeoutMs) override {
        received = 0;
        if (!buffer || capacity == 0) return plat::HidResult::Failed;
        std::unique_lock<std::mutex> l(m_port.mutex);
        // Only a change of this count ends the wait, so a Cancel made before Read began does not
        // affect it. A flag would need someone to reset it, and two waiting calls could miss each
        // other's cancel.
        const uint64_t cancels = m_port.cancels;
        plat::GetClock().WaitFor(l, m_port.cv, timeoutMs, [&] {
            return !m_port.queue.empty() || m_port.gone || m_port.cancels != cancels;
        });
        // A queued report wins over a cancel, so data that has already arrived is still delivered.
        // After an unplug the queue is empty, because SetPresent clears it.
        if (!m_port.queue.empty()) {
            std::vector<uint8_t> r = std::move(m_port.queue.front());
            m_port.queue.erase(m_port.queue.begin());
            // The report has left the queue by now, so what does not fit is dropped: a 64-byte
            // report read with capacity 16 gives 16 bytes, and the next Read starts at the next
            // report.
            received = std::min(r.size(), capacity);
            std::memcpy(buffer, r.data(), received);
            return plat::HidResult::Ok;
        }
        if (m_port.gone) return plat::HidResult::Gone;
        return m_port.cancels != cancels ? plat::HidResult::Cancelled : plat::HidResult::TimedOut;
    }

    plat::HidResult GetFeature(uint8_t* buffer, size_t length) override {
        return Get(buffer, length, m_record.featureReportLength, &HidBehaviour::OnGetFeature);
    }
    plat::HidResult GetInputReport(uint8_t* buffer, size_t length) override {
        return Get(buffer, length, m_record.inputReportLength, &HidBehaviour::OnGetInputReport);
    }

    plat::HidResult SetFeature(const uint8_t* report, size_t length) override {
        std::vector<uint8_t> out;
        if (!plat::FitReport(report, length, m_record.featureReportLength, out)) return plat::HidResult::Failed;
        if (Gone()) return plat::HidResult::Gone;
        std::lock_guard<RigMutex> l(m_rig.Mutex());
        // The rig's mutex is held through the behaviour call, as in Write and Get, so behaviours
        // on one rig handle these requests one at a time.
        return Result(m_device->Behaviour().OnSetFeature(*m_device, m_port.collection, out));
    }

    void Cancel() override {
        {
            std::lock_guard<std::mutex> l(m_port.mutex);
            // Counting up lets each wait compare with its own starting value, so one Cancel ends
            // all reads and stalled writes now waiting on this connection.
            ++m_port.cancels;
        }
        m_port.cv.notify_all();
    }

private:
    // A stall on a get is the device not answering: it fails at once, as
    // the system's control transfers time out on their own.
    static plat::HidResult Result(HidReply reply) {
        return reply == HidReply::Done ? plat::HidResult::Ok : plat::HidResult::Failed;
    }
    // Takes the port's mutex itself, so a caller must not hold it already.
    bool Gone() {
        std::lock_guard<std::mutex> l(m_port.mutex);
        return m_port.gone;
    }
    // Shared path of both get calls; the member pointer still dispatches virtually, so a model's
    // override is reached. The behaviour sees the collection's full length even when the caller
    // wants less: with capacity 65 and length 9 it fills 65 bytes and 9 are copied back. On
    // failure the caller's buffer is untouched.
    plat::HidResult Get(uint8_t* buffer, size_t length, size_t capacity,
                        HidReply (HidBehaviour::*get)(HidDevice&, size_t, std::vector<uint8_t>&)) {
        if (!buffer || length == 0 || length > capacity) return plat::HidResult::Failed;
        if (Gone()) return plat::HidResult::Gone;
        std::vector<uint8_t> report(capacity, 0);
        // Byte 0 exists because the check above makes capacity at least length, which is not 0.
        report[0] = buffer[0];
        HidReply reply;
        {
            std::lock_guard<RigMutex> l(m_rig.Mutex());
            reply = (m_device->Behaviour().*get)(*m_device, m_port.collection, report);
        }
        if (reply != HidReply::Done) return plat::HidResult::Failed;
        // A behaviour may have resized the vector; restoring the full length keeps the copy of
        // length bytes inside it, with zeros for what was cut.
        report.resize(capacity, 0);
        std::memcpy(buffer, report.data(), length);
        return plat::HidResult::Ok;
    }

    // Declared first and so destroyed last: the device reference below is released while the rig
    // is still held.
    std::shared_ptr<void> m_keepAlive;  // the rig, while the connection is open
    Rig& m_rig;
    std::shared_ptr<HidDevice> m_device;
    const plat::HidDeviceRecord m_record;
    HidDevice::Port m_port;
};

}  // namespace

// --- behaviours -------------------------------------------------------------------

HidBehaviour::~HidBehaviour() = default;

HidReply HidBehaviour::OnOutputReport(HidDevice&, size_t, const std::vector<uint8_t>&) { return HidReply::Done; }

// Stores by report id for the whole device, not per collection, replacing the earlier report with
// that id.
HidReply HidBehaviour::OnSetFeature(HidDevice& device, size_t, const std::vector<uint8_t>& report) {
    device.Features()[report[0]] = report;
    return HidReply::Done;
}

HidReply HidBehaviour::OnGetFeature(HidDevice& device, size_t, std::vector<uint8_t>& report) {
    auto it = device.Features().find(report[0]);
    if (it != device.Features().end()) {
        // The stored report may have another length than the one asked for, as collections can
        // differ. With 9 bytes stored and 65 asked, bytes 9 to 64 keep their zeros.
        const size_t n = std::min(report.size(), it->second.size());
        std::copy(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(n), report.begin());
    }
    return HidReply::Done;
}

HidReply HidBehaviour::OnGetInputReport(HidDevice&, size_t, std::vector<uint8_t>&) { return HidReply::Done; }

// --- one device -------------------------------------------------------------------

HidDevice::HidDevice(HidDevices& owner, HidDeviceSpec spec, std::unique_ptr<HidBehaviour> behaviour,
                     uint32_t instance)
    : m_owner(owner), m_spec(std::move(spec)), m_behaviour(std::move(behaviour)), m_instance(instance) {}

HidDevice::~HidDevice() = default;

// Builds the records afresh from the spec, in the order of its collections; Open relies on that
// order to use a record's position as the collection index.
std::vector<plat::HidDeviceRecord> HidDevice::Records() const {
    std::vector<plat::HidDeviceRecord> out;
    plat::HidNaming n;
    n.vendorId = m_spec.vendorId;
    n.productId = m_spec.productId;
    n.version = m_spec.version;
    n.interfaceNumber = m_spec.interfaceNumber;
    n.instance = m_instance;
    n.collectionCount = m_spec.collections.size();
    for (size_t i = 0; i < m_spec.collections.size(); ++i) {
        const HidCollectionSpec& c = m_spec.collections[i];
        n.index = i;
        plat::HidDeviceRecord r;
        r.path = plat::HidInterfacePath(n);
        if (m_spec.upperCasePath) r.path = Upper(r.path);
        r.hardwareId = plat::HidHardwareId(n);
        r.vendorId = m_spec.vendorId;
        r.productId = m_spec.productId;
        r.version = m_spec.version;
        r.interfaceNumber = m_spec.interfaceNumber;
        // Numbered from 1 when there are several collections, and 0 for a single one: three
        // collections give 1, 2, 3, although n.index runs 0, 1, 2.
        r.collection = n.collectionCount > 1 ? static_cast<int>(i + 1) : 0;
        r.usagePage = c.usagePage;
        r.usage = c.usage;
        r.inputReportLength = c.input;
        r.outputReportLength = c.output;
        r.featureReportLength = c.feature;
        r.manufacturer = m_spec.manufacturer;
        r.product = m_spec.product;
        r.serialNumber = m_spec.serial;
        out.push_back(std::move(r));
    }
    return out;
}

// Each matching port gets its own copy, so one slow reader takes nothing from another. With the
// device unplugged or no port open on the collection, the report is dropped.
void HidDevice::SendInput(size_t collection, const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> l(m_mutex);
    if (!m_present) return;
    for (Port* p : m_ports) {
        if (p->collection != collection) continue;
        {
            std::lock_guard<std::mutex> pl(p->mutex);
            // A full queue loses its oldest report, so the size stays at the limit and the reader
            // gets the newest ones.
            if (p->queue.size() >= plat::HidConnection::kHidInputQueue) p->queue.erase(p->queue.begin());
            p->queue.push_back(report);
        }
        // The device's mutex is still held, which keeps a closing connection from destroying the
        // port before the notify.
        p->cv.notify_all();
    }
}

void HidDevice::SetPresent(bool present) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_present = present;
    if (present) return;
    // Connections opened before the unplug stay dead, as handles do.
    for (Port* p : m_ports) {
        {
            std::lock_guard<std::mutex> pl(p->mutex);
            // Nothing sets this back to false, so after a replug a caller has to open a new
            // connection.
            p->gone = true;
            p->queue.clear();
        }
        p->cv.notify_all();
    }
}

bool HidDevice::Present() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_present;
}

// Reports the whole set as changed, since the set is what is registered as stateful and holds one
// entry per device.
void HidDevice::Changed() { m_owner.Owner().StateChanged(m_owner); }

std::vector<HidDevice::Written> HidDevice::Writes() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_writes.Entries();
}

void HidDevice::ClearWrites() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_writes.Clear();
}

// Counts connections cut off by an unplug as well, until their owners destroy them.
size_t HidDevice::Connections() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_ports.size();
}

void HidDevice::Attach(Port* port) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_ports.push_back(port);
}

void HidDevice::Detach(Port* port) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_ports.erase(std::remove(m_ports.begin(), m_ports.end(), port), m_ports.end());
}

void HidDevice::RecordWrite(size_t collection, const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_writes.Add({collection, report});
}

// --- the set ------------------------------------------------------------------------

void HidDevices::RegisterBehaviour(const std::string& name, Factory factory) {
    std::lock_guard<std::mutex> l(g_behavioursMutex);
    // A later registration under the same name replaces the earlier one, and devices already added
    // keep their behaviour.
    Behaviours()[name] = std::move(factory);
}

HidDevices::HidDevices(Rig& rig) : m_rig(rig) {}

HidDevices::~HidDevices() = default;

// The lock spans both the search and the creation, so two threads cannot each add a set to the
// rig.
HidDevices& HidDevices::Ensure(Rig& rig) {
    std::lock_guard<RigMutex> l(rig.Mutex());
    if (HidDevices* d = Find(rig)) return *d;
    HidDevices& d = rig.Add(std::make_shared<HidDevices>(rig));
    rig.RegisterStateful(&d);
    return d;
}

// Turns one rig file entry into a spec and throws at the first bad value, with the device's name
// in its own messages once that is known. It touches no rig, so it can be called alone. Only name,
// vid, pid and a non-empty collections list are required; other keys fall back to defaults.
HidDeviceSpec HidDevices::ParseDevice(const json& device) {
    if (!device.is_object()) throw std::runtime_error("a HID device is an object");
    HidDeviceSpec s;
    s.name = device.value("name", "");
    if (s.name.empty()) throw std::runtime_error("a HID device without a name");
    const std::string where = "HID device \"" + s.name + "\": ";
    for (const char* key : {"vid", "pid"})
        if (!device.contains(key)) throw std::runtime_error(where + key + " is missing");
    s.vendorId = Number16(device["vid"], where + "vid");
    s.productId = Number16(device["pid"], where + "pid");
    if (device.contains("version")) s.version = Number16(device["version"], where + "version");
    if (device.contains("interface")) {
        const uint64_t i = JsonNumber(device["interface"]);
        if (i > 0xFF) throw std::runtime_error(where + "interface is 0 to 255");
        s.interfaceNumber = static_cast<int>(i);
    }
    s.manufacturer = plat::Utf8ToWide(device.value("manufacturer", ""));
    s.product = plat::Utf8ToWide(device.value("product", ""));
    s.serial = plat::Utf8ToWide(device.value("serial", ""));
    const std::string pathCase = device.value("pathCase", "lower");
    if (pathCase != "lower" && pathCase != "upper") throw std::runtime_error(where + "pathCase is lower or upper");
    s.upperCasePath = pathCase == "upper";
    s.behaviour = device.value("behaviour", "");
    s.config = device.value("config", json::object());
    for (const json& c : device.value("collections", json::array())) {
        HidCollectionSpec cs;
        if (c.contains("usagePage")) cs.usagePage = Number16(c["usagePage"], where + "usagePage");
        if (c.contains("usage")) cs.usage = Number16(c["usage"], where + "usage");
        if (c.contains("input")) cs.input = Number16(c["input"], where + "input");
        if (c.contains("output")) cs.output = Number16(c["output"], where + "output");
        if (c.contains("feature")) cs.feature = Number16(c["feature"], where + "feature");
        // A length of 1 would leave an id byte without data, while 0 means the collection has no
        // report of that kind. A length of 64 is the id and 63 data bytes.
        for (uint16_t len : {cs.input, cs.output, cs.feature})
            if (len == 1) throw std::runtime_error(where + "a report length counts the id byte and data: 0 or 2 and up");
        s.collections.push_back(cs);
    }
    if (s.collections.empty()) throw std::runtime_error(where + "no collections");
    return s;
}

void HidDevices::Load(Rig& rig, const json& section) {
    std::vector<HidDeviceSpec> specs;
    // All entries are parsed before the first is added, so a malformed one throws with the rig
    // still unchanged.
    for (const json& d : section.value("devices", json::array())) specs.push_back(ParseDevice(d));
    HidDevices& set = Ensure(rig);
    for (HidDeviceSpec& s : specs) set.Add(std::move(s));
}

HidDevice& HidDevices::Add(HidDeviceSpec spec, std::unique_ptr<HidBehaviour> behaviour) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (spec.collections.empty()) throw std::runtime_error("HID device \"" + spec.name + "\": no collections");
    // Names must be unique because Device and the saved state look devices up by name. Device
    // locks the rig's mutex again, so this call depends on that mutex being re-entrant.
    if (Device(spec.name)) throw std::runtime_error("a second HID device \"" + spec.name + "\"");
    if (!behaviour) {
        if (spec.behaviour.empty()) {
            behaviour = std::make_unique<PlainBehaviour>();
        } else {
            // The factory is copied out and called after the registry lock is released, so a
            // factory that itself registers a behaviour does not deadlock.
            Factory factory;
            {
                std::lock_guard<std::mutex> bl(g_behavioursMutex);
                auto it = Behaviours().find(spec.behaviour);
                if (it != Behaviours().end()) factory = it->second;
            }
            if (!factory)
                throw std::runtime_error("HID device \"" + spec.name + "\": no behaviour \"" + spec.behaviour + "\"");
            behaviour = factory(spec.config);
            if (!behaviour) throw std::runtime_error("HID device \"" + spec.name + "\": the behaviour refused its config");
        }
    }
    // Computed before spec is moved into the device, as the name is gone from it afterwards. Rig
    // "desk" and device "mouse" give the key "desk/mouse".
    const uint32_t instance = plat::HidInstanceOf(m_rig.Name() + "/" + spec.name);
    auto device = std::make_shared<HidDevice>(*this, std::move(spec), std::move(behaviour), instance);
    // State may be loaded before the device exists; its entry is handed over here, before the
    // device can be listed or opened.
    if (m_pendingState.is_object() && m_pendingState.contains(device->Spec().name))
        device->Behaviour().LoadState(m_pendingState[device->Spec().name]);
    m_devices.push_back(device);
    return *device;
}

// The pointer stays valid as long as the set, because devices are added to m_devices but not
// removed; an unplug only hides them.
HidDevice* HidDevices::Device(const std::string& name) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    for (auto& d : m_devices)
        if (d->Spec().name == name) return d.get();
    return nullptr;
}

std::vector<plat::HidDeviceRecord> HidDevices::Enumerate() {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    std::vector<plat::HidDeviceRecord> out;
    for (auto& d : m_devices) {
        if (!d->Present()) continue;
        for (auto& r : d->Records()) out.push_back(std::move(r));
    }
    return out;
}

// Returns null when no present device has the path. The connection shares ownership of the device
// and keeps a copy of the matched record.
std::unique_ptr<plat::HidConnection> HidDevices::Open(const std::string& path, std::shared_ptr<void> keepAlive) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    for (auto& d : m_devices) {
        if (!d->Present()) continue;
        std::vector<plat::HidDeviceRecord> records = d->Records();
        for (size_t i = 0; i < records.size(); ++i)
            if (plat::HidPathsEqual(records[i].path, path))
                return std::make_unique<RigHidConnection>(m_rig, keepAlive, d, std::move(records[i]), i);
    }
    return nullptr;
}

json HidDevices::SaveState() const {
    // Starts from the loaded state, so entries of devices that have not been added survive the
    // next save.
    json s = m_pendingState.is_object() ? m_pendingState : json::object();
    for (const auto& d : m_devices) {
        json one = d->Behaviour().SaveState();
        if (!one.is_null()) s[d->Spec().name] = std::move(one);
    }
    return s;
}

// Keeps the state for devices added later and passes entries to those already here. A non-object
// is ignored, and devices without an entry are left as they are.
void HidDevices::LoadState(const json& state) {
    if (!state.is_object()) return;
    m_pendingState = state;
    for (auto& d : m_devices)
        if (state.contains(d->Spec().name)) d->Behaviour().LoadState(state[d->Spec().name]);
}

}  // namespace sim
