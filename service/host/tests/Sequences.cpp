// Runs a sequence through the real service and checks, after every step,
// that the chips, the status and LastProfile.xml agree.
#include "Sequences.h"

#include <poll.h>
#include <sys/inotify.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sdbus-c++/sdbus-c++.h>
#include <set>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "ColorConversion.h"
#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "ProgramFolder.h"
#include "Registration.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace sequences {

std::vector<RigChoice> Rigs() {
    const std::string rigs = testsupport::SourceDir() + "/sim/rigs/";
    return {{"demo", rigs + "demo.json"}, {"board-dimms", rigs + "board-dimms.json"}};
}

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// --- profile documents ------------------------------------------------------

// Every element text of a profile document by its path of names and keys
// ("device[Group]/scene[S0]/mode[1]/led[3]/color"), the mode keys as
// entries of their own ("device[Group]/scene[S0]/mode" -> "1"). The head
// (header, version, funcid) is left out unless `withHead`. Empty with an
// "unparsable" entry when the text does not parse.
using Flat = std::map<std::string, std::string>;

// A number in one spelling ("0", "0.000000" and "0.0" alike), other text
// as it is.
std::string Number(const std::string& text) {
    if (text.empty() || text.find_first_of("0123456789") == std::string::npos) return text;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end || text.find_first_of("xX") != std::string::npos) return text;
    char out[64];
    if (v == static_cast<double>(static_cast<long long>(v)) && std::abs(v) < 1e15)
        std::snprintf(out, sizeof out, "%lld", static_cast<long long>(v));
    else
        std::snprintf(out, sizeof out, "%.6f", v);
    return out;
}

void FlattenInto(const TiXmlElement* e, const std::string& path, Flat& out) {
    std::map<std::string, int> seen;
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const char* key = c->Attribute("key");
        std::string name = c->ValueStr();
        if (name == "mode") out[path + "mode"] = key ? key : "";
        std::string part = name + (key ? std::string("[") + key + "]" : "");
        if (name == "mode") part = "mode";  // its key is the entry above
        const int n = ++seen[part];
        if (n > 1) part += "#" + std::to_string(n);
        const std::string here = path + part;
        if (c->FirstChildElement()) {
            FlattenInto(c, here + "/", out);
        } else {
            const char* text = c->GetText();
            out[here] = Number(text ? text : "");
        }
    }
}

Flat Flatten(const std::string& text, bool withHead = false) {
    TiXmlDocument doc;
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* root = doc.RootElement();
    if (doc.Error() || !root || root->ValueStr() != "root") return {{"unparsable", text.substr(0, 200)}};
    Flat out;
    FlattenInto(root, "", out);
    if (!withHead)
        for (const char* h : {"header", "version", "funcid"}) out.erase(h);
    return out;
}

std::string Diff(const Flat& a, const Flat& b, const char* aName, const char* bName) {
    std::ostringstream o;
    int shown = 0;
    const int limit = std::getenv("LIRO_SEQUENCES_FULL_DIFF") ? 100000 : 12;
    std::set<std::string> keys;
    for (const auto& [k, v] : a) keys.insert(k);
    for (const auto& [k, v] : b) keys.insert(k);
    for (const std::string& k : keys) {
        auto x = a.find(k), y = b.find(k);
        const std::string av = x == a.end() ? "(none)" : x->second, bv = y == b.end() ? "(none)" : y->second;
        if (av == bv) continue;
        if (shown++ < limit) o << "\n    " << k << ": " << aName << " " << av << ", " << bName << " " << bv;
    }
    if (shown > limit) o << "\n    ... " << shown - limit << " more";
    return o.str();
}

std::string Get(const Flat& f, const std::string& path) {
    auto it = f.find(path);
    return it == f.end() ? std::string() : it->second;
}

bool Has(const Flat& f, const std::string& path) { return f.count(path) != 0; }

// The S0 mode that a device runs: the group's while it is in the group,
// else its own element's.
std::string GoverningMode(const Flat& status, const std::string& key) {
    const std::string device = Has(status, "ingroupdevice[" + key + "]") ? "Group" : key;
    return Get(status, "device[" + device + "]/scene[S0]/mode");
}

// --- the chips --------------------------------------------------------------

struct ChipLed {
    std::string mode;  // "static", "direct", "off", ...
    std::string rgb;   // "#RRGGBB"
    int speed = 0, direction = 0;
    std::string standbyRgb;
};

struct Chip {
    std::string name;
    std::vector<ChipLed> leds;
    std::vector<int> locations;
    std::string standbyMode;
    std::string stored;  // the chip's store, hex
    uint8_t StoredReg(int r) const { return static_cast<uint8_t>(std::stoul(stored.substr(2 * r, 2), nullptr, 16)); }
};

using Chips = std::map<std::string, Chip>;

// An LED of a device that is not an LED chip: what its model runs ("mode
// 1", "effect 2", "static", "direct", ...) and its colour.
struct DeviceLed {
    std::string mode, rgb;
    bool operator==(const DeviceLed&) const = default;
};
// By the device's key in a profile ("Vga", "Keyboard", "Mouse",
// "KyvAudioDevices_Microphone", "KyvDisplay").
using DeviceLeds = std::map<std::string, std::vector<DeviceLed>>;

std::string Rgb(uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFF);
    return text;
}

// 0xRRGGBB from a packed colour text (R | G << 8 | B << 16).
std::string PackedRgb(const std::string& packed) {
    if (packed.empty()) return "(none)";
    const uint32_t v = static_cast<uint32_t>(std::strtoul(packed.c_str(), nullptr, 10));
    return Rgb((v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF));
}

int ToInt(const std::string& text, int fallback = 0) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    return end == text.c_str() ? fallback : static_cast<int>(v);
}

bool NearRgb(const std::string& a, const std::string& b, int step = 1) {
    if (a.size() != 7 || b.size() != 7) return a == b;
    const uint32_t x = std::stoul(a.substr(1), nullptr, 16), y = std::stoul(b.substr(1), nullptr, 16);
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(x >> s & 0xFF) - int(y >> s & 0xFF)) > step) return false;
    return true;
}

// --- the service on its rig ---------------------------------------------------

