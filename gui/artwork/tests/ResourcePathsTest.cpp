// Every picture that the desktop program names exists: built in, or in each
// of the three skins, at the size the picture table gives. The names come
// from the source tree (every ":/Liro/Resources/..." the GUI code spells,
// and the families it builds by rule), and all of them must be in the
// picture table that the generator draws.
#include "LiroResources.h"
#include "PictureTable.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QTextStream>

#include <cmath>
#include <cstdlib>

namespace {

const QString kPrefix = QStringLiteral(":/Liro/Resources/");

// An unset variable gives an empty text. The paths built on it then start at the file system's
// root, and the table or skin file is reported as missing there.
QString EnvDir(const char* name) {
  const char* value = std::getenv(name);
  return value ? QString::fromLocal8Bit(value) : QString();
}

// The table is read once for the whole suite and shared through the static members, which the
// tests only read. A failed read can't stop the suite from SetUpTestSuite, so its outcome is kept
// in tableOk_ and tableError_, and SetUp fails each test with the reason.
class ResourcePathsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitLiroBuiltInResources();
    QString error;
    tableOk_ = artwork::ReadPictureTable(EnvDir("LIRO_SOURCE_DIR") + QStringLiteral("/gui/artwork/pictures.txt"),
                                         &pictures_, &error);
    tableError_ = error;
    // Names are unique here because ReadPictureTable refuses a second listing, so no entry
    // replaces another.
    for (const auto& p : pictures_) byName_.insert(p.name, p);
  }

  void SetUp() override { ASSERT_TRUE(tableOk_) << tableError_.toStdString(); }

  static QString SkinFile(const QString& skin) {
    return EnvDir("LIRO_BUILD_DIR") + QStringLiteral("/bin/") + skin + QStringLiteral(".rcc");
  }

  static inline QVector<artwork::Picture> pictures_;
  static inline QHash<QString, artwork::Picture> byName_;
  static inline bool tableOk_ = false;
  static inline QString tableError_;
};

// Registers a skin file for the life of the object, as the program does
// (empty map root) or under a root of the test's own.
class RegisteredSkin {
 public:
  RegisteredSkin(const QString& file, const QString& root) : file_(file), root_(root) {
    ok_ = QResource::registerResource(file_, root_);
  }
  // Unregistering takes the same file and root as registering did, which is why both are kept. A
  // failed registration has nothing to undo.
  ~RegisteredSkin() {
    if (ok_) QResource::unregisterResource(file_, root_);
  }
  bool ok() const { return ok_; }

 private:
  QString file_, root_;
  bool ok_ = false;
};

// Relies on no skin being registered while it runs: a skin picture found under the plain prefix
// counts as built in. The other tests keep to this by holding each RegisteredSkin in a scope that
// ends.
TEST_F(ResourcePathsTest, BuiltInPicturesExistAtTheirSizeAndSkinPicturesNeedASkin) {
  int builtIn = 0;
  for (const auto& p : pictures_) {
    const QString path = kPrefix + p.name;
    if (p.place == artwork::Place::BuiltIn) {
      ++builtIn;
      const QImage image(path);
      EXPECT_FALSE(image.isNull()) << path.toStdString();
      // A null image has the size 0x0, so a missing picture fails here as well as above.
      EXPECT_EQ(image.size(), p.size) << path.toStdString();
    } else {
      EXPECT_FALSE(QFile::exists(path)) << path.toStdString() << " is built in but listed for the skins";
    }
  }
  // Without this, a table that lists no built-in picture would pass with half of the test never
  // run.
  EXPECT_GT(builtIn, 0);
}

