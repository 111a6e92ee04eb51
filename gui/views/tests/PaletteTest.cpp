// The colour palette: its geometry, its colour maths, and clicks and drags
// through the window system as a user makes them.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

#include "NewLedPalette.h"
#include "QtTestApp.h"

namespace {

using namespace ledpalette;

struct Rgb {
    int r, g, b;
};

Rgb Unpack(int packed) { return {packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF}; }

struct Hsl {
    float h = -1, s = -1, l = -1;
    int rgb = -1;
};

Hsl Read(const NewLedPalette& p) {
    Hsl c;
    c.rgb = p.GetColor(&c.h, &c.s, &c.l);
    return c;
}

QPoint TriangleCentre(const NewLedPalette& p) {
    int x = 0, y = 0;
    p.GetTriangleThumbPos(&x, &y);
    return {x + 8, y + 8};
}

// A point on the ring's middle line for a hue angle (clockwise from the top).
QPoint OnRing(double angle) {
    return {static_cast<int>(std::lround(98 + 64 * std::sin(angle))),
            static_cast<int>(std::lround(76 - 64 * std::cos(angle)))};
}

// A palette shown as a window of its own, so that QTest's events go through
// the window system: a press on a thumb grabs the mouse for the drag.
class PaletteWindow : public ::testing::Test {
protected:
    void SetUp() override {
        palette = std::make_unique<NewLedPalette>(nullptr);
        palette->setGeometry(0, 0, 170, 387);
        palette->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(palette.get()));
    }
    QWindow* Window() const { return palette->windowHandle(); }
    void Press(QPoint p) { QTest::mousePress(Window(), Qt::LeftButton, {}, p); }
    void Move(QPoint p) { QTest::mouseMove(Window(), p); }
    void Release(QPoint p) { QTest::mouseRelease(Window(), Qt::LeftButton, {}, p); }
    void Click(QPoint p) { QTest::mouseClick(Window(), Qt::LeftButton, {}, p); }

    std::unique_ptr<NewLedPalette> palette;
};

// --- conversion -------------------------------------------------------------

TEST(PaletteHslToRgb, PrimariesGreysAndValuesOutsideTheRange) {
    const float nan = std::nanf("");
    struct Case {
        float h, s, l;
        Rgb rgb;
    } cases[] = {
        {0.0f, 1.0f, 0.5f, {255, 0, 0}},
        {0.33333334f, 1.0f, 0.5f, {0, 255, 0}},
        {0.6666667f, 1.0f, 0.5f, {0, 0, 255}},
        {0.3f, 0.0f, 0.5f, {128, 128, 128}},  // trunc(127.5 + 0.5)
        {0.0f, 0.0f, 0.2f, {51, 51, 51}},
        {0.0f, 0.0f, 1.0f, {255, 255, 255}},
        // NaN and values a rounding step outside 0..1 give the nearest colour
        // instead of an undefined byte.
        {0.0f, nan, 0.5f, {128, 128, 128}},
        {0.0f, 1.0f, nan, {0, 0, 0}},
        {nan, 1.0f, 0.5f, {255, 0, 0}},
        {0.0f, 1.0000001f, 0.5f, {255, 0, 0}},
        {0.0f, 0.0f, 1.5f, {255, 255, 255}},
        {0.0f, -0.2f, -0.1f, {0, 0, 0}},
        {1.4f, 1.0f, 0.5f, {255, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t r = 7, g = 7, b = 7;
        HslToRgb(&c.h, &c.s, &c.l, &r, &g, &b);
        EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{c.rgb.r, c.rgb.g, c.rgb.b}))
            << c.h << " " << c.s << " " << c.l;
        const Rgb packed = Unpack(HslToPackedRgb(c.h, c.s, c.l));
        EXPECT_EQ((std::array<int, 3>{packed.r, packed.g, packed.b}), (std::array<int, 3>{r, g, b}));
    }
}

// --- geometry ---------------------------------------------------------------

