/*
 * Keeps the LED colours and the effect of the graphics cards and writes them out, either through a
 * library in this process or as messages over the GPU link. The setters change only buffers, mode
 * and flags; Apply and Save turn the raised flags into calls of WriteColors, WriteSecondColors and
 * WriteMode, which each card family implements and which lower the flag again. Those write steps
 * take no lock themselves and rely on the recursive lock that Apply and Save hold. The factory
 * completes one controller after another until one has LEDs, so the choice of family rests on the
 * LED count alone.
 */
#include "VgaController.h"

#include <algorithm>

#include "EffectTable.h"
#include "GroupProfile.h"
#include "GPUSurrogate.h"
#include "GpuLink.h"
#include "PeripheralXml.h"
#include "RgbBuffer.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

const PeripheralXmlRow& Row() { return peripheral_xml::kVga; }

}  // namespace

// ------------------------------------------------------------------- base

bool LiroVgaController::GetGpuExisted() const {
    Guard l(m_lock);
    return m_present;
}

int LiroVgaController::GetMode() const {
    Guard l(m_lock);
    return m_mode;
}

int LiroVgaController::CardCount() const {
    Guard l(m_lock);
    return m_cardCount;
}

// Replaces the stored mode with 1, unlike ApplyStatic, which puts the old one back.
void LiroVgaController::EnterDirectMode() {
    Guard l(m_lock);
    m_mode = 1;
    m_modeChanged = true;
    Apply();
}

void LiroVgaController::SetMode(int mode) {
    Guard l(m_lock);
    m_mode = mode;
    // A mode above 4 is only stored: GetMode gives it, but no effect write is marked, and the
    // colours arrive through SetDirectColor.
    if (mode > 4) return;
    m_modeChanged = true;
    // The card runs its effect on the colours it holds: they give way to
    // the LEDs' own at the next apply.
    if (m_colorsStale) m_effectChanged = true;
}

// Painted colours go first, and WriteColors lowers m_directChanged, so Save in the same call may
// also write the effect colours. With both kinds pending, the effect colours are therefore written
// last and m_colorsStale ends false.
void LiroVgaController::Apply() {
    Guard l(m_lock);
    if (m_directChanged) {
        WriteColors();
        m_colorsStale = true;
    }
    Save();
}

void LiroVgaController::Save() {
    Guard l(m_lock);
    // While painted colours are pending, a Save of its own holds the effect colours back; they
    // stay marked until an Apply has written the painted ones. The colours go before the mode, so
    // that the effect starts on them. Example: after painting in mode 5, SetMode(2) finds
    // m_colorsStale and marks the effect colours; the next apply writes them, then mode 2.
    if (!m_directChanged && m_effectChanged) {
        WriteSecondColors();
        m_colorsStale = false;
    }
    WriteMode();
}

void LiroVgaController::ForceApply() {
    Guard l(m_lock);
    m_modeChanged = true;
    m_effectChanged = true;
    Apply();
}

void LiroVgaController::ApplyStatic() {
    Guard l(m_lock);
    // The lock is held throughout, so no other thread sees the borrowed mode 1. Apply lowers
    // m_modeChanged, so putting the mode back writes nothing: with 3 stored, the card gets 1 and
    // GetMode still gives 3 afterwards.
    const int stored = m_mode;
    m_mode = 1;
    m_modeChanged = true;
    Apply();
    m_mode = stored;
}

void LiroVgaController::SetEnabled(bool on) {
    // Only switching off does work here; switching on returns without a write.
    if (on || GetLedCount() == 0) return;
    Guard l(m_lock);
    // The static effect comes before the black, so that no running effect is left to colour the
    // card. The stored mode survives, as ApplyStatic restores it.
    ApplyStatic();
    for (unsigned i = 0; i < GetLedCount(); ++i) {
        LedEntry* entry = GetLedEntry(static_cast<int>(i));
        entry->SetDirectRgb(0);
        entry->Apply();
    }
}

void LiroVgaController::SetDirectColor(int led, uint32_t rgb) {
    if (led < 0 || static_cast<unsigned>(led) >= GetLedCount()) return;
    Guard l(m_lock);
    if (rgb_buffer::PutRgb(m_directColors, led, rgb)) m_directChanged = true;
}

