/*
 * Builds the simulated PC from a JSON description, holds the one rig a process shares, and carries
 * device state over from one process to the next. FromFile parses a file, and FromJson checks its
 * keys, then sets the state folder and runs the registered section loaders in their order. Parts
 * that register get their saved state back; their later changes go through the state writer to
 * WriteState. Two locks are in use: a plain mutex for the process-wide rig, and the rig's own
 * lock, which methods here take again while holding it.
 */
#include "Rig.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {
namespace {

struct Section {
    std::string key;
    Rig::SectionLoader loader;
    int order;
};

// A static inside the function is built at the first call, so registrars that run during static
// initialisation in other sources find the list ready, whatever their order.
std::vector<Section>& Sections() {
    static std::vector<Section> sections;
    return sections;
}

std::mutex g_currentMutex;
std::shared_ptr<Rig> g_current;
bool g_envTried = false;


}  // namespace

void CpuIdentity::Query(uint32_t leaf, uint32_t regs[4]) const {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    // Packs four characters with the first in the lowest byte: "Genu" becomes 0x756E6547.
    // Characters past the end of a short vendor count as zero.
    auto word = [this](size_t at) {
        uint32_t w = 0;
        for (size_t i = 0; i < 4; ++i) {
            unsigned char c = at + i < vendor.size() ? static_cast<unsigned char>(vendor[at + i]) : 0;
            w |= static_cast<uint32_t>(c) << (8 * i);
        }
        return w;
    };
    if (leaf == 0) {
        regs[0] = maxLeaf;
        regs[1] = word(0);
        regs[3] = word(4);
        regs[2] = word(8);
    } else if (leaf == 1) {
        regs[0] = leaf1Eax;
    } else if (leaf == 0x80000000u) {
        regs[0] = 0x80000008u;
    } else if (leaf == 0x80000001u) {
        regs[0] = ext1Eax;
    }
}

// The port ranges hold plain pointers to these members, so the rig keeps this component in its
// list for its whole life.
class RigBasePorts final : public RigComponent {
public:
    explicit RigBasePorts(Rig& rig) : mech1(rig.Pci()) {
        rig.Ports().Claim(0xED, 1, &delay);
        rig.Ports().Claim(0xCF8, 8, &mech1);
    }
    DelayPort delay;
    PciConfigMech1 mech1;
};

Rig::Rig() : m_ports(m_mutex), m_pci(m_mutex), m_memory(m_mutex) { Add(std::make_shared<RigBasePorts>(*this)); }

// The parts are still there: the pending changes are saved before they go.
Rig::~Rig() { m_stateWriter.Close(); }

// The mutex stays held during the load, so a second thread waits for the same rig, and a section
// loader must not call Current itself. The variable is tried once: after a failed load the result
// stays null until Install.
std::shared_ptr<Rig> Rig::Current() {
    std::lock_guard<std::mutex> l(g_currentMutex);
    if (g_current) return g_current;
    if (!g_envTried) {
        g_envTried = true;
        const char* path = std::getenv("LIRO_RIG");
        if (path && *path) {
            RigCpuScope cost;
            try {
                g_current = FromFile(path);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "rig: %s\n", e.what());
            }
        }
    }
    return g_current;
}

void Rig::Install(std::shared_ptr<Rig> rig) {
    std::lock_guard<std::mutex> l(g_currentMutex);
    g_current = std::move(rig);
    // Also stops a later Uninstall from bringing in the rig named by the environment.
    g_envTried = true;
}

void Rig::Uninstall() {
    std::lock_guard<std::mutex> l(g_currentMutex);
    g_current.reset();
    g_envTried = true;
}

void Rig::RegisterSection(const std::string& key, SectionLoader loader, int order) {
    Sections().push_back({key, std::move(loader), order});
}

uint64_t JsonNumber(const json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        char* end = nullptr;
        errno = 0;
        // Base 0 goes by the prefix: "0x1F" is 31, "31" is 31 and "010" is octal 8.
        unsigned long long v = std::strtoull(s.c_str(), &end, 0);
        // The empty string needs its own test, since it parses to 0 with nothing left over; errno
        // catches overflow, and the end pointer catches text such as "12x".
        if (s.empty() || errno != 0 || *end != '\0') throw std::runtime_error("not a number: \"" + s + "\"");
        return v;
    }
    throw std::runtime_error("expected a number, got " + value.dump());
}

