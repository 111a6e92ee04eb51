/*
 * Turns the settings of a software-synced mode into a hue script and a light script over an
 * ordered path of LEDs, and renders them frame by frame. SetSettings has to come first, because
 * BuildScripts reads the stored mode, speed and device table. BuildScripts then has
 * BuildModeScript lay out the path and fill one ControlSetting for each channel, and wraps the
 * pair in a SyncItem. From there on the item works alone: RenderFrame evaluates both channels at a
 * tick and writes the results to its LEDs. The lists of LEDs, positions and groups run in
 * parallel, so entry i of each belongs to the same LED.
 */
#include "SwSyncScript.h"

#include <algorithm>
#include <unordered_map>

#include "IndexConvereter.h"
#include "LiroController.h"
#include "ProfileProtocol.h"

// ---------------------------------------------------------------- SyncItem

SyncItem::SyncItem(std::vector<LedEntry*> leds, std::vector<int32_t> colorPositions,
                   std::vector<int32_t> lightPositions, std::unique_ptr<HslEffectSet> effects)
    : m_leds(std::move(leds)),
      m_lightPositions(std::move(lightPositions)),
      m_colorPositions(std::move(colorPositions)),
      m_effects(std::move(effects)) {}

// Null when the item was made without effects, as for LightJob, so callers have to check.
ScriptJobs* SyncItem::ColorJob() const { return m_effects ? m_effects->hue->Job() : nullptr; }

ScriptJobs* SyncItem::LightJob() const { return m_effects ? m_effects->lightness->Job() : nullptr; }

void SyncItem::RenderFrame(uint32_t tick) {
    if (!m_effects) return;
    // Lists of different lengths evaluate both channels at the light
    // positions.
    const bool paired = m_colorPositions.size() == m_lightPositions.size();
    // Each channel over all positions at once: the hue channel reads and
    // changes nothing that the light channel reads (the random source and
    // the clock are the light's alone), so the order of the LEDs' channels
    // does not matter.
    m_effects->hue->Values(tick, paired ? m_colorPositions : m_lightPositions, m_hues);
    m_effects->lightness->Values(tick, m_lightPositions, m_lights);
    // Both value lists are as long as the light positions, whichever branch the hues took, so the
    // smaller of the two sizes is a valid bound for all three lists.
    const size_t count = std::min(m_lightPositions.size(), m_leds.size());
    for (size_t i = 0; i < count; ++i) {
        if (m_leds[i]) m_leds[i]->SetDirectColor(static_cast<float>(m_hues[i]), 1.0f, static_cast<float>(m_lights[i]));
    }
    // A second pass, so that the colours of the whole frame are set before the first Apply. It
    // covers LEDs beyond count too.
    for (LedEntry* led : m_leds) {
        if (led) led->Apply();
    }
}

// ------------------------------------------------------------ SwSyncScript

