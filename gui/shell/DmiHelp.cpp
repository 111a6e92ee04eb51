/*
 * Fetches the SMBIOS table and steps through its structures. DmiReader's constructor picks one
 * walker, the firmware query or the memory scan, and Open has it fetch the table. The walker holds
 * the table's start, its length and the current position; the reader, as its friend, moves only
 * the position. A caller opens first, then reads the current structure and calls Next until IsEnd
 * is true.
 */
#include "DmiHelp.h"

#include <cstring>

#include "ShellMessage.h"
#include "firmware/FirmwareTables.h"

namespace vx {

namespace {

constexpr uint32_t kRawHeaderLength = 8;
constexpr uint32_t kAnchor = 0x5F4D535F;  // "_SM_"
constexpr int kStructureHeaderLength = 4;
constexpr int kEndOfTable = 127;

// The system's query: the platform's firmware tables, provider 'RSMB',
// table 0 (the rig's when the system folder holds the rig backend). Where
// the desktop user may not read the table, the query is unavailable and the
// maker check reads the system-vendor text.
SmbiosQuery SystemSmbios(std::vector<uint8_t>& raw) {
    switch (plat::QueryFirmwareTable(plat::kFirmwareRsmb, 0, raw)) {
    case plat::FirmwareQuery::Found:
        return SmbiosQuery::Found;
    case plat::FirmwareQuery::Absent:
        return SmbiosQuery::Absent;
    case plat::FirmwareQuery::Unavailable:
        break;
    }
    // Whatever the query wrote is dropped, so Unavailable comes with an empty buffer.
    raw.clear();
    return SmbiosQuery::Unavailable;
}

SmbiosSource g_source = nullptr;
// Read when a DmiReader is constructed, so a change reaches later readers but not one that already
// has its walker.
bool g_apiPresent = true;

// Copied with memcpy because a field may lie at an unaligned address. The bytes are taken in the
// machine's own order: on a little-endian one, 5F 53 4D 5F gives kAnchor.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

void SetSmbiosSource(SmbiosSource source) { g_source = source; }

void SetFirmwareTableApiPresent(bool present) { g_apiPresent = present; }
bool FirmwareTableApiPresent() { return g_apiPresent; }

// --- DmiHelp -------------------------------------------------------------------

DmiHelp::DmiHelp(DmiMapFn map, DmiUnmapFn unmap) : m_map(map), m_unmap(unmap) {}

DmiHelp::~DmiHelp() = default;

void DmiHelp::ReleaseTable() {}

// --- DmiHelpByAPI --------------------------------------------------------------

const uint8_t* DmiHelpByAPI::GetTable(int32_t& length) {
    length = 0;
    m_raw.clear();
    const SmbiosQuery q = (g_source ? g_source : &SystemSmbios)(m_raw);
    m_unavailable = q == SmbiosQuery::Unavailable;
    // The test for a short buffer comes before the subtraction, which would wrap below 8 bytes.
    // The upper limit keeps the later cast to int32_t exact.
    if (q != SmbiosQuery::Found || m_raw.size() < kRawHeaderLength || m_raw.size() - kRawHeaderLength > INT32_MAX) {
        m_raw.clear();
        return nullptr;
    }
    // Shrinking may move the buffer, so it has to come before the pointers into it are taken.
    m_raw.shrink_to_fit();  // the table ends where the buffer ends
    m_table = m_raw.data() + kRawHeaderLength;
    m_current = m_table;
    m_length = static_cast<int32_t>(m_raw.size() - kRawHeaderLength);
    length = m_length;
    return m_table;
}

void DmiHelpByAPI::ReleaseTable() {
    m_raw.clear();
    m_raw.shrink_to_fit();
    m_table = m_current = nullptr;
    m_length = 0;
}

// --- DmiHelpByScanMem ----------------------------------------------------------

DmiHelpByScanMem::~DmiHelpByScanMem() { ReleaseTable(); }

const uint8_t* DmiHelpByScanMem::GetTable(int32_t& length) {
    length = 0;
    // Drops the mappings of an earlier call, whose pointers would be lost once the members are
    // overwritten.
    ReleaseTable();
    if (!m_map || !m_unmap) {
        ShowShellMessage("Can not find SMBIOS Header", "DmiHelp");
        return nullptr;
    }
    m_entryMapping = m_map(kScanBase, kScanLength);
    const auto* area = static_cast<const uint8_t*>(m_entryMapping);
    const uint8_t* entry = nullptr;
    // Only an entry point that lies whole inside the mapping counts: its
    // fields are read from it.
    for (uint32_t offset = 0; area && offset < 0xFFFF && offset + kEntryPointLength <= kScanLength; offset += 16) {
        if (U32(area + offset) == kAnchor) {
            entry = area + offset;
            break;
        }
    }
    if (!entry) {
        ShowShellMessage("Can not find SMBIOS Header", "DmiHelp");
        return nullptr;
    }
    const uint32_t address = U32(entry + 0x18);
    const uint32_t tableLength = U16(entry + 0x16);

    // The first try maps from the 64 KiB boundary below the table: address 0xE1234 gives base
    // 0xE0000 and skip 0x1234, and the length grows by the skip so that it still reaches the
    // table's end. If that fails, the exact address is tried. m_tableMapping keeps the pointer as
    // mapped, without the skip, because that is what is handed to m_unmap.
    const uint32_t base = address & ~0xFFFFu;
    const uint32_t skip = address - base;
    const uint8_t* table = nullptr;
    m_tableMapping = m_map(base, tableLength + skip);
    if (m_tableMapping) {
        table = static_cast<const uint8_t*>(m_tableMapping) + skip;
    } else {
        m_tableMapping = m_map(address, tableLength);
        table = static_cast<const uint8_t*>(m_tableMapping);
    }
    if (!table) {
        ShowShellMessage("Can not map DMI header", "DmiHelp");
        return nullptr;
    }
    m_table = m_current = table;
    m_length = static_cast<int32_t>(tableLength);
    length = m_length;
    return m_table;
}

// Nulling the pointers lets this run repeatedly: DmiReader's destructor calls it, and the walker's
// own destructor then finds nothing left to unmap.
void DmiHelpByScanMem::ReleaseTable() {
    if (m_unmap) {
        if (m_tableMapping) m_unmap(m_tableMapping);
        if (m_entryMapping) m_unmap(m_entryMapping);
    }
    m_tableMapping = m_entryMapping = nullptr;
    m_table = m_current = nullptr;
    m_length = 0;
}

// --- DmiReader -----------------------------------------------------------------

DmiReader::DmiReader(DmiMapFn map, DmiUnmapFn unmap)
    : m_help(g_apiPresent ? static_cast<DmiHelp*>(new DmiHelpByAPI(map, unmap))
                          : static_cast<DmiHelp*>(new DmiHelpByScanMem(map, unmap))) {}

DmiReader::~DmiReader() {
    m_help->ReleaseTable();
    delete m_help;
}

bool DmiReader::Open() {
    int32_t length = 0;
    return m_help->GetTable(length) != nullptr;
}

const uint8_t* DmiReader::End() const { return m_help->m_table ? m_help->m_table + m_help->m_length : nullptr; }

bool DmiReader::IsEnd() const {
    const uint8_t* p = m_help->m_current;
    const uint8_t* end = End();
    if (!p || p >= end || end - p < kStructureHeaderLength) return true;
    if (p[0] == kEndOfTable) return true;
    // A formatted area shorter than its own header, or running past the
    // table, leaves nothing sound to read.
    return p[1] < kStructureHeaderLength || p[1] > end - p;
}

int DmiReader::GetType() const {
    const uint8_t* p = m_help->m_current;
    return p && p < End() ? p[0] : kEndOfTable;
}

const uint8_t* DmiReader::GetStructure() const { return m_help->m_current; }

int DmiReader::GetLength() const {
    const uint8_t* p = m_help->m_current;
    return p && End() - p >= 2 ? p[1] : 0;
}

// The strings follow the formatted area, each with a closing zero, and one more zero ends the set.
// For the strings "A" and "BC", n = 2 skips "A" and its zero and copies "BC"; n = 3 lands on the
// set's last zero and gives an empty string.
std::string DmiReader::GetString(int n) const {
    if (n <= 0 || IsEnd()) return {};
    const uint8_t* end = End();
    const uint8_t* p = m_help->m_current + m_help->m_current[1];
    for (int i = 1; i < n; ++i) {
        if (p >= end || *p == 0) return {};  // the set ended before string n
        while (p < end && *p) ++p;
        if (p >= end) return {};
        ++p;
    }
    if (p >= end || *p == 0) return {};
    const uint8_t* q = p;
    while (q < end && *q) ++q;
    if (q >= end) return {};  // cut off by the table's end
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
}

void DmiReader::Next() {
    if (IsEnd()) return;
    const uint8_t* end = End();
    const uint8_t* p = m_help->m_current + m_help->m_current[1];
    // The set ends with two zero bytes (also when it holds no strings).
    while (end - p >= 2 && !(p[0] == 0 && p[1] == 0)) ++p;
    // With fewer than two bytes left there is no closing pair, so the position goes to the end,
    // where IsEnd is true and a caller's loop stops.
    m_help->m_current = end - p >= 2 ? p + 2 : end;
}

bool DmiReader::TableUnavailable() const {
    const auto* api = dynamic_cast<const DmiHelpByAPI*>(m_help);
    return api && api->QueryUnavailable();
}

}  // namespace vx
