#include "IntelImcSmbus.h"

#include <atomic>

#include "QeIo.h"
#include "SmbusPoll.h"

namespace vx {
namespace {

constexpr uint32_t kBusy = 1u << 28;
constexpr uint32_t kError = 1u << 29;
constexpr uint32_t kWriteDone = 1u << 30;
constexpr uint32_t kReadValid = 1u << 31;

constexpr uint32_t kCmdWrite = 1u << 27;
constexpr uint32_t kCmdWord = 1u << 29;
constexpr uint32_t kCmdStart = 1u << 31;
constexpr uint32_t kCmdKept = (1u << 28) | (1u << 30);

// The bound of each wait: what 1,000 polls of a port read and a
// configuration read take, at about a microsecond a read.
constexpr uint32_t kWaitUs = 2000;
// The memory controller's SMBus clock.
constexpr uint32_t kBusKHz = 100;

// The command of the byte read that stands in for the quick command: the
// LED chips on these buses answer only their own read commands (0x81 reads
// the selected register), and a plain device answers a byte read of any
// command.
constexpr uint8_t kProbeCommand = 0x81;

// -1 not decided yet, 0 reads allowed, 1 reads refused (the controller
// polls the temperature sensors itself).
std::atomic<int> g_readsRefused{-1};

}  // namespace

void ResetImcReadCheckForTest() { g_readsRefused = -1; }

IntelImcSmbus::IntelImcSmbus(uint8_t bus, uint8_t device, uint8_t function, uint32_t statusOffset,
                             uint32_t commandOffset, uint32_t controlOffset)
    : m_status(statusOffset),
      m_command(commandOffset),
      m_control(controlOffset),
      m_page(bus, device, function) {}

IntelImcSmbus::~IntelImcSmbus() { m_page.Unmap(); }

uint8_t IntelImcSmbus::GetDimmIndex(uint32_t slot) {
    static constexpr uint8_t kIndex[4] = {0, 1, 4, 5};
    return kIndex[slot & 3];
}

void IntelImcSmbus::WaitWhileBusy(uint32_t wireUs) {
    PollUntil(kWaitUs, wireUs, [this] {
        InPortB(0xED);
        return !(m_page.ReadDword(m_status) & kBusy);
    });
}

bool IntelImcSmbus::Transact(Kind kind, bool read, uint8_t address, uint8_t command, uint16_t writeValue,
                             uint16_t* readValue) {
    if (!m_page.IsMapped()) return false;
    if (kind != Kind::Quick && read) {
        int refused = g_readsRefused.load();
        if (refused < 0) {
            refused = (m_page.ReadDword(m_control) & 0x100) ? 1 : 0;
            g_readsRefused = refused;
        }
        if (refused) return false;
        *readValue = 0;
    }
    WaitWhileBusy(0);

    const uint32_t oldCommand = m_page.ReadDword(m_command);
    const uint32_t oldControl = m_page.ReadDword(m_control);
    const uint8_t a = static_cast<uint8_t>(address | (read ? 1 : 0));

    uint32_t data = oldCommand & 0xFFFF;
    if (!read && kind == Kind::Byte) data = (data & 0xFF00) | (writeValue & 0xFF);
    if (!read && kind == Kind::Word) data = writeValue;
    uint32_t newCommand = data | static_cast<uint32_t>(command) << 16 | static_cast<uint32_t>((a >> 1) & 7) << 24 |
                          (oldCommand & kCmdKept) | kCmdStart;
    if (!(a & 1)) newCommand |= kCmdWrite;
    if (kind == Kind::Word) newCommand |= kCmdWord;

    m_page.WriteDword(m_control, (oldControl & 0x0FFFFFFF) | static_cast<uint32_t>(a >> 4) << 28);
    m_page.WriteDword(m_command, newCommand);
    // Address, command, the repeated address of a read, the data.
    const uint32_t bytes = 2 + (read ? 1 : 0) + (kind == Kind::Word ? 2 : 1);
    WaitWhileBusy(WireMicroseconds(bytes, kBusKHz));

    const uint32_t status = m_page.ReadDword(m_status);
    if (status & kError) return false;
    if (read) {
        if (!(status & kReadValid)) return false;
        if (readValue) *readValue = static_cast<uint16_t>(kind == Kind::Word ? status & 0xFFFF : status & 0xFF);
        return true;
    }
    return (status & kWriteDone) != 0;
}

bool IntelImcSmbus::WriteByte(uint8_t address, uint8_t command, uint8_t value) {
    return Transact(Kind::Byte, false, address, command, value, nullptr);
}

bool IntelImcSmbus::ReadByte(uint8_t address, uint8_t command, uint8_t* value) {
    // A refused read leaves the value as it was, any other failure 0.
    uint16_t v = value ? *value : 0;
    const bool ok = Transact(Kind::Byte, true, address, command, 0, &v);
    if (value) *value = static_cast<uint8_t>(v);
    return ok;
}

bool IntelImcSmbus::WriteWord(uint8_t address, uint8_t command, uint16_t value) {
    return Transact(Kind::Word, false, address, command, value, nullptr);
}

bool IntelImcSmbus::ReadWord(uint8_t address, uint8_t command, uint16_t* value) {
    uint16_t v = value ? *value : 0;
    const bool ok = Transact(Kind::Word, true, address, command, 0, &v);
    if (value) *value = v;
    return ok;
}

bool IntelImcSmbus::Quick(uint8_t address, bool) {
    // Read direction: a read changes nothing on the device; the answer is
    // whether the device acknowledged and sent its byte. The command is
    // always the same one, so the answer does not depend on the transfer
    // before (an address change leaves the chip's write command behind,
    // which a chip would refuse to read with).
    uint16_t ignored = 0;
    return Transact(Kind::Quick, true, address, kProbeCommand, 0, &ignored);
}

bool IntelImcSmbus::ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t count) {
    data.clear();
    bool ok = false;
    for (uint32_t i = 0; i + 2 <= count; i += 2) {
        uint16_t w = 0;
        if (!ReadWord(address, command, &w)) {
            data.clear();
            return false;
        }
        data.push_back(static_cast<uint8_t>(w >> 8));
        data.push_back(static_cast<uint8_t>(w));
        ok = true;
    }
    if (count & 1) {
        uint8_t b = 0;
        if (!ReadByte(address, command, &b)) {
            data.clear();
            return false;
        }
        data.push_back(b);
        ok = true;
    }
    return ok;
}

