/*
 * Numbers the LEDs of the devices that the factories find as one list, and keeps it in step as
 * devices join, leave, appear or vanish. DeviceSet owns the controllers; IndexConvereter holds
 * bare pointers to them with a presence flag, a group flag and an LED count per kind. The counts
 * drive the numbering: apart from the boards, a kind outside the group has count 0 and takes no
 * index. A change sets the counts, then the total through SumLeds, then runs Rebuild, which
 * derives sync indices, positions and the entry list anew.
 */
#include "IndexConvereter.h"

#include <algorithm>
#include <utility>

#include "log/Log.h"

using namespace proto;

namespace {

constexpr int kKinds = kDeviceKindCount;

// The number of cards of a graphics-card controller (its LEDs when it has
// no card operations).
int VgaCards(const MadeController& made) {
    if (!made.controller) return 0;
    if (made.vga) return made.vga->DoGetLedCount();
    return static_cast<int>(made.controller->GetLedCount());
}

bool HasLeds(const MadeController& made) { return made.controller && made.controller->GetLedCount() > 0; }

// The graphics-card controller of a detection; `linkDown` tells whether the
// cards' link was down before or after it was made, so that a card may
// have gone unseen.
MadeController CreateVga(const ControllerFactories& f, bool& linkDown) {
    linkDown = false;
    if (!f.createVga) return {};
    // A table without a link counts as up, so linkDown can then never become true. The link is
    // asked again after creation because it may drop while the cards are being looked for.
    const bool upBefore = !f.vgaLink || f.vgaLink->IsUp();
    MadeController made = f.createVga();
    linkDown = !upBefore || (f.vgaLink && !f.vgaLink->IsUp());
    return made;
}

// Every LED of the controller.
template <class F>
void ForEachLed(LiroController* c, F f) {
    if (!c) return;
    // The count is read once, before the first call, so f must not change how many LEDs the
    // controller has. f gets the index within the controller, not a global one.
    const int n = static_cast<int>(c->GetLedCount());
    for (int i = 0; i < n; ++i) {
        if (LedEntry* e = c->GetLedEntry(i)) f(i, e);
    }
}

}  // namespace

// ================================================================ DeviceSet

DeviceSet::DeviceSet(const ControllerFactories& f) {
    plat::LogWrite("In IndexConvereter.\n");
    found.fill(false);

    // The boards count as found whatever their LED count.
    const std::vector<int> addresses = f.findEcAddresses ? f.findEcAddresses() : std::vector<int>{};
    // The first address is the master's. The slave is made only after a master controller exists,
    // because its LED offset is taken from the master.
    if (!addresses.empty() && f.createMainboard) {
        MadeController& master = controllers[kKindMainboardMaster];
        master = f.createMainboard(addresses[0]);
        if (master.controller) {
            if (master.mainboard) master.mainboard->SetMaster(true);
            found[kKindMainboardMaster] = true;
            if (addresses.size() >= 2 && f.createMainboardSlave) {
                MadeController& slave = controllers[kKindMainboardSlave];
                slave = f.createMainboardSlave(addresses[1], addresses[0]);
                if (slave.controller) {
                    if (slave.mainboard) {
                        slave.mainboard->SetMaster(false);
                        // The slave's LEDs continue the master's numbering: with 5 LEDs on the
                        // master, the slave's offset is 5.
                        slave.mainboard->SetLedIndexOffset(static_cast<int>(master.controller->GetLedCount()));
                    }
                    found[kKindMainboardSlave] = true;
                }
            }
        }
    }

    if (f.createVga) {
        bool linkDown = false;
        controllers[kKindVga] = CreateVga(f, linkDown);
        found[kKindVga] = VgaCards(controllers[kKindVga]) > 0;
        // Set only when no card was found, since a card that did show up makes the state of the
        // link irrelevant.
        vgaMissed = linkDown && !found[kKindVga];
    }
    // A controller without LEDs is stored all the same but not marked found, so it stays reachable
    // through Controller(kind) while the numbering passes it over.
    auto plain = [this](int kind, const std::function<MadeController()>& make) {
        if (!make) return;
        controllers[kind] = make();
        found[kind] = HasLeds(controllers[kind]);
    };
    plain(kKindKeyboard, f.createKeyboard);
    plain(kKindMouse, f.createMouse);
    plain(kKindGSkillDram, f.createDram);
    if (f.createAudio) {
        controllers[kKindMicrophone] = f.createAudio(1);
        found[kKindMicrophone] = HasLeds(controllers[kKindMicrophone]);
    }
    plain(kKindDisplay, f.createDisplay);
    plat::LogWrite("Out IndexConvereter.\n");
}

