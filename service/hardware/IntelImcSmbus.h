// The SMBus controllers inside the memory controller of the Intel CPUs with
// signature 0x306F or 0x406F. Each is a set of three 32-bit registers in
// the configuration space of one PCI function, reached through MMCFG.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "PciConfig.h"
#include "Smbus.h"

namespace vx {

class IntelImcSmbus final : public DramSmbus {
public:
    // Maps the function's configuration page. The registers are those of
    // the first controller (0x180, 0x184, 0x188) or of the second (0x190,
    // 0x194, 0x198). Without a mapped page every transfer fails.
    IntelImcSmbus(uint8_t bus, uint8_t device, uint8_t function, uint32_t statusOffset, uint32_t commandOffset,
                  uint32_t controlOffset);
    ~IntelImcSmbus() override;

    bool WriteByte(uint8_t address, uint8_t command, uint8_t value) override;
    bool ReadByte(uint8_t address, uint8_t command, uint8_t* value) override;
    // The word's high byte is the first on the bus, as on the other hosts.
    bool WriteWord(uint8_t address, uint8_t command, uint16_t value) override;
    bool ReadWord(uint8_t address, uint8_t command, uint16_t* value) override;
    // Emulated with word transfers and a last byte transfer; the bytes keep
    // their order on the bus.
    bool ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t count) override;
    bool WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) override;
    // The controller has no quick command; a byte read of command 0x81
    // stands in, which every device at the probed addresses answers (the
    // LED chips included), so that a probe never writes to the device it
    // finds and does not depend on the transfer before it.
    bool Quick(uint8_t address, bool read) override;
    uint32_t GetCapabilities() override { return 0x0D; }

    uint8_t GetSpdPageAddress(uint32_t page) override { return page == 0 ? 0x6C : 0x6E; }
    // Slots 0..3 of a controller use the SPD indexes 0, 1, 4 and 5.
    uint8_t GetDimmIndex(uint32_t slot) override;

    bool IsMapped() const { return m_page.IsMapped(); }

private:
    enum class Kind { Quick, Byte, Word };
    bool Transact(Kind kind, bool read, uint8_t address, uint8_t command, uint16_t writeValue, uint16_t* readValue);
    // wireUs: the time on the wire of the transfer just started (0: none).
    void WaitWhileBusy(uint32_t wireUs);

    uint32_t m_status, m_command, m_control;
    PciMmioConfig m_page;
};

// Finds the memory controller function of this CPU and appends eight host
// references to the list: the first controller for positions 0 to 3, the
// second for 4 to 7.
bool DiscoverImcSmbus(uint8_t* bus, uint8_t* device, uint8_t* function, std::vector<std::shared_ptr<DramSmbus>>& list);

// The read check of control bit 8 is made once per process; tests start it
// afresh.
void ResetImcReadCheckForTest();

}  // namespace vx
