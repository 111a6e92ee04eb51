// The software-sync settings of the Group effect, read from its mode
// element, and the decision whether a running software sync restarts.
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "DeviceSyncExecuter.h"
#include "ProfileProtocol.h"
#include "log/Log.h"
#include "strings/Strings.h"

using namespace proto;

namespace {

// A decimal fraction: leading blanks skipped, reading stops at the first
// character that does not fit, no digits give 0. An element that is
// missing gives nothing; one whose value is not finite (inf, nan, beyond
// double) too.
std::optional<double> Fraction(XmlElem elem) {
    if (!elem.IsValid()) return std::nullopt;
    std::string text;
    elem.GetText(text);
    const double v = plat::StrToDoubleC(text.c_str(), nullptr);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// A hue above 1 brought into (0, 1] by whole turns; 1 and below stay.
double ReduceHue(double v) { return v > 1.0 ? v - std::ceil(v - 1.0) : v; }

bool TextIs(XmlElem elem, const char* expected) {
    std::string text;
    return elem.IsValid() && elem.GetText(text) && text == expected;
}

}  // namespace

void ReadIntElementOr(XmlElem parent, const wchar_t* name, int& value, int defaultValue) {
    XmlElem child = parent.FindChild(name);
    std::wstring text;
    if (!child.IsValid() || !child.GetText(text) || text.empty() || text == kNotApplicableW) {
        value = defaultValue;
        return;
    }
    child.GetInt(value);
}

LedElement DeviceSyncExecuter::ReadLedElement(XmlElem led) {
    LedElement e;
    ReadIntElementOr(led, kColorW, e.color, 0);
    ReadFloatElement(led, kHueW, e.hue);
    ReadFloatElement(led, kSaturationW, e.saturation);
    ReadFloatElement(led, kLightnessW, e.lightness);
    ReadIntElementOr(led, kDirectionW, e.direction, 0);
    ReadIntElementOr(led, kSpeedW, e.speed, 0);
    e.naHue = TextIs(led.FindChild(kHue), "na");
    e.naSaturation = TextIs(led.FindChild(kSaturation), "na");
    e.naLightness = TextIs(led.FindChild(kLightness), "na");
    e.naDirection = TextIs(led.FindChild(kDirection), "na");
    e.naSpeed = TextIs(led.FindChild(kSpeed), "na");
    return e;
}

void DeviceSyncExecuter::ReadLedColorDirectionSpeed(XmlElem led, int* color, int* direction, int* speed) {
    ReadIntElementOr(led, kColorW, *color, 0);
    ReadIntElementOr(led, kDirectionW, *direction, 0);
    ReadIntElementOr(led, kSpeedW, *speed, 0);
}

void DeviceSyncExecuter::SetSWSync(XmlElem modeElement, int m, bool restart) {
    if (ReadSWSyncSettings(modeElement, m) || restart) {
        HaltAndWait();
        m_lastMode = m;
    }
    if (m_set) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (LiroController* controller : m_set->GetAllControllers()) {
            controller->EnterDirectMode();
            controller->SetMode(m);
        }
    }
    plat::LogWrite("Out DeviceSyncExecuter SetSWSync.\n");
}

bool DeviceSyncExecuter::ReadSWSyncSettings(XmlElem modeElement, int m) {
    const bool a = ReadColorSettings(modeElement);
    const bool b = ReadSpeedAndPathOrder(modeElement);
    XmlElem first = modeElement.FindChild(kLed);
    // A software sync that keeps running renders these LEDs meanwhile.
    std::lock_guard<std::mutex> lock(m_lock);
    const bool c = ReadGroupLedColors(first);
    const bool d = ReadSpeedAndDirection(first, m);
    return a || b || c || d;
}