// Null for a kind out of range as well as for one whose factory handed over nothing.
LiroController* DeviceSet::Controller(int kind) const {
    return kind >= 0 && kind < kKinds ? controllers[kind].controller.get() : nullptr;
}

MainboardLedControl* DeviceSet::Mainboard(int kind) const {
    return kind == kKindMainboardMaster || kind == kKindMainboardSlave ? controllers[kind].mainboard.get() : nullptr;
}

DramLedControl* DeviceSet::Dram() const { return controllers[kKindGSkillDram].dram.get(); }

VgaControl* DeviceSet::Vga() const { return controllers[kKindVga].vga.get(); }

// The old controller goes to the caller, who decides how long it lives; dropping the result
// deletes it. The found flags keep the state of the first detection.
MadeController DeviceSet::Replace(int kind, MadeController fresh) {
    MadeController old = std::move(controllers[kind]);
    controllers[kind] = std::move(fresh);
    return old;
}

// ========================================================== IndexConvereter

IndexConvereter::IndexConvereter(uint32_t groupFlagsLow, uint32_t groupFlagsHigh)
    : IndexConvereter(groupFlagsLow, groupFlagsHigh, InstalledControllerFactories()) {}

// The table is kept as a member because RedetectDevices calls the same factories again. DeviceSet
// is given the member, as the parameter has been moved from by then.
IndexConvereter::IndexConvereter(uint32_t groupFlagsLow, uint32_t groupFlagsHigh, ControllerFactories factories)
    : m_factories(std::move(factories)) {
    plat::LogWrite("In IndexConvereter.\n");
    deviceSet = std::make_unique<DeviceSet>(m_factories);
    m_vgaMissed = deviceSet->vgaMissed;

    if (deviceSet->found[kKindMainboardMaster]) {
        for (int kind : {kKindMainboardMaster, kKindMainboardSlave}) {
            if (!deviceSet->found[kind]) break;
            controllers[kind] = deviceSet->Controller(kind);
            present[kind] = true;
            ledCounts[kind] = static_cast<int>(controllers[kind]->GetLedCount());
        }
    }
    for (int kind = kKindVga; kind < kKinds; ++kind) {
        if (!deviceSet->found[kind]) continue;
        controllers[kind] = deviceSet->Controller(kind);
        present[kind] = true;
        // Goes through RecordedLedCount and not the controller's own count, so that the graphics
        // cards are limited to entries that exist.
        ledCounts[kind] = RecordedLedCount(kind);
    }
    SumLeds();
    for (int kind = 0; kind < kKinds; ++kind) {
        const uint32_t word = kind < 4 ? groupFlagsLow : groupFlagsHigh;
        // One byte per kind, four kinds to a word, the lowest byte first; a nonzero byte means in
        // the group. Kind 5 reads the high word shifted right by 8, that is its bits 8 to 15.
        inGroup[kind] = ((word >> (8 * (kind % 4))) & 0xFF) != 0;
    }

    // Devices stored as outside the group leave the global list and show
    // their own default lighting. The boards always stay in the list.
    for (int kind = kKindVga; kind < kKinds; ++kind) {
        // A kind without LEDs is skipped here with its count already 0; a positive count also
        // proves that the controller below is not null.
        if (inGroup[kind] || RecordedLedCount(kind) <= 0) continue;
        LiroController* c = deviceSet->Controller(kind);
        ledCounts[kind] = 0;
        if (kind == kKindVga) c->SetMode(2);
        c->SetToDefaultState();
        SumLeds();
        inGroup[kind] = false;
    }

    // Runs once, after the counts of all kinds are settled.
    Rebuild();
    plat::LogWrite("Out IndexConvereter.\n");
}

