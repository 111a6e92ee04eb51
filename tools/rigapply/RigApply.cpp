/*
 * Turns command-line words into options and puts one colour and mode on the board's and the memory
 * modules' LEDs. Parsing yields either a complete set of options or an error text. Applying builds
 * a controller set from a trimmed factory table, so that detection covers just the device kinds
 * asked for, then hands each controller its mode, its colours and one Apply. The strobing mode
 * runs through both halves as a special case, since the memory modules lack it.
 */
#include "RigApply.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "DefaultFactories.h"
#include "GSkillDramController.h"
#include "IndexConvereter.h"
#include "Liro3572Controller.h"
#include "QeIo.h"

namespace rigapply {

namespace {

constexpr int kStrobing = 17;

// Accepts six hex digits with or without the "#", so "#FF8000" and "FF8000" both give 0xFF8000.
// The digit check comes first because strtoul by itself would take a sign, blanks or a "0x"
// prefix.
bool ParseRgb(const std::string& text, uint32_t* rgb) {
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (hex.size() != 6) return false;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *rgb = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    return true;
}

// An unknown name leaves *devices as it was.
bool DevicesFromName(const std::string& name, Devices* devices) {
    if (name == "board") *devices = Devices::Board;
    else if (name == "dram") *devices = Devices::Dram;
    else if (name == "all") *devices = Devices::All;
    else return false;
    return true;
}

void Line(std::ostream& out, const char* format, auto... args) {
    char line[128];
    // snprintf cuts a line longer than 127 characters, its newline included, rather than overrun
    // the buffer.
    std::snprintf(line, sizeof line, format, args...);
    out << line;
}

}  // namespace

int ModeFromName(const std::string& name) {
    if (name == "static") return 1;
    if (name == "breathing") return 2;
    if (name == "color-cycle") return 4;
    if (name == "strobing") return kStrobing;
    // ParseOptions takes a negative mode for an unknown name, so real modes must stay at 0 or
    // above.
    return -1;
}

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
    // Filled in apart from the caller's options, which change only once everything has parsed.
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--rgb" || a == "--mode" || a == "--devices") {
            if (i + 1 >= args.size()) {
                *error = a + " takes a value";
                return false;
            }
            // The next argument is the value whatever it looks like: "--rgb --mode" fails as a bad
            // colour, not as a missing value.
            const std::string& v = args[++i];
            if (a == "--rgb" && !ParseRgb(v, &o.rgb)) {
                *error = "--rgb takes #RRGGBB";
                return false;
            }
            // The assignment may leave -1 in o.mode, which goes no further since o is dropped on
            // the error.
            if (a == "--mode" && (o.mode = ModeFromName(v)) < 0) {
                *error = "--mode takes static, breathing, color-cycle or strobing";
                return false;
            }
            if (a == "--devices" && !DevicesFromName(v, &o.devices)) {
                *error = "--devices takes board, dram or all";
                return false;
            }
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (!a.empty() && a[0] == '-') {
            *error = "unknown option " + a;
            return false;
        } else {
            // Of several plain arguments the last one wins.
            o.rigFile = a;
        }
    }
    // Checked after the loop, so that the order of --mode and --devices does not matter. With
    // "all" strobing is allowed, and ApplyColour passes over the modules.
    if (o.mode == kStrobing && o.devices == Devices::Dram) {
        *error = "the DRAM modules have no strobing effect";
        return false;
    }
    *options = o;
    return true;
}

// Returns the number of LEDs that were given the colour, 0 when no controller was found.
int ApplyColour(uint32_t rgb, int mode, Devices devices, std::ostream& out) {
    vx::LoadQeIO();
    // The service's table, less the kinds not asked for: those are not
    // even detected.
    ControllerFactories factories = DefaultControllerFactories();
    // Each flag excludes just the opposite single choice, so All sets both.
    const bool board = devices != Devices::Dram, dram = devices != Devices::Board;
    if (!board) factories.findEcAddresses = nullptr;
    if (!dram) factories.createDram = nullptr;
    // The tool lights the board and the modules; the graphics cards and
    // the peripherals are left to the service.
    factories.createVga = nullptr;
    factories.createKeyboard = nullptr;
    factories.createMouse = nullptr;
    factories.createAudio = nullptr;
    factories.createDisplay = nullptr;
    // Every kind in the sync group, so that the set keeps each one found
    // in its controller list as it is.
    IndexConvereter set(0x01010101, 0x01010101, std::move(factories));

    // A kind left out on purpose is not reported as missing.
    if (board && !set.GetMainboardMaster()) out << "no LED controller chip at 0x80 or 0x9C\n";
    if (dram && !set.GetDram()) out << "no lighting-capable DRAM module found\n";

    // The controllers take colours as R | G << 8 | B << 16.
    const uint32_t packed = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    // For #FF8040, packed is 0x4080FF, while the printed lines keep the order the user typed,
    // 0xFF8040.
    const unsigned shown = rgb & 0xFFFFFF;
    int lit = 0;
    for (LiroController* c : set.GetAllControllers()) {
        const unsigned count = c->GetLedCount();
        auto* dimms = dynamic_cast<GSkillDramController*>(c);
        if (dimms && mode == kStrobing) {
            // ChipLedCounts() is indexed in step with Chip(), one count for each chip.
            for (size_t j = 0; j < dimms->ChipCount(); ++j)
                Line(out, "module chip at 0x%02X: %d LEDs, no strobing effect, left as it was\n",
                     dimms->Chip(j)->GetAddress(), dimms->ChipLedCounts()[j]);
            // Skips the mode, the colours and Apply, and leaves these LEDs out of the returned
            // sum.
            continue;
        }
        auto* ec = dynamic_cast<Liro3572Controller*>(c);
        // Strobing has a setter of its own on this controller type; its other modes go through the
        // common SetMode.
        if (ec && mode == kStrobing)
            ec->SetEcMode(mode);
        else
            c->SetMode(mode);
        for (unsigned i = 0; i < count; ++i) c->SetEffectRgb(static_cast<int>(i), packed);
        // Comes once, after the mode and the colour of every LED have been set, so that they are
        // applied together.
        c->Apply();
        lit += static_cast<int>(count);

        if (ec) {
            Line(out, "%s at 0x%02X: %u LEDs, mode %d, #%06X\n", ec->IsMaster() ? "master" : "slave",
                 ec->GetChip()->GetAddress(), count, mode, shown);
        } else if (dimms) {
            for (size_t j = 0; j < dimms->ChipCount(); ++j)
                Line(out, "module chip at 0x%02X: %d LEDs, mode %d, #%06X\n", dimms->Chip(j)->GetAddress(),
                     dimms->ChipLedCounts()[j], mode, shown);
        } else {
            // Reached by a controller that is neither of the two known types, which has no chip
            // address to print here.
            Line(out, "device: %u LEDs, mode %d, #%06X\n", count, mode, shown);
        }
    }
    return lit;
}

}  // namespace rigapply