namespace {

// Table 1 of the effects: by mode, the value at the speeds -2..2.
struct Timing {
    int32_t mode;
    // Indexed by speed + 2. For modes 5 and 11 the value is the length of the whole cycle in ms;
    // for the others it is the base time from which LightProgram builds its runs, and the cycle
    // length follows from those.
    int32_t bySpeed[5];
};
constexpr Timing kTimings[] = {
    {5, {8000, 10000, 12000, 15000, 20000}},   {11, {15000, 30000, 60000, 80000, 100000}},
    {17, {600, 700, 800, 1000, 1200}},         {8, {65, 75, 85, 95, 105}},
    {10, {105, 125, 145, 165, 185}},           {12, {100, 120, 140, 160, 180}},
    {13, {75, 85, 95, 115, 125}},              {6, {55, 65, 500, 85, 115}},
    {7, {55, 65, 500, 85, 115}},               {9, {55, 65, 500, 85, 115}},
};

// Lowers the values so that none lies more than 1 above the one before it,
// keeping equal neighbours equal: a rank without LEDs leaves no gap. (Each
// gap is measured against the value before it as already lowered; measured
// against the value it had before, a gap of 2 or more after a shared
// position lowered the next device onto the previous one.)
void CloseUp(std::vector<int32_t>& v) {
    // For example 0, 1, 4, 4, 6: at i = 2 the gap is 3, so everything from there on drops by 2 to
    // 0, 1, 2, 2, 4; at i = 4 the gap is 2 and the last value drops to 3. The first value is never
    // moved.
    for (size_t i = 1; i < v.size(); ++i) {
        const int32_t gap = v[i] - v[i - 1];
        if (gap > 1) {
            for (size_t j = i; j < v.size(); ++j) v[j] -= gap - 1;
        }
    }
}

// Kinds in controller-set order.
enum PathKind { kOwnPosition, kSharedPosition, kOneLed };

// Decides how BuildPath places a device: with kOwnPosition each LED takes the next position, with
// kSharedPosition all its LEDs sit on one, and with kOneLed only the LED with local index 0 enters
// the path.
PathKind PathKindOf(int kind) {
    if (kind == proto::kKindVga) return kSharedPosition;
    if (kind == proto::kKindKeyboard || kind == proto::kKindMouse) return kOneLed;
    return kOwnPosition;
}

}  // namespace

SwSyncScript::SwSyncScript(IndexConvereter* controllerSet) : controllers(controllerSet) {}

// Only stores the values; scripts already built keep theirs until BuildScripts runs again. The two
// directions are separate: forward steers the hue script, direction the light script.
void SwSyncScript::SetSettings(SwSyncSettings settings, SyncDeviceTable deviceTable, std::vector<double> hues) {
    mode = settings.mode;
    speed = settings.speed;
    direction = settings.direction;
    colorType = settings.colorType;
    hueStart = settings.hueStart;
    hueEnd = settings.hueEnd;
    forward = settings.forward != 0;
    table = std::move(deviceTable);
    groupLedHues = std::move(hues);
}

// Each of these modes has a row in kTimings. A new mode needs an entry in both, and cases in
// LightProgram and in the two switches of BuildModeScript where the defaults do not fit.
bool SwSyncScript::IsScriptMode(int32_t m) { return (m >= 5 && m <= 13) || m == 17; }

// Mode 8 at speed 1 reads bySpeed[3], which is 95. An unknown mode or a speed outside -2..2 gives
// 0.
int32_t SwSyncScript::TimingValue(int32_t m, int32_t s) {
    if (s < -2 || s > 2) return 0;
    for (const Timing& t : kTimings) {
        if (t.mode == m) return t.bySpeed[s + 2];
    }
    return 0;
}

// The time at which the last run has passed over count positions, used as the duration of both
// channels. A run of width 1 with steps of 800 ms, no start time and no tail ends at (1 - 1 + 10)
// * 800 = 8000 ms over 10 positions. Without usable runs the result is 0, and a job with duration
// 0 never has an open window.
int32_t SwSyncScript::CycleLength(const RunProgram& program, int32_t count) {
    int32_t longest = 0;
    const int32_t runs = program.UsableRuns();
    for (int32_t r = 0; r < runs; ++r) {
        const size_t i = static_cast<size_t>(r);
        const double end = (program.width[i] - 1 + count) * program.stepLength[i] + program.startTime[i] +
                           program.tail[i];
        longest = r == 0 ? TruncToInt(end) : std::max(longest, TruncToInt(end));
    }
    return longest;
}