// The lists and the array of bare pointers are emptied before the controllers they point to are
// deleted. Spelling the order out keeps it independent of the order in which the members are
// declared.
IndexConvereter::~IndexConvereter() {
    ledEntries.clear();
    posX.clear();
    posY.clear();
    posZ.clear();
    layout.reset();
    controllers.fill(nullptr);
    deviceSet.reset();
    m_retired.clear();
    m_retiredLayouts.clear();
}

// ------------------------------------------------------------------ queries

bool IndexConvereter::HasMasterLeds() const {
    return present[kKindMainboardMaster] && ledCounts[kKindMainboardMaster] > 0;
}

bool IndexConvereter::HasSlaveLeds() const { return present[kKindMainboardSlave] && ledCounts[kKindMainboardSlave] > 0; }

int IndexConvereter::GetLedCountOfKind(int kind) const { return kind >= 0 && kind < kKinds ? ledCounts[kind] : 0; }

bool IndexConvereter::GetInGroupFlag(int kind) const { return kind >= 0 && kind < kKinds && inGroup[kind]; }

// The kind is used as an index unchecked, so callers pass a valid one. For graphics cards the
// smaller number wins: 2 cards but 1 entry gives 1.
int IndexConvereter::RecordedLedCount(int kind) const {
    const MadeController& made = deviceSet->controllers[kind];
    if (!made.controller) return 0;
    const int leds = static_cast<int>(made.controller->GetLedCount());
    if (kind != kKindVga) return leds;
    // A card count above the entries the controller has would number LEDs
    // that do not exist.
    return std::min(VgaCards(made), leds);
}

// Boards are listed whenever they were found, even without LEDs and whatever their group flag; the
// other kinds must be in the group. NumberSyncIndices numbers in the order of this list, so it has
// to follow the order of the kinds.
std::vector<LiroController*> IndexConvereter::GetAllControllers() const {
    std::vector<LiroController*> out;
    for (int kind : {kKindMainboardMaster, kKindMainboardSlave}) {
        if (deviceSet->found[kind]) out.push_back(deviceSet->Controller(kind));
    }
    for (int kind = kKindVga; kind < kKinds; ++kind) {
        if (IsInGroup(kind) && controllers[kind]) out.push_back(controllers[kind]);
    }
    return out;
}

// The boards appear here as well as in GetAllControllers, so the two lists overlap. Other kinds
// need LEDs to be listed, which keeps out the controllers made for absent devices.
std::vector<LiroController*> IndexConvereter::GetUngroupedControllers() const {
    std::vector<LiroController*> out;
    for (int kind : {kKindMainboardMaster, kKindMainboardSlave}) {
        if (deviceSet->found[kind]) out.push_back(deviceSet->Controller(kind));
    }
    for (int kind = kKindVga; kind < kKinds; ++kind) {
        if (IsInGroup(kind)) continue;
        const MadeController& made = deviceSet->controllers[kind];
        if (!made.controller) continue;
        const bool leds = kind == kKindVga ? VgaCards(made) > 0 : made.controller->GetLedCount() > 0;
        if (leds) out.push_back(made.controller.get());
    }
    return out;
}

