// The rig's graphics cards with lighting, as the graphics-card LED library
// (standins/LED_DLL_forMB) drives them. Each card has one LED with a
// colour, an effect, a frame counter and a temperature.
//
// Effects a card accepts: 0 off, 1 static, 2 breathing, 3 strobing, 4
// colour cycle; anything else is refused and leaves the card as it is. The
// shown colour follows the effect and the frame counter: breathing dims
// and brightens over kBreathFrames frames, strobing is lit for the first
// half of every kStrobeFrames frames, the colour cycle turns once round
// the colour wheel in kCycleFrames frames.
//
// The temperature colour runs from blue at kCoolC (or below) over green to
// red at kHotC (or above).
//
// Rig file section "graphicsCards":
//   {
//     "lastError": 0,          // what the library reports as its condition (0: ready)
//     "stallMs": { "fnGetLEDFrame": 300 },  // optional: calls that take this long
//     "cards": [
//       { "name": "GPU 1", "vendor": "0x1002", "device": "0x73BF",
//         "temperature": 55, "defaultMode": 4, "defaultRgb": "#FF0000" }
//     ]
//   }
// The state of every card (effect, colour, frame) and the count of each
// library call persist in the state file "graphics_cards".
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Rig.h"

namespace sim {

struct GraphicsCardSpec {
    std::string name;
    uint32_t vendor = 0x1002;
    uint32_t device = 0x73BF;
    int temperature = 45;  // degrees Celsius
    uint32_t defaultMode = 4;
    uint32_t defaultRgb = 0xFF0000;
};

struct GraphicsCardsConfig {
    uint32_t lastError = 0;
    std::map<std::string, uint32_t> stallMs;
    std::vector<GraphicsCardSpec> cards;
};

struct GraphicsCardState {
    uint32_t mode = 4;
    uint32_t rgb = 0xFF0000;
    uint32_t frame = 0;
};

class GraphicsCards final : public RigComponent, public Stateful {
public:
    static constexpr uint32_t kBreathFrames = 64;
    static constexpr uint32_t kStrobeFrames = 16;
    static constexpr uint32_t kCycleFrames = 256;
    static constexpr int kCoolC = 30;
    static constexpr int kHotC = 80;

    GraphicsCards(Rig& rig, GraphicsCardsConfig config);
    ~GraphicsCards() override;

    static GraphicsCards* Find(Rig& rig) { return rig.Find<GraphicsCards>(); }
    static GraphicsCards& Add(Rig& rig, GraphicsCardsConfig config);
    static void Load(Rig& rig, const json& section);

    // --- what the library asks -----------------------------------------------
    // Counts a call of the library's export; returns how long it is to take.
    uint32_t Count(const std::string& exportName);
    int Calls(const std::string& exportName) const;
    uint32_t LastError() const;
    size_t CardCount() const;
    // The card's settings change only for a card that exists and a value it
    // takes; false otherwise.
    bool SetColor(size_t card, int r, int g, int b);
    bool SetEffect(size_t card, int mode);
    bool SetFrame(size_t card, int frame);
    bool GetFrame(size_t card, int& frame) const;
    // The card's temperature colour as 0xRRGGBB; the card takes it as its
    // colour.
    bool TakeTemperatureColor(size_t card, uint32_t& rgb);
    bool LoadDefault(size_t card);

    // --- what tests and the viewer see ---------------------------------------
    const GraphicsCardsConfig& Config() const { return m_config; }
    GraphicsCardState Card(size_t card) const;
    void SetTemperature(size_t card, int celsius);
    // 0xRRGGBB of each card's LED as it shows now.
    uint32_t ShownRgb(size_t card) const;
    static uint32_t TemperatureRgb(int celsius);

    std::string StateKey() const override { return "graphics_cards"; }
    json SaveState() const override;
    void LoadState(const json& state) override;

private:
    void Changed();

    Rig& m_rig;
    GraphicsCardsConfig m_config;
    std::vector<GraphicsCardState> m_cards;
    std::map<std::string, int> m_calls;
};

}  // namespace sim