// Builds the runs from l, the mode's TimingValue, so that their times scale with the speed. Modes
// 5 and 11 get an empty program: they use other light formulas and take their duration straight
// from the table.
RunProgram SwSyncScript::LightProgram(int32_t l) const {
    RunProgram p;
    switch (mode) {
        case 17:  // strobing
            for (int r = 0; r < 3; ++r) p.AddRun(l, 0, 0, 0.25, direction, 0.5);
            break;
        case 8: {  // comet
            // The f suffixes matter: 0.2f widened to double is about 0.200000003, so dropping them
            // changes the weights slightly.
            const double weights[5] = {0.5, 0.2f, 0.15f, 0.1f, 0.05f};
            for (int r = 0; r < 5; ++r) {
                // At l = 85 the run r = 2 gets the times 323 and 170.
                p.AddRun(l, TruncToInt(r * 1.4 * l + l), TruncToInt(r * 0.5 * l + l), 0.5, direction, weights[r]);
            }
            break;
        }
        case 10:  // flash and dash
            p.base = 0.15;
            p.AddRun(l, 0, 0, 0.5, 4, 2.0);
            for (int j = 0; j < 2; ++j) {
                // For the table's values of 105 to 185 the added part stays below 1 and is cut
                // off, so both runs get l itself.
                const int32_t at = TruncToInt(j * 0.001 * l + l);
                p.AddRun(l, at, at, 0.5, 4, 1.0);
            }
            break;
        case 12: {  // glowing yo-yo
            const double weights[4] = {0.5, 0.2f, 0.15f, 0.1f};
            for (int r = 0; r < 4; ++r) p.AddRun(l, 2 * l, 2 * l, 0.5, direction, weights[r]);
            break;
        }
        case 13:  // starry night
            p.base = 0.2;
            p.AddRun(l, 0, 0, 0.001, 0, 0.05, 1.0, 78.539815);
            for (int j = 0; j < 3; ++j) {
                // The two times are truncated separately: at l = 95 and j = 1 they are 9 and 85,
                // which add up to 94, not 95.
                p.AddRun(l, TruncToInt(j * 0.1 * l), TruncToInt(l - j * 0.1 * l), 0.25, 3, 0.5);
            }
            break;
        case 6:
        case 7:
        case 9:  // a single run
            p.AddRun(l, l, l, 0.25, 1, 0.5);
            break;
        default:  // rainbow and wave: none
            break;
    }
    return p;
}