void LiroVgaController::SetEffectRgb(int led, uint32_t rgb) {
    if (led < 0 || static_cast<unsigned>(led) >= GetLedCount()) return;
    Guard l(m_lock);
    if (rgb_buffer::PutRgb(m_effectColors, led, rgb)) m_effectChanged = true;
}

void LiroVgaController::SetEffectColor(int led, float hue, float saturation, float lightness) {
    Guard l(m_lock);
    if (led < 0 || static_cast<unsigned>(led) >= GetLedCount() || !rgb_buffer::Has(m_effectColors, led)) return;
    // The call records the colour and marks it stale; raising m_effectChanged as well is what
    // makes the next save write it.
    SetEffectColorKeepMode(led, hue, saturation, lightness);
    m_effectChanged = true;
}

void LiroVgaController::SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) {
    if (led < 0 || static_cast<unsigned>(led) >= GetLedCount()) return;
    Guard l(m_lock);
    // Only m_colorsStale is raised, so an apply alone does not write this colour. It goes out once
    // SetMode with a mode up to 4, or ForceApply, marks the effect colours.
    if (rgb_buffer::PutHsl(m_effectColors, led, hue, saturation, lightness)) m_colorsStale = true;
}

void LiroVgaController::DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n) {
    entries.clear();
    for (int i = 0; i < n; ++i) {
        auto entry = std::make_unique<LedEntry>(this, -1);
        entry->SetDevice(proto::kKeyVgaW);
        entries.push_back(std::move(entry));
    }
}

void LiroVgaController::DoGetCapability(LedCapability& record) {
    record.groupEffects.clear();
    for (int mode = 1; mode <= 4; ++mode) record.groupEffects.push_back(std::make_shared<LiroDeviceCommonEffect>(mode));
    record.stateIds = {0, 1};
    record.locationIds = {0x1000C};
    record.ledCount = DoGetLedCount();
    record.flag1 = false;
    record.flag2 = false;
}

void LiroVgaController::InitDirectColor() {
    // Three bytes per LED, so two LEDs take six. The size comes from leds, which must be filled
    // before. Painted colours start again from black, whereas InitEffectColor keeps the bytes that
    // are already there and zeroes only added ones.
    m_directColors.assign(3 * leds.size(), 0);
    m_directChanged = false;
}

void LiroVgaController::InitEffectColor() {
    m_effectColors.resize(3 * leds.size(), 0);
    m_effectChanged = false;
}

// Lowering the flag also drops an effect colour change that was pending before. m_colorsStale is
// not lowered here, so if it is set, a later SetMode up to 4 marks the colours for writing again.
void LiroVgaController::GetDefaultProfile(XmlElem root) {
    Guard l(m_lock);
    WritePeripheralDefaultProfile(Row(), *this, m_mode, root);
    // The reset colour is in the entries; the cards get it with the next
    // profile, not with the next write.
    m_effectChanged = false;
}
void LiroVgaController::GetGroupCapability(XmlElem root) { WritePeripheralGroupCapability(Row(), *this, root); }
void LiroVgaController::GetDeviceCapability(XmlElem root) { WritePeripheralDeviceCapability(Row(), *this, root); }
void LiroVgaController::GetGroupProfile(XmlElem root) { WritePeripheralGroupProfile(Row(), *this, root); }
void LiroVgaController::GetDeviceProfile(XmlElem root) { WritePeripheralDeviceProfile(Row(), *this, GetMode(), root); }
void LiroVgaController::SetDeviceProfile(XmlElem device) {
    Guard l(m_lock);
    // An element of a mode the cards do not run (above 4: the software
    // effects) changes nothing of the card: read, it would leave the card
    // showing what it shows but be stored, and the start after it would
    // run the card static.
    const std::vector<S0Mode> modes = UsableS0Modes(device);
    // The last usable mode decides. An element without a usable mode is still read.
    if (!modes.empty() && modes.back().key > 4) return;
    ReadPeripheralDeviceProfile(Row(), *this, device);
}

// ---------------------------------------------------------------- factory

