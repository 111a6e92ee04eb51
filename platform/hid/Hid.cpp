/*
 * Passes the listing and opening of HID collections to one source, and holds what the backends
 * share: padding of reports, Windows-style names and the report descriptor parser. The source is
 * looked up on each call, first the one set, then the rig's, then hidraw, so a change takes effect
 * with the next call. Names are made from the HidNaming fields alone, so equal fields always give
 * the same path. The parser walks the descriptor once, adding up bits per collection, kind and
 * report id, and then turns the sums into byte lengths.
 */
#include "hid/Hid.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

#include "rig/RigBackend.h"
#include "strings/Strings.h"

namespace plat {

// With capacity 64 the report {3, 0x5A} becomes those two bytes and 62 zeros. On false out is left
// as it was. report must not point into out, which is overwritten before the copy.
bool FitReport(const uint8_t* report, size_t length, size_t capacity, std::vector<uint8_t>& out) {
    if (!report || length == 0 || length > capacity) return false;
    out.assign(capacity, 0);
    std::memcpy(out.data(), report, length);
    return true;
}
namespace {

std::atomic<HidSource*> g_source{nullptr};

HidSource& Source() {
    if (HidSource* s = g_source.load()) return *s;
    if (HidSource* s = RigSource(&RigBackendTable::hid)) return *s;
    static HidrawSource system;
    return system;
}

}  // namespace

HidConnection::~HidConnection() = default;
HidSource::~HidSource() = default;

const char* HidResultName(HidResult result) {
    switch (result) {
        case HidResult::Ok: return "ok";
        case HidResult::TimedOut: return "timed out";
        case HidResult::Cancelled: return "cancelled";
        case HidResult::Failed: return "failed";
        case HidResult::Gone: return "gone";
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new result has no name here.
    return "?";
}

std::vector<HidDeviceRecord> EnumerateHid() { return Source().Enumerate(); }

std::unique_ptr<HidConnection> OpenHid(const std::string& path) { return Source().Open(path); }

void SetHidSource(HidSource* source) { g_source.store(source); }

std::string HidInterfacePath(const HidNaming& n) {
    std::string path = FormatC("\\\\?\\hid#vid_%04x&pid_%04x", n.vendorId, n.productId);
    if (n.interfaceNumber >= 0) path += FormatC("&mi_%02x", n.interfaceNumber & 0xFF);
    // Here the collection counts from 1 in decimal, while the end of the path counts from 0 in
    // hex: index 10 gives "col11" and "000a".
    if (n.collectionCount > 1) path += FormatC("&col%02zu", n.index + 1);
    path += FormatC("#%c&%08x&0&%04zx#", n.interfaceNumber >= 0 ? '8' : '7', n.instance, n.index);
    return path + kHidInterfaceClass;
}

// Carries the release number but no instance, so two devices of the same model and release share
// their ids; only the path tells them apart.
std::string HidHardwareId(const HidNaming& n) {
    std::string id = FormatC("HID\\VID_%04X&PID_%04X&REV_%04X", n.vendorId, n.productId, n.version);
    if (n.interfaceNumber >= 0) id += FormatC("&MI_%02X", n.interfaceNumber & 0xFF);
    if (n.collectionCount > 1) id += FormatC("&Col%02zu", n.index + 1);
    return id;
}

// A fixed hash rather than std::hash, which may differ between runs: the number goes into the
// path, and the same place must keep its path. Different places can in principle share a number.
uint32_t HidInstanceOf(const std::string& place) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : place) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

bool HidPathsEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// Short items only carry what the lengths need: the main items that open
// and close collections and declare reports, the global items of sizes,
// counts, ids and usage pages (with push and pop), and the usages that name
// a top-level collection.
bool ParseHidReportDescriptor(const uint8_t* data, size_t length, std::vector<HidCollectionCaps>& out) {
    out.clear();
    struct Globals {
        uint32_t usagePage = 0, reportSize = 0, reportCount = 0, reportId = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    std::vector<uint32_t> usages;  // local, (page << 16 | usage) when extended
    int depth = 0;
    // Bits per (collection, kind, report id).
    std::vector<std::map<uint32_t, uint64_t>> bits[3];
    bool numbered = false;
    size_t i = 0;
    while (i < length) {
        const uint8_t prefix = data[i++];
        if (prefix == 0xFE) {  // long item: size, tag, data
            // The size byte counts only the data, so the skip is 2 + size: size byte, tag byte,
            // then data.
            if (i + 2 > length) return false;
            const size_t size = data[i];
            i += 2 + size;
            if (i > length) return false;
            continue;
        }
        // The two size bits hold 0, 1 or 2 as they are, but 3 stands for four bytes.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + size > length) return false;
        uint32_t value = 0;
        for (size_t k = 0; k < size; ++k) value |= static_cast<uint32_t>(data[i + k]) << (8 * k);
        i += size;
        // For example 0xA1 is 1010 00 01 in binary: tag 0xA, type 0, one data byte, which opens a
        // collection.
        const int type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (type == 0) {  // main
            int kind = -1;
            if (tag == 0x8) kind = 0;       // input
            else if (tag == 0x9) kind = 1;  // output
            else if (tag == 0xB) kind = 2;  // feature
            if (kind >= 0 && depth > 0 && !out.empty()) {
                // Fields of one report add up over several items: three 1-bit buttons and 5 bits
                // of padding make 8 bits. Nested collections count for the last top-level one. The
                // cast makes the product 64-bit, since both factors come from the descriptor and
                // could overflow 32.
                bits[kind].back()[g.reportId] += static_cast<uint64_t>(g.reportSize) * g.reportCount;
            } else if (tag == 0xA) {  // collection
                if (depth == 0) {
                    HidCollectionCaps c;
                    const uint32_t u = usages.empty() ? 0 : usages.front();
                    // An extended usage brings its own page and wins over the global one:
                    // 0xFFA00001 gives page 0xFFA0 and usage 1.
                    c.usagePage = static_cast<uint16_t>(u > 0xFFFF ? u >> 16 : g.usagePage);
                    c.usage = static_cast<uint16_t>(u);
                    out.push_back(c);
                    // All three kinds grow together with out, so that back() is the open
                    // collection and index c fits each of them in the last loop.
                    for (auto& b : bits) b.emplace_back();
                }
                ++depth;
            } else if (tag == 0xC) {  // end collection
                if (depth == 0) return false;
                --depth;
            }
            // Usages last only until the next main item; kept longer, those of a field would name
            // the collection after it.
            usages.clear();
        } else if (type == 1) {  // global
            switch (tag) {
                case 0x0: g.usagePage = value; break;
                case 0x7: g.reportSize = value; break;
                case 0x8:
                    g.reportId = value;
                    // Set once for the whole descriptor, so each collection reports ids even if
                    // only one of them has the item.
                    numbered = true;
                    break;
                case 0x9: g.reportCount = value; break;
                case 0xA: stack.push_back(g); break;
                case 0xB:
                    if (stack.empty()) return false;
                    g = stack.back();
                    stack.pop_back();
                    break;
                default: break;
            }
        } else if (type == 2 && tag == 0x0) {  // usage
            usages.push_back(size == 4 ? value : value & 0xFFFF);
        }
    }
    if (depth != 0) {
        out.clear();
        return false;
    }
    for (size_t c = 0; c < out.size(); ++c) {
        out[c].reportIds = numbered;
        for (const auto& [id, n] : bits[0][c])
            if (n > 0) out[c].inputIds.push_back(static_cast<uint8_t>(id));
        uint16_t* lengths[3] = {&out[c].inputReportLength, &out[c].outputReportLength,
                                &out[c].featureReportLength};
        for (int kind = 0; kind < 3; ++kind) {
            uint64_t longest = 0;
            for (const auto& [id, n] : bits[kind][c]) longest = std::max(longest, n);
            // No bits of this kind: the length stays 0 instead of counting a lone id byte.
            if (longest == 0) continue;
            // Rounds up to whole bytes and adds the id byte: 504 bits give 63 + 1 = 64, and a
            // single bit gives 2. Longer results are capped at 0xFFFF, as a plain cast would wrap
            // to a small length.
            const uint64_t bytes = 1 + (longest + 7) / 8;
            *lengths[kind] = static_cast<uint16_t>(std::min<uint64_t>(bytes, 0xFFFF));
        }
    }
    return true;
}

}  // namespace plat
