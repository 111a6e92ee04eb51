// The hue spot inside an LED dot: a small preview picture recoloured to the
// LED's hue at full saturation.
#pragma once
#include <QImage>
#include <QLabel>

#include <cstdint>

// RGB to hue, saturation and lightness, each 0..1. Only the low byte of each
// channel counts.
void ColorDotRgbToHsl(int r, int g, int b, float* hue, float* saturation, float* lightness);

// The preview picture (":/Liro/Resources/color_area/color_preview.png") with
// every pixel's hue set to `hue` and its saturation to 1; lightness and alpha
// are kept. A null image when the picture is missing.
QImage MakeHuePreview(float hue);
// The recolouring of MakeHuePreview, on any picture.
QImage RecolourToHue(const QImage& source, float hue);

class LiroColorDotLabel : public QLabel {
public:
    explicit LiroColorDotLabel(QWidget* parent);
    ~LiroColorDotLabel() override;

    float GetHue() const { return m_hue; }
    // Stores the hue (a value outside 0..1 is wrapped into it) and repaints.
    void SetHue(float hue);
    // The hue of the packed colour R | G << 8 | B << 16.
    void SetColor(uint32_t rgb);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_hue = 0.0f;
};
