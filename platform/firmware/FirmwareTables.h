// The firmware tables that the operating system hands out: ACPI tables by
// signature, and the raw SMBIOS data. The Linux backend reads them from
// /sys/firmware; on the rig they are the rig's (rig/RigBackend.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

enum class FirmwareQuery {
    Found,        // the table came back
    Absent,       // there is no such table
    Unavailable,  // the query itself cannot be made here
};

// Provider codes as the Windows call packs them: 'ACPI' and 'RSMB'.
constexpr uint32_t kFirmwareAcpi = 0x41435049, kFirmwareRsmb = 0x52534D42;

// ACPI: tableId is the table's signature as the little-endian u32 of its
// four characters ("MCFG" is 0x4746434D); out receives the table.
// RSMB: tableId 0; out receives the raw SMBIOS data in the Windows layout:
// u8 Used20CallingMethod, u8 major, u8 minor, u8 DMI revision, u32 length,
// then `length` bytes of structures.
// An unknown provider is Unavailable. out is empty unless Found.
FirmwareQuery QueryFirmwareTable(uint32_t provider, uint32_t tableId, std::vector<uint8_t>& out);

class FirmwareTableSource {
public:
    virtual ~FirmwareTableSource();
    // As QueryFirmwareTable.
    virtual FirmwareQuery Query(uint32_t provider, uint32_t tableId, std::vector<uint8_t>& out) = 0;
};

// Null restores the default: the rig's tables when a rig is current, else
// the system's. The caller keeps ownership.
void SetFirmwareTableSource(FirmwareTableSource* source);

// The Linux backend. ACPI: one file per table in the ACPI folder, named by
// its signature. RSMB: the file DMI in the DMI folder, with the version from
// smbios_entry_point beside it. A missing or unreadable folder makes the
// query unavailable; a missing file is an absent table.
class SysfsFirmwareTables final : public FirmwareTableSource {
public:
    explicit SysfsFirmwareTables(std::string acpiFolder = "/sys/firmware/acpi/tables",
                                 std::string dmiFolder = "/sys/firmware/dmi/tables");
    FirmwareQuery Query(uint32_t provider, uint32_t tableId, std::vector<uint8_t>& out) override;

private:
    FirmwareQuery QueryAcpi(uint32_t signature, std::vector<uint8_t>& out);
    FirmwareQuery QuerySmbios(std::vector<uint8_t>& out);

    std::string m_acpiFolder;
    std::string m_dmiFolder;
};

// The raw SMBIOS data for an SMBIOS entry point ("_SM_" of 2.x or "_SM3_"
// of 3.x) and its structure table. The DMI revision is the entry point
// revision of a 2.x entry point and the SMBIOS docrev of a 3.x one; no
// calling method is used. False (out empty) for an entry point that is
// neither or is cut short, and for a table longer than the 32-bit length
// can say.
bool PackRawSmbios(const uint8_t* entryPoint, size_t entryLength, const uint8_t* table, size_t tableLength,
                   std::vector<uint8_t>& out);

}  // namespace plat
