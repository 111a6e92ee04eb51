/*
 * Draws and operates a colour picker, a hue ring around a triangle of saturation and lightness,
 * and converts between thumb positions, HSL and RGB. The thumbs only re-emit their mouse events;
 * the palette turns these into ring angles or triangle points, moves the thumbs and announces the
 * change. Ring angles are in radians and run clockwise from the top. Each ring thumb has a live
 * angle that follows a drag and a settled one that takes it over on release, while saturation and
 * lightness are stored nowhere but in the triangle thumb's position.
 */
#include "NewLedPalette.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTransform>

#include <algorithm>
#include <cmath>

using namespace ledpalette;

namespace {

// The ring's centre and middle radius in widget pixels. Hit tests, thumb placement and the clip of
// the arc all build on them, so they have to agree with the pictures drawn at kImageX, kImageY and
// with TriangleVertices.
constexpr int kCentreX = 98;
constexpr int kCentreY = 76;
constexpr float kRadius = 64.0f;
// The pictures of the ring and the triangle are drawn here.
constexpr int kImageX = 25;
constexpr int kImageY = 5;

const char* const kRingImage = ":/Liro/Resources/new palette/hue_00.png";
const char* const kDimmedRingImage = ":/Liro/Resources/new palette/hue_01.png";
const char* const kTriangleImage = ":/Liro/Resources/new palette/triangle.png";

QString PureButtonStyle(const char* swatch) {
    return QString("QPushButton{background-color: transparent;border:none;text-align: bottom;color:#3e3e3e;"
                   "background-image: url(:/Liro/Resources/new palette/%1);}")
        .arg(swatch);
}

// 0..1; NaN reads as 0.
float Clamp01(float v) {
    // NaN fails both comparisons below, so without its own test it would be returned unchanged and
    // reach the byte conversion.
    if (std::isnan(v) || v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

// One colour channel at hue position t, between the low level p and the high level q. Over a full
// turn it rises for a sixth, stays at q up to a half, falls until two thirds and then stays at p.
// The callers shift t by a third at most, so a single wrap brings it back into 0..1.
float Channel(float q, float p, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t * 6.0f < 1.0f) return p + (q - p) * 6.0f * t;
    if (t * 2.0f < 1.0f) return q;
    if (t * 3.0f < 2.0f)
        return static_cast<float>(static_cast<double>(p) +
                                  static_cast<double>(q - p) * (0.6666666666666666 - static_cast<double>(t)) * 6.0);
    return p;
}

uint8_t ToByte(float channel) {
    const float v = Clamp01(channel) * 255.0f;
    // Adding a half before the cut rounds to the nearest byte: 0.5 gives 127.5 and becomes 128.
    return static_cast<uint8_t>(static_cast<int>(v + 0.5f));
}

// The grey axis V0 -> V2.
QPoint Axis() {
    const auto& v = TriangleVertices();
    return v[2] - v[0];
}

// For the axis (37, 66) this is the root of 5725, about 75.7 pixels.
float AxisLength() {
    const QPoint a = Axis();
    return std::sqrt(static_cast<float>(a.x() * a.x() + a.y() * a.y()));
}

// Signed distance of p from the grey axis, times |A|.
float AxisCross(QPoint p) {
    const QPoint a = Axis();
    const QPoint v0 = TriangleVertices()[0];
    return static_cast<float>(a.x()) * static_cast<float>(p.y() - v0.y()) -
           static_cast<float>(a.y()) * static_cast<float>(p.x() - v0.x());
}

// The distance of V1 from the grey axis: the triangle's height.
float TriangleHeight() {
    // V1 gives 37 * 66 - 66 * (-39) = 5016; divided by the axis length this is a height of about
    // 66.3 pixels. Squaring drops the sign, which depends on the side of the axis.
    const float k = AxisCross(TriangleVertices()[1]);
    const float a = AxisLength();
    return std::sqrt(k * k / (a * a));
}

// Twice the triangle's area, 5016 for these corners. It is left doubled so that it stays a whole
// number and IsInTriangle can compare it exactly.
int DoubledArea() {
    const auto& v = TriangleVertices();
    return std::abs((v[0].x() - v[2].x()) * (v[1].y() - v[2].y()) - (v[1].x() - v[2].x()) * (v[0].y() - v[2].y()));
}

// An angle brought once into [0, 2pi].
float WrapOnce(float a) {
    // One step is enough for the drags, whose angles come from kQuarterTurn minus PointAngle and
    // so lie within half a turn of zero.
    if (a < 0.0f) return a + kTwoPi;
    if (a > kTwoPi) return a - kTwoPi;
    return a;
}

}  // namespace

// The corners in widget pixels, and their order carries the colour: V0 is black, V2 is white and
// V1 has full saturation. ClampToTriangle also relies on V0 being the top and on V1 and V2 being
// level at the bottom.
const std::array<QPoint, 3>& ledpalette::TriangleVertices() {
    static const std::array<QPoint, 3> vertices{QPoint(97, 32), QPoint(58, 98), QPoint(134, 98)};
    return vertices;
}

// Any input may be null and then counts as 0; any output may be null and is then skipped. Pure
// red, (0, 1, 0.5), gives q = 1 and p = 0, so red reads q at t = 1/3 while green and blue end at
// p: 255, 0, 0.
void HslToRgb(const float* hue, const float* saturation, const float* lightness, uint8_t* red, uint8_t* green,
              uint8_t* blue) {
    // A thumb read at an edge, or a colour from a stored profile, may lie a
    // rounding step outside 0..1 or be NaN; NaN has no byte value.
    const float h = hue ? Clamp01(*hue) : 0.0f;
    const float s = saturation ? Clamp01(*saturation) : 0.0f;
    const float l = lightness ? Clamp01(*lightness) : 0.0f;
    float r, g, b;
    if (s == 0.0f) {
        r = g = b = l;
    } else {
        const float q = (l < 0.5f) ? (s + 1.0f) * l : l + s - l * s;
        const float p = 2.0f * l - q;
        r = Channel(q, p, h + 0.33333334f);
        g = Channel(q, p, h);
        b = Channel(q, p, h - 0.33333334f);
    }
    if (red) *red = ToByte(r);
    if (green) *green = ToByte(g);
    if (blue) *blue = ToByte(b);
}

int HslToPackedRgb(float hue, float saturation, float lightness) {
    uint8_t r = 0, g = 0, b = 0;
    HslToRgb(&hue, &saturation, &lightness, &r, &g, &b);
    // Red sits in the lowest byte, so pure red is 255 and pure blue is 255 << 16. This is the
    // reverse of the order in QRgb.
    return r | g << 8 | b << 16;
}

// --- thumbs -----------------------------------------------------------------

NewLedPaletteThumb::NewLedPaletteThumb(int kind, QWidget* parent)
    : QWidget(parent),
      m_image(kind == 1 ? ":/Liro/Resources/new palette/color_pick04.png"
                        : ":/Liro/Resources/new palette/color_pick05.png"),
      m_disabledImage(kind == 1 ? ":/Liro/Resources/new palette/color_pick04_un.png"
                                : ":/Liro/Resources/new palette/color_pick05_un.png") {}

// Only stores the angle and asks for a repaint; the palette moves the thumb separately, and both
// have to get the same angle for the picture to point along the ring.
void NewLedPaletteThumb::SetRotation(float radians) {
    m_rotation = radians;
    update();
}

void NewLedPaletteThumb::mousePressEvent(QMouseEvent* event) {
    emit onMousePress(event);
    // An accepted event does not travel on to the palette, whose own mousePressEvent would
    // otherwise treat it as a click on the ring or triangle.
    event->accept();
}

void NewLedPaletteThumb::mouseReleaseEvent(QMouseEvent* event) {
    emit onMouseRelease(event);
    event->accept();
}

void NewLedPaletteThumb::mouseMoveEvent(QMouseEvent* event) {
    emit onMouseMove(event);
    event->accept();
}

void NewLedPaletteThumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A plain QWidget subclass with its own paintEvent has to draw this primitive itself for style
    // sheet backgrounds to appear.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const QImage& source = isEnabled() ? m_image : m_disabledImage;
    if (source.isNull()) return;
    QTransform turn;
    turn.rotateRadians(m_rotation);
    const QImage turned = source.transformed(turn, Qt::SmoothTransformation);
    // Turning enlarges the picture's bounding box, so it is centred on the widget and the offset
    // may be negative. A 33-pixel square turned by 45 degrees is about 47 wide and starts at -7.
    painter.drawImage(static_cast<int>((width() - turned.width()) * 0.5),
                      static_cast<int>((height() - turned.height()) * 0.5), turned);
}

