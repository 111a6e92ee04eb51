#include "GSkillDramController.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "BiosItem.h"
#include "clock/Clock.h"
#include "ColorConversion.h"
#include "DramSpd.h"
#include "EffectTable.h"
#include "GroupProfile.h"
#include "log/Log.h"
#include "ProfileProtocol.h"

namespace {

void Sleep(uint32_t ms) { plat::GetClock().SleepMs(ms); }

void DebugOut(const std::string& text) { plat::LogWrite(text); }

BiosItemDatabase* g_biosItems = nullptr;

}  // namespace

// ---------------------------------------------------------------- allocator

bool DramAddressAllocator::Pick(int slot, uint8_t* address) {
    for (;;) {
        if (auto it = table.find(slot); it != table.end()) {
            *address = it->second;
            return true;
        }
        uint8_t candidate = 0;
        if (slot != lastSlot) {
            lastSlot = slot;
            attempt = 0;
            candidate = kFirstChoice[0];
        } else {
            ++attempt;
            if (attempt < static_cast<int>(sizeof kFirstChoice)) {
                candidate = kFirstChoice[attempt];
            } else {
                // Then downwards from 0xFF, shared by all slots. Odd values
                // are no 8-bit addresses (bit 0 is the read bit) and are
                // passed over like the two reserved ones; the range stops
                // above the SPD EEPROMs.
                for (;;) {
                    if (descending != 0) {
                        --descending;
                        if (descending < kLowest) {
                            *address = 0;
                            return false;
                        }
                    } else {
                        descending = 0xFF;
                    }
                    if (!Excluded(descending)) break;
                }
                candidate = descending;
            }
        }
        bool taken = false;
        for (const auto& [s, a] : table)
            if (s != slot && a == candidate) taken = true;
        if (!taken) {
            *address = candidate;
            return true;
        }
    }
}

DramAddressAllocator& GSkillDramController::Allocator() {
    static DramAddressAllocator allocator;
    return allocator;
}

bool GSkillDramController::PickCandidateAddress(int slot, uint8_t* address) { return Allocator().Pick(slot, address); }

// ---------------------------------------------------------------- discovery

bool GSkillDramController::ChangeAddress(Ec3572* chip, int slot, uint8_t spdIndex) {
    DebugOut("GSkillDramController::ChangeAddress\n");
    // The allocator as it stood before this slot's picks: a probe that
    // follows walks the candidates from where the earlier run walked them.
    const DramAddressAllocator before = Allocator();
    const bool first = chip->WriteRegister(0xF8, spdIndex);
    DebugOut(first ? "GSkillDramController::ChangeAddress : write_1 Success \n"
                   : "GSkillDramController::ChangeAddress : write_1 Fail \n");
    uint8_t address = 0;
    for (;;) {
        if (!PickCandidateAddress(slot, &address)) return false;
        if (chip->IsAddressFree(address)) break;
    }
    DebugOut("GSkillDramController::ChangeAddress() : acquired address=" + std::to_string(address) +
             " for slot=" + std::to_string(slot) + "\n");
    Sleep(1000);
    // Still sent to the old address; the chip answers at the new one after.
    const bool second = chip->WriteRegister(0xF9, address);
    DebugOut(second ? "GSkillDramController::ChangeAddress : write_2 Success \n"
                    : "GSkillDramController::ChangeAddress : write_2 Fail \n");
    chip->SetAddress(address);
    // What answered at the power-up address need not be this slot's chip:
    // after a run that was ended between two moves, another module may
    // still sit there, and it ignores a move meant for this one. Only a
    // chip that answers at the new address was moved; otherwise this
    // slot's chip is looked for where an earlier run put it. What answers
    // there must also be a module's chip: one that reads another LED count
    // than a module chip's is not taken either.
    uint8_t count = 0;
    if (!chip->ReadRegister(0xC1, &count) || count != kLedsPerChip) {
        DebugOut("GSkillDramController::ChangeAddress : no chip at the new address, probing for slot=" +
                 std::to_string(slot) + "\n");
        Allocator() = before;
        return PreGetVerAndCount(slot, chip);
    }
    if (first && second) Allocator().table[slot] = address;
    return true;
}

