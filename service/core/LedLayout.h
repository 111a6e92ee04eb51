// The LEDs of all devices in one plane: grouped by device in a fixed device
// order, each with a column and a row. Built by the controller set and read
// by the music effects and the layered effects.
#pragma once
#include <string>
#include <vector>

class LedEntry;

struct LedLayout {
    int ledCount = 0;
    // Device keys in layout order.
    std::vector<std::wstring> deviceOrder;
    // Per group: the global indices of the LEDs of that key, ascending, and
    // their positions in the same order.
    std::vector<std::vector<int>> groupLeds;
    std::vector<std::vector<float>> groupX;
    std::vector<std::vector<float>> groupY;
    std::vector<std::vector<float>> groupZ;
    // Every grouped global index, group after group, with its column, its
    // row and 0.
    std::vector<int> orderedLeds;
    std::vector<float> orderedX;
    std::vector<float> orderedY;
    std::vector<float> orderedZ;

    // The controller set's device order (the microphone has no group).
    static std::vector<std::wstring> DefaultDeviceOrder();

    // Groups the LEDs (leds[g] has global index g, which it is given; x, y,
    // z hold one position per LED) by the exact key of each device of
    // `order`, and lists them group after group.
    void Fill(const std::vector<LedEntry*>& leds, const std::vector<float>& x, const std::vector<float>& y,
              const std::vector<float>& z, std::vector<std::wstring> order = DefaultDeviceOrder());
    // Gives every ordered LED its column: one column per LED, except that a
    // keyboard's and a DRAM's LEDs share columns by their x position, with a
    // gap after such a group.
    void AssignColumns();

    // Groups `leds` (the entries that x, y, z hold one position each of) by
    // the exact key of each device of `order`, without changing the entries:
    // groupLeds and orderedLeds hold indexes into `leds`, ledCount the number
    // of LEDs grouped. The ordered positions are left empty.
    void Group(const std::vector<LedEntry*>& leds, const std::vector<float>& x, const std::vector<float>& y,
               const std::vector<float>& z, std::vector<std::wstring> order);

    // ---- look-ups by device key
    // The last group of that key that has LEDs; -1 when there is none.
    int FindDevice(const std::wstring& key) const;
    // The first and last LED of that group; both -1 and false without one.
    bool GetDeviceLedRange(const std::wstring& key, int* first, int* last) const;
    // The largest and smallest x of that group; both -1.0 and false without
    // one.
    bool GetDeviceXRange(const std::wstring& key, float* largest, float* smallest) const;
};

// The position of LED i of a device in the device's own grid (z is 0).
void LedBasePosition(const std::wstring& key, int i, float& x, float& y);
// Where the device's grid lies in the plane; (0, 0) for an unknown key.
void LedDeviceOffset(const std::wstring& key, float& dx, float& dy);
