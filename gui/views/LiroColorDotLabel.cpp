/*
 * Converts colours to a hue and paints a preview picture tinted with it. SetColor unpacks a colour
 * and takes its hue through ColorDotRgbToHsl, then SetHue brings the value into range and asks for
 * a repaint. paintEvent recolours the picture anew from the stored hue, so that hue is the label's
 * only own state.
 */
#include "LiroColorDotLabel.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

// A hue that QColor takes: wrapped into 0..1, NaN as 0.
float UsableHue(float hue) {
    // Infinities become 0 as well, since the wrapping below has no meaningful result for them.
    if (!std::isfinite(hue)) return 0.0f;
    if (hue >= 0.0f && hue <= 1.0f) return hue;
    // Subtracting the floor keeps the fraction for either sign: 1.25 gives 0.25 and -0.25 gives
    // 0.75. Exactly 1 was returned above and stays 1.
    float wrapped = hue - std::floor(hue);
    return std::clamp(wrapped, 0.0f, 1.0f);
}

}  // namespace

void ColorDotRgbToHsl(int r, int g, int b, float* hue, float* saturation, float* lightness) {
    const double R = (r & 0xFF) / 255.0;
    const double G = (g & 0xFF) / 255.0;
    const double B = (b & 0xFF) / 255.0;
    const double max = std::max({R, G, B});
    const double min = std::min({R, G, B});
    const double l = (max + min) / 2.0;
    const double delta = max - min;
    double h = 0.0;
    double s = 0.0;
    // For greys delta is 0; skipping the block avoids dividing by it and leaves hue and saturation
    // at 0.
    if (delta != 0.0) {
        s = l < 0.5 ? delta / (max + min) : delta / (2.0 - max - min);
        const double dR = ((max - R) / 6.0 + delta / 2.0) / delta;
        const double dG = ((max - G) / 6.0 + delta / 2.0) / delta;
        const double dB = ((max - B) / 6.0 + delta / 2.0) / delta;
        // The largest channel picks the third of the colour circle, and red wins a tie. Pure blue
        // has dR = dG = 2/3, so h = 2/3 + 0.
        if (R == max)
            h = dB - dG;
        else if (G == max)
            h = 1.0 / 3.0 + dR - dB;
        else
            h = 2.0 / 3.0 + dG - dR;
        // Magenta (255, 0, 255) takes the red branch with 1/2 - 2/3 = -1/6, which wraps to 5/6.
        if (h < 0.0) h += 1.0;
        if (h > 1.0) h -= 1.0;
    }
    // Each output may be null when the caller does not want it.
    if (hue) *hue = static_cast<float>(h);
    if (saturation) *saturation = static_cast<float>(s);
    if (lightness) *lightness = static_cast<float>(l);
}

QImage MakeHuePreview(float hue) {
    return RecolourToHue(QImage(QStringLiteral(":/Liro/Resources/color_area/color_preview.png")), hue);
}

QImage RecolourToHue(const QImage& source, float hue) {
    if (source.isNull()) return QImage();
    // ARGB32 stores one unpremultiplied 32-bit value per pixel, which the cast to QRgb below
    // depends on.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const qreal h = UsableHue(hue);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgba(line[x]);
            QColor recoloured;
            recoloured.setHslF(h, 1.0, pixel.lightnessF(), pixel.alphaF());
            line[x] = recoloured.rgba();
        }
    }
    return image;
}

LiroColorDotLabel::LiroColorDotLabel(QWidget* parent) : QLabel(parent) {}

LiroColorDotLabel::~LiroColorDotLabel() = default;

void LiroColorDotLabel::SetHue(float hue) {
    m_hue = UsableHue(hue);
    update();
}

void LiroColorDotLabel::SetColor(uint32_t rgb) {
    float h = 0.0f;
    // Red is in the lowest byte, so 0xFF0000 is pure blue here and gives hue 2/3.
    ColorDotRgbToHsl(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                     static_cast<int>((rgb >> 16) & 0xFF), &h, nullptr, nullptr);
    SetHue(h);
}

void LiroColorDotLabel::paintEvent(QPaintEvent* event) {
    const QImage preview = MakeHuePreview(m_hue);
    if (!preview.isNull()) {
        // The painter's scope ends before the base class paints, as a widget can have only one
        // active painter at a time. The label's own content is drawn over the preview.
        QPainter painter(this);
        painter.drawPixmap(0, 0, QPixmap::fromImage(preview));
    }
    QLabel::paintEvent(event);
}
