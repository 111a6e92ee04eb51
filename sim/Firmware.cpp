/*
 * Builds the firmware tables of a simulated PC, ACPI and SMBIOS, as byte vectors and places them
 * in the rig's physical memory. Free functions build the bytes of one structure each, filling in
 * its checksum where it has one. The Firmware object holds the chosen tables, addresses and SMBIOS
 * details. Changing them does not touch memory until Publish runs, which clears what the previous
 * call wrote and lays everything out again. At the end, a loader for the rig's "firmware" section
 * fills such an object from JSON, adds it to the rig and publishes it once.
 */
#include "Firmware.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Mmcfg.h"

namespace sim {

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) b[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}
// Gives the byte that brings the sum of the buffer to zero modulo 256. The checksum field must
// still be zero when this runs, and the other bytes final. A sum of 0x34 gives 0xCC; a sum of 0
// gives 0x100, which the cast turns into 0.
uint8_t Fix(const std::vector<uint8_t>& b) { return static_cast<uint8_t>(0x100 - ByteSum(b.data(), b.size())); }

// Rounds up to a multiple of 16 and leaves multiples alone: 61 becomes 64, and 64 stays 64.
uint32_t Align16(uint32_t v) { return (v + 15u) & ~15u; }

}  // namespace

// Packs the first character into the lowest byte, so that Put32 writes the text in reading order:
// "MCFG" becomes 0x4746434D. Shorter text is padded with spaces, and characters past the fourth
// are ignored.
uint32_t SignatureValue(const std::string& signature) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(i < signature.size() ? static_cast<uint8_t>(signature[i]) : ' ') << (8 * i);
    return v;
}

// The reverse of SignatureValue for printable text. Other bytes become '?', so two different
// signatures can give the same text; compare the numbers, not the texts.
std::string SignatureText(uint32_t signature) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(signature >> (8 * i));
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