std::shared_ptr<Rig> Rig::FromJson(const json& d, const std::string& baseDir) {
    if (!d.is_object()) throw std::runtime_error("a rig description is a JSON object");
    auto rig = std::make_shared<Rig>();
    rig->SetName(d.value("name", std::string("rig")));
    if (d.contains("cpu")) {
        const json& c = d["cpu"];
        CpuIdentity& cpu = rig->Cpu();
        if (c.contains("vendor")) cpu.vendor = c["vendor"].get<std::string>();
        if (c.contains("leaf1")) cpu.leaf1Eax = static_cast<uint32_t>(JsonNumber(c["leaf1"]));
        if (c.contains("ext1")) cpu.ext1Eax = static_cast<uint32_t>(JsonNumber(c["ext1"]));
    }
    std::string stateDir;
    if (const char* env = std::getenv("LIRO_RIG_STATE"); env && *env) {
        stateDir = env;
    } else if (d.contains("state")) {
        std::filesystem::path p = d["state"].get<std::string>();
        stateDir = (p.is_absolute() ? p : std::filesystem::path(baseDir) / p).string();
    }

    // Loaders of equal order keep their registration order; the order of the keys in the JSON has
    // no effect.
    std::vector<Section> sections = Sections();
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section& a, const Section& b) { return a.order < b.order; });
    // Done before any loader runs, so a misspelt key is refused before a model has claimed
    // anything.
    for (auto it = d.begin(); it != d.end(); ++it) {
        const std::string& key = it.key();
        if (key == "name" || key == "cpu" || key == "state" || key == "comment") continue;
        bool known = std::any_of(sections.begin(), sections.end(), [&](const Section& s) { return s.key == key; });
        if (!known) throw std::runtime_error("unknown rig section \"" + key + "\"");
    }
    // The state folder is set before the models load, so that they find
    // their saved state when they register.
    rig->SetStateDir(stateDir);
    for (const Section& s : sections) {
        if (!d.contains(s.key)) continue;
        try {
            s.loader(*rig, d[s.key]);
        } catch (const json::exception& e) {
            throw std::runtime_error("rig section \"" + s.key + "\": " + e.what());
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("rig section \"" + s.key + "\": " + e.what());
        }
    }
    return rig;
}

std::shared_ptr<Rig> Rig::FromFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read rig file " + path);
    json d;
    try {
        d = json::parse(in, nullptr, true, true);
    } catch (const json::exception& e) {
        throw std::runtime_error("rig file " + path + ": " + e.what());
    }
    std::string base = std::filesystem::absolute(path).parent_path().string();
    return FromJson(d, base);
}

// The map holds pointers and no entry is removed, so the returned reference stays good for the
// life of the rig.
SmbusSegment& Rig::Segment(const std::string& name) {
    std::lock_guard<RigMutex> l(m_mutex);
    auto& seg = m_segments[name];
    if (!seg) {
        seg = std::make_unique<SmbusSegment>(name, m_mutex);
        seg->SetLogging(m_logSmbus);
    }
    return *seg;
}

void Rig::LogSmbusTransfers(bool on) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_logSmbus = on;
    for (auto& [name, seg] : m_segments) seg->SetLogging(on);
}

std::vector<std::string> Rig::SegmentNames() const {
    std::vector<std::string> names;
    for (const auto& [n, s] : m_segments) names.push_back(n);
    return names;
}

void Rig::SetStateDir(const std::string& dir) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_stateDir = dir;
    if (!dir.empty()) {
        std::error_code ec;
        // A folder that cannot be made is not reported; later saves then end quietly in WriteState
        // when the file does not open.
        std::filesystem::create_directories(dir, ec);
    }
}

void Rig::RegisterStateful(Stateful* part) {
    std::lock_guard<RigMutex> l(m_mutex);
    json saved = LoadSavedState(part->StateKey());
    if (!saved.is_null()) part->LoadState(saved);
}

void Rig::UnregisterStateful(Stateful* part) {
    RigCpuScope cost;
    std::lock_guard<RigMutex> l(m_mutex);
    // Written at once on this thread, because the part may be gone by the time the writer's period
    // ends.
    if (m_stateWriter.Forget(*part)) WriteState(*part);
}

void Rig::StateChanged(const Stateful& part) {
    std::lock_guard<RigMutex> l(m_mutex);
    if (!m_stateDir.empty()) m_stateWriter.Changed(part);
}

void Rig::FlushState() { m_stateWriter.Flush(); }

json Rig::LoadSavedState(const std::string& key) const {
    if (m_stateDir.empty()) return nullptr;
    std::ifstream in(m_stateDir + "/" + key + ".json");
    if (!in) return nullptr;
    try {
        return json::parse(in);
    } catch (const json::exception&) {
        return nullptr;  // a damaged state file counts as none
    }
}

// A reader finds either the old state or the whole new one, since the rename replaces the file in
// one step. A failed or partial write removes the temporary file and leaves the old state; the
// process id in its name keeps two processes from writing to the same one.
void Rig::WriteState(const Stateful& part) {
    std::lock_guard<RigMutex> l(m_mutex);
    if (m_stateDir.empty()) return;
    const std::string path = m_stateDir + "/" + part.StateKey() + ".json";
    const std::string tmp = path + ".tmp." + std::to_string(::getpid());
    const std::string text = part.SaveState().dump(1) + "\n";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done == text.size())
        ::rename(tmp.c_str(), path.c_str());
    else
        ::unlink(tmp.c_str());
}

}  // namespace sim
