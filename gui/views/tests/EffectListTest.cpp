// The effect lists of both tabs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLayout>
#include <QTest>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "DeviceMaster.h"
#include "EcModeList.h"
#include "LiroEffectButton.h"
#include "LiroEffectButtonGroup.h"
#include "QtTestApp.h"

namespace {

using Selection = std::tuple<DeviceAlignment, PowerState, std::string, std::string>;

// Builds a device that passes `key` as both constructor arguments, so a test can compare
// GetDeviceName with the key. Modes are added in the order given, which leaves each caller free to
// hand them over unsorted.
std::unique_ptr<DeviceMaster> DeviceWithModes(const std::string& key,
                                              const std::vector<std::pair<std::string, std::string>>& modes) {
    auto device = std::make_unique<DeviceMaster>(key, key);
    // The mode list keeps a raw pointer to its device. Returning the unique_ptr moves only the
    // handle, so the device stays at this address.
    auto list = std::make_unique<EcModeList>(device.get());
    for (const auto& [id, name] : modes) list->Add(std::make_unique<EcMode>(id, name));
    device->SetModeList(std::move(list));
    return device;
}

// Each test calls Make first, because `list` is null until then, and fills the list afterwards
// with Rebuild or SetDevice. Whatever the list announces lands in `selections`, so a test can
// check how often a choice was reported as well as its contents.
class EffectList : public ::testing::Test {
protected:
    void Make(DeviceAlignment alignment) {
        list = new LiroEffectButtonGroup(&window, alignment);
        // Connected before the first Rebuild, so an announcement made while the list fills would
        // be recorded too. Without a receiver object the connection lasts as long as `list`, and a
        // second Make has to connect again.
        QObject::connect(list, &LiroEffectButtonGroup::EffectSelected,
                         [this](DeviceAlignment a, PowerState ps, std::string id, std::string name) {
                             selections.emplace_back(a, ps, id, name);
                         });
        window.resize(400, 700);
        window.setStyleSheet("background-color:#141414;");  // the main window's dark backdrop
        window.show();
    }
    std::vector<std::string> Ids() const {
        std::vector<std::string> out;
        for (const LiroEffectButton* b : list->GetButtons()) out.push_back(b->GetEffectId());
        return out;
    }

    // Parent of the list, which it deletes on destruction unless a test has already deleted it.
    QWidget window;
    LiroEffectButtonGroup* list = nullptr;
    std::vector<Selection> selections;
    // Deliberately out of order, with ids that tell numeric from text sorting: as numbers they run
    // 1, 4, 19, 101, as text they would run 1, 101, 19, 4.
    std::unique_ptr<DeviceMaster> device =
        DeviceWithModes("Group", {{"19", "Music"}, {"1", "Static"}, {"101", "Off"}, {"4", "Strobing"}});
};

TEST_F(EffectList, ModesInAscendingIdWithTheirNames) {
    Make(-1);
    list->Rebuild(device.get(), 1);
    QCoreApplication::processEvents();  // the layout shows new entries from the event loop
    // Forces pending geometry to be computed now; the position checks below would otherwise depend
    // on when the layout runs.
    list->layout()->activate();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "4", "19", "101"}));
    const std::vector<std::string> names = {"Static", "Strobing", "Music", "Off"};
    for (size_t i = 0; i < names.size(); ++i) {
        LiroEffectButton* b = list->GetButtons()[i];
        EXPECT_EQ(b->GetEffectName(), names[i]);
        EXPECT_EQ(b->text().toStdString(), names[i]);
        EXPECT_EQ(b->size(), QSize(179, 33));
        EXPECT_TRUE(b->isCheckable() && b->autoExclusive() && b->isFlat());
        // Filling the list selects nothing, which the null current button below confirms.
        EXPECT_FALSE(b->isChecked());
        EXPECT_EQ(b->x(), 0);
        // With no caption the first entry sits at 0 and each further one is a button height lower:
        // 0, 33, 66, 99.
        EXPECT_EQ(b->y(), 33 * static_cast<int>(i)) << "stacked from the top";
    }
    EXPECT_EQ(list->GetDeviceMaster(), device.get());
    EXPECT_EQ(list->GetDeviceName(), "Group");
    EXPECT_EQ(list->GetCurrentButton(), nullptr);
}

