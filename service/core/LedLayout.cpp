/*
 * Sorts the LEDs of all devices into groups by device key and gives each grouped LED a place in
 * one plane. Fill numbers the entries and calls Group, which builds the per-device lists;
 * AssignColumns then derives the ordered positions from those lists, so it must run after them.
 * The look-ups read the same group lists. The two free functions keep no state: they give an LED's
 * place inside its device and the device's place in the plane.
 */
#include "LedLayout.h"

#include <cstddef>
#include <utility>

#include "LiroController.h"
#include "ProfileProtocol.h"

std::vector<std::wstring> LedLayout::DefaultDeviceOrder() {
    return {proto::kKeyDisplayW,         proto::kKeyKeyboardW,   proto::kKeyMouseW,
            proto::kKeyVgaW,             proto::kKeyMainboardMasterW, proto::kKeyGSkillDramW,
            proto::kKeyMainboardSlaveW};
}

void LedLayout::Fill(const std::vector<LedEntry*>& leds, const std::vector<float>& x, const std::vector<float>& y,
                     const std::vector<float>& z, std::vector<std::wstring> order) {
    // A null entry still uses up its number, so a global index stays equal to the position in
    // leds, x, y and z.
    for (size_t g = 0; g < leds.size(); ++g) {
        if (leds[g]) leds[g]->SetGlobalIndex(static_cast<int>(g));
    }
    Group(leds, x, y, z, std::move(order));
    // Replaces the count set by Group: of 10 entries with one microphone in the default order,
    // ledCount is 10 but orderedLeds holds 9.
    ledCount = static_cast<int>(leds.size());
}

void LedLayout::Group(const std::vector<LedEntry*>& leds, const std::vector<float>& x, const std::vector<float>& y,
                      const std::vector<float>& z, std::vector<std::wstring> order) {
    deviceOrder = std::move(order);
    const size_t groups = deviceOrder.size();
    groupLeds.assign(groups, {});
    groupX.assign(groups, {});
    groupY.assign(groups, {});
    groupZ.assign(groups, {});
    orderedLeds.clear();
    orderedX.clear();
    orderedY.clear();
    orderedZ.clear();
    // Devices form the outer loop, which makes orderedLeds run group after group and keeps the
    // indexes inside a group ascending. A key listed twice in the order gets its LEDs in both
    // groups.
    for (size_t n = 0; n < groups; ++n) {
        for (size_t g = 0; g < leds.size(); ++g) {
            if (!leds[g] || leds[g]->key != deviceOrder[n]) continue;
            groupLeds[n].push_back(static_cast<int>(g));
            // Position lists shorter than leds are allowed; the missing values count as 0.
            groupX[n].push_back(g < x.size() ? x[g] : 0.0f);
            groupY[n].push_back(g < y.size() ? y[g] : 0.0f);
            groupZ[n].push_back(g < z.size() ? z[g] : 0.0f);
            orderedLeds.push_back(static_cast<int>(g));
        }
    }
    ledCount = static_cast<int>(orderedLeds.size());
}

int LedLayout::FindDevice(const std::wstring& key) const {
    // The index is unsigned, so it is tested before it is lowered; the body sees size - 1 down to
    // 0 and an empty order ends at once.
    for (size_t n = deviceOrder.size(); n-- > 0;) {
        if (deviceOrder[n] == key && n < groupLeds.size() && !groupLeds[n].empty()) return static_cast<int>(n);
    }
    return -1;
}

// Indexes in a group ascend, so its front and back are the lowest and the highest. LEDs of other
// devices may lie between them: a group of 0, 1 and 5 gives 0 to 5.
bool LedLayout::GetDeviceLedRange(const std::wstring& key, int* first, int* last) const {
    const int n = FindDevice(key);
    if (n < 0) {
        *first = -1;
        *last = -1;
        return false;
    }
    *first = groupLeds[static_cast<size_t>(n)].front();
    *last = groupLeds[static_cast<size_t>(n)].back();
    return true;
}

bool LedLayout::GetDeviceXRange(const std::wstring& key, float* largest, float* smallest) const {
    const int n = FindDevice(key);
    if (n < 0 || static_cast<size_t>(n) >= groupX.size()) {
        *largest = -1.0f;
        *smallest = -1.0f;
        return false;
    }
    // These starting values give exact results for x from -1 to 999999.
    float hi = -1.0f;
    float lo = 999999.0f;
    for (float v : groupX[static_cast<size_t>(n)]) {
        if (v > hi) hi = v;
        if (v < lo) lo = v;
    }
    *largest = hi;
    *smallest = lo;
    return true;
}

