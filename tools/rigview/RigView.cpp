/*
 * Builds a JSON description of a rig and renders that description as terminal text. DescribeRig
 * reads the rig file as plain JSON for the names in it, loads it again as a sim::Rig, and lets one
 * helper per section fill in the result under the rig's mutex. The devices section comes from the
 * files in the state folder, not from the rig object. RenderText sees only the JSON and reads most
 * keys unchecked, so a key renamed or retyped in a helper has to change there too.
 */
#include "RigView.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "Firmware.h"
#include "Mmcfg.h"
#include "PciSection.h"
#include "Rig.h"
#include "models/GraphicsCards.h"

namespace rigview {

namespace {

// digits is a minimum that leaves out the 0x prefix: 0x9C with 2 digits gives "0x9C", with 4 it
// gives "0x009C", and larger values simply widen. RenderText cuts the two prefix characters off
// again in places, so the prefix has to stay.
std::string Hex(uint64_t v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

std::string TypeName(const std::type_info& t) {
    int status = 0;
    // The demangler returns memory from malloc, so the pointer frees it with std::free. If
    // demangling fails, the raw type name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
    std::string s = status == 0 && name ? name.get() : t.name();
    // Removes the five characters of "sim::". RenderText compares the result with the bare
    // "PciFunction" and relies on this.
    if (s.rfind("sim::", 0) == 0) s = s.substr(5);
    return s;
}

// Decodes the CPUID leaf 1 signature. 0x000906EA has family 6, model 0xE with extended model 9, so
// it shows model 0x9E, stepping 10. 0x00870F10 has base family 0xF plus extended family 8, so it
// shows family 23, model 0x71.
json DescribeCpu(const sim::CpuIdentity& cpu) {
    const uint32_t eax = cpu.leaf1Eax;
    const uint32_t family = (eax >> 8) & 0xF, model = (eax >> 4) & 0xF;
    const uint32_t shownFamily = family + (family == 0xF ? (eax >> 20) & 0xFF : 0);
    // The extended model forms the upper digit, and counts only for base families 6 and 0xF. The
    // test uses the base family, not the sum shown.
    const uint32_t shownModel = model + ((family == 6 || family == 0xF) ? ((eax >> 16) & 0xF) << 4 : 0);
    return {{"vendor", cpu.vendor},
            {"leaf1", Hex(cpu.leaf1Eax, 8)},
            {"ext1", Hex(cpu.ext1Eax, 8)},
            {"family", shownFamily},
            {"model", Hex(shownModel, 2)},
            {"stepping", eax & 0xF}};
}

json DescribePci(sim::Rig& rig, const json& file) {
    // Names are taken from the rig file's JSON and keyed by address. Each address is parsed and
    // formatted again, so that it matches the form used for the lookup below however the file
    // spells it.
    std::map<std::string, std::string> names;
    if (file.contains("pci") && file["pci"].contains("functions"))
        for (const json& f : file["pci"]["functions"])
            if (f.contains("at") && f.contains("name"))
                names[FormatPciAddress(sim::ParsePciAddress(f["at"].get<std::string>()))] = f["name"].get<std::string>();
    json functions = json::array();
    auto all = rig.Pci().Functions();
    // Sorting by bus, then device, then function keeps the listing independent of the order in
    // which the rig holds them.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        const auto& x = a->Address();
        const auto& y = b->Address();
        return std::tie(x.bus, x.device, x.function) < std::tie(y.bus, y.device, y.function);
    });
    for (const auto& f : all) {
        const std::string at = sim::FormatPciAddress(f->Address());
        // The register at 0x08 holds the revision in its low byte and the class code in the upper
        // three. The shift drops the revision: 0x03000012 becomes 0x030000. The model is the
        // object's own class, taken through typeid of the dereferenced pointer.
        json j = {{"at", at},
                  {"vendor", Hex(f->Vendor(), 4)},
                  {"device", Hex(f->DeviceId(), 4)},
                  {"class", Hex(f->GetDword(0x08) >> 8, 6)},
                  {"model", TypeName(typeid(*f))}};
        if (names.count(at)) j["name"] = names[at];
        functions.push_back(j);
    }
    // mmcfg stays null when the rig has no such window, which RenderText tests before it prints
    // the line.
    json pci = {{"functions", functions}, {"mmcfg", nullptr}};
    if (const auto* w = rig.Find<sim::MmcfgWindow>())
        pci["mmcfg"] = {{"base", Hex(w->Base(), 8)}, {"buses", {w->StartBus(), w->EndBus()}}};
    return pci;
}

json DescribeFirmware(sim::Rig& rig) {
    const sim::Firmware* fw = rig.Find<sim::Firmware>();
    // Null stands for a rig without firmware and is rendered as "(none)".
    if (!fw) return nullptr;
    json tables = json::array();
    for (const std::string& sig : fw->TableSignatures()) {
        const uint32_t s = sim::SignatureValue(sig);
        // Table(s) is dereferenced without a check, so this relies on each listed signature having
        // a table.
        tables.push_back({{"signature", sig}, {"address", Hex(fw->TableAddress(s), 8)}, {"length", fw->Table(s)->size()}});
    }
    // Both branches are wrapped in json because the conditional operator needs one common type. A
    // null rsdp means the pointer is absent, whatever address is configured.
    json out = {{"rsdp", fw->rsdpPresent ? json(Hex(fw->rsdpAddress, 5)) : json(nullptr)},
                {"rsdt", Hex(fw->rsdtAddress, 8)},
                {"tables", tables},
                {"smbios", nullptr}};
    if (fw->smbios) {
        const sim::SmbiosInfo& s = *fw->smbios;
        out["smbios"] = {{"entry", Hex(fw->smbiosEntryAddress, 5)},
                         {"bios", {{"vendor", s.biosVendor}, {"version", s.biosVersion}, {"date", s.biosDate}}},
                         {"system", {{"manufacturer", s.systemManufacturer}, {"product", s.systemProduct}}},
                         {"board", {{"manufacturer", s.boardManufacturer}, {"product", s.boardProduct}}}};
    }
    return out;
}

json DescribeSegments(sim::Rig& rig) {
    json segments = json::array();
    for (const std::string& name : rig.SegmentNames()) {
        json devices = json::array();
        // The list is a copy, so sorting it by address leaves the segment itself alone.
        auto list = rig.Segment(name).Devices();
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->Address() < b->Address(); });
        for (const auto& d : list) devices.push_back({{"address", Hex(d->Address(), 2)}, {"model", TypeName(typeid(*d))}});
        segments.push_back({{"name", name}, {"devices", devices}});
    }
    return segments;
}

