/*
 * Builds a dot button for one LED: the icon is chosen from the LED's location and, for some
 * locations, from the board type and the maker-desktop check, then packed into a style sheet with
 * one picture per button state. Colour and thumb position pass through to the DeviceLed, which the
 * dot points to but does not delete. A dot can live without an LED: it then shows the fallback
 * icon, an empty name and key, and keeps its thumb position itself.
 */
#include "LiroDeviceDotPushButton.h"

#include <QString>

#include "DeviceMaster.h"
#include "LiroColorDotLabel.h"
#include "MBVBUType.h"
#include "MakerDesktopCheck.h"
#include "ModeSetting.h"

namespace {

// Both pointers start null, so the real singletons answer until SetDotPlatformProbes puts others
// in. One copy serves the whole process.
DotPlatformProbes g_probes;

struct DotIcon {
    std::string base;
    std::string suffix;  // after the state letter: "center_n_yb.png"
};

DotIcon IconForLocation(const std::string& location, int boardType, int isMakerDesktop) {
    struct Entry {
        const char* location;
        const char* icon;
    };
    static const Entry kIcons[] = {
        {"0", "cpu"},         {"3", "pch"},         {"4", "audio"},      {"5", "back_io"},   {"6", "led_strip"},
        {"7", "led_strip"},   {"8", "edge1"},       {"9", "edge2"},      {"10", "memory"},   {"11", "pcie"},
        {"12", "led"},        {"13", "pcb"},        {"14", "dimm.2"},    {"15", "light_bar"}, {"1001", "vga"},
        {"1002", "keyboard"}, {"1003", "mouse"},    {"1004", "dram"},    {"1005", "headphone"}, {"1006", "mic"},
        {"1007", "display"},
    };
    // These two locations share the "center" icon and differ by suffix. Board type 2 gives
    // "center_n_yb.png"; board type -1 gives "center_n.png" when isMakerDesktop is 1 and
    // "center_n_vun.png" otherwise.
    if (location == "1" || location == "2") {
        if (boardType == 0 || boardType == 1) return {"center", ""};
        if (boardType == 2 || boardType == 3) return {"center", "_yb"};
        return {"center", isMakerDesktop == 1 ? "" : "_vun"};
    }
    for (const Entry& e : kIcons) {
        if (location == e.location) return {e.icon, ""};
    }
    // A location outside the table ends here, as does the empty one of a dot without an LED.
    return {"header", ""};
}

std::string IconUrl(const DotIcon& icon, const char* state) {
    return "url(:/Liro/Resources/color_area/icon/" + icon.base + "_" + state + icon.suffix + ".png)";
}

}  // namespace

void SetDotPlatformProbes(DotPlatformProbes probes) { g_probes = probes; }

int DotBoardType() { return g_probes.boardType ? g_probes.boardType() : MBVBUType::instance().GetBoardType(); }

int DotIsMakerDesktop() {
    return g_probes.isMakerDesktop ? g_probes.isMakerDesktop() : MakerDesktopCheck::instance().IsMakerDesktop();
}

// The order of the rules matters, since Qt lets the later of two equally specific rules win. A
// checked dot keeps its "d" picture under the mouse, and a disabled one shows "un" even while
// checked.
std::string DotStyleSheetForLocation(const std::string& location, int boardType, int isMakerDesktop) {
    const DotIcon icon = IconForLocation(location, boardType, isMakerDesktop);
    return "QPushButton{background-color:transparent;border:none;background-image:" + IconUrl(icon, "n") +
           ";font-family:arial;font:10px;color:#8c8c8c;background-repeat:no-repeat;padding-top:55px;"
           "padding-bottom:0px;border-bottom-width:0px;text-align:center;}"
           "QPushButton:hover{background-image:" +
           IconUrl(icon, "o") +
           ";color:#8c8c8c;}"
           "QPushButton:checked{background-image: " +
           IconUrl(icon, "d") +
           ";color:#ffffff;}"
           "QPushButton:disabled{background-image:" +
           IconUrl(icon, "un") + ";color:#8c8c8c;}";
}

