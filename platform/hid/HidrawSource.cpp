// The Linux backend of the HID devices: hidapi over hidraw for the devices,
// their strings and their reports; sysfs for the report descriptors, which
// give the top-level collections and their report lengths.
//
// The waits here are the kernel's (poll on the hidraw node), so they run in
// real time. A read waits in short slices so that Cancel() ends it; a write
// is done by the kernel in one go (it has its own USB time-outs), so its
// time-out is not applied.
#include <hidapi/hidapi.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "clock/Clock.h"
#include "hid/Hid.h"

namespace plat {
namespace {

constexpr int kReadSliceMs = 20;

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The place of the device: the sysfs folder above the HID device (the USB
// interface), which stays the same across a re-plug into the same port.
std::string PlaceOf(const std::string& deviceLink) {
    char resolved[PATH_MAX];
    if (!::realpath(deviceLink.c_str(), resolved)) return deviceLink;
    std::string p = resolved;
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(0, slash);
}

std::wstring Text(const wchar_t* s) { return s ? std::wstring(s) : std::wstring(); }

class HidrawConnection final : public HidConnection {
public:
    HidrawConnection(hid_device* device, HidDeviceRecord record, HidCollectionCaps caps)
        : m_device(device), m_record(std::move(record)), m_caps(std::move(caps)) {}
    ~HidrawConnection() override { hid_close(m_device); }

    const HidDeviceRecord& Record() const override { return m_record; }

    HidResult Write(const uint8_t* report, size_t length, uint32_t) override {
        std::vector<uint8_t> out;
        if (!plat::FitReport(report, length, m_record.outputReportLength, out)) return HidResult::Failed;
        std::lock_guard<std::mutex> l(m_writeMutex);
        return hid_write(m_device, out.data(), out.size()) < 0 ? HidResult::Failed : HidResult::Ok;
    }

    HidResult Read(uint8_t* buffer, size_t capacity, size_t& received, uint32_t timeoutMs) override {
        received = 0;
        if (!buffer || capacity == 0) return HidResult::Failed;
        const uint64_t generation = m_cancels.load();
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> in(std::max<size_t>(m_record.inputReportLength, 2) + 1);
        std::lock_guard<std::mutex> l(m_readMutex);
        for (;;) {
            if (m_cancels.load() != generation) return HidResult::Cancelled;
            int slice = kReadSliceMs;
            if (timeoutMs != Clock::kWaitForever) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count();
                if (spent >= timeoutMs) return HidResult::TimedOut;
                slice = static_cast<int>(std::min<int64_t>(slice, timeoutMs - spent));
            }
            // Unnumbered reports come without the id byte; the callers see it as 0.
            uint8_t* into = m_caps.reportIds ? in.data() : in.data() + 1;
            const size_t room = m_caps.reportIds ? in.size() : in.size() - 1;
            const int n = hid_read_timeout(m_device, into, room, slice);
            if (n < 0) return HidResult::Gone;
            if (n == 0) continue;
            size_t total = static_cast<size_t>(n);
            if (!m_caps.reportIds) {
                in[0] = 0;
                ++total;
            } else if (!m_caps.inputIds.empty() &&
                       std::find(m_caps.inputIds.begin(), m_caps.inputIds.end(), in[0]) == m_caps.inputIds.end()) {
                continue;  // a report of another collection of the device
            }
            received = std::min(total, capacity);
            std::memcpy(buffer, in.data(), received);
            return HidResult::Ok;
        }
    }

    HidResult GetFeature(uint8_t* buffer, size_t length) override {
        if (!buffer || length == 0 || length > m_record.featureReportLength) return HidResult::Failed;
        return hid_get_feature_report(m_device, buffer, length) < 0 ? HidResult::Failed : HidResult::Ok;
    }

    HidResult SetFeature(const uint8_t* report, size_t length) override {
        std::vector<uint8_t> out;
        if (!plat::FitReport(report, length, m_record.featureReportLength, out)) return HidResult::Failed;
        return hid_send_feature_report(m_device, out.data(), out.size()) < 0 ? HidResult::Failed : HidResult::Ok;
    }

    HidResult GetInputReport(uint8_t* buffer, size_t length) override {
        if (!buffer || length == 0 || length > m_record.inputReportLength) return HidResult::Failed;
        return hid_get_input_report(m_device, buffer, length) < 0 ? HidResult::Failed : HidResult::Ok;
    }

    void Cancel() override { ++m_cancels; }

private:

    hid_device* m_device;
    const HidDeviceRecord m_record;
    const HidCollectionCaps m_caps;
    std::mutex m_writeMutex, m_readMutex;
    std::atomic<uint64_t> m_cancels{0};
};

}  // namespace

HidrawSource::HidrawSource(std::string hidrawClass) : m_hidrawClass(std::move(hidrawClass)) {}

std::vector<HidrawSource::Node> HidrawSource::List() {
    std::vector<Node> nodes;
    hid_device_info* all = hid_enumerate(0, 0);
    std::vector<std::string> seen;
    for (hid_device_info* d = all; d; d = d->next) {
        if (!d->path) continue;
        const std::string devicePath = d->path;
        if (std::find(seen.begin(), seen.end(), devicePath) != seen.end()) continue;  // one entry per usage
        seen.push_back(devicePath);
        const std::string sysfs = m_hidrawClass + "/" + BaseName(devicePath) + "/device";
        const std::vector<uint8_t> descriptor = ReadAll(sysfs + "/report_descriptor");
        std::vector<HidCollectionCaps> caps;
        if (!ParseHidReportDescriptor(descriptor.data(), descriptor.size(), caps) || caps.empty()) {
            // Without a readable descriptor there is one collection, with no reports known.
            caps.assign(1, HidCollectionCaps{});
            caps[0].usagePage = d->usage_page;
            caps[0].usage = d->usage;
        }
        HidNaming naming;
        naming.vendorId = d->vendor_id;
        naming.productId = d->product_id;
        naming.version = d->release_number;
        naming.interfaceNumber = d->interface_number;
        naming.instance = HidInstanceOf(PlaceOf(sysfs));
        naming.collectionCount = caps.size();
        for (size_t i = 0; i < caps.size(); ++i) {
            naming.index = i;
            Node node;
            HidDeviceRecord& r = node.record;
            r.path = HidInterfacePath(naming);
            r.hardwareId = HidHardwareId(naming);
            r.vendorId = naming.vendorId;
            r.productId = naming.productId;
            r.version = naming.version;
            r.interfaceNumber = naming.interfaceNumber;
            r.collection = caps.size() > 1 ? static_cast<int>(i + 1) : 0;
            r.usagePage = caps[i].usagePage;
            r.usage = caps[i].usage;
            r.inputReportLength = caps[i].inputReportLength;
            r.outputReportLength = caps[i].outputReportLength;
            r.featureReportLength = caps[i].featureReportLength;
            r.manufacturer = Text(d->manufacturer_string);
            r.product = Text(d->product_string);
            r.serialNumber = Text(d->serial_number);
            node.caps = caps[i];
            node.devicePath = devicePath;
            nodes.push_back(std::move(node));
        }
    }
    hid_free_enumeration(all);
    return nodes;
}

std::vector<HidDeviceRecord> HidrawSource::Enumerate() {
    std::vector<HidDeviceRecord> out;
    for (Node& n : List()) out.push_back(std::move(n.record));
    return out;
}

std::unique_ptr<HidConnection> HidrawSource::Open(const std::string& path) {
    for (Node& n : List()) {
        if (!HidPathsEqual(n.record.path, path)) continue;
        hid_device* device = hid_open_path(n.devicePath.c_str());
        if (!device) return nullptr;
        return std::make_unique<HidrawConnection>(device, std::move(n.record), std::move(n.caps));
    }
    return nullptr;
}

}  // namespace plat