TEST_F(ResourcePathsTest, EachSkinHoldsEverySkinPictureAndNothingBuiltIn) {
  QHash<QString, QVector<QColor>> accents;  // skin -> pressed-button colours
  for (const QString& skin : artwork::SkinNames()) {
    SCOPED_TRACE(skin.toStdString());
    // With a root of its own, the skin is seen apart from the built-in pictures. Under the plain
    // prefix, the check that a built-in name is not in the skin would find the built-in picture
    // itself.
    const QString root = QStringLiteral("/skincheck");
    // Lives for one turn of the loop, so the next skin can use the same root without this one's
    // pictures answering for it.
    RegisteredSkin registered(SkinFile(skin), root);
    ASSERT_TRUE(registered.ok()) << SkinFile(skin).toStdString();
    const QString inSkin = QStringLiteral(":/skincheck/Liro/Resources/");
    for (const auto& p : pictures_) {
      if (p.place == artwork::Place::Skin) {
        const QImage image(inSkin + p.name);
        EXPECT_FALSE(image.isNull()) << p.name.toStdString();
        EXPECT_EQ(image.size(), p.SizeIn(skin)) << p.name.toStdString();
      } else {
        EXPECT_FALSE(QFile::exists(inSkin + p.name)) << p.name.toStdString() << " is in the skin as well";
      }
    }
    const QImage button(inSkin + QStringLiteral("button/big/button_d.png"));
    const QImage tab(inSkin + QStringLiteral("tab/tab_d.png"));
    // One pixel of the pressed button and one of the pressed tab. They are kept as colour values,
    // so they stay usable after the skin is unregistered at the end of this turn.
    accents[skin] = {button.pixelColor(56, 13), tab.pixelColor(97, 24)};
  }
  // Different colour schemes under the same names.
  const QStringList skins = artwork::SkinNames();
  // Compares each pair of skins once: with three skins these are 0-1, 0-2 and 1-2, each at both
  // sampled pixels, so six comparisons. The colours must differ exactly as sampled; no minimum
  // distance is asked for.
  for (int i = 0; i < skins.size(); ++i)
    for (int j = i + 1; j < skins.size(); ++j)
      for (int k = 0; k < 2; ++k)
        EXPECT_NE(accents[skins[i]][k], accents[skins[j]][k]) << skins[i].toStdString() << " / " << skins[j].toStdString();
}

TEST_F(ResourcePathsTest, ASkinRegisteredAsTheProgramDoesServesThePrefixAndGoesAway) {
  for (const QString& skin : artwork::SkinNames()) {
    SCOPED_TRACE(skin.toStdString());
    {
      // The inner block ends the registration before the check that follows it, which expects the
      // background to be gone again.
      RegisteredSkin registered(SkinFile(skin), QString());
      ASSERT_TRUE(registered.ok());
      EXPECT_EQ(QImage(kPrefix + QStringLiteral("liro_bg01.png")).size(), QSize(860, 700));
      EXPECT_FALSE(QImage(kPrefix + QStringLiteral("color_area/icon/center_n_yb.png")).isNull());
      // The built-in pictures stay reachable beside the skin.
      EXPECT_EQ(QImage(kPrefix + QStringLiteral("new palette/hue_00.png")).size(), QSize(142, 142));
    }
    EXPECT_FALSE(QFile::exists(kPrefix + QStringLiteral("liro_bg01.png")));
  }
}