TEST(PaletteGeometry, ConstructedLayout) {
    NewLedPalette p(nullptr);
    EXPECT_EQ(p.GetPaletteMode(), 0);
    EXPECT_EQ(p.HueThumb()->geometry(), QRect(82, -4, 33, 33));     // hue 0 at the top
    EXPECT_EQ(p.StartThumb()->geometry(), QRect(82, 124, 33, 33));  // start at the bottom
    EXPECT_EQ(TriangleCentre(p), TriangleVertices()[1]);
    EXPECT_EQ(p.TriangleThumb()->size(), QSize(16, 16));
    EXPECT_EQ(p.PureRedButton()->geometry(), QRect(0, 36, 10, 10));
    EXPECT_EQ(p.PureGreenButton()->geometry(), QRect(0, 63, 10, 10));
    EXPECT_EQ(p.PureBlueButton()->geometry(), QRect(0, 90, 10, 10));
    EXPECT_TRUE(p.PureGreenButton()->styleSheet().contains("new palette/pure_color_green.png"));
    EXPECT_FLOAT_EQ(p.Arc(), kPi);
    float start = 0, range = 0;
    p.GetGradient(&start, &range);
    EXPECT_FLOAT_EQ(start, 0.5f);
    EXPECT_FLOAT_EQ(range, 0.5f);
}

TEST(PaletteGeometry, RingBandTriangleAndAngles) {
    struct RingCase {
        QPoint p;
        bool onRing;
    } ring[] = {
        {{98, 76}, false}, {{98 + 48, 76}, true}, {{98 + 47, 76}, false},
        {{98, 76 - 80}, true}, {{98, 76 + 81}, false}, {{98 - 56, 76 - 56}, true},
    };
    for (const RingCase& c : ring) EXPECT_EQ(NewLedPalette::IsOnRing(c.p), c.onRing) << c.p.x() << "," << c.p.y();

    struct TriangleCase {
        QPoint p;
        bool inside;
        QPoint clamped;
    } tri[] = {
        {{97, 32}, true, {97, 32}},    // V0
        {{58, 98}, true, {58, 98}},    // V1
        {{134, 98}, true, {134, 98}},  // V2
        {{96, 80}, true, {96, 80}},
        {{96, 99}, false, {96, 98}},   // below the base: up onto it
        {{57, 97}, false, {58, 97}},   // left of the left edge
        {{150, 10}, false, {97, 32}},  // above and right: the apex
        {{0, 70}, false, {74, 70}},    // the left edge at row 70
        {{160, 70}, false, {118, 70}}, // the right edge at row 70
    };
    for (const TriangleCase& c : tri) {
        EXPECT_EQ(NewLedPalette::IsInTriangle(c.p), c.inside) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(NewLedPalette::ClampToTriangle(c.p), c.clamped) << c.p.x() << "," << c.p.y();
    }

    // Screen angles, counter-clockwise from +x with y upwards.
    EXPECT_NEAR(NewLedPalette::PointAngle({150, 76}), 0.0f, 1e-6);
    EXPECT_NEAR(NewLedPalette::PointAngle({98, 10}), kQuarterTurn, 1e-6);
    EXPECT_NEAR(NewLedPalette::PointAngle({40, 76}), kPi, 1e-6);
    EXPECT_NEAR(NewLedPalette::PointAngle({98, 140}), -kQuarterTurn, 1e-6);
    EXPECT_FALSE(std::isnan(NewLedPalette::PointAngle({98, 76})));

    // The ring thumb's top-left for quarter turns.
    EXPECT_EQ(NewLedPalette::RingThumbTopLeft(kQuarterTurn), QPoint(162 - 16, 76 - 16));
    EXPECT_EQ(NewLedPalette::RingThumbTopLeft(kPi), QPoint(98 - 16, 140 - 16));
}

TEST(PaletteGeometry, GradientRegionCoversTheChosenArc) {
    int none = 0, all = 0;
    for (double a = 0.05; a < 6.28; a += 0.1) {
        none += NewLedPalette::GradientRegion(1.0, 0.0).contains(OnRing(a));
        all += NewLedPalette::GradientRegion(1.0, kTwoPi).contains(OnRing(a));
    }
    EXPECT_EQ(none, 0);
    EXPECT_EQ(all, 63);
    // A quarter from the top clockwise: the upper right of the ring.
    const QRegion quarter = NewLedPalette::GradientRegion(0.0, kQuarterTurn);
    EXPECT_TRUE(quarter.contains(OnRing(0.7)));
    EXPECT_FALSE(quarter.contains(OnRing(2.4)));
    EXPECT_FALSE(quarter.contains(OnRing(3.9)));
    // Three quarters from the bottom: everything but the lower right.
    const QRegion most = NewLedPalette::GradientRegion(kPi, 1.5 * kPi);
    EXPECT_TRUE(most.contains(OnRing(0.7)));
    EXPECT_TRUE(most.contains(OnRing(3.9)));
    EXPECT_TRUE(most.contains(OnRing(5.5)));
    EXPECT_FALSE(most.contains(OnRing(2.4)));
}

