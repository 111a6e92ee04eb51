#include "HidControl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "clock/Clock.h"

namespace headset {
namespace {

constexpr uint8_t kReportId = 0x01;
constexpr uint8_t kReadRequest = 0xFE;
constexpr uint8_t kBlockFirst = 0x80;
constexpr uint8_t kDataArea = 0x83;
constexpr uint8_t kControl = 0x94;
constexpr uint8_t kSetup = 0x95;
constexpr uint8_t kControlReset = 0x50;
constexpr uint8_t kSetupValue = 0x80;
constexpr uint8_t kStart = 0x9A;
constexpr uint8_t kBusy = 0x80;
constexpr uint8_t kNoAck = 0x01;  // status: the chip did not acknowledge the last command
constexpr uint8_t kDataReady = 0x02;
constexpr size_t kBlockCount = 19;  // block byte of the command's byte count
constexpr size_t kBlockStart = 20;

}  // namespace

HidControl::HidControl() = default;

HidControl::~HidControl() { CloseDevice(); }

bool HidControl::OpenDevice(uint16_t vendorId, uint16_t productId) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    CloseDevice();
    for (const plat::HidDeviceRecord& record : plat::EnumerateHid()) {
        if (record.vendorId != vendorId || record.productId != productId) continue;
        std::unique_ptr<plat::HidConnection> write = plat::OpenHid(record.path);
        if (!write) continue;
        std::unique_ptr<plat::HidConnection> read = plat::OpenHid(record.path);
        if (!read) continue;
        m_write = std::move(write);
        m_read = std::move(read);
        return true;
    }
    return false;
}

bool HidControl::StartReadThread() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_reader.joinable() || !m_read) return false;
    // A stop given while no reader ran (a close of a closed device) must not
    // end this one.
    m_stop.Reset();
    m_readerEnded.Reset();
    const size_t length = std::min<size_t>(m_read->Record().inputReportLength, kReadBufferLength);
    try {
        m_reader = std::thread(&HidControl::ReadLoop, this, m_read.get(), length);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void HidControl::ReadLoop(plat::HidConnection* connection, size_t length) {
    std::vector<uint8_t> buffer(kReadBufferLength, 0);
    while (length > 0 && !m_stop.Wait(0)) {
        size_t received = 0;
        const plat::HidResult r = connection->Read(buffer.data(), length, received, plat::Clock::kWaitForever);
        if (r == plat::HidResult::Ok) {
            if (received > 5 && buffer[4] == kDataArea && (buffer[5] & kDataReady)) m_dataReady.Set();
        } else if (r == plat::HidResult::Gone || r == plat::HidResult::Failed) {
            break;  // the device went away: nothing more will come
        }
    }
    m_readerEnded.Set();
}

void HidControl::StopReader() {
    m_stop.Set();
    if (!m_reader.joinable()) return;
    // A cancel reaches only a read that waits already, so it is repeated
    // until the reader has seen the stop.
    while (!m_readerEnded.IsSet()) {
        if (m_read) m_read->Cancel();
        std::this_thread::yield();
    }
    m_reader.join();
}

bool HidControl::CloseDevice() {
    // Told before the lock is taken: a transfer that holds it for a call
    // fails at its next one, and one that waits for the notification wakes.
    ++m_closes;
    m_dataReady.Set();
    std::unique_ptr<plat::HidConnection> write, read;
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        StopReader();
        write = std::move(m_write);
        read = std::move(m_read);
    }
    // The connections close here, outside the lock (unless the caller holds
    // it): a close may wait up to its time-out for a call the kernel holds.
    return true;
}

bool HidControl::IsOpen() const {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_write != nullptr;
}

bool HidControl::ReaderRunning() const {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_reader.joinable() && !m_readerEnded.IsSet();
}

void HidControl::BeginSession() { m_session = m_closes.load(); }

plat::HidConnection* HidControl::SessionConnection() const {
    return m_closes.load() == m_session ? m_write.get() : nullptr;
}

// The connection's write returns only when the report is done with: sent,
// refused, or abandoned at its time-out. The report buffer is free again
// when it returns, whatever the result.
bool HidControl::WriteReport(const uint8_t* report) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    plat::HidConnection* connection = SessionConnection();
    return connection && Judge(connection->Write(report, kReportLength, kWriteTimeoutMs));
}

// A connection that failed a transfer is dead (the device went, or it
// answers no more): it is closed at once, so that the next open finds the
// device afresh instead of keeping a connection that a re-plug left behind.
// A time-out leaves it open: the device may only be slow.
bool HidControl::Judge(plat::HidResult result) {
    if (result == plat::HidResult::Ok) return true;
    if (result == plat::HidResult::Failed || result == plat::HidResult::Gone) CloseDevice();
    return false;
}

