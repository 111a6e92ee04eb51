/*
 * Finds the USB mouse through its HID interfaces, holds the direct and effect colour buffers that
 * the mouse models share, and picks the model that fits. A listing fills parallel lists that are
 * then counted against a model's exact identity; during initialisation a model's GetHandle decides
 * from its own checks whether there are LEDs. Setters only change a buffer or the mode and raise
 * dirty flags; the apply routine later turns those flags into calls of the model's virtual
 * writers. Initialisation must come before colours are set, because the buffers are empty until
 * then and every LED is refused.
 */
#include "MouseController.h"

#include <atomic>

#include "EffectTable.h"
#include "PeripheralXml.h"
#include "RgbBuffer.h"
#include "hid/Hid.h"
#include "log/Log.h"

namespace {

std::atomic<int> g_live{0};

const PeripheralXmlRow& Row() { return peripheral_xml::kMouse; }

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// An empty list of parts matches nothing, so a model without filter texts would find no interface.
bool ContainsAny(const std::string& s, const std::vector<std::string>& parts) {
    for (const auto& p : parts)
        if (Contains(s, p)) return true;
    return false;
}

// The ANSI form of a HID string: one byte per character, a blank for what
// does not fit, at most 259 characters.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) {
        if (s.size() >= 259) break;
        // Signedness of wchar_t depends on the platform, hence the lower bound as well. The blank
        // keeps the character count, so a name with one foreign letter still differs from the
        // model's text.
        s += (c >= 0 && c < 0x80) ? static_cast<char>(c) : ' ';
    }
    return s;
}

}  // namespace

// --------------------------------------------------------------- discovery

const MouseModelConstants kSicorMouseModel = {
    {"0b05", "12cf"},
    {"181c", "1824", "181a", "181b", "0272"},
    {0xD000, 0xD002, 0x4201, 0x4200, 0x2700, 0x2901, 0x2902, 0x3400, 0x3401},
    "Brenlo",
    {"KYV SICOR"},
    0x0B05, 0x181C, 0x4201};

const MouseModelConstants kMorphoMouseModel = {
    {"0b05"}, {"185b"}, {0x5001}, "Brenlo", {"Morpho", "Brenlo KYV"}, 0x0B05, 0x185B, 0x5001};

// Collects the lists in stages: interfaces that open, those whose path names a vendor and a
// product, then one first and one lighting interface, and last the version check. The texts may
// match anywhere in the path, and upper and lower case count as different.
void MouseDiscovery::ListForHidDevice(const MouseModelConstants& model) {
    plat::LogWrite("in Mouse ListForHidDevice.\n");
    *this = MouseDiscovery{};
    // Every interface that opens, then those with a feature report.
    std::vector<plat::HidDeviceRecord> records;
    for (const plat::HidDeviceRecord& r : plat::EnumerateHid()) {
        auto c = plat::OpenHid(r.path);
        if (!c) continue;
        interfacePaths.push_back(r.path);
        if (c->Record().featureReportLength != 0) records.push_back(c->Record());
    }
    std::vector<std::string> kept;
    for (const auto& r : records)
        if (ContainsAny(r.path, model.vendorTexts) && ContainsAny(r.path, model.productTexts)) kept.push_back(r.path);
    for (const auto& p : kept)
        if (Contains(p, "mi_00")) {
            firstInterfaces.push_back(p);
            break;
        }
    // The break keeps one lighting interface at most, so a count taken after a listing is 0 or 1
    // even with two equal mice attached.
    for (const auto& p : kept)
        if (Contains(p, "mi_01&col03")) {
            lightingInterfaces.push_back(p);
            break;
        }
    std::vector<std::string> lighting;
    for (const auto& p : lightingInterfaces) {
        auto c = plat::OpenHid(p);
        if (!c) continue;
        const plat::HidDeviceRecord& r = c->Record();
        // Versions outside the model's list drop out with their identity.
        bool allowed = false;
        for (uint16_t v : model.versions) allowed = allowed || v == r.version;
        if (!allowed) continue;
        // The path and its identity are added together, which keeps entry i of all these lists on
        // the same interface.
        lighting.push_back(p);
        products.push_back(Narrow(r.product));
        manufacturers.push_back(Narrow(r.manufacturer));
        vendorIds.push_back(r.vendorId);
        productIds.push_back(r.productId);
        versions.push_back(r.version);
    }
    // Replaces the candidates by those that opened again and passed the version check; otherwise
    // the list could be longer than the identity lists and CountDevices would give 0.
    lightingInterfaces = lighting;
    for (const auto& p : lightingInterfaces) widePaths.emplace_back(p.begin(), p.end());
    plat::LogWrite("Out Mouse ListForHidDevice.\n");
}