TEST(PaletteGeometry, ModeVisibilityTable) {
    NewLedPalette p(nullptr);
    struct Case {
        int mode;
        bool hue, start, triangle, buttons;
    } cases[] = {
        {1, true, true, false, false},
        {2, true, false, false, true},
        {3, false, false, false, false},
        {0, true, false, true, true},
    };
    for (const Case& c : cases) {
        p.SetPaletteMode(c.mode);
        EXPECT_EQ(p.GetPaletteMode(), c.mode);
        EXPECT_EQ(!p.HueThumb()->isHidden(), c.hue) << c.mode;
        EXPECT_EQ(!p.StartThumb()->isHidden(), c.start) << c.mode;
        EXPECT_EQ(!p.TriangleThumb()->isHidden(), c.triangle) << c.mode;
        for (QPushButton* b : {p.PureRedButton(), p.PureGreenButton(), p.PureBlueButton()})
            EXPECT_EQ(!b->isHidden(), c.buttons) << c.mode;
    }
    // An unknown mode is kept and changes nothing shown.
    p.SetPaletteMode(7);
    EXPECT_EQ(p.GetPaletteMode(), 7);
    EXPECT_FALSE(p.TriangleThumb()->isHidden());
}

// --- colour -----------------------------------------------------------------

TEST(PaletteColor, NewPaletteReadsTheFootOfV1) {
    NewLedPalette p(nullptr);
    const Hsl c = Read(p);
    EXPECT_FLOAT_EQ(c.h, 0.0f);
    EXPECT_NEAR(c.s, 1.0f, 1e-5);
    EXPECT_NEAR(c.l, 0.50882f, 1e-5);
    const Rgb rgb = Unpack(c.rgb);
    EXPECT_EQ((std::array<int, 3>{rgb.r, rgb.g, rgb.b}), (std::array<int, 3>{255, 4, 4}));
}

TEST(PaletteColor, SetColorPutsTheThumbAndReadsBack) {
    NewLedPalette p(nullptr);
    QSignalSpy changed(&p, &NewLedPalette::onColorChanged);
    QSignalSpy moved(&p, &NewLedPalette::onPositionChanged);
    struct Case {
        float h, s, l;
        QPoint centre;
        float readS, readL;
    } cases[] = {
        {0.5f, 0.0f, 0.0f, {97, 32}, 0.0f, 0.0f},     // V0, black
        {0.5f, 0.0f, 1.0f, {134, 98}, 0.0f, 1.0f},    // V2, white
        {0.2f, 1.0f, 0.5f, {58, 97}, 0.99262f, 0.49729f},
    };
    for (const Case& c : cases) {
        p.SetColor(c.h, c.s, c.l, true);
        EXPECT_EQ(TriangleCentre(p), c.centre) << c.h << " " << c.s << " " << c.l;
        const Hsl r = Read(p);
        EXPECT_NEAR(r.h, c.h, 1e-6);
        EXPECT_NEAR(r.s, c.readS, 1e-4);
        EXPECT_NEAR(r.l, c.readL, 1e-4);
    }
    EXPECT_EQ(changed.count(), 3);  // every call, also when nothing changed
    EXPECT_EQ(moved.count(), 0);

    // Without moving the thumb only the hue follows.
    const QPoint before = TriangleCentre(p);
    p.SetColor(0.75f, 0.1f, 0.9f, false);
    EXPECT_EQ(TriangleCentre(p), before);
    EXPECT_NEAR(Read(p).h, 0.75f, 1e-6);

    // Ignored in the arc and no-colour modes.
    for (int mode : {1, 3}) {
        p.SetPaletteMode(mode);
        changed.clear();
        p.SetColor(0.1f, 0.0f, 1.0f, true);
        EXPECT_EQ(changed.count(), 0) << mode;
        EXPECT_EQ(TriangleCentre(p), before) << mode;
        EXPECT_NEAR(Read(p).h, 0.75f, 1e-6) << mode;
    }
}

