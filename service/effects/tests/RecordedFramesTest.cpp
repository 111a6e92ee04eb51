// Frames of every music genre and every software-sync mode against frames
// recorded from the effect code (tests/data/recorded_frames.txt): each
// frame's colours, as they reach the controllers' colour correction, must
// stay the same to the bit. One digest per frame covers the hue, saturation
// and lightness of every LED of that frame, in controller order.
//
// LIRO_RECORD_FRAMES=1 writes the file from the current code instead of
// comparing; that is done only when a colour is meant to change.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEffect.h"
#include "FakeCaptureBackend.h"
#include "FakeControllerSet.h"
#include "FormulaJobs.h"
#include "MusicAnalyzer.h"
#include "MusicEffectContext.h"
#include "PcmFrames.h"
#include "ProfileProtocol.h"
#include "SwSyncScript.h"
#include "TempDir.h"
#include "clock/Clock.h"

using testsupport::FakeControllerSet;
using testsupport::FakeKindController;
using testsupport::FakeOp;
using namespace proto;

namespace {

std::string RecordingPath() { return testsupport::SourceDir() + "/service/effects/tests/data/recorded_frames.txt"; }
bool Recording() {
    const char* v = std::getenv("LIRO_RECORD_FRAMES");
    return v && std::strcmp(v, "1") == 0;
}

// FNV-1a over the bits of every colour that reached a colour correction
// since the last ClearCalls, folded to 32 bits.
std::string FrameDigest(const FakeControllerSet& devices) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            h ^= (word >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    for (FakeKindController* c : devices.Present()) {
        add(static_cast<uint32_t>(c->kind));
        for (const auto& call : c->Calls()) {
            if (call.op != FakeOp::AdjustColor) continue;
            for (float v : {call.hsl.hue, call.hsl.saturation, call.hsl.lightness}) {
                uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                add(bits);
            }
        }
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>((h >> 32) ^ (h & 0xFFFFFFFFu)));
    return text;
}

// Digests by run name, one per frame.
using Digests = std::map<std::string, std::vector<std::string>>;

Digests ReadRecording() {
    Digests out;
    std::istringstream in(testsupport::ReadFile(RecordingPath()));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, digest;
        words >> name;
        while (words >> digest) out[name].push_back(digest);
    }
    return out;
}

// Compares (or, when recording, stores) the frames of every run.
class RecordedFrames : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        if (!Recording()) return;
        Digests all = ReadRecording();
        for (auto& [name, frames] : Fresh()) all[name] = frames;
        std::string text;
        for (const auto& [name, frames] : all) {
            text += name;
            for (const std::string& d : frames) text += " " + d;
            text += "\n";
        }
        testsupport::WriteFile(RecordingPath(), text);
    }

    static Digests& Fresh() {
        static Digests fresh;
        return fresh;
    }

    void Check(const std::string& name, const std::vector<std::string>& frames) {
        if (Recording()) {
            Fresh()[name] = frames;
            return;
        }
        static const Digests recorded = ReadRecording();
        const auto it = recorded.find(name);
        ASSERT_NE(it, recorded.end()) << name << " was not recorded";
        ASSERT_EQ(it->second.size(), frames.size()) << name;
        for (size_t f = 0; f < frames.size(); ++f) {
            ASSERT_EQ(frames[f], it->second[f]) << name << ": frame " << f << " differs";
        }
    }

    plat::FakeClock clock{1000};
    plat::ScopedClock scopedClock{clock};
    plat::LcgRandom random;
    plat::ScopedRandom scopedRandom{random};
};

FakeControllerSet::Counts Counts(int master, int slave, int vga, int keyboard, int mouse, int dram, int display) {
    FakeControllerSet::Counts c{};
    c[kKindMainboardMaster] = master;
    c[kKindMainboardSlave] = slave;
    c[kKindVga] = vga;
    c[kKindKeyboard] = keyboard;
    c[kKindMouse] = mouse;
    c[kKindGSkillDram] = dram;
    c[kKindDisplay] = display;
    return c;
}

