/*
 * Shows a speed slider above a temperature scale with two marks, and keeps the chosen speed in
 * m_speed. The slider, ResetView and LoadFromDevice write that value, and BuildXmlProfile sends
 * it. The device's setting is read but not written here. InitView must have run before a reset or
 * a load, as both use the slider unchecked.
 */
#include "LiroTemperatureView.h"

#include <QCoreApplication>
#include <QLabel>

#include <tinyxml2.h>

#include "DeviceMaster.h"
#include "LiroSpeedSlider.h"
#include "ModeSetting.h"

namespace {

const char kMarkStyle[] =
    "QLabel{background-color: transparent;border:none;color:#ececec;font-family: arial;font-size: 12px;}";

}  // namespace

LiroTemperatureView::LiroTemperatureView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                         PowerState state, int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    // During construction a virtual call stops at this class anyway; the qualified name makes that
    // plain.
    LiroTemperatureView::InitView();
}

LiroTemperatureView::~LiroTemperatureView() {
    delete m_slider;
    m_slider = nullptr;
    // The two marks are not deleted here: they are children of the page, and Qt deletes them with
    // it.
    delete m_scale;
    m_scale = nullptr;
}

void LiroTemperatureView::InitView() {
    // A second call would otherwise stack another set of widgets on the first.
    if (m_slider) return;
    m_slider = new LabeledLiroSpeedSlider(this, 13, 21, 1, -2);
    m_slider->SetTitle("SPEED");
    m_slider->SetEndLabels(QCoreApplication::translate("LiroClass_Alt", "Static").toStdString(),
                           QCoreApplication::translate("LiroClass", "Fast").toStdString());
    connect(m_slider, &LabeledLiroSpeedSlider::valueChanged, this, &LiroTemperatureView::OnSliderValueChanged);

    m_scale = new QLabel(this);
    m_scale->setGeometry(36, 139, 420, 6);
    m_scale->setStyleSheet(QStringLiteral(
        "QLabel{background-image: url(:/Liro/Resources/temperature/color_temperature.png);"
        "background-color:transparent;border:none;}"));

    // Given as a code point because the mark texts pass through fromLatin1, and Latin-1 has no
    // such character.
    const QString celsius(QChar(0x2103));
    const auto mark = [this, &celsius](int x, const char* text) {
        auto* label = new QLabel(this);
        label->move(x, 155);
        // Plain text keeps Qt from taking the "<" of "<40" for the start of markup.
        label->setTextFormat(Qt::PlainText);
        label->setFixedWidth(100);
        label->setStyleSheet(QString::fromLatin1(kMarkStyle));
        label->setText(QString::fromLatin1(text) + celsius);
        return label;
    };
    m_low = mark(159, "<40");
    m_high = mark(299, ">60");
}

void LiroTemperatureView::OnSliderValueChanged(int aValue) {
    m_speed = aValue;
    emit ViewStateChanged();
}

void LiroTemperatureView::ResetView() {
    // Set directly too, so that the speed does not depend on the slider reporting a change.
    m_speed = kDefaultSpeed;
    m_slider->setValue(kDefaultSpeed);
}

void LiroTemperatureView::LoadFromDevice() {
    // Only the Group device carries the loaded setting, and a Group scene
    // the status left out has none.
    const ModeSetting* loaded = m_device ? m_device->GetLoadedSetting() : nullptr;
    if (!loaded) return;
    m_speed = loaded->effectSpeed;
    m_slider->setValue(m_speed);
    // A speed beyond the stops leaves the slider at the nearer end; the page
    // sends what it shows.
    m_speed = m_slider->Value();
}

std::string LiroTemperatureView::BuildXmlProfile() {
    if (!m_device) return std::string();
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document, CurrentDeviceName(), "S0", 18);
    AppendText(&document, mode, "effect_speed", std::to_string(m_speed));
    // The null stands where an LED's setting would go: this page has no colours of its own to
    // send.
    for (const DeviceLed* led : m_device->GetLeds()) AppendLedElement(&document, mode, led, nullptr, false, false);
    return PrintDocument(&document);
}
