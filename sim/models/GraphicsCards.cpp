/*
 * Keeps the lighting state of simulated graphics cards and works out the colour each LED shows.
 * Load() turns the rig section into a config, and Add() installs one instance per rig and
 * registers it for saved state. Setters check the card index and value, change m_cards under the
 * rig's mutex and report through Changed(). m_cards and m_config.cards run in parallel, so one
 * index serves both. ShownRgb() derives the visible colour from mode, colour and frame on demand;
 * nothing advances the frame counter but SetFrame() and the restoring calls.
 */
#include "GraphicsCards.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "LedColour.h"

namespace sim {
namespace {

// Ties the section name to Load() during static initialisation, so no other code here has to call
// it.
const Rig::SectionRegistrar kSection("graphicsCards", &GraphicsCards::Load);

const char* ModeName(uint32_t mode) {
    switch (mode) {
        case 0: return "off";
        case 1: return "static";
        case 2: return "breathing";
        case 3: return "strobing";
        case 4: return "colour cycle";
        default: return "?";
    }
}

// Scales each channel on its own and rounds to nearest: 0xFF0000 at 0.5 gives 127.5, rounded to
// 128, so 0x800000. v has to stay within 0 to 1, since the mask would wrap a channel above 255.
uint32_t Scale(uint32_t rgb, double v) {
    auto c = [v](uint32_t x) { return static_cast<uint32_t>(std::lround(x * v)) & 0xFF; };
    return c(rgb >> 16 & 0xFF) << 16 | c(rgb >> 8 & 0xFF) << 8 | c(rgb & 0xFF);
}

uint32_t ParseRgbText(const json& value) {
    if (!value.is_string()) return static_cast<uint32_t>(JsonNumber(value)) & 0xFFFFFF;
    std::string s = value.get<std::string>();
    // Rewrites "#FF0000" as "0xFF0000", the hexadecimal form JsonNumber() gets for other text too.
    // The mask then keeps 24 bits, so an upper byte is dropped without an error.
    if (!s.empty() && s[0] == '#') s = "0x" + s.substr(1);
    return static_cast<uint32_t>(JsonNumber(s)) & 0xFFFFFF;
}

}  // namespace

GraphicsCards::GraphicsCards(Rig& rig, GraphicsCardsConfig config) : m_rig(rig), m_config(std::move(config)) {
    // One state per configured card, in the same order; later code relies on the equal lengths
    // when it uses one index for both vectors.
    for (const GraphicsCardSpec& c : m_config.cards) m_cards.push_back({c.defaultMode, c.defaultRgb, 0});
}

GraphicsCards::~GraphicsCards() = default;

GraphicsCards& GraphicsCards::Add(Rig& rig, GraphicsCardsConfig config) {
    // The lock spans the search and the insertion, so two threads cannot both find the rig empty
    // and add a set.
    std::lock_guard<RigMutex> l(rig.Mutex());
    if (Find(rig)) throw std::runtime_error("a second set of graphics cards");
    GraphicsCards& g = rig.Add(std::make_shared<GraphicsCards>(rig, std::move(config)));
    rig.RegisterStateful(&g);
    return g;
}

void GraphicsCards::Load(Rig& rig, const json& section) {
    GraphicsCardsConfig c;
    if (section.contains("lastError")) c.lastError = static_cast<uint32_t>(JsonNumber(section["lastError"]));
    if (section.contains("stallMs"))
        for (auto it = section["stallMs"].begin(); it != section["stallMs"].end(); ++it)
            c.stallMs[it.key()] = static_cast<uint32_t>(JsonNumber(it.value()));
    size_t n = 0;
    for (const json& card : section.value("cards", json::array())) {
        GraphicsCardSpec s;
        // The default argument is evaluated even when a name is given, so n counts every card: an
        // unnamed card after a named one becomes "GPU 2".
        s.name = card.value("name", "GPU " + std::to_string(++n));
        if (card.contains("vendor")) s.vendor = static_cast<uint32_t>(JsonNumber(card["vendor"]));
        if (card.contains("device")) s.device = static_cast<uint32_t>(JsonNumber(card["device"]));
        s.temperature = card.value("temperature", s.temperature);
        if (card.contains("defaultMode")) s.defaultMode = static_cast<uint32_t>(JsonNumber(card["defaultMode"]));
        // Checked here because the constructor copies defaultMode into the state unchecked, and
        // LoadDefault() does so again.
        if (s.defaultMode > 4) throw std::runtime_error("card \"" + s.name + "\": defaultMode is 0 to 4");
        if (card.contains("defaultRgb")) s.defaultRgb = ParseRgbText(card["defaultRgb"]);
        c.cards.push_back(std::move(s));
    }
    Add(rig, std::move(c));
}

// Counts first, then looks up the delay; an export without a stallMs entry gives 0. Nothing sleeps
// here, so the rig's mutex is not held for the length of a stall.
uint32_t GraphicsCards::Count(const std::string& exportName) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    ++m_calls[exportName];
    auto it = m_config.stallMs.find(exportName);
    return it == m_config.stallMs.end() ? 0 : it->second;
}

int GraphicsCards::Calls(const std::string& exportName) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    auto it = m_calls.find(exportName);
    return it == m_calls.end() ? 0 : it->second;
}

uint32_t GraphicsCards::LastError() const { return m_config.lastError; }

size_t GraphicsCards::CardCount() const { return m_cards.size(); }

bool GraphicsCards::SetColor(size_t card, int r, int g, int b) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // Range-checks the ints before the casts, so 256 or -1 is refused instead of spilling into a
    // neighbouring channel. A refused call changes no channel and raises no change notice.
    auto ok = [](int v) { return v >= 0 && v <= 255; };
    if (card >= m_cards.size() || !ok(r) || !ok(g) || !ok(b)) return false;
    m_cards[card].rgb = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
    Changed();
    return true;
}

