// An SMBus segment: the wire that a host model drives, with the devices on
// it. Devices answer at 8-bit addresses (bit 0 ignored); an address without
// a device does not acknowledge. Several devices may answer at one address:
// writes reach all of them and reads are wired-AND, as on a real bus.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RigCpu.h"

namespace sim {

enum class SmbusStatus {
    Ok,
    NoAck,        // nobody answered the address (or a data byte was refused)
    DeviceError,  // the device refused the command
    Collision,    // arbitration lost on the wire
};

const char* ToString(SmbusStatus status);

enum class SmbusOp { Quick, WriteByte, ReadByte, WriteWord, ReadWord, WriteBlock, ReadBlock };

const char* ToString(SmbusOp op);

class SmbusSegment;

// A device model. Word transfers carry their two data bytes in wire order.
class SmbusDevice {
public:
    virtual ~SmbusDevice() = default;

    // Whether the device acknowledges its address now (also the quick
    // command's answer).
    virtual bool Acknowledge(bool /*read*/) { return true; }
    virtual SmbusStatus WriteByte(uint8_t command, uint8_t value);
    virtual SmbusStatus ReadByte(uint8_t command, uint8_t& value);
    virtual SmbusStatus WriteWord(uint8_t command, uint8_t first, uint8_t second);
    virtual SmbusStatus ReadWord(uint8_t command, uint8_t& first, uint8_t& second);
    virtual SmbusStatus WriteBlock(uint8_t command, const std::vector<uint8_t>& data);
    // The device decides how many bytes it returns.
    virtual SmbusStatus ReadBlock(uint8_t command, std::vector<uint8_t>& data);

    SmbusSegment* Segment() const { return m_segment; }
    uint8_t Address() const { return m_address; }

protected:
    // Moves the device to another address on its segment (takes effect for
    // the next transfer).
    void MoveTo(uint8_t address);

private:
    friend class SmbusSegment;
    SmbusSegment* m_segment = nullptr;
    uint8_t m_address = 0;
};

// A register file: byte and word data read and write 256 registers; block
// reads return `blockLength` bytes from the command's register on.
class RegisterFileDevice : public SmbusDevice {
public:
    explicit RegisterFileDevice(size_t blockLength = 8) : m_blockLength(blockLength) {}
    SmbusStatus WriteByte(uint8_t command, uint8_t value) override;
    SmbusStatus ReadByte(uint8_t command, uint8_t& value) override;
    SmbusStatus WriteWord(uint8_t command, uint8_t first, uint8_t second) override;
    SmbusStatus ReadWord(uint8_t command, uint8_t& first, uint8_t& second) override;
    SmbusStatus WriteBlock(uint8_t command, const std::vector<uint8_t>& data) override;
    SmbusStatus ReadBlock(uint8_t command, std::vector<uint8_t>& data) override;

    uint8_t regs[256] = {};
    size_t m_blockLength;
};

struct SmbusTransfer {
    uint8_t address;  // 8-bit, bit 0 clear
    SmbusOp op;
    uint8_t command;
    std::vector<uint8_t> data;  // written, or read back
    SmbusStatus status;
};

class SmbusSegment {
public:
    SmbusSegment(std::string name, RigMutex& mutex);
    ~SmbusSegment();

    const std::string& Name() const { return m_name; }

    void Attach(uint8_t address, std::shared_ptr<SmbusDevice> device);
    void Detach(const SmbusDevice* device);
    std::vector<std::shared_ptr<SmbusDevice>> DevicesAt(uint8_t address) const;
    std::vector<std::shared_ptr<SmbusDevice>> Devices() const;

    SmbusStatus Quick(uint8_t address, bool read);
    SmbusStatus WriteByte(uint8_t address, uint8_t command, uint8_t value);
    SmbusStatus ReadByte(uint8_t address, uint8_t command, uint8_t& value);
    SmbusStatus WriteWord(uint8_t address, uint8_t command, uint8_t first, uint8_t second);
    SmbusStatus ReadWord(uint8_t address, uint8_t command, uint8_t& first, uint8_t& second);
    SmbusStatus WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data);
    SmbusStatus ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data);

    // The next `count` transfers to `address` end with `status` instead of
    // reaching the device (collision, device error, no acknowledge).
    void InjectFault(uint8_t address, SmbusStatus status, int count = 1);

    // Every transfer that was put on the wire, in order: kept only once a
    // test or a tool asks for it with SetLogging(true), at most 100000
    // entries. A rig that runs a program keeps none, so that its memory
    // stays the program's.
    std::vector<SmbusTransfer> Log() const;
    std::vector<SmbusTransfer> TakeLog();
    void SetLogging(bool on);
    // Bytes on the wire (address, command, count and data bytes, repeated
    // address of reads), for timing at a given bus clock.
    uint64_t WireBytes() const { return m_wireBytes; }
    void ResetWireBytes() { m_wireBytes = 0; }

private:
    friend class SmbusDevice;
    template <class Fn>
    SmbusStatus Dispatch(uint8_t address, SmbusOp op, uint8_t command, std::vector<uint8_t> logged,
                         bool addressedForRead, std::vector<uint8_t>* readOut, Fn&& fn);
    void Move(SmbusDevice* device, uint8_t address);
    void Record(SmbusTransfer t);

    std::string m_name;
    RigMutex& m_mutex;
    std::multimap<uint8_t, std::shared_ptr<SmbusDevice>> m_devices;
    std::map<uint8_t, std::pair<SmbusStatus, int>> m_faults;
    bool m_logging = false;
    std::vector<SmbusTransfer> m_log;
    uint64_t m_wireBytes = 0;
};

// Bus time in microseconds for a number of wire bytes at a clock in kHz:
// nine clocks per byte (eight bits and the acknowledge).
inline double SmbusMicroseconds(uint64_t wireBytes, double kHz = 100.0) {
    return static_cast<double>(wireBytes) * 9.0 * 1000.0 / kHz;
}

}  // namespace sim