TEST_F(EffectList, ClicksAnnounceEachNewChoiceOnce) {
    Make(-1);
    list->Rebuild(device.get(), 1);
    // Index 1 is id 4, since the buttons are in ascending order and not in the order the fixture
    // adds them.
    LiroEffectButton* strobing = list->GetButtons()[1];
    QTest::mouseClick(strobing, Qt::LeftButton);
    // The second click hits an entry that is already checked. Auto-exclusive buttons keep it
    // checked, and no second announcement may follow.
    QTest::mouseClick(strobing, Qt::LeftButton);
    ASSERT_EQ(selections.size(), 1u);
    // The alignment comes from Make and the power state from Rebuild; the button supplies only the
    // id and the name.
    EXPECT_EQ(selections[0], Selection(-1, 1, "4", "Strobing"));
    EXPECT_TRUE(strobing->isChecked());
    QTest::mouseClick(list->GetButtons()[3], Qt::LeftButton);
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[1], Selection(-1, 1, "101", "Off"));
    EXPECT_FALSE(strobing->isChecked());
}

TEST_F(EffectList, SelectEffectAnnouncesAlsoTheCheckedOneAndIgnoresUnknownIds) {
    Make(0);
    list->Rebuild(device.get(), 2);
    list->SelectEffect("19");
    // Unlike a repeated click, a repeated call does announce again. Of the four calls the two with
    // "19" count, while "7" and "019" match no entry, hence two selections.
    list->SelectEffect("19");
    list->SelectEffect("7");
    list->SelectEffect("019");  // ids are compared as written
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[0], Selection(0, 2, "19", "Music"));
    EXPECT_EQ(selections[1], selections[0]);
    EXPECT_TRUE(list->GetButtons()[2]->isChecked());
    EXPECT_EQ(list->GetCurrentButton(), list->GetButtons()[2]);
    QTest::mouseClick(list->GetButtons()[2], Qt::LeftButton);
    EXPECT_EQ(selections.size(), 2u) << "a click on the selected entry announces nothing";
}

TEST_F(EffectList, RebuildClearsTheChoiceAndSetDeviceKeepsTheButtons) {
    Make(0);
    list->Rebuild(device.get(), 1);
    list->SelectEffect("1");
    auto other = DeviceWithModes("Mainboard", {{"2", "Breathing"}});
    // With false as the last argument, device and power state change while the old buttons stay,
    // along with the checked "1" that the new device does not offer.
    list->SetDevice(other.get(), 2, false);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "4", "19", "101"}));
    EXPECT_EQ(list->GetDeviceMaster(), other.get());
    EXPECT_EQ(list->GetDeviceName(), "Mainboard");
    EXPECT_EQ(list->GetPowerState(), 2);
    EXPECT_TRUE(list->GetButtons()[0]->isChecked());
    // With true the buttons are rebuilt from the new device, and the earlier choice is dropped
    // with them.
    list->SetDevice(other.get(), 1, true);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(list->GetCurrentButton(), nullptr);
    EXPECT_FALSE(list->GetButtons()[0]->isChecked());
    // OnDeviceChanged rebuilds as well: the single entry gives way to the four of the fixture's
    // device.
    list->OnDeviceChanged(device.get(), 2);
    EXPECT_EQ(Ids().size(), 4u);
    EXPECT_EQ(list->GetDeviceMaster(), device.get());
}

// A reload without a Group device hands the list a null device, and a
// device may come without a mode list: both give an empty list.
TEST_F(EffectList, ANullDeviceOrOneWithoutModesGivesAnEmptyList) {
    Make(-1);
    // Filled first, so that the null device has four buttons to remove.
    list->Rebuild(device.get(), 1);
    list->Rebuild(nullptr, 1);
    EXPECT_TRUE(list->GetButtons().empty());
    EXPECT_EQ(list->GetDeviceMaster(), nullptr);
    EXPECT_EQ(list->GetDeviceName(), "");
    // Never given a mode list. Its name must still reach the list even though there are no entries
    // to show.
    DeviceMaster bare("Vga", "Vga");
    list->Rebuild(&bare, 1);
    EXPECT_TRUE(list->GetButtons().empty());
    EXPECT_EQ(list->GetDeviceName(), "Vga");
    // Takes the null device through SetDevice as well, with the rebuild requested.
    list->SetDevice(nullptr, 1, true);
    EXPECT_TRUE(list->GetButtons().empty());
    // With no entries there is nothing to match, so the call returns without an announcement.
    list->SelectEffect("1");
    EXPECT_TRUE(selections.empty());
}