bool IndexConvereter::IsMainboardOnly() const {
    // By the controller's kind: a board without LEDs is listed too, and has
    // no first LED to look at.
    const LiroController* master = deviceSet->Controller(kKindMainboardMaster);
    const LiroController* slave = deviceSet->Controller(kKindMainboardSlave);
    // An empty list passes too, which is why GetMainboardControllers checks separately that a
    // master is present.
    for (const LiroController* c : GetAllControllers()) {
        if (c != master && c != slave) return false;
    }
    return true;
}

std::vector<LiroController*> IndexConvereter::GetMainboardControllers() const {
    std::vector<LiroController*> out;
    if (!present[kKindMainboardMaster] || !IsMainboardOnly()) return out;
    out.push_back(controllers[kKindMainboardMaster]);
    if (present[kKindMainboardSlave]) out.push_back(controllers[kKindMainboardSlave]);
    return out;
}

// False means that there is no master board to ask, and the output is then 0. A board whose LEDs
// are switched off gives true with 0. The pointer may be null.
bool IndexConvereter::GetBiosLedEnabled(uint8_t* enabled) const {
    MainboardLedControl* master = present[kKindMainboardMaster] ? deviceSet->Mainboard(kKindMainboardMaster) : nullptr;
    if (!master) {
        if (enabled) *enabled = 0;
        return false;
    }
    const bool on = master->GetLedEnabled();
    if (enabled) *enabled = on ? 1 : 0;
    return true;
}

// ------------------------------------------------------------------ changes

void IndexConvereter::SumLeds() {
    // Has to run after each change of ledCounts and before Rebuild, whose loops run up to
    // totalLeds.
    totalLeds = 0;
    for (int n : ledCounts) totalLeds += n;
}

// Refuses the boards and any code that maps below the graphics card. It does not rebuild, so that
// a caller can make several changes and pay for one Rebuild; until then the lists still show the
// old state.
bool IndexConvereter::ChangeToGroup(int code) {
    const int kind = DeviceKindFromCode(code);
    if (kind < kKindVga) return false;
    // Only a present device has LEDs to put in the list.
    ledCounts[kind] = present[kind] ? RecordedLedCount(kind) : 0;
    SumLeds();
    // Set for an absent device too: when RedetectDevices later finds it, this flag brings its LEDs
    // straight into the list.
    inGroup[kind] = true;
    return true;
}

// The counterpart of ChangeToGroup, likewise without a rebuild. Besides taking the LEDs out of the
// numbering, it gives a present device its own default lighting.
bool IndexConvereter::ChangeFromGroup(int code) {
    const int kind = DeviceKindFromCode(code);
    if (kind < kKindVga) return false;
    ledCounts[kind] = 0;
    if (LiroController* c = present[kind] ? controllers[kind] : nullptr) {
        switch (kind) {
            case kKindVga:
                c->SetMode(2);
                c->SetToDefaultState();
                break;
            case kKindGSkillDram:
                // The defaults come first, so that mode 1 is what remains selected when Apply
                // runs.
                c->SetToDefaultState();
                c->SetMode(1);
                c->Apply();
                break;
            default:
                c->SetToDefaultState();
                break;
        }
    }
    SumLeds();
    inGroup[kind] = false;
    return true;
}

bool IndexConvereter::AddToSyncGroup(int code) {
    if (!ChangeToGroup(code)) return false;
    Rebuild();
    return true;
}

bool IndexConvereter::RemoveFromSyncGroup(int code) {
    if (!ChangeFromGroup(code)) return false;
    Rebuild();
    return true;
}