LedPaletteTriangleThumb::LedPaletteTriangleThumb(QWidget* parent)
    : QWidget(parent), m_image(":/Liro/Resources/new palette/color_pick01.png") {}

void LedPaletteTriangleThumb::mousePressEvent(QMouseEvent* event) {
    emit onMousePress(event);
    event->accept();
}

void LedPaletteTriangleThumb::mouseReleaseEvent(QMouseEvent* event) {
    emit onMouseRelease(event);
    event->accept();
}

void LedPaletteTriangleThumb::mouseMoveEvent(QMouseEvent* event) {
    emit onMouseMove(event);
    event->accept();
}

void LedPaletteTriangleThumb::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (!m_image.isNull()) painter.drawImage(0, 0, m_image);
}

// --- palette ----------------------------------------------------------------

NewLedPalette::NewLedPalette(QWidget* parent)
    : QWidget(parent), m_ring(kRingImage), m_dimmedRing(kDimmedRingImage), m_triangle(kTriangleImage) {
    m_hueThumb = new NewLedPaletteThumb(1, this);
    m_hueThumb->setGeometry(20, 20, 33, 33);
    m_triangleThumb = new LedPaletteTriangleThumb(this);
    m_triangleThumb->setGeometry(0, 0, 16, 16);
    m_startThumb = new NewLedPaletteThumb(0, this);
    m_startThumb->setGeometry(0, 0, 33, 33);
    // The start thumb was created later and would lie on top; where the two meet, the hue thumb
    // has to get the mouse first.
    m_hueThumb->raise();

    connect(m_hueThumb, &NewLedPaletteThumb::onMouseMove, this, &NewLedPalette::onThumbMouseMove);
    connect(m_hueThumb, &NewLedPaletteThumb::onMousePress, this, &NewLedPalette::onThumbMousePress);
    connect(m_hueThumb, &NewLedPaletteThumb::onMouseRelease, this, &NewLedPalette::onThumbMouseRelease);
    connect(m_startThumb, &NewLedPaletteThumb::onMouseMove, this, &NewLedPalette::onStartThumbMouseMove);
    connect(m_startThumb, &NewLedPaletteThumb::onMousePress, this, &NewLedPalette::onStartThumbMousePress);
    connect(m_startThumb, &NewLedPaletteThumb::onMouseRelease, this, &NewLedPalette::onStartThumbMouseRelease);
    connect(m_triangleThumb, &LedPaletteTriangleThumb::onMouseMove, this, &NewLedPalette::onTriangleThumbMouseMove);
    connect(m_triangleThumb, &LedPaletteTriangleThumb::onMousePress, this, &NewLedPalette::onTriangleThumbMousePress);
    connect(m_triangleThumb, &LedPaletteTriangleThumb::onMouseRelease, this,
            &NewLedPalette::onTriangleThumbMouseRelease);

    UpdateHueThumb();
    UpdateStartThumb();
    PlaceTriangleThumb(TriangleVertices()[1]);
    emit onColorChanged();

    m_pureRed = new QPushButton(this);
    m_pureRed->setStyleSheet(PureButtonStyle("pure_color_red.png"));
    m_pureRed->setGeometry(0, 36, 10, 10);
    m_pureGreen = new QPushButton(this);
    m_pureGreen->setStyleSheet(PureButtonStyle("pure_color_green.png"));
    m_pureGreen->setGeometry(0, 63, 10, 10);
    m_pureBlue = new QPushButton(this);
    m_pureBlue->setStyleSheet(PureButtonStyle("pure_color_blue.png"));
    m_pureBlue->setGeometry(0, 90, 10, 10);
    for (QPushButton* button : {m_pureRed, m_pureGreen, m_pureBlue})
        connect(button, &QPushButton::clicked, this, &NewLedPalette::onPureColorClicked);

    // The arc runs clockwise from the start thumb to the hue thumb; a start beyond the hue means
    // the arc passes the top, so a full turn is added before subtracting.
    m_arc = (m_startAngle > m_hueAngle ? m_hueAngle + kTwoPi : m_hueAngle) - m_startAngle;
    // Has to come after the buttons are created, because it sets their visibility.
    SetPaletteMode(kModeSingleColor);
}

