// The Linux backend of the HID devices: hidapi lists the hidraw devices and
// their strings; sysfs gives the report descriptors, which give the
// top-level collections and their report lengths. A connection works on the
// hidraw node itself: reads and writes of reports, ioctls for feature
// reports and the input report on demand.
//
// A read waits in the kernel (poll on the node) in short slices of real
// time, so that Cancel() ends it; a zero time-out takes what is queued
// already. A write, and an ioctl of the reports on demand, goes to the node
// from a worker thread of the connection, because the kernel waits for the
// device there (up to the USB time-out) whatever the node is told: the
// caller waits for it on the injectable clock at most its time-out (a
// write's own, kHidCallTimeoutMs for the others). A call abandoned there
// still goes out and finishes on its own, while the next one waits its turn;
// a close waits for it no longer than kHidCallTimeoutMs either.
#include <dlfcn.h>
#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <limits.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <pthread.h>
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

// What a connection shares with its worker thread: the node, which the
// last of the two closes, and the one call between a caller and the worker.
// A worker that a close did not wait for still owns the node until the call
// it is in returns.
struct HidrawNode {
    explicit HidrawNode(int fd) : fd(fd) {}
    ~HidrawNode() { ::close(fd); }

    // The one call between a caller and the worker.
    enum class Slot { Free, Queued, Busy, Done };

    const int fd;
    std::mutex mutex;  // the fields below
    std::condition_variable_any cv;
    Slot slot = Slot::Free;
    bool abandoned = false;  // its caller has given up on the call in the slot
    unsigned long request = 0;  // an ioctl; 0 for a write of the report
    std::vector<uint8_t> data;  // the report, and what an ioctl gives back
    HidResult result = HidResult::Ok;
    uint64_t cancels = 0;
    bool closing = false;
    bool ended = false;  // the worker has returned
};

// Keeps the module that holds this code loaded for good: a worker left
// behind in the kernel returns into it after its connection is gone, also
// when the program unloads the module meanwhile.
void KeepThisModule() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&KeepThisModule), &info) == 0 || !info.dli_fname) return;
    ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

class HidrawConnection final : public HidConnection {
public:
    HidrawConnection(int fd, HidDeviceRecord record, HidCollectionCaps caps)
        : m_node(std::make_shared<HidrawNode>(fd)), m_record(std::move(record)), m_caps(std::move(caps)) {}
    // Waits for a call that is still in the kernel at most kHidCallTimeoutMs;
    // a worker still held then is left to finish on its own.
    ~HidrawConnection() override {
        HidrawNode& node = *m_node;
        std::unique_lock<std::mutex> l(node.mutex);
        node.closing = true;
        node.cv.notify_all();
        if (!m_worker.joinable()) return;
        GetClock().WaitFor(l, node.cv, kHidCallTimeoutMs, [&] { return node.ended; });
        const bool ended = node.ended;
        l.unlock();
        if (ended) {
            m_worker.join();
            return;
        }
        KeepThisModule();
        m_worker.detach();
    }

    const HidDeviceRecord& Record() const override { return m_record; }

    HidResult Write(const uint8_t* report, size_t length, uint32_t timeoutMs) override {
        std::vector<uint8_t> out;
        if (!plat::FitReport(report, length, m_record.outputReportLength, out)) return HidResult::Failed;
        return Call(0, out, timeoutMs);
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
        return Get(HIDIOCGFEATURE(length), buffer, length);
    }

    HidResult SetFeature(const uint8_t* report, size_t length) override {
        std::vector<uint8_t> out;
        if (!plat::FitReport(report, length, m_record.featureReportLength, out)) return HidResult::Failed;
        return Call(HIDIOCSFEATURE(out.size()), out, kHidCallTimeoutMs);
    }

    HidResult GetInputReport(uint8_t* buffer, size_t length) override {
        if (!buffer || length == 0 || length > m_record.inputReportLength) return HidResult::Failed;
        return Get(HIDIOCGINPUT(length), buffer, length);
    }

    void Cancel() override {
        ++m_cancels;
        {
            std::lock_guard<std::mutex> l(m_node->mutex);
            ++m_node->cancels;
        }
        m_node->cv.notify_all();
    }

private:
    using Slot = HidrawNode::Slot;

