// The device sequence maker in both modes and its dialog, driven while it
// runs modally.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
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

// Turns the maker's entries into plain pairs, so a test can compare a whole order in one
// expectation. The numbers are zero-based: an order of 0 is the device that the boxes and the
// summary show as 1.
Order Read(const LiroDeviceSequenceMaker& maker) {
    std::vector<DeviceOrderEntry> entries;
    maker.GetOrder(&entries);
    Order out;
    for (const DeviceOrderEntry& e : entries) out.emplace_back(e.order, e.device);
    return out;
}

// The reverse of Read. It passes numbers and sequence on untouched, so a test can feed SetOrder
// unsorted, gapped or repeated numbers.
std::vector<DeviceOrderEntry> Entries(const Order& order) {
    std::vector<DeviceOrderEntry> out;
    for (const auto& [n, name] : order) out.push_back({n, name});
    return out;
}

// Takes the number selected in each box, not the choices in its list. Position k belongs to the
// same device as position k of NameTexts.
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

// Looks the child up by type and object name, so the names set in the dialog are part of what
// these tests rely on. A value-returning function cannot use ASSERT, so a miss is reported under
// its name and the null pointer is still returned.
template <class T>
T* Child(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Starts each test in number box mode with a name check that leaves the mainboard shown as
// "Board". Tests that need the dialog mode switch to it themselves.
class SequenceMaker : public ::testing::Test {
protected:
    void SetUp() override {
        maker.SetMode(1);
        maker.SetNameCheck(&plain);
    }
    // Declared first, so it is in place before the maker and the name check are built and goes
    // away after both.
    seqtest::NoFirmwareTables noTables;
    LiroDeviceSequenceMaker maker{nullptr, 27, 110};
    MakerDesktopCheck plain;  // not the maker's desktop
};

TEST_F(SequenceMaker, SortsByOrderAndReadsBackInBothModes) {
    // Attached before the order is loaded, so the count of 0 at the end covers both SetOrder and
    // the later mode switch.
    QSignalSpy changed(&maker, &LiroDeviceSequenceMaker::SequenceSettingChanged);
    maker.SetOrder(Entries({{1, "Vga"}, {0, "Mainboard"}}));
    EXPECT_EQ(maker.SummaryLabel()->text().toStdString(), "  1.Board  2.VGA");
    EXPECT_EQ(NameTexts(maker), (std::vector<std::string>{"Board", "VGA"}));
    EXPECT_EQ(BoxTexts(maker), (std::vector<std::string>{"1", "2"}));
    ASSERT_EQ(maker.NumberBoxes().size(), 2u);
    // Geometry is relative to the parent widget, so the maker's own 27, 110 does not enter. The
    // label shares x 85 and starts 15 pixels higher, which puts it above its box.
    EXPECT_EQ(maker.NumberBoxes()[1]->geometry(), QRect(85, 15, 49, 22));
    EXPECT_EQ(maker.NameLabels()[1]->pos(), QPoint(85, 0));
    EXPECT_EQ(maker.NumberBoxes()[0]->count(), 2);
    const Order expected = {{0, "Mainboard"}, {1, "Vga"}};
    EXPECT_EQ(Read(maker), expected);
    // No second SetOrder follows the switch, so one load has to serve both modes.
    maker.SetMode(0);
    EXPECT_EQ(Read(maker), expected);
    EXPECT_EQ(changed.count(), 0);  // loading is no change by the user
}

TEST_F(SequenceMaker, EqualNumbersShowTheFirstOnesPosition) {
    // Sorted, the numbers are 2, 4, 4, 9. Vga was given before Dram and has to stay before it, so
    // the sort must keep the sequence of equal numbers.
    maker.SetOrder(Entries({{4, "Vga"}, {2, "Mainboard"}, {4, "Dram"}, {9, "Mouse"}}));
    EXPECT_EQ(NameTexts(maker), (std::vector<std::string>{"Board", "VGA", "Dram", "Mouse"}));
    // A box shows the position of the first entry with its number. The two 4s both take position
    // 2, Mouse keeps its own position 4, and 3 is left out.
    EXPECT_EQ(BoxTexts(maker), (std::vector<std::string>{"1", "2", "2", "4"}));
    EXPECT_EQ(Read(maker), (Order{{0, "Mainboard"}, {1, "Vga"}, {1, "Dram"}, {3, "Mouse"}}));
}

TEST_F(SequenceMaker, NumberBoxesMayShareANumberAndEveryChangeIsSignalled) {
    maker.SetOrder(Entries({{1, "Mainboard"}, {2, "Vga"}}));
    QSignalSpy changed(&maker, &LiroDeviceSequenceMaker::SequenceSettingChanged);
    // Index 0 is the number 1, which Mainboard already has. The other box is not renumbered to
    // make room, so both devices read back as 0.
    maker.NumberBoxes()[1]->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Read(maker), (Order{{0, "Mainboard"}, {0, "Vga"}}));
    maker.NumberBoxes()[0]->setCurrentIndex(1);
    EXPECT_EQ(changed.count(), 2);
    // A change of number does not move the entries: Mainboard still comes first although its
    // number is now the higher one. Whoever reads the order must go by the numbers, not by the
    // place in the list.
    EXPECT_EQ(Read(maker), (Order{{1, "Mainboard"}, {0, "Vga"}}));
}