NewLedPalette::~NewLedPalette() = default;

// Only negative angles are lifted, by one turn: minus a quarter turn becomes 0.75. An angle beyond
// a full turn gives more than 1, which the colour code clamps.
float NewLedPalette::HueFraction(float angle) {
    return (angle < 0.0f ? angle + kTwoPi : angle) / kTwoPi;
}

// The point's angle in the usual mathematical sense, counter-clockwise from the right, with y
// flipped because widget y grows downwards. asin covers the right half only, so points left of the
// centre are mirrored: (162, 76) gives 0 and (34, 76) gives pi. The result lies between minus a
// quarter and three quarters of a turn; callers subtract it from kQuarterTurn to get a ring angle.
float NewLedPalette::PointAngle(QPoint point) {
    const int c = point.x() - kCentreX;
    const int b = kCentreY - point.y();
    const float d = static_cast<float>(std::sqrt(static_cast<double>(c * c + b * b)));
    // The centre itself has no angle; a drag can bring a thumb there.
    if (d == 0.0f) return kQuarterTurn;
    float angle = std::asin(static_cast<float>(b) / d);
    if (c < 0) angle = kPi - angle;
    return angle;
}

// The ring counts as wide as a thumb: 33 / 2 is 16, so distances from 48 to 80 pixels are on it.
// Comparing squares avoids a root.
bool NewLedPalette::IsOnRing(QPoint point) {
    const int h2 = 33 / 2;
    const int dx = point.x() - kCentreX;
    const int dy = point.y() - kCentreY;
    const int d2 = dx * dx + dy * dy;
    const int inner = static_cast<int>(kRadius) - h2;
    const int outer = static_cast<int>(kRadius) + h2;
    return inner * inner <= d2 && d2 <= outer * outer;
}

