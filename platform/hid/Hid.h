// HID devices: one record per top-level collection of every present HID
// device, and open connections to them for reports.
//
// Each record carries a Windows-style interface path and hardware id, built
// the way the system names HID collections, so that callers that find their
// device by a piece of that text work unchanged:
//   path         \\?\hid#vid_0b05&pid_181c&mi_01&col03#8&1a2b3c4d&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}
//   hardware id  HID\VID_0B05&PID_181C&REV_4201&MI_01&Col03
// "mi_NN" appears for a device that is one interface of a composite USB
// device, "colNN" only for a device with more than one top-level
// collection. Paths compare without regard to ASCII case when opened.
//
// Report lengths count the report id byte, also for a device that uses no
// report ids (its reports then go with id 0 in byte 0); a collection without
// reports of a kind has the length 0 for that kind.
//
// On the virtual rig the devices are the rig's (rig/RigBackend.h); the Linux
// backend lists hidraw devices through hidapi, reads the report descriptors
// from sysfs and talks to the hidraw nodes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// A report padded with zeros to the collection's report length; false when
// it is empty, null or longer than that length.
bool FitReport(const uint8_t* report, size_t length, size_t capacity, std::vector<uint8_t>& out);

// The HID interface class of the system, as the paths end with it.
inline constexpr char kHidInterfaceClass[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

struct HidDeviceRecord {
    std::string path;        // the interface path (above)
    std::string hardwareId;  // the first hardware id (above)
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t version = 0;     // the device release number
    int interfaceNumber = -1; // the USB interface, -1 when not one of a composite device
    int collection = 0;       // 1-based; 0 when the device has a single top-level collection
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
    std::wstring manufacturer;
    std::wstring product;
    std::wstring serialNumber;
};

enum class HidResult {
    Ok,
    TimedOut,   // the time-out passed first; the transfer was abandoned
    Cancelled,  // Cancel() ended it
    Failed,     // the device refused it, or the report does not fit the collection
    Gone,       // the device is no longer there
};

const char* HidResultName(HidResult result);

// How long a feature report or an input report on demand, and a close, wait
// for a device that holds the call (a write has a time-out of its own); a
// call that takes longer is abandoned with TimedOut.
inline constexpr uint32_t kHidCallTimeoutMs = 500;

// An open connection to one collection. Every connection receives its own
// copy of each input report that arrives while it is open, in order; at most
// kHidInputQueue of them wait, the oldest going first. Calls on one
// connection may come from several threads; Cancel() is meant to come from
// another thread than the one waiting.
class HidConnection {
public:
    static constexpr size_t kHidInputQueue = 32;

    virtual ~HidConnection();
    virtual const HidDeviceRecord& Record() const = 0;
    // Sends an output report: byte 0 is the report id, at most the output
    // report length in all (shorter reports are padded with zeros).
    virtual HidResult Write(const uint8_t* report, size_t length, uint32_t timeoutMs) = 0;
    // The next input report into buffer (byte 0 the report id); received is
    // its length, cut to capacity. kWaitForever (Clock.h) waits without end.
    virtual HidResult Read(uint8_t* buffer, size_t capacity, size_t& received, uint32_t timeoutMs) = 0;
    // Feature reports and the input report on demand: buffer[0] holds the
    // report id on entry; length is at most the collection's length of the
    // kind. The answer fills buffer.
    virtual HidResult GetFeature(uint8_t* buffer, size_t length) = 0;
    virtual HidResult SetFeature(const uint8_t* report, size_t length) = 0;
    virtual HidResult GetInputReport(uint8_t* buffer, size_t length) = 0;
    // Ends the reads and writes waiting now with Cancelled; later calls wait
    // as usual.
    virtual void Cancel() = 0;
};

class HidSource {
public:
    virtual ~HidSource();
    virtual std::vector<HidDeviceRecord> Enumerate() = 0;
    // Null when no present collection has the path.
    virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
};

// The present collections, in the order of their devices.
std::vector<HidDeviceRecord> EnumerateHid();
// Opens a collection by its interface path (ASCII case does not matter).
std::unique_ptr<HidConnection> OpenHid(const std::string& path);
// Null restores the default: the rig's devices when a rig is current, else
// the system's. The caller keeps ownership.
void SetHidSource(HidSource* source);

// --- what the backends share ------------------------------------------------

// The naming above. instance stands for the device's place (the second part
// of the path); collectionCount is the device's number of top-level
// collections, index its 0-based collection.
struct HidNaming {
    uint16_t vendorId = 0, productId = 0, version = 0;
    int interfaceNumber = -1;
    uint32_t instance = 0;
    size_t collectionCount = 1;
    size_t index = 0;
};
std::string HidInterfacePath(const HidNaming& n);
std::string HidHardwareId(const HidNaming& n);
// The instance of a place given as text (a sysfs path, a serial number).
uint32_t HidInstanceOf(const std::string& place);
bool HidPathsEqual(const std::string& a, const std::string& b);

// One top-level collection as a report descriptor gives it.
struct HidCollectionCaps {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
    bool reportIds = false;        // the descriptor numbers its reports
    std::vector<uint8_t> inputIds;  // the ids of the collection's input reports
};
// The top-level collections of a report descriptor. False for a descriptor
// that is cut short or whose collections do not close.
bool ParseHidReportDescriptor(const uint8_t* data, size_t length, std::vector<HidCollectionCaps>& out);

// A connection over an open hidraw node, which it owns (and closes) from
// then on. Reports go through the node's read and write, feature reports
// and the input report on demand through its ioctls; so a socket pair of
// packets stands in for a node where only reports matter.
std::unique_ptr<HidConnection> OpenHidrawConnection(int fd, HidDeviceRecord record, HidCollectionCaps caps);

// The Linux backend: hidraw devices listed through hidapi, their report
// descriptors from sysfs (<hidrawClass>/hidrawN/device/report_descriptor).
class HidrawSource final : public HidSource {
public:
    explicit HidrawSource(std::string hidrawClass = "/sys/class/hidraw");
    std::vector<HidDeviceRecord> Enumerate() override;
    std::unique_ptr<HidConnection> Open(const std::string& path) override;

private:
    struct Node {
        HidDeviceRecord record;
        HidCollectionCaps caps;
        std::string devicePath;  // /dev/hidrawN
    };
    std::vector<Node> List();

    std::string m_hidrawClass;
};

}  // namespace plat
