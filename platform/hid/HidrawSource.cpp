// The Linux backend of the HID devices: hidapi lists the hidraw devices and
// their strings; sysfs gives the report descriptors, which give the
// top-level collections and their report lengths. A connection works on the
// hidraw node itself: reads and writes of reports, ioctls for feature
// reports and the input report on demand.
//
// A read waits in the kernel (poll on the node) in short slices of real
// time, so that Cancel() ends it; a zero time-out takes what is queued
// already. A write goes to the node from a writer thread of the
// connection, because the kernel's write waits for the device (up to the
// USB time-out) whatever the node is told: the caller waits for it on the
// injectable clock at most its time-out. A write abandoned there still goes
// out and finishes on its own, while the next one waits its turn.
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <limits.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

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
    HidrawConnection(int fd, HidDeviceRecord record, HidCollectionCaps caps)
        : m_fd(fd), m_record(std::move(record)), m_caps(std::move(caps)) {}
    // Waits for a write that is still in the kernel.
    ~HidrawConnection() override {
        {
            std::lock_guard<std::mutex> l(m_writeMutex);
            m_closing = true;
        }
        m_writeCv.notify_all();
        if (m_writer.joinable()) m_writer.join();
        ::close(m_fd);
    }

    const HidDeviceRecord& Record() const override { return m_record; }

    HidResult Write(const uint8_t* report, size_t length, uint32_t timeoutMs) override {
        std::vector<uint8_t> out;
        if (!plat::FitReport(report, length, m_record.outputReportLength, out)) return HidResult::Failed;
        Clock& clock = GetClock();
        const uint32_t start = clock.TickMs();
        std::unique_lock<std::mutex> l(m_writeMutex);
        if (!m_writer.joinable()) {
            try {
                m_writer = std::thread(&HidrawConnection::WriteLoop, this);
            } catch (const std::system_error&) {
                return HidResult::Failed;
            }
        }
        const uint64_t cancels = m_cancels.load();
        auto cancelled = [&] { return m_cancels.load() != cancels; };
        // A write abandoned at its time-out may still be in the kernel.
        clock.WaitFor(l, m_writeCv, timeoutMs, [&] { return m_slot == Slot::Free || cancelled(); });
        if (cancelled()) return HidResult::Cancelled;
        if (m_slot != Slot::Free) return HidResult::TimedOut;
        m_report = std::move(out);
        m_slot = Slot::Queued;
        m_abandoned = false;
        m_writeCv.notify_all();
        uint32_t left = Clock::kWaitForever;
        if (timeoutMs != Clock::kWaitForever) {
            const uint32_t spent = clock.TickMs() - start;
            left = spent < timeoutMs ? timeoutMs - spent : 0;
        }
        clock.WaitFor(l, m_writeCv, left, [&] { return m_slot == Slot::Done || cancelled(); });
        if (m_slot == Slot::Done) {
            m_slot = Slot::Free;
            m_writeCv.notify_all();
            return m_result;
        }
        // The report still goes out (it may be in the kernel already); its
        // result goes unseen.
        m_abandoned = true;
        return cancelled() ? HidResult::Cancelled : HidResult::TimedOut;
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
            bool last = false;  // the time is up: what is queued still counts
            if (timeoutMs != Clock::kWaitForever) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count();
                last = spent >= timeoutMs;
                slice = last ? 0 : static_cast<int>(std::min<int64_t>(slice, timeoutMs - spent));
            }
            // Unnumbered reports come without the id byte; the callers see it as 0.
            uint8_t* into = m_caps.reportIds ? in.data() : in.data() + 1;
            const size_t room = m_caps.reportIds ? in.size() : in.size() - 1;
            const ssize_t n = ReadNode(into, room, slice);
            if (n < 0) return HidResult::Gone;
            if (n == 0) {
                if (last) return HidResult::TimedOut;
                continue;
            }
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
        return Ioctl(HIDIOCGFEATURE(length), buffer);
    }

    HidResult SetFeature(const uint8_t* report, size_t length) override {
        std::vector<uint8_t> out;
        if (!plat::FitReport(report, length, m_record.featureReportLength, out)) return HidResult::Failed;
        return Ioctl(HIDIOCSFEATURE(out.size()), out.data());
    }

    HidResult GetInputReport(uint8_t* buffer, size_t length) override {
        if (!buffer || length == 0 || length > m_record.inputReportLength) return HidResult::Failed;
        return Ioctl(HIDIOCGINPUT(length), buffer);
    }

    void Cancel() override {
        {
            std::lock_guard<std::mutex> l(m_writeMutex);
            ++m_cancels;
        }
        m_writeCv.notify_all();
    }

private:
    // The one report between a writer and the writer thread.
    enum class Slot { Free, Queued, Writing, Done };

    void WriteLoop() {
        std::unique_lock<std::mutex> l(m_writeMutex);
        for (;;) {
            m_writeCv.wait(l, [&] { return m_slot == Slot::Queued || m_closing; });
            if (m_closing) return;
            const std::vector<uint8_t> report = std::move(m_report);
            m_slot = Slot::Writing;
            l.unlock();
            ssize_t n;
            do {
                n = ::write(m_fd, report.data(), report.size());
            } while (n < 0 && errno == EINTR);
            l.lock();
            m_result = n < 0 ? HidResult::Failed : HidResult::Ok;
            m_slot = m_abandoned ? Slot::Free : Slot::Done;
            m_writeCv.notify_all();
        }
    }

    // One report of the node, waiting at most sliceMs for it: its length,
    // 0 for none, -1 when the node is gone.
    ssize_t ReadNode(uint8_t* into, size_t room, int sliceMs) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, sliceMs);
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0) return 0;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
        const ssize_t n = ::read(m_fd, into, room);
        if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
        return n;
    }

    HidResult Ioctl(unsigned long request, void* data) {
        return ::ioctl(m_fd, request, data) < 0 ? HidResult::Failed : HidResult::Ok;
    }

    const int m_fd;
    const HidDeviceRecord m_record;
    const HidCollectionCaps m_caps;
    std::mutex m_readMutex;
    std::atomic<uint64_t> m_cancels{0};
    std::mutex m_writeMutex;  // the fields below
    std::condition_variable_any m_writeCv;
    std::thread m_writer;
    Slot m_slot = Slot::Free;
    bool m_abandoned = false;  // its writer has given up on the report in the slot
    std::vector<uint8_t> m_report;
    HidResult m_result = HidResult::Ok;
    bool m_closing = false;
};

}  // namespace

std::unique_ptr<HidConnection> OpenHidrawConnection(int fd, HidDeviceRecord record, HidCollectionCaps caps) {
    return std::make_unique<HidrawConnection>(fd, std::move(record), std::move(caps));
}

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
        const int fd = ::open(n.devicePath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return nullptr;
        return OpenHidrawConnection(fd, std::move(n.record), std::move(n.caps));
    }
    return nullptr;
}

}  // namespace plat
