// The steps of a sequence, drawn from a seed: every request kind, with
// Group, device, scene, LED, power-off, strip-order and path-order
// elements, values at and outside their ranges; restarts (by SIGTERM and by
// SIGKILL), resumes, and kills in a request, in the start-up restore and in
// the restore after a resume.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "Sequences.h"

namespace sequences {

namespace {

class Draws {
public:
    explicit Draws(uint64_t seed) : m_engine(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_engine); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(Int(0, static_cast<int>(v.size()) - 1))];
    }
    // A float setting: mostly inside 0..1, sometimes at or beyond an end.
    std::string Unit() {
        static const std::vector<std::string> edges = {"0", "1", "1.0", "-0.25", "1.5", "0.999999", "abc", ""};
        if (Chance(15)) return Pick(edges);
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", Int(0, 1000000) / 1e6);
        return text;
    }

private:
    std::mt19937_64 m_engine;
};

std::string Head(int funcId) {
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>" + std::to_string(funcId) + "</funcid>";
}

// The per-LED settings of `count` LEDs from `first`, some keys skipped,
// some beyond the LEDs the rig has.
std::string LedElements(Draws& d, int first, int count, bool colourOnly) {
    std::string x;
    const std::string hue = d.Unit(), sat = d.Chance(80) ? "1.0" : d.Unit(), light = d.Chance(80) ? "0.5" : d.Unit();
    const bool oneColour = d.Chance(60);
    const int speed = d.Int(-3, 3), direction = d.Int(-1, 2);
    const bool oneSpeed = d.Chance(60);
    for (int i = first; i < first + count; ++i) {
        if (d.Chance(8)) continue;
        x += "<led key=\"" + std::to_string(i) + "\">";
        if (d.Chance(15)) x += "<color>" + std::to_string(d.Int(0, 0xFFFFFF)) + "</color>";
        x += "<hue>" + (oneColour ? hue : d.Unit()) + "</hue><saturation>" + (oneColour ? sat : d.Unit()) +
             "</saturation><lightness>" + (oneColour ? light : d.Unit()) + "</lightness>";
        if (!colourOnly && d.Chance(70)) {
            x += "<speed>" + (d.Chance(5) ? std::string("na") : std::to_string(oneSpeed ? speed : d.Int(-3, 3))) +
                 "</speed><direction>" + std::to_string(oneSpeed ? direction : d.Int(-1, 2)) + "</direction>";
        }
        x += "</led>";
    }
    return x;
}

// A place on the path: mostly near the ranks, sometimes anywhere in the
// int range or at its ends.
std::string PathPlace(Draws& d) {
    const int r = d.Int(0, 99);
    if (r < 75) return std::to_string(d.Int(-2, 8));
    if (r < 85) return std::to_string(d.Int(INT_MIN, INT_MAX));
    static const std::vector<int> ends = {INT_MIN, INT_MAX, INT_MIN + 1, INT_MAX - 1, 255, 256, -129, 65536};
    return std::to_string(d.Pick(ends));
}

std::string PathOrder(Draws& d) {
    static const std::vector<std::string> keys = {"Mainboard", "Vga", "Keyboard", "Mouse", "GSkillDram",
                                                  "KyvAudioDevices_Microphone", "KyvDisplay"};
    std::string x = "<effect_path_order>";
    for (const std::string& k : keys)
        if (d.Chance(60)) x += "<order key=\"" + k + "\">" + PathPlace(d) + "</order>";
    return x + "</effect_path_order>";
}

std::string ModeKey(Draws& d) {
    // Mostly the chips' own effects; the software ones, the thermal and
    // music effects, and keys no effect has.
    static const std::vector<std::string> common = {"1", "1", "2", "2", "4", "0", "3"};
    static const std::vector<std::string> rare = {"5", "7", "9", "11", "13", "17", "18", "101", "99", "na", "-1", "250"};
    return d.Chance(80) ? d.Pick(common) : d.Pick(rare);
}