TEST_F(SequenceMaker, ModesEmptyOrdersAndRebuilds) {
    // isHidden is used because the maker has not been shown yet. isVisible would be false for both
    // groups and could not tell them apart.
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
    // findChildren also returns children that only wait for deleteLater, and no event loop runs in
    // between. The old boxes must therefore have left the group by the time SetOrder returns.
    EXPECT_EQ(maker.NumberBoxGroup()->findChildren<QComboBox*>().size(), 2);  // the old boxes are gone
    EXPECT_EQ(maker.NumberBoxes()[0]->count(), 2);
    // Only the ranking of the given numbers survives: 3 becomes 0 and 5 becomes 1.
    EXPECT_EQ(Read(maker), (Order{{0, "Vga"}, {1, "Dram"}}));
    maker.show();
    guitest::SaveScreenshot(&maker, "sequence_number_boxes");
}

// The number boxes' lists open in the skin's colours, as the calibration's
// header list does: grey text on the dark list, not grey on white.
TEST_F(SequenceMaker, TheNumberListsAreDrawnInTheSkin) {
    maker.SetOrder(Entries({{0, "Mainboard"}, {1, "Vga"}, {2, "Dram"}}));
    maker.show();
    for (size_t k = 0; k < maker.NumberBoxes().size(); ++k) {
        SCOPED_TRACE(k);
        const QColor background =
            guitest::ListItemBackground(maker.NumberBoxes()[k], 2, "sequence_number_list_" + std::to_string(k));
        // An invalid QColor has the values of black and would pass both lightness checks below, so
        // the test has to stop here.
        ASSERT_TRUE(background.isValid()) << "the list did not open";
        EXPECT_LT(background.lightnessF(), 0.25) << background.name().toStdString();
        // The text grey has a lightness of 140/255, about 0.55, so the background must stay below
        // about 0.25.
        EXPECT_GT(QColor("#8c8c8c").lightnessF() - background.lightnessF(), 0.3) << "the text stands out";
    }
}

