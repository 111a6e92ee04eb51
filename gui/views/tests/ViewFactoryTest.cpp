// The view factory: the page of every effect id with its description, one
// page per request and per message, the power-off message, and the pages
// kept pointing at the model over capability reloads and page deletions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroColorCycleView.h"
#include "LiroDeviceDotPushButton.h"
#include "LiroMusicView.h"
#include "LiroNullView.h"
#include "LiroSpeedSlider.h"
#include "LiroTemperatureView.h"
#include "LiroViewFactory.h"
#include "LiroWaveView.h"
#include "ModeSetting.h"
#include "ModelText.h"
#include "QtTestApp.h"
#include "ServiceMediatorClient.h"

namespace {

class DocumentClient : public ServiceMediatorClient {
public:
    void SetProfile(const std::wstring&, const std::wstring&) override {}
    void QueryAllDeviceCap(std::wstring& out) override { out = liro_model::WidenBytes(capability); }
    void QueryAllDeviceStatus(std::wstring& out) override { out = liro_model::WidenBytes(status); }
    void GetProfile(const std::wstring&, std::wstring&) override {}
    std::string capability, status;
};

std::string CapLed(int key, int location, const std::string& name, int type) {
    return "<led key=\"" + std::to_string(key) + "\"><location>" + std::to_string(location) +
           "</location><locationname>" + name + "</locationname><type>" + std::to_string(type) + "</type></led>";
}

std::string CapDevice(const std::string& key, const std::string& leds) {
    return "<device key=\"" + key + "\"><ledlist><ledcount>0</ledcount>" + leds +
           "</ledlist><ecmodelist></ecmodelist></device>";
}

std::string Root(const std::string& devices) {
    return "<root><header>BRENLO_LIRO</header><funcid>2</funcid>" + devices + "</root>";
}

// A board of a zone and an RGB header (or two headers), a graphics card in
// the group, and a device of its own outside the group unless left out.
std::string Capability(bool headerOnly, bool withStrip) {
    const std::string board = CapLed(0, 0, "AURA", headerOnly ? 1 : 0) + CapLed(1, 6, "RGB_HEADER", 1);
    return Root(CapDevice("Group", board + CapLed(2, 1001, "Vga", -1)) + CapDevice("Mainboard", board) +
                (withStrip ? CapDevice("Strip", CapLed(0, 1001, "Strip", -1)) : ""));
}

std::string StatusLed(int key) {
    return "<led key=\"" + std::to_string(key) +
           "\"><color>255</color><hue>0</hue><saturation>1</saturation><lightness>0.5</lightness>"
           "<speed>0</speed><direction>0</direction></led>";
}

// The Group's power-on scene with the speed and music mode last applied.
std::string Status(int effectSpeed, int musicIndex) {
    return Root("<device key=\"Group\"><isenabled>1</isenabled><scene><state>S0</state><mode key=\"18\">"
                "<effect_speed>" + std::to_string(effectSpeed) + "</effect_speed><music_index>" +
                std::to_string(musicIndex) + "</music_index>" + StatusLed(0) + StatusLed(1) + StatusLed(2) +
                "</mode></scene><scene><state>Non-S0</state><mode key=\"1\">" + StatusLed(0) + StatusLed(1) +
                "</mode></scene></device>");
}

int NoMakerDesktop() { return 0; }
int AnyBoard() { return 0; }

// A model of the test's own, read by the pages and the factory.
class FactoryOnModel : public ::testing::Test {
protected:
    void SetUp() override {
        SetDotPlatformProbes({&AnyBoard, &NoMakerDesktop});
        LiroBaseView::SetAggregator(&aggregator);
        Load(Capability(false, true), Status(1, 5));
        page.resize(1000, 800);
    }
    void TearDown() override {
        factory.reset();
        LiroBaseView::SetAggregator(nullptr);
        SetDotPlatformProbes({});
    }
    void Load(const std::string& capability, const std::string& status) {
        client.capability = capability;
        client.status = status;
        aggregator.LoadCapability();
        aggregator.LoadStatus();
    }
    DeviceMaster* Group() const { return aggregator.GetGroupDevice(); }
    DeviceMaster* Device(const std::string& key) const { return aggregator.GetDeviceMap().at(key); }