// The families that the pages build by rule rather than spell out.
TEST_F(ResourcePathsTest, NameFamiliesBuiltByTheCodeAreAllInTheTable) {
  QStringList names;
  // Adds one name for each pair of word and state: "component/x/{w}_{s}.png" with "close" and "n"
  // gives "component/x/close_n.png". A pattern that lacks one of the marks still needs a list of
  // one entry for it, here "-", since an empty list would add no names. The pattern is copied
  // because replace changes the text in place.
  auto family = [&](const QString& pattern, const QStringList& words, const QStringList& states) {
    for (const QString& w : words)
      for (const QString& s : states) names << QString(pattern).replace(QLatin1String("{w}"), w).replace(QLatin1String("{s}"), s);
  };
  const QStringList nodu{"n", "o", "d", "un"}, nod{"n", "o", "d"};
  family("component/x/{w}_{s}.png", {"close", "setting", "refresh", "inf"}, nodu);
  family("component/switch/{w}_{s}.png", {"off", "on"}, {"n", "o"});
  family("button/big/button_{s}.png", {"-"}, nodu);
  family("tab/tab_{s}.png", {"-"}, nod);
  family("color_area/{w}_{s}.png", {"go_left", "go_right"}, nodu);
  family("component/{w}/setting_{s}.png", {"all_device", "mb_only"}, nod);
  family("color_area/icon/{w}_{s}.png",
         {"cpu", "center", "pch", "audio", "back_io", "led_strip", "edge1", "edge2", "memory", "pcie", "led", "pcb",
          "dimm.2", "light_bar", "vga", "keyboard", "mouse", "dram", "headphone", "mic", "display", "header"},
         nodu);
  // The state stands before the word here: "n" and "yb" give "center_n_yb.png".
  family("color_area/icon/center_{s}_{w}.png", {"yb", "vun"}, nodu);
  family("music_effect_icon/{w}_{s}.png", {"rock", "hiphop", "party", "sleep", "funk", "romance", "jazz", "normal"}, nod);
  const QStringList devices{"dt", "ulvan_x99", "vga", "glaivor", "sicor", "dram", "headphone", "mic", "display"};
  family("independent/product/{w}_{s}.png", devices, {"n", "d"});
  family("synchronized/product/link/{w}_{s}.png", devices, {"n"});
  family("synchronized/product/unlink/{w}_{s}.png", devices, {"un"});
  family("synchronized/product/link_icon_{s}.png", {"-"}, {"d", "d_o", "n", "o", "un"});
  family("component/radio_button/radio_{s}.png", {"-"}, {"n", "o", "un", "d", "d_o", "un02"});
  family("component/check_box/check_{s}.png", {"-"}, {"n", "o", "un", "d", "d_o"});
  family("page/page_{s}.png", {"-"}, nod);
  // The word may hold a slash, so it can stand for a whole folder path.
  family("{w}/{s}.png", {"button/small_02", "popup/small_01"}, nod);
  family("effect_options/select_{s}.png", {"-"}, nod);
  family("component/slider/button_{s}.png", {"-"}, nod);
  family("component/slider/size01/rate{s}.png", {"-"}, {"1", "2", "3"});
  family("component/slider/size02/rate{s}.png", {"-"}, {"1", "2", "3", "4", "5"});
  // The states carry their own underscore because one of them is empty: this gives
  // "slider_point_n.png", "slider_point.png" and "slider_point_un.png".
  family("slider/slider_point{s}.png", {"-"}, {"_n", "", "_un"});
  family("component/combo_box/{w}_{s}.png", {"combo_01", "combo_02"}, {"n", "o", "d", "select_o", "select_d"});
  family("popup/sequence/select_{s}.png", {"-"}, {"o", "d"});
  family("arow/{w}_{s}.png", {"up", "down"}, nodu);
  family("new palette/color_pick{w}{s}.png", {"04", "05"}, {"", "_un"});
  family("new palette/pure_color_{w}.png", {"red", "green", "blue"}, {"-"});
  // The colour-cycle frames: "ani/00100" and the counter with two digits.
  for (int counter = 1; counter <= 25; ++counter)
    names << QStringLiteral("ani/00100") + QStringLiteral("%1").arg(counter, 2, 10, QLatin1Char('0')) + QStringLiteral(".png");
  // Checks the zero padding at both ends of the counter: 1 must become "01" and 25 stay "25".
  ASSERT_TRUE(names.contains("ani/0010001.png") && names.contains("ani/0010025.png"));

  // EXPECT rather than ASSERT, so one run reports every name the table lacks.
  for (const QString& name : names) EXPECT_TRUE(byName_.contains(name)) << name.toStdString();
}