std::unique_ptr<LiroVgaController> CreateVgaController(VgaLedBinding& binding, GPUSurrogate* link) {
    {
        auto nvidia = std::make_unique<LiroNVIDIAVgaController>(binding);
        // The qualified name is needed: LiroVgaController has a static Create that hides the
        // base's. Each attempt has its own block, so a controller without LEDs is destroyed, and
        // the AMD one unsubscribed from the link, before the next is made.
        nvidia->LiroController::Create();
        if (nvidia->GetLedCount() > 0) return nvidia;
    }
    {
        auto amd = std::make_unique<LiroAMDVgaController>(link);
        amd->LiroController::Create();
        if (amd->GetLedCount() > 0) return amd;
    }
    auto none = std::make_unique<LiroNVIDIAVgaController>(binding);
    none->LiroController::Create();
    return none;
}

std::unique_ptr<LiroVgaController> LiroVgaController::Create() {
    return CreateVgaController(VgaLedBinding::Instance(), nullptr);
}

GPUSurrogate& GpuCardLink::Link() const { return m_link ? *m_link : GPUSurrogate::Instance(); }
bool GpuCardLink::IsUp() const { return Link().IsUp(); }
int GpuCardLink::SubscribeUp(std::function<void()> up) {
    // The bool is dropped because UpOnly limits the subscription to the link's coming up.
    return Link().Subscribe([up = std::move(up)](bool) { up(); }, GPUSurrogate::Changes::UpOnly);
}
void GpuCardLink::Unsubscribe(int id) { Link().Unsubscribe(id); }

// ---------------------------------------------------------------- binding

VgaLedBinding& VgaLedBinding::Instance() {
    static VgaLedBinding binding;
    return binding;
}

const VgaLedLibrary* VgaLedBinding::Bind() {
    // The acquire pairs with the release store below: a thread that sees true also sees the whole
    // table, and needs no lock.
    if (m_bound.load(std::memory_order_acquire)) return &m_table;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bound.load(std::memory_order_relaxed)) {
        // Loading goes into a local table, so a failed attempt leaves m_table untouched and the
        // next call tries again.
        VgaLedLibrary fresh;
        LoadVgaLedLibrary(fresh);
        if (!fresh.loaded) return nullptr;
        m_table = fresh;
        m_bound.store(true, std::memory_order_release);
    }
    return &m_table;
}

int VgaLedBinding::Load() {
    const VgaLedLibrary* lib = Bind();
    // A library without the readiness function counts as not ready.
    if (!lib || !lib->fnGetLastError_VGA_LIRO) return -1;
    return lib->fnGetLastError_VGA_LIRO() == 0 ? 0 : -1;
}

// ----------------------------------------------------------------- NVIDIA

template <class Fn>
void LiroNVIDIAVgaController::ForEachCard(Fn fn) {
    const uint32_t n = VgaDeviceCount(m_list);
    // Both counts bound the walk, so the smaller one wins: nothing is visited before Initialize
    // has set m_cardCount.
    for (uint32_t i = 0; i < n && static_cast<int>(i) < m_cardCount; ++i) fn(i, m_list.records[i]);
}

int LiroNVIDIAVgaController::LoadDevice() {
    Guard l(m_lock);
    const int result = m_binding.Load();
    // The table can be bound although the library is not ready, so m_lib may be set while the
    // result is -1.
    m_lib = m_binding.Bind();
    // This reads the list as it stands. In Initialize the first call still sees the old list; the
    // call inside DoGetLedCount, after the enumeration, gives m_present its final value.
    m_present = result == 0 && VgaDeviceCount(m_list) > 0;
    return result;
}

int LiroNVIDIAVgaController::DoGetLedCount() {
    Guard l(m_lock);
    if (LoadDevice() == -1) return 0;
    return static_cast<int>(VgaDeviceCount(m_list));
}

void LiroNVIDIAVgaController::Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) {
    Guard l(m_lock);
    if (LoadDevice() == -1) plat::LogWrite(L"Load LED_DLL_forMB.dll fail\n");
    // Emptied first, so that no earlier records remain when the library cannot enumerate. A failed
    // load does not end the method: it goes on and makes a controller without LEDs.
    m_list = {};
    if (m_lib && m_lib->fnEnumSupportDevice) m_lib->fnEnumSupportDevice(&m_list);
    m_cardCount = static_cast<int>(VgaDeviceCount(m_list));
    const int n = DoGetLedCount();
    DoMakeLeds(entries, n);
    DoGetCapability(record);
    InitDirectColor();
    InitEffectColor();
}

