/*
 * Passes each LED request on to the graphics-card library's function table, card by card. Detect
 * must run first: it loads the library, fills the device list and sets the count that bounds the
 * setters' loops, so before it they reach no card. Entry points the library lacks are skipped.
 */
#include "LiroVgaController.h"

int LiroVgaController::LoadDevice() { return LoadVgaLedLibrary(VgaLedLibraryTable()); }

int LiroVgaController::DoGetLedCount() {
    const int r = LoadDevice();
    const VgaLedLibrary& lib = VgaLedLibraryTable();
    // Enumerates even when loading returned -1, so the list can hold cards while the reported
    // count is 0.
    if (lib.loaded && lib.fnEnumSupportDevice) lib.fnEnumSupportDevice(&m_list);
    m_reportedCount = r == -1 ? 0 : static_cast<int32_t>(VgaDeviceCount(m_list));
    return m_reportedCount;
}

bool LiroVgaController::Detect() {
    m_deviceCount = DoGetLedCount();
    return m_deviceCount > 0;
}

template <class Fn>
void LiroVgaController::ForEachDevice(Fn fn) {
    for (int32_t i = 0; i < m_deviceCount; ++i) fn(m_list.records[i]);
}

void LiroVgaController::SetEffect(int mode) {
    const VgaLedLibrary& lib = VgaLedLibraryTable();
    if (!lib.fnSetLEDEFFECT) return;
    ForEachDevice([&](const VgaDeviceRecord& r) { lib.fnSetLEDEFFECT(r, mode); });
}

void LiroVgaController::SetColors(std::vector<uint8_t> colors) {
    const VgaLedLibrary& lib = VgaLedLibraryTable();
    // Two cards need six bytes: five drop the whole call, a seventh is ignored, and card 1 takes
    // bytes 3 to 5.
    if (m_deviceCount <= 0 || colors.size() < 3u * static_cast<size_t>(m_deviceCount) || !lib.fnSetLEDColor) return;
    for (int32_t i = 0; i < m_deviceCount; ++i)
        lib.fnSetLEDColor(m_list.records[i], colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]);
}

int LiroVgaController::GetFrame() {
    const VgaLedLibrary& lib = VgaLedLibraryTable();
    // Tests the list, not m_deviceCount, so a listed card is still asked for its frame after a
    // detection that counted 0.
    if (m_list.count == 0 || !lib.fnGetLEDFrame) return 0;
    int frame = 0;
    lib.fnGetLEDFrame(m_list.records[0], &frame);
    return frame;
}

void LiroVgaController::SetFrame(int frame) {
    const VgaLedLibrary& lib = VgaLedLibraryTable();
    if (!lib.fnSetLEDFrame) return;
    ForEachDevice([&](const VgaDeviceRecord& r) { lib.fnSetLEDFrame(r, frame); });
}

void LiroVgaController::SetFrameToAll(int frame) { SetFrame(frame); }

void LiroVgaController::SetTemperatureColor(int* a, int* b, int* c) {
    const VgaLedLibrary& lib = VgaLedLibraryTable();
    // Every card gets the same three pointers, then mode 1.
    ForEachDevice([&](const VgaDeviceRecord& r) {
        if (lib.fnGetGPUTemperatureColor) lib.fnGetGPUTemperatureColor(r, a, b, c);
        if (lib.fnSetLEDEFFECT) lib.fnSetLEDEFFECT(r, 1);
    });
}

void LiroVgaController::LoadDefaultSetting() {
    const VgaLedLibrary& lib = VgaLedLibraryTable();
    if (!lib.fnLoadDefaultSetting) return;
    ForEachDevice([&](const VgaDeviceRecord& r) { lib.fnLoadDefaultSetting(r); });
}
