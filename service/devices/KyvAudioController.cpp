/*
 * Drives the one LED of the headset or of the microphone, the device index choosing which. SetMode
 * only marks the change; the apply calls meet in ApplyWith, which sends direct colours, then
 * effect colours, then the effect number, while the write routines clear the marks. GetHandle has
 * to run first, since until the device is found no colour, effect or sync frame goes to the
 * library. The XML methods hand the row of the index to shared peripheral routines. The lock must
 * be recursive because the apply and write methods nest while holding it.
 */
#include "KyvAudioController.h"

#include <algorithm>

#include "EffectTable.h"
#include "PeripheralXml.h"
#include "ProfileProtocol.h"
#include "log/Log.h"

namespace {

const PeripheralXmlRow& RowOf(int index) { return index == 0 ? peripheral_xml::kHeadset : peripheral_xml::kMicrophone; }

}  // namespace

std::unique_ptr<LiroKyvAudioController> LiroKyvAudioController::Create(int deviceIndex, AudioLightCtlDll& loader) {
    auto c = std::make_unique<LiroKyvAudioController>(deviceIndex, loader);
    // Qualified, because the static Create of this class hides the base's function of that name.
    c->LiroController::Create();
    plat::LogWrite(L"Out Audio Create.\n");
    return c;
}

// Folds every index but 0 to 1, so that the library calls, DeviceKey, RowOf and Found agree on one
// of two devices.
LiroKyvAudioController::LiroKyvAudioController(int deviceIndex, AudioLightCtlDll& loader)
    : m_loader(loader), m_deviceIndex(deviceIndex == 0 ? 0 : 1) {}

const wchar_t* LiroKyvAudioController::DeviceKey() const {
    return m_deviceIndex == 0 ? proto::kKeyHeadsetW : proto::kKeyMicrophoneW;
}

// Raises the lightness by 1.3 and caps it at 0.5: 0.3 becomes 0.39, while 0.4 would give 0.52 and
// so becomes 0.5.
HslColor LiroKyvAudioController::AdjustColor(float hue, float saturation, float lightness) {
    const float l = static_cast<float>(static_cast<double>(lightness) * 1.3);
    return HslColor(hue, saturation, std::min(l, 0.5f));
}

bool LiroKyvAudioController::GetHandle() {
    m_headsetFound = m_loader.GetLEDDevice(0);
    m_micFound = m_loader.GetLEDDevice(1);
    // Both devices were asked for, but the one of this index decides: a microphone controller with
    // just a headset present gets 0 LEDs and returns false.
    m_ledCount = Found() ? 1 : 0;
    plat::LogWrite(L"Out audio GetHandle.\n");
    return m_ledCount > 0;
}

void LiroKyvAudioController::DoGetCapability(LedCapability& record) {
    record.groupEffects.clear();
    record.groupEffects.push_back(std::make_shared<LiroDeviceCommonEffect>(1));
    record.stateIds = {0, 1};
    record.locationIds.clear();
    if (Found()) record.locationIds.push_back(m_deviceIndex == 0 ? 0x10010 : 0x10011);
    record.ledCount = m_ledCount;
    record.flag1 = false;
    record.flag2 = false;
}

int LiroKyvAudioController::GetSyncFrame() {
    // Stays the answer when the device was not found.
    int frame = 1;
    if (Found()) m_loader.GetLEDFrame(m_deviceIndex, &frame);
    return frame;
}

void LiroKyvAudioController::SetSyncFrame(int frame) {
    if (Found()) m_loader.SetLEDFrame(m_deviceIndex, frame);
}

void LiroKyvAudioController::SetMode(int mode) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_mode = mode;
    m_modeDirty = true;
    // The bridge runs its effect on the colour it holds: a painted one
    // gives way to the LED's own at the next apply.
    if (m_colorsPainted && mode >= 0 && mode <= 4) m_effectDirty = true;
}

// Mode 4 has a different number on each device, 4 on the headset and 3 on the microphone; modes
// other than 2 and 4 run as effect 1. Without the device the mark is still cleared and the result
// is still true.
bool LiroKyvAudioController::WriteEffect(int mode) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    int effect = 1;
    if (mode == 2)
        effect = 2;
    else if (mode == 4)
        effect = m_deviceIndex == 0 ? 4 : 3;
    if (Found()) m_loader.SetLEDEffect(m_deviceIndex, effect);
    m_modeDirty = false;
    return true;
}

