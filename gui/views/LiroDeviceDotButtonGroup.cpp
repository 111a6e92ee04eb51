/*
 * Shows a device's LEDs as selectable dots, six to a page, and keeps one current dot whose colour
 * and thumb position can be read, painted or copied to other dots. LoadFromDevice frees the old
 * dots, builds new ones and shows the first page, then looks for the earlier selection by the
 * LED's name, key and location, because dot pointers do not outlive a reload. Turning a page
 * selects its first dot. The colour-type radios and the Reverse box are loaded by calls of their
 * own, and their changes go out as signals. The layout depends on which of these options are
 * shown.
 */
#include "LiroDeviceDotButtonGroup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "DeviceMaster.h"
#include "LiroDeviceDotPushButton.h"
#include "ModeSetting.h"

namespace {

// Looks the text up in the LiroClass translation context. Qt returns the text itself when it finds
// no translation, so a label is not left blank for that reason.
QString Tr(const char* text) { return QCoreApplication::translate("LiroClass", text); }

// The name is a file prefix here: go_left gives go_left_n.png, go_left_o.png and so on. A single
// arg() call fills every %1.
QString PageButtonStyle(const char* name) {
    const QString base = QStringLiteral(":/Liro/Resources/color_area/") + QLatin1String(name);
    return QStringLiteral(
               "QPushButton{background-color:transparent;border:none;background-image:url(%1_n.png);"
               "background-repeat:no-repeat;background-position:center;}"
               "QPushButton:hover{background-image:url(%1_o.png);}"
               "QPushButton:pressed{background-image:url(%1_d.png);}"
               "QPushButton:disabled{background-image:url(%1_un.png);}")
        .arg(base);
}

// Unlike the page arrows, the name is a folder here: all_device gives all_device/setting_n.png,
// with the same file names in each folder.
QString SpanButtonStyle(const char* name) {
    const QString base = QStringLiteral(":/Liro/Resources/component/") + QLatin1String(name);
    return QStringLiteral(
               "QPushButton{background-color:transparent;border:none;background-image:url(%1/setting_n.png);}"
               "QPushButton:hover{background-image:url(%1/setting_o.png);}"
               "QPushButton:pressed{background-image:url(%1/setting_d.png);}")
        .arg(base);
}

// Rules with the same number of states are equally specific, and the later one then wins in a Qt
// style sheet. The disabled rules therefore have to stay behind the hover rules.
const char kRadioStyle[] =
    "QRadioButton{font-family:arial;font:12px;color:#8c8c8c;}"
    "QRadioButton:indicator{width:22px;height:22px}"
    "QRadioButton::indicator:unchecked{image:url(:/Liro/Resources/component/radio_button/radio_n.png);}"
    "QRadioButton:unchecked{color:#8c8c8c;}"
    "QRadioButton::indicator:unchecked:hover{image:url(:/Liro/Resources/component/radio_button/radio_o.png);}"
    "QRadioButton:unchecked:hover{color:#ffffff;}"
    "QRadioButton::indicator:unchecked:disabled{image:url(:/Liro/Resources/component/radio_button/radio_un.png);}"
    "QRadioButton:unchecked:disabled{color:#4d4d4d;}"
    "QRadioButton::indicator:checked{image:url(:/Liro/Resources/component/radio_button/radio_d.png);}"
    "QRadioButton:checked{color:#8c8c8c;}"
    "QRadioButton::indicator:checked:hover{image:url(:/Liro/Resources/component/radio_button/radio_d_o.png);}"
    "QRadioButton:checked:hover{color:#ffffff;}"
    "QRadioButton::indicator:checked:disabled{image:url(:/Liro/Resources/component/radio_button/radio_un02.png);}"
    "QRadioButton:checked:disabled{color:#4d4d4d;}";

const char kCheckBoxStyle[] =
    "QCheckBox{font-family:arial;font:12px;color:#8c8c8c;}"
    "QCheckBox:indicator{width:20px;height:19px}"
    "QCheckBox::indicator:unchecked{image:url(:/Liro/Resources/component/check_box/check_n.png);}"
    "QCheckBox:unchecked{color:#8c8c8c;}"
    "QCheckBox::indicator:unchecked:hover{image:url(:/Liro/Resources/component/check_box/check_o.png);}"
    "QCheckBox:unchecked:hover{color:#ffffff;}"
    "QCheckBox::indicator:unchecked:disabled{image:url(:/Liro/Resources/component/check_box/check_un.png);}"
    "QCheckBox:unchecked:disabled{color:#4d4d4d;}"
    "QCheckBox::indicator:checked{image:url(:/Liro/Resources/component/check_box/check_d.png);}"
    "QCheckBox:checked{color:#8c8c8c;}"
    "QCheckBox::indicator:checked:hover{image:url(:/Liro/Resources/component/check_box/check_d_o.png);}"
    "QCheckBox:checked:hover{color:#ffffff;}";

// The LED type read as a decimal integer: leading blanks and a sign allowed,
// trailing text ignored. False when there is no number or it does not fit.
bool ParseLedType(const std::string& text, int* value) {
    // For example, " -12abc" skips the blank, notes the sign, reads 12 and stores -12. The output
    // is written only on success, so a caller's default survives a failed parse.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // from_chars accepts a minus sign of its own, so without this check "--5" would pass and come
    // out as 5.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    long long magnitude = 0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, magnitude);
    if (ec != std::errc()) return false;
    // The wider type holds the magnitude before the sign is applied. "-2147483648" needs this,
    // since 2147483648 alone does not fit a 32-bit int.
    const long long v = negative ? -magnitude : magnitude;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

}  // namespace

LiroDeviceDotButtonGroup::LiroDeviceDotButtonGroup(QWidget* parent, PowerState powerState)
    : QGroupBox(parent), m_powerState(powerState) {
    // The signals' argument types by name, for spies and queued connections.
    qRegisterMetaType<ColorGradient>("ColorGradient");
    qRegisterMetaType<ColorSequence>("ColorSequence");
    setGeometry(209, 224, 428, 178);
    setStyleSheet(QStringLiteral("QGroupBox{border:0px;}"));

    m_caption = new QLabel(Tr("COLOR"), this);
    m_caption->move(0, 0);
    m_caption->setStyleSheet(QStringLiteral(
        "QLabel{background-color:transparent;border:none;color:#c8c8c8;font-family:arial;font-size:12px;}"));

    m_dotBox = new QGroupBox(this);
    m_dotBox->setGeometry(8, 58, 420, 90);
    m_dotBox->setStyleSheet(QStringLiteral(
        "QGroupBox{background-color:transparent;border:none;"
        "background-image:url(:/Liro/Resources/color_area/box.png);}"));
    m_dotBox->show();

    // Has the same rectangle as the dot box and is raised above it, so it covers the dots and the
    // page arrows, which are children of that box.
    m_mask = new QLabel(this);
    m_mask->setGeometry(8, 58, 420, 90);
    m_mask->setStyleSheet(QStringLiteral(
        "QLabel{background-color:transparent;border:none;"
        "background-image:url(:/Liro/Resources/color_area/box_mask.png);}"));
    m_mask->raise();
    m_mask->hide();

    m_previousPage = new QPushButton(m_dotBox);
    m_previousPage->setGeometry(0, 36, 18, 18);
    m_previousPage->hide();
    m_previousPage->setStyleSheet(PageButtonStyle("go_left"));

    m_nextPage = new QPushButton(m_dotBox);
    m_nextPage->setGeometry(406, 36, 18, 18);
    m_nextPage->hide();
    m_nextPage->setStyleSheet(PageButtonStyle("go_right"));

    m_allDevices = new QPushButton(this);
    m_allDevices->setGeometry(8, 158, 34, 20);
    m_allDevices->setCheckable(false);
    m_allDevices->setAutoExclusive(false);
    m_allDevices->setStyleSheet(SpanButtonStyle("all_device"));

    m_motherboardOnly = new QPushButton(this);
    m_motherboardOnly->setGeometry(62, 158, 34, 20);
    m_motherboardOnly->setToolTip(QStringLiteral("Motherboard only"));
    m_motherboardOnly->setCheckable(false);
    m_motherboardOnly->setAutoExclusive(false);
    m_motherboardOnly->setStyleSheet(SpanButtonStyle("mb_only"));

    m_firstRadio = new QRadioButton(this);
    m_firstRadio->setFixedWidth(100);
    m_firstRadio->move(8, 20);
    m_firstRadio->setCheckable(true);
    m_firstRadio->setAutoExclusive(true);
    // Checked before the signals are connected further down, so building the widget does not
    // announce a colour type.
    m_firstRadio->setChecked(true);
    m_secondRadio = new QRadioButton(this);
    m_secondRadio->setFixedWidth(100);
    m_secondRadio->move(214, 20);
    m_secondRadio->setCheckable(true);
    m_secondRadio->setAutoExclusive(true);
    m_radioGroup = new QButtonGroup(this);
    m_radioGroup->addButton(m_firstRadio);
    m_radioGroup->addButton(m_secondRadio);
    m_firstRadio->setStyleSheet(QLatin1String(kRadioStyle));
    m_secondRadio->setStyleSheet(QLatin1String(kRadioStyle));

    // Placed at the dot box's own position; SetReverseMode shows one and hides the other.
    m_reverse = new QCheckBox(Tr("Reverse"), this);
    m_reverse->move(8, 58);
    m_reverse->setStyleSheet(QLatin1String(kCheckBoxStyle));

    m_pageCount = -1;
    m_pageIndex = -1;
    connect(m_previousPage, &QPushButton::clicked, this, &LiroDeviceDotButtonGroup::onPageButtonClicked);
    connect(m_nextPage, &QPushButton::clicked, this, &LiroDeviceDotButtonGroup::onPageButtonClicked);
    connect(m_firstRadio, &QRadioButton::toggled, this, &LiroDeviceDotButtonGroup::OnRadioButtonChecked);
    connect(m_secondRadio, &QRadioButton::toggled, this, &LiroDeviceDotButtonGroup::OnRadioButtonChecked);
    connect(m_allDevices, &QPushButton::clicked, this, &LiroDeviceDotButtonGroup::OnColorSpanButtonClicked);
    connect(m_motherboardOnly, &QPushButton::clicked, this, &LiroDeviceDotButtonGroup::OnColorSpanButtonClicked);
    connect(m_reverse, &QCheckBox::toggled, this, &LiroDeviceDotButtonGroup::OnReverseCheckBoxChecked);
}

LiroDeviceDotButtonGroup::~LiroDeviceDotButtonGroup() {
    // The dots are children of the dot box. They go first, while the pointers in the list are
    // still valid, as deleting the box would free them too.
    ClearDots();
    delete m_reverse;
    delete m_radioGroup;
    delete m_secondRadio;
    delete m_firstRadio;
    delete m_motherboardOnly;
    delete m_allDevices;
    // Both arrows also belong to the dot box and must be deleted before it. In the other order the
    // box would free them and these deletes would free them again.
    delete m_nextPage;
    delete m_previousPage;
    delete m_mask;
    delete m_dotBox;
    delete m_caption;
}

void LiroDeviceDotButtonGroup::AddDot(DeviceLed* led) {
    auto* dot = new LiroDeviceDotPushButton(m_dotBox, 0, 0, led);
    // Stays hidden until ShowRange gives it a place; all dots are created at 0, 0.
    dot->setVisible(false);
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    // An LED the status did not name has no setting: its spot shows hue 0.
    dot->GetColor(&hue, &saturation, &lightness, m_powerState);
    dot->SetColor(hue, saturation, lightness, m_powerState);
    m_dots.push_back(dot);
    connect(dot, &QPushButton::clicked, this, &LiroDeviceDotButtonGroup::onDeviceButtonClicked);
    const int count = GetDotCount();
    // Rounds up, so a partly filled last page counts: 13 dots give 13 / 6 = 2 and one more for the
    // remainder, 3 pages. Twelve dots give exactly 2.
    m_pageCount = count / kDotsPerPage + (count % kDotsPerPage != 0 ? 1 : 0);
}

void LiroDeviceDotButtonGroup::ClearDots() {
    for (LiroDeviceDotPushButton* dot : m_dots) delete dot;
    m_dots.clear();
    m_pageCount = -1;
    m_pageIndex = -1;
    // The dot it pointed to has just been deleted. The remembered name, key and location are left
    // alone, since RestoreSelection needs them after the rebuild.
    m_currentDot = nullptr;
}

void LiroDeviceDotButtonGroup::LoadFromDevice(DeviceMaster* device) {
    ClearDots();
    if (device) {
        for (DeviceLed* led : device->GetLeds()) {
            if (!led) continue;
            const std::string location = led->GetLocation();
            // In power state 2 the LEDs at locations 6 and 7 get no dot, so a dot's index can
            // differ from its LED's index in the device.
            if (m_powerState == 2 && (location == "6" || location == "7")) continue;
            AddDot(led);
        }
    }
    // Still -1 when no dot was added; then no page is shown, no signal goes out and there is no
    // current dot.
    if (m_pageCount > 0) {
        m_pageIndex = 0;
        ShowRange(0, std::min(kDotsPerPage, GetDotCount()) - 1);
        m_previousPage->setVisible(false);
        m_nextPage->setVisible(m_pageCount > 1);
        emit PageIndexChanged(0);
    }
    // Runs after page 0 is up, because it compares the dot selected there with the remembered one.
    // Listeners may therefore get page index 0 first and the restored page's index right after.
    RestoreSelection();
    m_device = device;
}

void LiroDeviceDotButtonGroup::LoadGradientFromDevice(DeviceMaster* device) {
    const ModeSetting* setting = device ? device->GetSetting() : nullptr;
    if (setting) {
        // A check that changes the radio fires toggled, so loading a device can emit
        // RadioButtonChecked just as a click does. If the radio is already checked, nothing is
        // emitted.
        if (setting->colorType == 1)
            m_secondRadio->setChecked(true);
        else
            m_firstRadio->setChecked(true);
    }
    m_device = device;
}

void LiroDeviceDotButtonGroup::LoadReverseFromDevice(DeviceMaster* device) {
    const ModeSetting* setting = device ? device->GetSetting() : nullptr;
    // Emits ReverseCheckBoxChecked when the stored value differs from the box's present state.
    // Without a setting the box keeps its state.
    if (setting) m_reverse->setChecked(setting->reversed);
    m_device = device;
}

bool LiroDeviceDotButtonGroup::GetSelectedColor(float* hue, float* saturation, float* lightness) const {
    if (!m_currentDot) return false;
    return m_currentDot->GetColor(hue, saturation, lightness, m_powerState);
}

bool LiroDeviceDotButtonGroup::GetSelectedThumbPos(int* x, int* y) const {
    if (!m_currentDot) return false;
    m_currentDot->GetThumbPos(x, y);
    return true;
}

ColorGradient LiroDeviceDotButtonGroup::GetColorGradient() const { return m_firstRadio->isChecked() ? 0 : 1; }

void LiroDeviceDotButtonGroup::ShowRange(int first, int last) {
    for (LiroDeviceDotPushButton* dot : m_dots) dot->setVisible(false);
    const int count = GetDotCount();
    // With a start outside the list, all dots stay hidden and the current dot is unchanged.
    if (first < 0 || first >= count) return;
    last = std::min(last, count - 1);
    for (int i = first, k = 0; i <= last; ++i, ++k) {
        // Places count from the start of the page, not of the list: on the second page dot 6
        // stands at x 19, dot 7 at 86 and dot 8 at 153.
        m_dots[i]->move(19 + 67 * k, 0);
        m_dots[i]->setVisible(true);
    }
    m_dots[first]->setChecked(true);
    m_currentDot = m_dots[first];
    // Remembers the first dot only when nothing is remembered yet. Doing so every time would
    // overwrite the user's selection during a reload, before RestoreSelection could use it.
    if (m_rememberedName.empty() && m_rememberedKey.empty() && m_rememberedLocation.empty()) RememberSelectedDot();
}

void LiroDeviceDotButtonGroup::ShowPage(int page) {
    if (page < 0 || page >= m_pageCount) return;
    m_pageIndex = page;
    // The end may lie past the list, as ShowRange cuts it off: with 13 dots, page 2 asks for 12 to
    // 17 and shows only dot 12.
    ShowRange(kDotsPerPage * page, kDotsPerPage * page + kDotsPerPage - 1);
    m_previousPage->setVisible(page > 0);
    m_nextPage->setVisible(page < m_pageCount - 1);
    emit PageIndexChanged(page);
}

void LiroDeviceDotButtonGroup::RememberSelectedDot() {
    if (!m_currentDot) return;
    // Copies the strings instead of keeping the dot or LED pointer, so the selection can be found
    // again after both have been replaced.
    m_rememberedName = m_currentDot->GetName();
    m_rememberedKey = m_currentDot->GetKey();
    DeviceLed* led = m_currentDot->GetDeviceLed();
    m_rememberedLocation = led ? led->GetLocation() : std::string();
}

int LiroDeviceDotButtonGroup::FindSelectedDotPage() const {
    // All three parts are needed for a search. An LED with an empty location, for instance, is not
    // looked for, and the caller stays on its page.
    if (m_rememberedName.empty() || m_rememberedKey.empty() || m_rememberedLocation.empty()) return -1;
    for (size_t i = 0; i < m_dots.size(); ++i) {
        const DeviceLed* led = m_dots[i]->GetDeviceLed();
        if (led && led->GetKey() == m_rememberedKey && led->GetName() == m_rememberedName &&
            led->GetLocation() == m_rememberedLocation)
            return static_cast<int>(i) / kDotsPerPage;
    }
    return -1;
}

void LiroDeviceDotButtonGroup::RestoreSelection() {
    // An empty device leaves the remembered strings as they are, so the selection can come back
    // with a later load.
    if (!m_currentDot) return;
    const int page = FindSelectedDotPage();
    // ShowPage selects the first dot of that page, which need not be the remembered one. If dot 8
    // was remembered, page 1 opens with dot 6 current and the loop below moves on to dot 8.
    if (page >= 0 && page != m_pageIndex) ShowPage(page);

    // An empty remembered part matches anything here, unlike in FindSelectedDotPage, so a dot
    // without a location can still count as the one remembered.
    auto matches = [](const std::string& remembered, const std::string& value) {
        return remembered.empty() || remembered == value;
    };
    const DeviceLed* current = m_currentDot->GetDeviceLed();
    const std::string currentLocation = current ? current->GetLocation() : std::string();
    if (matches(m_rememberedName, m_currentDot->GetName()) && matches(m_rememberedKey, m_currentDot->GetKey()) &&
        matches(m_rememberedLocation, currentLocation))
        return;
    for (LiroDeviceDotPushButton* dot : m_dots) {
        const DeviceLed* led = dot->GetDeviceLed();
        if (led && led->GetName() == m_rememberedName && led->GetLocation() == m_rememberedLocation &&
            led->GetKey() == m_rememberedKey) {
            dot->setChecked(true);
            m_currentDot = dot;
            return;
        }
    }
    // The remembered LED is not among the new dots, so the dot now current takes its place and
    // later reloads look for that one.
    RememberSelectedDot();
}

void LiroDeviceDotButtonGroup::GetPageRange(int* first, int* last) const {
    if (m_pageIndex < 0 || m_dots.empty()) {
        *first = -1;
        *last = -1;
        return;
    }
    *first = kDotsPerPage * m_pageIndex;
    *last = std::min(*first + kDotsPerPage - 1, GetDotCount() - 1);
}

// Asks for the explicit hidden state. isVisible would also be false whenever a parent is not
// shown, even with the mask switched on.
bool LiroDeviceDotButtonGroup::IsMasked() const { return !m_mask->isHidden(); }

bool LiroDeviceDotButtonGroup::IsReverseChecked() const { return m_reverse->isChecked(); }

void LiroDeviceDotButtonGroup::HideAllDots() {
    for (LiroDeviceDotPushButton* dot : m_dots) dot->setVisible(false);
}

void LiroDeviceDotButtonGroup::SetGradientOptionsVisible(bool visible) {
    // Moves only on a real change. Without the radios, the dot box and the buttons below it go up
    // by 30 pixels, from 58 to 28 and from 158 to 128.
    if (visible && !m_gradientOptionsVisible) {
        m_dotBox->move(8, 58);
        if (m_allDevicesVisible) m_allDevices->move(8, 158);
        m_motherboardOnly->move(62, 158);
    } else if (!visible && m_gradientOptionsVisible) {
        m_dotBox->move(8, 28);
        // Left where it is while hidden; SetAllDevicesButtonVisible works out the position when it
        // shows the button again.
        if (m_allDevicesVisible) m_allDevices->move(8, 128);
        m_motherboardOnly->move(62, 128);
    }
    m_firstRadio->setVisible(visible);
    m_secondRadio->setVisible(visible);
    m_gradientOptionsVisible = visible;
}

void LiroDeviceDotButtonGroup::SetAllDevicesButtonVisible(bool visible) {
    // Ignored in reverse mode, where there are no dots on view to copy a colour to.
    if (m_reverseMode) return;
    if (visible && !m_allDevicesVisible) m_allDevices->move(8, m_gradientOptionsVisible ? 158 : 128);
    m_allDevices->setVisible(visible);
    m_allDevicesVisible = visible;
}

void LiroDeviceDotButtonGroup::SetMotherboardOnlyButtonVisible(bool visible) {
    if (!m_reverseMode) {
        m_motherboardOnly->move(62, m_gradientOptionsVisible ? 158 : 128);
        m_motherboardOnly->setVisible(visible);
        m_motherboardOnlyVisible = visible;
    }
    // Checked last and in reverse mode too, so it overrides a request to show the button.
    if (DotIsMakerDesktop() == 1) {
        m_motherboardOnly->setVisible(false);
        m_motherboardOnlyVisible = false;
    }
}

void LiroDeviceDotButtonGroup::SetReverseMode(bool on) {
    if (on && !m_reverseMode) {
        m_dotBox->setVisible(false);
        m_allDevices->setVisible(false);
        m_motherboardOnly->setVisible(false);
        // The flags are cleared along with the buttons. Leaving reverse mode brings back only the
        // dot box, so the caller must ask for the span buttons again afterwards.
        m_allDevicesVisible = false;
        m_motherboardOnlyVisible = false;
    } else if (!on && m_reverseMode) {
        m_dotBox->setVisible(true);
    }
    m_reverse->setVisible(on);
    m_reverseMode = on;
}

void LiroDeviceDotButtonGroup::SetDotsEnabled(bool enabled) { m_mask->setVisible(!enabled); }

void LiroDeviceDotButtonGroup::SetFirstRadioText(const std::string& text) {
    m_firstRadio->setText(Tr(text.c_str()));
}

void LiroDeviceDotButtonGroup::SetSecondRadioText(const std::string& text) {
    m_secondRadio->setText(Tr(text.c_str()));
}

void LiroDeviceDotButtonGroup::SetAllDevicesToolTip(const std::string& text) {
    m_allDevices->setToolTip(Tr(text.c_str()));
}

void LiroDeviceDotButtonGroup::SetMotherboardOnlyToolTip(const std::string& text) {
    m_motherboardOnly->setToolTip(Tr(text.c_str()));
}

void LiroDeviceDotButtonGroup::OnPaletteColorChanged(float hue, float saturation, float lightness,
                                                     int triangleThumbPosX, int triangleThumbPosY) {
    // A palette change without a selected dot is dropped, not kept for the next selection.
    if (!m_currentDot) return;
    m_currentDot->SetColor(hue, saturation, lightness, m_powerState);
    m_currentDot->SetThumbPos(triangleThumbPosX, triangleThumbPosY);
}

void LiroDeviceDotButtonGroup::onPageButtonClicked() {
    ShowPage(sender() == m_previousPage ? m_pageIndex - 1 : m_pageIndex + 1);
    // A page turned by arrow counts as a new selection, so the page's first dot is remembered. A
    // turn through onPageIndexChanged does not do this, and the next reload returns to the dot
    // remembered before.
    RememberSelectedDot();
}

void LiroDeviceDotButtonGroup::onPageIndexChanged(int pageIndex) { ShowPage(pageIndex); }

void LiroDeviceDotButtonGroup::onDeviceButtonClicked() {
    auto* dot = qobject_cast<LiroDeviceDotPushButton*>(sender());
    // Accepts only a dot of the present list, so the current dot cannot become some other sender.
    if (!dot || std::find(m_dots.begin(), m_dots.end(), dot) == m_dots.end()) return;
    m_currentDot = dot;
    RememberSelectedDot();
    emit DeviceButtonChanged();
}

void LiroDeviceDotButtonGroup::SpanSelectedColor(bool motherboardOnly) {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    // Without a colour on the selected dot there is nothing to copy.
    if (!GetSelectedColor(&hue, &saturation, &lightness)) return;
    int x = -1;
    int y = -1;
    m_currentDot->GetThumbPos(&x, &y);
    for (LiroDeviceDotPushButton* dot : m_dots) {
        if (dot == m_currentDot) continue;
        if (motherboardOnly) {
            const DeviceLed* led = dot->GetDeviceLed();
            int type = -1;
            // A type that is no number is skipped like a negative one: "0" and "3" get the colour,
            // "-1" and "abc" do not.
            if (!led || !ParseLedType(led->GetType(), &type) || type < 0) continue;
        }
        dot->SetColor(hue, saturation, lightness, m_powerState);
        dot->SetThumbPos(x, y);
    }
    // Sent once after all dots are painted, so a listener reads the finished state. It also goes
    // out when no other dot qualified.
    emit ColorSpanButtonClicked();
}

void LiroDeviceDotButtonGroup::OnColorSpanButtonClicked() {
    if (!m_currentDot) return;
    const QObject* button = sender();
    if (button == m_allDevices)
        SpanSelectedColor(false);
    else if (button == m_motherboardOnly)
        SpanSelectedColor(true);
}

void LiroDeviceDotButtonGroup::OnRadioButtonChecked(bool checked) {
    // Switching radios fires toggled twice, once for the radio that goes off. Dropping that one
    // leaves a single signal per switch.
    if (!checked) return;
    if (sender() == m_firstRadio)
        emit RadioButtonChecked(0);
    else if (sender() == m_secondRadio)
        emit RadioButtonChecked(1);
}

void LiroDeviceDotButtonGroup::OnReverseCheckBoxChecked(bool checked) { emit ReverseCheckBoxChecked(checked ? 1 : 0); }