TEST(PaletteColor, ModelValuesOutsideTheRangeAreLimited) {
    NewLedPalette p(nullptr);
    const float nan = std::nanf("");
    struct Case {
        float h, s, l;
    } cases[] = {{1.7f, 0.5f, 0.5f}, {-0.3f, 0.5f, 0.5f}, {nan, nan, nan}, {0.4f, 3.0f, -2.0f}};
    for (const Case& c : cases) {
        p.SetColor(c.h, c.s, c.l, true);
        const Hsl r = Read(p);
        for (float v : {r.h, r.s, r.l}) {
            EXPECT_FALSE(std::isnan(v)) << c.h;
            EXPECT_GE(v, 0.0f) << c.h;
            EXPECT_LE(v, 1.0f) << c.h;
        }
    }
}

// Every point a thumb can stand on, and every place a page may have stored,
// reads a colour of three numbers in 0..1.
TEST(PaletteColor, EveryThumbPositionReadsAColour) {
    NewLedPalette p(nullptr);
    for (int y = 0; y < 146; ++y) {
        for (int x = 0; x < 166; ++x) {
            p.MoveTriangleThumb(x - 8, y - 8);
            const QPoint m = TriangleCentre(p);
            // On the triangle, or on its edge as the clamp truncates it.
            ASSERT_EQ(m, NewLedPalette::ClampToTriangle({x, y})) << x << "," << y;
            const Hsl r = Read(p);
            for (float v : {r.s, r.l}) {
                ASSERT_FALSE(std::isnan(v)) << x << "," << y;
                ASSERT_GE(v, 0.0f) << x << "," << y;
                ASSERT_LE(v, 1.0f) << x << "," << y;
            }
            if (NewLedPalette::IsInTriangle({x, y})) {
                ASSERT_EQ(m, QPoint(x, y));
            }
        }
    }
    // Stored far outside (from an older layout or a damaged profile): such a
    // centre would make the distance along the grey axis the root of a
    // negative number.
    for (QPoint far : {QPoint(295, -79), QPoint(-150, 250), QPoint(1000, 1000)}) {
        p.MoveTriangleThumb(far.x() - 8, far.y() - 8);
        EXPECT_EQ(TriangleCentre(p), NewLedPalette::ClampToTriangle(far));
        const Hsl r = Read(p);
        EXPECT_FALSE(std::isnan(r.l));
        EXPECT_FALSE(std::isnan(r.s));
    }
    p.MoveTriangleThumb(97 - 8, 32 - 8);
    EXPECT_EQ(Read(p).rgb, 0);  // V0 is black
    p.MoveTriangleThumb(134 - 8, 98 - 8);
    EXPECT_EQ(Read(p).rgb, 0xFFFFFF);
}

TEST(PaletteColor, GradientInArcModeOnly) {
    NewLedPalette p(nullptr);
    p.SetGradient(0.2f, 0.2f);  // mode 0: nothing
    EXPECT_FLOAT_EQ(p.Arc(), kPi);

    p.SetPaletteMode(1);
    QSignalSpy changed(&p, &NewLedPalette::onColorChanged);
    QSignalSpy moved(&p, &NewLedPalette::onPositionChanged);
    p.SetGradient(0.9f, 0.3f);
    float start = 0, range = 0;
    p.GetGradient(&start, &range);
    EXPECT_NEAR(start, 0.9f, 1e-6);
    EXPECT_NEAR(range, 0.3f, 1e-6);
    EXPECT_NEAR(NewLedPalette::HueFraction(p.HueAngle()), 0.2f, 1e-6);  // end wraps past 1
    EXPECT_EQ(p.HueThumb()->pos(), NewLedPalette::RingThumbTopLeft(p.HueAngle()));
    EXPECT_EQ(p.StartThumb()->pos(), NewLedPalette::RingThumbTopLeft(p.StartAngle()));
    EXPECT_EQ(moved.count(), 2);
    EXPECT_EQ(changed.count(), 2);

    for (auto bad : {std::array<float, 2>{-0.1f, 0.2f}, {0.5f, 1.5f}, {std::nanf(""), 0.1f}}) {
        p.SetGradient(bad[0], bad[1]);
        p.GetGradient(&start, &range);
        EXPECT_NEAR(start, 0.9f, 1e-6);
        EXPECT_NEAR(range, 0.3f, 1e-6);
    }
}

// --- clicks and drags -------------------------------------------------------