// The three triangles that p forms with the sides add up to the whole area only if p is inside or
// on an edge. The sums are integers, so the equality is exact.
bool NewLedPalette::IsInTriangle(QPoint p) {
    const auto& v = TriangleVertices();
    auto twice = [&](const QPoint& a, const QPoint& b) {
        return std::abs((a.x() - p.x()) * (b.y() - p.y()) - (b.x() - p.x()) * (a.y() - p.y()));
    };
    return twice(v[0], v[1]) + twice(v[0], v[2]) + twice(v[1], v[2]) == DoubledArea();
}

// Moves a point outside the triangle first vertically into its height, then sideways to the
// slanted edge on its side of the apex; this is not the nearest point. For (0, 65) the row is
// halfway up, so the left edge is at 58 + 0.5 * 39 = 77.5 and the result is (77, 65).
QPoint NewLedPalette::ClampToTriangle(QPoint point) {
    const auto& v = TriangleVertices();
    const int y = std::clamp(point.y(), v[0].y(), v[1].y());
    if (IsInTriangle(QPoint(point.x(), y))) return QPoint(point.x(), y);
    int x;
    if (point.x() < v[0].x())
        x = static_cast<int>(static_cast<double>(y - v[1].y()) / (v[0].y() - v[1].y()) * (v[0].x() - v[1].x()) +
                             v[1].x());
    else
        x = static_cast<int>(static_cast<double>(y - v[2].y()) / (v[0].y() - v[2].y()) * (v[0].x() - v[2].x()) +
                             v[2].x());
    return QPoint(x, y);
}

// Angle 0 puts the thumb's centre at about (98, 12), the top of the ring, and a quarter turn puts
// it on the right. Half the thumb's size is taken off because move() wants the corner.
QPoint NewLedPalette::RingThumbTopLeft(float angle) {
    const int x = static_cast<int>(std::cos(kQuarterTurn - angle) * kRadius + static_cast<float>(kCentreX));
    const int y = static_cast<int>(static_cast<float>(kCentreY) - std::sin(kQuarterTurn - angle) * kRadius);
    return QPoint(x - 33 / 2, y - 33 / 2);
}