// Takes over the group flags of a whole device list, comparing each with the present state, and
// rebuilds once at the end. The rebuild also runs when the list is invalid or changes nothing.
bool IndexConvereter::UpdateSyncGroupFromXml(XmlElem devicelist) {
    if (devicelist.IsValid()) {
        for (XmlElem d = devicelist.FindChild(kDevice); d.IsValid(); d = d.NextSibling(kDevice)) {
            std::wstring key;
            d.GetKey(key);
            int value = 0;
            d.FindChild(kInGroup).GetInt(value);
            // The boards ("Mainboard") and unknown keys change nothing.
            const int kind = DeviceKindFromKey(key);
            if (kind < kKindVga) continue;
            const int code = DeviceCodeOfKind(kind);
            // Only a real change is passed on. Without the comparison, a device already outside
            // the group would be reset to its defaults on every update. Values other than 0 and 1
            // are ignored.
            if (value == 1 && !IsInGroup(kind)) {
                ChangeToGroup(code);
            } else if (value == 0 && IsInGroup(kind)) {
                ChangeFromGroup(code);
            }
        }
    }
    Rebuild();
    return true;
}

// Must be called while ledCounts still holds the old controller's count, since that count decides
// below whether the old controller is retired or deleted on return.
void IndexConvereter::ReplaceController(int kind, MadeController fresh) {
    MadeController old = deviceSet->Replace(kind, std::move(fresh));
    controllers[kind] = deviceSet->Controller(kind);
    // LEDs of the old controller may sit in lists copied from the global
    // list (the executers'); it must outlive them.
    if (ledCounts[kind] > 0) m_retired.push_back(std::move(old));
}

// Makes a fresh controller for each kind but the boards and compares presence with the recorded
// state. True means that nothing changed and the numbering stands; false means that at least one
// kind came or went and everything has been renumbered. A device that is still there keeps its old
// controller, and with it its LED entries and settings.
bool IndexConvereter::RedetectDevices() {
    std::array<bool, kKinds> changed{};
    bool anyChange = false;
    bool vgaLinkDown = false;
    for (int kind = kKindVga; kind < kKinds; ++kind) {
        MadeController fresh;
        switch (kind) {
            case kKindVga:
                fresh = CreateVga(m_factories, vgaLinkDown);
                break;
            case kKindKeyboard:
                if (m_factories.createKeyboard) fresh = m_factories.createKeyboard();
                break;
            case kKindMouse:
                if (m_factories.createMouse) fresh = m_factories.createMouse();
                break;
            case kKindGSkillDram:
                if (m_factories.createDram) fresh = m_factories.createDram();
                break;
            case kKindMicrophone:
                if (m_factories.createAudio) fresh = m_factories.createAudio(1);
                break;
            case kKindDisplay:
                if (m_factories.createDisplay) fresh = m_factories.createDisplay();
                break;
        }
        bool now;
        if (kind == kKindVga) {
            // The card operations are asked whether creation found a card, not how many LEDs there
            // are; the LED count decides only for a controller without those operations.
            now = fresh.controller && (fresh.vga ? fresh.vga->GetGpuExisted() : fresh.controller->GetLedCount() > 0);
            // Recorded even when presence did not change, so the flag always describes the latest
            // detection.
            m_vgaMissed = vgaLinkDown && !now;
        } else {
            now = HasLeds(fresh);
        }
        if (now == present[kind]) continue;  // the fresh controller goes
        changed[kind] = true;
        anyChange = true;
        ReplaceController(kind, std::move(fresh));
        present[kind] = now;
        // For a vanished device the pointer becomes null, although deviceSet may still hold the
        // empty controller that the factory made. Code that uses controllers[kind] relies on
        // present[kind] for this reason.
        controllers[kind] = now ? deviceSet->Controller(kind) : nullptr;
    }
    if (!anyChange) return true;

    SumLeds();
    std::array<bool, kKinds> keep{};
    // True for the kinds that are here now and flagged as in the group. Of the kinds that changed,
    // these get their LEDs back, while present ones outside the group are set to their default
    // lighting.
    for (int kind = 0; kind < kKinds; ++kind) keep[kind] = present[kind] && inGroup[kind];

    for (int kind = kKindVga; kind < kKinds; ++kind) {
        if (!changed[kind]) continue;
        if (!present[kind]) {
            // Gone: no LEDs in the list, but the flag stays for its return.
            ledCounts[kind] = 0;
            continue;
        }
        if (keep[kind]) {
            // Back in the group with its LEDs.
            ledCounts[kind] = RecordedLedCount(kind);
            inGroup[kind] = true;
            continue;
        }
        if (kind == kKindVga) {
            ChangeFromGroup(DeviceCodeOfKind(kind));
            continue;
        }
        LiroController* c = controllers[kind];
        ledCounts[kind] = 0;
        c->SetToDefaultState();
        if (kind == kKindGSkillDram) {
            c->SetMode(1);
            c->Apply();
        }
        inGroup[kind] = false;
    }
    SumLeds();
    // Effects keep the layout pointer across a resume.
    if (layout) m_retiredLayouts.push_back(std::move(layout));
    // BuildLedPositions assigns a new layout, which would delete the old one had it not been moved
    // away just before.
    Rebuild();
    return false;
}