struct Layout {
    const char* name;
    FakeControllerSet::Counts counts;
};

// ---------------------------------------------------------------- music

// The analyser's block for frame f: silence at first, then a sum of two
// triangle waves and noise whose loudness sweeps up and down through the
// genres' thresholds, with an offset that changes sign now and then so that
// the waveform slices have means of both signs. Integer arithmetic only, so
// that the samples are the same on every machine.
std::vector<uint8_t> MusicBlock(int f) {
    uint32_t noise = 2654435761u * static_cast<uint32_t>(f + 1);
    const int sweep = (f * 7) % 120;
    const int loud = sweep < 60 ? sweep : 120 - sweep;  // 0..60
    const int offset = ((f / 9) % 3 - 1) * 900;
    std::vector<uint8_t> out;
    out.reserve(2400 * 4);
    for (int i = 0; i < 2400; ++i) {
        auto triangle = [](int x, int period) {
            const int p = x % period;
            return (p < period / 2 ? p : period - p) * 1024 / period - 256;
        };
        noise = noise * 1664525u + 1013904223u;
        const int n = static_cast<int>((noise >> 16) & 0x3FF) - 512;
        const int left = (triangle(i + f * 31, 218) * 70 + triangle(i, 55) * 25 + n * 10) * loud / 60 + offset;
        const int right = (triangle(i + f * 17, 109) * 60 + n * 8) * loud / 60 - offset / 2;
        pcm::Put(out, static_cast<int16_t>(left), static_cast<int16_t>(right));
    }
    return out;
}

const Layout kMusicLayouts[] = {
    // A desk with a keyboard: 50 LEDs, so N < 50 and N <= 100.
    {"desk", Counts(6, 4, 2, 24, 2, 8, 4)},
    // Boards, a card and DRAM, no keyboard.
    {"boards", Counts(8, 0, 2, 0, 0, 4, 0)},
    // 200 LEDs: N > 150.
    {"large", Counts(30, 20, 4, 104, 10, 16, 16)},
};

constexpr int kMusicFrames = 170;

TEST_F(RecordedFrames, MusicGenres) {
    for (const Layout& layout : kMusicLayouts) {
        for (int genre = 0; genre < GenreJobTable::kGenreCount; ++genre) {
            const std::string name = std::string("music/") + layout.name + "/" + GenreJobTable::Name(genre);
            SCOPED_TRACE(name);
            FakeControllerSet devices(layout.counts);
            MusicAnalyzer analyzer(std::make_unique<FakeCaptureBackend>());
            MusicEffectContext context(devices.Set(), &analyzer, devices.Set()->GetLedEntries(), genre);
            EasyEffect loop;
            loop.Prepare(&context);
            std::vector<std::string> frames;
            for (int f = 0; f < kMusicFrames; ++f) {
                // Blocks come about every 50 ms, frames every 33 ms or more:
                // some frames see the same block as the one before.
                if (f >= 4 && f % 3 != 0) {
                    const std::vector<uint8_t> block = MusicBlock(f);
                    analyzer.OnCapturedPacket(block.data(), 2400, 0);
                }
                devices.ClearCalls();
                loop.RunFrame(FrameTime{});
                frames.push_back(FrameDigest(devices));
            }
            Check(name, frames);
        }
    }
}

// ---------------------------------------------------------- software sync

struct SyncLayout {
    Layout layout;
    std::vector<int> colorTypes;
};
const SyncLayout kSyncLayouts[] = {
    // Every kind: positions shared by the DRAM modules, several groups.
    {{"mixed", Counts(6, 3, 2, 20, 2, 4, 3)}, {kColorPlain, kColorGradient, kColorCycle}},
    // One long board: 300 positions.
    {{"long", Counts(300, 0, 0, 0, 0, 0, 0)}, {kColorCycle}},
};