// Every name that the GUI's own code spells: ":/Liro/Resources/..." in full,
// a prefix that the code completes, a "%1" pattern, or a bare file name that
// the code puts under the prefix.
TEST_F(ResourcePathsTest, EveryNameTheCodeSpellsIsInTheTable) {
  // Works on the raw text of the sources, comments included, in two passes per file: first the
  // names written with the full prefix, then the bare ".png" names in string literals. Names that
  // fit nothing in the table are gathered in missing and reported together.
  const QString guiDir = EnvDir("LIRO_SOURCE_DIR") + QStringLiteral("/gui");
  // A name ends at a double quote, a closing bracket, an apostrophe or a semicolon, so one inside
  // a style sheet's url(...) is cut off correctly too.
  const QRegularExpression full(QStringLiteral(":/Liro/Resources/([^\"\\)';]*)"));
  // A string literal within one line. A backslash takes the next character with it, so an escaped
  // quote does not end the literal.
  const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
  // A blank is not among these characters, so "new palette/hue_00.png" is found as
  // "palette/hue_00.png". That still passes, because bare names are compared with the ends of the
  // table's names.
  const QRegularExpression bare(QStringLiteral("[A-Za-z0-9_./%-]+\\.png"));
  // Matches the marks of QString::arg such as "%1" and printf forms such as "%d" or "%02d".
  const QRegularExpression placeholder(QStringLiteral("%[0-9]+|%[-0-9]*[a-z]"));
  QStringList tableNames = byName_.keys();

  // Turns a text with placeholders into a regular expression and looks for one table name that
  // fits: "ani/00100%1.png" becomes "ani/00100", then ".+", then ".png". The text between the
  // marks is escaped, so its dots match only dots. Each mark must stand for at least one
  // character. The end is always anchored, the start only when the caller has the name from its
  // beginning.
  auto matchesPattern = [&](const QString& text, bool anchoredStart) {
    QString re;
    int last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
      const auto m = it.next();
      re += QRegularExpression::escape(text.mid(last, m.capturedStart() - last)) + QStringLiteral(".+");
      last = m.capturedEnd();
    }
    re += QRegularExpression::escape(text.mid(last));
    const QRegularExpression rx((anchoredStart ? QStringLiteral("^") : QString()) + re + QStringLiteral("$"));
    for (const QString& n : tableNames)
      if (rx.match(n).hasMatch()) return true;
    return false;
  };

  QStringList missing;
  int seen = 0;
  QDirIterator files(guiDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    // This test's own expressions and patterns contain the prefix, and would be taken for picture
    // names if its folder were searched.
    if (path.contains(QLatin1String("/gui/artwork/")) || path.contains(QLatin1String("/tests/"))) continue;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QString text = QString::fromUtf8(file.readAll());
    // The path below the gui folder; the 1 drops the slash between them.
    const QString where = path.mid(guiDir.size() + 1);

    // Three cases: a name with a placeholder must fit some table name, a name ending in ".png"
    // must be listed exactly, and anything else is a beginning that at least one table name must
    // share. The prefix alone has an empty rest, which every name starts with.
    auto it = full.globalMatch(text);
    while (it.hasNext()) {
      const QString name = it.next().captured(1);
      ++seen;
      bool ok;
      if (placeholder.match(name).hasMatch()) ok = matchesPattern(name, true);
      else if (name.endsWith(QLatin1String(".png"))) ok = byName_.contains(name);
      else ok = std::any_of(tableNames.begin(), tableNames.end(), [&](const QString& n) { return n.startsWith(name); });
      if (!ok) missing << where + QStringLiteral(": ") + kPrefix + name;
    }
    // Bare file names ("mask01.png", "_n.png") in a file that builds
    // resource names: some picture ends with them.
    if (!text.contains(kPrefix)) continue;
    // Takes out the full names so that they are not judged again as bare ones. The match stops
    // before the closing quote, so the quotes left behind still pair up for the next search. The
    // test for the prefix has to come before this, as the prefix goes too.
    text.replace(full, QString());
    auto lit = literal.globalMatch(text);
    while (lit.hasNext()) {
      const QString content = lit.next().captured(1);
      auto b = bare.globalMatch(content);
      while (b.hasNext()) {
        const QString name = b.next().captured(0);
        ++seen;
        // A bare name may be only the tail of a picture's name, so it is compared with the ends:
        // "_n.png" passes through "tab/tab_n.png".
        const bool ok = placeholder.match(name).hasMatch()
                            ? matchesPattern(name, false)
                            : std::any_of(tableNames.begin(), tableNames.end(), [&](const QString& n) { return n.endsWith(name); });
        if (!ok) missing << where + QStringLiteral(": \"") + name + '"';
      }
    }
  }
  EXPECT_TRUE(missing.isEmpty()) << "pictures named in the code but not drawn:\n  "
                                 << missing.join(QStringLiteral("\n  ")).toStdString();
  RecordProperty("names_seen", seen);
}

