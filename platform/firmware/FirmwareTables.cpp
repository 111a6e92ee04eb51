/*
 * Answers queries for ACPI tables and raw SMBIOS data by handing each one to a single source: the
 * one set by the caller, else the rig's, else a reader of two sysfs folders. That reader turns an
 * ACPI signature into a file name and returns the file's bytes, while for SMBIOS it reads an entry
 * point and a structure table and joins them behind an 8-byte header. The set source is a bare
 * pointer in an atomic and is not owned, so it must outlive the queries that use it.
 */
#include "firmware/FirmwareTables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "rig/RigBackend.h"

namespace plat {
namespace {

std::atomic<FirmwareTableSource*> g_source{nullptr};

// No firmware table comes near this.
constexpr size_t kMaxTableBytes = 16u << 20;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The whole file, up to the bound. Absent for a missing file, Unavailable
// when it cannot be read.
FirmwareQuery ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only ENOENT means that there is no such table. An error such as EACCES is Unavailable, so a
    // caller without rights is not told that the table does not exist.
    if (fd < 0) return errno == ENOENT ? FirmwareQuery::Absent : FirmwareQuery::Unavailable;
    uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            out.clear();
            return FirmwareQuery::Unavailable;
        }
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
        if (out.size() > kMaxTableBytes) break;
    }
    ::close(fd);
    return FirmwareQuery::Found;
}

// The file name of a signature; empty when it holds anything but letters,
// digits and '_' (no path may come out of a signature).
std::string SignatureName(uint32_t signature) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0x4746434D gives 0x4D 'M', 0x43 'C', 0x46 'F', 0x47 'G', so the name
        // is "MCFG".
        const char c = static_cast<char>(signature >> (8 * i));
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return {};
        s += c;
    }
    return s;
}

}  // namespace

FirmwareTableSource::~FirmwareTableSource() = default;

FirmwareQuery QueryFirmwareTable(uint32_t provider, uint32_t tableId, std::vector<uint8_t>& out) {
    out.clear();
    FirmwareTableSource* source = g_source.load();
    if (!source) source = RigSource(&RigBackendTable::firmwareTables);
    static SysfsFirmwareTables system;
    if (!source) source = &system;
    const FirmwareQuery result = source->Query(provider, tableId, out);
    // Holds for every source, also one set from outside that leaves bytes behind when it fails.
    if (result != FirmwareQuery::Found) out.clear();
    return result;
}

void SetFirmwareTableSource(FirmwareTableSource* source) { g_source.store(source); }

SysfsFirmwareTables::SysfsFirmwareTables(std::string acpiFolder, std::string dmiFolder)
    : m_acpiFolder(std::move(acpiFolder)), m_dmiFolder(std::move(dmiFolder)) {}

FirmwareQuery SysfsFirmwareTables::Query(uint32_t provider, uint32_t tableId, std::vector<uint8_t>& out) {
    out.clear();
    switch (provider) {
        case kFirmwareAcpi: return QueryAcpi(tableId, out);
        case kFirmwareRsmb: return tableId == 0 ? QuerySmbios(out) : FirmwareQuery::Absent;
        default: return FirmwareQuery::Unavailable;
    }
}

FirmwareQuery SysfsFirmwareTables::QueryAcpi(uint32_t signature, std::vector<uint8_t>& out) {
    // Checked before the file is opened: with the folder missing, ReadFile would see ENOENT and
    // report Absent instead.
    if (!IsFolder(m_acpiFolder)) return FirmwareQuery::Unavailable;
    const std::string name = SignatureName(signature);
    if (name.empty()) return FirmwareQuery::Absent;
    return ReadFile(m_acpiFolder + "/" + name, out);
}

FirmwareQuery SysfsFirmwareTables::QuerySmbios(std::vector<uint8_t>& out) {
    if (!IsFolder(m_dmiFolder)) return FirmwareQuery::Unavailable;
    std::vector<uint8_t> entry, table;
    FirmwareQuery q = ReadFile(m_dmiFolder + "/smbios_entry_point", entry);
    if (q != FirmwareQuery::Found) return q;
    q = ReadFile(m_dmiFolder + "/DMI", table);
    if (q != FirmwareQuery::Found) return q;
    // Both files could be read here, so an entry point that is not recognised counts as no table,
    // not as a query that failed.
    return PackRawSmbios(entry.data(), entry.size(), table.data(), table.size(), out) ? FirmwareQuery::Found
                                                                                      : FirmwareQuery::Absent;
}

bool PackRawSmbios(const uint8_t* entryPoint, size_t entryLength, const uint8_t* table, size_t tableLength,
                   std::vector<uint8_t>& out) {
    out.clear();
    // A null table passes only with length 0, which gives a bare header.
    if (!entryPoint || (!table && tableLength != 0) || tableLength > UINT32_MAX) return false;
    uint8_t major = 0, minor = 0, revision = 0;
    // The length is tested before the anchor, so the compare and the version bytes read below stay
    // inside the entry point.
    if (entryLength >= 0x1F && std::memcmp(entryPoint, "_SM_", 4) == 0) {
        major = entryPoint[6];
        minor = entryPoint[7];
        revision = entryPoint[0x0A];
    } else if (entryLength >= 0x18 && std::memcmp(entryPoint, "_SM3_", 5) == 0) {
        major = entryPoint[7];
        minor = entryPoint[8];
        revision = entryPoint[9];
    } else {
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(tableLength);
    out.reserve(8 + tableLength);
    // Written byte by byte, so the length is little-endian on any host: 300 (0x12C) becomes 0x2C,
    // 0x01, 0, 0.
    out = {0, major, minor, revision, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
           static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    out.insert(out.end(), table, table + tableLength);
    return true;
}

}  // namespace plat