    HidResult Get(unsigned long request, uint8_t* buffer, size_t length) {
        std::vector<uint8_t> data(buffer, buffer + length);
        const HidResult r = Call(request, data, kHidCallTimeoutMs);
        if (r == HidResult::Ok) std::memcpy(buffer, data.data(), length);
        return r;
    }

    // One call through the worker (a write, or an ioctl), waited for at most
    // timeoutMs on the injectable clock: the turn behind a call still in the
    // kernel, then the call itself. data is the call's buffer, filled by an
    // ioctl that answers. A call abandoned at its time-out still goes to the
    // kernel (it may be there already) and finishes unseen.
    HidResult Call(unsigned long request, std::vector<uint8_t>& data, uint32_t timeoutMs) {
        HidrawNode& node = *m_node;
        Clock& clock = GetClock();
        const uint32_t start = clock.TickMs();
        std::unique_lock<std::mutex> l(node.mutex);
        if (!m_worker.joinable()) {
            try {
                m_worker = std::thread(&HidrawConnection::WorkLoop, m_node);
            } catch (const std::system_error&) {
                return HidResult::Failed;
            }
        }
        const uint64_t cancels = node.cancels;
        auto cancelled = [&] { return node.cancels != cancels; };
        clock.WaitFor(l, node.cv, timeoutMs, [&] { return node.slot == Slot::Free || cancelled(); });
        if (cancelled()) return HidResult::Cancelled;
        if (node.slot != Slot::Free) return HidResult::TimedOut;
        node.request = request;
        node.data = std::move(data);
        node.slot = Slot::Queued;
        node.abandoned = false;
        node.cv.notify_all();
        uint32_t left = Clock::kWaitForever;
        if (timeoutMs != Clock::kWaitForever) {
            const uint32_t spent = clock.TickMs() - start;
            left = spent < timeoutMs ? timeoutMs - spent : 0;
        }
        clock.WaitFor(l, node.cv, left, [&] { return node.slot == Slot::Done || cancelled(); });
        if (node.slot == Slot::Done) {
            node.slot = Slot::Free;
            data = std::move(node.data);
            node.cv.notify_all();
            return node.result;
        }
        node.abandoned = true;
        return cancelled() ? HidResult::Cancelled : HidResult::TimedOut;
    }

    static void WorkLoop(std::shared_ptr<HidrawNode> shared) {
        pthread_setname_np(pthread_self(), "liro-hidraw");
        HidrawNode& node = *shared;
        std::unique_lock<std::mutex> l(node.mutex);
        for (;;) {
            node.cv.wait(l, [&] { return node.slot == Slot::Queued || node.closing; });
            if (node.closing) break;
            std::vector<uint8_t> data = std::move(node.data);
            const unsigned long request = node.request;
            node.slot = Slot::Busy;
            l.unlock();
            int n;
            do {
                n = request == 0 ? static_cast<int>(::write(node.fd, data.data(), data.size()))
                                 : ::ioctl(node.fd, request, data.data());
            } while (n < 0 && errno == EINTR);
            l.lock();
            node.result = n < 0 ? HidResult::Failed : HidResult::Ok;
            node.data = std::move(data);
            node.slot = node.abandoned ? Slot::Free : Slot::Done;
            node.cv.notify_all();
        }
        node.ended = true;
        node.cv.notify_all();
    }

    // One report of the node, waiting at most sliceMs for it: its length,
    // 0 for none, -1 when the node is gone.
    ssize_t ReadNode(uint8_t* into, size_t room, int sliceMs) {
        pollfd p{m_node->fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, sliceMs);
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0) return 0;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
        const ssize_t n = ::read(m_node->fd, into, room);
        if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
        return n;
    }

    const std::shared_ptr<HidrawNode> m_node;
    const HidDeviceRecord m_record;
    const HidCollectionCaps m_caps;
    std::mutex m_readMutex;
    std::atomic<uint64_t> m_cancels{0};  // for the reads
    std::thread m_worker;  // started by the first call; guarded by the node's mutex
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