bool IntelImcSmbus::WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) {
    if (data.empty()) return false;
    size_t i = 0;
    for (; i + 2 <= data.size(); i += 2)
        if (!WriteWord(address, command, static_cast<uint16_t>(data[i] << 8 | data[i + 1]))) return false;
    if (i < data.size() && !WriteByte(address, command, data[i])) return false;
    return true;
}

bool DiscoverImcSmbus(uint8_t* bus, uint8_t* device, uint8_t* function, std::vector<std::shared_ptr<DramSmbus>>& list) {
    if (!bus || !device || !function || !IsIntelCpu()) return false;
    auto it = ImcSmbusDeviceIds.find(GetCpuSignature());
    if (it == ImcSmbusDeviceIds.end()) return false;
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned d = 0; d < 32; ++d) {
            for (unsigned f = 0; f < 8; ++f) {
                const uint32_t id = PciConfigReadDword(static_cast<uint8_t>(b), static_cast<uint8_t>(d),
                                                       static_cast<uint8_t>(f), 0);
                if (id == 0xFFFFFFFFu || (id >> 16) != it->second) continue;
                *bus = static_cast<uint8_t>(b);
                *device = static_cast<uint8_t>(d);
                *function = static_cast<uint8_t>(f);
                auto first = std::make_shared<IntelImcSmbus>(*bus, *device, *function, 0x180, 0x184, 0x188);
                auto second = std::make_shared<IntelImcSmbus>(*bus, *device, *function, 0x190, 0x194, 0x198);
                for (int i = 0; i < 4; ++i) list.push_back(first);
                for (int i = 0; i < 4; ++i) list.push_back(second);
                return true;
            }
        }
    }
    return false;
}

}  // namespace vx
