// The SMBIOS structure table: the walkers that fetch it (from the firmware-
// table query, or by a scan of physical memory for the SMBIOS 2.x entry
// point) and the reader that steps through its structures. Every step stays
// inside the table, whatever its bytes say.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Physical-memory mapping for the memory scan: the mapped bytes or null,
// and their release.
using DmiMapFn = void* (*)(uint32_t physical, uint32_t length);
using DmiUnmapFn = void (*)(void* pointer);

class DmiReader;

class DmiHelp {
public:
    DmiHelp(DmiMapFn map, DmiUnmapFn unmap);
    virtual ~DmiHelp();
    DmiHelp(const DmiHelp&) = delete;
    DmiHelp& operator=(const DmiHelp&) = delete;

    // The first structure and the table's length in bytes, or null.
    virtual const uint8_t* GetTable(int32_t& length) = 0;
    virtual void ReleaseTable();

protected:
    friend class DmiReader;

    DmiMapFn m_map;
    DmiUnmapFn m_unmap;
    const uint8_t* m_table = nullptr;
    const uint8_t* m_current = nullptr;
    int32_t m_length = 0;
};

// What the firmware-table query gave.
enum class SmbiosQuery { Found, Absent, Unavailable };
// Fills raw with the SMBIOS data as the firmware-table query gives it for
// the provider 'RSMB': an 8-byte header (calling method, major and minor
// version, DMI revision, u32 length), then the structures.
using SmbiosSource = SmbiosQuery (*)(std::vector<uint8_t>& raw);
// Tests put their own source in; null restores the system's.
void SetSmbiosSource(SmbiosSource source);

class DmiHelpByAPI final : public DmiHelp {
public:
    using DmiHelp::DmiHelp;
    const uint8_t* GetTable(int32_t& length) override;
    void ReleaseTable() override;

    // True when the last query could not be made at all here (as opposed
    // to a machine without SMBIOS data).
    bool QueryUnavailable() const { return m_unavailable; }

private:
    std::vector<uint8_t> m_raw;
    bool m_unavailable = false;
};

class DmiHelpByScanMem final : public DmiHelp {
public:
    static constexpr uint32_t kScanBase = 0xF0000;
    static constexpr uint32_t kScanLength = 0xFFFE;
    static constexpr uint32_t kEntryPointLength = 0x1F;

    using DmiHelp::DmiHelp;
    ~DmiHelpByScanMem() override;
    const uint8_t* GetTable(int32_t& length) override;
    void ReleaseTable() override;

private:
    void* m_entryMapping = nullptr;
    void* m_tableMapping = nullptr;
};

// Whether the firmware-table query exists on this system (always on
// Linux). The reader takes the memory scan without it; tests turn it off.
void SetFirmwareTableApiPresent(bool present);
bool FirmwareTableApiPresent();

class DmiReader {
public:
    DmiReader(DmiMapFn map, DmiUnmapFn unmap);
    ~DmiReader();
    DmiReader(const DmiReader&) = delete;
    DmiReader& operator=(const DmiReader&) = delete;

    // Fetches the table and stands on its first structure; false when
    // there is none.
    bool Open();
    // True at the end-of-table structure (type 127), and where no whole
    // structure header and formatted area is left inside the table.
    bool IsEnd() const;
    int GetType() const;
    const uint8_t* GetStructure() const;
    // Length of the current structure's formatted area (its byte 1).
    int GetLength() const;
    // The n-th string of the current structure, counting from 1; empty for
    // n of 0 or less, past the structure's last string, or for a string
    // that the table's end cuts off.
    std::string GetString(int n) const;
    // Steps over the formatted area and the string set; at the table's end
    // when the set does not end inside the table.
    void Next();

    // True when the firmware-table query was unavailable here.
    bool TableUnavailable() const;

private:
    const uint8_t* End() const;

    DmiHelp* m_help;
};

}  // namespace vx