// Uses the hardware switch where a kind has one (boards and DRAM) and paints the LEDs black
// elsewhere. Group membership plays no part: each present device goes dark, and neither counts nor
// numbering change.
bool IndexConvereter::TurnOffAllLeds() {
    for (int kind = 0; kind < kKinds; ++kind) {
        if (!present[kind]) continue;
        LiroController* c = controllers[kind];
        switch (kind) {
            case kKindMainboardMaster:
            case kKindMainboardSlave:
                if (MainboardLedControl* board = deviceSet->Mainboard(kind)) board->SetLedEnabled(false);
                break;
            case kKindVga: {
                VgaControl* vga = deviceSet->Vga();
                // The static effect is applied before the LEDs are set to black one by one. The
                // card operations are optional, the colour writes are not.
                if (vga) vga->ApplyStatic();
                ForEachLed(c, [&](int i, LedEntry* e) {
                    c->SetDirectColor(i, 0);
                    e->Apply();
                    if (vga) vga->SetFrameToAll(2);
                });
                break;
            }
            case kKindGSkillDram:
                if (DramLedControl* dram = deviceSet->Dram()) dram->SetLedEnabled(false);
                break;
            default:
                // Direct mode is entered before the first direct colour is written.
                c->EnterDirectMode();
                ForEachLed(c, [&](int i, LedEntry* e) {
                    c->SetDirectColor(i, 0);
                    e->Apply();
                });
                break;
        }
    }
    return true;
}

// Calls f for the switch of each present board, then of the DRAM. The two control classes share no
// base, so f has to be generic, as the auto& lambdas are, and may use only operations that both
// have.
template <class F>
void IndexConvereter::ForEachLedSwitch(F f) {
    for (int kind : {kKindMainboardMaster, kKindMainboardSlave}) {
        if (!present[kind]) continue;
        if (MainboardLedControl* board = deviceSet->Mainboard(kind)) f(*board);
    }
    if (present[kKindGSkillDram]) {
        if (DramLedControl* dram = deviceSet->Dram()) f(*dram);
    }
}

// Switches the DRAM on as well as the boards, since both are reached by ForEachLedSwitch.
bool IndexConvereter::TurnOnBoardLeds() {
    ForEachLedSwitch([](auto& control) { control.SetLedEnabled(true); });
    return true;
}

void IndexConvereter::TurnOffDramLeds() {
    if (!present[kKindGSkillDram]) return;
    if (DramLedControl* dram = deviceSet->Dram()) dram->SetLedEnabled(false);
}

// First tells each present controller the new state, then aligns the chips that have a switch of
// their own.
void IndexConvereter::SetAllEnabled(bool on) {
    for (int kind = 0; kind < kKinds; ++kind) {
        if (present[kind] && controllers[kind]) controllers[kind]->SetEnabled(on);
    }
    // A switch that was cut short (the service killed between the chip's
    // write and the BIOS item's) leaves a chip with the other state.
    ForEachLedSwitch([on](auto& control) { control.AlignLedSwitch(on); });
}