bool HidControl::WriteRegisters(uint8_t first, const uint8_t* data, uint8_t count) {
    uint8_t report[kReportLength] = {kReportId, 0x00, first, count};
    std::memcpy(report + 4, data, count);
    return WriteReport(report);
}

bool HidControl::WriteRegister(uint8_t reg, uint8_t value) { return WriteRegisters(reg, &value, 1); }

bool HidControl::WriteReadRequest(uint16_t address, uint8_t count) {
    const uint8_t report[kReportLength] = {kReportId, 0x00, kReadRequest, count, static_cast<uint8_t>(address >> 8),
                                           static_cast<uint8_t>(address)};
    return WriteReport(report);
}

bool HidControl::FetchInput(uint8_t (&report)[kReportLength]) {
    std::memset(report, 0, sizeof report);
    report[0] = kReportId;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    plat::HidConnection* connection = SessionConnection();
    return connection && Judge(connection->GetInputReport(report, kReportLength));
}

bool HidControl::Responds() {
    std::lock_guard<std::mutex> t(m_transfer);
    BeginSession();
    if (!IsOpen() || !ReaderRunning()) return false;
    uint8_t in[kReportLength];
    return FetchInput(in);
}

bool HidControl::SendI2cCommand() {
    const bool first = WriteRegisters(kBlockFirst, m_block.data(), 12);
    const bool second = first && WriteRegisters(kBlockFirst + 12, m_block.data() + 12, 9);
    return first && second;
}

// An idle bridge whose chip did not acknowledge the command has done
// nothing: the wait fails then too, and so does the pass.
bool HidControl::WaitI2cIdle() {
    for (int poll = 0; poll < kIdlePolls; ++poll) {
        uint8_t in[kReportLength];
        if (!FetchInput(in) || in[4] != kControl) continue;
        if (!(in[6] & kBusy)) return !(in[6] & kNoAck);
        if (poll + 1 < kIdlePolls) plat::GetClock().SleepMs(kPassPauseMs);
    }
    return false;
}

// Every chunk must come back for its own address: a chunk without an answer
// would leave old bytes in the output.
bool HidControl::ReadI2cData(int count, uint8_t* out) {
    if (!out || count <= 0 || kDataArea + count > 0x100) return false;
    unsigned address = kDataArea;
    for (int done = 0; done < count;) {
        const uint8_t chunk = static_cast<uint8_t>(std::min(10, count - done));
        if (!WriteReadRequest(static_cast<uint16_t>(address), chunk)) return false;
        plat::GetClock().SleepMs(kPassPauseMs);
        uint8_t in[kReportLength];
        if (!FetchInput(in) || in[3] != 0 || in[4] != address) return false;
        std::memcpy(out + done, in + 6, chunk);
        address += chunk;
        done += chunk;
    }
    return true;
}

bool HidControl::I2cTransfer(int count, bool write, int reg, uint8_t* buffer) {
    if (!buffer || count < 1) return false;
    std::lock_guard<std::mutex> t(m_transfer);
    BeginSession();
    if (!WriteRegister(kControl, kControlReset) || !WriteRegister(kSetup, kSetupValue)) return false;
    m_block.fill(0);
    m_block[kBlockStart] = kStart;
    for (int k = 0; k < count; ++k) {
        const unsigned chipReg = static_cast<unsigned>(reg + k);
        m_block[0] = static_cast<uint8_t>(m_chipAddress | ((chipReg >> 7) & 0xFE) | (write ? 0 : 1));
        m_block[1] = static_cast<uint8_t>(chipReg);
        m_block[kBlockCount] = 1;
        if (write) {
            m_block[3] = buffer[k];
            if (!WriteRegister(kControl, kControlReset)) return false;
            const bool sent = SendI2cCommand();
            plat::GetClock().SleepMs(kPassPauseMs);
            if (!WriteReadRequest(kControl, 1) || !WaitI2cIdle()) return false;
            if (!sent) return false;
            continue;
        }
        m_block[3] = 0;
        if (!WriteRegister(kControl, kControlReset)) return false;
        bool fetched = false;
        if (WriteReadRequest(kDataArea, 10)) {
            // Reset before the command goes out, so that a notification that
            // comes at once is not lost.
            m_dataReady.Reset();
            if (SendI2cCommand() && m_dataReady.Wait(kDataReadyTimeoutMs)) fetched = ReadI2cData(1, &m_block[3]);
        }
        if (!WriteReadRequest(kControl, 1) || !WaitI2cIdle()) return false;
        // A pass without its notification or its data has no byte to give.
        if (!fetched) return false;
        buffer[k] = m_block[3];
    }
    return true;
}

}  // namespace headset