bool DeviceSyncExecuter::ReadColorSettings(XmlElem modeElement) {
    m_settings.colorType = m_lastColorType;
    m_settings.hueStart = m_lastHueStart;
    m_settings.hueRange = m_lastHueRange;
    m_settings.hueEnd = m_lastHueEnd;
    m_settings.forward = m_lastForward;

    XmlElem typeElem = modeElement.FindChild(kColorType);
    if (!typeElem.IsValid()) return false;
    int type = kColorPlain;
    if (TextIs(typeElem, kColorTypeGradient)) type = kColorGradient;
    else if (TextIs(typeElem, kColorTypeCycle)) type = kColorCycle;
    XmlElem startElem = modeElement.FindChild(kCycleStart);
    XmlElem rangeElem = modeElement.FindChild(kCycleRange);
    XmlElem endElem = modeElement.FindChild(kCycleEnd);
    XmlElem dirElem = modeElement.FindChild(kStartToEnd);

    double start = 0.0, range = 0.0, end = 0.0;
    bool forward = true;
    if (type == kColorGradient) {
        if (startElem.IsValid() && rangeElem.IsValid() && endElem.IsValid()) {
            const std::optional<double> s = Fraction(startElem), r = Fraction(rangeElem);
            // A value that is no number leaves the colour settings as they
            // were.
            if (!s || !r) return false;
            start = ReduceHue(*s);
            range = ReduceHue(*r);
            end = start + range;
            forward = dirElem.IsValid() ? TextIs(dirElem, "1") : true;
        }
    } else if (type == kColorCycle) {
        range = end = 1.0;
        forward = dirElem.IsValid() ? TextIs(dirElem, "1") : false;
    }

    bool changed = false;
    auto take = [&changed](auto value, auto& last, auto& setting) {
        if (value != last) {
            last = value;
            setting = value;
            changed = true;
        }
    };
    take(type, m_lastColorType, m_settings.colorType);
    take(static_cast<float>(start), m_lastHueStart, m_settings.hueStart);
    take(static_cast<float>(range), m_lastHueRange, m_settings.hueRange);
    take(static_cast<float>(end), m_lastHueEnd, m_settings.hueEnd);
    take(static_cast<uint8_t>(forward ? 1 : 0), m_lastForward, m_settings.forward);
    return changed;
}

bool DeviceSyncExecuter::ReadSpeedAndPathOrder(XmlElem modeElement) {
    XmlElem speedElem = modeElement.FindChild(kEffectSpeed);
    if (speedElem.IsValid()) {
        int v = 0;
        speedElem.GetInt(v);
        m_lastSyncSpeed = m_settings.speed = v;
    } else {
        m_settings.speed = 0;
    }

    XmlElem path = modeElement.FindChild(kEffectPathOrder);
    if (!path.IsValid()) {
        SetPathOrder({0, 0, 1, 2, 3, 4, 5, 6});
        return false;
    }
    std::array<int32_t, kPathDeviceCount> read;
    read.fill(-1);
    bool changed = false;
    for (XmlElem order = path.FindChild(kOrder); order.IsValid(); order = order.NextSibling(kOrder)) {
        std::wstring key;
        order.GetKey(key);
        for (int i = 0; i < kPathDeviceCount; ++i) {
            if (key != kPathDeviceKeys[i]) continue;
            int v = -1;
            order.GetInt(v);
            // -1 takes the kind off the path; SetPathOrder brings the
            // others into the path's ranks.
            read[static_cast<size_t>(i)] = v;
            // Path key i is kind i + 1; the mainboard is master and slave.
            const size_t kind = i == 0 ? 0 : static_cast<size_t>(i + 1);
            if (v != m_pathOrder[kind]) {
                m_pathOrder[kind] = v;
                if (i == 0) m_pathOrder[1] = v;
                changed = true;
            }
        }
    }
    SetPathOrder({read[0], read[0], read[1], read[2], read[3], read[4], read[5], read[6]});
    return changed;
}

static_assert(SyncDeviceTable::kKinds == kPathRanks, "one rank per device kind");