bool GSkillDramController::PreGetVerAndCount(int slot, Ec3572* chip) {
    for (;;) {
        uint8_t address = 0;
        if (!PickCandidateAddress(slot, &address)) return false;
        // Every register read starts with a register select, a write: an
        // address where nothing answers gets none.
        if (chip->IsAddressFree(address)) continue;
        chip->SetAddress(address);
        Sleep(1);
        DebugOut("GSkillDramController::PreGetVerAndCount.\n");
        uint8_t version = 0, count = 0;
        chip->ReadRegister(0xC0, &version);
        if (chip->ReadRegister(0xC1, &count) && count == kLedsPerChip) {
            DebugOut("[ProbeSmbusAddress] Found address=" + std::to_string(address) + " for slot=" +
                     std::to_string(slot) + "\n");
            Allocator().table[slot] = address;
            return true;
        }
    }
}

GSkillDramController* GSkillDramController::Create() {
    DebugOut("GSkillDramController::Create.\n");
    // Each discovery hands out the addresses afresh, in the same order as
    // the one that moved the chips, so that re-finding walks the same
    // candidates.
    Allocator() = DramAddressAllocator();
    auto* controller = new GSkillDramController();

    std::vector<vx::DramSpd> dimms;
    bool go = vx::EnumerateDimms(dimms);
    Sleep(1000);
    for (vx::DramSpd& dimm : dimms) {
        if (!go) break;
        uint8_t r = 0, g = 0, b = 0;
        dimm.ReadByte(496, &r);
        dimm.ReadByte(497, &g);
        go = dimm.ReadByte(498, &b);
        if (r != 'R' || g != 'G' || b != 'B') {
            DebugOut("GSkillDramController::Create : Check SPD Fail.\n");
            continue;
        }
        const int slot = static_cast<int>(dimm.Slot());
        auto chip = std::make_unique<Ec3572>(dimm.Host(), kPowerUpAddress);
        bool found;
        if (chip->WriteRegister(0xF8, static_cast<uint8_t>(slot))) {
            Sleep(1);
            found = ChangeAddress(chip.get(), slot, dimm.Host()->GetDimmIndex(dimm.Slot()));
        } else {
            Sleep(1);
            found = PreGetVerAndCount(slot, chip.get());
        }
        if (found) controller->m_chips.push_back(std::move(chip));
    }
    controller->LiroController::Create();
    return controller;
}

GSkillDramController::GSkillDramController() = default;
GSkillDramController::~GSkillDramController() = default;

// ------------------------------------------------------------ initialisation

void GSkillDramController::Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) {
    uint32_t version = 0, count = 0;
    DoGetVerAndCount(&version, &count);
    CreateLeds(entries, static_cast<int>(count));
    BuildEffectList(record);
    const size_t n = count;
    m_direct.assign(3 * n, 0);
    m_effect.assign(3 * n, 0);
    m_speed.clear();
    m_direction.clear();
    for (size_t j = 0; j < m_chips.size(); ++j) {
        for (int k = 0; k < m_chipLedCounts[j]; ++k) {
            uint8_t speed = 0, direction = 0;
            m_chips[j]->ReadRegister(static_cast<uint8_t>(0x22 + 16 * k), &speed);
            m_chips[j]->ReadRegister(static_cast<uint8_t>(0x23 + 16 * k), &direction);
            // Written from the low byte of a signed value (speeds -2..2).
            m_speed.push_back(static_cast<int8_t>(speed));
            m_direction.push_back(static_cast<int8_t>(direction));
        }
    }
    ReadHeldEffectColours();
    m_directChanged = m_effectChanged = m_speedChanged = m_directionChanged = false;
    m_settings.assign(n, LedSetting{});
    // Until a profile sets them, every LED reports the speed and direction
    // that the first chip runs (see SetSpeed).
    for (size_t i = 0; i < n; ++i) {
        m_settings[i].speed = entries[i]->speed = m_speed[0];
        m_settings[i].direction = entries[i]->direction = m_direction[0];
    }
}