uint8_t ByteSum(const uint8_t* data, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

// Puts the 36-byte ACPI header in front of the body. The length field counts header and body
// together, and oemId is cut or space-padded to six characters.
std::vector<uint8_t> MakeAcpiTable(const std::string& signature, const std::vector<uint8_t>& body, uint8_t revision,
                                   const std::string& oemId) {
    std::vector<uint8_t> t(36 + body.size(), 0);
    Put32(t, 0, SignatureValue(signature));
    Put32(t, 4, static_cast<uint32_t>(t.size()));
    t[8] = revision;
    PutText(t, 10, oemId, 6);
    PutText(t, 16, "LIRORIG", 8);
    Put32(t, 24, 1);                      // OEM revision
    Put32(t, 28, SignatureValue("LIRO"));  // creator
    Put32(t, 32, 1);
    std::copy(body.begin(), body.end(), t.begin() + 36);
    // Has to come last: the sum covers the body too, and byte 9 is still zero from the vector's
    // construction.
    t[9] = Fix(t);
    return t;
}

// Each allocation takes 16 bytes, of which the last four stay zero. One allocation makes a body of
// 24 bytes and a table of 60.
std::vector<uint8_t> MakeMcfg(const std::vector<McfgAllocation>& allocations, const std::string& oemId) {
    std::vector<uint8_t> body(8 + 16 * allocations.size(), 0);  // 8 reserved bytes, then the allocations
    for (size_t i = 0; i < allocations.size(); ++i) {
        const size_t at = 8 + 16 * i;
        Put64(body, at, allocations[i].base);
        Put16(body, at + 8, allocations[i].segment);
        body[at + 10] = allocations[i].startBus;
        body[at + 11] = allocations[i].endBus;
    }
    return MakeAcpiTable("MCFG", body, 1, oemId);
}

// Lays the structures end to end, and reports their number and the size of the largest for the
// entry point. Either output pointer may be null.
std::vector<uint8_t> MakeSmbiosTable(const SmbiosInfo& info, uint16_t* count, uint16_t* largest) {
    std::vector<uint8_t> out;
    uint16_t n = 0, big = 0;
    // Appends one structure: the formatted bytes, then its strings, each with its own zero, then
    // one more zero to close the set. The formatted part is taken by value because the handle is
    // written into it; handles run 0, 1, 2 and so on in order of adding.
    auto add = [&](std::vector<uint8_t> formatted, const std::vector<std::string>& strings) {
        Put16(formatted, 2, n);  // handle
        size_t start = out.size();
        out.insert(out.end(), formatted.begin(), formatted.end());
        for (const std::string& s : strings) {
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
        }
        // A structure without strings still ends in two zeros, so the 4-byte end marker takes 6
        // bytes.
        if (strings.empty()) out.push_back(0);
        out.push_back(0);
        ++n;
        // The size counts the strings and closing zeros, unlike the length byte inside the
        // structure, which covers the formatted part alone.
        big = std::max<uint16_t>(big, static_cast<uint16_t>(out.size() - start));
    };
    std::vector<uint8_t> bios(0x18, 0);
    bios[0] = 0;
    bios[1] = 0x18;
    // String fields hold a position in the list handed to add, counted from 1, so these numbers
    // and the order of that list must change together.
    bios[4] = 1;  // vendor
    bios[5] = 2;  // version
    Put16(bios, 6, 0xF000);
    bios[8] = 3;     // release date
    bios[9] = 0x0F;  // 1 MiB of ROM
    Put64(bios, 0x0A, 0x08);  // characteristics not supported
    bios[0x14] = 1;
    bios[0x15] = 0;
    bios[0x16] = bios[0x17] = 0xFF;
    add(bios, {info.biosVendor, info.biosVersion, info.biosDate});
    std::vector<uint8_t> system(0x19, 0);
    system[0] = 1;
    system[1] = 0x19;
    system[4] = 1;
    system[5] = 2;
    system[0x18] = 6;  // woken by the power switch
    add(system, {info.systemManufacturer, info.systemProduct});
    std::vector<uint8_t> board(0x08, 0);
    board[0] = 2;
    board[1] = 0x08;
    board[4] = 1;
    board[5] = 2;
    add(board, {info.boardManufacturer, info.boardProduct});
    // Type 127 marks the end of the table, so new structures go before it.
    std::vector<uint8_t> end(4, 0);
    end[0] = 127;
    end[1] = 4;
    add(end, {});
    if (count) *count = n;
    if (largest) *largest = big;
    return out;
}

Firmware::Firmware(Rig& rig) : m_rig(rig) {}

// Keeps one table per signature: a table with a known signature replaces the old one in its place,
// and a new one goes to the end. The length check here lets the other methods copy four signature
// bytes from a stored table without checking again.
void Firmware::SetTable(std::vector<uint8_t> table) {
    if (table.size() < 4) throw std::invalid_argument("an ACPI table has a signature");
    uint32_t sig;
    std::memcpy(&sig, table.data(), 4);
    for (auto& t : m_tables) {
        uint32_t s;
        std::memcpy(&s, t.data(), 4);
        if (s == sig) {
            t = std::move(table);
            return;
        }
    }
    m_tables.push_back(std::move(table));
}

// Does nothing when no table matches. The bytes in memory and the address from TableAddress stay
// until the next Publish.
void Firmware::RemoveTable(const std::string& signature) {
    const uint32_t sig = SignatureValue(signature);
    m_tables.erase(std::remove_if(m_tables.begin(), m_tables.end(),
                                  [sig](const std::vector<uint8_t>& t) {
                                      uint32_t s;
                                      std::memcpy(&s, t.data(), 4);
                                      return s == sig;
                                  }),
                   m_tables.end());
}

// The pointer leads into the stored list, so adding or removing a table can invalidate it. The
// RSDT that Publish generates is not in this list.
const std::vector<uint8_t>* Firmware::Table(uint32_t signature) const {
    for (const auto& t : m_tables) {
        uint32_t s;
        std::memcpy(&s, t.data(), 4);
        if (s == signature) return &t;
    }
    return nullptr;
}

std::vector<std::string> Firmware::TableSignatures() const {
    std::vector<std::string> out;
    for (const auto& t : m_tables) {
        uint32_t s;
        std::memcpy(&s, t.data(), 4);
        out.push_back(SignatureText(s));
    }
    return out;
}

// Answers from the last Publish, including the RSDT; 0 means that no such table was placed then.
uint32_t Firmware::TableAddress(uint32_t signature) const {
    auto it = m_addresses.find(signature);
    return it == m_addresses.end() ? 0 : it->second;
}

std::vector<uint8_t> MakeSmbiosEntryPoint(uint32_t tableAddress, const std::vector<uint8_t>& table, uint16_t count,
                                          uint16_t largest) {
    std::vector<uint8_t> ep(0x1F, 0);
    std::memcpy(ep.data(), "_SM_", 4);
    ep[5] = 0x1F;
    ep[6] = 2;
    ep[7] = 8;
    Put16(ep, 8, largest);
    std::memcpy(ep.data() + 0x10, "_DMI_", 5);
    Put16(ep, 0x16, static_cast<uint16_t>(table.size()));
    Put32(ep, 0x18, tableAddress);
    Put16(ep, 0x1C, count);
    ep[0x1E] = 0x28;
    // The inner checksum covers the 15 bytes from 0x10 to 0x1E. It must be set before the outer
    // one, whose sum over all 31 bytes includes it.
    ep[0x15] = static_cast<uint8_t>(0x100 - ByteSum(ep.data() + 0x10, 0x0F));
    ep[4] = Fix(ep);
    return ep;
}

// Builds both parts afresh from the current settings instead of reading memory, so it can differ
// from what was last published. On false the outputs are left untouched.
bool Firmware::SmbiosData(std::vector<uint8_t>& entryPoint, std::vector<uint8_t>& table) const {
    if (!smbios) return false;
    uint16_t count = 0, largest = 0;
    table = MakeSmbiosTable(*smbios, &count, &largest);
    entryPoint = MakeSmbiosEntryPoint(smbiosTableAddress, table, count, largest);
    return true;
}

// Holds the rig's lock throughout, so that code taking the same lock never meets a half-written
// set of tables.
void Firmware::Publish() {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    PhysMemory& mem = m_rig.Memory();
    // The old ranges are zeroed first; otherwise a table that was removed, moved or shortened
    // would leave bytes behind for a memory scan to find.
    for (auto [at, length] : m_written) {
        std::vector<uint8_t> zeros(length, 0);
        mem.WriteRam(at, zeros.data(), zeros.size());
    }
    m_written.clear();
    m_addresses.clear();
    auto write = [&](uint32_t at, const std::vector<uint8_t>& bytes) {
        mem.WriteRam(at, bytes.data(), bytes.size());
        m_written.emplace_back(at, static_cast<uint32_t>(bytes.size()));
    };

    // The tables follow the RSDT.
    const uint32_t entries = static_cast<uint32_t>(m_tables.size() + extraRsdtEntries.size());
    std::vector<uint8_t> rsdtBody(4 * entries, 0);
    // Room for the whole entry list is reserved before the first table. With two entries the list
    // ends 44 bytes in, so the first table starts at 48 if the RSDT is 16-byte aligned; if it is
    // 60 bytes long, the next starts at 112.
    uint32_t next = Align16(rsdtAddress + 36 + 4 * entries);
    size_t i = 0;
    for (const auto& t : m_tables) {
        uint32_t sig;
        std::memcpy(&sig, t.data(), 4);
        write(next, t);
        m_addresses[sig] = next;
        Put32(rsdtBody, 4 * i++, next);
        next = Align16(next + static_cast<uint32_t>(t.size()));
    }
    // Extra entries are listed as given, after the real ones, and nothing is written at their
    // addresses.
    for (uint32_t e : extraRsdtEntries) Put32(rsdtBody, 4 * i++, e);
    // Built after the tables are placed, because its body holds their addresses.
    std::vector<uint8_t> rsdt = MakeAcpiTable("RSDT", rsdtBody, 1, oemId);
    // Overrides the length field alone; the bytes written stay the same. The old checksum is
    // zeroed before the new one is computed, or it would count itself.
    if (rsdtLength) {
        Put32(rsdt, 4, *rsdtLength);
        rsdt[9] = 0;
        rsdt[9] = Fix(rsdt);
    }
    write(rsdtAddress, rsdt);
    m_addresses[SignatureValue("RSDT")] = rsdtAddress;

    // Without this pointer the tables are still in memory and TableAddress still finds them.
    if (rsdpPresent) {
        std::vector<uint8_t> rsdp(20, 0);
        std::memcpy(rsdp.data(), "RSD PTR ", 8);
        PutText(rsdp, 9, oemId, 6);
        rsdp[15] = 0;  // ACPI 1.0: no XSDT
        Put32(rsdp, 16, rsdtAddress);
        rsdp[8] = Fix(rsdp);
        write(rsdpAddress, rsdp);
    }

    if (smbios) {
        uint16_t count = 0, largest = 0;
        std::vector<uint8_t> table = MakeSmbiosTable(*smbios, &count, &largest);
        write(smbiosTableAddress, table);
        write(smbiosEntryAddress, MakeSmbiosEntryPoint(smbiosTableAddress, table, count, largest));
    }
}

namespace {

// Refuses large numbers because the cast would wrap them: 256 would become bus 0.
uint8_t Bus(const json& v) {
    uint64_t n = JsonNumber(v);
    if (n > 255) throw std::runtime_error("bus number above 255: " + v.dump());
    return static_cast<uint8_t>(n);
}

uint32_t Address32(const json& v) {
    uint64_t n = JsonNumber(v);
    if (n > 0xFFFFFFFFull) throw std::runtime_error("address above 4 GiB: " + v.dump());
    return static_cast<uint32_t>(n);
}

std::string Text(const json& o, const char* key, const std::string& fallback) {
    return o.contains(key) ? o[key].get<std::string>() : fallback;
}

// "firmware": {"rsdp": addr, "rsdt": addr, "oem": "LIRO", "mcfg": "auto" |
// false | [{"base", "segment", "buses": [first, last]}], "smbios": false |
// {"bios": {...}, "system": {...}, "board": {...}}}
void LoadFirmware(Rig& rig, const json& d) {
    if (!d.is_object()) throw std::runtime_error("expected an object");
    // Unknown keys are refused, so a misspelt setting fails at load instead of quietly leaving a
    // default; "comment" is accepted and ignored.
    for (auto it = d.begin(); it != d.end(); ++it) {
        static const char* known[] = {"rsdp", "rsdt", "oem", "mcfg", "smbios", "comment"};
        if (std::none_of(std::begin(known), std::end(known), [&](const char* k) { return it.key() == k; }))
            throw std::runtime_error("unknown key \"" + it.key() + "\"");
    }
    auto fw = std::make_shared<Firmware>(rig);
    if (d.contains("rsdp")) {
        fw->rsdpAddress = Address32(d["rsdp"]);
        if (fw->rsdpAddress < kBiosAreaBase || fw->rsdpAddress + 20 > kBiosAreaBase + kBiosAreaSize)
            throw std::runtime_error("the RSD PTR structure lies in 0xF0000..0xFFFFF");
    }
    if (d.contains("rsdt")) fw->rsdtAddress = Address32(d["rsdt"]);
    // Read before the MCFG table is made, since the OEM text is copied into its header.
    if (d.contains("oem")) fw->oemId = d["oem"].get<std::string>();

    const json mcfg = d.value("mcfg", json("auto"));
    if (mcfg.is_string() && mcfg.get<std::string>() == "auto") {
        // A rig without an MMCFG window gets no MCFG table here, and no error.
        if (const MmcfgWindow* w = rig.Find<MmcfgWindow>())
            fw->SetTable(MakeMcfg({{w->Base(), 0, w->StartBus(), w->EndBus()}}, fw->oemId));
    } else if (mcfg.is_array()) {
        std::vector<McfgAllocation> allocations;
        for (const json& a : mcfg) {
            McfgAllocation m;
            m.base = JsonNumber(a.at("base"));
            if (a.contains("segment")) m.segment = static_cast<uint16_t>(JsonNumber(a["segment"]));
            if (a.contains("buses")) {
                m.startBus = Bus(a["buses"].at(0));
                m.endBus = Bus(a["buses"].at(1));
            }
            allocations.push_back(m);
        }
        fw->SetTable(MakeMcfg(allocations, fw->oemId));
    } else if (!(mcfg.is_boolean() && !mcfg.get<bool>())) {
        // Reached by true, numbers, objects and any string but "auto"; a plain false passes and
        // adds no table.
        throw std::runtime_error("\"mcfg\" is \"auto\", false or a list of allocations");
    }

    // Without this key the Firmware object keeps its own default. An object replaces it, with
    // SmbiosInfo's defaults for the texts left out.
    if (d.contains("smbios")) {
        const json& s = d["smbios"];
        if (s.is_boolean() && !s.get<bool>()) {
            fw->smbios.reset();
        } else {
            SmbiosInfo info;
            json bios = s.value("bios", json::object()), system = s.value("system", json::object()),
                 board = s.value("board", json::object());
            info.biosVendor = Text(bios, "vendor", info.biosVendor);
            info.biosVersion = Text(bios, "version", info.biosVersion);
            info.biosDate = Text(bios, "date", info.biosDate);
            info.systemManufacturer = Text(system, "manufacturer", info.systemManufacturer);
            info.systemProduct = Text(system, "product", info.systemProduct);
            info.boardManufacturer = Text(board, "manufacturer", info.boardManufacturer);
            info.boardProduct = Text(board, "product", info.boardProduct);
            fw->smbios = info;
        }
    }
    // Published once all settings are in; later changes to the object need another Publish to
    // reach memory.
    rig.Add(fw).Publish();
}

// After "pci", whose MMCFG window the MCFG table describes.
Rig::SectionRegistrar g_firmwareSection("firmware", LoadFirmware, 20);

}  // namespace

}  // namespace sim