// The texts a device shows in a sequence are the names under its picture
// on the device strip, whole, in both modes and in the dialog; the order
// read back names the model's devices.
TEST_F(SequenceMaker, DevicesShowTheNamesOfTheStripWhole) {
    const Order keys = {{0, "Mainboard"},       {1, "Vga"},
                        {2, "Keyboard"},        {3, "Mouse"},
                        {4, "GSkillDram"},      {5, "KyvAudioDevices_Headset"},
                        {6, "KyvAudioDevices_Microphone"}, {7, "KyvDisplay"}};
    const std::vector<std::string> shown = {"Board", "VGA", "Keyboard", "Mouse", "DRAM", "Headset", "Mic", "Monitor"};
    maker.SetOrder(Entries(keys));
    EXPECT_EQ(NameTexts(maker), shown);
    // A QLabel cuts off text that is too wide without any sign of it in text(), so the drawn width
    // is measured against the label.
    for (QLabel* label : maker.NameLabels())
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
    EXPECT_EQ(Read(maker), keys);
    maker.show();
    guitest::SaveScreenshot(&maker, "sequence_number_boxes_devices");

    maker.SetMode(0);
    EXPECT_EQ(maker.SummaryLabel()->text().toStdString(),
              "  1.Board  2.VGA  3.Keyboard  4.Mouse  5.DRAM  6.Headset  7.Mic  8.Monitor");
    // The checks in the handler count only if it is called. Without this flag the test would pass
    // when no dialog opens.
    bool ran = false;
    // Has to be arranged before the click on the open button, because that click does not return
    // until the modal dialog has closed.
    guitest::WhenModal([&](QDialog* dialog) {
        ran = true;
        auto* list = dialog->findChild<QListWidget*>("deviceListWidget");
        ASSERT_NE(list, nullptr);
        std::vector<std::string> texts;
        for (int row = 0; row < list->count(); ++row) texts.push_back(list->item(row)->text().toStdString());
        EXPECT_EQ(texts, shown);
        // No row is selected here first: the dialog opens with row 0 current, so this moves
        // Mainboard below Vga.
        QTest::mouseClick(dialog->findChild<QPushButton*>("moveDownButton"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
    });
    QTest::mouseClick(maker.OpenButton(), Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_EQ(Read(maker).at(0), (std::pair<int, std::string>{0, "Vga"}));
    EXPECT_EQ(Read(maker).at(1), (std::pair<int, std::string>{1, "Mainboard"}));
}

TEST(SequenceMakerOnTheMakersDesktop, ShowsDesktopAndReturnsMainboard) {
    testsupport::TempDir dir;
    const std::string vendor = dir.File("sys_vendor");
    testsupport::WriteFile(vendor, "Brenlotec COMPUTER INC.\n");
    SetSystemVendorPath(vendor);
    seqtest::NoFirmwareTables noTables;  // restores the system's source at the end
    vx::SetSmbiosSource([](std::vector<uint8_t>&) { return vx::SmbiosQuery::Unavailable; });
    MakerDesktopCheck desktop;
    // The path is cleared before the check is asked, so the answer of 1 has to come from what was
    // read while the check was built.
    SetSystemVendorPath("");
    ASSERT_EQ(desktop.IsMakerDesktop(), 1);

    vx::SetSmbiosSource([](std::vector<uint8_t>&) { return vx::SmbiosQuery::Absent; });
    for (int mode : {0, 1}) {
        LiroDeviceSequenceMaker maker(nullptr, 0, 0);
        maker.SetNameCheck(&desktop);
        maker.SetMode(mode);
        maker.SetOrder(Entries({{1, "Vga"}, {0, "Mainboard"}}));
        // Summary and name labels are compared in both modes, so each must be filled even when the
        // other mode is the one in use.
        EXPECT_EQ(maker.SummaryLabel()->text().toStdString(), "  1.Desktop  2.VGA");
        EXPECT_EQ(NameTexts(maker), (std::vector<std::string>{"Desktop", "VGA"}));
        // Only the shown text becomes "Desktop". The order read back keeps the key "Mainboard", so
        // it does not depend on the machine.
        EXPECT_EQ(Read(maker), (Order{{0, "Mainboard"}, {1, "Vga"}})) << mode;
    }
}

using guitest::WhenModal;

// Opens the dialog with a real click and runs act inside its modal loop. act has to close the
// dialog itself, usually through a button, since the click returns only after that.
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
    // The maker still hands out its dialog after closing; the dialog is hidden, not gone.
    EXPECT_FALSE(maker.Dialog()->isVisible());
}

// Returns the devices' keys, such as "Mainboard", where the list widget shows "Board". The cast is
// unchecked, so pass only a sequence dialog.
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
    // The spies need the maker and so are declared after it. They exist before SetUp runs, so the
    // counts also include whatever loading and showing would emit.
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
        // The selection travels with the moved row, so the second click moves the same device
        // again: Mainboard goes from row 0 to 1 to 2.
        Click(dialog, "moveDownButton");
        Click(dialog, "moveDownButton");
        EXPECT_EQ(list->currentRow(), 2);
        Click(dialog, "moveDownButton");  // the last row: nothing
        EXPECT_EQ(Items(dialog), (std::vector<std::string>{"Vga", "Dram", "Mainboard"}));
        // Row 1 now holds Dram; moving it up swaps it with Vga.
        list->setCurrentRow(1);
        Click(dialog, "moveUpButton");
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_EQ(Items(dialog), (std::vector<std::string>{"Dram", "Vga", "Mainboard"}));
        guitest::SaveScreenshot(dialog, "sequence_dialog");
        Click(dialog, "okButton");
    });
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    // Four moves changed rows, yet there is one signal: moves stay within the dialog's list until
    // OK hands the result over.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(maker.SummaryLabel()->text().toStdString(), "  1.Dram  2.VGA  3.Board");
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
    // Both buttons are tried on the same maker. The second pass gets the same list after one move
    // only if the dialog is filled afresh from the maker's order and the first pass's move is
    // forgotten.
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
        // changed is not cleared between the passes, so 0 holds for both together.
        EXPECT_EQ(changed.count(), 0) << button;
        EXPECT_EQ(maker.SummaryLabel()->text().toStdString(), "  1.Board  2.VGA  3.Dram");
        EXPECT_EQ(Read(maker), (Order{{0, "Mainboard"}, {1, "Vga"}, {2, "Dram"}}));
    }
}

