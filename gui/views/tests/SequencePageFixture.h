// A model for the sequence pages' tests: the desktop program's own device
// aggregator, filled from a capability document of a Group whose LEDs lie on
// the given devices, so that the synchronized count and the Group's
// children are the model's own. The pages read it instead of the
// process-wide model while the fixture lives.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceAggregator.h"
#include "DmiHelp.h"
#include "DeviceMaster.h"
#include "LiroBaseView.h"
#include "LiroDeviceDotPushButton.h"
#include "ModeSetting.h"
#include "ModelText.h"
#include "ServiceMediatorClient.h"

#include <tinyxml2.h>

namespace seqtest {

// The maker-PC check reads no firmware tables while it lives (in the test
// build they would come from the rig): the check answers "not the maker's
// desktop".
struct NoFirmwareTables {
    NoFirmwareTables() {
        vx::SetSmbiosSource([](std::vector<uint8_t>&) { return vx::SmbiosQuery::Absent; });
    }
    ~NoFirmwareTables() { vx::SetSmbiosSource(nullptr); }
};

class CapabilityClient : public ServiceMediatorClient {
public:
    void SetProfile(const std::wstring&, const std::wstring&) override {}
    void QueryAllDeviceCap(std::wstring& out) override { out = liro_model::WidenBytes(capability); }
    void QueryAllDeviceStatus(std::wstring&) override {}
    void GetProfile(const std::wstring&, std::wstring&) override {}
    std::string capability;
};

inline int NoMakerDesktop() { return 0; }
inline int AnyBoard() { return 0; }

// Device location numbers: 0 a board zone ("Mainboard"), 1001 "Vga",
// 1004 "Dram".
struct GroupMember {
    int location;
    const char* name;
};

class GroupModel {
public:
    GroupModel() {
        SetDotPlatformProbes({&AnyBoard, &NoMakerDesktop});
        LiroBaseView::SetAggregator(&aggregator);
    }
    ~GroupModel() {
        LiroBaseView::SetAggregator(nullptr);
        SetDotPlatformProbes({});
    }

    // Rebuilds the model: the Group with one LED per member, no settings.
    DeviceMaster* Load(const std::vector<GroupMember>& members) {
        std::string leds;
        int key = 0;
        for (const GroupMember& m : members) {
            leds += "<led key=\"" + std::to_string(key++) + "\"><location>" + std::to_string(m.location) +
                    "</location><locationname>" + m.name + "</locationname><type>0</type></led>";
        }
        client.capability = "<root><header>BRENLO_LIRO</header><funcid>2</funcid><device key=\"Group\"><ledlist>"
                            "<ledcount>0</ledcount>" + leds + "</ledlist><ecmodelist></ecmodelist></device></root>";
        aggregator.LoadCapability();
        return aggregator.GetGroupDevice();
    }

    // The Group's working and loaded settings, and each LED's, as a status
    // of the given values would leave them.
    static void Fill(DeviceMaster* group, int effectSpeed, std::map<std::string, int32_t> pathOrder,
                     std::vector<int> states = {0}) {
        auto setting = std::make_unique<ModeSetting>();
        setting->effectSpeed = effectSpeed;
        setting->pathOrder = std::move(pathOrder);
        group->SetLoadedSetting(std::make_unique<ModeSetting>(*setting));
        group->SetSetting(std::move(setting));
        float hue = 0.0f;
        for (DeviceLed* led : group->GetLeds()) {
            auto s = std::make_unique<ModeSetting>();
            s->hue = hue;
            s->saturation = 1.0f;
            s->lightness = 0.5f;
            hue += 0.25f;
            for (int state : states) {
                led->SetLoadedSetting(std::make_unique<ModeSetting>(*s), state);
                led->SetSetting(std::make_unique<ModeSetting>(*s), state);
            }
        }
    }

    NoFirmwareTables noTables;
    CapabilityClient client;
    DeviceAggregator aggregator{&client};
};

// The model's Group with one synchronized device (a board zone and the
// chipset both lie on the board), and with two (the board and a card).
inline const std::vector<GroupMember> kOne = {{0, "AURA"}, {3, "PCH"}};
inline const std::vector<GroupMember> kTwo = {{0, "AURA"}, {1001, "Vga"}};

// The test of one page: the model while the test lives, and the page built
// and shown as the main window shows it (power on and the page's first
// effect unless the test says otherwise).
template <class Page, int kEffect>
class PageFixture : public ::testing::Test {
protected:
    std::unique_ptr<Page> Show(DeviceMaster* device, DeviceAlignment alignment, PowerState state = 1,
                               int effect = kEffect) {
        auto view = std::make_unique<Page>(nullptr, device, alignment, state, effect);
        view->ShowView(false);
        return view;
    }
    GroupModel model;
};

// The mode element of a printed profile document; null when it has none.
class ProfileDocument {
public:
    explicit ProfileDocument(const std::string& text) { document.Parse(text.c_str()); }
    const tinyxml2::XMLElement* Device() const {
        const tinyxml2::XMLElement* root = document.FirstChildElement("root");
        return root ? root->FirstChildElement("device") : nullptr;
    }
    const tinyxml2::XMLElement* Scene() const {
        return Device() ? Device()->FirstChildElement("scene") : nullptr;
    }
    const tinyxml2::XMLElement* Mode() const { return Scene() ? Scene()->FirstChildElement("mode") : nullptr; }
    bool Has(const char* name) const { return Mode() && Mode()->FirstChildElement(name); }
    std::string Text(const char* name) const {
        const tinyxml2::XMLElement* e = Mode() ? Mode()->FirstChildElement(name) : nullptr;
        return e && e->GetText() ? e->GetText() : "";
    }
    // The order children of effect_path_order, as key=number.
    std::vector<std::string> PathOrder() const {
        std::vector<std::string> out;
        const tinyxml2::XMLElement* path = Mode() ? Mode()->FirstChildElement("effect_path_order") : nullptr;
        for (const tinyxml2::XMLElement* o = path ? path->FirstChildElement("order") : nullptr; o;
             o = o->NextSiblingElement("order"))
            out.push_back(std::string(o->Attribute("key") ? o->Attribute("key") : "") + "=" +
                          (o->GetText() ? o->GetText() : ""));
        return out;
    }
    int LedCount() const {
        int n = 0;
        for (const tinyxml2::XMLElement* e = Mode() ? Mode()->FirstChildElement("led") : nullptr; e;
             e = e->NextSiblingElement("led"))
            ++n;
        return n;
    }
    std::string LedText(int index, const char* name) const {
        const tinyxml2::XMLElement* e = Mode() ? Mode()->FirstChildElement("led") : nullptr;
        for (int i = 0; e && i < index; ++i) e = e->NextSiblingElement("led");
        const tinyxml2::XMLElement* v = e ? e->FirstChildElement(name) : nullptr;
        return v && v->GetText() ? v->GetText() : "";
    }
    std::string DeviceKey() const {
        const tinyxml2::XMLElement* device = Device();
        return device && device->Attribute("key") ? device->Attribute("key") : "";
    }
    std::string State() const {
        const tinyxml2::XMLElement* state = Scene() ? Scene()->FirstChildElement("state") : nullptr;
        return state && state->GetText() ? state->GetText() : "";
    }
    std::string ModeKey() const { return Mode() && Mode()->Attribute("key") ? Mode()->Attribute("key") : ""; }

    tinyxml2::XMLDocument document;
};

}  // namespace seqtest