// Stricter than the listing: the lists must have equal, nonzero length and the identity must match
// exactly. A Sicor interface of version 0xD000 passes the listing but counts 0, since only 0x181C
// at 0x4201 counts.
int MouseDiscovery::CountDevices(const MouseModelConstants& model) const {
    const size_t n = lightingInterfaces.size();
    if (n == 0 || firstInterfaces.size() != n || manufacturers.size() != n || products.size() != n ||
        vendorIds.size() != n || productIds.size() != n || versions.size() != n)
        return 0;
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        bool product = false;
        for (const auto& p : model.products) product = product || products[i] == p;
        if (product && manufacturers[i] == model.manufacturer && vendorIds[i] == model.vendorId &&
            productIds[i] == model.productId && versions[i] == model.version)
            ++count;
    }
    return count;
}

// --------------------------------------------------------------- base

LiroMouseController::LiroMouseController(MouseHelp& helper) : m_helper(&helper) { ++g_live; }

LiroMouseController::~LiroMouseController() { --g_live; }

int LiroMouseController::LiveCount() { return g_live.load(); }

// The LED needs an entry and all three bytes in both buffers. With three entries and nine bytes,
// LED 2 ends at byte 8 and passes; LED 3 would end at byte 11 and is refused.
bool LiroMouseController::ValidLed(int led) const {
    return led >= 0 && static_cast<size_t>(led) < leds.size() && 3 * static_cast<size_t>(led) + 2 < m_directColors.size() &&
           3 * static_cast<size_t>(led) + 2 < m_effectColors.size();
}

// Lightens by 1.3 but stops at 0.5, above which HSL colours fade towards white: 0.3 becomes 0.39,
// while 0.4 would be 0.52 and becomes 0.5.
HslColor LiroMouseController::AdjustColor(float hue, float saturation, float lightness) {
    float l = static_cast<float>(static_cast<double>(lightness) * 1.3);
    if (l > 0.5f) l = 0.5f;
    return HslColor(hue, saturation, l);
}

// Nothing is sent here. Setting the same mode again still raises the flags, and the effect is
// marked only for a mode the chip runs itself.
void LiroMouseController::SetMode(int mode) {
    auto lock = Locked();
    m_mode = mode;
    m_modeDirty = true;
    if (ChipRunsMode(mode)) m_effectDirty = true;
}

// Direct colours go first, and while they are still marked the effect is not written. WriteLeds
// must stay last: the Sicor version clears both flags, so running it earlier would skip the
// preview and the effect.
void LiroMouseController::ApplyRoutine(bool singleColor, bool modeCounts) {
    if (m_directDirty) {
        if (singleColor)
            PreviewSingleColor();
        else
            PreviewDirectColors();
    }
    if ((m_effectDirty || (modeCounts && m_modeDirty)) && !m_directDirty) WriteEffect();
    WriteLeds();
}

void LiroMouseController::Apply() {
    auto lock = Locked();
    ApplyRoutine(false, false);
}

// Calls the routine itself, not the virtual Apply, so a model's own Apply plays no part in saving.
void LiroMouseController::Save() {
    auto lock = Locked();
    ApplyRoutine(false, false);
}

void LiroMouseController::ApplySingleColor() {
    auto lock = Locked();
    ApplyRoutine(true, false);
}

// Apply is virtual and takes the lock again, which works only because the helper's mutex is
// recursive.
void LiroMouseController::ForceApply() {
    auto lock = Locked();
    m_modeDirty = true;
    m_effectDirty = true;
    Apply();
}

void LiroMouseController::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    if (r) *r = 0;
    if (g) *g = 0;
    if (b) *b = 0;
}

void LiroMouseController::GetDefaultProfile(XmlElem root) { WritePeripheralDefaultProfile(Row(), *this, m_mode, root); }
void LiroMouseController::GetGroupCapability(XmlElem root) { WritePeripheralGroupCapability(Row(), *this, root); }
void LiroMouseController::GetDeviceCapability(XmlElem root) { WritePeripheralDeviceCapability(Row(), *this, root); }
void LiroMouseController::GetGroupProfile(XmlElem root) { WritePeripheralGroupProfile(Row(), *this, root); }
void LiroMouseController::GetDeviceProfile(XmlElem root) { WritePeripheralDeviceProfile(Row(), *this, m_mode, root); }
// The lock spans the whole read, so no other thread can apply a half-read profile.
void LiroMouseController::SetDeviceProfile(XmlElem device) {
    auto lock = Locked();
    if (NamesAChipMode(device)) ReadPeripheralDeviceProfile(Row(), *this, device);
}