void DeviceSyncExecuter::SetPathOrder(const std::array<int32_t, SyncDeviceTable::kKinds>& order) {
    // The key's own place of each kind (Mainboard, Vga, Keyboard, Mouse,
    // GSkillDram, microphone, monitor: 0 to 6; master and slave share 0),
    // for a position that stays outside the ranks after the shift.
    static constexpr int kOwnPlaces[SyncDeviceTable::kKinds] = {0, 0, 1, 2, 3, 4, 5, 6};
    int fitted[SyncDeviceTable::kKinds];
    for (int k = 0; k < SyncDeviceTable::kKinds; ++k)
        fitted[k] = m_table.inSync[static_cast<size_t>(k)] ? order[static_cast<size_t>(k)] : -1;
    FitPathOrder(fitted, kOwnPlaces, SyncDeviceTable::kKinds);
    m_table.pathOrder.assign(fitted, fitted + SyncDeviceTable::kKinds);
}

bool DeviceSyncExecuter::ReadGroupLedColors(XmlElem firstLed) {
    struct Element {
        int key;
        XmlElem elem;
    };
    std::vector<Element> elements;
    for (XmlElem led = firstLed; led.IsValid(); led = led.NextSibling(kLed)) elements.push_back({LedKey(led), led});
    const int total = m_set ? m_set->GetTotalLedCount() : 0;

    // Sync positions in ascending order, elements of one position in
    // document order. Sorting in place of a walk over every position up to
    // the largest key keeps a huge key from running the walk for ever.
    std::vector<size_t> order;
    for (size_t j = 0; j < elements.size(); ++j) {
        if (elements[j].key >= 0 && static_cast<long long>(j) < total) order.push_back(j);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&elements](size_t x, size_t y) { return elements[x].key < elements[y].key; });

    std::vector<double> result;
    for (size_t j : order) {
        const int p = elements[j].key;
        const LedElement e = ReadLedElement(elements[j].elem);
        LiroController* c = m_set->GetControllerOfSyncIndex(p);
        LedEntry* entry = c ? c->GetLedEntry(m_set->ToSyncLocalIndex(p)) : nullptr;
        // A colour given as "na" leaves the record's, whose hue the
        // position takes.
        result.push_back(static_cast<double>(e.NaColor() && entry ? entry->hue : e.hue));
        if (!entry || e.NaColor()) continue;  // no sync position of any controller, or no colour
        if (entry->IsOfDevice(kKeyKeyboardW) || entry->IsOfDevice(kKeyMouseW)) {
            const int n = static_cast<int>(c->GetLedCount());
            for (int i = 0; i < n; ++i) {
                if (LedEntry* each = c->GetLedEntry(i)) each->SetColorKeepMode(e.hue, e.saturation, e.lightness);
            }
        } else {
            entry->SetColorKeepMode(e.hue, e.saturation, e.lightness);
        }
    }
    // Accepted when every element matched once and no position from 0 to
    // the largest key is missing: the scripts look the hues up by sync
    // index, so a list with a gap would shift every later position.
    int positions = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || elements[order[k]].key != elements[order[k - 1]].key) {
            if (elements[order[k]].key != positions) break;
            ++positions;
        }
    }
    const bool complete = !order.empty() && positions - 1 == elements[order.back()].key;
    if (result.size() != elements.size() || (!elements.empty() && !complete) || result == m_groupLedHues)
        return false;
    m_groupLedHues = std::move(result);
    return true;
}

bool DeviceSyncExecuter::ReadSpeedAndDirection(XmlElem firstLed, int m) {
    int color = 0, d = 0, v = 0;
    ReadLedColorDirectionSpeed(firstLed, &color, &d, &v);
    const bool changed = m != m_lastMode || d != m_lastDirection || m_lastSyncSpeed != v;
    if (changed && m_set) {
        if (LiroController* master = m_set->GetMainboardMaster()) {
            if (LedEntry* e = master->GetLedEntry(0)) {
                e->SetSpeed(v);
                e->SetDirection(d);
            }
        }
    }
    for (LedEntry* e : m_entries) {
        if (!e) continue;
        e->SetSpeed(v);
        e->SetDirection(d);
    }
    m_lastMode = m_settings.mode = m;
    m_lastDirection = m_settings.direction = d;
    return changed;
}