void LedLayout::AssignColumns() {
    orderedX.clear();
    orderedY.clear();
    orderedZ.clear();
    // The next free column, carried from group to group.
    int base = 0;
    int keyboardMax = 0;
    int dramMax = 0;
    for (size_t n = 0; n < deviceOrder.size(); ++n) {
        const std::wstring& key = deviceOrder[n];
        const bool keyboard = key == proto::kKeyKeyboardW;
        const bool dram = key == proto::kKeyGSkillDramW;
        for (size_t j = 0; j < groupLeds[n].size(); ++j) {
            float column;
            if (keyboard || dram) {
                // The extent holds the column with its offsets but is
                // compared with the raw x.
                const int xi = static_cast<int>(groupX[n][j]);
                // A group that is not the first starts one column further on. After a display with
                // 3 LEDs base is 3, so a keyboard LED at x 2 gets column 2 + 1 + 3 = 6.
                const int v = n == 0 ? xi + base : xi + 1 + base;
                column = static_cast<float>(v);
                int& extent = keyboard ? keyboardMax : dramMax;
                if (xi > extent) extent = v;
            } else {
                // The LED's own x is ignored here; each LED takes the next column.
                column = static_cast<float>(base);
                ++base;
            }
            // Pushed in the same nested order as Group fills orderedLeds, so entry k of all four
            // ordered lists is the same LED.
            orderedX.push_back(column);
            orderedY.push_back(groupY[n][j]);
            orderedZ.push_back(0.0f);
        }
        if (keyboardMax != 0) {
            base += 1 + keyboardMax;
            // Cleared so that the next group does not move base a second time.
            keyboardMax = 0;
        }
        if (dramMax != 0) {
            base += 1 + dramMax;
            dramMax = 0;
        }
    }
}

// Keys and indexes without a case below keep (0, 0).
void LedBasePosition(const std::wstring& key, int i, float& x, float& y) {
    x = 0.0f;
    y = 0.0f;
    if (key == proto::kKeyMainboardMasterW) {
        switch (i) {
            case 0: x = 8; y = 9; break;
            case 1: x = 17; y = 3; break;
            case 3: x = 17; y = 7; break;
            default: break;
        }
    } else if (key == proto::kKeyMainboardSlaveW) {
        // Five LEDs in column 5, counted from the highest row down: LED 0 is in row 4, LED 4 in
        // row 0.
        if (i >= 0 && i <= 4) {
            x = 5;
            y = static_cast<float>(4 - i);
        }
    } else if (key == proto::kKeyKeyboardW) {
        // Columns of eight, filled one after another: LED 19 is at column 2, row 3.
        x = static_cast<float>(i / 8);
        y = static_cast<float>(i % 8);
    } else if (key == proto::kKeyMouseW) {
        switch (i) {
            case 0: x = 0; y = 1; break;
            case 1: x = 1; y = 0; break;
            case 2: x = 1; y = 2; break;
            default: break;
        }
    } else if (key == proto::kKeyGSkillDramW) {
        // Columns of five: LED 7 is at column 1, row 2.
        x = static_cast<float>(i / 5);
        y = static_cast<float>(i % 5);
    } else if (key == proto::kKeyDisplayW) {
        x = static_cast<float>(i);
    }
}

// Added to the base position it gives the place in the plane: LED 1 of the master board, at (17,
// 3), lands on (47, 3).
void LedDeviceOffset(const std::wstring& key, float& dx, float& dy) {
    struct Offset {
        const wchar_t* key;
        float dx, dy;
    };
    static const Offset kOffsets[] = {
        {proto::kKeyMainboardMasterW, 30, 0}, {proto::kKeyMainboardSlaveW, 24, 0}, {proto::kKeyVgaW, 36, 10},
        {proto::kKeyKeyboardW, 0, 19},        {proto::kKeyMouseW, 26, 19},         {proto::kKeyGSkillDramW, 30, 0},
        {proto::kKeyMicrophoneW, 0, 19},      {proto::kKeyDisplayW, 0, 19},
    };
    dx = 0.0f;
    dy = 0.0f;
    for (const Offset& o : kOffsets) {
        if (key == o.key) {
            dx = o.dx;
            dy = o.dy;
            return;
        }
    }
}