// The wedge of the ring covered by the arc, as a clip region. The outer corners lie at twice the
// radius, so for arcs up to half a turn the straight sides stay about 90 pixels from the centre,
// beyond the ring's 80.
QRegion NewLedPalette::GradientRegion(double start, double arc) {
    const double q = kQuarterTurn;
    const double r = kRadius;
    auto far = [&](double a) {
        return QPoint(static_cast<int>((std::cos(q - a) * r + kCentreX - kCentreX) * 2 + kCentreX),
                      static_cast<int>((kCentreY - std::sin(q - a) * r - kCentreY) * 2 + kCentreY));
    };
    double mid = start + arc / 2;
    // A wedge of more than half a turn cannot be cut with these four points, so the polygon takes
    // the uncovered rest and is subtracted from the picture. With start 0 and an arc of three
    // quarters, the middle corner moves to seven eighths, the centre of the missing quarter.
    if (arc > kPi) mid += kPi;
    QPolygon polygon;
    polygon << QPoint(kCentreX, kCentreY) << far(start) << far(mid) << far(start + arc);
    const QRegion region(polygon);
    if (arc > kPi) return QRegion(kImageX, kImageY, 142, 142).subtracted(region);
    return region;
}

QImage NewLedPalette::RecolorTriangle(float hueFraction) {
    // The pristine picture, loaded once; every recolouring starts from it.
    static const QImage pristine(kTriangleImage);
    QImage image = pristine.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return image;
    // A hue from a stored profile can lie outside 0..1, which QColor refuses.
    const qreal hue = Clamp01(hueFraction);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            QColor colour(qRed(pixel), qGreen(pixel), qBlue(pixel));
            qreal h, s, l;
            colour.getHslF(&h, &s, &l);
            colour.setHslF(hue, s, l, 1.0);
            // Saturation, lightness and alpha stay as in the picture, so greys keep their look and
            // the soft edges remain transparent.
            line[x] = qRgba(colour.red(), colour.green(), colour.blue(), qAlpha(pixel));
        }
    }
    return image;
}

void NewLedPalette::UpdateHueThumb() {
    m_hueThumb->move(RingThumbTopLeft(m_hueAngle));
    m_hueThumb->SetRotation(m_hueAngle);
    m_triangle = RecolorTriangle(HueFraction(m_liveHueAngle));
    update();
}

void NewLedPalette::UpdateStartThumb() {
    m_startThumb->move(RingThumbTopLeft(m_startAngle));
    m_startThumb->SetRotation(m_startAngle);
    update();
}

// Takes the wanted centre, not the corner, and every placement goes through the clamp here. For
// the 16-pixel thumb the apex (97, 32) becomes the corner (89, 24).
void NewLedPalette::PlaceTriangleThumb(QPoint point) {
    const QPoint p = ClampToTriangle(point);
    m_triangleThumb->move(static_cast<int>(p.x() - m_triangleThumb->width() * 0.5),
                          static_cast<int>(p.y() - m_triangleThumb->height() * 0.5));
}

// Saturation is the thumb's distance from the grey axis relative to the triangle's height, and
// lightness is its position along that axis, found by Pythagoras. With the thumb on V1 this gives
// saturation 1 and lightness 2913 / 5725, about 0.51. The hue is the settled one, so it does not
// change during a ring drag. Null outputs are skipped; the return value is the packed RGB.
int NewLedPalette::GetColor(float* hue, float* saturation, float* lightness) const {
    const QPoint m = m_triangleThumb->pos() + QPoint(m_triangleThumb->width() / 2, m_triangleThumb->height() / 2);
    const QPoint v0 = TriangleVertices()[0];
    const float axis = AxisLength();
    const float k = AxisCross(m);
    const float d2 = k * k / (axis * axis);
    const float dx = static_cast<float>(m.x() - v0.x());
    const float dy = static_cast<float>(m.y() - v0.y());
    // Rounding makes the difference a little negative for points on V0; its
    // root would be NaN.
    const float proj = std::sqrt(std::max(0.0f, dx * dx + dy * dy - d2));
    const float h = Clamp01(HueFraction(m_hueAngle));
    const float s = Clamp01(std::sqrt(d2) / TriangleHeight());
    const float l = Clamp01(proj / axis);
    if (hue) *hue = h;
    if (saturation) *saturation = s;
    if (lightness) *lightness = l;
    return HslToPackedRgb(h, s, l);
}