// A list longer than the dialog scrolls with a bar in the skin's pictures:
// a dark groove and a handle of the skin's accent, not the white default.
TEST(SequenceDialog, TheScrollBarIsDrawnInTheSkin) {
    seqtest::NoFirmwareTables noTables;
    LiroDeviceSequenceDialog dialog;
    std::vector<std::string> keys;
    for (int n = 0; n < 12; ++n) keys.push_back("Device" + std::to_string(n));
    dialog.SetItems(keys);
    dialog.show();
    auto* list = Child<QListWidget>(&dialog, "deviceListWidget");
    QScrollBar* bar = list->verticalScrollBar();
    // The points probed below lie on groove and handle only if the list overflows, which the
    // twelve rows are there to ensure.
    ASSERT_TRUE(bar->isVisible());
    const QImage shown = dialog.grab().toImage();
    guitest::SaveScreenshot(&dialog, "sequence_dialog_scrolling");
    // The list is scrolled to the top, so the handle covers the upper end of the bar and the
    // groove is free near the lower end. mapTo turns bar coordinates into dialog coordinates,
    // which match image pixels at a device pixel ratio of 1.
    const QColor groove = shown.pixelColor(bar->mapTo(&dialog, QPoint(bar->width() / 2, bar->height() - 6)));
    const QColor handle = shown.pixelColor(bar->mapTo(&dialog, QPoint(bar->width() / 2, 10)));
    EXPECT_LT(groove.lightnessF(), 0.25) << groove.name().toStdString();
    // Saturation is tested instead of lightness because a white or grey handle has a saturation
    // near 0, however bright it is.
    EXPECT_GT(handle.hslSaturationF(), 0.3) << handle.name().toStdString();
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
    // The leftover entry shows that GetItems replaces the vector's content, also when there is
    // nothing to put in.
    std::vector<std::string> out = {"stale"};
    dialog.GetItems(&out);
    EXPECT_TRUE(out.empty());
    dialog.SetItems({"A", "B"});
    dialog.SetItems({"C"});
    dialog.GetItems(&out);
    EXPECT_EQ(out, (std::vector<std::string>{"C"}));
    // A single row is both first and last, so neither button may move it.
    down->click();
    up->click();
    dialog.GetItems(&out);
    EXPECT_EQ(out, (std::vector<std::string>{"C"}));
}

}  // namespace
