// The colour picker of the effect pages: a hue ring with a thumb, a
// saturation/lightness triangle with a thumb inside it, three buttons for pure
// red, green and blue, and, in gradient mode, a second ring thumb that marks
// the start of a hue arc.
//
// A colour is three floats in 0..1 (hue, saturation, lightness); HslToRgb
// packs it as R | G<<8 | B<<16. Geometry is in the palette's own pixels; the
// page places the palette, whose drawing needs (0, 0) to (166, 146).
#pragma once
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>

#include <array>
#include <cstdint>

class QMouseEvent;
class QPushButton;

// Single-precision angle constants of the palette; one unit in the last place
// below the nearest floats of pi/2, pi and 2pi.
namespace ledpalette {
inline constexpr float kQuarterTurn = 1.5707963f;
inline constexpr float kPi = 3.1415925f;
inline constexpr float kTwoPi = 6.283185f;

// V0 (black), V1 (pure hue), V2 (white).
const std::array<QPoint, 3>& TriangleVertices();

// Palette modes chosen by the pages.
enum Mode : int {
    kModeSingleColor = 0,
    kModeHueArc = 1,
    kModeHueOnly = 2,
    kModeNoColor = 3,
};
}  // namespace ledpalette

// HSL (each 0..1) to bytes. Inputs outside 0..1 and NaN are limited first.
void HslToRgb(const float* hue, const float* saturation, const float* lightness, uint8_t* red, uint8_t* green,
              uint8_t* blue);
// The same, packed as R | G<<8 | B<<16.
int HslToPackedRgb(float hue, float saturation, float lightness);

// A ring thumb: an upright bar marker rotated along the ring's radius.
class NewLedPaletteThumb : public QWidget {
    Q_OBJECT
public:
    // kind 1: the hue thumb; kind 0: the start thumb.
    NewLedPaletteThumb(int kind, QWidget* parent);

    void SetRotation(float radians);
    float Rotation() const { return m_rotation; }

signals:
    void onMousePress(QMouseEvent* event);
    void onMouseRelease(QMouseEvent* event);
    void onMouseMove(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QImage m_disabledImage;
    float m_rotation = 0.0f;
};

// The ring marker inside the triangle.
class LedPaletteTriangleThumb : public QWidget {
    Q_OBJECT
public:
    explicit LedPaletteTriangleThumb(QWidget* parent);

signals:
    void onMousePress(QMouseEvent* event);
    void onMouseRelease(QMouseEvent* event);
    void onMouseMove(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

class NewLedPalette : public QWidget {
    Q_OBJECT
public:
    explicit NewLedPalette(QWidget* parent);
    ~NewLedPalette() override;

    // The current colour as HSL (each in 0..1) and as packed RGB. Null
    // out-parameters are allowed.
    int GetColor(float* hue, float* saturation, float* lightness) const;
    // Sets the hue and, when asked, moves the triangle thumb to the given
    // saturation and lightness. Ignored in modes 1 and 3. Inputs are limited
    // to 0..1 (NaN reads as 0).
    void SetColor(float hue, float saturation, float lightness, bool moveTriangleThumb);
    // Top-left of the triangle thumb.
    void GetTriangleThumbPos(int* x, int* y) const;
    // Puts the triangle thumb's top-left at (x, y) as stored by a page; no
    // signal. The thumb's centre is kept inside the triangle.
    void MoveTriangleThumb(int x, int y);
    void SetPaletteMode(int mode);
    int GetPaletteMode() const { return m_mode; }
    // start = start angle / 2pi, range = arc / 2pi.
    void GetGradient(float* start, float* range) const;
    // Mode 1 only, both in 0..1.
    void SetGradient(float start, float range);

    // Geometry and maths, public for the pages and the tests.
    static float PointAngle(QPoint point);
    static bool IsOnRing(QPoint point);
    static bool IsInTriangle(QPoint point);
    static QPoint ClampToTriangle(QPoint point);
    // The thumb's top-left for a ring angle (thumb of 33 x 33).
    static QPoint RingThumbTopLeft(float angle);
    static QRegion GradientRegion(double start, double arc);
    static QImage RecolorTriangle(float hueFraction);
    static float HueFraction(float angle);

    float HueAngle() const { return m_hueAngle; }
    float LiveHueAngle() const { return m_liveHueAngle; }
    float StartAngle() const { return m_startAngle; }
    float Arc() const { return m_arc; }
    NewLedPaletteThumb* HueThumb() const { return m_hueThumb; }
    NewLedPaletteThumb* StartThumb() const { return m_startThumb; }
    LedPaletteTriangleThumb* TriangleThumb() const { return m_triangleThumb; }
    QPushButton* PureRedButton() const { return m_pureRed; }
    QPushButton* PureGreenButton() const { return m_pureGreen; }
    QPushButton* PureBlueButton() const { return m_pureBlue; }

signals:
    // A ring thumb's committed angle changed.
    void onPositionChanged();
    // During a hue-thumb drag: the live hue angle in radians.
    void onPositionChanging(float position);
    // The colour or the arc may have changed.
    void onColorChanged();

public slots:
    void onThumbMousePress(QMouseEvent* event);
    void onThumbMouseMove(QMouseEvent* event);
    void onThumbMouseRelease(QMouseEvent* event);
    void onStartThumbMousePress(QMouseEvent* event);
    void onStartThumbMouseMove(QMouseEvent* event);
    void onStartThumbMouseRelease(QMouseEvent* event);
    void onTriangleThumbMousePress(QMouseEvent* event);
    void onTriangleThumbMouseMove(QMouseEvent* event);
    void onTriangleThumbMouseRelease(QMouseEvent* event);
    void onPureColorClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateHueThumb();
    void UpdateStartThumb();
    void PlaceTriangleThumb(QPoint point);
    void SetEndAngle(float angle);
    void SetStartAngle(float angle);
    float LimitStartAngle(float angle);
    void PaintGradientArc(class QPainter* painter);

    QImage m_ring;
    QImage m_dimmedRing;
    QImage m_triangle;
    NewLedPaletteThumb* m_hueThumb = nullptr;
    NewLedPaletteThumb* m_startThumb = nullptr;
    LedPaletteTriangleThumb* m_triangleThumb = nullptr;
    bool m_hueDrag = false;
    QPoint m_hueGrab;
    float m_hueAngle = 0.0f;
    float m_liveHueAngle = 0.0f;
    bool m_startDrag = false;
    QPoint m_startGrab;
    float m_startAngle = ledpalette::kPi;
    float m_liveStartAngle = ledpalette::kPi;
    float m_arc = ledpalette::kPi;
    bool m_triangleDrag = false;
    QPoint m_triangleGrab;
    QPushButton* m_pureRed = nullptr;
    QPushButton* m_pureGreen = nullptr;
    QPushButton* m_pureBlue = nullptr;
    int m_mode = 0;
};