// The reverse of GetColor. Without moveTriangleThumb only the hue takes effect, and GetColor goes
// on reporting the saturation and lightness of the thumb's old place. The thumb stands on whole
// pixels, so values read back can differ slightly: saturation 1 with lightness 0.5 lands on (58,
// 97) and reads as about 0.993 and 0.497.
void NewLedPalette::SetColor(float hue, float saturation, float lightness, bool moveTriangleThumb) {
    if (m_mode == kModeHueArc || m_mode == kModeNoColor) return;
    hue = Clamp01(hue);
    saturation = Clamp01(saturation);
    lightness = Clamp01(lightness);
    if (moveTriangleThumb) {
        const QPoint a = Axis();
        const QPoint v0 = TriangleVertices()[0];
        // The vector (-a.y, a.x) is perpendicular to the axis and as long as it, so this factor
        // turns saturation 1 into exactly one triangle height, on the side of V1.
        const float across = saturation * (TriangleHeight() / AxisLength());
        const int x = static_cast<int>(static_cast<float>(v0.x()) + lightness * static_cast<float>(a.x()) +
                                       across * static_cast<float>(-a.y()));
        const int y = static_cast<int>(static_cast<float>(v0.y()) + lightness * static_cast<float>(a.y()) +
                                       across * static_cast<float>(a.x()));
        PlaceTriangleThumb(QPoint(x, y));
    }
    m_hueAngle = m_liveHueAngle = static_cast<float>(hue * 2.0 * kPi);
    UpdateHueThumb();
    emit onColorChanged();
}

// Gives the thumb's top left corner, the same form that MoveTriangleThumb accepts, so a stored
// position can be restored.
void NewLedPalette::GetTriangleThumbPos(int* x, int* y) const {
    if (x) *x = m_triangleThumb->x();
    if (y) *y = m_triangleThumb->y();
}

void NewLedPalette::MoveTriangleThumb(int x, int y) {
    // A stored position may come from an older layout or a damaged profile;
    // the thumb's centre stays inside the triangle so that it reads a colour.
    PlaceTriangleThumb(QPoint(x + m_triangleThumb->width() / 2, y + m_triangleThumb->height() / 2));
}

void NewLedPalette::SetPaletteMode(int mode) {
    m_mode = mode;
    struct Visibility {
        bool hue, start, triangle, buttons;
    };
    // One row per mode number, so the order of the rows must follow the mode constants.
    static const Visibility table[] = {
        {true, false, true, true},
        {true, true, false, false},
        {true, false, false, true},
        {false, false, false, false},
    };
    // Another number leaves the visibility as it was, but it is already stored, and paintEvent
    // then draws no picture for it.
    if (mode >= 0 && mode < 4) {
        const Visibility& v = table[mode];
        m_hueThumb->setVisible(v.hue);
        m_startThumb->setVisible(v.start);
        m_triangleThumb->setVisible(v.triangle);
        m_pureRed->setVisible(v.buttons);
        m_pureGreen->setVisible(v.buttons);
        m_pureBlue->setVisible(v.buttons);
    }
    update();
}

void NewLedPalette::GetGradient(float* start, float* range) const {
    if (start) *start = m_startAngle / kTwoPi;
    if (range) *range = m_arc / kTwoPi;
}

// Start and range are fractions of a turn, and the end wraps past the top: 0.8 with range 0.5 ends
// at 0.3. Works only in hue arc mode.
void NewLedPalette::SetGradient(float start, float range) {
    if (m_mode != kModeHueArc) return;
    // Written as a negated range test so that NaN, which fails every comparison, is refused as
    // well.
    if (!(start >= 0.0f && start <= 1.0f && range >= 0.0f && range <= 1.0f)) return;
    float end = start + range;
    if (end > 1.0f) end -= 1.0f;
    // The arc is stored by itself because the angles cannot tell an empty arc from a full turn. It
    // is set before the angles so that listeners of their signals already read the new range.
    m_arc = static_cast<float>(range * 2.0 * kPi);
    SetEndAngle(end * kTwoPi);
    SetStartAngle(start * kTwoPi);
}