std::string DotStyleSheetForLocation(const std::string& location) {
    const int boardType = DotBoardType();
    return DotStyleSheetForLocation(location, boardType, DotIsMakerDesktop());
}

LiroDeviceDotPushButton::LiroDeviceDotPushButton(QWidget* parent, int x, int y, DeviceLed* led)
    : QPushButton(parent), m_spot(nullptr), m_led(led) {
    setGeometry(x, y, 48, 90);
    setText(led ? QString::fromStdString(led->GetName()) : QString());
    setCheckable(true);
    // Among dots with the same parent, checking one unchecks the others.
    setAutoExclusive(true);
    m_spot = new LiroColorDotLabel(this);
    // Centred in the 48 pixel wide button: 21 + 6 + 21.
    m_spot->setGeometry(21, 54, 6, 6);
    m_spot->setStyleSheet(QStringLiteral("QLabel{background-color: transparent;border:none}"));
    setStyleSheet(QString::fromStdString(DotStyleSheetForLocation(led ? led->GetLocation() : std::string())));
}

LiroDeviceDotPushButton::~LiroDeviceDotPushButton() {
    delete m_spot;
    m_spot = nullptr;
}

bool LiroDeviceDotPushButton::GetColor(float* hue, float* saturation, float* lightness, PowerState state) const {
    // State 1 reads setting 0 and every other state reads setting 1. SetColor uses the same
    // mapping, so a colour is read back under the state it was written with.
    const ModeSetting* setting = m_led ? m_led->GetSetting(state == 1 ? 0 : 1) : nullptr;
    if (!setting) return false;
    *hue = setting->hue;
    *saturation = setting->saturation;
    *lightness = setting->lightness;
    return true;
}

void LiroDeviceDotPushButton::SetColor(float hue, float saturation, float lightness, PowerState state) {
    m_spot->SetHue(hue);
    ModeSetting* setting = m_led ? m_led->GetSetting(state == 1 ? 0 : 1) : nullptr;
    if (!setting) return;
    setting->hue = hue;
    setting->saturation = saturation;
    setting->lightness = lightness;
}

void LiroDeviceDotPushButton::GetThumbPos(int* x, int* y) {
    if (m_led) {
        int32_t ledX = -1;
        int32_t ledY = -1;
        m_led->GetThumbPos(&ledX, &ledY);
        // A coordinate of -1 means no position yet, and one such coordinate is enough. With the
        // dot at (30, 40), an LED at (-1, -1) is given (30, 40), while an LED at (10, 20)
        // overwrites the dot's copy.
        if (ledX == -1 || ledY == -1) {
            m_led->SetThumbPos(m_thumbX, m_thumbY);
        } else {
            m_thumbX = ledX;
            m_thumbY = ledY;
        }
    }
    *x = m_thumbX;
    *y = m_thumbY;
}

void LiroDeviceDotPushButton::SetThumbPos(int x, int y) {
    m_thumbX = x;
    m_thumbY = y;
    if (m_led) m_led->SetThumbPos(x, y);
}

// Reads the spot and not the LED's setting, so it also answers for a dot without an LED.
float LiroDeviceDotPushButton::GetHue() const { return m_spot->GetHue(); }

std::string LiroDeviceDotPushButton::GetKey() const { return m_led ? m_led->GetKey() : std::string(); }

std::string LiroDeviceDotPushButton::GetName() const { return m_led ? m_led->GetName() : std::string(); }

void LiroDeviceDotPushButton::setVisible(bool visible) {
    // The spot gets its own visibility flag here, so both must change together: a child hidden
    // explicitly stays hidden when only its parent is shown again.
    if (m_spot) m_spot->setVisible(visible);
    QPushButton::setVisible(visible);
}