void LiroNVIDIAVgaController::WriteMode() {
    if (!m_modeChanged) return;
    if (m_lib && m_lib->fnSetLEDEFFECT)
        ForEachCard([&](uint32_t, const VgaDeviceRecord& r) { m_lib->fnSetLEDEFFECT(r, m_mode); });
    // Lowered even when the library has no such function, so the mode is not tried again until it
    // is marked anew.
    m_modeChanged = false;
}

void LiroNVIDIAVgaController::WriteBuffer(const std::vector<uint8_t>& colors) {
    if (!m_lib || !m_lib->fnSetLEDColor) return;
    ForEachCard([&](uint32_t i, const VgaDeviceRecord& r) {
        // Card 1 takes bytes 3, 4 and 5. The check matters when the list holds more cards than the
        // buffer has LEDs, as when the library is not ready and the LED count is 0.
        if (rgb_buffer::Has(colors, static_cast<int>(i))) m_lib->fnSetLEDColor(r, colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]);
    });
}

void LiroNVIDIAVgaController::WriteColors() {
    WriteBuffer(m_directColors);
    m_directChanged = false;
}

void LiroNVIDIAVgaController::WriteSecondColors() {
    WriteBuffer(m_effectColors);
    m_effectChanged = false;
}

int LiroNVIDIAVgaController::GetSyncFrame() {
    Guard l(m_lock);
    int frame = 0;
    // The first card answers for all. A failed call may have touched the variable, so it is set
    // back to 0.
    if (VgaDeviceCount(m_list) > 0 && m_cardCount > 0 && m_lib && m_lib->fnGetLEDFrame &&
        m_lib->fnGetLEDFrame(m_list.records[0], &frame) != 0)
        frame = 0;
    return frame;
}

void LiroNVIDIAVgaController::SetSyncFrame(int frame) { SetFrameToAll(frame); }

void LiroNVIDIAVgaController::SetFrameToAll(int frame) {
    Guard l(m_lock);
    if (!m_lib || !m_lib->fnSetLEDFrame) return;
    ForEachCard([&](uint32_t, const VgaDeviceRecord& r) { m_lib->fnSetLEDFrame(r, frame); });
}

void LiroNVIDIAVgaController::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    Guard l(m_lock);
    if (!m_lib) return;
    // Every card writes to the same three outputs, so the last successful answer stays. The effect
    // 1 goes straight to the cards; m_mode and m_modeChanged do not follow it.
    ForEachCard([&](uint32_t, const VgaDeviceRecord& rec) {
        if (m_lib->fnGetGPUTemperatureColor)
            m_lib->fnGetGPUTemperatureColor(rec, reinterpret_cast<int*>(r), reinterpret_cast<int*>(g),
                                            reinterpret_cast<int*>(b));
        if (m_lib->fnSetLEDEFFECT) m_lib->fnSetLEDEFFECT(rec, 1);
    });
}

void LiroNVIDIAVgaController::SetToDefaultState() {
    Guard l(m_lock);
    if (!m_lib || !m_lib->fnLoadDefaultSetting) return;
    ForEachCard([&](uint32_t, const VgaDeviceRecord& r) { m_lib->fnLoadDefaultSetting(r); });
}

// -------------------------------------------------------------------- AMD

LiroAMDVgaController::LiroAMDVgaController(GPUSurrogate* link)
    : m_link(link ? *link : GPUSurrogate::Instance()) {
    // The callback holds this, so the destructor has to end the subscription. Until something has
    // been sent, the callback sends nothing.
    m_subscription = m_link.Subscribe([this](bool) { SendStateAgain(); }, GPUSurrogate::Changes::UpOnly);
}

LiroAMDVgaController::~LiroAMDVgaController() { m_link.Unsubscribe(m_subscription); }

void LiroAMDVgaController::SendColour(const uint8_t* rgb) {
    // Recorded before the send, whose result is not looked at, so the link's next coming up
    // repeats the newest colour. SendEffect does the same.
    std::copy(rgb, rgb + 3, m_sentColour);
    m_colourSent = true;
    m_link.ExecuteFunction(SetColor, rgb, 3);
}