// Only switching off acts: each entry gets direct colour 0, which is black, and is applied in
// turn.
void LiroMouseController::SetEnabled(bool on) {
    auto lock = Locked();
    if (on || GetLedCount() == 0) return;
    EnterDirectMode();
    for (unsigned i = 0; i < GetLedCount(); ++i) {
        LedEntry* entry = GetLedEntry(static_cast<int>(i));
        entry->SetDirectRgb(0);
        entry->Apply();
    }
}

// Stores the colour for the next apply; 0x0000FF becomes the bytes FF, 0, 0, which is red. An
// invalid LED leaves the flag alone.
void LiroMouseController::SetDirectColor(int led, uint32_t rgb) {
    auto lock = Locked();
    if (!ValidLed(led)) return;
    rgb_buffer::PutRgb(m_directColors, led, rgb);
    m_directDirty = true;
}

void LiroMouseController::SetEffectRgb(int led, uint32_t rgb) {
    auto lock = Locked();
    if (!ValidLed(led)) return;
    rgb_buffer::PutRgb(m_effectColors, led, rgb);
    m_effectDirty = true;
}

// The check is repeated here because the inner call returns nothing; without it an invalid LED
// would still mark the effect for writing.
void LiroMouseController::SetEffectColor(int led, float hue, float saturation, float lightness) {
    auto lock = Locked();
    if (!ValidLed(led)) return;
    SetEffectColorKeepMode(led, hue, saturation, lightness);
    m_effectDirty = true;
}

// Leaves m_effectDirty as it is, so the colour waits until something else causes an effect write.
void LiroMouseController::SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) {
    auto lock = Locked();
    if (!ValidLed(led)) return;
    rgb_buffer::PutHsl(m_effectColors, led, hue, saturation, lightness);
}

// The order matters: GetHandle settles the LED count that the entries and the capability record
// use. When it fails, entries and record stay as they came.
void LiroMouseController::Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) {
    auto lock = Locked();
    if (!GetHandle()) return;
    DoMakeLeds(entries, DoGetLedCount());
    plat::LogWrite("Out Mouse DoMakeLeds.\n");
    DoGetCapability(record);
    plat::LogWrite("Out Mouse DoGetCapability.\n");
    InitDirectColor();
    InitEffectColor();
    plat::LogWrite("Out Mouse InitEffectColor.\n");
}

void LiroMouseController::DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n) {
    entries.clear();
    for (int i = 0; i < n; ++i) {
        auto entry = std::make_unique<LedEntry>(this, -1);
        entry->SetDevice(proto::kKeyMouseW);
        entries.push_back(std::move(entry));
    }
}

// Reads m_ledCount, so it must follow GetHandle; the location list gets one equal id per LED.
void LiroMouseController::DoGetCapability(LedCapability& record) {
    record.groupEffects.clear();
    for (int mode : {1, 2, 4}) record.groupEffects.push_back(std::make_shared<LiroDeviceCommonEffect>(mode));
    record.deviceEffects.clear();
    record.stateIds = {0, 1};
    record.locationIds.assign(static_cast<size_t>(m_ledCount), 0x1000E);
    record.ledCount = m_ledCount;
    record.flag1 = false;
    record.flag2 = false;
}

// Sized by the entries made so far: Create numbers them after Initialize.
void LiroMouseController::InitDirectColor() {
    // Three bytes per entry: three LEDs give nine bytes, the exact size the Sicor preview accepts.
    m_directColors.assign(3 * leds.size(), 0);
    m_directDirty = false;
}

void LiroMouseController::InitEffectColor() {
    m_effectColors.assign(3 * leds.size(), 0);
    m_effectDirty = false;
}

// --------------------------------------------------------------- factory

std::unique_ptr<LiroMouseController> CreateMouseController(SicorMouseHelp& sicor, KyvNewMouseHelp& kyvNew,
                                                           MorphoMouseHelp& morpho) {
    std::unique_ptr<LiroMouseController> c = std::make_unique<SicorMouseController>(sicor);
    // The qualified name is needed because the static Create of LiroMouseController hides the base
    // class's method.
    c->LiroController::Create();
    if (c->GetLedCount() == 0) {
        // The new controller is built before the assignment destroys the old one, so two are alive
        // for a moment; the old one is gone before the new one's Create runs.
        c = std::make_unique<KyvNewMouseController>(kyvNew);
        c->LiroController::Create();
    }
    if (c->GetLedCount() == 0) {
        c = std::make_unique<KyvNewMouse302Controller>(morpho);
        c->LiroController::Create();
    }
    plat::LogWrite("Out Mouse Create.\n");
    return c;
}

std::unique_ptr<LiroMouseController> LiroMouseController::Create() {
    return CreateMouseController(SicorMouseHelp::Instance(), KyvNewMouseHelp::Instance(), MorphoMouseHelp::Instance());
}