TEST_F(EffectList, GeometryOfBothTabsAndTheCaptionOfTheIndependentOne) {
    Make(-1);
    // 97 + 603 = 700, so the list ends at the window's lower edge. With alignment 0 it starts
    // lower but ends at the same place: 154 + 546 = 700.
    EXPECT_EQ(list->geometry(), QRect(0, 97, 181, 603));
    EXPECT_EQ(list->GetCaptionButton(), nullptr);
    list->Rebuild(device.get(), 2);
    EXPECT_EQ(list->GetPowerState(), 2);
    // Makes room for the second list in the same window. Deleting a child also removes it from its
    // parent, so the window will not delete it again.
    delete list;

    Make(0);
    EXPECT_EQ(list->geometry(), QRect(0, 154, 181, 546));
    QPushButton* caption = list->GetCaptionButton();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->parentWidget()->size(), QSize(178, 32));
    EXPECT_EQ(caption->geometry(), QRect(0, 0, 178, 32));
    EXPECT_TRUE(caption->isFlat());
    // Compared with the sheet for the scheme in force, so the check holds whichever colours the
    // running machine gets.
    EXPECT_EQ(caption->styleSheet().toStdString(), LiroEffectButtonGroup::EffectHeaderStyleSheet(IsRedColorScheme()));
    list->Rebuild(device.get(), 1);
    QCoreApplication::processEvents();  // the layout shows new entries from the event loop
    list->layout()->activate();
    // 32 is the height of the caption's container; without a caption the first entry starts at 0.
    EXPECT_EQ(list->GetButtons()[0]->y(), 32) << "the entries start under the caption";
    struct Case {
        PowerState ps;
        const char* caption;
    };
    // Only 2 reads POWER OFF; 0 and 3 fall under POWER ON like 1. The closing 2 checks the way
    // back and leaves the state that the selection below must carry.
    const Case cases[] = {{2, "POWER OFF"}, {1, "POWER ON"}, {0, "POWER ON"}, {3, "POWER ON"}, {2, "POWER OFF"}};
    for (const Case& c : cases) {
        list->SetPowerState(c.ps);
        EXPECT_EQ(caption->text().toStdString(), c.caption) << c.ps;
        EXPECT_EQ(list->GetPowerState(), c.ps);
    }
    list->SelectEffect("101");
    ASSERT_EQ(selections.size(), 1u);
    // The state is the one from the last SetPowerState, not the 1 passed to Rebuild.
    EXPECT_EQ(std::get<1>(selections[0]), 2);
    guitest::SaveScreenshot(&window, "effect-list-independent");
}

TEST(EffectListScheme, RedOnTheMakersDesktopsAndOnBoardTypesZeroAndOne) {
    struct Case {
        int desktop, board;
        bool red;
    };
    // Desktop 1 is red with either board tried, even -1. Desktop 0 depends on the board: 0 and 1
    // are red, while 2, 3 and -1 are not. Passing both values in keeps the cases independent of
    // the machine.
    const Case cases[] = {{1, -1, true}, {1, 3, true}, {0, 0, true}, {0, 1, true},
                          {0, 2, false}, {0, 3, false}, {0, -1, false}, {2, 2, false}};
    for (const Case& c : cases) EXPECT_EQ(IsRedColorScheme(c.desktop, c.board), c.red) << c.desktop << c.board;
    EXPECT_NE(LiroEffectButtonGroup::EffectHeaderStyleSheet(true).find("color:#ff3326;"), std::string::npos);
    EXPECT_NE(LiroEffectButtonGroup::EffectHeaderStyleSheet(false).find("color:#137fca;"), std::string::npos);
}

}  // namespace
