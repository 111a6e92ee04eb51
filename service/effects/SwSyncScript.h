// The software-synchronised effects (modes 5 to 13 and 17): the script
// context that turns the Group effect's mode, speed, colour settings and
// direction into one colour and one light script over the sync path, and
// the animated LED groups (SyncItem) that the software-sync thread renders
// frame by frame.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "HslEffects.h"
#include "ScriptJobs.h"
#include "SyncRecords.h"

class IndexConvereter;
class LedEntry;

// The order in which the script visits the synchronised LEDs; one entry
// per path LED in each list.
struct SyncPath {
    std::vector<int32_t> ledIndexes;   // global index
    std::vector<int32_t> positions;    // place along the path; may be shared
    std::vector<int32_t> groups;       // rank of the device kind in the path
    std::vector<int32_t> syncIndexes;  // index of the LED in the Group profile
};

// One animated group of LEDs.
class SyncItem {
public:
    SyncItem(std::vector<LedEntry*> leds, std::vector<int32_t> colorPositions, std::vector<int32_t> lightPositions,
             std::unique_ptr<HslEffectSet> effects);

    // Paints the LEDs for the tick: one direct colour each, then one apply
    // each.
    void RenderFrame(uint32_t tick);

    std::vector<int32_t> GetColorPositions() const { return m_colorPositions; }
    std::vector<int32_t> GetLightPositions() const { return m_lightPositions; }
    const std::vector<LedEntry*>& Leds() const { return m_leds; }
    HslEffectSet* Effects() const { return m_effects.get(); }
    // The two jobs the thread starts, moves on and asks about the window.
    ScriptJobs* ColorJob() const;
    ScriptJobs* LightJob() const;

private:
    std::vector<LedEntry*> m_leds;  // not owned
    std::vector<int32_t> m_lightPositions;
    std::vector<int32_t> m_colorPositions;
    std::unique_ptr<HslEffectSet> m_effects;
    // A frame's channel values, kept for the next frame's.
    std::vector<double> m_hues, m_lights;
};

class SwSyncScript {
public:
    explicit SwSyncScript(IndexConvereter* controllers);

    // Takes mode, speed, direction, colour type, hue start and end and the
    // forward flag of the settings (not the hue range), the device table and
    // the hue of every sync position.
    void SetSettings(SwSyncSettings settings, SyncDeviceTable table, std::vector<double> groupLedHues);
    // Rebuilds the whole item list from the current settings; `leds` are
    // all LED entries of the controller set in global order.
    void BuildScripts(std::vector<std::unique_ptr<SyncItem>>& items, std::vector<LedEntry*> leds);
    // The colour and light settings of the current mode.
    void BuildModeScript(std::vector<LedEntry*> leds);
    // Every entry whose global index is listed, in list order.
    void SelectLeds(const std::vector<LedEntry*>& leds, const std::vector<int32_t>& indexes);
    // The stored hue of each listed LED (0.0 for an index of no LED).
    std::vector<double> GetLedHues(const std::vector<int32_t>& indexes) const;
    // The sync path over the device table. Marks the one path LED of a
    // keyboard or mouse colour-synced and every other path LED not.
    SyncPath BuildPath(const std::vector<LedEntry*>& leds);

    // Step length (or, for rainbow and wave, duration) of a mode at a speed;
    // 0 for a speed outside -2..2 or a mode without scripts.
    static int32_t TimingValue(int32_t mode, int32_t speed);
    // The largest, over the runs, of (width - 1 + count) x step + start +
    // tail, truncated.
    static int32_t CycleLength(const RunProgram& program, int32_t count);
    static bool IsScriptMode(int32_t mode);

    const std::vector<std::unique_ptr<ControlSetting>>& ColorSettings() const { return colorSettings; }
    const std::vector<std::unique_ptr<ControlSetting>>& LightSettings() const { return lightSettings; }
    const std::vector<LedEntry*>& SelectedLeds() const { return selectedLeds; }

private:
    RunProgram LightProgram(int32_t step) const;

    SyncDeviceTable table;
    std::vector<double> groupLedHues;
    int32_t mode = 0;
    int32_t speed = 0;
    int32_t direction = 0;
    float hueStart = 0.0f;
    float hueEnd = 0.0f;
    bool forward = false;
    int32_t colorType = 0;
    std::vector<LedEntry*> selectedLeds;
    std::vector<std::unique_ptr<ControlSetting>> colorSettings;
    std::vector<std::unique_ptr<ControlSetting>> lightSettings;
    IndexConvereter* controllers;
};
