// The I/O port space of the rig. Models claim port ranges; a port nobody
// claimed reads as all ones and ignores writes, as on a real bus.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "RigCpu.h"

namespace sim {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    // size is 1, 2 or 4 bytes.
    virtual uint32_t In(uint16_t port, int size) = 0;
    virtual void Out(uint16_t port, int size, uint32_t value) = 0;
};

struct PortAccess {
    uint16_t port;
    int size;
    bool write;
    uint32_t value;
};

class PortSpace {
public:
    explicit PortSpace(RigMutex& mutex) : m_mutex(mutex) {}

    // Claims [first, first + count). Throws std::logic_error on an overlap.
    void Claim(uint16_t first, uint16_t count, PortDevice* device);
    void Release(PortDevice* device);
    PortDevice* Owner(uint16_t port) const;

    uint32_t In(uint16_t port, int size);
    void Out(uint16_t port, int size, uint32_t value);

    // Counting for tests and benchmarks.
    uint64_t AccessCount() const { return m_count; }
    uint64_t AccessCount(uint16_t port) const;
    void ResetCounts();
    // While enabled (off by default), adds up the time that the accesses
    // spend in the port space and its devices, on the monotonic clock:
    // what the rig itself costs the thread that reaches its ports.
    void SetTiming(bool on);
    uint64_t TimeNs() const { return m_timeNs; }
    // Keeps every access in order while enabled (off by default).
    void SetLogging(bool on);
    std::vector<PortAccess> TakeLog();

private:
    struct Range {
        uint16_t first;
        uint32_t end;  // one past the last port
        PortDevice* device;
    };
    const Range* Find(uint16_t port) const;
    void Note(uint16_t port, int size, bool write, uint32_t value);

    RigMutex& m_mutex;
    std::vector<Range> m_ranges;
    uint64_t m_count = 0;
    std::map<uint16_t, uint64_t> m_perPort;
    bool m_logging = false;
    bool m_timing = false;
    uint64_t m_timeNs = 0;
    std::vector<PortAccess> m_log;
};

// Port 0xED: the I/O delay port. Reads give 0xFF, writes vanish; both count.
class DelayPort final : public PortDevice {
public:
    uint32_t In(uint16_t, int) override { return 0xFFFFFFFFu; }
    void Out(uint16_t, int, uint32_t) override {}
};

}  // namespace sim