// The S0 scene of the Group.
std::string GroupS0(Draws& d) {
    std::string x = "<scene key=\"S0\"><state>S0</state><mode key=\"" + ModeKey(d) + "\">";
    if (d.Chance(50)) x += std::string("<iscolorsynced>") + (d.Chance(50) ? "1" : "0") + "</iscolorsynced>";
    if (d.Chance(20)) x += "<color_type>" + d.Pick(std::vector<std::string>{"Plain", "Gradient", "Cycle", "x"}) + "</color_type>";
    if (d.Chance(15)) x += "<start_end_color_cycle_start>" + d.Unit() + "</start_end_color_cycle_start>";
    if (d.Chance(15)) x += "<start_to_end_or_end_to_start>" + std::to_string(d.Int(-1, 2)) + "</start_to_end_or_end_to_start>";
    if (d.Chance(20)) x += PathOrder(d);
    if (d.Chance(25)) x += "<effect_speed>" + std::to_string(d.Int(-3, 3)) + "</effect_speed>";
    // All positions, the board's, the modules', a part, or beyond the end.
    const int shape = d.Int(0, 5);
    int first = 0, count = 17;
    switch (shape) {
        case 0: count = d.Int(15, 45); break;
        case 1: count = 5; break;
        case 2: first = 5, count = d.Int(2, 12); break;
        case 3: first = d.Int(0, 20), count = d.Int(1, 6); break;
        case 4: count = 0; break;
        default: first = d.Int(-2, 3), count = d.Int(1, 40); break;
    }
    x += LedElements(d, first, count, false);
    return x + "</mode></scene>";
}

// A power-off scene (of the Group or of the Mainboard element).
std::string NonS0(Draws& d) {
    static const std::vector<std::string> modes = {"1", "2", "4", "0", "101", "3", "na", "7"};
    std::string x = "<scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"" + d.Pick(modes) + "\">";
    if (d.Chance(30)) x += std::string("<iscolorsynced>") + (d.Chance(50) ? "1" : "0") + "</iscolorsynced>";
    return x + LedElements(d, d.Chance(80) ? 0 : d.Int(-1, 6), d.Int(0, 9), false) + "</mode></scene>";
}

std::string GroupElement(Draws& d) {
    std::string x = "<device key=\"Group\">";
    if (d.Chance(60)) x += std::string("<isenabled>") + (d.Chance(85) ? "1" : d.Chance(50) ? "0" : "2") + "</isenabled>";
    if (d.Chance(85)) x += GroupS0(d);
    // Scenes of one element apply one after the other.
    while (d.Chance(15)) x += GroupS0(d);
    if (d.Chance(25)) x += NonS0(d);
    return x + "</device>";
}

// A device's own element (read when the device is outside the group).
std::string DeviceElement(Draws& d) {
    static const std::vector<std::string> keys = {"GSkillDram", "GSkillDram", "Mainboard", "Vga", "Keyboard",
                                                  "KyvAudioDevices_Microphone", "KyvDisplay", "Mouse", "gskilldram"};
    const std::string key = d.Pick(keys);
    if (key == "Mainboard") return "<device key=\"Mainboard\">" + NonS0(d) + "</device>";
    std::string x = "<device key=\"" + key + "\"><scene key=\"S0\"><state>S0</state><mode key=\"" + ModeKey(d) + "\">" +
                    LedElements(d, 0, d.Chance(80) ? 10 : d.Int(0, 14), false) + "</mode></scene>";
    // A power-off scene, which only the boards keep.
    if (d.Chance(20)) x += NonS0(d);
    return x + "</device>";
}

std::string Apply(Draws& d, int funcId) {
    std::string x = Head(funcId);
    const int elements = d.Int(0, 3);
    for (int i = 0; i < elements; ++i) x += d.Chance(65) ? GroupElement(d) : DeviceElement(d);
    return x + "</root>";
}

std::string Switch(Draws& d) {
    const char* value = d.Chance(90) ? (d.Chance(50) ? "1" : "0") : "na";
    return Head(1) + "<device key=\"Group\"><isenabled>" + value + "</isenabled></device></root>";
}