void NewLedPalette::SetEndAngle(float angle) {
    // An unchanged angle sends no signals.
    if (angle == m_hueAngle) return;
    m_hueAngle = m_liveHueAngle = angle;
    UpdateHueThumb();
    emit onPositionChanged();
    emit onColorChanged();
}

void NewLedPalette::SetStartAngle(float angle) {
    if (angle == m_startAngle) return;
    m_startAngle = m_liveStartAngle = angle;
    UpdateStartThumb();
    emit onPositionChanged();
    emit onColorChanged();
}

// Wraps a dragged start angle and, in hue arc mode, also shortens or lengthens m_arc by the step,
// so it must run once per mouse move and before the live angle is replaced.
float NewLedPalette::LimitStartAngle(float a) {
    a = WrapOnce(a);
    if (m_mode == kModeHueArc) {
        float delta = a - m_liveStartAngle;
        // The step is taken the short way round: from 0.2 to 6.2 is not +6.0 but about -0.28,
        // which lengthens the arc by 0.28.
        if (delta < -kPi) delta += kTwoPi;
        else if (delta > kPi) delta -= kTwoPi;
        m_arc -= delta;
        if (m_arc < 0.0f) {
            // At an empty arc or a full turn the thumb stays at its last angle instead of running
            // past the other one.
            m_arc = 0.0f;
            a = m_liveStartAngle;
        } else if (m_arc > kTwoPi) {
            m_arc = kTwoPi;
            a = m_liveStartAngle;
        }
    }
    return a;
}

// --- mouse ------------------------------------------------------------------

void NewLedPalette::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->pos();
    if (IsOnRing(p)) {
        // In hue arc mode the hue thumb is the arc's end and moves by dragging only, which keeps
        // m_arc in step; without a colour there is nothing to pick.
        if (m_mode == kModeHueArc || m_mode == kModeNoColor) return;
        const float a = kQuarterTurn - PointAngle(p);
        if (a == m_hueAngle) return;
        m_hueAngle = m_liveHueAngle = a;
        UpdateHueThumb();
        emit onPositionChanged();
        emit onColorChanged();
        return;
    }
    PlaceTriangleThumb(p);
    emit onColorChanged();
}

void NewLedPalette::onThumbMousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        m_hueDrag = false;
        return;
    }
    m_hueDrag = true;
    m_hueGrab = event->pos();
    m_hueThumb->raise();
}

void NewLedPalette::onThumbMouseMove(QMouseEvent* event) {
    if (!m_hueDrag) return;
    // Event positions are relative to the thumb, which itself moves, so its current corner plus
    // the offset from the grabbed point gives the new corner and the thumb does not jump under the
    // cursor.
    const QPoint topLeft = m_hueThumb->pos() - m_hueGrab + event->pos();
    const QPoint centre = topLeft + QPoint(m_hueThumb->width() / 2, m_hueThumb->height() / 2);
    if (centre == QPoint(kCentreX, kCentreY)) return;  // no angle there
    float a = WrapOnce(kQuarterTurn - PointAngle(centre));
    if (m_mode == kModeHueArc) {
        float delta = a - m_liveHueAngle;
        if (delta < -kPi) delta += kTwoPi;
        if (delta > kPi) delta -= kTwoPi;
        // Moving the end forward lengthens the arc, the opposite sign to LimitStartAngle, with the
        // same limits of nothing and one full turn.
        m_arc += delta;
        if (m_arc < 0.0f) {
            m_arc = 0.0f;
            a = m_liveHueAngle;
        } else if (m_arc > kTwoPi) {
            m_arc = kTwoPi;
            a = m_liveHueAngle;
        }
    }
    m_liveHueAngle = a;
    m_triangle = RecolorTriangle(HueFraction(m_liveHueAngle));
    m_hueThumb->move(RingThumbTopLeft(a));
    m_hueThumb->SetRotation(a);
    update();
    // Only this preview signal is sent while dragging; the position and colour signals wait for
    // the release.
    emit onPositionChanging(m_liveHueAngle);
}