    DocumentClient client;
    DeviceAggregator aggregator{&client};
    QWidget page;
    std::unique_ptr<LiroViewFactory> factory = std::make_unique<LiroViewFactory>(&aggregator);
};

// The text a page shows for its description; empty for the other pages.
QString Description(LiroBaseView* view) {
    if (auto* message = qobject_cast<LiroNullView*>(view)) return message->GetMessageLabel()->text();
    if (auto* music = qobject_cast<LiroMusicView*>(view)) return music->GetCaption()->text();
    return QString();
}

TEST_F(FactoryOnModel, EffectIdToPage) {
    const std::string colorCycle =
        "This effect does not require user input. Select APPLY to activate the effect.";
    const std::string sleep =
        "If selected, the motherboard LEDs will not light up in sleep, hibernate and soft off states.";
    const std::string unknown = "[Unknown effect]";
    struct Case {
        int effectId;
        const char* className;
        std::string description;
    } cases[] = {
        {1, "LiroStaticView", ""},     {2, "LiroBreathingView", ""},   {3, "LiroStrobingView", ""},
        {17, "LiroStrobingView", ""},  {4, "LiroColorCycleView", colorCycle},
        {11, "LiroWaveView", ""},      {12, "LiroWaveView", ""},       {13, "LiroWaveView", ""},
        {18, "LiroTemperatureView", ""}, {19, "LiroMusicView", "MODE"}, {101, "LiroSleepView", sleep},
        {8, "LiroCometView", ""},      {10, "LiroCometView", ""},
        {5, "LiroRainbowView", ""},
        {0, "LiroNullView", unknown},  {6, "LiroNullView", unknown},   {7, "LiroNullView", unknown},
        {9, "LiroNullView", unknown},  {14, "LiroNullView", unknown},  {100, "LiroNullView", unknown},
        {-1, "LiroNullView", unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effectId);
        LiroBaseView* view = factory->GetView(&page, Group(), -1, 1, c.effectId);
        ASSERT_NE(view, nullptr);
        EXPECT_STREQ(view->metaObject()->className(), c.className);
        EXPECT_EQ(Description(view), QString::fromStdString(c.description));
        EXPECT_EQ(LiroViewFactory::DescriptionOf(c.effectId), c.description);
        EXPECT_EQ(view->GetParentWidget(), &page);
        if (c.description == unknown) {
            // A message page: no device, synchronized tab, no effect.
            EXPECT_EQ(view->GetDeviceMaster(), nullptr);
            EXPECT_EQ(view->GetDeviceAlignment(), -1);
            EXPECT_EQ(view->GetPowerState(), 0);
            EXPECT_EQ(view->GetEffectId(), -1);
            EXPECT_EQ(view->GetXmlProfile(), "");
        } else {
            EXPECT_EQ(view->GetDeviceMaster(), Group());
            EXPECT_EQ(view->GetEffectId(), c.effectId);
        }
    }
}

TEST_F(FactoryOnModel, Effect13HidesTheGroupSpeedOnTheSynchronizedTab) {
    ASSERT_EQ(aggregator.CountDevicesInGroup(), 2) << "group mode";
    for (int effectId : {11, 12, 13}) {
        SCOPED_TRACE(effectId);
        auto* wave = qobject_cast<LiroWaveView*>(factory->GetView(&page, Group(), -1, 1, effectId));
        ASSERT_NE(wave, nullptr);
        ASSERT_NE(wave->GetSpeedSlider(), nullptr);
        EXPECT_EQ(wave->GetSpeedSlider()->isHidden(), effectId == 13);
    }
}

TEST_F(FactoryOnModel, OnePagePerRequest) {
    LiroBaseView* first = factory->GetView(&page, Group(), -1, 1, 2);
    const size_t kept = factory->CachedViews().size();
    EXPECT_EQ(factory->GetView(&page, Group(), -1, 1, 2), first);
    EXPECT_EQ(factory->CachedViews().size(), kept) << "nothing new made";
    EXPECT_EQ(factory->FindCachedView(&page, Group(), -1, 1, 2), first);

    QWidget otherPage;
    LiroBaseView* others[] = {
        factory->GetView(&page, Group(), 1, 1, 2),        factory->GetView(&page, Group(), -1, 2, 2),
        factory->GetView(&otherPage, Group(), -1, 1, 2), factory->GetView(&page, Group(), -1, 1, 1),
        factory->GetView(&page, Device("Strip"), -1, 1, 2),
    };
    for (LiroBaseView* other : others) EXPECT_NE(other, first);
    EXPECT_EQ(factory->CachedViews().size(), kept + std::size(others));

    // A null device is a device named "": its own page, never the Group's.
    LiroBaseView* noDevice = factory->GetView(&page, nullptr, -1, 1, 18);
    EXPECT_EQ(noDevice->GetDeviceName(), "");
    EXPECT_EQ(factory->GetView(&page, nullptr, -1, 1, 18), noDevice);
    EXPECT_NE(factory->GetView(&page, Group(), -1, 1, 18), noDevice);
}

TEST_F(FactoryOnModel, OneMessagePagePerPageAndText) {
    LiroBaseView* unknown = factory->GetView(&page, Group(), -1, 1, 6);
    const size_t kept = factory->CachedViews().size();
    for (int effectId : {6, 7, 9, 6, 42}) EXPECT_EQ(factory->GetView(&page, Group(), 0, 1, effectId), unknown);
    EXPECT_EQ(factory->CachedViews().size(), kept) << "a header-only board asks on every effect";

    QWidget otherPage;
    LiroBaseView* elsewhere = factory->GetView(&otherPage, Group(), -1, 1, 6);
    EXPECT_NE(elsewhere, unknown);
    EXPECT_EQ(elsewhere->GetParentWidget(), &otherPage);
    // The message page is not an effect page of any request.
    EXPECT_EQ(factory->FindCachedView(&page, nullptr, -1, 0, -1), nullptr);
}

TEST_F(FactoryOnModel, PowerOffMessageOnAHeaderOnlyBoard) {
    const QString powerOff = "Service is not available under the POWER OFF state on this motherboard.";
    // A board with a zone that is not a header: the effect's own page.
    EXPECT_STREQ(factory->GetView(&page, Device("Mainboard"), 0, 2, 1)->metaObject()->className(), "LiroStaticView");

    Load(Capability(true, true), Status(1, 5));
    ASSERT_TRUE(aggregator.IsMainboardHeaderOnly());
    LiroBaseView* message = factory->GetView(&page, Device("Mainboard"), 0, 2, 2);
    EXPECT_STREQ(message->metaObject()->className(), "LiroNullView");
    EXPECT_EQ(Description(message), powerOff);
    EXPECT_EQ(message->GetXmlProfile(), "");
    EXPECT_EQ(message->geometry(), QRect(181, 203, 679, 497)) << "the synchronized tab's geometry";
    for (int effectId : {4, 19, 101, 6}) EXPECT_EQ(factory->GetView(&page, Device("Mainboard"), 0, 2, effectId), message);
    // Power on, another device, or no device: no message.
    EXPECT_STREQ(factory->GetView(&page, Device("Mainboard"), 0, 1, 2)->metaObject()->className(),
                 "LiroBreathingView");
    EXPECT_STREQ(factory->GetView(&page, Device("Strip"), 0, 2, 2)->metaObject()->className(), "LiroBreathingView");
    EXPECT_STREQ(factory->GetView(&page, nullptr, 0, 2, 2)->metaObject()->className(), "LiroBreathingView");

    page.show();
    message->ShowView(false);
    guitest::SaveScreenshot(&page, "factory_power_off_message");
}

// Every capability reload frees the records; the pages follow by name,
// without being asked for again.
TEST_F(FactoryOnModel, PagesFollowTheRebuiltModel) {
    auto* temperature = qobject_cast<LiroTemperatureView*>(factory->GetView(&page, Group(), -1, 1, 18));
    auto* music = qobject_cast<LiroMusicView*>(factory->GetView(&page, Group(), -1, 1, 19));
    LiroBaseView* strip = factory->GetView(&page, Device("Strip"), 0, 1, 1);
    LiroBaseView* unknown = factory->GetView(&page, Group(), -1, 1, 6);
    ASSERT_TRUE(temperature && music);
    temperature->ShowView(false);
    music->ShowView(false);
    EXPECT_EQ(temperature->GetSpeed(), 1);
    EXPECT_EQ(music->GetMusicIndex(), 5);

    QSignalSpy lost(factory.get(), &LiroViewFactory::ViewDeviceLost);
    QSignalSpy repointed(factory.get(), &LiroViewFactory::ViewsRepointed);
    const DeviceMaster* oldGroup = Group();
    client.capability = Capability(false, true);
    aggregator.LoadCapability();
    ASSERT_NE(Group(), oldGroup);
    EXPECT_EQ(repointed.count(), 1);
    EXPECT_EQ(lost.count(), 0);
    EXPECT_EQ(temperature->GetDeviceMaster(), Group());
    EXPECT_EQ(music->GetDeviceMaster(), Group());
    EXPECT_EQ(strip->GetDeviceMaster(), Device("Strip"));
    EXPECT_EQ(unknown->GetDeviceMaster(), nullptr);
    // No status yet: the controls stay as they were.
    EXPECT_EQ(temperature->GetSpeed(), 1);
    EXPECT_EQ(music->GetMusicIndex(), 5);

    client.status = Status(-1, 2);
    aggregator.LoadStatus();
    EXPECT_EQ(factory->GetView(&page, Group(), -1, 1, 18), temperature);
    temperature->ShowView(false);
    EXPECT_EQ(temperature->GetSpeed(), -1);

    // The strip is gone: its page is hidden, points at nothing,
    // and the main window hears of it.
    strip->show();
    client.capability = Capability(false, false);
    aggregator.LoadCapability();
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(lost.at(0).at(0).value<LiroBaseView*>(), strip);
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(strip->GetDeviceMaster(), nullptr);
    EXPECT_EQ(strip->GetDeviceName(), "Strip");
    EXPECT_EQ(temperature->GetDeviceMaster(), Group());

    // Another reload without it: nothing new to tell. With it: found again.
    aggregator.LoadCapability();
    EXPECT_EQ(lost.count(), 1);
    client.capability = Capability(false, true);
    aggregator.LoadCapability();
    EXPECT_EQ(strip->GetDeviceMaster(), Device("Strip"));
    EXPECT_EQ(factory->GetView(&page, Device("Strip"), 0, 1, 1), strip);
}

// Under AddressSanitizer: a reload that leaves the pages' records or
// settings freed must not leave a page reading them on APPLY.
TEST_F(FactoryOnModel, ApplyAfterAnEmptyReload) {
    auto* temperature = qobject_cast<LiroTemperatureView*>(factory->GetView(&page, Group(), -1, 1, 18));
    auto* music = qobject_cast<LiroMusicView*>(factory->GetView(&page, Group(), -1, 1, 19));
    LiroBaseView* staticPage = factory->GetView(&page, Group(), -1, 1, 1);
    LiroBaseView* sleep = factory->GetView(&page, Device("Mainboard"), 0, 2, 101);
    page.show();
    for (LiroBaseView* view : {static_cast<LiroBaseView*>(temperature), static_cast<LiroBaseView*>(music),
                               staticPage, sleep})
        view->ShowView(false);

    // An empty status: the Group has no loaded setting, the LEDs none.
    client.status = Root("");
    aggregator.LoadStatus();
    ASSERT_EQ(Group()->GetLoadedSetting(), nullptr);
    QTest::mouseClick(music->ButtonOf(2), Qt::LeftButton);
    temperature->ShowView(false);
    music->ShowView(false);
    EXPECT_EQ(temperature->GetSpeed(), 1) << "a missing setting leaves the slider";
    EXPECT_EQ(music->GetMusicIndex(), 2);
    EXPECT_NE(temperature->GetXmlProfile().find("<effect_speed>1</effect_speed>"), std::string::npos);
    EXPECT_NE(music->GetXmlProfile().find("<music_index>2</music_index>"), std::string::npos);
    EXPECT_NE(staticPage->GetXmlProfile().find("<color>na</color>"), std::string::npos);
    EXPECT_FALSE(sleep->GetXmlProfile().empty());

    // An empty capability: every record is gone.
    QSignalSpy lost(factory.get(), &LiroViewFactory::ViewDeviceLost);
    client.capability = Root("");
    aggregator.LoadCapability();
    ASSERT_EQ(Group(), nullptr);
    EXPECT_EQ(lost.count(), 4);
    for (LiroBaseView* view : {static_cast<LiroBaseView*>(temperature), static_cast<LiroBaseView*>(music),
                               staticPage, sleep}) {
        SCOPED_TRACE(view->metaObject()->className());
        EXPECT_EQ(view->GetDeviceMaster(), nullptr);
        EXPECT_TRUE(view->isHidden());
        view->GetXmlProfile();  // APPLY: reads nothing freed
        view->ShowView(false);
    }
    EXPECT_EQ(temperature->GetXmlProfile(), "");
    EXPECT_EQ(music->GetXmlProfile(), "");
}

// A second main window's pages die with it; a new page at the same address
// gets pages of its own.
TEST_F(FactoryOnModel, APageDeletedFirstLeavesTheCache) {
    auto* first = new QWidget;
    QPointer<LiroBaseView> view = factory->GetView(first, Group(), -1, 1, 18);
    QPointer<LiroBaseView> message = factory->GetView(first, Group(), -1, 1, 6);
    const size_t kept = factory->CachedViews().size();
    delete first;
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(message.isNull());
    EXPECT_EQ(factory->CachedViews().size(), kept - 2);

    // Heap pages of the same size: the allocator may well give the old
    // address back, which must not match the dead pages.
    for (int i = 0; i < 4; ++i) {
        auto* again = new QWidget;
        LiroBaseView* fresh = factory->GetView(again, Group(), -1, 1, 18);
        EXPECT_EQ(fresh->parent(), again);
        EXPECT_EQ(factory->GetView(again, Group(), -1, 1, 6)->parent(), again);
        // The reload walks only live pages.
        aggregator.LoadCapability();
        EXPECT_EQ(fresh->GetDeviceMaster(), Group());
        delete again;
    }
    EXPECT_EQ(factory->CachedViews().size(), kept - 2);
}

TEST_F(FactoryOnModel, TheFactoryDeletesThePagesItKeeps) {
    QPointer<LiroBaseView> view = factory->GetView(&page, Group(), -1, 1, 19);
    QPointer<LiroBaseView> message = factory->GetView(&page, Group(), -1, 1, 6);
    factory.reset();
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(message.isNull());
    aggregator.LoadCapability();  // no factory listens any more
}

}  // namespace