std::string Alignment(Draws& d) {
    static const std::vector<std::string> keys = {"Mainboard", "Vga", "Keyboard", "Mouse", "GSkillDram",
                                                  "KyvAudioDevices_Microphone", "KyvDisplay"};
    std::string x = Head(7);
    if (d.Chance(85)) {
        x += "<devicelist>";
        for (const std::string& k : keys)
            if (d.Chance(k == "GSkillDram" ? 80 : 30))
                x += "<device key=\"" + k + "\"><ingroup>" + (d.Chance(50) ? "1" : "0") + "</ingroup></device>";
        x += "</devicelist>";
    }
    return x + "</root>";
}

std::string HeaderHue(Draws& d) {
    // The strip headers are board LEDs 3 and 4; other LEDs, other keys.
    static const std::vector<int> leds = {3, 4, 0, 2, 6, -1, 40};
    const std::string key = d.Chance(90) ? "Mainboard" : "Group";
    return Head(11) + "<device key=\"" + key + "\"><mode key=\"1\"><led key=\"" + std::to_string(d.Pick(leds)) +
           "\"><hue>" + d.Unit() + "</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode></device></root>";
}

std::string StripOrder(Draws& d) {
    static const std::vector<int> leds = {3, 4, 3, 4, 0, -1, 40};
    static const std::vector<std::string> orders = {"012", "210", "120", "021", "21", "0", "999", "abc", "1000"};
    return Head(12) + "<device key=\"Mainboard\"><led key=\"" + std::to_string(d.Pick(leds)) + "\">" + d.Pick(orders) +
           "</led></device></root>";
}

std::string AnyRequest(Draws& d) {
    const int r = d.Int(0, 99);
    // A request of nothing, or one whose elements it ignores.
    if (d.Chance(3)) return d.Chance(50) ? Head(0) + "</root>" : Apply(d, 0);
    if (r < 40) return Apply(d, 4);
    if (r < 48) return Switch(d);
    if (r < 52) return Apply(d, 1);
    if (r < 55) return Head(5) + "<device key=\"Mainboard\"><resetall/></device></root>";
    if (r < 58) return Head(8) + "<device key=\"Mainboard\"><resetall/></device></root>";
    if (r < 65) return Alignment(d);
    if (r < 72) return Head(9) + "</root>";
    if (r < 79) return Head(10) + "</root>";
    if (r < 89) return HeaderHue(d);
    return StripOrder(d);
}

}  // namespace

int Step::FuncId() const {
    const size_t at = xml.find("<funcid>");
    return at == std::string::npos ? 0 : std::atoi(xml.c_str() + at + 8);
}

std::string Step::Describe() const {
    switch (kind) {
        case Kind::Request: return "request " + xml;
        case Kind::Status: return "status";
        case Kind::Restart: return "restart";
        case Kind::Resume: return "resume";
        case Kind::Kill: return "kill after " + std::to_string(delayUs) + " us of " + xml;
        case Kind::KillRestart: return "restart by kill";
        case Kind::KillInStart: return "kill after " + std::to_string(delayUs) + " us of the start";
        case Kind::KillInResume: return "kill after " + std::to_string(delayUs) + " us of the resume";
    }
    return "?";
}

std::vector<Step> Draw(uint64_t seed, int count) {
    Draws d(seed);
    std::vector<Step> steps;
    for (int i = 0; i < count; ++i) {
        Step s;
        const int r = d.Int(0, 99);
        if (r < 72) {
            s.kind = Step::Kind::Request;
            s.xml = AnyRequest(d);
        } else if (r < 80) {
            s.kind = Step::Kind::Status;
        } else if (r < 85) {
            s.kind = Step::Kind::Restart;
        } else if (r < 87) {
            s.kind = Step::Kind::KillRestart;
        } else if (r < 93) {
            s.kind = Step::Kind::Resume;
        } else if (r < 95) {
            // The restores take from a few ms to a second or two.
            s.kind = d.Chance(50) ? Step::Kind::KillInStart : Step::Kind::KillInResume;
            s.delayUs = d.Chance(50) ? d.Int(0, 50000) : d.Int(0, 1500000);
        } else {
            s.kind = Step::Kind::Kill;
            s.xml = AnyRequest(d);
            s.delayUs = d.Int(0, 400000);
        }
        steps.push_back(s);
    }
    return steps;
}

}  // namespace sequences