// The chips keep their effect colours over a restart of the service: the
// records start as what they hold, taken as sent, so that a colour recorded
// without a mark (a stored software scene's) that differs from it goes out
// at the next apply, and nothing goes out before a record changes. Unknown
// (nothing taken as sent, the records black) when a chip does not answer.
void GSkillDramController::ReadHeldEffectColours() {
    m_effectSent.clear();
    std::vector<uint8_t> held(m_effect.size(), 0);
    size_t g = 0;
    for (size_t j = 0; j < m_chips.size(); ++j) {
        const size_t count = static_cast<size_t>(m_chipLedCounts[j]);
        std::vector<uint8_t> run;
        if (count > 0 && !m_chips[j]->ReadRegisters(0x10, run, static_cast<uint32_t>(3 * count))) return;
        for (size_t k = 0; k < count; ++k) {
            // R, B, G on the chip, as Apply writes them.
            const size_t at = 3 * (g + k);
            held[at] = run[3 * k];
            held[at + 1] = run[3 * k + 2];
            held[at + 2] = run[3 * k + 1];
        }
        g += count;
    }
    m_effect = held;
    m_effectSent = std::move(held);
}

void GSkillDramController::DoGetVerAndCount(uint32_t* version, uint32_t* count) {
    DebugOut("GSkillDramController::DoGetVerAndCount.\n");
    if (m_chips.empty()) DebugOut("GSkillDramController::DoGetVerAndCount: SmBus Size == 0.\n");
    m_chipLedCounts.clear();
    uint32_t total = 0;
    for (size_t j = 0; j < m_chips.size(); ++j) {
        uint8_t v = 0, c = 0;
        m_chips[j]->ReadRegister(0xC0, &v);
        if (!m_chips[j]->ReadRegister(0xC1, &c)) c = 0;
        if (j == 0) *version = v;
        const int leds = c == kLedsPerChip ? kLedsPerChip : 0;
        m_chipLedCounts.push_back(leds);
        total += static_cast<uint32_t>(leds);
    }
    *count = total;
}

void GSkillDramController::CreateLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int count) {
    entries.clear();
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<LedEntry>(this, -1);
        entry->SetDevice(proto::kKeyGSkillDramW);
        entries.push_back(std::move(entry));
    }
}

void GSkillDramController::BuildEffectList(LedCapability& record) {
    if (m_chips.empty()) return;
    uint16_t word = 0;
    if (!m_chips[0]->ReadRegisterWord(0xD0, &word)) word = 0;
    // The modules' chips keep the mask the other way round from the board's.
    const uint16_t mask = static_cast<uint16_t>(word >> 8 | word << 8);
    auto effect = [](int id) { return std::make_shared<LiroMbCommonEffect>(id); };
    record.groupEffects.clear();
    record.deviceEffects.clear();
    record.groupEffects.push_back(effect(1));
    record.deviceEffects.push_back(effect(1));
    // Modes whose LEDs the chips hand to the host (strobing, off) are lit by
    // the group's software executers only; outside the group nothing would
    // drive them, so the module alone offers just what its chips run.
    constexpr int kHostDriven = 3;
    for (int k = 0; k < 16; ++k) {
        if (!(mask & (1u << k))) continue;
        record.groupEffects.push_back(effect(k == 1 ? 17 : k + 2));
        if (k + 2 != kHostDriven) record.deviceEffects.push_back(effect(k + 2));
    }
    record.groupEffects.push_back(effect(18));
    record.groupEffects.push_back(effect(19));
    record.stateIds = {0, 1};
    int n = 0;
    for (int c : m_chipLedCounts) n += c;
    record.locationIds.clear();
    for (int i = 0; i < n; ++i) {
        uint8_t code = 0;
        m_chips[0]->ReadRegister(static_cast<uint8_t>(0xE0 + i), &code);
        record.locationIds.push_back(code);
    }
    record.ledCount = n;
    record.flag1 = record.flag2 = true;
}

// ---------------------------------------------------------------- chip writes

