/*
 * Fills a column with one checkable button per mode of a device and turns a click or a
 * SelectEffect call into EffectSelected. A rebuild stores the power state, deletes the old
 * buttons, takes the new device and then adds the new buttons, so the current button is null until
 * the next choice. That pointer is also what keeps a repeated click silent. The alignment is fixed
 * at construction and decides whether a caption exists; without one, the power state is merely
 * stored and sent along with each choice.
 */
#include "LiroEffectButtonGroup.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "DeviceMaster.h"
#include "EcModeList.h"
#include "LiroEffectButton.h"
#include "MBVBUType.h"
#include "MakerDesktopCheck.h"

// Of the makerDesktop values, 1 alone counts: (2, 5) gives false, while (0, 1) gives true through
// the board type.
bool IsRedColorScheme(int makerDesktop, int boardType) {
    return makerDesktop == 1 || boardType == 0 || boardType == 1;
}

bool IsRedColorScheme() {
    return IsRedColorScheme(MakerDesktopCheck::instance().IsMakerDesktop(), MBVBUType::instance().GetBoardType());
}

namespace {

// The values -1 and 1 get the layout without a caption; any other value is treated as the
// Independent tab.
bool IsSynchronizedTab(DeviceAlignment alignment) { return alignment == -1 || alignment == 1; }

}  // namespace

LiroEffectButtonGroup::LiroEffectButtonGroup(QWidget* parent, DeviceAlignment alignment)
    : QGroupBox(parent), m_alignment(alignment) {
    m_layout = new QVBoxLayout();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignTop);
    // Both columns end at y 700 (97 + 603 and 154 + 546); the captioned one starts 57 lower.
    if (IsSynchronizedTab(alignment)) {
        setGeometry(0, 97, 181, 603);
        m_layout->setGeometry(QRect(0, 97, 181, 603));
    } else {
        setGeometry(0, 154, 181, 546);
        m_layout->setGeometry(QRect(0, 154, 181, 546));
        m_captionBox = new QGroupBox(this);
        m_captionBox->setFixedSize(178, 32);
        m_captionBox->setStyleSheet("QGroupBox{border:0px;}");
        // The caption box is the layout's first item and is not in m_buttons, so ClearButtons
        // leaves it in place above the entries added later.
        m_layout->addWidget(m_captionBox);
        m_captionButton = new QPushButton(m_captionBox);
        m_captionButton->setGeometry(0, 0, 178, 32);
        m_captionButton->setFlat(true);
        m_captionButton->setStyleSheet(QString::fromStdString(EffectHeaderStyleSheet(IsRedColorScheme())));
        m_lightBar = new QLabel(m_captionBox);
        m_lightBar->setGeometry(0, 29, 178, 2);
        m_lightBar->setStyleSheet(
            "QLabel{background-color:transparent;border:none;"
            "background-image:url(:/Liro/Resources/independent/s0_s5_tab/big_light.png);}");
    }
    setStyleSheet("QGroupBox{border:0px;}");
    // The list's layout from the start, so that it is owned by the column
    // before the first rebuild.
    setLayout(m_layout);
}

LiroEffectButtonGroup::~LiroEffectButtonGroup() = default;

std::string LiroEffectButtonGroup::EffectHeaderStyleSheet(bool red) {
    return std::string(
               "QPushButton{background-color:transparent;border:none;"
               "background-image:url(:/Liro/Resources/independent/s0_s5_tab/tab_bg.png);color:") +
           (red ? "#ff3326" : "#137fca") + ";font-family:arial;font-size:12px;}";
}

void LiroEffectButtonGroup::SetPowerState(PowerState ps) {
    m_powerState = ps;
    // Null on the Synchronized tab, where the state is just kept for the signal. With a caption, a
    // state other than 1 or 2 leaves the old text standing.
    if (!m_captionButton) return;
    if (ps == 1) m_captionButton->setText(QCoreApplication::translate("LiroClass", "POWER ON"));
    if (ps == 2) m_captionButton->setText(QCoreApplication::translate("LiroClass", "POWER OFF"));
}

void LiroEffectButtonGroup::TakeDevice(DeviceMaster* device) {
    m_device = device;
    m_deviceName = device ? device->GetName() : std::string();
}

void LiroEffectButtonGroup::Rebuild(DeviceMaster* device, PowerState ps) {
    SetPowerState(ps);
    ClearButtons();
    TakeDevice(device);
    // A reload without a Group device, or a device the capability reply
    // gave no mode list, lists nothing.
    const EcModeList* modes = device ? device->GetModeList() : nullptr;
    if (modes) {
        // The numeric id becomes the decimal string that SelectEffect compares, so 101 is found as
        // "101" but not as "0101".
        for (const auto& [id, mode] : modes->GetModes()) {
            if (mode) AddEffectButton(std::to_string(id), mode->GetName());
        }
    }
}

void LiroEffectButtonGroup::SetDevice(DeviceMaster* device, PowerState ps, bool rebuild) {
    if (rebuild) {
        Rebuild(device, ps);
        return;
    }
    SetPowerState(ps);
    TakeDevice(device);
}

void LiroEffectButtonGroup::OnDeviceChanged(DeviceMaster* deviceMaster, PowerState state) {
    Rebuild(deviceMaster, state);
}

void LiroEffectButtonGroup::ClearButtons() {
    for (LiroEffectButton* button : m_buttons) {
        m_layout->removeWidget(button);
        delete button;
    }
    m_buttons.clear();
    m_currentButton = nullptr;
}

void LiroEffectButtonGroup::AddEffectButton(std::string effectId, std::string effectName) {
    auto* button = new LiroEffectButton(this);
    button->setFixedSize(179, 33);
    button->setStyleSheet(
        "QPushButton{background-color:transparent;border:none;"
        "background-image:url(:/Liro/Resources/effect_options/select_n.png);color:#8c8c8c;font-family: arial;"
        "font-size: 12px;}"
        "QPushButton:hover{background-image:url(:/Liro/Resources/effect_options/select_o.png);color:#8c8c8c;}"
        "QPushButton:checked{background-image:url(:/Liro/Resources/effect_options/select_d.png);color:#ffffff;}");
    button->setCheckable(true);
    // Exclusive among the checkable siblings under this group; the caption button has another
    // parent and takes no part.
    button->setAutoExclusive(true);
    button->setFlat(true);
    // The text is taken before effectName is moved from, two lines down.
    button->setText(QCoreApplication::translate("LiroClass", effectName.c_str()));
    button->SetEffectId(std::move(effectId));
    button->SetEffectName(std::move(effectName));
    m_buttons.push_back(button);
    m_layout->addWidget(button);
    connect(button, &QPushButton::clicked, this, &LiroEffectButtonGroup::OnEffectButtonClicked);
}

void LiroEffectButtonGroup::OnEffectButtonClicked() {
    auto* button = qobject_cast<LiroEffectButton*>(sender());
    if (!button || button == m_currentButton) return;
    m_currentButton = button;
    emit EffectSelected(m_alignment, m_powerState, button->GetEffectId(), button->GetEffectName());
}

void LiroEffectButtonGroup::SelectEffect(std::string effectId) {
    for (LiroEffectButton* button : m_buttons) {
        if (button->GetEffectId() != effectId) continue;
        if (!button->isChecked()) {
            // setChecked does not fire clicked, so OnEffectButtonClicked does not run and the
            // signal is emitted once, below.
            button->setChecked(true);
            m_currentButton = button;
        }
        // Copies: a receiver may rebuild the list.
        emit EffectSelected(m_alignment, m_powerState, button->GetEffectId(), button->GetEffectName());
        return;
    }
}