bool GraphicsCards::SetEffect(size_t card, int mode) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (card >= m_cards.size() || mode < 0 || mode > 4) return false;
    // Only the mode changes. Colour and frame stay, so a card switched off and back to static
    // shows its former colour, and a new effect picks up at the current frame.
    m_cards[card].mode = static_cast<uint32_t>(mode);
    Changed();
    return true;
}

bool GraphicsCards::SetFrame(size_t card, int frame) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // Frames have no upper limit here, since ShownRgb() reduces them modulo the length of the
    // effect.
    if (card >= m_cards.size() || frame < 0) return false;
    m_cards[card].frame = static_cast<uint32_t>(frame);
    Changed();
    return true;
}

bool GraphicsCards::GetFrame(size_t card, int& frame) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (card >= m_cards.size()) return false;
    frame = static_cast<int>(m_cards[card].frame);
    return true;
}

uint32_t GraphicsCards::TemperatureRgb(int celsius) {
    // The double divisor avoids integer division, and the clamp holds t within 0 to 1. At 55
    // degrees t is 25 / 50 = 0.5, which gives wheel position 2, halfway between blue and red.
    const double t = std::clamp((celsius - kCoolC) / double(kHotC - kCoolC), 0.0, 1.0);
    // 4 (blue) down to 0 (red) on the colour wheel, through green.
    return WheelRgb(4.0 * (1.0 - t), 1.0);
}

bool GraphicsCards::TakeTemperatureColor(size_t card, uint32_t& rgb) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (card >= m_cards.size()) return false;
    // Stores the colour but leaves the mode alone, so the LED shows it only in an effect that uses
    // rgb.
    rgb = TemperatureRgb(m_config.cards[card].temperature);
    m_cards[card].rgb = rgb;
    Changed();
    return true;
}

bool GraphicsCards::LoadDefault(size_t card) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (card >= m_cards.size()) return false;
    m_cards[card] = {m_config.cards[card].defaultMode, m_config.cards[card].defaultRgb, 0};
    Changed();
    return true;
}

GraphicsCardState GraphicsCards::Card(size_t card) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    return card < m_cards.size() ? m_cards[card] : GraphicsCardState{};
}

void GraphicsCards::SetTemperature(size_t card, int celsius) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // No Changed() call: the temperature is not part of SaveState(), and the LED keeps its colour
    // until TakeTemperatureColor() is called.
    if (card < m_cards.size()) m_config.cards[card].temperature = celsius;
}

uint32_t GraphicsCards::ShownRgb(size_t card) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (card >= m_cards.size()) return 0;
    const GraphicsCardState& c = m_cards[card];
    switch (c.mode) {
        case 1: return c.rgb;
        case 2: {
            // A triangle wave: v rises from 0 at frame 0 to 1 at frame 32 and falls again. Frames
            // 16 and 48 both give 16 / 32 = 0.5.
            const uint32_t half = kBreathFrames / 2, pos = c.frame % kBreathFrames;
            const double v = (pos < half ? pos : kBreathFrames - pos) / double(half);
            return Scale(c.rgb, v);
        }
        case 3: return c.frame % kStrobeFrames < kStrobeFrames / 2 ? c.rgb : 0;
        // Ignores the card's own colour. The product is a double before the division, so frame 128
        // of 256 gives wheel position 3.0.
        case 4: return WheelRgb(6.0 * (c.frame % kCycleFrames) / kCycleFrames, 1.0);
        default: return 0;
    }
}

void GraphicsCards::Changed() { m_rig.StateChanged(*this); }

json GraphicsCards::SaveState() const {
    // ShownRgb() below locks the same mutex again, so RigMutex has to allow a second lock by the
    // thread that holds it.
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    json cards = json::array(), leds = json::array();
    for (size_t i = 0; i < m_cards.size(); ++i) {
        const GraphicsCardState& c = m_cards[i];
        cards.push_back({{"name", m_config.cards[i].name}, {"mode", c.mode}, {"rgb", RgbText(c.rgb)}, {"frame", c.frame}});
        // The "leds" entries carry the derived colour for display; LoadState() reads only "cards"
        // and "calls".
        leds.push_back({{"name", m_config.cards[i].name},
                        {"rgb", RgbText(ShownRgb(i))},
                        {"mode", ModeName(c.mode)},
                        {"frame", c.frame}});
    }
    return {{"cards", cards}, {"calls", m_calls}, {"leds", leds}};
}

void GraphicsCards::LoadState(const json& s) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // Works on copies and commits both at the end, so an exception halfway through leaves cards
    // and call counts as they were.
    std::vector<GraphicsCardState> cards = m_cards;
    std::map<std::string, int> calls;
    try {
        const json saved = s.value("cards", json::array());
        // A card keeps its state only while the rig still has it, by name.
        for (const json& c : saved) {
            for (size_t i = 0; i < m_config.cards.size(); ++i) {
                if (c.value("name", std::string()) != m_config.cards[i].name) continue;
                uint32_t mode = c.value("mode", cards[i].mode);
                // A mode outside 0 to 4 is skipped, while the colour and frame of the same entry
                // still apply. Missing fields fall back to the current values.
                if (mode <= 4) cards[i].mode = mode;
                cards[i].rgb = ParseRgbText(c.value("rgb", json(RgbText(cards[i].rgb))));
                cards[i].frame = c.value("frame", cards[i].frame);
            }
        }
        calls = s.value("calls", std::map<std::string, int>{});
    } catch (const std::exception&) {
        return;  // a damaged state file counts as none
    }
    m_cards = std::move(cards);
    m_calls = std::move(calls);
}

}  // namespace sim