class ServiceRun {
public:
    explicit ServiceRun(const RigChoice& rig) {
        const std::string folder = m_dir.File("bin");
        fs::create_directories(folder);
        // The long run may take the programs from a copy of its own, so
        // that a build meanwhile does not change them under it.
        const char* programs = std::getenv("LIRO_SEQUENCES_PROGRAMS");
        testsupport::CopyServiceFolder(folder, programs && *programs ? programs : "");
        m_program = folder + "/LiroService";
        ::setenv("LIRO_INSTALL_ROOT", m_dir.File("root").c_str(), 1);
        ::setenv("LIRO_RIG", rig.file.c_str(), 1);
        fs::create_directories(m_dir.File("state"));
        ::setenv("LIRO_RIG_STATE", m_dir.File("state").c_str(), 1);
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watch < 0 || ::inotify_add_watch(m_watch, m_dir.File("state").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
            throw std::runtime_error("cannot watch the rig's state folder");
        if (testsupport::RunProgram({m_program, "-RegServer"}, m_dir.File("register.log")) != 0)
            throw std::runtime_error("registration failed: " + testsupport::ReadFile(m_dir.File("register.log")));
        m_bus = std::make_unique<testsupport::PrivateBus>(m_dir.File("root"));
        if (!m_bus->Running()) throw std::runtime_error("no bus: " + testsupport::ReadFile(m_bus->Log()));
        m_logind = m_bus->Connect();
        m_logind->requestName("org.freedesktop.login1");
        m_manager = sdbus::createObject(*m_logind, "/org/freedesktop/login1");
        m_manager->registerSignal("PrepareForSleep").onInterface("org.freedesktop.login1.Manager").withParameters<bool>();
        m_manager->finishRegistration();
    }
    ~ServiceRun() {
        if (std::getenv("LIRO_SEQUENCES_TRACE") && m_bus)
            std::fprintf(stderr, "=== the service's output\n%s\n", testsupport::ReadFile(m_bus->Log()).c_str());
        m_manager.reset();
        m_logind.reset();
        // Nothing is checked after the last step: the service need not stop
        // in order (its graphics card server dies with it).
        if (m_bus) EndNow(m_bus->OwnerPid(host::kBusName));
        m_bus.reset();
        ::unsetenv("LIRO_INSTALL_ROOT");
        ::unsetenv("LIRO_RIG");
        ::unsetenv("LIRO_RIG_STATE");
        if (m_watch >= 0) ::close(m_watch);
    }

    std::string Call(const char* method, double* seconds = nullptr) {
        auto conn = m_bus->Connect();
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        std::string out;
        const auto start = Clock::now();
        proxy->callMethod(method).onInterface(host::kMediatorInterface).withTimeout(std::chrono::seconds(90)).storeResultsTo(out);
        if (seconds) *seconds = Since(start);
        return out;
    }
    std::string Status(double* seconds = nullptr) { return Call("get_QueryAllDeviceStatus", seconds); }
    void SetProfile(const std::string& xml) {
        auto conn = m_bus->Connect();
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        proxy->callMethod("SetProfile").onInterface(host::kMediatorInterface).withTimeout(std::chrono::seconds(90))
            .withArguments(std::string("Group"), xml);
    }
    bool Running() const { return m_bus->OwnerPid(host::kBusName) > 0; }
    // How often the service wrote the line so far (its output goes to the
    // bus's log).
    int Said(const std::string& line) const {
        const std::string log = testsupport::ReadFile(m_bus->Log());
        int n = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
    // Waits until it wrote the line once more than `before` times.
    bool AwaitSaid(const std::string& line, int before, int boundMs) const {
        for (int waited = 0; waited < boundMs; waited += 20) {
            if (Said(line) > before) return true;
            ::usleep(20 * 1000);
        }
        return false;
    }
    void Restart() { m_bus->EndOwner(host::kBusName); }
    // SIGKILL `delayUs` from now (the service as it runs then).
    void KillAfter(int delayUs) {
        const pid_t pid = m_bus->OwnerPid(host::kBusName);
        ::usleep(static_cast<useconds_t>(delayUs));
        EndNow(pid);
    }
    void KillNow() { EndNow(m_bus->OwnerPid(host::kBusName)); }
    void Resume() {
        m_manager->emitSignal("PrepareForSleep").onInterface("org.freedesktop.login1.Manager").withArguments(true);
        // The signals go out in order behind a call of the same sender.
        auto proxy = sdbus::createProxy(*m_logind, host::kBusName, host::kObjectPath);
        std::string out;
        proxy->callMethod("get_QueryAllDeviceCap").onInterface(host::kMediatorInterface)
            .withTimeout(std::chrono::seconds(90)).storeResultsTo(out);
        m_manager->emitSignal("PrepareForSleep").onInterface("org.freedesktop.login1.Manager").withArguments(false);
    }
    // SIGKILL, and the wait until its name is free.
    void EndNow(pid_t pid) const {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        for (int i = 0; i < 6000 && m_bus->OwnerPid(host::kBusName) == pid; ++i) ::usleep(10 * 1000);
    }
    // The request goes out; the service dies `delayUs` later.
    void Kill(const std::string& xml, int delayUs) {
        const pid_t pid = m_bus->OwnerPid(host::kBusName);
        if (pid <= 0) return;
        auto conn = m_bus->Connect();
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        auto call = proxy->createMethodCall(host::kMediatorInterface, "SetProfile");
        call << std::string("Group") << xml;
        // Sent without waiting for the answer (a call that expects one
        // would block until the request is done, and the kill would never
        // come in the middle of one).
        call.dontExpectReply();
        call.send(0);
        ::usleep(static_cast<useconds_t>(delayUs));
        EndNow(pid);
    }

    std::string Stored() const { return testsupport::ReadFile(m_dir.File("bin/LastProfile.xml")); }
    bool StoredExists() const { return fs::exists(m_dir.File("bin/LastProfile.xml")); }

    // The LED chips as the rig saved them last; a file caught mid-write is
    // read again.
    Chips ReadChips() const {
        Chips out;
        for (const auto& e : fs::directory_iterator(m_dir.File("state"))) {
            const std::string file = e.path().filename().string();
            if (file.rfind("ledchip-", 0) != 0 || e.path().extension() != ".json") continue;
            json j;
            for (int attempt = 0; attempt < 20; ++attempt) {
                try {
                    j = json::parse(testsupport::ReadFile(e.path().string()));
                    break;
                } catch (const json::exception&) {
                    ::usleep(20 * 1000);
                }
            }
            if (!j.is_object()) continue;
            Chip c;
            c.name = j.value("name", file.substr(8, file.size() - 13));
            c.standbyMode = j.value("standbyMode", "");
            c.stored = j["chip"].value("stored", std::string(512, '0'));
            for (const json& l : j["leds"]) {
                ChipLed led;
                led.mode = l.value("mode", "");
                led.rgb = l.value("rgb", "");
                led.speed = l.value("speed", 0);
                led.direction = l.value("direction", 0);
                led.standbyRgb = l.value("standbyRgb", "");
                c.leds.push_back(led);
                c.locations.push_back(l.value("location", -1));
            }
            out[c.name] = c;
        }
        return out;
    }
    // A part's state file as the rig saved it last (null when there is
    // none); a file caught mid-write is read again.
    json ReadState(const std::string& key) const {
        const std::string file = m_dir.File("state/" + key + ".json");
        for (int attempt = 0; attempt < 20 && fs::exists(file); ++attempt) {
            try {
                return json::parse(testsupport::ReadFile(file));
            } catch (const json::exception&) {
                ::usleep(20 * 1000);
            }
        }
        return nullptr;
    }
    // What the devices that are not LED chips of the boards and modules
    // show, as the rig saved them last.
    DeviceLeds ReadDevices() const {
        DeviceLeds out;
        const json cards = ReadState("graphics_cards");
        if (cards.is_object() && cards.contains("cards"))
            for (const json& c : cards["cards"])
                out["Vga"].push_back({"mode " + std::to_string(c.value("mode", -1)), c.value("rgb", "")});
        const json mic = ReadState("microphone_bridge");
        if (mic.is_object() && mic.contains("registers") && mic["registers"].size() > 7) {
            const json& r = mic["registers"];
            out["KyvAudioDevices_Microphone"].push_back(
                {"effect " + std::to_string(r[7].get<int>()),
                 Rgb(r[4].get<uint32_t>() << 16 | r[5].get<uint32_t>() << 8 | r[6].get<uint32_t>())});
        }
        const json hid = ReadState("hid_devices");
        if (!hid.is_object()) return out;
        for (const char* mouse : {"sicor-mouse", "kyvnew-mouse"})
            if (hid.contains(mouse) && hid[mouse].contains("leds"))
                for (const json& l : hid[mouse]["leds"]) out["Mouse"].push_back({l.value("mode", ""), l.value("rgb", "")});
        if (hid.contains("keyboard") && hid["keyboard"].contains("keys")) {
            const json& k = hid["keyboard"];
            const bool direct = k.value("direct", false);
            // Packed R | G << 8 | B << 16; the keys show one colour, or the
            // keyboard's own effect its colour.
            std::set<uint32_t> keys;
            for (const json& key : k["keys"]) keys.insert(key.get<uint32_t>());
            const uint32_t packed = direct ? (keys.empty() ? 0 : *keys.begin()) : k.value("effectColor", 0u);
            std::string rgb = Rgb((packed & 0xFF) << 16 | (packed & 0xFF00) | (packed >> 16 & 0xFF));
            if (direct && keys.size() > 1) rgb += " and " + std::to_string(keys.size() - 1) + " more";
            out["Keyboard"].push_back({direct ? "direct" : "effect " + std::to_string(k.value("effect", -1)), rgb});
        }
        if (hid.contains("monitor") && hid["monitor"].contains("registers") && hid["monitor"]["registers"].size() == 256) {
            const json& r = hid["monitor"]["registers"];
            const bool direct = r[0x20].get<int>() == 1;
            for (int i = 0; i < 4; ++i) {
                const int at = 0x10 + 3 * i;  // red, blue, green
                out["KyvDisplay"].push_back(
                    {direct ? "direct" : "effect " + std::to_string(r[0x21].get<int>()),
                     Rgb(r[at].get<uint32_t>() << 16 | r[at + 2].get<uint32_t>() << 8 | r[at + 1].get<uint32_t>())});
            }
        }
        return out;
    }
    // What the monitor's chip runs, as the rig saved it last: its effect,
    // the direct flag and, unless the host paints it, the colour of each
    // LED. "" without a monitor.
    std::string MonitorShows() const {
        const json state = ReadState("hid_devices");
        if (!state.is_object() || !state.contains("monitor")) return "";
        const json& r = state["monitor"]["registers"];
        if (!r.is_array() || r.size() != 256) return "";
        const bool direct = r[0x20].get<int>() == 1;
        std::string out = "effect " + std::to_string(r[0x21].get<int>()) + (direct ? " direct" : "");
        for (int i = 0; i < 4 && !direct; ++i) {
            const int at = 0x10 + 3 * i;  // red, blue, green
            const uint32_t red = r[at].get<uint32_t>(), blue = r[at + 1].get<uint32_t>();
            const uint32_t green = r[at + 2].get<uint32_t>();
            out += " " + Rgb(red << 16 | green << 8 | blue);
        }
        return out;
    }
    // Waits until the rig has saved what the chips took before the call
    // (bounded by `boundMs`). The rig saves a chip's change at once after a
    // quiet period, else at the end of its period; a save puts every chip
    // that changed into place with a rename, one after the other, and
    // takes everything that was pending when it began. So the chips' files
    // are whole once either no chip file was put into place for a period
    // (and a margin for the save itself) since the call or the last save,
    // or a save that began after the call is done: one that follows the
    // first save since the call by half a period or more (a moving effect,
    // saved every period), with a pause after it.
    void AwaitSavedChips(int boundMs) {
        const auto start = Clock::now();
        DrainChipSaves(0);
        const auto call = Clock::now();
        std::optional<Clock::time_point> first;
        auto last = call;
        bool later = false;
        const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        while (ms(Clock::now() - start) < boundMs) {
            const double quiet = ms(Clock::now() - last);
            const double wait = later ? kBatchPauseMs - quiet : kSavePeriodMs + kSaveMarginMs - quiet;
            if (wait <= 0) return;
            const int waitMs = static_cast<int>(std::min<double>(wait, boundMs - ms(Clock::now() - start))) + 1;
            if (!DrainChipSaves(waitMs)) continue;
            const auto now = Clock::now();
            if (!first) first = now;
            else if (ms(now - *first) >= kSavePeriodMs / 2) later = true;
            last = now;
        }
    }
    // Waits up to `ms` for a chip's file to be put into place, and takes
    // every such event that came; true when there was one.
    bool DrainChipSaves(int ms) const {
        bool any = false;
        // Saves of the rig's other files come too, as often as every
        // period: the wait ends at its bound whatever they do.
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{m_watch, POLLIN, 0};
            if (::poll(&p, 1, any ? 0 : static_cast<int>(std::max<int64_t>(left, 0))) <= 0) return any;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
            if (n <= 0) return any;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = e->len ? e->name : "";
                if (name.rfind("ledchip-", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
                    any = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    // The rig's saving period (sim::StateWriter::kPeriodMs), what a save
    // may take beyond it on a busy machine, and the pause that ends the
    // renames of one save.
    static constexpr double kSavePeriodMs = 200, kSaveMarginMs = 100, kBatchPauseMs = 50;

    testsupport::ScopedObjectNamespace m_scope;
    testsupport::TempDir m_dir;
    std::string m_program;
    std::unique_ptr<testsupport::PrivateBus> m_bus;
    std::unique_ptr<sdbus::IConnection> m_logind;
    std::unique_ptr<sdbus::IObject> m_manager;
    int m_watch = -1;  // inotify on the rig's state folder
};

// --- what the chips should show ------------------------------------------------

// What overlays the profile on the chips for a while.
struct Overlay {
    enum class Kind { None, Blank, Calibration } kind = Kind::None;
    // A request since that may or may not have ended it: the chips may show
    // either.
    bool maybe = false;
    int index = 0;     // calibration: the global LED it starts at
    float hue = 0.0f;  // and the hue of the strip headers
    // The status before it: what the LEDs that it does not light show.
    Flat before;
    // A calibration that ended a blank-out: the LEDs it does not light may
    // stay dark.
    bool afterBlank = false;
};

// The device kinds before the modules in the global list, and how many
// LEDs each has on the rigs (the board's come from its chips).
const char* const kBeforeModules[] = {"Vga", "Keyboard", "Mouse"};

struct Place {
    std::string chip;
    int led = 0;
    std::string statusLed;  // path of the LED in the status ("" when none)
    std::string mode;       // the status's mode key for it
};

class Expectations {
public:
    Expectations(const Flat& status, const Chips& chips, const std::map<std::string, int>& deviceLeds)
        : m_status(status), m_chips(chips) {
        int global = 0;
        for (const char* board : {"mb-master", "mb-slave"}) {
            auto it = chips.find(board);
            if (it == chips.end()) continue;
            for (size_t i = 0; i < it->second.leds.size(); ++i, ++global)
                m_places.push_back({board, int(i), LedPath("Group", global), Get(status, "device[Group]/scene[S0]/mode")});
        }
        m_boardLeds = global;
        const bool dramInGroup = Has(status, "ingroupdevice[GSkillDram]");
        if (dramInGroup)
            for (const char* kind : kBeforeModules)
                if (Has(status, std::string("ingroupdevice[") + kind + "]")) {
                    auto it = deviceLeds.find(kind);
                    global += it == deviceLeds.end() ? 0 : it->second;
                }
        m_dramFirst = dramInGroup ? global : -1;
        int own = 0;
        for (int slot = 0; slot < 8; ++slot) {
            auto it = chips.find("dimm" + std::to_string(slot));
            if (it == chips.end()) continue;
            for (size_t i = 0; i < it->second.leds.size(); ++i)
                m_places.push_back(dramInGroup
                                       ? Place{it->first, int(i), LedPath("Group", global++),
                                               Get(status, "device[Group]/scene[S0]/mode")}
                                       : Place{it->first, int(i), LedPath("GSkillDram", own++),
                                               Get(status, "device[GSkillDram]/scene[S0]/mode")});
        }
    }

    // Global index -> place, for the calibration's owner.
    const Place* Owner(int index, int* local) const {
        if (index < 0) return nullptr;
        if (index < m_boardLeds) {
            const Place& p = m_places[static_cast<size_t>(index)];
            *local = p.led;
            return &p;
        }
        if (m_dramFirst >= 0 && index >= m_dramFirst) {
            const size_t at = static_cast<size_t>(m_boardLeds + index - m_dramFirst);
            if (at < m_places.size()) {
                *local = m_places[at].led;
                return &m_places[at];
            }
        }
        return nullptr;
    }

    // "" when the chip LED shows what the status says; else why not.
    std::string AgainstStatus(const Place& p) const {
        const ChipLed& led = m_chips.at(p.chip).leds[static_cast<size_t>(p.led)];
        const std::string where = p.chip + " LED " + std::to_string(p.led) + " (" + p.statusLed + ")";
        if (Get(m_status, "device[Group]/isenabled") == "0")
            return led.mode == "off" ? "" : where + ": shows " + led.mode + " while the LEDs are switched off";
        if (p.mode.empty()) return where + ": the status gives no mode";
        const int mode = ToInt(p.mode, -1);
        if (!Has(m_status, p.statusLed + "/color")) return where + ": the status has no such LED";
        const std::string colour = ThroughStripOrder(p, PackedRgb(Get(m_status, p.statusLed + "/color")));
        auto settings = [&]() -> std::string {
            for (const char* name : {"speed", "direction"}) {
                const std::string text = Get(m_status, p.statusLed + "/" + name);
                if (text == "na" || text.empty()) continue;
                const int want = static_cast<int8_t>(ToInt(text));
                const int got = name[0] == 's' ? led.speed : led.direction;
                if (want != got)
                    return where + ": runs " + name + " " + std::to_string(got) + ", the status says " + text;
            }
            return "";
        };
        switch (mode) {
            case 1:
            case 2: {
                const std::string name = mode == 1 ? "static" : "breathing";
                if (led.mode != name || !NearRgb(led.rgb, colour))
                    return where + ": shows " + led.mode + " " + led.rgb + ", the status says mode " + p.mode + " " + colour;
                return settings();
            }
            case 4:
                if (led.mode != "color-cycle") return where + ": shows " + led.mode + ", the status says colour cycle";
                return settings();
            case 0:
                return led.mode == "none" || led.mode == "off" ? "" : where + ": shows " + led.mode + ", the status says mode 0";
            default: {
                // The synchronised effect's scripts at a speed outside
                // -2..2 are finished as they start and paint nothing: the
                // chips keep what they showed.
                const int speed = ToInt(Get(m_status, "device[Group]/scene[S0]/mode/effect_speed"));
                if (((mode >= 5 && mode <= 13) || mode == 17) && (speed < -2 || speed > 2)) return "";
                // Painted by the service (a moving effect): the LED is the
                // host's, whatever its colour of the moment. Or the chip
                // runs the effect of that number itself (17 and 3 are its
                // strobe, as a group of the boards alone runs them).
                const std::string own = mode == 17 || mode == 3 ? "strobing" : "effect-" + std::to_string(mode);
                if (led.mode != "direct" && led.mode != own) return where + ": shows " + led.mode + ", the status says mode " + p.mode;
                // The chips' strobe flashes the LED's colour.
                if (led.mode == "strobing" && !NearRgb(led.rgb, colour))
                    return where + ": shows strobing " + led.rgb + ", the status says mode " + p.mode + " " + colour;
                return "";
            }
        }
    }

    std::string AgainstOverlay(const Place& p, const Overlay& o) const {
        const ChipLed& led = m_chips.at(p.chip).leds[static_cast<size_t>(p.led)];
        const std::string where = p.chip + " LED " + std::to_string(p.led);
        if (o.kind == Overlay::Kind::Blank)
            return led.mode == "off" || (led.mode == "direct" && led.rgb == "#000000")
                       ? ""
                       : where + ": shows " + led.mode + " " + led.rgb + " during a blank-out";
        int local = 0;
        const Place* owner = Owner(o.index, &local);
        if (!owner || owner->chip != p.chip) return "(not lit)";
        // With the LEDs switched off the chips show nothing of it.
        if (Get(m_status, "device[Group]/isenabled") == "0" && led.mode == "off") return "";
        // The whole chip goes over to direct colours; those before the
        // index keep what its direct registers held.
        if (p.led < local) return led.mode == "direct" ? "" : "(not lit)";
        const int location = m_chips.at(p.chip).locations[static_cast<size_t>(p.led)];
        std::string want = "#000000";
        if (location == 6 || location == 7) {
            uint8_t r = 0, g = 0, b = 0;
            HslToRgb(o.hue, 1.0f, 0.5f, r, g, b);
            want = Rgb(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
        return led.mode == "direct" && NearRgb(led.rgb, want)
                   ? ""
                   : where + ": shows " + led.mode + " " + led.rgb + " during the header test colour " + want;
    }

    // The board's power-off settings against the Mainboard element's
    // power-off scene.
    std::string PowerOff() const {
        const std::string mode = Get(m_status, "device[Mainboard]/scene[Non-S0]/mode");
        if (mode.empty()) return m_boardLeds ? "the status has no power-off mode of the board" : "";
        int global = 0;
        for (const char* board : {"mb-master", "mb-slave"}) {
            auto it = m_chips.find(board);
            if (it == m_chips.end()) continue;
            const Chip& c = it->second;
            const int m = ToInt(mode, -1);
            if (m >= 0 && m <= 4 && c.standbyMode != LedChipEffectName(m))
                return std::string(board) + ": power-off mode " + c.standbyMode + ", the status says " + mode;
            for (size_t i = 0; i < c.leds.size(); ++i, ++global) {
                const std::string led = "device[Mainboard]/scene[Non-S0]/mode/led[" + std::to_string(global) + "]";
                if (!Has(m_status, led + "/color")) return std::string(board) + ": the status has no power-off LED " + led;
                const std::string colour = PackedRgb(Get(m_status, led + "/color"));
                if ((m == 1 || m == 2) && !NearRgb(c.leds[i].standbyRgb, colour))
                    return std::string(board) + " LED " + std::to_string(i) + ": power-off colour " + c.leds[i].standbyRgb +
                           ", the status says " + colour;
                for (int r : {0x26, 0x27}) {
                    const std::string text = Get(m_status, led + (r == 0x26 ? "/speed" : "/direction"));
                    const int got = static_cast<int8_t>(c.StoredReg(r));
                    if (text != "na" && ToInt(text, -1000) != got)
                        return std::string(board) + " LED " + std::to_string(i) + ": power-off " +
                               (r == 0x26 ? "speed " : "direction ") + std::to_string(got) + ", the status says " + text;
                }
            }
        }
        return "";
    }

    const std::vector<Place>& Places() const { return m_places; }

private:
    // A strip header of the board takes its colour bytes in the order that
    // the status gives (the chip positions of red, blue and green); the
    // chip reads them as red, blue, green.
    std::string ThroughStripOrder(const Place& p, const std::string& rgb) const {
        const std::string at = "strip_rgb_adjust/srtip_led[" + std::to_string(p.led) + "]/order";
        if (p.chip != "mb-master" || !Has(m_status, at + "[R]") || rgb.size() != 7) return rgb;
        const uint32_t v = std::stoul(rgb.substr(1), nullptr, 16);
        const uint8_t channel[3] = {uint8_t(v >> 16), uint8_t(v), uint8_t(v >> 8)};  // R, B, G
        const int order[3] = {ToInt(Get(m_status, at + "[R]")), ToInt(Get(m_status, at + "[B]")),
                              ToInt(Get(m_status, at + "[G]"))};
        uint8_t bytes[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c)
            if (order[c] >= 0 && order[c] < 3) bytes[order[c]] = channel[c];
        return Rgb(uint32_t(bytes[0]) << 16 | uint32_t(bytes[2]) << 8 | bytes[1]);
    }

    static std::string LedPath(const char* device, int led) {
        return std::string("device[") + device + "]/scene[S0]/mode/led[" + std::to_string(led) + "]";
    }
    static std::string LedChipEffectName(int mode) {
        static const char* const names[] = {"none", "static", "breathing", "strobing", "color-cycle"};
        return names[mode];
    }

    const Flat& m_status;
    const Chips& m_chips;
    std::vector<Place> m_places;
    int m_boardLeds = 0;
    int m_dramFirst = -1;
};

std::string AgainstBoth(const Expectations& e, const Expectations& before, size_t place, const Overlay& o) {
    const Place& p = e.Places()[place];
    const std::string s = e.AgainstStatus(p);
    if (o.kind == Overlay::Kind::None) return s;
    const std::string v = e.AgainstOverlay(p, o);
    // The test colour starts past it, or on another device: it shows what
    // it showed (while the status may name the test mode for all).
    if (v == "(not lit)") {
        if (o.afterBlank) {
            Overlay dark;
            dark.kind = Overlay::Kind::Blank;
            if (e.AgainstOverlay(p, dark).empty()) return "";
        }
        if (place >= before.Places().size()) return s;
        const std::string b = before.AgainstStatus(before.Places()[place]);
        return o.maybe ? (s.empty() || b.empty() ? "" : s) : b;
    }
    if (o.maybe) return s.empty() || v.empty() ? "" : s + "; nor " + v;
    return v;
}

// Every disagreement between the chips and the status (and the overlay).
std::vector<std::string> ChipsDisagree(const Flat& status, const Chips& chips, const Overlay& overlay,
                                       const std::map<std::string, int>& deviceLeds) {
    std::vector<std::string> out;
    Expectations e(status, chips, deviceLeds);
    Expectations before(overlay.before.empty() ? status : overlay.before, chips, deviceLeds);
    for (size_t p = 0; p < e.Places().size(); ++p) {
        std::string against = AgainstBoth(e, before, p, overlay);
        if (!against.empty()) out.push_back(against);
    }
    if (overlay.kind == Overlay::Kind::None) {
        const std::string off = e.PowerOff();
        if (!off.empty()) out.push_back(off);
    }
    return out;
}

// Every disagreement between the devices that are not LED chips and the
// group's LEDs that the status gives them. In the group they follow the
// boards' LEDs in this order, each with as many positions as it has LEDs
// (the keyboard and a mouse one each: their first LED); the modules'
// positions lie between.
std::vector<std::string> DevicesDisagree(const Flat& status, const Chips& chips, const DeviceLeds& devices,
                                         const std::map<std::string, int>& deviceLeds) {
    std::vector<std::string> out;
    int global = 0;
    for (const char* board : {"mb-master", "mb-slave"}) {
        auto it = chips.find(board);
        if (it != chips.end()) global += static_cast<int>(it->second.leds.size());
    }
    int moduleLeds = 0;
    for (const auto& [name, c] : chips)
        if (name.rfind("dimm", 0) == 0) moduleLeds += static_cast<int>(c.leds.size());
    const bool off = Get(status, "device[Group]/isenabled") == "0";
    const int mode = ToInt(Get(status, "device[Group]/scene[S0]/mode"), -1);
    for (const char* key : {"Vga", "Keyboard", "Mouse", "GSkillDram", "KyvAudioDevices_Microphone", "KyvDisplay"}) {
        if (!Has(status, std::string("ingroupdevice[") + key + "]")) continue;
        auto shown = devices.find(key);
        auto own = deviceLeds.find(key);
        const int count = std::string(key) == "GSkillDram" ? moduleLeds
                          : own != deviceLeds.end()       ? own->second
                          : shown != devices.end()        ? static_cast<int>(shown->second.size())
                                                          : 0;
        const int first = global;
        global += count;
        // The modules are the chips' (above); a device the rig has not
        // saved yet shows nothing to compare.
        if (std::string(key) == "GSkillDram" || shown == devices.end()) continue;
        for (int i = 0; i < count && i < static_cast<int>(shown->second.size()); ++i) {
            const DeviceLed& led = shown->second[static_cast<size_t>(i)];
            const std::string at = "device[Group]/scene[S0]/mode/led[" + std::to_string(first + i) + "]";
            const std::string where = std::string(key) + " LED " + std::to_string(i) + " (" + at + ")";
            if (off) {
                if (led.rgb != "#000000") out.push_back(where + ": shows " + led.mode + " " + led.rgb + " while the LEDs are switched off");
                continue;
            }
            if (!Has(status, at + "/color")) {
                out.push_back(where + ": the status has no such LED");
                continue;
            }
            const std::string colour = PackedRgb(Get(status, at + "/color"));
            // What each runs for a static colour, a breathing one and a
            // colour cycle: the card numbers its effects as the chips do,
            // the keyboard from 0, the mice name theirs; the microphone and
            // the monitor run effect 1 static, 2 breathing, and colour
            // cycles of their own.
            static const std::map<std::string, std::vector<std::vector<std::string>>> kRuns = {
                {"Vga", {{"mode 1"}, {"mode 2"}, {"mode 4"}}},
                {"Keyboard", {{"effect 0", "direct"}, {"effect 1"}, {"effect 2"}}},
                {"Mouse", {{"static", "direct"}, {"breathing"}, {"colour cycle"}}},
                {"KyvAudioDevices_Microphone", {{"effect 1"}, {"effect 2"}, {"effect 3", "effect 4"}}},
                {"KyvDisplay", {{"effect 1"}, {"effect 2"}, {"effect 3", "effect 4"}}}};
            if (mode != 1 && mode != 2 && mode != 4) continue;
            const std::vector<std::string>& want = kRuns.at(key)[static_cast<size_t>(mode == 4 ? 2 : mode - 1)];
            if (std::find(want.begin(), want.end(), led.mode) == want.end())
                out.push_back(where + ": shows " + led.mode + ", the status says mode " + std::to_string(mode));
            else if (mode != 4 && !NearRgb(led.rgb, colour, 2))
                out.push_back(where + ": shows " + led.mode + " " + led.rgb + ", the status says mode " +
                              std::to_string(mode) + " " + colour);
        }
    }
    return out;
}

// --- the run ---------------------------------------------------------------------

// A request that does nothing: answered once the requests before it and
// whatever the service was doing under the manager's lock are done.
const char kNothing[] = "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>0</funcid></root>";

constexpr double kStatusBound = 1.0;

// What the service writes once the start-up restore, and the restore after
// a resume, are done.
const char kStartedLine[] = "In thread_entry2";
const char kResumedLine[] = "Restore Led Done";

struct Failure {
    std::string what;
};

// The first `device` key and the first led key and hue of a funcid 11
// request.
bool HeaderHueTarget(const std::string& xml, int* index, float* hue) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* root = doc.RootElement();
    if (!root) return false;
    const TiXmlElement* device = root->FirstChildElement("device");
    if (!device || !device->Attribute("key") || std::string(device->Attribute("key")) != "Mainboard") return false;
    const TiXmlElement* mode = device->FirstChildElement("mode");
    const TiXmlElement* led = mode ? mode->FirstChildElement("led") : nullptr;
    if (!led || !led->Attribute("key")) return false;
    *index = std::atoi(led->Attribute("key"));
    const TiXmlElement* h = led->FirstChildElement("hue");
    *hue = h && h->GetText() ? std::strtof(h->GetText(), nullptr) : 0.0f;
    return true;
}

// Why a request changes nothing ("" when it may): a strip order for a LED
// that is no strip header (whatever its digits, as the order of a header
// takes any), or an apply or a switch without an element it applies (a
// switch whose value has no text).
std::string AppliesNothing(const std::string& xml) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    const TiXmlElement* root = doc.RootElement();
    if (!root) return "";
    const TiXmlElement* f = root->FirstChildElement("funcid");
    const int funcId = f && f->GetText() ? std::atoi(f->GetText()) : -1;
    if (funcId == 12) {
        const TiXmlElement* device = root->FirstChildElement("device");
        const TiXmlElement* led = device ? device->FirstChildElement("led") : nullptr;
        if (!led || !led->Attribute("key") || std::string(device->Attribute("key") ? device->Attribute("key") : "") != "Mainboard")
            return "";
        const std::string key = led->Attribute("key");
        if (key == "3" || key == "4") return "";
        return "a refused funcid 12 (LED " + key + ")";
    }
    if (funcId != 1 && funcId != 4) return "";
    for (const TiXmlElement* d = root->FirstChildElement("device"); d; d = d->NextSiblingElement("device")) {
        // A switch applies only a switch of the group; an apply whatever
        // a device element holds.
        if (funcId == 4) return "";
        const char* key = d->Attribute("key");
        const TiXmlElement* on = d->FirstChildElement("isenabled");
        const std::string value = on && on->GetText() ? on->GetText() : "";
        if (!key || std::string(key) != "Group" || !on || !value.empty() || d->FirstChildElement("scene")) return "";
    }
    return "a funcid " + std::to_string(funcId) + " that applies nothing";
}

class Runner {
public:
    Runner(const RigChoice& rig) : m_service(rig) {
        // The group positions before the modules' on the demo rig, as
        // the service numbers them: one for the graphics card, and one for
        // the keyboard and one for the mouse when they join (each writes
        // its first LED alone into the group).
        if (rig.name == "demo") m_deviceLeds = {{"Vga", 1}, {"Keyboard", 1}, {"Mouse", 1}};
    }

    Outcome Run(const std::vector<Step>& steps, const std::function<void(size_t, const Step&)>& log) {
        Outcome o;
        try {
            // The first start.
            Activate();
            Settle("the first start");
            for (size_t i = 0; i < steps.size(); ++i) {
                if (log) log(i, steps[i]);
                o.step = i;
                DoStep(steps[i]);
                ++o.stepsRun;
            }
        } catch (const Failure& f) {
            o.failed = true;
            o.what = f.what;
        } catch (const sdbus::Error& e) {
            o.failed = true;
            o.what = "[bus] " + e.getName() + ": " + e.getMessage();
        }
        return o;
    }

private:
    [[noreturn]] static void Fail(const std::string& what) { throw Failure{what}; }

    Flat TimedStatus() {
        double seconds = 0;
        Flat f = Flatten(m_service.Status(&seconds));
        if (seconds > kStatusBound) Fail("[time] the status took " + std::to_string(seconds) + " s");
        return f;
    }
    // The first call after a restart starts the service; the start-up
    // restore then runs to its end before a request of nothing returns.
    void Activate() {
        const int starts = m_service.Said(kStartedLine);
        m_service.Call("get_QueryAllDeviceCap");
        if (!m_service.AwaitSaid(kStartedLine, starts, 30000)) Fail("[service] the start-up restore did not end within 30 s");
        m_service.SetProfile(kNothing);
        m_service.AwaitSavedChips(3000);
    }

    // Polls until the chips show what the status says (and the stored
    // profile holds it), a bounded while; fails with the last difference.
    void Settle(const std::string& after) {
        std::string last;
        const auto start = Clock::now();
        // At least 30 looks over at least 3 s; the next look when the rig
        // saved a chip again, or after 100 ms.
        for (int attempt = 0; attempt < 30 || Since(start) < 3.0; ++attempt) {
            if (attempt) m_service.DrainChipSaves(100);
            m_status = TimedStatus();
            if (Has(m_status, "unparsable")) Fail("[status] not a profile document: " + Get(m_status, "unparsable"));
            m_chips = m_service.ReadChips();
            m_devices = m_service.ReadDevices();
            auto disagree = ChipsDisagree(m_status, m_chips, m_overlay, m_deviceLeds);
            if (m_overlay.kind == Overlay::Kind::None)
                for (std::string& d : DevicesDisagree(m_status, m_chips, m_devices, m_deviceLeds))
                    disagree.push_back(std::move(d));
            if (disagree.empty()) {
                last.clear();
                break;
            }
            last = disagree.front() + (disagree.size() > 1 ? " (and " + std::to_string(disagree.size() - 1) + " more)" : "");
        }
        // A trace to read a failure by: the status (its colours as RGB)
        // and what the devices show.
        if (std::getenv("LIRO_SEQUENCES_TRACE")) {
            std::fprintf(stderr, "=== after %s\n", after.c_str());
            for (const auto& [k, v] : m_status) {
                const bool colour = k.size() > 6 && k.compare(k.size() - 6, 6, "/color") == 0;
                std::fprintf(stderr, "  %s = %s\n", k.c_str(), colour ? PackedRgb(v).c_str() : v.c_str());
            }
            for (const auto& [k, v] : m_devices)
                for (const auto& l : v) std::fprintf(stderr, "  device %s: %s %s\n", k.c_str(), l.mode.c_str(), l.rgb.c_str());
        }
        if (!last.empty()) Fail("[chips] after " + after + ": " + last);
        ExpectModulesPowerOffKept(after);
        ExpectPainted(after);
        CheckStored(after);
    }

    // The stored profile as the status shows it: without the own elements of
    // the graphics cards, the keyboard and the mice outside the group, which
    // only the stored profile holds.
    Flat StatusPartOf(const Flat& stored) const {
        Flat out;
        for (const auto& [k, v] : stored) {
            bool ownOutside = false;
            for (const char* own : {"device[Vga]", "device[Keyboard]", "device[Mouse]"}) {
                if (k.rfind(own, 0) != 0) continue;
                auto at = m_status.lower_bound(own);
                ownOutside = at == m_status.end() || at->first.rfind(own, 0) != 0;
            }
            if (!ownOutside) out[k] = v;
        }
        return out;
    }

    // An effect that the host paints over every LED at once (the rainbows,
    // the wave and the strobe), at a speed that runs its script, moves: the
    // colours of the LEDs it paints on the path change within a few saves of
    // the rig (those off the path it paints black once). The comets, flashes and
    // the others may leave an LED as it is for longer. At a speed that runs none, nothing paints them: they keep
    // what they show.
    void ExpectPainted(const std::string& after) {
        if (m_overlay.kind != Overlay::Kind::None || Get(m_status, "device[Group]/isenabled") == "0") return;
        const int mode = ToInt(Get(m_status, "device[Group]/scene[S0]/mode"), -1);
        const int speed = ToInt(Get(m_status, "device[Group]/scene[S0]/mode/effect_speed"));
        if (!((mode >= 5 && mode <= 13) || mode == 17)) return;
        if (speed < -2 || speed > 2) {
            m_service.DrainChipSaves(600);
            const Chips later = m_service.ReadChips();
            for (const auto& [name, c] : m_chips)
                for (size_t i = 0; i < c.leds.size(); ++i) {
                    auto it = later.find(name);
                    if (it == later.end() || i >= it->second.leds.size() || c.leds[i].mode != "direct") continue;
                    const ChipLed& now = it->second.leds[i];
                    if (now.mode != c.leds[i].mode || now.rgb != c.leds[i].rgb)
                        Fail("[chips] after " + after + ": " + name + " LED " + std::to_string(i) + " goes from " +
                             c.leds[i].rgb + " to " + now.mode + " " + now.rgb + " while mode " + std::to_string(mode) +
                             " at speed " + std::to_string(speed) + " paints nothing");
                }
            return;
        }
        if (mode != 5 && mode != 6 && mode != 11 && mode != 17) {
            // The others move some LEDs only: a later look shows what they
            // painted meanwhile.
            m_service.DrainChipSaves(300);
            ExpectInsideTheScript(m_chips, m_service.ReadChips(), mode, after);
            return;
        }
        // The wave lights the path in a part of each of its cycles (a tenth
        // of its duration: 1.5 s at speed -2 to 10 s at 2) and leaves every
        // LED at its floor for two thirds of it: a look over a whole cycle
        // sees it move.
        static constexpr double kWaveCycle[5] = {1.5, 3.0, 6.0, 8.0, 10.0};
        const double within = mode == 11 ? kWaveCycle[speed + 2] + 1.0 : 4.0;
        std::map<std::string, std::set<std::string>> seen;
        const auto start = Clock::now();
        DeviceLeds devices = m_devices;
        for (Chips chips = m_chips; Since(start) < within; chips = m_service.ReadChips(), devices = m_service.ReadDevices()) {
            bool painted = false;
            ExpectInsideTheScript(m_chips, chips, mode, after);
            const Expectations e(m_status, chips, m_deviceLeds);
            for (const Place& p : e.Places()) {
                const ChipLed& led = chips.at(p.chip).leds[static_cast<size_t>(p.led)];
                if (led.mode != "direct" || !OnThePath(p)) continue;
                painted = true;
                auto& colours = seen[p.chip + " LED " + std::to_string(p.led)];
                colours.insert(led.rgb);
                if (colours.size() > 1) return;
            }
            // The devices besides the chips that the host paints on the
            // path: the far end of a wave that runs backwards lies there,
            // while the chips at the path's start may show its tail.
            for (const auto& [key, leds] : devices) {
                if (!DeviceOnThePath(key)) continue;
                for (size_t i = 0; i < leds.size(); ++i) {
                    if (leds[i].mode != "direct") continue;
                    painted = true;
                    auto& colours = seen[key + " LED " + std::to_string(i)];
                    colours.insert(leds[i].rgb);
                    if (colours.size() > 1) return;
                }
            }
            // The chips run the effect themselves, or the path leaves them.
            if (!painted) return;
            m_service.DrainChipSaves(250);
        }
        char seconds[16];
        std::snprintf(seconds, sizeof seconds, "%.1f s", within);
        Fail("[chips] after " + after + ": the LEDs that mode " + std::to_string(mode) + " paints keep " +
             seen.begin()->first + " at " + *seen.begin()->second.begin() + " for " + seconds);
    }

    // Why a colour that a software effect painted on a group LED lies
    // outside what its scripts can give ("" when it may be theirs): the
    // scripts paint at full saturation and at most half lightness (one
    // channel off), and the rainbow's light pulses between 0.35 and 0.45,
    // halved. (Which hues they paint rests on the colour list and range of
    // the last request that the effect accepted whole, which the status
    // does not tell.)
    std::string OutsideTheScript(const ChipLed& led, const Place& p, int mode) const {
        if (led.mode != "direct" || p.statusLed.rfind("device[Group]", 0) != 0 || led.rgb.size() != 7) return "";
        const uint32_t v = std::stoul(led.rgb.substr(1), nullptr, 16);
        const int channel[3] = {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
        const int max = std::max({channel[0], channel[1], channel[2]}), min = std::min({channel[0], channel[1], channel[2]});
        const std::string what = p.chip + " LED " + std::to_string(p.led) + " (" + p.statusLed + ") shows " + led.rgb +
                                 " under mode " + std::to_string(mode);
        if (max == 0) return "";
        if (min > 3) return what + ", which is no colour of full saturation and at most half lightness";
        if (mode == 5 && (max < 86 || max > 118)) return what + ", outside the rainbow's lightness of 0.175 to 0.225";
        return "";
    }

    // The colours that the effect painted since the first look (`before`):
    // what an LED showed then may be the last frame of what ran before.
    void ExpectInsideTheScript(const Chips& before, const Chips& chips, int mode, const std::string& after) const {
        const Expectations e(m_status, chips, m_deviceLeds);
        for (const Place& p : e.Places()) {
            const ChipLed& led = chips.at(p.chip).leds[static_cast<size_t>(p.led)];
            auto was = before.find(p.chip);
            if (was != before.end() && static_cast<size_t>(p.led) < was->second.leds.size() &&
                was->second.leds[static_cast<size_t>(p.led)].rgb == led.rgb)
                continue;
            const std::string why = OutsideTheScript(led, p, mode);
            if (!why.empty()) Fail("[chips] after " + after + ": " + why);
        }
    }

    // The modules keep no power-off settings of their own (the status has no
    // place for them): whatever a power-off scene names, the Group's or
    // their own element's, their chips store for power-off the mode,
    // colours, speed and direction that the first start found.
    void ExpectModulesPowerOffKept(const std::string& after) {
        std::map<std::string, std::string> now;
        for (const auto& [name, c] : m_chips) {
            if (name.rfind("dimm", 0) != 0) continue;
            std::string& off = now[name];
            off = "mode " + c.standbyMode;
            for (size_t i = 0; i < c.leds.size(); ++i)
                off += ", LED " + std::to_string(i) + " " + c.leds[i].standbyRgb + " speed " +
                       std::to_string(static_cast<int8_t>(c.StoredReg(int(0x26 + 16 * i)))) + " direction " +
                       std::to_string(static_cast<int8_t>(c.StoredReg(int(0x27 + 16 * i))));
        }
        if (!m_modulesPowerOff) m_modulesPowerOff = now;
        else if (now != *m_modulesPowerOff)
            Fail("[chips] after " + after + ": the modules' power-off changed:" + Diff(*m_modulesPowerOff, now, "first", "now"));
    }

    // Whether the group's path order, as the status gives it, leaves the
    // device of this key on the path.
    bool PathTakes(const std::string& key) const {
        const std::string order = Get(m_status, "device[Group]/scene[S0]/mode/effect_path_order/order[" + key + "]");
        return order.empty() || ToInt(order, -1) != -1;
    }

    // Whether the group's path takes a device that is in the group.
    bool DeviceOnThePath(const std::string& key) const {
        return Has(m_status, "ingroupdevice[" + key + "]") && PathTakes(key);
    }

    // Whether the group's path takes the device of a group LED on a chip
    // (the boards are one device on it).
    bool OnThePath(const Place& p) const {
        return p.statusLed.rfind("device[Group]", 0) == 0 && PathTakes(p.chip.rfind("mb-", 0) == 0 ? "Mainboard" : "GSkillDram");
    }

    void CheckStored(const std::string& after) {
        if (!m_service.StoredExists()) return;
        const std::string text = m_service.Stored();
        const Flat stored = Flatten(text);
        if (Has(stored, "unparsable")) Fail("[stored] LastProfile.xml is not whole after " + after + ": " + text.substr(0, 300));
        for (const auto& [k, v] : stored)
            if (k.size() >= 4 && k.compare(k.size() - 4, 4, "mode") == 0 && v == "99")
                Fail("[stored] LastProfile.xml holds the header test mode 99 at " + k);
        if (m_storedIsStatus) {
            // What a blank-out or a test colour shows is not stored: a save
            // meanwhile stores the profile (the status may name the test
            // mode meanwhile).
            Flat status = m_status, kept = StatusPartOf(stored);
            if (m_overlay.kind == Overlay::Kind::Calibration)
                for (auto& [k, v] : status)
                    if (v == "99" && k.size() >= 4 && k.compare(k.size() - 4, 4, "mode") == 0) kept.erase(k), v = "(test)";
            for (auto it = status.begin(); it != status.end();)
                it = it->second == "(test)" ? status.erase(it) : std::next(it);
            if (kept != status)
                Fail("[stored] LastProfile.xml is not the status after " + after + ":" + Diff(status, kept, "status", "stored"));
            return;
        }
        if (m_overlay.kind != Overlay::Kind::None) return;
        // A default profile, or one that an older run stored, holds less
        // than the status, and numbers its group otherwise: what both
        // hold agrees, and so does who is in the group.
        Flat a, b;
        for (const auto& [k, v] : m_status) {
            if (k.rfind("ingroupdevice", 0) == 0 || k.rfind("connecteddevice", 0) == 0) {
                a[k] = "";
                continue;
            }
            auto it = stored.find(k);
            if (it != stored.end()) a[k] = v, b[k] = it->second;
        }
        for (const auto& [k, v] : stored)
            if (k.rfind("ingroupdevice", 0) == 0 || k.rfind("connecteddevice", 0) == 0) b[k] = "";
        if (a != b)
            Fail("[stored] LastProfile.xml and the status differ after " + after + ":" + Diff(a, b, "status", "stored"));
    }

    struct Snapshot {
        Flat status, stored;
        std::map<std::string, std::string> chips;
    };
    // What a restart or a resume must keep: the status, the stored profile
    // with its head, and what the chips and the other devices run (a
    // moving colour aside).
    Snapshot Take() const {
        Snapshot s{m_status, Flatten(m_service.Stored(), true), {}};
        s.chips["monitor"] = m_service.MonitorShows();
        for (const auto& [key, leds] : m_devices) {
            if (key == "KyvDisplay") continue;  // what it shows is above
            // The colour of a scene that the host paints or moves on the
            // device's own effect is that of the moment. The status has no
            // place for the card, the keyboard or the mouse outside the
            // group: they keep what the last request gave them, unless
            // they run a colour cycle or the host paints them.
            static const std::set<std::string> kMoving = {"mode 3", "mode 4", "effect 2", "colour cycle", "direct"};
            const std::string mode = GoverningMode(m_status, key);
            for (size_t i = 0; i < leds.size(); ++i) {
                const bool still = mode.empty() ? !kMoving.count(leds[i].mode) : mode == "0" || mode == "1" || mode == "2";
                s.chips[key + " LED " + std::to_string(i)] = leds[i].mode + (still ? " " + leds[i].rgb : "");
            }
        }
        for (const auto& [name, c] : m_chips) {
            s.chips[name + " power-off"] = c.standbyMode + " " + c.stored.substr(2 * 0x25, 6);
            for (size_t i = 0; i < c.leds.size(); ++i) {
                const ChipLed& l = c.leds[i];
                const bool moving = l.mode == "color-cycle" || l.mode == "direct";
                s.chips[name + " LED " + std::to_string(i)] = l.mode + " " + (moving ? "" : l.rgb) + " speed " +
                                                              std::to_string(l.speed) + " direction " +
                                                              std::to_string(l.direction) + " power-off " + l.standbyRgb;
            }
        }
        return s;
    }

    void ExpectKept(const Snapshot& before, const char* what) {
        const Snapshot after = Take();
        if (after.stored != before.stored)
            Fail(std::string("[") + what + "] LastProfile.xml changed:" + Diff(before.stored, after.stored, "before", "after"));
        if (after.status != before.status)
            Fail(std::string("[") + what + "] the status changed:" + Diff(before.status, after.status, "before", "after"));
        if (after.chips != before.chips)
            Fail(std::string("[") + what + "] the chips changed:" + Diff(before.chips, after.chips, "before", "after"));
    }

    // Every setting that the stored profile held before and holds now is
    // as it was, and so is who is in the group (the status that an apply
    // stores holds more than a default profile, and its own head).
    void ExpectStoredMeansTheSame(const Flat& before, const std::string& what) {
        const Flat now = Flatten(m_service.Stored(), true);
        Flat a, b;
        for (const auto& [k, v] : before) {
            if (k == "header" || k == "version" || k == "funcid" || k.rfind("connecteddevice", 0) == 0) continue;
            if (k.rfind("ingroupdevice", 0) == 0) {
                a[k] = "";
                continue;
            }
            if (auto it = now.find(k); it != now.end()) a[k] = v, b[k] = it->second;
        }
        for (const auto& [k, v] : now)
            if (k.rfind("ingroupdevice", 0) == 0) b[k] = "";
        if (a != b) Fail("[stored] LastProfile.xml changed after " + what + ":" + Diff(a, b, "before", "after"));
    }

    // The stored profile may change only in `allowed` (a path prefix; ""
    // for nowhere).
    void ExpectStoredKept(const Flat& before, const std::string& what, const std::string& allowed = "") {
        Flat a = before, b = Flatten(m_service.Stored(), true);
        if (!allowed.empty()) {
            for (Flat* f : {&a, &b})
                for (auto it = f->begin(); it != f->end();)
                    it = it->first.rfind(allowed, 0) == 0 ? f->erase(it) : std::next(it);
        }
        if (a != b) Fail("[stored] LastProfile.xml changed after " + what + ":" + Diff(a, b, "before", "after"));
    }

    // A request, with status queries beside it whose answers are timed.
    void Request(const std::string& xml) {
        std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
        std::atomic<double> worst{0};
        std::thread side([&] {
            std::unique_lock<std::mutex> l(mutex);
            while (!done) {
                l.unlock();
                double seconds = 0;
                try {
                    m_service.Status(&seconds);
                } catch (const sdbus::Error&) {
                }
                if (seconds > worst) worst = seconds;
                l.lock();
                wake.wait_for(l, std::chrono::milliseconds(150), [&] { return done; });
            }
        });
        std::string error;
        try {
            m_service.SetProfile(xml);
        } catch (const sdbus::Error& e) {
            error = e.getName() + ": " + e.getMessage();
        }
        {
            std::lock_guard<std::mutex> l(mutex);
            done = true;
        }
        wake.notify_all();
        side.join();
        if (!m_service.Running()) Fail("[service] the service ended on the request" + (error.empty() ? "" : " (" + error + ")"));
        if (!error.empty()) Fail("[request] " + error);
        if (worst > kStatusBound) Fail("[time] a status beside the request took " + std::to_string(worst.load()) + " s");
    }

    void DoStep(const Step& step) {
        const Snapshot before = Take();
        const bool showing = m_overlay.kind != Overlay::Kind::None;
        switch (step.kind) {
            case Step::Kind::Status:
                m_status = TimedStatus();
                if (m_status != before.status)
                    Fail("[status] the status changed by itself:" + Diff(before.status, m_status, "before", "now"));
                ExpectStoredKept(before.stored, "a status");
                return;
            case Step::Kind::Restart:
            case Step::Kind::KillRestart:
            case Step::Kind::KillInStart:
            case Step::Kind::KillInResume: {
                // A kill at any moment of a start or a resume leaves what a
                // restart leaves.
                const char* what = "restart";
                if (step.kind == Step::Kind::KillRestart) {
                    m_service.KillNow();
                    what = "restart by kill";
                } else if (step.kind == Step::Kind::KillInStart) {
                    m_service.Restart();
                    m_service.Call("get_QueryAllDeviceCap");
                    m_service.KillAfter(step.delayUs);
                    what = "kill in the start-up restore";
                } else if (step.kind == Step::Kind::KillInResume) {
                    m_service.Resume();
                    m_service.KillAfter(step.delayUs);
                    what = "kill in the resume's restore";
                } else {
                    m_service.Restart();
                }
                Activate();
                m_overlay = {};
                Settle(std::string("a ") + what);
                if (!showing) ExpectKept(before, what);
                else ExpectStoredKept(before.stored, std::string("a ") + what);
                return;
            }
            case Step::Kind::Resume: {
                const int restores = m_service.Said(kResumedLine);
                m_service.Resume();
                if (!m_service.AwaitSaid(kResumedLine, restores, 30000))
                    Fail("[service] the restore after the resume did not end within 30 s");
                m_service.SetProfile(kNothing);
                m_service.AwaitSavedChips(3000);
                Transition(-1, "");
                Settle("a resume");
                if (!showing) ExpectKept(before, "resume");
                else ExpectStoredKept(before.stored, "a resume");
                return;
            }
            case Step::Kind::Kill:
                m_service.Kill(step.xml, step.delayUs);
                if (m_service.StoredExists() && Has(Flatten(m_service.Stored()), "unparsable"))
                    Fail("[stored] LastProfile.xml is not whole after the kill: " + m_service.Stored().substr(0, 300));
                Activate();
                m_overlay = {};
                m_storedIsStatus = false;  // the request may or may not have got so far
                Settle("a kill and the next start");
                return;
            case Step::Kind::Request: break;
        }
        const int funcId = step.FuncId();
        Request(step.xml);
        // These store the status document (funcid 12 stores its colour
        // order into what was stored before).
        if (funcId == 1 || funcId == 4 || funcId == 7 || funcId == 8) m_storedIsStatus = true;
        if (funcId == 5) m_storedIsStatus = false;
        m_service.AwaitSavedChips(1500);
        Transition(funcId, step.xml);
        Settle("funcid " + std::to_string(funcId));
        // What does not store: only funcid 11 puts the strip order back.
        if (funcId == 9 || funcId == 10 || funcId == 0) ExpectStoredKept(before.stored, "funcid " + std::to_string(funcId));
        if (funcId == 11) ExpectStoredKept(before.stored, "funcid 11", "strip_rgb_adjust");
        // What changes nothing stores nothing new: a refused strip order
        // leaves the file alone, and an apply of nothing stores the status,
        // which means what was stored.
        if (const std::string why = AppliesNothing(step.xml); !why.empty()) {
            if (funcId == 12) ExpectStoredKept(before.stored, why);
            else ExpectStoredMeansTheSame(before.stored, why);
        }
    }

    // What a step does to the overlay (-1: a resume).
    void Transition(int funcId, const std::string& xml) {
        using K = Overlay::Kind;
        switch (funcId) {
            case 9:
                m_overlay = {K::Blank, false, 0, 0.0f, m_overlay.kind == K::None ? m_status : m_overlay.before, false};
                return;
            case 10:
                if (m_overlay.kind == K::Blank) m_overlay = {};
                else if (m_overlay.kind == K::Calibration) m_overlay = {};
                return;
            case 11: {
                // It stops the blank-out's painter and lights its pattern.
                int index = 0;
                float hue = 0;
                const bool blank = m_overlay.kind == K::Blank;
                if (HeaderHueTarget(xml, &index, &hue)) {
                    int local = 0;
                    Expectations e(m_status, m_chips, m_deviceLeds);
                    // Only a LED of the boards starts the pattern: the
                    // service refuses one of the modules (their chips have
                    // no strip headers) and leaves everything as it was.
                    const Place* owner = e.Owner(index, &local);
                    if (owner && (owner->chip == "mb-master" || owner->chip == "mb-slave")) {
                        // A test on the chip that shows one already lights
                        // nothing else, as the one before it did: the LEDs
                        // that one left dark after a blank-out stay dark.
                        // (One on the other chip brings back the profile.)
                        int shownLocal = 0;
                        const Place* shown = m_overlay.kind == K::Calibration && m_overlay.afterBlank
                                                 ? e.Owner(m_overlay.index, &shownLocal)
                                                 : nullptr;
                        const bool dark = blank || (shown && shown->chip == owner->chip);
                        // A request since the blank-out began may have
                        // ended it: the LEDs the pattern leaves show the
                        // status of now, or stay dark.
                        const bool stale = dark && m_overlay.maybe;
                        m_overlay = {K::Calibration, false, index, hue, dark && !stale ? m_overlay.before : m_status,
                                     dark};
                        if (dark && m_overlay.before.empty()) m_overlay.before = m_status;
                        return;
                    }
                }
                if (blank) m_overlay.maybe = true;
                return;
            }
            case 12:
                if (m_overlay.kind == K::Calibration) m_overlay = {};
                else if (m_overlay.kind == K::Blank) m_overlay.maybe = true;
                return;
            case 8:
                m_overlay = {};
                return;
            case 0:
                return;
            default:
                // An apply, a reset, an alignment or a resume may end what
                // is shown, or leave it.
                if (m_overlay.kind != K::None) m_overlay.maybe = true;
                if (funcId == -1 && m_overlay.kind == K::Calibration) m_overlay = {};
                return;
        }
    }

    ServiceRun m_service;
    std::map<std::string, int> m_deviceLeds;
    Overlay m_overlay;
    Flat m_status;
    Chips m_chips;
    DeviceLeds m_devices;
    // LastProfile.xml was last written as the status document.
    bool m_storedIsStatus = false;
    // The modules' power-off as the first start found it.
    std::optional<std::map<std::string, std::string>> m_modulesPowerOff;
};

// The kind of a failure, which a shrunk sequence must still show.
std::string Tag(const std::string& what) {
    static const char* const kinds[] = {"power-off changed", "full saturation", "rainbow's lightness", "runs speed", "runs direction",
                                        "power-off mode", "power-off colour", "power-off speed",
                                        "power-off direction", "shows", "header test mode", "is not the status",
                                        "differ", "changed", "not whole", "took", "ended", "no such LED", "no mode",
                                        "no power-off"};
    std::string tag = what.substr(0, what.find(']') + 1);
    for (const char* k : kinds)
        if (what.find(k) != std::string::npos) return tag + " " + k;
    return tag;
}

}  // namespace

Outcome Run(const RigChoice& rig, const std::vector<Step>& steps, const std::function<void(size_t, const Step&)>& log) {
    try {
        Runner r(rig);
        return r.Run(steps, log);
    } catch (const std::exception& e) {
        Outcome o;
        o.failed = true;
        o.what = std::string("[setup] ") + e.what();
        return o;
    }
}

namespace {

// The elements of a request that a shrink may drop, outermost first.
std::vector<const TiXmlElement*> Droppable(const TiXmlElement* root) {
    std::vector<const TiXmlElement*> out;
    std::vector<const TiXmlElement*> level{root};
    while (!level.empty()) {
        std::vector<const TiXmlElement*> next;
        for (const TiXmlElement* e : level)
            for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
                const std::string name = c->ValueStr();
                if (e == root && (name == "header" || name == "version" || name == "funcid")) continue;
                out.push_back(c);
                next.push_back(c);
            }
        level = next;
    }
    return out;
}

// The request without its n-th droppable element; "" when there is none.
std::string Without(const std::string& xml, size_t n) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error() || !doc.RootElement()) return "";
    const auto elements = Droppable(doc.RootElement());
    if (n >= elements.size()) return "";
    TiXmlElement* e = const_cast<TiXmlElement*>(elements[n]);
    e->Parent()->RemoveChild(e);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    doc.RootElement()->Accept(&printer);
    return printer.Str();
}

}  // namespace

std::vector<Step> Shrink(const RigChoice& rig, std::vector<Step> steps, Outcome& outcome, int budgetRuns,
                         double budgetSeconds) {
    if (!outcome.failed) return steps;
    const auto start = Clock::now();
    // Whether another run fits in the budget.
    auto more = [&](int runs) { return runs < budgetRuns && (budgetSeconds <= 0 || Since(start) < budgetSeconds); };
    // Nothing after the failing step matters.
    steps.resize(std::min(steps.size(), outcome.step + 1));
    const std::string tag = Tag(outcome.what);
    int runs = 0;
    for (size_t chunk = std::max<size_t>(1, steps.size() / 2); chunk >= 1 && more(runs); chunk /= 2) {
        for (size_t at = 0; at < steps.size() && more(runs);) {
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<long>(at),
                          shorter.begin() + static_cast<long>(std::min(steps.size(), at + chunk)));
            ++runs;
            const Outcome o = Run(rig, shorter);
            if (o.failed && Tag(o.what) == tag) {
                shorter.resize(std::min(shorter.size(), o.step + 1));
                steps = shorter;
                outcome = o;
            } else {
                at += chunk;
            }
        }
        if (chunk == 1) break;
    }
    // Then the elements of the requests that are left, outermost first.
    for (size_t i = 0; i < steps.size() && more(runs); ++i) {
        if (steps[i].xml.empty()) continue;
        for (size_t n = 0; more(runs);) {
            const std::string shorter = Without(steps[i].xml, n);
            if (shorter.empty()) break;
            std::vector<Step> trial = steps;
            trial[i].xml = shorter;
            ++runs;
            const Outcome o = Run(rig, trial);
            if (o.failed && Tag(o.what) == tag && o.step >= i) {
                trial.resize(std::min(trial.size(), o.step + 1));
                steps = trial;
                outcome = o;
            } else {
                ++n;
            }
        }
    }
    return steps;
}

std::string Report(const RigChoice& rig, uint64_t seed, const std::vector<Step>& steps, const Outcome& outcome) {
    std::ostringstream o;
    o << "rig " << rig.name << ", seed " << seed << ": " << outcome.what << "\n  shortest sequence (" << steps.size()
      << " steps, after the first start):\n";
    for (size_t i = 0; i < steps.size(); ++i) o << "  " << i + 1 << ". " << steps[i].Describe() << "\n";
    return o.str();
}

}  // namespace sequences