void GSkillDramController::WriteLedFlags(uint8_t value) {
    // Direct colours show only when written while an LED's flag is 1.
    m_directHeld.clear();
    for (size_t j = 0; j < m_chips.size(); ++j)
        for (int k = 0; k < m_chipLedCounts[j]; ++k) m_chips[j]->WriteRegister(static_cast<uint8_t>(0x20 + 16 * k), value);
}

void GSkillDramController::EnterDirectMode() { WriteLedFlags(1); }

int GSkillDramController::GetSyncFrame() {
    uint8_t frame = 0;
    if (m_chips.empty() || !m_chips[0]->ReadRegister(0xF3, &frame)) return 0;
    return frame;
}

void GSkillDramController::SetSyncFrame(int frame) {
    for (auto& chip : m_chips) chip->WriteRegister(0xF2, static_cast<uint8_t>(frame));
}

void GSkillDramController::SetMode(int mode) {
    m_s0Mode = mode;
    if (mode != -1 && mode <= 4 && mode != 3) {
        for (auto& chip : m_chips) chip->WriteRegister(0x21, static_cast<uint8_t>(mode));
        WriteLedFlags(0);
        m_modeChanged = true;
    } else {
        WriteLedFlags(1);
    }
}

// Each chip gets its run of direct colours unless it shows them already.
void GSkillDramController::SetManualColor() {
    m_directHeld.resize(m_chips.size());
    m_directWritten.assign(m_chips.size(), false);
    size_t first = 0;
    for (size_t j = 0; j < m_chips.size(); ++j) {
        const size_t count = static_cast<size_t>(m_chipLedCounts[j]);
        std::vector<uint8_t> run(m_direct.begin() + 3 * first, m_direct.begin() + 3 * (first + count));
        first += count;
        if (count == 0 || run == m_directHeld[j]) continue;
        m_directWritten[j] = true;
        if (m_chips[j]->WriteRegisters(0x00, run))
            m_directHeld[j] = std::move(run);
        else
            m_directHeld[j].clear();
    }
    m_directChanged = false;
}

void GSkillDramController::ApplyCommand(const std::vector<bool>* only) {
    for (size_t j = 0; j < m_chips.size(); ++j)
        if (!only || (j < only->size() && (*only)[j])) m_chips[j]->WriteRegister(0xA0, 1);
}

void GSkillDramController::Apply() {
    // The chips given new direct colours; those that show theirs already
    // get neither the colours nor the command after them.
    bool direct = false;
    if (m_directChanged) {
        SetManualColor();
        direct = std::find(m_directWritten.begin(), m_directWritten.end(), true) != m_directWritten.end();
    }
    bool wrote = false;
    // Colours recorded without a change mark (a software effect's, read
    // from a profile) that differ from what the chips were last given go
    // out too, so that the chips show what the records say.
    const bool differs = !m_effectSent.empty() && m_effectSent != m_effect;
    if (m_effectChanged || differs) {
        const bool single = m_singleColorA != 0 || m_singleColorB != 0;
        size_t g = 0;
        for (size_t j = 0; j < m_chips.size(); ++j) {
            const int count = m_chipLedCounts[j];
            if (single) {
                if (count > 0) {
                    std::vector<uint8_t> run;
                    for (int k = 0; k < count; ++k) run.insert(run.end(), {m_effect[0], m_effect[2], m_effect[1]});
                    m_chips[j]->WriteRegisters(0x10, run);
                }
            } else {
                for (int k = 0; k < count; ++k) {
                    const size_t at = 3 * (g + static_cast<size_t>(k));
                    m_chips[j]->WriteRegisters(static_cast<uint8_t>(0x10 + 3 * k),
                                               {m_effect[at], m_effect[at + 2], m_effect[at + 1]});
                }
            }
            g += static_cast<size_t>(count);
        }
        m_effectSent = m_effect;
        m_effectChanged = false;
        wrote = true;
    }
    if (m_speedChanged || m_directionChanged) {
        const uint8_t speed = static_cast<uint8_t>(m_speed.empty() ? 0 : m_speed[0]);
        const uint8_t direction = static_cast<uint8_t>(m_direction.empty() ? 0 : m_direction[0]);
        for (auto& chip : m_chips) {
            chip->WriteRegister(0x22, speed);
            chip->WriteRegister(0x23, direction);
        }
        m_speedChanged = m_directionChanged = false;
        ApplyCommand();
    } else if (wrote || m_modeChanged || m_s0Mode == 4) {
        ApplyCommand();
    } else if (direct) {
        ApplyCommand(&m_directWritten);
    }
    m_modeChanged = false;
}

