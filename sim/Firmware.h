// The rig's firmware: the ACPI tables the BIOS leaves in memory (the "RSD
// PTR" structure in the BIOS area at 0xF0000, the RSDT and the tables it
// lists, such as MCFG) and the SMBIOS entry point and table. The same tables
// are what the rig's firmware-table query answers with.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Rig.h"

namespace sim {

constexpr uint32_t kBiosAreaBase = 0xF0000;
constexpr uint32_t kBiosAreaSize = 0x10000;

// A four-character signature as the little-endian u32 of its bytes
// ("MCFG" is 0x4746434D).
uint32_t SignatureValue(const std::string& signature);
std::string SignatureText(uint32_t signature);

// Sum of the bytes, modulo 256 (0 for a valid ACPI or SMBIOS structure).
uint8_t ByteSum(const uint8_t* data, size_t length);

// A table with its 36-byte header: length and checksum are filled in.
std::vector<uint8_t> MakeAcpiTable(const std::string& signature, const std::vector<uint8_t>& body,
                                   uint8_t revision = 1, const std::string& oemId = "LIRO");

struct McfgAllocation {
    uint64_t base = 0;
    uint16_t segment = 0;
    uint8_t startBus = 0;
    uint8_t endBus = 255;
};
std::vector<uint8_t> MakeMcfg(const std::vector<McfgAllocation>& allocations, const std::string& oemId = "LIRO");

struct SmbiosInfo {
    std::string biosVendor = "Liro Firmware";
    std::string biosVersion = "1.0";
    std::string biosDate = "01/01/2024";
    std::string systemManufacturer = "Liro";
    std::string systemProduct = "Virtual Rig";
    std::string boardManufacturer = "Liro";
    std::string boardProduct = "Virtual Board";
};

// The structure table (BIOS, system, baseboard, end of table).
std::vector<uint8_t> MakeSmbiosTable(const SmbiosInfo& info, uint16_t* count = nullptr, uint16_t* largest = nullptr);

// The SMBIOS 2.8 entry point ("_SM_") of a structure table at that address.
std::vector<uint8_t> MakeSmbiosEntryPoint(uint32_t tableAddress, const std::vector<uint8_t>& table, uint16_t count,
                                          uint16_t largest);

class Firmware final : public RigComponent {
public:
    explicit Firmware(Rig& rig);

    // --- layout ---------------------------------------------------------------
    uint32_t rsdpAddress = 0xF0120;
    uint32_t rsdtAddress = 0x7FFE0000;  // the other tables follow it
    uint32_t smbiosEntryAddress = 0xF0200;
    uint32_t smbiosTableAddress = 0xF1000;
    std::string oemId = "LIRO";
    // A length to write into the RSDT header in place of the true one, for
    // rigs with damaged firmware.
    std::optional<uint32_t> rsdtLength;
    // Further RSDT entries after those of the tables (addresses of nothing
    // in particular, for rigs with long or broken RSDTs).
    std::vector<uint32_t> extraRsdtEntries;
    bool rsdpPresent = true;
    std::optional<SmbiosInfo> smbios = SmbiosInfo{};

    // --- tables ---------------------------------------------------------------
    // Adds a table, or replaces the one with the same signature. The bytes
    // are kept as given.
    void SetTable(std::vector<uint8_t> table);
    void RemoveTable(const std::string& signature);
    // The table with that signature, null when there is none.
    const std::vector<uint8_t>* Table(uint32_t signature) const;
    std::vector<std::string> TableSignatures() const;
    // The SMBIOS entry point and structure table that Publish writes; false
    // when the rig has no SMBIOS.
    bool SmbiosData(std::vector<uint8_t>& entryPoint, std::vector<uint8_t>& table) const;
    // Where Publish put a table; 0 when it is not in memory.
    uint32_t TableAddress(uint32_t signature) const;

    // Writes the structures into the rig's memory, clearing what an earlier
    // call wrote.
    void Publish();

private:
    Rig& m_rig;
    std::vector<std::vector<uint8_t>> m_tables;
    std::map<uint32_t, uint32_t> m_addresses;
    std::vector<std::pair<uint32_t, uint32_t>> m_written;  // address, length
};

}  // namespace sim