// ------------------------------------------------- numbering and positions

int IndexConvereter::ToLocalIndex(int g) const {
    // Walks the kinds and adds up their counts until the index falls inside one. With counts 3, 0,
    // 2, index 3 passes the first kind, cannot match the empty second and becomes local index 0 of
    // the third. An index at or past the total gives -1.
    if (g < 0) return -1;
    int start = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        if (g < start + ledCounts[kind]) return g - start;
        start += ledCounts[kind];
    }
    return -1;
}

// The same walk as in ToLocalIndex, so the two answers belong together: this one names the
// controller, the other the LED on it.
LiroController* IndexConvereter::GetControllerOfIndex(int g) const {
    if (g < 0) return nullptr;
    int start = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        if (g < start + ledCounts[kind]) return controllers[kind];
        start += ledCounts[kind];
    }
    return nullptr;
}

namespace {

// Positions of a kind in the sync numbering: the keyboard and the mouse
// count as one.
int SyncWidth(int kind, int count) {
    // A keyboard with 100 LEDs has width 1, and one with count 0 has width 0 and leaves no gap in
    // the numbering.
    if (kind == kKindKeyboard || kind == kKindMouse) return count != 0 ? 1 : 0;
    return count;
}

}  // namespace

// Same walk as ToLocalIndex, but over sync widths. For the keyboard and the mouse the answer can
// only be 0, which stands for the whole device.
int IndexConvereter::ToSyncLocalIndex(int s) const {
    if (s < 0) return -1;
    int start = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        const int width = SyncWidth(kind, ledCounts[kind]);
        if (s < start + width) return s - start;
        start += width;
    }
    return -1;
}

LiroController* IndexConvereter::GetControllerOfSyncIndex(int s) const {
    if (s < 0) return nullptr;
    int start = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        const int width = SyncWidth(kind, ledCounts[kind]);
        if (s < start + width) return controllers[kind];
        start += width;
    }
    return nullptr;
}

// Gives the first sync position of each kind, or -1 for one that takes no part. With 3 LEDs on the
// master, no slave and one card in the group, the master gets 0, the slave -1 and the card 3.
void IndexConvereter::GetSyncOffsets(int out[kDeviceKindCount]) const {
    int position = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        const bool takesPart = kind <= kKindMainboardSlave ? present[kind] && ledCounts[kind] > 0 : IsInGroup(kind);
        if (!takesPart) {
            out[kind] = -1;
            continue;
        }
        out[kind] = position;
        position += (kind == kKindKeyboard || kind == kKindMouse) ? 1 : ledCounts[kind];
    }
}

// Hands out copies, so a caller's maps stay as they are when a later Rebuild changes the
// positions. Null pointers are skipped.
void IndexConvereter::GetLedMaps(std::vector<float>* x, std::vector<float>* y, std::vector<float>* z) const {
    if (x) *x = posX;
    if (y) *y = posY;
    if (z) *z = posZ;
}

// Goes over all controllers first and over the listed ones second, so an LED that has left the
// group does not keep an old position.
void IndexConvereter::NumberSyncIndices() {
    // LEDs outside the group hold no sync position.
    for (int kind = 0; kind < kKinds; ++kind) {
        ForEachLed(deviceSet->Controller(kind), [](int, LedEntry* e) { e->syncIndex = -1; });
    }
    int counter = 0;
    for (LiroController* c : GetAllControllers()) {
        ForEachLed(c, [&](int i, LedEntry* e) {
            e->syncIndex = -1;
            // Only LED 0 of a keyboard or mouse takes a position; its other LEDs stay at -1. This
            // has to agree with SyncWidth, or GetControllerOfSyncIndex would name the wrong
            // device.
            if (e->key == kKeyKeyboardW || e->key == kKeyMouseW) {
                if (i == 0) e->syncIndex = counter++;
            } else {
                e->syncIndex = counter++;
            }
        });
    }
}