void GSkillDramController::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    *r = *g = *b = 0;
}

void GSkillDramController::SetToDefaultState() {
    m_directHeld.clear();
    m_effectSent.clear();
    for (auto& chip : m_chips) chip->WriteRegister(0xA0, 2);
    Sleep(50);
    // The records take the mode the chips run after their default command:
    // outside the group the status reports it, and the restore that reads
    // it back hands it on (a mode still unknown would be skipped).
    uint8_t mode = 0;
    if (!m_chips.empty() && m_chips[0]->ReadRegister(0x21, &mode)) m_s0Mode = mode;
}

uint8_t GSkillDramController::GetEffectCycleFrames() {
    uint8_t mode = 0;
    if (m_chips.empty() || !m_chips[0]->ReadRegister(0x21, &mode)) return 0;
    switch (mode) {
        case 2: return 188;
        case 3: return 40;
        case 4: return 128;
        default: return 0;
    }
}

void GSkillDramController::SetEnabled(bool on) {
    if (on || TotalLeds() == 0) return;
    SetMode(1);
    for (int i = 0; i < TotalLeds(); ++i) SetEffectRgb(i, 0);
    Apply();
}

void GSkillDramController::SetLedEnabled(bool on) {
    // The first LED's flag goes to 0 for the command: it leaves direct
    // colours until they are written again.
    m_directHeld.clear();
    for (auto& chip : m_chips) {
        uint8_t saved = 0;
        chip->ReadRegister(0x20, &saved);
        chip->WriteRegister(0x20, 0);
        chip->WriteRegister(0x24, on ? 0 : 1);
        chip->WriteRegister(0xA0, 1);
        Sleep(50);
        chip->WriteRegister(0xA0, 0xAA);
        chip->WriteRegister(0x20, saved);
    }
    BiosItemDatabase& items = g_biosItems ? *g_biosItems : BiosItemDatabase::Instance();
    if (BiosItem* item = FindLedSwitchItem(items)) item->SetValueEx(on ? 1 : 0, 1);
}

void GSkillDramController::AlignLedSwitch(bool on) {
    for (auto& chip : m_chips) {
        uint8_t value = 0;
        if (chip->ReadRegister(0x24, &value) && (value == 0) != on) {
            SetLedEnabled(on);
            return;
        }
    }
}

void GSkillDramController::SetBiosItems(BiosItemDatabase* database) { g_biosItems = database; }

// ------------------------------------------------------------------ setters

void GSkillDramController::SetDirectColor(int led, uint32_t rgb) {
    if (!IsLed(led)) return;
    const size_t at = 3 * static_cast<size_t>(led);
    m_direct[at] = static_cast<uint8_t>(rgb);
    m_direct[at + 1] = static_cast<uint8_t>(rgb >> 16);
    m_direct[at + 2] = static_cast<uint8_t>(rgb >> 8);
    m_directChanged = true;
}

void GSkillDramController::StoreEffectRgb(int led, uint8_t r, uint8_t g, uint8_t b) {
    const size_t at = 3 * static_cast<size_t>(led);
    m_effect[at] = r;
    m_effect[at + 1] = g;
    m_effect[at + 2] = b;
}

void GSkillDramController::SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) {
    if (!IsLed(led)) return;
    uint8_t r = 0, g = 0, b = 0;
    HslToRgb(hue, saturation, lightness, r, g, b);
    StoreEffectRgb(led, r, g, b);
    LedSetting& s = m_settings[static_cast<size_t>(led)];
    s.rgb = static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
    s.hue = hue;
    s.saturation = saturation;
    s.lightness = lightness;
}