void NewLedPalette::onThumbMouseRelease(QMouseEvent*) {
    if (!m_hueDrag) return;
    m_hueDrag = false;
    // A press and release without a net movement sends no change signals.
    if (m_liveHueAngle != m_hueAngle) {
        m_hueAngle = m_liveHueAngle;
        UpdateHueThumb();
        emit onPositionChanged();
        emit onColorChanged();
    }
    UpdateHueThumb();
}

void NewLedPalette::onStartThumbMousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        m_startDrag = false;
        return;
    }
    m_startDrag = true;
    m_startGrab = event->pos();
    m_startThumb->raise();
}

void NewLedPalette::onStartThumbMouseMove(QMouseEvent* event) {
    if (!m_startDrag) return;
    const QPoint topLeft = m_startThumb->pos() - m_startGrab + event->pos();
    const QPoint centre = topLeft + QPoint(m_startThumb->width() / 2, m_startThumb->height() / 2);
    if (centre == QPoint(kCentreX, kCentreY)) return;  // no angle there
    const float a = LimitStartAngle(kQuarterTurn - PointAngle(centre));
    m_liveStartAngle = a;
    m_startThumb->move(RingThumbTopLeft(a));
    m_startThumb->SetRotation(a);
    update();
}

void NewLedPalette::onStartThumbMouseRelease(QMouseEvent*) {
    if (!m_startDrag) return;
    m_startDrag = false;
    if (m_liveStartAngle != m_startAngle) {
        m_startAngle = m_liveStartAngle;
        UpdateStartThumb();
        emit onPositionChanged();
        emit onColorChanged();
    }
    UpdateStartThumb();
}

void NewLedPalette::onTriangleThumbMousePress(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        m_triangleDrag = false;
        return;
    }
    m_triangleDrag = true;
    m_triangleGrab = event->pos();
}

void NewLedPalette::onTriangleThumbMouseMove(QMouseEvent* event) {
    if (!m_triangleDrag) return;
    const QPoint p = m_triangleThumb->pos() + event->pos() +
                     QPoint(m_triangleThumb->width() / 2, m_triangleThumb->height() / 2) - m_triangleGrab;
    // The thumb stays on the triangle even when the cursor leaves it. Unlike the ring thumbs there
    // is no live copy, so each move announces a new colour at once.
    PlaceTriangleThumb(p);
    emit onColorChanged();
    update();
}

void NewLedPalette::onTriangleThumbMouseRelease(QMouseEvent*) {
    m_triangleDrag = false;
}

void NewLedPalette::onPureColorClicked() {
    const QObject* from = sender();
    float hue;
    if (from == m_pureRed) hue = 0.0f;
    else if (from == m_pureGreen) hue = 0.33333334f;
    else if (from == m_pureBlue) hue = 0.6666667f;
    else return;
    // Full saturation at half lightness is the pure hue; the triangle thumb moves along, or
    // GetColor would still mix in its old place.
    SetColor(hue, 1.0f, 0.5f, true);
}

// --- painting ---------------------------------------------------------------

void NewLedPalette::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const QImage& ringOrDimmed = isEnabled() ? m_ring : m_dimmedRing;
    switch (m_mode) {
    case kModeSingleColor:
        painter.drawImage(kImageX, kImageY, m_ring);
        painter.drawImage(kImageX, kImageY, m_triangle);
        break;
    case kModeHueArc:
        painter.drawImage(kImageX, kImageY, m_dimmedRing);
        // The bright ring is painted over the dimmed one inside the arc's wedge only, so the
        // chosen hues stand out.
        PaintGradientArc(&painter);
        break;
    case kModeHueOnly:
    case kModeNoColor:
        painter.drawImage(kImageX, kImageY, ringOrDimmed);
        break;
    default:
        break;
    }
}

void NewLedPalette::PaintGradientArc(QPainter* painter) {
    // The live angle lets the arc follow a drag before the release.
    float start = m_liveStartAngle;
    if (start < 0.0f) start += kTwoPi;
    painter->save();
    painter->setClipRegion(GradientRegion(start, m_arc));
    painter->drawImage(kImageX, kImageY, m_ring);
    painter->restore();
}