void SwSyncScript::BuildModeScript(std::vector<LedEntry*> leds) {
    colorSettings.clear();
    lightSettings.clear();
    // Comes before the mode check, so SetColorSynced is called on the path's LEDs even when no
    // script is built.
    const SyncPath path = BuildPath(leds);
    const int32_t positionCount = CountRuns(path.positions);
    const int32_t groupCount = CountRuns(path.groups);
    if (!IsScriptMode(mode) || path.ledIndexes.empty()) return;

    const int32_t timing = TimingValue(mode, speed);
    const std::vector<double> zeros(leds.size(), 0.0);
    const bool plain = colorType == proto::kColorPlain;
    const int32_t forwardDirection = forward ? 1 : -1;

    auto color = std::make_unique<ControlSetting>();
    auto light = std::make_unique<ControlSetting>();
    for (ControlSetting* s : {color.get(), light.get()}) {
        s->leds = path.ledIndexes;
        s->positions = path.positions;
        s->ledCount = static_cast<int32_t>(path.ledIndexes.size());
        s->start = 0;
        s->offsets = zeros;
        s->centerRow = 0;
        s->centerColumn = 0;
    }

    // The hue script.
    color->typeCode = 4;
    color->direction = 1;
    switch (mode) {
        case 5:
            if (colorType == proto::kColorGradient) {
                color->typeCode = 12;
                color->direction = forwardDirection;
                // Backwards the range goes round the other side of the hue circle: a start of 0.2
                // and an end of 0.6 give 0.2 to 0.6 forwards, but 0.6 to 1.2 backwards. The added
                // 1.0 keeps low below high for hues within 0..1.
                color->low = forward ? hueStart : hueEnd;
                color->high = forward ? static_cast<double>(hueEnd) : hueStart + 1.0;
            } else {
                color->typeCode = 11;
                color->direction = plain ? 1 : forwardDirection;
                color->low = plain ? 0.0 : hueStart;
                color->high = plain ? 1.0 : hueEnd;
            }
            break;
        case 17:
        case 11:
        case 12:
        case 13:
        case 8:
        case 10:
            if (mode == 8 || mode == 10) color->direction = forwardDirection;
            if (plain) {
                color->low = 0.0;
                color->high = 0.0;
                // With low and high at 0 the offsets carry the hues. Modes 8 and 10 take the
                // current hue of each LED on the path; the others take the list given to
                // SetSettings.
                color->offsets = (mode == 8 || mode == 10) ? GetLedHues(path.ledIndexes) : groupLedHues;
            } else {
                color->low = mode == 13 ? 0.0 : hueStart;
                color->high = mode == 13 ? 0.04 : hueEnd;
            }
            // Hue goes by sync index here while the light script uses the groups, so LEDs that
            // flash together can still differ in hue.
            if (mode == 17) color->positions = path.syncIndexes;
            break;
        default:  // 6, 7, 9
            color->low = 0.0;
            color->high = 0.0;
            break;
    }

    // The light script.
    light->direction = 1;
    // In modes 8, 12 and 17 the direction setting reaches the light through these runs, and
    // light->direction stays 1; only mode 11 sets it.
    light->program = LightProgram(timing);
    switch (mode) {
        case 5:
            light->typeCode = 2;
            light->low = 0.35;
            light->high = 0.45;
            break;
        case 11:
            light->typeCode = 1;
            light->direction = direction;
            // Its wave runs over the positions: backwards it counts from
            // the last position, not from the last LED (LEDs that share a
            // position put that beyond the path and left every LED at the
            // wave's floor).
            light->ledCount = positionCount;
            break;
        case 17:
            light->typeCode = 21;
            light->high = 0.45;
            light->positions = path.groups;
            // Its runs step over the groups, which flash in turn: backwards
            // they count from the last group, not from the last LED (which
            // lies beyond the cycle's steps and left every group dark).
            light->ledCount = groupCount;
            break;
        case 8:
        case 10:
            light->typeCode = 21;
            light->low = 0.2;
            light->high = 0.5;
            break;
        case 12:
            light->typeCode = 19;
            light->low = 0.15;
            light->high = 0.35;
            break;
        case 13:
            light->typeCode = 21;
            light->low = 0.01;
            light->high = 0.3;
            break;
        default:  // 6, 7, 9
            light->typeCode = 21;
            break;
    }

    // Both channels get the same duration, so their windows open and close together. Mode 17
    // counts groups because its light steps from group to group, not from position to position.
    const int32_t duration = (mode == 5 || mode == 11)
                                 ? timing
                                 : CycleLength(light->program, mode == 17 ? groupCount : positionCount);
    color->duration = duration;
    light->duration = duration;
    colorSettings.push_back(std::move(color));
    lightSettings.push_back(std::move(light));
}

// Replaces all items; none are made when the mode has no script or the path is empty. The
// parameter sets move into the effect set and that into the item, while selectedLeds is copied, so
// the next SelectLeds leaves finished items alone. The items hold plain LedEntry pointers, so the
// LEDs have to outlive them.
void SwSyncScript::BuildScripts(std::vector<std::unique_ptr<SyncItem>>& items, std::vector<LedEntry*> leds) {
    items.clear();
    colorSettings.clear();
    lightSettings.clear();
    BuildModeScript(leds);
    for (size_t i = 0; i < lightSettings.size() && i < colorSettings.size(); ++i) {
        const ControlSetting& color = *colorSettings[i];
        const ControlSetting& light = *lightSettings[i];
        auto colorParams = std::make_unique<ColorControlParams>(color);
        auto lightParams = std::make_unique<LightControlParams>(light);
        SelectLeds(leds, light.leds);
        auto effects = std::make_unique<HslEffectSet>(std::move(colorParams), 0, std::move(lightParams));
        items.push_back(std::make_unique<SyncItem>(selectedLeds, color.positions, light.positions, std::move(effects)));
    }
}