void GSkillDramController::SetEffectColor(int led, float hue, float saturation, float lightness) {
    if (!IsLed(led)) return;
    SetEffectColorKeepMode(led, hue, saturation, lightness);
    m_effectChanged = true;
}

void GSkillDramController::SetEffectRgb(int led, uint32_t rgb) {
    if (!IsLed(led)) return;
    StoreEffectRgb(led, static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16));
    LedSetting& s = m_settings[static_cast<size_t>(led)];
    s.rgb = rgb;
    RgbToHslPacked(rgb, s.hue, s.saturation, s.lightness);
    m_effectChanged = true;
}

// The chips run one speed and one direction for all their LEDs: the last
// value set for any LED. Every LED takes it, so that the status, and the
// restore that reads it back LED by LED, give the chips what they run.
void GSkillDramController::SetSpeed(int led, int speed) {
    if (!IsLed(led) || m_speed.empty()) return;
    m_speed[0] = speed;
    for (size_t i = 0; i < m_settings.size(); ++i) {
        m_settings[i].speed = speed;
        leds[i]->speed = speed;
    }
    m_speedChanged = true;
}

void GSkillDramController::SetDirection(int led, int direction) {
    if (!IsLed(led) || m_direction.empty()) return;
    m_direction[0] = direction;
    for (size_t i = 0; i < m_settings.size(); ++i) {
        m_settings[i].direction = direction;
        leds[i]->direction = direction;
    }
    m_directionChanged = true;
}

// ---------------------------------------------------------------------- XML

namespace {

void WriteCapabilityLed(XmlElem led) {
    led.GetOrAddChild(proto::kLocation).SetInt(GSkillDramController::kLocationCode);
    led.GetOrAddChild(proto::kLocationName).SetText(proto::kKeyGSkillDram);
    led.GetOrAddChild(proto::kType).SetInt(-1);
}

}  // namespace

void GSkillDramController::GetGroupCapability(XmlElem root) {
    XmlElem ledlist = root.FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChild(proto::kLedList);
    XmlElem ledcount = ledlist.FindChild(proto::kLedCount);
    int count = 0;
    ledcount.GetInt(count);
    const int n = static_cast<int>(GetLedCount());
    ledcount.SetInt(count + n);
    int first = 0;
    if (ledlist.FindChild(proto::kLed).IsValid()) {
        first = 1;
        while (ledlist.FindChildByKey(proto::kLed, IntToString(first).c_str()).IsValid()) ++first;
    }
    for (int i = 0; i < n; ++i) WriteCapabilityLed(ledlist.GetOrAddChildByKey(proto::kLed, IntToString(first + i).c_str()));
}

void GSkillDramController::GetDeviceCapability(XmlElem root) {
    XmlElem device = root.GetOrAddChildByKey(proto::kDevice, proto::kKeyGSkillDram);
    const LedCapability record = GetCapability();
    XmlElem ledlist = device.GetOrAddChild(proto::kLedList);
    ledlist.GetOrAddChild(proto::kLedCount).SetInt(record.ledCount);
    for (int i = 0; i < record.ledCount; ++i)
        WriteCapabilityLed(ledlist.GetOrAddChildByKey(proto::kLed, IntToString(i).c_str()));

    XmlElem modes = device.GetOrAddChild(proto::kEcModeList);
    auto writeMode = [&](int id, const std::string& name, int color, int speed, int direction) {
        WriteEcMode(modes, id, name, color, speed, direction);
    };
    writeMode(1, "Static", 1, 0, 0);
    // Then the modules' own effects, as their chips report them.
    for (const auto& effect : record.deviceEffects) {
        const int id = effect->GetMode();
        std::string name;
        int color = 0, speed = 0, direction = 0;
        if (id != 1 && GetModeInfo(id, &name, &color, &speed, &direction)) writeMode(id, name, color, speed, direction);
    }
}