void LiroKyvAudioController::WriteDirectColors() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!Found()) return;
    // The bound admits complete triples only: 3 bytes make one call, and so do 5.
    for (size_t i = 0; 3 * i + 2 < m_directColors.size(); ++i)
        m_loader.SetLEDColor(m_deviceIndex, m_directColors[3 * i], m_directColors[3 * i + 1], m_directColors[3 * i + 2]);
    m_directDirty = false;
    m_colorsPainted = true;
}

void LiroKyvAudioController::WriteSingleColor() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // The loop reads bytes 0 to 2 on every pass, so a shorter buffer must stop here; the direct
    // mark then stays set.
    if (!Found() || m_directColors.size() < 3) return;
    for (size_t i = 0; 3 * i + 2 < m_directColors.size(); ++i)
        m_loader.SetLEDColor(m_deviceIndex, m_directColors[0], m_directColors[1], m_directColors[2]);
    m_directDirty = false;
    m_colorsPainted = true;
}

void LiroKyvAudioController::WriteEffectColors() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!Found()) return;
    for (size_t i = 0; 3 * i + 2 < m_effectColors.size(); ++i)
        m_loader.SetLEDColor(m_deviceIndex, m_effectColors[3 * i], m_effectColors[3 * i + 1], m_effectColors[3 * i + 2]);
    m_effectSent = m_effectColors;
    m_effectDirty = false;
    m_colorsPainted = false;
}

void LiroKyvAudioController::ApplyWith(void (LiroKyvAudioController::*writeColors)()) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // While the bridge runs an effect of its own on the LED's colour, the
    // one that a software scene recorded before it (in the same request, so
    // that nothing painted it) goes out too.
    if (m_mode >= 0 && m_mode <= 4 && !m_colorsPainted && !m_directDirty && EffectColorsUnsent()) m_effectDirty = true;
    if (m_directDirty) (this->*writeColors)();
    // The direct mark is tested again because the step above may have changed it. A completed
    // direct write cleared it, so pending effect colours follow and replace the painted ones; a
    // write that returned early left it set, and the effect colours wait.
    if (m_effectDirty && !m_directDirty) WriteEffectColors();
    if (m_modeDirty) WriteEffect(m_mode);
}

void LiroKyvAudioController::Apply() { ApplyWith(&LiroKyvAudioController::WriteDirectColors); }
void LiroKyvAudioController::ApplySingleColor() { ApplyWith(&LiroKyvAudioController::WriteSingleColor); }

void LiroKyvAudioController::ForceApply() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // With the device present, the LED's own colours and the effect go out even if unchanged.
    // Pending direct colours are sent before them and so do not stay.
    m_modeDirty = m_effectDirty = true;
    Apply();
}

void LiroKyvAudioController::GetDefaultProfile(XmlElem root) {
    WritePeripheralDefaultProfile(RowOf(m_deviceIndex), *this, GetMode(), root);
}
void LiroKyvAudioController::GetGroupCapability(XmlElem root) {
    WritePeripheralGroupCapability(RowOf(m_deviceIndex), *this, root, Found());
}
void LiroKyvAudioController::GetDeviceCapability(XmlElem root) {
    WriteLedList(root.GetOrAddChildByKey(proto::kDevice, RowOf(m_deviceIndex).deviceKey), GetCapability());
}
void LiroKyvAudioController::WriteLedList(XmlElem device, LedCapability record) {
    WritePeripheralLedList(RowOf(m_deviceIndex), device, std::move(record), Found());
}
void LiroKyvAudioController::GetGroupProfile(XmlElem root) {
    WritePeripheralGroupProfile(RowOf(m_deviceIndex), *this, root);
}
void LiroKyvAudioController::GetDeviceProfile(XmlElem root) {
    WritePeripheralDeviceProfile(RowOf(m_deviceIndex), *this, GetMode(), root);
}
void LiroKyvAudioController::SetDeviceProfile(XmlElem device) {
    ReadPeripheralDeviceProfile(RowOf(m_deviceIndex), *this, device);
}