// Fills selectedLeds in the order of the indexes, not of leds, because SyncItem pairs LEDs and
// positions by place. That pairing holds as long as each global index belongs to one LED.
void SwSyncScript::SelectLeds(const std::vector<LedEntry*>& leds, const std::vector<int32_t>& indexes) {
    selectedLeds.clear();
    std::unordered_map<int32_t, std::vector<LedEntry*>> byIndex;
    for (LedEntry* e : leds) {
        if (e) byIndex[e->globalIndex].push_back(e);
    }
    for (int32_t index : indexes) {
        auto it = byIndex.find(index);
        if (it != byIndex.end()) selectedLeds.insert(selectedLeds.end(), it->second.begin(), it->second.end());
    }
}

// Returns exactly one hue for each index, 0.0 where no LED is found, so the list stays in step
// with the path. The hues are those of the moment the script is built; later colour changes do not
// reach it.
std::vector<double> SwSyncScript::GetLedHues(const std::vector<int32_t>& indexes) const {
    std::vector<double> hues;
    hues.reserve(indexes.size());
    for (int32_t index : indexes) {
        double hue = 0.0;
        if (controllers) {
            LiroController* c = controllers->GetControllerOfIndex(index);
            const LedEntry* e = c ? c->GetLedEntry(controllers->ToLocalIndex(index)) : nullptr;
            if (e) {
                float h = 0.0f;
                e->GetColor(&h, nullptr, nullptr);
                hue = h;
            }
        }
        hues.push_back(hue);
    }
    return hues;
}

// Walks the ranks of the device table in order and appends the LEDs of the kinds with that rank. A
// rank with three LEDs on their own positions followed by a graphics card with two LEDs gives
// positions 0, 1, 2, 4, 4 and groups 0, 0, 0, 1, 1; closing up makes the positions 0, 1, 2, 3, 3,
// so there are four positions and two groups. A kind whose rank is outside 0..kindCount - 1 stays
// off the path.
SyncPath SwSyncScript::BuildPath(const std::vector<LedEntry*>& leds) {
    SyncPath path;
    int32_t pos = 0;
    int32_t group = 0;
    // Limited by both table lists as well as the constant, so that kind is a valid index into
    // either.
    const int kinds = std::min<int>(SyncDeviceTable::kKinds,
                                    static_cast<int>(std::min(table.keys.size(), table.pathOrder.size())));
    for (int32_t rank = 0; rank < table.kindCount; ++rank) {
        for (int kind = 0; kind < kinds; ++kind) {
            if (table.pathOrder[static_cast<size_t>(kind)] != rank) continue;
            const std::wstring& key = table.keys[static_cast<size_t>(kind)];
            const PathKind how = PathKindOf(kind);
            for (LedEntry* e : leds) {
                if (!e || !e->IsOfDevice(key)) continue;
                if (how == kOneLed) {
                    const int local = controllers ? controllers->ToLocalIndex(e->globalIndex) : e->localIndex;
                    if (local != 0) continue;
                }
                path.ledIndexes.push_back(e->globalIndex);
                path.positions.push_back(pos);
                path.groups.push_back(group);
                e->SetColorSynced(how == kOneLed);
                if (how == kOwnPosition) ++pos;
            }
        }
        ++group;
        ++pos;
    }

    // Happens when the first rank has no LEDs. It has to come before CloseUp, which leaves the
    // first value alone: 1, 2, 3 becomes 0, 2, 3 here and 0, 1, 2 there.
    if (!path.positions.empty() &&
        std::find(path.positions.begin(), path.positions.end(), 0) == path.positions.end()) {
        path.positions[0] = 0;
    }
    CloseUp(path.positions);
    CloseUp(path.groups);

    std::unordered_map<int32_t, const LedEntry*> byIndex;
    for (const LedEntry* e : leds) {
        // emplace keeps the first LED if two share a global index.
        if (e) byIndex.emplace(e->globalIndex, e);
    }
    path.syncIndexes.reserve(path.ledIndexes.size());
    for (int32_t index : path.ledIndexes) {
        auto it = byIndex.find(index);
        path.syncIndexes.push_back(it != byIndex.end() ? it->second->syncIndex : -1);
    }
    return path;
}
