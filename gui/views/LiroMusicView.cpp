/*
 * Lays out eight exclusive buttons, keeps the chosen one in m_current and writes its index into
 * the profile XML. The constructor builds everything through InitView and starts on index 0.
 * LoadFromDevice, ResetView and SelectMusicIndex change the choice without a signal, while a click
 * on another button emits ViewStateChanged. The map from button to index serves both directions: a
 * click looks up its button there, and an index is searched back to a button.
 */
#include "LiroMusicView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <tinyxml2.h>

#include "DeviceMaster.h"
#include "MBVBUType.h"
#include "MakerDesktopCheck.h"
#include "ModeSetting.h"

namespace {

struct MusicMode {
    const char* text;
    int index;
    int x;  // on the parent page
    int y;
};

// In creation order.
constexpr MusicMode kModes[] = {
    {"Rock", 3, 245, 287},  {"Hip Hop", 6, 385, 287}, {"Party", 5, 525, 287}, {"Sleep", 1, 665, 287},
    {"Funk", 7, 245, 447},  {"Romance", 4, 385, 447}, {"Jazz", 2, 525, 447},  {"Normal", 0, 665, 447},
};

// The picture word of each music index 0..7.
constexpr const char* kIconWords[] = {"normal", "sleep", "jazz", "rock", "romance", "party", "hiphop", "funk"};

// Shared by the pages and not owned. It is read while a page is being built, so it has to be set
// before that to affect the button colours.
MBVBUType* g_boardTypeProbe = nullptr;

}  // namespace

LiroMusicView::LiroMusicView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                             int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    LiroMusicView::InitView();
}

LiroMusicView::~LiroMusicView() {
    // Deleted while the map is walked: the button goes, but its pointer stays as the key until
    // clear().
    for (auto& [button, index] : m_buttons) delete button;
    m_buttons.clear();
    m_current = nullptr;
    delete m_caption;
    m_caption = nullptr;
}

void LiroMusicView::SetBoardTypeProbe(MBVBUType* probe) { g_boardTypeProbe = probe; }

QString LiroMusicView::CheckedTextColor(bool makerDesktop, int boardType) {
    return makerDesktop || boardType == 0 || boardType == 1 ? QStringLiteral("#ffffff") : QStringLiteral("#137fca");
}

QString LiroMusicView::ButtonStyleSheet(int index, const QString& checkedColor) {
    // Index 6 gives the word hiphop and the pictures hiphop_n, hiphop_o and hiphop_d; 8 or -1
    // falls back to rock before the table is read.
    const QString word = QString::fromLatin1(index >= 0 && index <= 7 ? kIconWords[index] : "rock");
    const QString picture = QStringLiteral(":/Liro/Resources/music_effect_icon/") + word;
    return QStringLiteral(
               "QPushButton{background-color:transparent;border:none;background-image:url(%1_n.png);"
               "background-repeat:no-repeat;font-family:arial;font-size:12px;color:#8c8c8c;padding-top:90px;"
               "padding-bottom:0px;border-bottom:0px;text-align:center;}"
               "QPushButton:hover{background-image:url(%1_o.png);color:#8c8c8c;}"
               "QPushButton:checked{background-image:url(%1_d.png);color:%2;}")
        .arg(picture, checkedColor);
}

void LiroMusicView::InitView() {
    // A second call would otherwise add another caption and eight more buttons.
    if (m_caption) return;
    const int pageY = PageY();
    m_caption = new QLabel(this);
    m_caption->move(28, 224 - pageY);
    m_caption->setFixedWidth(300);
    m_caption->setStyleSheet(QStringLiteral(
        "QLabel{background-color:transparent;border:none;color:#c8c8c8;font-family:arial;font-size:12px;}"));

    MBVBUType& probe = g_boardTypeProbe ? *g_boardTypeProbe : MBVBUType::instance();
    const QString checked = CheckedTextColor(MakerDesktopCheck::instance().IsMakerDesktop() != 0, probe.GetBoardType());
    for (const MusicMode& mode : kModes) {
        auto* button = new QPushButton(this);
        // Coordinates on the parent page become coordinates in this view: Rock at x 245 lands at
        // 64, and its y becomes 287 - pageY.
        button->setGeometry(mode.x - 181, mode.y - pageY, 90, 110);
        button->setCheckable(true);
        button->setAutoExclusive(true);
        button->setText(QCoreApplication::translate("LiroClass_Alt", mode.text));
        button->setStyleSheet(ButtonStyleSheet(mode.index, checked));
        connect(button, &QPushButton::clicked, this, &LiroMusicView::OnButtonClicked);
        m_buttons[button] = mode.index;
    }
    // A page whose device has no loaded genre shows and sends "Normal".
    SelectMusicIndex(0);
}

void LiroMusicView::SetDescription(std::string text) {
    m_caption->setText(QCoreApplication::translate("LiroClass", text.c_str()));
}

void LiroMusicView::OnButtonClicked() {
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button || m_buttons.find(button) == m_buttons.end()) return;
    if (button == m_current) {
        // A click never leaves the page without a mode.
        button->setChecked(true);
        return;
    }
    m_current = button;
    emit ViewStateChanged();
}

void LiroMusicView::SelectMusicIndex(int index) {
    QPushButton* button = ButtonOf(index);
    // An index without a button, such as 9, falls back to index 0. Nothing is emitted, as
    // setChecked does not fire clicked.
    if (!button) button = ButtonOf(0);
    if (!button) return;
    button->setChecked(true);
    m_current = button;
}

int LiroMusicView::GetMusicIndex() const {
    auto it = m_current ? m_buttons.find(m_current) : m_buttons.end();
    return it == m_buttons.end() ? -1 : it->second;
}

QPushButton* LiroMusicView::ButtonOf(int index) const {
    // The map is ordered by pointer, not by creation; the indexes are unique, so the order does
    // not matter.
    for (const auto& [button, buttonIndex] : m_buttons) {
        if (buttonIndex == index) return button;
    }
    return nullptr;
}

void LiroMusicView::ResetView() { SelectMusicIndex(0); }

void LiroMusicView::LoadFromDevice() {
    // Only the Group device carries the loaded setting, and a Group scene
    // the status left out has none.
    const ModeSetting* loaded = m_device ? m_device->GetLoadedSetting() : nullptr;
    if (!loaded) return;
    SelectMusicIndex(loaded->musicIndex);
}

std::string LiroMusicView::BuildXmlProfile() {
    if (!m_device) return std::string();
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document, CurrentDeviceName(), "S0", 19);
    // The index goes in before the LEDs. The elements belong to the local document, so the text
    // has to be printed before the function returns.
    AppendText(&document, mode, "music_index", std::to_string(GetMusicIndex()));
    for (const DeviceLed* led : m_device->GetLeds()) AppendLedElement(&document, mode, led, nullptr, false, false);
    return PrintDocument(&document);
}