json DescribeGraphicsCards(sim::Rig& rig) {
    sim::GraphicsCards* g = sim::GraphicsCards::Find(rig);
    // Null means the rig has no graphics card model, and RenderText then drops the whole section.
    // A model with no cards gives an empty list, shown as "(none)".
    if (!g) return nullptr;
    json cards = json::array();
    for (const sim::GraphicsCardSpec& c : g->Config().cards)
        cards.push_back({{"name", c.name},
                         {"vendor", Hex(c.vendor, 4)},
                         {"device", Hex(c.device, 4)},
                         {"temperature", c.temperature}});
    return {{"lastError", g->LastError()}, {"cards", cards}};
}

// Every <key>.json of the state folder (temporary files of a save in
// progress left out).
json DescribeState(const std::string& dir) {
    json devices = json::array();
    std::error_code ec;
    // A rig without a state folder, or with one that doesn't exist yet, has no saved devices and
    // is no error. The error_code overload reports a failed lookup without throwing.
    if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return devices;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
    // Directory iteration has no defined order, so the paths are sorted to give the same listing
    // each time.
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
        json d = {{"key", p.stem().string()}};
        std::ifstream in(p);
        try {
            d["state"] = json::parse(in);
        } catch (const json::exception&) {
            // One broken file doesn't stop the listing: its device stays, with a null state and an
            // error that RenderText prints in place of the details.
            d["state"] = nullptr;
            d["error"] = "unreadable";
        }
        // The LEDs are lifted to the top level only when they are an array, so readers can test
        // for "leds" on the device without looking into the state.
        if (d["state"].is_object() && d["state"].contains("leds") && d["state"]["leds"].is_array())
            d["leds"] = d["state"]["leds"];
        devices.push_back(d);
    }
    return devices;
}