void GSkillDramController::GetDefaultProfile(XmlElem root) {
    XmlElem scene = root.FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChildByKey(proto::kScene, proto::kStateS0);
    if (!scene.IsValid()) return;
    XmlElem mode = scene.FindChild(proto::kMode);
    const int present = CountChildren(mode, proto::kLed);
    // The chips run speed and direction 0 after their default command, as
    // the profile says: the records take them too.
    if (!m_speed.empty()) m_speed[0] = 0;
    if (!m_direction.empty()) m_direction[0] = 0;
    for (size_t i = 0; i < m_settings.size(); ++i) {
        m_settings[i].speed = leds[i]->speed = 0;
        m_settings[i].direction = leds[i]->direction = 0;
    }
    for (int i = 0; i < static_cast<int>(GetLedCount()); ++i) {
        XmlElem led = mode.GetOrAddChildByKey(proto::kLed, IntToString(present + i).c_str());
        GetLedEntry(i)->SetColorKeepMode(0.0f, 1.0f, 0.0f);
        led.GetOrAddChild(proto::kColor).SetInt(0);
        led.GetOrAddChild(proto::kHue).SetText("0");
        led.GetOrAddChild(proto::kSaturation).SetText("1");
        led.GetOrAddChild(proto::kLightness).SetText("0");
        led.GetOrAddChild(proto::kSpeed).SetInt(0);
        led.GetOrAddChild(proto::kDirection).SetInt(0);
    }
    // The profile names what the chips hold after their default command:
    // those colours are not sent again.
    m_effectSent = m_effect;
}

void GSkillDramController::GetGroupProfile(XmlElem root) { WriteLedEntriesGroupProfile(*this, root); }

void GSkillDramController::GetDeviceProfile(XmlElem root) {
    XmlElem scene = root.GetOrAddChildByKey(proto::kDevice, proto::kKeyGSkillDram)
                        .GetOrAddChildByKey(proto::kScene, proto::kStateS0);
    scene.GetOrAddChild(proto::kState).SetText(proto::kStateS0);
    XmlElem mode = scene.GetOrAddChildByKey(proto::kMode, IntToString(m_s0Mode).c_str());
    mode.GetOrAddChild(proto::kIsColorSynced).SetText("0");
    for (int i = 0; i < static_cast<int>(GetLedCount()); ++i)
        WriteLedEntryElements(mode.GetOrAddChildByKey(proto::kLed, IntToString(i).c_str()), *GetLedEntry(i));
}

void GSkillDramController::SetDeviceProfile(XmlElem device) {
    const std::vector<S0Mode> modes = UsableS0Modes(device);
    if (modes.empty()) return;
    // The mode reaches the chips at once: they are told the last scene's,
    // which is what setting each scene's in turn leaves.
    SetMode(modes.back().key);
    for (const S0Mode& m : modes) {
        int speed = 0, direction = 0;
        for (int i = 0; i < static_cast<int>(GetLedCount()); ++i) {
            LedEntry* entry = GetLedEntry(i);
            if (m.key == 4) {
                entry->SetColor(0.0f, 1.0f, 0.0f);
                entry->SetSpeed(0);
                entry->SetDirection(0);
                continue;
            }
            XmlElem led = m.mode.FindChildByKey(proto::kLed, IntToString(i).c_str());
            int color = 0;
            float h = 0.0f, s = 0.0f, l = 0.0f;
            if (led.IsValid()) ReadLedSettings(led, &color, &h, &s, &l, &direction, &speed);
            entry->SetColor(h, s, l);
            entry->SetSpeed(speed);
            entry->SetDirection(direction);
        }
    }
    // A mode the chips do not run leaves them on their direct colours,
    // which show only once written: they get the LEDs' records.
    const int last = modes.back().key;
    if (last == -1 || last == 3 || last > 4) {
        for (int i = 0; i < static_cast<int>(GetLedCount()); ++i) {
            LedEntry* entry = GetLedEntry(i);
            float h = 0.0f, s = 0.0f, l = 0.0f;
            entry->GetColor(&h, &s, &l);
            entry->SetDirectColor(h, s, l);
        }
    }
}