TEST_F(PaletteWindow, PureButtonsSetThePureHue) {
    QSignalSpy changed(palette.get(), &NewLedPalette::onColorChanged);
    QTest::mouseClick(palette->PureGreenButton(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(TriangleCentre(*palette), QPoint(58, 97));
    Hsl c = Read(*palette);
    EXPECT_FLOAT_EQ(c.h, 0.33333334f);
    EXPECT_NEAR(c.s, 0.99262f, 1e-5);
    EXPECT_NEAR(c.l, 0.49729f, 1e-5);
    Rgb rgb = Unpack(c.rgb);
    EXPECT_EQ((std::array<int, 3>{rgb.r, rgb.g, rgb.b}), (std::array<int, 3>{1, 253, 1}));
    QTest::mouseClick(palette->PureGreenButton(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 2);

    QTest::mouseClick(palette->PureBlueButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(Read(*palette).h, 0.6666667f);
    QTest::mouseClick(palette->PureRedButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(Read(*palette).h, 0.0f);
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(PaletteWindow, ClicksOnTheRingAndBesideIt) {
    QSignalSpy changed(palette.get(), &NewLedPalette::onColorChanged);
    QSignalSpy moved(palette.get(), &NewLedPalette::onPositionChanged);
    QList<QByteArray> order;
    QObject::connect(palette.get(), &NewLedPalette::onPositionChanged, [&] { order << "position"; });
    QObject::connect(palette.get(), &NewLedPalette::onColorChanged, [&] { order << "color"; });

    struct Case {
        int mode;
        QPoint at;
        int positions, colors;
    } cases[] = {
        {0, {162, 76}, 1, 1},  // the ring at three o'clock
        {0, {162, 76}, 0, 0},  // the same hue again
        {2, {34, 76}, 1, 1},
        {1, {162, 76}, 0, 0},  // ring clicks do nothing in arc mode
        {3, {98, 12}, 0, 0},   // nor without colour
    };
    for (const Case& c : cases) {
        palette->SetPaletteMode(c.mode);
        const float hueBefore = palette->HueAngle();
        changed.clear();
        moved.clear();
        order.clear();
        Click(c.at);
        EXPECT_EQ(moved.count(), c.positions) << c.mode;
        EXPECT_EQ(changed.count(), c.colors) << c.mode;
        if (c.positions) {
            EXPECT_EQ(order, (QList<QByteArray>{"position", "color"}));
            EXPECT_NE(palette->HueAngle(), hueBefore);
            EXPECT_EQ(palette->HueThumb()->pos(), NewLedPalette::RingThumbTopLeft(palette->HueAngle()));
        } else {
            EXPECT_EQ(palette->HueAngle(), hueBefore);
        }
    }
    palette->SetPaletteMode(0);
    Click({162, 76});
    EXPECT_NEAR(Read(*palette).h, 0.25f, 1e-6);
    Click({34, 76});
    EXPECT_NEAR(Read(*palette).h, 0.75f, 1e-6);  // angle -pi/2 reads as three quarters

    // Beside the ring the triangle thumb moves, clamped, in every mode, also
    // when it is hidden.
    for (int mode : {0, 1, 2, 3}) {
        palette->SetPaletteMode(mode);
        palette->MoveTriangleThumb(58 - 8, 98 - 8);
        changed.clear();
        Click({150, 10});
        EXPECT_EQ(changed.count(), 1) << mode;
        EXPECT_EQ(TriangleCentre(*palette), QPoint(97, 32)) << mode;
        EXPECT_EQ(Read(*palette).rgb, 0) << mode;
        Click({100, 80});
        EXPECT_EQ(TriangleCentre(*palette), QPoint(100, 80)) << mode;
    }
}

TEST_F(PaletteWindow, DraggingTheHueThumb) {
    QSignalSpy changing(palette.get(), &NewLedPalette::onPositionChanging);
    QSignalSpy changed(palette.get(), &NewLedPalette::onColorChanged);
    QSignalSpy moved(palette.get(), &NewLedPalette::onPositionChanged);
    const QPoint grab = palette->HueThumb()->geometry().center();
    Press(grab);
    Move(OnRing(0.5));
    Move(OnRing(1.0));
    Move(OnRing(kQuarterTurn));
    EXPECT_EQ(changing.count(), 3);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_NEAR(changing.last().at(0).toFloat(), kQuarterTurn, 0.02);
    EXPECT_EQ(palette->HueAngle(), 0.0f);  // committed on release only
    EXPECT_EQ(palette->HueThumb()->pos(), NewLedPalette::RingThumbTopLeft(palette->LiveHueAngle()));
    EXPECT_NEAR(Read(*palette).h, 0.0f, 1e-6);
    Release(OnRing(kQuarterTurn));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(palette->HueAngle(), palette->LiveHueAngle());
    EXPECT_NEAR(Read(*palette).h, 0.25f, 0.005);

    // A drag over the ring's centre keeps the thumb where it was.
    changing.clear();
    Press(palette->HueThumb()->geometry().center());
    Move({98, 76});
    EXPECT_EQ(changing.count(), 0);
    EXPECT_FALSE(std::isnan(palette->LiveHueAngle()));
    Release({98, 76});

    // The right button does not drag.
    changing.clear();
    QTest::mousePress(Window(), Qt::RightButton, {}, palette->HueThumb()->geometry().center());
    Move(OnRing(2.0));
    QTest::mouseRelease(Window(), Qt::RightButton, {}, OnRing(2.0));
    EXPECT_EQ(changing.count(), 0);
}

TEST_F(PaletteWindow, DraggingTheTriangleThumbReportsEveryMove) {
    QSignalSpy changed(palette.get(), &NewLedPalette::onColorChanged);
    Press(TriangleCentre(*palette));  // V1
    Move({80, 90});
    Move({100, 60});
    Move({200, 40});  // outside: clamped onto the right edge
    EXPECT_EQ(changed.count(), 3);
    const QPoint last = TriangleCentre(*palette);
    EXPECT_EQ(last.y(), 40);
    EXPECT_TRUE(NewLedPalette::IsInTriangle(last));
    Release({200, 40});
    EXPECT_EQ(changed.count(), 3);
    Move({90, 90});  // no drag any more
    EXPECT_EQ(TriangleCentre(*palette), last);
}

TEST_F(PaletteWindow, ArcModeStopsTheHueThumbAtAnEmptyArc) {
    palette->SetPaletteMode(1);
    // Hue thumb at the top (the arc's end), start thumb at the bottom: arc
    // pi. Turning the hue thumb back towards the start empties the arc and
    // then stops.
    Press(palette->HueThumb()->geometry().center());
    for (double a = -0.3; a > -4.0; a -= 0.3) {
        Move(OnRing(a));
        EXPECT_GE(palette->Arc(), 0.0f);
    }
    Release(OnRing(-3.9));
    EXPECT_EQ(palette->Arc(), 0.0f);
    EXPECT_NEAR(NewLedPalette::HueFraction(palette->HueAngle()), 0.5f, 0.05);
}

TEST_F(PaletteWindow, ArcModeStopsTheStartThumbAtAFullTurn) {
    palette->SetPaletteMode(1);
    QSignalSpy changed(palette.get(), &NewLedPalette::onColorChanged);
    QSignalSpy changing(palette.get(), &NewLedPalette::onPositionChanging);
    // The start thumb, turned back from the bottom, grows the arc to a full
    // turn and no further while the pointer goes on past the hue thumb.
    Press(palette->StartThumb()->geometry().center());
    for (double a = kPi - 0.3; a > kPi - 4.6; a -= 0.3) {
        Move(OnRing(a));
        EXPECT_LE(palette->Arc(), kTwoPi);
    }
    EXPECT_EQ(changed.count(), 0);
    Release(OnRing(kPi - 4.5));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changing.count(), 0);
    EXPECT_EQ(palette->Arc(), kTwoPi);
    float start = 0, range = 0;
    palette->GetGradient(&start, &range);
    EXPECT_FLOAT_EQ(range, 1.0f);
    EXPECT_EQ(palette->StartThumb()->pos(), NewLedPalette::RingThumbTopLeft(palette->StartAngle()));
}

TEST_F(PaletteWindow, Screenshot) {
    palette->SetColor(0.6f, 0.8f, 0.4f, true);
    EXPECT_FALSE(guitest::SaveScreenshot(palette.get(), "palette").empty());
    palette->SetPaletteMode(1);
    palette->SetGradient(0.1f, 0.4f);
    EXPECT_FALSE(guitest::SaveScreenshot(palette.get(), "palette-arc").empty());
}

}  // namespace