void LiroAMDVgaController::SendEffect(uint8_t mode) {
    m_sentEffect = mode;
    m_effectSent = true;
    m_link.ExecuteFunction(SetEffect, &mode, 1);
}

void LiroAMDVgaController::SendStateAgain() {
    Guard l(m_lock);
    // Colour before effect, the order that Save uses. The flags keep the initial values of the
    // fields from being sent as if they had been set.
    if (m_colourSent) m_link.ExecuteFunction(SetColor, m_sentColour, 3);
    if (m_effectSent) m_link.ExecuteFunction(SetEffect, &m_sentEffect, 1);
}

int LiroAMDVgaController::LoadDevice() {
    if (!m_link.IsValid()) {
        plat::LogWrite(L"GPUSurrogate initiation failed.\n");
        return -1;
    }
    // Any answer but 1 counts as no card.
    if (m_link.QueryFunction(QueryGpuExisted) == 1) {
        plat::LogWrite(L"Received GPU existed.\n");
        return 0;
    }
    plat::LogWrite(L"Received GPU NOT existed.\n");
    return -1;
}

// The count that the creation found: the server's count changes only with
// a detection, which makes a new controller, and a query that no server
// answers gives 0, which is not a count. Asked again, a set could count the
// card as found and give it no LED when the link goes down between its
// looks.
int LiroAMDVgaController::DoGetLedCount() { return CardCount(); }

void LiroAMDVgaController::Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) {
    Guard l(m_lock);
    const bool ready = LoadDevice() == 0;
    if (!ready) plat::LogWrite(L"Load LED_DLL_forMB.dll fail\n");
    const int n = m_link.QueryFunction(QueryDeviceCount);
    // Has to be set before DoGetCapability, which asks DoGetLedCount and so reads this field.
    m_cardCount = n;
    m_present = ready && n > 0;
    DoMakeLeds(entries, n);
    DoGetCapability(record);
    InitDirectColor();
    InitEffectColor();
}

void LiroAMDVgaController::WriteMode() {
    if (!m_modeChanged) return;
    // ForceApply can mark a stored software mode for writing; the server then gets the static
    // effect: 5 goes as 1, 3 as 3.
    SendEffect(static_cast<uint8_t>(m_mode <= 4 ? m_mode : 1));
    m_modeChanged = false;
}

void LiroAMDVgaController::WriteBuffer(const std::vector<uint8_t>& colors) {
    // The check also keeps SendColour, which reads three bytes from the pointer, inside the
    // buffer: LED 2 needs bytes 6 to 8.
    for (size_t i = 0; i < GetLedCount(); ++i)
        if (rgb_buffer::Has(colors, static_cast<int>(i))) SendColour(&colors[3 * i]);
}

void LiroAMDVgaController::WriteColors() {
    WriteBuffer(m_directColors);
    m_directChanged = false;
}

void LiroAMDVgaController::WriteSecondColors() {
    WriteBuffer(m_effectColors);
    m_effectChanged = false;
}

int LiroAMDVgaController::GetSyncFrame() {
    m_link.QueryFunction(GetFrame);
    return 0;
}

void LiroAMDVgaController::SetSyncFrame(int frame) {
    // The message carries one byte, so only the low one goes out: frame 300 is sent as 44.
    const uint8_t value = static_cast<uint8_t>(frame);
    m_link.ExecuteFunction(SetFrame, &value, 1);
}

void LiroAMDVgaController::SetFrameToAll(int frame) {
    Guard l(m_lock);
    const uint8_t value = static_cast<uint8_t>(frame);
    // The leading colons are needed, since inside the class the plain name means this method and
    // not the message.
    for (int i = 0; i < m_cardCount; ++i) m_link.ExecuteFunction(::SetFrameToAll, &value, 1);
}

void LiroAMDVgaController::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    // A null pointer is sent as 0.
    const uint8_t values[3] = {static_cast<uint8_t>(r ? *r : 0), static_cast<uint8_t>(g ? *g : 0),
                               static_cast<uint8_t>(b ? *b : 0)};
    m_link.ExecuteFunction(SetTemperatureColor, values, 3);
}

void LiroAMDVgaController::SetToDefaultState() { m_link.ExecuteFunction(LoadDefaultSetting, nullptr, 0); }