struct SyncVariant {
    const char* name;
    int speed;
    bool forward;
    int direction;
};
const SyncVariant kSyncVariants[] = {
    {"a", 0, true, 1},
    {"b", -2, false, -1},
    {"c", 2, true, 0},
};

// The thread's frames: a cycle restarts at the frame that sees both jobs
// finished. Frames 33 ms apart, then longer steps to reach the restarts of
// the long scripts.
std::vector<uint32_t> SyncSteps() {
    std::vector<uint32_t> steps;
    for (int i = 0; i < 40; ++i) steps.push_back(33);
    for (int i = 0; i < 15; ++i) steps.push_back(257);
    for (int i = 0; i < 15; ++i) steps.push_back(2311);
    return steps;
}

TEST_F(RecordedFrames, SoftwareSyncModes) {
    const std::vector<uint32_t> steps = SyncSteps();
    for (const SyncLayout& sync : kSyncLayouts) {
        const Layout& layout = sync.layout;
        for (int mode : {5, 6, 7, 8, 9, 10, 11, 12, 13, 17}) {
            for (int type : sync.colorTypes) {
                for (const SyncVariant& v : kSyncVariants) {
                    const std::string name = std::string("sync/") + layout.name + "/" + std::to_string(mode) + "/" +
                                             std::to_string(type) + v.name;
                    SCOPED_TRACE(name);
                    random.Seed(7);
                    FakeControllerSet devices(layout.counts);
                    const std::vector<LedEntry*> leds = devices.Set()->GetLedEntries();
                    for (size_t i = 0; i < leds.size(); ++i) leds[i]->hue = 0.05f * static_cast<float>(i % 17);
                    SyncDeviceTable table;
                    for (int k = 0; k < kDeviceKindCount; ++k) {
                        const int n = layout.counts[static_cast<size_t>(k)];
                        table.keys.push_back(DeviceKeyOfKind(k));
                        table.pathOrder.push_back(n > 0 ? (k * 5) % 8 : -1);
                        table.inSync[static_cast<size_t>(k)] = n > 0;
                        table.ledCount[static_cast<size_t>(k)] = n;
                    }
                    std::vector<double> hues;
                    for (size_t i = 0; i < leds.size(); ++i) hues.push_back(0.9 - 0.013 * static_cast<double>(i % 23));
                    SwSyncSettings settings;
                    settings.mode = mode;
                    settings.speed = v.speed;
                    settings.colorType = type;
                    settings.forward = v.forward ? 1 : 0;
                    settings.direction = v.direction;
                    settings.hueStart = 0.2f;
                    settings.hueRange = 0.5f;
                    settings.hueEnd = 0.7f;
                    SwSyncScript script(devices.Set());
                    script.SetSettings(settings, table, hues);
                    std::vector<std::unique_ptr<SyncItem>> items;
                    script.BuildScripts(items, leds);
                    ASSERT_EQ(items.size(), 1u);
                    SyncItem& item = *items[0];
                    uint32_t now = 5000;
                    uint32_t started = now;
                    // The random picks read the clock's tick.
                    plat::FakeClock tick(now);
                    plat::ScopedClock scopedTick(tick);
                    item.ColorJob()->Restart(now);
                    item.LightJob()->Restart(now);
                    std::vector<std::string> frames;
                    for (uint32_t step : steps) {
                        now += step;
                        if (item.ColorJob()->IsFinished(now) && item.LightJob()->IsFinished(now)) {
                            item.ColorJob()->Restart(now - started);
                            item.LightJob()->Restart(now - started);
                            started = now;
                        }
                        tick.Advance(step);
                        random.Seed(now);
                        devices.ClearCalls();
                        item.RenderFrame(now);
                        frames.push_back(FrameDigest(devices));
                    }
                    Check(name, frames);
                }
            }
        }
    }
}

}  // namespace
