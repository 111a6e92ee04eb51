#include "Painters.h"

#include <QConicalGradient>
#include <QFont>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <functional>

namespace artwork {

Scheme SkinScheme(const QString& skin) {
  Scheme s;
  s.text = QColor(0xc8, 0xc8, 0xc8);
  s.textDim = QColor(0x8c, 0x8c, 0x8c);
  s.disabled = QColor(0x4d, 0x4d, 0x4d);
  if (skin == QLatin1String("ulvan")) {
    s.bg0 = QColor(0x12, 0x15, 0x1a); s.bg1 = QColor(0x1e, 0x23, 0x2b);
    s.panel = QColor(0x27, 0x2d, 0x36); s.panelHi = QColor(0x34, 0x3c, 0x48);
    s.line = QColor(0x3d, 0x45, 0x52);
    s.accent = QColor(0xe0, 0x60, 0x1e); s.accentHi = QColor(0xff, 0x8a, 0x4a); s.accentLo = QColor(0x80, 0x36, 0x12);
  } else if (skin == QLatin1String("yb")) {
    s.bg0 = QColor(0x0f, 0x12, 0x16); s.bg1 = QColor(0x1a, 0x1f, 0x26);
    s.panel = QColor(0x22, 0x2a, 0x33); s.panelHi = QColor(0x2e, 0x38, 0x45);
    s.line = QColor(0x34, 0x40, 0x4e);
    s.accent = QColor(0x13, 0x7f, 0xca); s.accentHi = QColor(0x3f, 0xa3, 0xee); s.accentLo = QColor(0x0b, 0x4a, 0x76);
  } else {  // kyv
    s.bg0 = QColor(0x10, 0x10, 0x10); s.bg1 = QColor(0x1c, 0x1c, 0x1c);
    s.panel = QColor(0x26, 0x26, 0x26); s.panelHi = QColor(0x33, 0x33, 0x33);
    s.line = QColor(0x3a, 0x3a, 0x3a);
    s.accent = QColor(0xd0, 0x26, 0x1c); s.accentHi = QColor(0xff, 0x4a, 0x3d); s.accentLo = QColor(0x7a, 0x15, 0x10);
  }
  return s;
}

Scheme BuiltInScheme() {
  Scheme s = SkinScheme(QStringLiteral("kyv"));
  s.accent = QColor(0xe6, 0xe6, 0xe6);
  s.accentHi = QColor(0xff, 0xff, 0xff);
  s.accentLo = QColor(0x80, 0x80, 0x80);
  return s;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Ctx {
  const Picture& pic;
  const Scheme& s;
  QImage& img;
  QPainter& p;
  int w() const { return img.width(); }
  int h() const { return img.height(); }
  QRectF rect() const { return QRectF(0, 0, w(), h()); }
  const QString& state() const { return pic.state; }
  const QString& detail() const { return pic.detail; }
};

QFont LabelFont(int pixelSize, bool bold = true) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

void Label(QPainter& p, const QRectF& r, const QString& text, const QColor& c, int px, bool bold = true) {
  p.save();
  p.setFont(LabelFont(px, bold));
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, text);
  p.restore();
}

bool IsOn(const QString& st) { return st == QLatin1String("d") || st == QLatin1String("d_o"); }
bool IsHover(const QString& st) { return st == QLatin1String("o") || st == QLatin1String("d_o"); }
bool IsOff(const QString& st) { return st == QLatin1String("un") || st == QLatin1String("un02"); }

// Foreground (glyph) colour of a state.
QColor GlyphColour(const Scheme& s, const QString& st) {
  if (st == QLatin1String("un")) return s.disabled;
  if (st == QLatin1String("un02")) return s.accentLo;
  if (st == QLatin1String("d")) return s.accent;
  if (st == QLatin1String("d_o")) return s.accentHi;
  if (st == QLatin1String("o")) return QColor(Qt::white);
  return s.text;
}

// Surface of a push button in a state, filling r with rounded corners.
void ButtonFace(Ctx& c, const QRectF& r, double radius) {
  const QString& st = c.state();
  QColor top = c.s.panelHi, bottom = c.s.panel, border = c.s.line;
  if (st == QLatin1String("o")) { top = c.s.panelHi.lighter(130); bottom = c.s.panelHi; border = c.s.accent; }
  if (st == QLatin1String("d")) { top = c.s.accent; bottom = c.s.accentLo; border = c.s.accentHi; }
  if (IsOff(st)) { top = c.s.bg1; bottom = c.s.bg1; border = c.s.panel; }
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  c.p.setPen(QPen(border, 1));
  c.p.setBrush(g);
  c.p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

// ---- window and pages -------------------------------------------------

void Background(Ctx& c) {
  QLinearGradient g(0, 0, 0, c.h());
  g.setColorAt(0, c.s.bg1);
  g.setColorAt(1, c.s.bg0);
  c.p.fillRect(c.rect(), g);
  c.p.fillRect(QRectF(0, 0, c.w(), 62), c.s.bg0);                 // title bar
  c.p.fillRect(QRectF(0, 62, c.w(), 2), c.s.accent);              // accent under it
  c.p.fillRect(QRectF(0, 69, c.w(), 26), c.s.bg0.lighter(120));   // tab row
  c.p.fillRect(QRectF(0, 95, c.w(), 1), c.s.line);
  c.p.fillRect(QRectF(0, 630, c.w(), 70), c.s.bg0);               // button row
  c.p.fillRect(QRectF(0, 630, c.w(), 1), c.s.line);
  c.p.setPen(QPen(c.s.line, 1));
  c.p.setBrush(Qt::NoBrush);
  c.p.drawRect(QRectF(0.5, 0.5, c.w() - 1, c.h() - 1));
  // A small mark and the program's name at the top left.
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(c.s.accent);
  c.p.drawEllipse(QRectF(16, 18, 26, 26));
  c.p.setBrush(c.s.bg0);
  c.p.drawEllipse(QRectF(23, 25, 12, 12));
  c.p.save();
  c.p.setFont(LabelFont(18));
  c.p.setPen(c.s.text);
  c.p.drawText(QRectF(52, 14, 300, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("BRENLO LIRO"));
  c.p.restore();
}

void Line(Ctx& c) { c.p.fillRect(c.rect(), c.s.line); }

void Panel(Ctx& c) {
  QLinearGradient g(0, 0, 0, c.h());
  g.setColorAt(0, c.s.panel);
  g.setColorAt(1, c.s.bg1);
  c.p.fillRect(c.rect(), g);
}

bool Mask(Ctx& c) {
  bool ok = false;
  const int alpha = c.detail().toInt(&ok);
  if (!ok || alpha < 0 || alpha > 255) return false;
  c.p.fillRect(c.rect(), QColor(0, 0, 0, alpha));
  return true;
}

void Box(Ctx& c) {
  c.p.setPen(QPen(c.s.line, 1));
  c.p.setBrush(c.s.bg0);
  c.p.drawRoundedRect(c.rect().adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void BoxMask(Ctx& c) {
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(QColor(0, 0, 0, 170));
  c.p.drawRoundedRect(c.rect(), 4, 4);
}

void Dialog(Ctx& c) {
  c.p.setPen(QPen(c.s.line, 1));
  c.p.setBrush(c.s.bg1);
  c.p.drawRect(c.rect().adjusted(0.5, 0.5, -0.5, -0.5));
  c.p.fillRect(QRectF(1, 1, c.w() - 2, 34), c.s.bg0);
  c.p.fillRect(QRectF(1, 35, c.w() - 2, 2), c.s.accent);
}

// ---- buttons ----------------------------------------------------------

void Button(Ctx& c) { ButtonFace(c, c.rect(), 3); }

void Tab(Ctx& c) {
  const QString& st = c.state();
  QLinearGradient g(0, 0, 0, c.h());
  g.setColorAt(0, st == QLatin1String("n") ? c.s.bg1 : c.s.panelHi);
  g.setColorAt(1, st == QLatin1String("n") ? c.s.bg0 : c.s.panel);
  QPainterPath path;
  path.moveTo(0, c.h());
  path.lineTo(14, 0);
  path.lineTo(c.w() - 14, 0);
  path.lineTo(c.w(), c.h());
  path.closeSubpath();
  c.p.setPen(QPen(c.s.line, 1));
  c.p.setBrush(g);
  c.p.drawPath(path);
  const QColor bar = st == QLatin1String("d") ? c.s.accent : st == QLatin1String("o") ? c.s.accentLo : c.s.line;
  c.p.fillRect(QRectF(8, c.h() - 3, c.w() - 16, 3), bar);
}

void ListItem(Ctx& c) {
  const QString& st = c.state();
  if (st == QLatin1String("n")) {
    c.p.fillRect(c.rect(), c.s.bg1);
  } else {
    QLinearGradient g(0, 0, c.w(), 0);
    g.setColorAt(0, st == QLatin1String("d") ? c.s.accentLo : c.s.panelHi);
    g.setColorAt(1, c.s.panel);
    c.p.fillRect(c.rect(), g);
    if (st == QLatin1String("d")) c.p.fillRect(QRectF(0, 0, 3, c.h()), c.s.accent);
  }
  c.p.fillRect(QRectF(0, c.h() - 1, c.w(), 1), c.s.line);
}

void Caption(Ctx& c) {
  QLinearGradient g(0, 0, 0, c.h());
  g.setColorAt(0, c.s.panel);
  g.setColorAt(1, c.s.bg0);
  c.p.fillRect(c.rect(), g);
}

void LightBar(Ctx& c) {
  QLinearGradient g(0, 0, c.w(), 0);
  QColor clear = c.s.accent;
  clear.setAlpha(0);
  g.setColorAt(0, clear);
  g.setColorAt(0.5, c.s.accentHi);
  g.setColorAt(1, clear);
  c.p.fillRect(c.rect(), g);
}

void Combo(Ctx& c) {
  ButtonFace(c, c.rect(), 2);
  const double x = c.w() - 12, y = c.h() / 2.0;
  QPainterPath tri;
  tri.moveTo(x - 4, y - 2);
  tri.lineTo(x + 4, y - 2);
  tri.lineTo(x, y + 3);
  tri.closeSubpath();
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(c.state() == QLatin1String("n") ? c.s.textDim : QColor(Qt::white));
  c.p.drawPath(tri);
}

void SmallButton(Ctx& c) {
  ButtonFace(c, c.rect(), 3);
  Label(c.p, c.rect(), c.detail(), c.state() == QLatin1String("n") ? c.s.text : QColor(Qt::white), 9);
}

void Switch(Ctx& c) {
  const bool on = c.detail() == QLatin1String("on");
  const bool hover = IsHover(c.state());
  const QRectF track = c.rect().adjusted(1, 1, -1, -1);
  QColor fill = on ? c.s.accent : c.s.panel;
  if (hover) fill = on ? c.s.accentHi : c.s.panelHi;
  c.p.setPen(QPen(on ? c.s.accentHi : c.s.line, 1));
  c.p.setBrush(fill);
  c.p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double d = track.height() - 4;
  const double kx = on ? track.right() - 2 - d : track.left() + 2;
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(QColor(0xf0, 0xf0, 0xf0));
  c.p.drawEllipse(QRectF(kx, track.top() + 2, d, d));
  const QRectF text = on ? QRectF(track.left() + 6, track.top(), track.width() - d - 12, track.height())
                         : QRectF(track.left() + d + 6, track.top(), track.width() - d - 12, track.height());
  Label(c.p, text, on ? QStringLiteral("ON") : QStringLiteral("OFF"), on ? QColor(Qt::white) : c.s.textDim, 11);
}

bool TitleButton(Ctx& c) {
  const QColor fg = GlyphColour(c.s, c.state());
  if (c.state() == QLatin1String("o") || c.state() == QLatin1String("d")) {
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(c.state() == QLatin1String("d") ? c.s.accentLo : c.s.panelHi);
    c.p.drawEllipse(c.rect().adjusted(1, 1, -1, -1));
  }
  const QPointF m(c.w() / 2.0, c.h() / 2.0);
  QPen pen(c.state() == QLatin1String("d") ? QColor(Qt::white) : fg, 2, Qt::SolidLine, Qt::RoundCap);
  c.p.setPen(pen);
  c.p.setBrush(Qt::NoBrush);
  const QString& g = c.detail();
  if (g == QLatin1String("close")) {
    c.p.drawLine(m + QPointF(-5, -5), m + QPointF(5, 5));
    c.p.drawLine(m + QPointF(-5, 5), m + QPointF(5, -5));
  } else if (g == QLatin1String("setting")) {
    for (int i = 0; i < 8; ++i) {
      const double a = i * kPi / 4;
      c.p.drawLine(m + QPointF(std::cos(a) * 4.5, std::sin(a) * 4.5), m + QPointF(std::cos(a) * 7, std::sin(a) * 7));
    }
    c.p.drawEllipse(m, 4, 4);
  } else if (g == QLatin1String("refresh")) {
    c.p.drawArc(QRectF(m.x() - 6, m.y() - 6, 12, 12), 60 * 16, 280 * 16);
    QPainterPath head;
    const QPointF tip = m + QPointF(std::cos(kPi / 3) * 6, -std::sin(kPi / 3) * 6);
    head.moveTo(tip + QPointF(-4, -2));
    head.lineTo(tip + QPointF(2, -3));
    head.lineTo(tip + QPointF(1, 3));
    head.closeSubpath();
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(pen.color());
    c.p.drawPath(head);
  } else if (g == QLatin1String("inf")) {
    c.p.drawEllipse(m, 7.5, 7.5);
    c.p.drawLine(m + QPointF(0, -1), m + QPointF(0, 4));
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(pen.color());
    c.p.drawEllipse(m + QPointF(0, -4), 1.3, 1.3);
  } else {
    return false;
  }
  return true;
}

bool Arrow(Ctx& c) {
  const QString& d = c.detail();
  double angle = 0;  // pointing right
  if (d == QLatin1String("left")) angle = 180;
  else if (d == QLatin1String("up")) angle = 270;
  else if (d == QLatin1String("down")) angle = 90;
  else if (d != QLatin1String("right")) return false;
  c.p.translate(c.w() / 2.0, c.h() / 2.0);
  c.p.rotate(angle);
  QPainterPath tri;
  tri.moveTo(4.5, 0);
  tri.lineTo(-3.5, -5.5);
  tri.lineTo(-3.5, 5.5);
  tri.closeSubpath();
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(GlyphColour(c.s, c.state()));
  c.p.drawPath(tri);
  return true;
}

void Radio(Ctx& c) {
  const QString& st = c.state();
  const QRectF r = c.rect().adjusted(3, 3, -3, -3);
  QColor ring = st == QLatin1String("n") ? c.s.textDim : IsOff(st) ? c.s.disabled : QColor(Qt::white);
  if (IsOn(st)) ring = GlyphColour(c.s, st);
  if (st == QLatin1String("un02")) ring = c.s.disabled;
  c.p.setPen(QPen(ring, 1.5));
  c.p.setBrush(c.s.bg0);
  c.p.drawEllipse(r);
  if (IsOn(st) || st == QLatin1String("un02")) {
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(GlyphColour(c.s, st));
    c.p.drawEllipse(r.adjusted(4, 4, -4, -4));
  }
}

void Check(Ctx& c) {
  const QString& st = c.state();
  const QRectF r = QRectF(2.5, 2.5, 14, 14);
  QColor frame = st == QLatin1String("n") ? c.s.textDim : st == QLatin1String("un") ? c.s.disabled : QColor(Qt::white);
  if (IsOn(st)) frame = GlyphColour(c.s, st);
  c.p.setPen(QPen(frame, 1.5));
  c.p.setBrush(c.s.bg0);
  c.p.drawRoundedRect(r, 2, 2);
  if (IsOn(st)) {
    c.p.setPen(QPen(GlyphColour(c.s, st), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(5.5, 9.5);
    tick.lineTo(8.5, 12.5);
    tick.lineTo(14, 6);
    c.p.setBrush(Qt::NoBrush);
    c.p.drawPath(tick);
  }
}

void PageDot(Ctx& c) {
  const QString& st = c.state();
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(st == QLatin1String("d") ? c.s.accent : st == QLatin1String("o") ? c.s.text : c.s.line.lighter(150));
  c.p.drawEllipse(c.rect().adjusted(1.5, 1.5, -1.5, -1.5));
}

// ---- LED dots, devices, link icon ---------------------------------------

void DotIcon(Ctx& c) {
  const QString& st = c.state();
  const QRectF circle(3, 3, 42, 42);
  const bool board = c.pic.name.endsWith(QLatin1String("_yb.png")) || c.pic.name.endsWith(QLatin1String("_vun.png"));
  QColor ring = c.s.line.lighter(140), fill = c.s.panel, text = c.s.textDim;
  if (st == QLatin1String("o")) { ring = c.s.text; fill = c.s.panelHi; text = c.s.text; }
  if (st == QLatin1String("d")) { ring = c.s.accent; fill = c.s.panelHi; text = QColor(Qt::white); }
  if (st == QLatin1String("un")) { ring = c.s.panel; fill = c.s.bg1; text = c.s.disabled; }
  c.p.setPen(QPen(ring, st == QLatin1String("d") ? 3 : 1.5));
  c.p.setBrush(fill);
  if (board) c.p.drawRoundedRect(circle.adjusted(2, 2, -2, -2), 8, 8);
  else c.p.drawEllipse(circle);
  Label(c.p, circle, c.detail(), text, c.detail().size() > 3 ? 9 : 11);
}

void Preview(Ctx& c) {
  // Lightness and alpha are what the dots keep; the hue is theirs.
  QRadialGradient g(QPointF(2.2, 2.2), 4);
  g.setColorAt(0, QColor::fromHslF(0, 1, 0.7));
  g.setColorAt(1, QColor::fromHslF(0, 1, 0.5));
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(g);
  c.p.drawEllipse(c.rect());
}

// Device glyphs inside r, in colour fg.
bool DeviceGlyph(QPainter& p, const QRectF& r, const QString& device, const QColor& fg, const QColor& bg) {
  p.save();
  p.setPen(QPen(fg, 1.5));
  p.setBrush(Qt::NoBrush);
  const QPointF m = r.center();
  const double u = std::min(r.width(), r.height()) / 10.0;  // unit
  auto box = [&](double cx, double cy, double w, double h) { return QRectF(m.x() + (cx - w / 2) * u, m.y() + (cy - h / 2) * u, w * u, h * u); };
  if (device == QLatin1String("ulvan_x99")) {  // board with a socket and slots
    p.drawRect(box(0, 0, 10, 10));
    p.setBrush(fg);
    p.drawRect(box(-1.5, -1.5, 4, 4));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(m.x() + 2.5 * u, m.y() + (-3 + i * 1.6) * u), QPointF(m.x() + 4 * u, m.y() + (-3 + i * 1.6) * u));
    p.drawLine(QPointF(m.x() - 3.5 * u, m.y() + 3 * u), QPointF(m.x() + 3.5 * u, m.y() + 3 * u));
  } else if (device == QLatin1String("dt")) {  // desktop tower
    p.drawRoundedRect(box(0, 0, 6, 10), u * 0.6, u * 0.6);
    p.drawEllipse(m + QPointF(0, 1.5 * u), 1.8 * u, 1.8 * u);
    p.drawLine(QPointF(m.x() - 2 * u, m.y() - 3.2 * u), QPointF(m.x() + 2 * u, m.y() - 3.2 * u));
  } else if (device == QLatin1String("vga")) {  // card with two fans
    p.drawRoundedRect(box(0, 0, 10, 5), u * 0.5, u * 0.5);
    p.drawEllipse(m + QPointF(-2.5 * u, 0), 1.7 * u, 1.7 * u);
    p.drawEllipse(m + QPointF(2.5 * u, 0), 1.7 * u, 1.7 * u);
    p.drawLine(QPointF(m.x() - 4 * u, m.y() + 2.5 * u), QPointF(m.x() - 4 * u, m.y() + 3.5 * u));
  } else if (device == QLatin1String("glaivor")) {  // keyboard
    p.drawRoundedRect(box(0, 0, 10, 5), u * 0.5, u * 0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fg);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 7; ++col)
        p.drawRect(QRectF(m.x() + (-4.2 + col * 1.25) * u, m.y() + (-1.8 + row * 1.2) * u, 0.8 * u, 0.7 * u));
  } else if (device == QLatin1String("sicor")) {  // mouse
    p.drawRoundedRect(box(0, 0, 5.5, 9), 2.7 * u, 2.7 * u);
    p.drawLine(QPointF(m.x(), m.y() - 4.5 * u), QPointF(m.x(), m.y() - 1.5 * u));
  } else if (device == QLatin1String("dram")) {  // memory module
    p.drawRect(box(0, 0, 10, 3.5));
    p.setBrush(fg);
    for (int i = 0; i < 4; ++i) p.drawRect(QRectF(m.x() + (-4.2 + i * 2.2) * u, m.y() - 1 * u, 1.4 * u, 1.6 * u));
    p.setBrush(bg);
    p.drawRect(QRectF(m.x() - 0.4 * u, m.y() + 1.2 * u, 0.8 * u, 0.6 * u));
  } else if (device == QLatin1String("headphone")) {
    p.setPen(QPen(fg, 2));
    p.drawArc(box(0, 0.5, 8, 8), 0, 180 * 16);
    p.setBrush(fg);
    p.drawRoundedRect(box(-3.7, 1.8, 1.8, 3.4), u * 0.4, u * 0.4);
    p.drawRoundedRect(box(3.7, 1.8, 1.8, 3.4), u * 0.4, u * 0.4);
  } else if (device == QLatin1String("mic")) {
    p.drawRoundedRect(box(0, -1.5, 3, 5.5), 1.5 * u, 1.5 * u);
    p.drawArc(box(0, -0.5, 5, 5), 180 * 16, 180 * 16);
    p.drawLine(QPointF(m.x(), m.y() + 2 * u), QPointF(m.x(), m.y() + 4 * u));
    p.drawLine(QPointF(m.x() - 1.5 * u, m.y() + 4 * u), QPointF(m.x() + 1.5 * u, m.y() + 4 * u));
  } else if (device == QLatin1String("display")) {
    p.drawRoundedRect(box(0, -1, 10, 6.5), u * 0.4, u * 0.4);
    p.drawLine(QPointF(m.x(), m.y() + 2.25 * u), QPointF(m.x(), m.y() + 3.8 * u));
    p.drawLine(QPointF(m.x() - 2 * u, m.y() + 3.8 * u), QPointF(m.x() + 2 * u, m.y() + 3.8 * u));
  } else {
    p.restore();
    return false;
  }
  p.restore();
  return true;
}

bool Device(Ctx& c) {  // independent strip, 90 x 50
  const bool on = c.state() == QLatin1String("d");
  c.p.setPen(QPen(on ? c.s.accent : c.s.line, 1));
  c.p.setBrush(on ? c.s.panelHi : c.s.panel);
  c.p.drawRoundedRect(c.rect().adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  if (on) c.p.fillRect(QRectF(4, c.h() - 3, c.w() - 8, 2), c.s.accent);
  const QColor fg = on ? QColor(Qt::white) : c.s.textDim;
  if (!DeviceGlyph(c.p, QRectF(4, 3, 30, 30) .translated(28, 0), c.detail(), fg, on ? c.s.panelHi : c.s.panel)) return false;
  Label(c.p, QRectF(0, 33, c.w(), 13), ProductLabel(c.detail()), fg, 9, false);
  return true;
}

bool SyncDevice(Ctx& c) {  // synchronized strip, 90 x 90; the link icon sits at (35, 54)
  const bool linked = c.state() == QLatin1String("n");
  c.p.setPen(QPen(linked ? c.s.accent : c.s.line, linked ? 2 : 1));
  c.p.setBrush(linked ? c.s.panelHi : c.s.bg1);
  c.p.drawRoundedRect(c.rect().adjusted(1, 1, -1, -1), 6, 6);
  const QColor fg = linked ? QColor(Qt::white) : c.s.textDim;
  if (!DeviceGlyph(c.p, QRectF(25, 8, 40, 40), c.detail(), fg, linked ? c.s.panelHi : c.s.bg1)) return false;
  Label(c.p, QRectF(0, 76, c.w(), 12), ProductLabel(c.detail()), linked ? c.s.text : c.s.textDim, 9, false);
  return true;
}

void LinkIcon(Ctx& c) {  // 21 x 22 chain link; d and d_o are the unlinked icon
  const QString& st = c.state();
  const bool linked = st == QLatin1String("n") || st == QLatin1String("o") || st == QLatin1String("un");
  QColor fg = st == QLatin1String("n") ? c.s.accent : st == QLatin1String("o") ? c.s.accentHi : c.s.textDim;
  if (st == QLatin1String("d_o")) fg = QColor(Qt::white);
  if (st == QLatin1String("un")) fg = c.s.disabled;
  c.p.translate(10.5, 11);
  c.p.rotate(-45);
  c.p.setPen(QPen(fg, 2));
  c.p.setBrush(Qt::NoBrush);
  const double gap = linked ? 0 : 2.5;
  c.p.drawRoundedRect(QRectF(-8 - gap, -3, 9, 6), 3, 3);
  c.p.drawRoundedRect(QRectF(-1 + gap, -3, 9, 6), 3, 3);
}

// ---- music modes ----------------------------------------------------------

bool MusicGlyph(QPainter& p, const QPointF& m, const QString& word, const QColor& fg) {
  p.save();
  p.setPen(QPen(fg, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath path;
  if (word == QLatin1String("rock")) {  // lightning
    path.moveTo(m + QPointF(4, -16));
    path.lineTo(m + QPointF(-8, 2));
    path.lineTo(m + QPointF(1, 2));
    path.lineTo(m + QPointF(-4, 16));
    path.lineTo(m + QPointF(8, -2));
    path.lineTo(m + QPointF(-1, -2));
    path.closeSubpath();
    p.setBrush(fg);
    p.setPen(Qt::NoPen);
  } else if (word == QLatin1String("hiphop")) {  // level bars
    const double heights[] = {10, 22, 16, 28, 12};
    for (int i = 0; i < 5; ++i) path.addRect(QRectF(m.x() - 14 + i * 6, m.y() + 14 - heights[i], 4, heights[i]));
    p.setBrush(fg);
    p.setPen(Qt::NoPen);
  } else if (word == QLatin1String("party")) {  // star
    for (int i = 0; i < 10; ++i) {
      const double a = -kPi / 2 + i * kPi / 5;
      const double r = i % 2 ? 7 : 16;
      const QPointF q = m + QPointF(std::cos(a) * r, std::sin(a) * r);
      i ? path.lineTo(q) : path.moveTo(q);
    }
    path.closeSubpath();
  } else if (word == QLatin1String("sleep")) {  // moon
    QPainterPath moon, cut;
    moon.addEllipse(m, 14, 14);
    cut.addEllipse(m + QPointF(7, -5), 12, 12);
    path = moon.subtracted(cut);
    p.setBrush(fg);
    p.setPen(Qt::NoPen);
  } else if (word == QLatin1String("funk")) {  // wave
    path.moveTo(m + QPointF(-16, 0));
    for (int i = 1; i <= 32; ++i) path.lineTo(m + QPointF(-16 + i, -9 * std::sin(i * kPi / 8)));
  } else if (word == QLatin1String("romance")) {  // heart
    path.moveTo(m + QPointF(0, 14));
    path.cubicTo(m + QPointF(-22, -2), m + QPointF(-8, -20), m + QPointF(0, -6));
    path.cubicTo(m + QPointF(8, -20), m + QPointF(22, -2), m + QPointF(0, 14));
    p.setBrush(fg);
    p.setPen(Qt::NoPen);
  } else if (word == QLatin1String("jazz")) {  // two notes
    path.addEllipse(m + QPointF(-8, 10), 5, 4);
    path.addEllipse(m + QPointF(8, 6), 5, 4);
    p.setBrush(fg);
    p.drawLine(m + QPointF(-3.5, 10), m + QPointF(-3.5, -14));
    p.drawLine(m + QPointF(12.5, 6), m + QPointF(12.5, -18));
    p.drawLine(m + QPointF(-3.5, -14), m + QPointF(12.5, -18));
  } else if (word == QLatin1String("normal")) {  // one note
    path.addEllipse(m + QPointF(-4, 10), 6, 4.5);
    p.setBrush(fg);
    p.drawLine(m + QPointF(1.5, 10), m + QPointF(1.5, -16));
    p.drawLine(m + QPointF(1.5, -16), m + QPointF(9, -10));
  } else {
    p.restore();
    return false;
  }
  p.drawPath(path);
  p.restore();
  return true;
}

bool Music(Ctx& c) {  // 90 x 110; the mode's name stands under the picture (top padding 90)
  const QString& st = c.state();
  const QRectF disc(12, 8, 66, 66);
  QColor ring = c.s.line.lighter(140), fill = c.s.panel, fg = c.s.textDim;
  if (st == QLatin1String("o")) { ring = c.s.text; fill = c.s.panelHi; fg = c.s.text; }
  if (st == QLatin1String("d")) { ring = c.s.accent; fill = c.s.panelHi; fg = QColor(Qt::white); }
  c.p.setPen(QPen(ring, st == QLatin1String("d") ? 3 : 1.5));
  c.p.setBrush(fill);
  c.p.drawEllipse(disc);
  return MusicGlyph(c.p, disc.center(), c.detail(), fg);
}

// ---- views ------------------------------------------------------------------

void Sleep(Ctx& c) {  // 390 x 250: the power-off picture
  c.p.setPen(QPen(c.s.line, 1));
  c.p.setBrush(c.s.bg0);
  c.p.drawRoundedRect(c.rect().adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  const QPointF m(c.w() / 2.0 - 40, c.h() / 2.0 - 10);
  QPainterPath moon, cut;
  moon.addEllipse(m, 46, 46);
  cut.addEllipse(m + QPointF(24, -16), 40, 40);
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(c.s.accent);
  c.p.drawPath(moon.subtracted(cut));
  Label(c.p, QRectF(c.w() / 2.0 + 10, 60, 120, 60), QStringLiteral("S5"), c.s.text, 40);
  Label(c.p, QRectF(c.w() / 2.0 + 30, 30, 60, 30), QStringLiteral("z z"), c.s.textDim, 18);
  Label(c.p, QRectF(0, c.h() - 50, c.w(), 30), QStringLiteral("LEDs off"), c.s.textDim, 14, false);
}

bool Cycle(Ctx& c) {  // 390 x 250, frame 1..25 of the colour cycle
  bool ok = false;
  const int frame = c.detail().toInt(&ok);
  if (!ok || frame < 1 || frame > 25) return false;
  const double turn = (frame - 1) / 25.0;
  const QPointF m(c.w() / 2.0, 105);
  QConicalGradient g(m, 90 - turn * 360);
  for (int i = 0; i <= 6; ++i) g.setColorAt(i / 6.0, QColor::fromHsvF(std::fmod(1.0 - i / 6.0, 1.0), 1, 1));
  QPainterPath ring;
  ring.addEllipse(m, 80, 80);
  QPainterPath hole;
  hole.addEllipse(m, 56, 56);
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(g);
  c.p.drawPath(ring.subtracted(hole));
  // A row of LEDs below, each a step further round the colour wheel.
  for (int i = 0; i < 10; ++i) {
    const double h = std::fmod(turn + i / 10.0, 1.0);
    c.p.setBrush(QColor::fromHsvF(h, 1, 1));
    c.p.drawRoundedRect(QRectF(60 + i * 28, 212, 18, 18), 4, 4);
  }
  return true;
}

void Temperature(Ctx& c) {  // 420 x 6: cold blue to hot red
  QLinearGradient g(0, 0, c.w(), 0);
  g.setColorAt(0, QColor(0x20, 0x60, 0xff));
  g.setColorAt(0.35, QColor(0x20, 0xd0, 0x60));
  g.setColorAt(0.65, QColor(0xff, 0xd0, 0x20));
  g.setColorAt(1, QColor(0xff, 0x20, 0x20));
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(g);
  c.p.drawRoundedRect(c.rect(), 3, 3);
}

// ---- colour palette -----------------------------------------------------------

// The ring: outer radius 71, inner radius 58 about pixel (71, 71), hue
// clockwise from red at the top. Pixels are sampled 4 x 4 for smooth edges.
void Ring(Ctx& c) {
  const bool dimmed = c.state() == QLatin1String("un");
  for (int y = 0; y < c.h(); ++y) {
    for (int x = 0; x < c.w(); ++x) {
      int inside = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double dx = x - 71 + (sx - 1.5) / 4, dy = y - 71 + (sy - 1.5) / 4;
          const double r = std::sqrt(dx * dx + dy * dy);
          if (r >= 58 && r <= 71) ++inside;
        }
      if (!inside) continue;
      const double screen = std::atan2(71.0 - y, x - 71.0);  // counter-clockwise from +x, y up
      double hue = (kPi / 2 - screen) / (2 * kPi);
      hue -= std::floor(hue);
      QColor colour = dimmed ? QColor::fromHsvF(hue, 0.55, 0.38) : QColor::fromHsvF(hue, 1, 1);
      colour.setAlphaF(inside / 16.0);
      c.img.setPixelColor(x, y, colour);
    }
  }
}

// The triangle: its corners, drawn at (25, 5), lie on V0 (97, 32),
// V1 (58, 98) and V2 (134, 98). Every pixel carries the saturation and
// lightness that the palette reads at that point, in hue 0 (red), so the
// recoloured picture shows what the thumb picks.
void Triangle(Ctx& c) {
  const QPointF v0(97, 32), v1(58, 98), v2(134, 98);
  const QPointF origin(25, 5);
  const double ax = v2.x() - v0.x(), ay = v2.y() - v0.y();
  const double alen = std::sqrt(ax * ax + ay * ay);
  auto k = [&](double px, double py) { return ax * (py - v0.y()) - ay * (px - v0.x()); };
  const double height = std::abs(k(v1.x(), v1.y())) / alen;
  auto edge = [](const QPointF& a, const QPointF& b, double px, double py) {
    return (b.x() - a.x()) * (py - a.y()) - (b.y() - a.y()) * (px - a.x());
  };
  auto inside = [&](double px, double py) {
    const double e0 = edge(v0, v1, px, py), e1 = edge(v1, v2, px, py), e2 = edge(v2, v0, px, py);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
  };
  for (int y = 0; y < c.h(); ++y) {
    for (int x = 0; x < c.w(); ++x) {
      const double px = x + origin.x(), py = y + origin.y();
      double coverage = 0;
      if (inside(px, py)) {
        coverage = 1;  // pixel centres on an edge or corner are inside
      } else {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            if (inside(px + (sx - 1.5) / 4, py + (sy - 1.5) / 4)) ++hits;
        coverage = hits / 16.0;
      }
      if (coverage <= 0) continue;
      const double kk = k(px, py);
      const double d2 = kk * kk / (alen * alen);
      const double dv0 = (px - v0.x()) * (px - v0.x()) + (py - v0.y()) * (py - v0.y());
      const double proj = std::sqrt(std::max(0.0, dv0 - d2));
      const double sat = std::clamp(std::sqrt(d2) / height, 0.0, 1.0);
      const double light = std::clamp(proj / alen, 0.0, 1.0);
      QColor colour = QColor::fromHslF(0, sat, light);
      colour.setAlphaF(coverage);
      c.img.setPixelColor(x, y, colour);
    }
  }
}

bool ThumbBar(Ctx& c) {  // 12 x 23 upright bar
  const bool hue = c.detail() == QLatin1String("hue");
  if (!hue && c.detail() != QLatin1String("start")) return false;
  const bool off = c.state() == QLatin1String("un");
  const double width = hue ? 6 : 4;
  const QRectF bar((c.w() - width) / 2, 1, width, c.h() - 2);
  QColor fill = hue ? QColor(Qt::white) : QColor(0xa0, 0xa0, 0xa0);
  if (off) fill = hue ? QColor(0x8c, 0x8c, 0x8c) : QColor(0x5a, 0x5a, 0x5a);
  c.p.setPen(QPen(QColor(0, 0, 0, 200), 1));
  c.p.setBrush(fill);
  c.p.drawRoundedRect(bar, 2, 2);
  return true;
}

void RingMarker(Ctx& c) {  // 16 x 16
  c.p.setBrush(Qt::NoBrush);
  c.p.setPen(QPen(QColor(0, 0, 0, 200), 4));
  c.p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
  c.p.setPen(QPen(Qt::white, 2));
  c.p.drawEllipse(QPointF(8, 8), 5.5, 5.5);
}

bool Swatch(Ctx& c) {  // 10 x 10
  QColor colour;
  if (c.detail() == QLatin1String("red")) colour = QColor(255, 0, 0);
  else if (c.detail() == QLatin1String("green")) colour = QColor(0, 255, 0);
  else if (c.detail() == QLatin1String("blue")) colour = QColor(0, 0, 255);
  else return false;
  c.p.setPen(QPen(QColor(0x3e, 0x3e, 0x3e), 1));
  c.p.setBrush(colour);
  c.p.drawRoundedRect(c.rect().adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  return true;
}

// ---- sliders ------------------------------------------------------------------

void Handle(Ctx& c) {  // 12 x 23
  const QString& st = c.state();
  QColor fill = st == QLatin1String("d") ? c.s.accent : st == QLatin1String("o") ? QColor(Qt::white) : c.s.text;
  c.p.setPen(QPen(QColor(0, 0, 0, 180), 1));
  c.p.setBrush(fill);
  c.p.drawRoundedRect(QRectF(1.5, 2.5, c.w() - 3, c.h() - 5), 3, 3);
  c.p.setPen(QPen(QColor(0, 0, 0, 90), 1));
  c.p.drawLine(QPointF(c.w() / 2.0, 7), QPointF(c.w() / 2.0, c.h() - 7));
}

bool SliderBackground(Ctx& c) {  // the widget behind the groove: faint stop marks
  bool ok = false;
  const int stops = c.detail().toInt(&ok);
  if (!ok || stops < 2) return false;
  const double left = (c.w() - (stops == 3 ? 176 : 266)) / 2.0 + 6, right = c.w() - left;
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(c.s.line);
  for (int i = 0; i < stops; ++i) c.p.drawRect(QRectF(left + (right - left) * i / (stops - 1) - 0.5, 31, 1, 4));
  return true;
}

bool Rate(Ctx& c) {  // the groove with its stops, up to stop N lit
  const QStringList parts = c.detail().split('/');
  bool okN = false, okT = false;
  const int n = parts.value(0).toInt(&okN), total = parts.value(1).toInt(&okT);
  if (!okN || !okT || total < 2 || n < 1 || n > total) return false;
  const double left = 6, right = c.w() - 6, y = c.h() / 2.0;
  auto stopX = [&](int i) { return left + (right - left) * i / (total - 1); };
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(c.s.bg0);
  c.p.drawRoundedRect(QRectF(left - 3, y - 3, right - left + 6, 6), 3, 3);
  c.p.setBrush(c.s.accent);
  c.p.drawRoundedRect(QRectF(left - 3, y - 2, stopX(n - 1) - left + 6, 4), 2, 2);
  for (int i = 0; i < total; ++i) {
    c.p.setBrush(i < n ? c.s.accentHi : c.s.line.lighter(140));
    c.p.drawEllipse(QPointF(stopX(i), y), 2.5, 2.5);
  }
  return true;
}

void Track(Ctx& c) {  // 184 x 19, under three radios at x 0, 82 and 165
  const double y = c.h() / 2.0;
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(c.s.line);
  c.p.drawRoundedRect(QRectF(10, y - 2, 165.5, 4), 2, 2);
  for (double x : {10.5, 92.5, 175.5}) c.p.drawEllipse(QPointF(x, y), 4, 4);
}

bool ScrollBar(Ctx& c) {  // upright, stretched to the bar: the groove, or the handle in the accent
  const QRectF r = c.rect().adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = c.w() / 2.0 - 0.5;
  if (c.detail() == QLatin1String("groove")) {
    c.p.setPen(QPen(c.s.line, 1));
    c.p.setBrush(c.s.bg0);
  } else if (c.detail() == QLatin1String("handle")) {
    c.p.setPen(Qt::NoPen);
    c.p.setBrush(IsHover(c.state()) ? c.s.accent : c.s.accentLo);
  } else {
    return false;
  }
  c.p.drawRoundedRect(r, radius, radius);
  return true;
}

void Point(Ctx& c) {  // 21 x 21
  const QString& st = c.state();
  const QPointF m(10.5, 10.5);
  c.p.setPen(Qt::NoPen);
  if (st == QLatin1String("d")) {
    c.p.setBrush(c.s.accent);
    c.p.drawEllipse(m, 8.5, 8.5);
    c.p.setBrush(Qt::white);
    c.p.drawEllipse(m, 3.5, 3.5);
  } else {
    c.p.setPen(QPen(st == QLatin1String("un") ? c.s.disabled : c.s.textDim, 1.5));
    c.p.setBrush(c.s.bg0);
    c.p.drawEllipse(m, 7.5, 7.5);
  }
}

// ---- calibration wiring ---------------------------------------------------------

// 279 x 77: the board's four-pin header (12V, G, R, B) on the left and the
// strip's connector (B, R, G, 12V) on the right, each pin wired to its
// namesake.
void Wiring(Ctx& c) {
  const QStringList header{QStringLiteral("12V"), QStringLiteral("G"), QStringLiteral("R"), QStringLiteral("B")};
  const QStringList strip{QStringLiteral("B"), QStringLiteral("R"), QStringLiteral("G"), QStringLiteral("12V")};
  auto wire = [](const QString& pin) {
    if (pin == QLatin1String("G")) return QColor(0x30, 0xc0, 0x50);
    if (pin == QLatin1String("R")) return QColor(0xe0, 0x30, 0x30);
    if (pin == QLatin1String("B")) return QColor(0x30, 0x70, 0xf0);
    return QColor(0xe0, 0xe0, 0xe0);
  };
  const double pinY = 30, step = 20;
  auto pinX = [&](bool left, int i) { return (left ? 16.0 : 188.0) + i * step + 8; };
  // Connector bodies.
  c.p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
  c.p.setBrush(QColor(0x24, 0x24, 0x24));
  c.p.drawRoundedRect(QRectF(10.5, 18.5, 88, 24), 3, 3);
  c.p.drawRoundedRect(QRectF(182.5, 18.5, 88, 24), 3, 3);
  // Wires, drawn under the pins.
  for (int i = 0; i < 4; ++i) {
    const int j = strip.indexOf(header[i]);
    QPainterPath path;
    path.moveTo(pinX(true, i), pinY + 8);
    path.cubicTo(QPointF(pinX(true, i), 72), QPointF(pinX(false, j), 72), QPointF(pinX(false, j), pinY + 8));
    c.p.setPen(QPen(wire(header[i]), 2));
    c.p.setBrush(Qt::NoBrush);
    c.p.drawPath(path);
  }
  for (int side = 0; side < 2; ++side) {
    const QStringList& pins = side == 0 ? header : strip;
    for (int i = 0; i < 4; ++i) {
      const double x = pinX(side == 0, i);
      c.p.setPen(Qt::NoPen);
      c.p.setBrush(wire(pins[i]));
      c.p.drawRect(QRectF(x - 4, pinY - 4, 8, 8));
      Label(c.p, QRectF(x - 10, 2, 20, 14), pins[i], QColor(0xc8, 0xc8, 0xc8), 9);
    }
  }
}

}  // namespace

bool DrawPicture(const Picture& picture, const Scheme& scheme, QImage* image, QString* error) {
  *image = QImage(picture.size, QImage::Format_ARGB32);
  image->fill(Qt::transparent);
  bool ok = true;
  {
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    Ctx c{picture, scheme, *image, painter};
    auto always = [&](void (*f)(Ctx&)) { return [f](Ctx& x) { f(x); return true; }; };
    static const QHash<QString, std::function<bool(Ctx&)>> painters{
        {QStringLiteral("background"), always(Background)}, {QStringLiteral("vline"), always(Line)},
        {QStringLiteral("hline"), always(Line)},             {QStringLiteral("panel"), always(Panel)},
        {QStringLiteral("mask"), Mask},                      {QStringLiteral("box"), always(Box)},
        {QStringLiteral("boxmask"), always(BoxMask)},        {QStringLiteral("dialog"), always(Dialog)},
        {QStringLiteral("button"), always(Button)},          {QStringLiteral("tab"), always(Tab)},
        {QStringLiteral("listitem"), always(ListItem)},      {QStringLiteral("caption"), always(Caption)},
        {QStringLiteral("lightbar"), always(LightBar)},      {QStringLiteral("combo"), always(Combo)},
        {QStringLiteral("smallbutton"), always(SmallButton)}, {QStringLiteral("switch"), always(Switch)},
        {QStringLiteral("titlebutton"), TitleButton},        {QStringLiteral("arrow"), Arrow},
        {QStringLiteral("radio"), always(Radio)},            {QStringLiteral("check"), always(Check)},
        {QStringLiteral("pagedot"), always(PageDot)},        {QStringLiteral("doticon"), always(DotIcon)},
        {QStringLiteral("preview"), always(Preview)},        {QStringLiteral("device"), Device},
        {QStringLiteral("syncdevice"), SyncDevice},          {QStringLiteral("linkicon"), always(LinkIcon)},
        {QStringLiteral("music"), Music},                    {QStringLiteral("sleep"), always(Sleep)},
        {QStringLiteral("cycle"), Cycle},                    {QStringLiteral("temperature"), always(Temperature)},
        {QStringLiteral("ring"), always(Ring)},              {QStringLiteral("triangle"), always(Triangle)},
        {QStringLiteral("thumbbar"), ThumbBar},              {QStringLiteral("ringmarker"), always(RingMarker)},
        {QStringLiteral("swatch"), Swatch},                  {QStringLiteral("handle"), always(Handle)},
        {QStringLiteral("sliderbg"), SliderBackground},      {QStringLiteral("rate"), Rate},
        {QStringLiteral("track"), always(Track)},            {QStringLiteral("point"), always(Point)},
        {QStringLiteral("wiring"), always(Wiring)},          {QStringLiteral("scrollbar"), ScrollBar},
    };
    const auto it = painters.find(picture.drawing);
    if (it == painters.end()) {
      *error = QStringLiteral("unknown drawing \"%1\"").arg(picture.drawing);
      ok = false;
    } else if (!it.value()(c)) {
      *error = QStringLiteral("drawing \"%1\" does not know detail \"%2\"").arg(picture.drawing, picture.detail);
      ok = false;
    }
  }
  return ok;
}

}  // namespace artwork
