/*
 * Populates the rig's DIMM slots with emulated SPD EEPROMs and, for lit modules, LED chips. Load
 * turns each slot of the rig file into a DimmSpec and passes it to Add, which checks it, builds
 * the SPD image and attaches the EEPROM to its SMBus segment. Images above 256 bytes also need the
 * page state from PagesOf, shared by the whole segment. The SPD, page-select and placeholder
 * devices are remembered in m_attached, so that the destructor can take them off their segments
 * again.
 */
#include "Dimm.h"

#include <stdexcept>

namespace sim {

DimmBank::~DimmBank() {
    // A device that no longer has a segment is skipped, as there is nothing to detach it from.
    for (auto& [segment, device] : m_attached)
        if (device->Segment()) device->Segment()->Detach(device.get());
}

DimmBank& DimmBank::Of(Rig& rig) {
    if (DimmBank* bank = rig.Find<DimmBank>()) return *bank;
    return rig.Add(std::make_shared<DimmBank>(rig));
}

// The two page-select devices are attached once per segment, when its first large image arrives.
// They and the EEPROMs share one state object, so a page selection applies to the whole segment,
// as on a real DDR4 bus.
std::shared_ptr<SpdPageState> DimmBank::PagesOf(const std::string& segment) {
    auto& pages = m_pages[segment];
    if (!pages) {
        pages = std::make_shared<SpdPageState>();
        SmbusSegment& seg = m_rig.Segment(segment);
        for (int page = 0; page < 2; ++page) {
            auto select = std::make_shared<SpdPageSelect>(page, pages);
            seg.Attach(page == 0 ? kSpdPage0Address : kSpdPage1Address, select);
            m_attached.emplace_back(segment, select);
        }
    }
    return pages;
}

DimmModule& DimmBank::Add(const DimmSpec& spec) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (spec.segment.empty()) throw std::runtime_error("DIMM slot " + std::to_string(spec.slot) + " has no segment");
    // Index 15 gives the last address, 0xA0 + 2 * 15 = 0xBE.
    if (spec.index > 15) throw std::runtime_error("DIMM SPD index above 15");
    if (FindSlot(spec.slot)) throw std::runtime_error("DIMM slot " + std::to_string(spec.slot) + " given twice");
    // Empty slots have no EEPROM and so reserve no index. The same index on two different segments
    // is allowed.
    for (const auto& m : m_modules)
        if (m->m_spd && spec.type != 0 && m->m_spec.segment == spec.segment && m->m_spec.index == spec.index)
            throw std::runtime_error("two DIMMs share SPD index " + std::to_string(spec.index));

    auto module = std::make_unique<DimmModule>();
    module->m_spec = spec;
    if (spec.type != 0) {
        std::vector<uint8_t> image = MakeSpdImage(spec.type, spec.led);
        for (const auto& [offset, value] : spec.spd) {
            // Thrown before anything is attached, so a bad override leaves the bank and the bus as
            // they were.
            if (offset >= image.size()) throw std::runtime_error("SPD byte " + std::to_string(offset) + " beyond the image");
            image[offset] = value;
        }
        std::shared_ptr<SpdPageState> pages;
        // One command byte reaches only 256 bytes, so larger images need paging: offset 496 is
        // byte 240 of page 1. The size must be read here, before the image is moved into the
        // EEPROM.
        if (image.size() > 256) pages = PagesOf(spec.segment);
        module->m_spd = std::make_shared<SpdEeprom>(std::move(image), pages);
        m_rig.Segment(spec.segment).Attach(SpdAddressOfIndex(spec.index), module->m_spd);
        m_attached.emplace_back(spec.segment, module->m_spd);
        if (spec.led) {
            LedChipConfig chip;
            chip.name = "dimm" + std::to_string(spec.slot);
            chip.segment = spec.segment;
            chip.address = spec.chipAddress;
            chip.reportedCount = spec.reportedCount;
            chip.effectMask = spec.effectMask;
            // The chip is tied to the module's SPD index, not its slot number, while its name and
            // LED names use the slot, as in "DIMM4 LED1".
            chip.moduleIndex = static_cast<int>(spec.index);
            for (int i = 0; i < kDimmLedCount; ++i)
                chip.leds.push_back({"DIMM" + std::to_string(spec.slot) + " LED" + std::to_string(i + 1), kDimmLedLocation});
            module->m_chip = LedChip::Add(m_rig, std::move(chip));
        }
    }
    // The vector holds pointers, so the returned reference stays valid as more modules are added.
    m_modules.push_back(std::move(module));
    return *m_modules.back();
}

void DimmBank::Occupy(const std::string& segment, uint8_t address) {
    auto device = std::make_shared<OccupiedAddress>();
    m_rig.Segment(segment).Attach(address, device);
    m_attached.emplace_back(segment, device);
}

DimmModule* DimmBank::FindSlot(unsigned slot) const {
    for (const auto& m : m_modules)
        if (m->m_spec.slot == slot) return m.get();
    return nullptr;
}

void DimmBank::Load(Rig& rig, const json& section) {
    if (!section.is_object()) throw std::runtime_error("\"dimms\" is an object");
    DimmBank& bank = Of(rig);
    const std::string defaultSegment = section.value("segment", std::string());
    for (const json& s : section.value("slots", json::array())) {
        DimmSpec spec;
        spec.slot = static_cast<unsigned>(JsonNumber(s.at("slot")));
        spec.segment = s.value("segment", defaultSegment);
        // Without an "index" the slot number is used, so a slot above 15 has to give one. Add
        // applies this limit to empty slots as well, and also requires a segment for them.
        spec.index = s.contains("index") ? static_cast<unsigned>(JsonNumber(s["index"])) : spec.slot;
        const std::string type = s.value("type", std::string("empty"));
        spec.type = type == "empty" ? 0 : SpdTypeFromName(type);
        spec.led = s.value("led", false);
        if (s.contains("chipAddress")) spec.chipAddress = static_cast<uint8_t>(JsonNumber(s["chipAddress"]));
        if (s.contains("count")) spec.reportedCount = static_cast<int>(JsonNumber(s["count"]));
        if (s.contains("effectMask")) spec.effectMask = static_cast<uint16_t>(JsonNumber(s["effectMask"]));
        if (s.contains("spd"))
            for (auto it = s["spd"].begin(); it != s["spd"].end(); ++it)
                spec.spd[static_cast<unsigned>(JsonNumber(json(it.key())))] = static_cast<uint8_t>(JsonNumber(it.value()));
        bank.Add(spec);
    }
    for (const json& a : section.value("occupied", json::array())) {
        // These entries are bare addresses with no segment of their own, so the section's default
        // is the only one they can use.
        if (defaultSegment.empty()) throw std::runtime_error("\"occupied\" needs the section's segment");
        bank.Occupy(defaultSegment, static_cast<uint8_t>(JsonNumber(a)));
    }
}

namespace {
const Rig::SectionRegistrar kDimmSection("dimms", &DimmBank::Load, 200);
}

}  // namespace sim
