// The device sequence maker in both modes and its dialog, driven while it
// runs modally.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "DmiHelp.h"
#include "LiroDeviceSequenceDialog.h"
#include "LiroDeviceSequenceMaker.h"
#include "MakerDesktopCheck.h"
#include "QtTestApp.h"
#include "SequencePageFixture.h"
#include "SystemVendor.h"
#include "TempDir.h"

namespace {

using Order = std::vector<std::pair<int, std::string>>;

Order Read(const LiroDeviceSequenceMaker& maker) {
    std::vector<DeviceOrderEntry> entries;
    maker.GetOrder(&entries);
    Order out;
    for (const DeviceOrderEntry& e : entries) out.emplace_back(e.order, e.device);
    return out;
}

std::vector<DeviceOrderEntry> Entries(const Order& order) {
    std::vector<DeviceOrderEntry> out;
    for (const auto& [n, name] : order) out.push_back({n, name});
    return out;
}

std::vector<std::string> BoxTexts(const LiroDeviceSequenceMaker& maker) {
    std::vector<std::string> out;
    for (QComboBox* box : maker.NumberBoxes()) out.push_back(box->currentText().toStdString());
    return out;
}

std::vector<std::string> NameTexts(const LiroDeviceSequenceMaker& maker) {
    std::vector<std::string> out;
    for (QLabel* label : maker.NameLabels()) out.push_back(label->text().toStdString());
    return out;
}

template <class T>
T* Child(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class SequenceMaker : public ::testing::Test {
protected:
    void SetUp() override {
        maker.SetMode(1);
        maker.SetNameCheck(&plain);
    }
    seqtest::NoFirmwareTables noTables;
    LiroDeviceSequenceMaker maker{nullptr, 27, 110};
    MakerDesktopCheck plain;  // not the maker's desktop
};

TEST_F(SequenceMaker, SortsByOrderAndReadsBackInBothModes) {
    QSignalSpy changed(&maker, &LiroDeviceSequenceMaker::SequenceSettingChanged);
    maker.SetOrder(Entries({{1, "Vga"}, {0, "Mainboard"}}));
    EXPECT_EQ(maker.SummaryLabel()->text().toStdString(), "  1.Mainboard  2.Vga");
    EXPECT_EQ(NameTexts(maker), (std::vector<std::string>{"Mainboard", "Vga"}));
    EXPECT_EQ(BoxTexts(maker), (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(maker.NumberBoxes().size(), 2u);
    EXPECT_EQ(maker.NumberBoxes()[1]->geometry(), QRect(85, 15, 49, 22));
    EXPECT_EQ(maker.NameLabels()[1]->pos(), QPoint(85, 0));
    EXPECT_EQ(maker.NumberBoxes()[0]->count(), 2);
    const Order expected = {{0, "Mainboard"}, {1, "Vga"}};
    EXPECT_EQ(Read(maker), expected);
    maker.SetMode(0);
    EXPECT_EQ(Read(maker), expected);
    EXPECT_EQ(changed.count(), 0);  // loading is no change by the user
}

TEST_F(SequenceMaker, EqualNumbersShowTheFirstOnesPosition) {
    maker.SetOrder(Entries({{4, "Vga"}, {2, "Mainboard"}, {4, "Dram"}, {9, "Mouse"}}));
    EXPECT_EQ(NameTexts(maker), (std::vector<std::string>{"Mainboard", "Vga", "Dram", "Mouse"}));
    EXPECT_EQ(BoxTexts(maker), (std::vector<std::string>{"1", "2", "2", "4"}));
    EXPECT_EQ(Read(maker), (Order{{0, "Mainboard"}, {1, "Vga"}, {1, "Dram"}, {3, "Mouse"}}));
}

TEST_F(SequenceMaker, NumberBoxesMayShareANumberAndEveryChangeIsSignalled) {
    maker.SetOrder(Entries({{1, "Mainboard"}, {2, "Vga"}}));
    QSignalSpy changed(&maker, &LiroDeviceSequenceMaker::SequenceSettingChanged);
    maker.NumberBoxes()[1]->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Read(maker), (Order{{0, "Mainboard"}, {0, "Vga"}}));
    maker.NumberBoxes()[0]->setCurrentIndex(1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(Read(maker), (Order{{1, "Mainboard"}, {0, "Vga"}}));
}

TEST_F(SequenceMaker, ModesEmptyOrdersAndRebuilds) {
    EXPECT_TRUE(maker.DialogGroup()->isHidden());
    EXPECT_FALSE(maker.NumberBoxGroup()->isHidden());
    maker.SetMode(7);  // ignored
    EXPECT_EQ(maker.Mode(), 1);
    EXPECT_TRUE(maker.DialogGroup()->isHidden());
    maker.SetMode(0);
    EXPECT_FALSE(maker.DialogGroup()->isHidden());
    EXPECT_TRUE(maker.NumberBoxGroup()->isHidden());
    maker.SetMode(1);

    maker.SetOrder(Entries({{0, "Mainboard"}, {1, "Vga"}, {2, "Dram"}}));
    maker.SetOrder({});  // nothing to show: the last order stays
    EXPECT_EQ(maker.NumberBoxes().size(), 3u);
    maker.SetOrder(Entries({{5, "Dram"}, {3, "Vga"}}));
    EXPECT_EQ(maker.NumberBoxes().size(), 2u);
    EXPECT_EQ(maker.NumberBoxGroup()->findChildren<QComboBox*>().size(), 2);  // the old boxes are gone
    EXPECT_EQ(maker.NumberBoxes()[0]->count(), 2);
    EXPECT_EQ(Read(maker), (Order{{0, "Vga"}, {1, "Dram"}}));
    maker.show();
    guitest::SaveScreenshot(&maker, "sequence_number_boxes");
}

TEST(SequenceMakerOnTheMakersDesktop, ShowsDesktopAndReturnsMainboard) {
    testsupport::TempDir dir;
    const std::string vendor = dir.File("sys_vendor");
    testsupport::WriteFile(vendor, "Brenlotec COMPUTER INC.\n");
    SetSystemVendorPath(vendor);
    seqtest::NoFirmwareTables noTables;  // restores the system's source at the end
    vx::SetSmbiosSource([](std::vector<uint8_t>&) { return vx::SmbiosQuery::Unavailable; });
    MakerDesktopCheck desktop;
    SetSystemVendorPath("");
    ASSERT_EQ(desktop.IsMakerDesktop(), 1);

    vx::SetSmbiosSource([](std::vector<uint8_t>&) { return vx::SmbiosQuery::Absent; });
    for (int mode : {0, 1}) {
        LiroDeviceSequenceMaker maker(nullptr, 0, 0);
        maker.SetNameCheck(&desktop);
        maker.SetMode(mode);
        maker.SetOrder(Entries({{1, "Vga"}, {0, "Mainboard"}}));
        EXPECT_EQ(maker.SummaryLabel()->text().toStdString(), "  1.Desktop  2.Vga");
        EXPECT_EQ(NameTexts(maker), (std::vector<std::string>{"Desktop", "Vga"}));
        EXPECT_EQ(Read(maker), (Order{{0, "Mainboard"}, {1, "Vga"}})) << mode;
    }
}

using guitest::WhenModal;

void ClickOpenThen(LiroDeviceSequenceMaker& maker, const std::function<void(QDialog*)>& act) {
    bool ran = false;
    WhenModal([&](QDialog* dialog) {
        EXPECT_EQ(dialog, maker.Dialog());
        EXPECT_TRUE(dialog->isVisible());
        ran = true;
        act(dialog);
    });
    QTest::mouseClick(maker.OpenButton(), Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(maker.Dialog()->isVisible());
}

std::vector<std::string> Items(QDialog* dialog) {
    std::vector<std::string> out;
    static_cast<LiroDeviceSequenceDialog*>(dialog)->GetItems(&out);
    return out;
}

class SequenceDialogMode : public ::testing::Test {
protected:
    void SetUp() override {
        maker.SetNameCheck(&plain);
        maker.SetMode(0);
        maker.SetOrder(Entries({{0, "Mainboard"}, {1, "Vga"}, {2, "Dram"}}));
        maker.show();
    }
    void Click(QDialog* dialog, const char* button) {
        QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
    }
    seqtest::NoFirmwareTables noTables;
    LiroDeviceSequenceMaker maker{nullptr, 0, 0};
    MakerDesktopCheck plain;
    QSignalSpy opened{&maker, &LiroDeviceSequenceMaker::DialogOpened};
    QSignalSpy closed{&maker, &LiroDeviceSequenceMaker::DialogClosed};
    QSignalSpy changed{&maker, &LiroDeviceSequenceMaker::SequenceSettingChanged};
};

TEST_F(SequenceDialogMode, MovesAndOkChangeTheOrder) {
    ClickOpenThen(maker, [&](QDialog* dialog) {
        EXPECT_EQ(opened.count(), 1);
        EXPECT_EQ(closed.count(), 0);
        EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(dialog->parentWidget(), nullptr);
        auto* list = Child<QListWidget>(dialog, "deviceListWidget");
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(Items(dialog), (std::vector<std::string>{"Mainboard", "Vga", "Dram"}));
        Click(dialog, "moveUpButton");  // the first row: nothing
        EXPECT_EQ(Items(dialog), (std::vector<std::string>{"Mainboard", "Vga", "Dram"}));
        Click(dialog, "moveDownButton");
        Click(dialog, "moveDownButton");
        EXPECT_EQ(list->currentRow(), 2);
        Click(dialog, "moveDownButton");  // the last row: nothing
        EXPECT_EQ(Items(dialog), (std::vector<std::string>{"Vga", "Dram", "Mainboard"}));
        list->setCurrentRow(1);
        Click(dialog, "moveUpButton");
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(Items(dialog), (std::vector<std::string>{"Dram", "Vga", "Mainboard"}));
        guitest::SaveScreenshot(dialog, "sequence_dialog");
        Click(dialog, "okButton");
    });
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(maker.SummaryLabel()->text().toStdString(), "  1.Dram  2.Vga  3.Mainboard");
    EXPECT_EQ(Read(maker), (Order{{0, "Dram"}, {1, "Vga"}, {2, "Mainboard"}}));

    // Opened again, the dialog shows the new order.
    ClickOpenThen(maker, [&](QDialog* dialog) {
        EXPECT_EQ(Items(dialog), (std::vector<std::string>{"Dram", "Vga", "Mainboard"}));
        Click(dialog, "okButton");
    });
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(closed.count(), 2);
}

TEST_F(SequenceDialogMode, CancelAndCloseKeepTheOrder) {
    for (const char* button : {"cancelButton", "closeButton"}) {
        opened.clear();
        closed.clear();
        ClickOpenThen(maker, [&](QDialog* dialog) {
            Click(dialog, "moveDownButton");
            EXPECT_EQ(Items(dialog), (std::vector<std::string>{"Vga", "Mainboard", "Dram"}));
            Click(dialog, button);
        });
        EXPECT_EQ(opened.count(), 1) << button;
        EXPECT_EQ(closed.count(), 1) << button;
        EXPECT_EQ(changed.count(), 0) << button;
        EXPECT_EQ(maker.SummaryLabel()->text().toStdString(), "  1.Mainboard  2.Vga  3.Dram");
        EXPECT_EQ(Read(maker), (Order{{0, "Mainboard"}, {1, "Vga"}, {2, "Dram"}}));
    }
}

TEST(SequenceDialog, EmptyListAndItemsReplaced) {
    seqtest::NoFirmwareTables noTables;
    LiroDeviceSequenceDialog dialog;
    EXPECT_EQ(dialog.objectName(), "LiroDeviceSequenceDialog");
    EXPECT_EQ(dialog.size(), QSize(389, 311));
    auto* up = Child<QPushButton>(&dialog, "moveUpButton");
    auto* down = Child<QPushButton>(&dialog, "moveDownButton");
    up->click();  // no rows: nothing, no crash
    down->click();
    std::vector<std::string> out = {"stale"};
    dialog.GetItems(&out);
    EXPECT_TRUE(out.empty());
    dialog.SetItems({"A", "B"});
    dialog.SetItems({"C"});
    dialog.GetItems(&out);
    EXPECT_EQ(out, (std::vector<std::string>{"C"}));
    down->click();
    up->click();
    dialog.GetItems(&out);
    EXPECT_EQ(out, (std::vector<std::string>{"C"}));
}

}  // namespace