// Gives the mark in front of an LED. In colour it is four blanks on a 24-bit background, so
// "#00FF80" becomes 48;2;0;255;128 followed by a reset. Without colour it is the text in brackets,
// with a # added if it lacks one. Text that isn't a colour gives a question mark.
std::string Block(const std::string& rgbText, bool colour) {
    unsigned rgb = 0;
    if (!ParseRgb(rgbText, rgb)) return colour ? "  ?  " : "[ ? ]";
    if (!colour) return "[" + std::string(rgbText.front() == '#' ? "" : "#") + rgbText + "]";
    char buf[64];
    std::snprintf(buf, sizeof buf, "\x1b[48;2;%u;%u;%um    \x1b[0m", rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return buf;
}

// dump() would put quotes around a string, so strings are taken as they are and only other values
// are dumped.
std::string Scalar(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

bool ParseRgb(const std::string& text, unsigned& rgb) {
    std::string s = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    // The digits are checked before the conversion because strtoul also takes blanks and signs.
    // The cast is needed since isxdigit is undefined for negative char values. On false, rgb keeps
    // its old value.
    if (s.size() != 6 || !std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    rgb = static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 16));
    return true;
}

json DescribeRig(const std::string& rigFile) {
    std::ifstream in(rigFile);
    if (!in) throw std::runtime_error("cannot read rig file " + rigFile);
    json file;
    try {
        // The last two arguments make the parser throw on errors and skip comments, so a rig file
        // may contain comments.
        file = json::parse(in, nullptr, true, true);
    } catch (const json::exception& e) {
        throw std::runtime_error("rig file " + rigFile + ": " + e.what());
    }
    // This is a separate rig object, not the installed one. A caller with a rig of its own has to
    // flush it first for its latest state to show.
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromFile(rigFile);
    // Held until the whole description is built, since the return value is complete before the
    // lock is released.
    std::lock_guard<sim::RigMutex> l(rig->Mutex());
    return {{"rig", rig->Name()},
            {"file", std::filesystem::absolute(rigFile).lexically_normal().string()},
            {"stateDir", rig->StateDir().empty() ? json(nullptr) : json(rig->StateDir())},
            {"cpu", DescribeCpu(rig->Cpu())},
            {"pci", DescribePci(*rig, file)},
            {"firmware", DescribeFirmware(*rig)},
            {"segments", DescribeSegments(*rig)},
            {"graphicsCards", DescribeGraphicsCards(*rig)},
            {"devices", DescribeState(rig->StateDir())}};
}

// d has to be a full result of DescribeRig. Reading a missing key of a const JSON object with []
// is undefined and doesn't insert it, so only parts tested with contains() or read with value()
// may be left out.
std::string RenderText(const json& d, bool colour) {
    std::ostringstream o;
    o << "Rig \"" << d.value("rig", std::string()) << "\"  (" << d.value("file", std::string()) << ")\n";
    o << "State folder: " << (d["stateDir"].is_string() ? d["stateDir"].get<std::string>() : "(none)") << "\n";
    const json& cpu = d["cpu"];
    o << "CPU: " << cpu["vendor"].get<std::string>() << ", leaf 1 " << cpu["leaf1"].get<std::string>() << " (family "
      << cpu["family"].get<unsigned>() << ", model " << cpu["model"].get<std::string>() << ", stepping "
      << cpu["stepping"].get<unsigned>() << "), leaf 0x80000001 " << cpu["ext1"].get<std::string>() << "\n";

    o << "\nPCI\n";
    for (const json& f : d["pci"]["functions"]) {
        // substr(2) cuts the 0x prefix, so 0x8086 is shown as 8086 in the usual vendor:device
        // form.
        o << "  " << f["at"].get<std::string>() << "  " << f["vendor"].get<std::string>().substr(2) << ":"
          << f["device"].get<std::string>().substr(2) << "  class " << f["class"].get<std::string>().substr(2);
        if (f.contains("name")) o << "  " << f["name"].get<std::string>();
        // Only functions with a more specific class than the plain PciFunction get their model in
        // brackets.
        if (f["model"] != "PciFunction") o << "  [" << f["model"].get<std::string>() << "]";
        o << "\n";
    }
    if (d["pci"]["functions"].empty()) o << "  (no functions)\n";
    if (d["pci"]["mmcfg"].is_object())
        o << "  MMCFG window at " << d["pci"]["mmcfg"]["base"].get<std::string>() << ", buses "
          << d["pci"]["mmcfg"]["buses"][0] << "-" << d["pci"]["mmcfg"]["buses"][1] << "\n";

    o << "\nFirmware\n";
    const json& fw = d["firmware"];
    if (!fw.is_object()) {
        o << "  (none)\n";
    } else {
        o << "  RSD PTR at " << (fw["rsdp"].is_string() ? fw["rsdp"].get<std::string>() : "(absent)") << ", RSDT at "
          << fw["rsdt"].get<std::string>() << "\n";
        for (const json& t : fw["tables"])
            o << "  " << t["signature"].get<std::string>() << " at " << t["address"].get<std::string>() << ", "
              << t["length"] << " bytes\n";
        if (fw["smbios"].is_object()) {
            const json& s = fw["smbios"];
            o << "  SMBIOS at " << s["entry"].get<std::string>() << ": " << s["board"]["manufacturer"].get<std::string>()
              << " " << s["board"]["product"].get<std::string>() << ", BIOS "
              << s["bios"]["vendor"].get<std::string>() << " " << s["bios"]["version"].get<std::string>() << "\n";
        }
    }

    o << "\nSMBus segments\n";
    if (d["segments"].empty()) o << "  (none)\n";
    for (const json& s : d["segments"]) {
        o << "  " << s["name"].get<std::string>() << ":";
        if (s["devices"].empty()) o << " (no devices)";
        for (const json& dev : s["devices"]) o << " " << dev["address"].get<std::string>() << " " << dev["model"].get<std::string>() << ";";
        o << "\n";
    }

    if (d.contains("graphicsCards") && d["graphicsCards"].is_object()) {
        const json& g = d["graphicsCards"];
        o << "\nGraphics cards (LED library condition " << g["lastError"] << ")\n";
        if (g["cards"].empty()) o << "  (none)\n";
        for (const json& c : g["cards"])
            o << "  " << c["name"].get<std::string>() << "  " << c["vendor"].get<std::string>().substr(2) << ":"
              << c["device"].get<std::string>().substr(2) << "  " << c["temperature"] << " C\n";
    }

    o << "\nDevices (saved state)\n";
    if (d["devices"].empty()) o << "  (none saved)\n";
    for (const json& dev : d["devices"]) {
        o << "  " << dev["key"].get<std::string>();
        // A device with an error has no usable state, so the loop moves on before the LEDs and
        // values are read.
        if (dev.contains("error")) {
            o << ": " << dev["error"].get<std::string>() << "\n";
            continue;
        }
        o << "\n";
        if (dev.contains("leds")) {
            size_t i = 0;
            for (const json& led : dev["leds"]) {
                // A missing or non-string colour becomes empty text, which Block turns into the
                // question mark. Malformed text gets the same mark but is still printed after it.
                const std::string rgb = led.contains("rgb") && led["rgb"].is_string() ? led["rgb"].get<std::string>() : "";
                // An LED without a name is numbered by its place in the list, starting with "LED
                // 0".
                o << "    " << Block(rgb, colour) << " " << (led.contains("name") ? Scalar(led["name"]) : "LED " + std::to_string(i));
                if (!rgb.empty()) o << "  " << rgb;
                // Whatever else an LED carries is printed as key=value, for example mode=static,
                // so new keys show up without a change here.
                for (auto it = led.begin(); it != led.end(); ++it)
                    if (it.key() != "name" && it.key() != "rgb") o << "  " << it.key() << "=" << Scalar(it.value());
                o << "\n";
                ++i;
            }
        }
        // Long internal values (register images and the like) stay in the
        // JSON view; the terminal shows what a person would look at.
        for (auto it = dev["state"].begin(); dev["state"].is_object() && it != dev["state"].end(); ++it) {
            // The LEDs were printed one by one above.
            if (it.key() == "leds") continue;
            // The limit of 100 applies to the dumped JSON text, so quotes and brackets count
            // towards it.
            const std::string text = it.value().dump();
            if (text.size() > 100)
                o << "    " << it.key() << ": (" << text.size() << " characters, see --json)\n";
            else
                o << "    " << it.key() << ": " << text << "\n";
        }
    }
    return o.str();
}

}  // namespace rigview