// The palette's pictures: the triangle's corners lie on V0 (97, 32),
// V1 (58, 98) and V2 (134, 98) when drawn at (25, 5), black, red and white;
// the rings run clockwise from red at the top between radii 58 and 71.
TEST_F(ResourcePathsTest, PaletteTriangleCornersAndRingHues) {
  const QImage triangle(kPrefix + QStringLiteral("new palette/triangle.png"));
  ASSERT_EQ(triangle.size(), QSize(142, 142));
  const QPoint origin(25, 5);
  // Turns a point of the palette into one of the picture: V0 (97, 32) less (25, 5) is pixel (72,
  // 27).
  auto at = [&](QPoint palettePoint) { return triangle.pixelColor(palettePoint - origin); };
  const QColor v0 = at({97, 32}), v1 = at({58, 98}), v2 = at({134, 98});
  EXPECT_EQ(v0.alpha(), 255);
  EXPECT_EQ(v1.alpha(), 255);
  EXPECT_EQ(v2.alpha(), 255);
  EXPECT_LT(v0.lightnessF(), 0.05);
  EXPECT_GT(v2.lightnessF(), 0.95);
  EXPECT_GT(v1.red(), 240);
  EXPECT_LT(v1.green(), 20);
  EXPECT_LT(v1.blue(), 20);
  // Just beyond each corner, and far outside, nothing.
  for (QPoint outside : {QPoint(97, 29), QPoint(55, 100), QPoint(137, 100), QPoint(30, 30), QPoint(160, 140)})
    EXPECT_EQ(at(outside).alpha(), 0) << outside.x() << "," << outside.y();
  // The grey axis V0-V2 carries no saturation: its middle is mid grey.
  const QColor mid = at({115, 65});
  // The point probed, (115, 65), lies midway between V0 (97, 32) and V2 (134, 98), whose exact
  // middle is (115.5, 65).
  EXPECT_LT(mid.hslSaturationF(), 0.1);
  EXPECT_NEAR(mid.lightnessF(), 0.5, 0.06);

  const QImage ring(kPrefix + QStringLiteral("new palette/hue_00.png"));
  const QImage dimmed(kPrefix + QStringLiteral("new palette/hue_01.png"));
  ASSERT_EQ(ring.size(), QSize(142, 142));
  ASSERT_EQ(dimmed.size(), QSize(142, 142));
  struct Probe { QPoint pixel; double hue; };  // hue in turns, clockwise from the top
  // The probes lie 64 pixels from the centre (71, 71), straight up, right, down and left, which is
  // well inside the band of the ring.
  for (const Probe& probe : {Probe{{71, 7}, 0.0}, Probe{{135, 71}, 0.25}, Probe{{71, 135}, 0.5}, Probe{{7, 71}, 0.75}}) {
    const QColor c = ring.pixelColor(probe.pixel);
    EXPECT_EQ(c.alpha(), 255);
    double hue = c.hsvHueF();
    // Red sits where the hue wraps round. A reading of 0.99 is as close to red as 0.01, so it is
    // moved to -0.01 before the comparison.
    if (probe.hue == 0.0 && hue > 0.5) hue -= 1.0;
    EXPECT_NEAR(hue, probe.hue, 0.02) << probe.pixel.x() << "," << probe.pixel.y();
    // The dimmed ring must have less than 60 percent of the brightness of the full one at the same
    // pixel.
    EXPECT_LT(dimmed.pixelColor(probe.pixel).valueF(), c.valueF() * 0.6);
  }
  // Green a third of a turn round, clockwise (lower right).
  const double a = 2 * M_PI / 3;
  // The angle runs clockwise from the top, so x grows with the sine and y, which points down,
  // falls with the cosine. For a third of a turn the offsets are 55 and -32, which gives pixel
  // (126, 103).
  const QColor green = ring.pixelColor(71 + int(std::lround(std::sin(a) * 64)), 71 - int(std::lround(std::cos(a) * 64)));
  EXPECT_NEAR(green.hsvHueF(), 1.0 / 3, 0.02);
  // The first three points lie at distance 0 or 55 from the centre, inside the inner radius of 58.
  // (20, 20) is about 72 away, just beyond the outer radius of 71, and (0, 0) is the picture's
  // corner.
  for (QPoint hole : {QPoint(71, 71), QPoint(71, 71 - 55), QPoint(71 - 55, 71), QPoint(20, 20), QPoint(0, 0)})
    EXPECT_EQ(ring.pixelColor(hole).alpha(), 0) << hole.x() << "," << hole.y();
}

}  // namespace