// Works in three stages: raw positions from each LED's key and local index, an LedLayout that
// orders them into columns, and then the ordered coordinates written back over the raw ones. What
// GetLedMaps returns is therefore the ordered result.
void IndexConvereter::BuildLedPositions() {
    posX.clear();
    posY.clear();
    posZ.clear();
    std::vector<LedEntry*> leds;
    leds.reserve(static_cast<size_t>(totalLeds));
    for (int g = 0; g < totalLeds; ++g) {
        LiroController* c = GetControllerOfIndex(g);
        const int i = ToLocalIndex(g);
        LedEntry* e = c ? c->GetLedEntry(i) : nullptr;
        // A missing entry is stored as null and still gets coordinates, because leds and the
        // position vectors are all indexed by the global number.
        leds.push_back(e);
        float x, y;
        LedBasePosition(e ? e->key : std::wstring(), i, x, y);
        posX.push_back(x);
        posY.push_back(y);
        posZ.push_back(0.0f);
    }
    for (int g = 0; g < totalLeds; ++g) {
        float dx, dy;
        LedDeviceOffset(leds[static_cast<size_t>(g)] ? leds[static_cast<size_t>(g)]->key : std::wstring(), dx, dy);
        posX[static_cast<size_t>(g)] += dx;
        posY[static_cast<size_t>(g)] += dy;
    }

    // The new layout is completed before it replaces the member, so layout never points to a
    // half-filled one.
    auto fresh = std::make_unique<LedLayout>();
    fresh->Fill(leds, posX, posY, posZ);
    fresh->AssignColumns();
    layout = std::move(fresh);

    // Each LED takes the column and row of its last ordered place; an LED
    // without a group (the microphone's) those of the first ordered place.
    std::vector<int> last(static_cast<size_t>(totalLeds), -1);
    // An LED may be ordered more than once, and later places overwrite earlier ones: for the order
    // 0, 1, 0 the result is last[0] = 2 and last[1] = 1. Indices outside the list are skipped.
    for (size_t p = 0; p < layout->orderedLeds.size(); ++p) {
        const int g = layout->orderedLeds[p];
        if (g >= 0 && g < totalLeds) last[static_cast<size_t>(g)] = static_cast<int>(p);
    }
    for (size_t g = 0; g < static_cast<size_t>(totalLeds); ++g) {
        // Without any ordered place there is no place 0 to fall back on, so the coordinates become
        // 0.
        if (layout->orderedLeds.empty()) {
            posX[g] = posY[g] = posZ[g] = 0.0f;
            continue;
        }
        const size_t p = last[g] >= 0 ? static_cast<size_t>(last[g]) : 0;
        posX[g] = layout->orderedX[p];
        posY[g] = layout->orderedY[p];
        posZ[g] = layout->orderedZ[p];
    }
}

// The indices of all entries are cleared before the listed ones are numbered, since a device that
// left the group would otherwise keep its old numbers.
void IndexConvereter::BuildLedEntryList() {
    ledEntries.clear();
    // LEDs outside the list hold no global index.
    for (int kind = 0; kind < kKinds; ++kind) {
        ForEachLed(deviceSet->Controller(kind), [](int, LedEntry* e) { e->globalIndex = -1; });
    }
    for (int g = 0; g < totalLeds; ++g) {
        LiroController* c = GetControllerOfIndex(g);
        LedEntry* e = c ? c->GetLedEntry(ToLocalIndex(g)) : nullptr;
        if (!e) continue;  // never: a count never exceeds the entries
        e->SetGlobalIndex(g);
        ledEntries.push_back(e);
    }
}

// Expects ledCounts and totalLeds to be up to date. Each step starts by clearing what it derived
// before, so calling this again without a change gives the same numbering.
void IndexConvereter::Rebuild() {
    NumberSyncIndices();
    BuildLedPositions();
    BuildLedEntryList();
}
