// The headset's USB HID-to-I2C bridge. HidControl finds the bridge's HID
// interface by vendor and product id and opens it twice: one connection
// for the output reports and the input reports fetched on demand, one for
// the reader thread, which watches the interrupt pipe for the bridge's
// data-ready notification. Bytes move to and from the LED chip behind the
// bridge one chip register per pass, through the bridge's I2C command block.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "event/Event.h"
#include "hid/Hid.h"

namespace headset {

class HidControl {
public:
    static constexpr size_t kReportLength = 16;
    static constexpr size_t kReadBufferLength = 1024;
    static constexpr uint32_t kWriteTimeoutMs = 500;
    static constexpr uint32_t kDataReadyTimeoutMs = 2000;
    static constexpr uint32_t kPassPauseMs = 10;
    static constexpr int kIdlePolls = 4;
    static constexpr uint8_t kChipAddress = 0x52;

    HidControl();
    // Stops a reader thread that still runs and closes the device.
    virtual ~HidControl();
    HidControl(const HidControl&) = delete;
    HidControl& operator=(const HidControl&) = delete;

    // Finds and opens the first HID interface with these ids; true when one
    // was found. The device that was open before is closed first.
    bool OpenDevice(uint16_t vendorId, uint16_t productId);
    // Starts the reader thread; false when one runs already, when the device
    // is not open or the thread cannot be created.
    bool StartReadThread();
    // Stops the reader thread and closes both connections; always true. A
    // transfer on another thread does not hold it beyond the one call of
    // the connection it is in (which ends at its time-out): the transfer
    // fails at its next step, and a wait for the bridge's notification ends
    // at once.
    bool CloseDevice();
    // Moves count bytes between buffer and the chip registers reg ..
    // reg+count-1, one register per pass. False for a null buffer, a count
    // below 1, or a pass that failed.
    bool I2cTransfer(int count, bool write, int reg, uint8_t* buffer);

    bool IsOpen() const;
    bool ReaderRunning() const;
    // Whether the open connection still works: its reader runs and the
    // bridge answers an input report. A connection that fails is closed.
    bool Responds();

private:
    // With m_transfer held: the session of a transfer that starts now.
    void BeginSession();
    // With m_lock held: the connection of this session, null once a close
    // began.
    plat::HidConnection* SessionConnection() const;
    bool WriteReport(const uint8_t* report);
    // True for Ok; a failure that leaves the connection dead closes it.
    bool Judge(plat::HidResult result);
    bool WriteRegister(uint8_t reg, uint8_t value);
    bool WriteRegisters(uint8_t first, const uint8_t* data, uint8_t count);
    bool WriteReadRequest(uint16_t address, uint8_t count);
    bool FetchInput(uint8_t (&report)[kReportLength]);
    bool SendI2cCommand();
    bool WaitI2cIdle();
    bool ReadI2cData(int count, uint8_t* out);
    void ReadLoop(plat::HidConnection* connection, size_t length);
    void StopReader();

    // Serialises the transfers (and the probe of Responds), held across
    // their waits; taken before m_lock.
    std::mutex m_transfer;
    // Guards the connections and the reader, held for one call of a
    // connection at a time, and across the opening and closing.
    mutable std::recursive_mutex m_lock;
    // How many closes have begun; a transfer goes on only while none began
    // after its start (m_session, guarded by m_transfer).
    std::atomic<uint64_t> m_closes{0};
    uint64_t m_session = 0;
    std::unique_ptr<plat::HidConnection> m_write;  // reports and fetches on demand
    std::unique_ptr<plat::HidConnection> m_read;   // the reader thread's
    std::thread m_reader;
    plat::AutoResetEvent m_stop;
    plat::ManualResetEvent m_dataReady;
    plat::ManualResetEvent m_readerEnded;
    std::array<uint8_t, 21> m_block{};  // the I2C command block, bridge registers 0x80..0x94
    uint8_t m_chipAddress = kChipAddress;
};

}  // namespace headset
