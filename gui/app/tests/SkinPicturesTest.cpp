// Every picture that a widget of the main window, its pages and their
// dialogs shows as its background is drawn at the size of that widget, in
// each skin with the board types the program shows it for: a background
// picture of another size is cut, or shows a strip of its copy under the
// widget.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmapCache>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceAggregator.h"
#include "LiroEffectButton.h"
#include "LiroDeviceSequenceDialog.h"
#include "LiroEffectButtonGroup.h"
#include "LiroViewFactory.h"
#include "MainWindowFixture.h"
#include "TempDir.h"
#include "settingDialog.h"

namespace {

using mainwintest::Child;

// The skin of the program folder in place of the one the tests run with,
// while it lives.
class SkinInUse {
public:
    explicit SkinInUse(const std::string& skin) : m_skin(File(skin)), m_usual(File("kyv")) {
        QResource::unregisterResource(m_usual);
        m_ok = QResource::registerResource(m_skin);
        QPixmapCache::clear();
    }
    ~SkinInUse() {
        if (m_ok) QResource::unregisterResource(m_skin);
        QResource::registerResource(m_usual);
        QPixmapCache::clear();
    }
    bool Ok() const { return m_ok; }

private:
    static QString File(const std::string& skin) {
        return QString::fromStdString(testsupport::BuildDir() + "/bin/" + skin + ".rcc");
    }
    QString m_skin, m_usual;
    bool m_ok = false;
};

// The background pictures of a widget's own style sheet that the widget
// itself shows (rules of its class, no sub-controls or descendants), unless
// the rule places the picture once.
QStringList BackgroundPictures(const QWidget* widget) {
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    static const QRegularExpression picture(QStringLiteral("background-image\\s*:\\s*url\\(([^)]*)\\)"));
    QStringList out;
    auto rules = rule.globalMatch(widget->styleSheet());
    while (rules.hasNext()) {
        const auto r = rules.next();
        const QString selector = r.captured(1).trimmed();
        const QString body = r.captured(2);
        const QString className = selector.section(':', 0, 0).trimmed();
        if (selector.contains(QLatin1String("::")) || className.contains(' ') || className.contains(',') ||
            !widget->inherits(className.toLatin1().constData()))
            continue;
        if (body.contains(QLatin1String("no-repeat"))) continue;
        auto pictures = picture.globalMatch(body);
        while (pictures.hasNext()) out << pictures.next().captured(1).trimmed();
    }
    return out;
}

// "name (w x h) shows picture (w x h)" for every shown widget whose
// background picture has another size.
std::vector<std::string> Misfits(QWidget* window) {
    std::vector<std::string> out;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisible()) continue;
        for (const QString& name : BackgroundPictures(w)) {
            const QImage image(name);
            if (image.isNull() || image.size() == w->size()) continue;
            out.push_back(QStringLiteral("%1 %2 (%3x%4) shows %5 (%6x%7)")
                              .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                              .arg(w->width())
                              .arg(w->height())
                              .arg(name)
                              .arg(image.width())
                              .arg(image.height())
                              .toStdString());
        }
    }
    return out;
}

struct SkinCase {
    const char* skin;
    int boardType;
    int makerDesktop;
};

class SkinPictures : public ::testing::TestWithParam<SkinCase> {};

TEST_P(SkinPictures, AreDrawnAtTheSizeOfTheirWidgets) {
    const SkinCase c = GetParam();
    SkinInUse skin(c.skin);
    ASSERT_TRUE(skin.Ok());
    Liro::RestartRunTimeClock();
    plat::FakeClock clock{50000};
    plat::ScopedClock scopedClock{clock};
    mainwintest::DocumentService service;
    // Every effect that has a page, on the group and on the board.
    const std::string modes = mainwintest::ModeList({{1, "Static"}, {2, "Breathing"}, {3, "Strobing"},
                                                     {4, "Color cycle"}, {5, "Rainbow"}, {8, "Comet"},
                                                     {10, "Flash and Dash"}, {11, "Wave"}, {12, "Glowing Yoyo"},
                                                     {13, "Starry-Night"}, {17, "Strobing"}, {18, "Temperature"},
                                                     {19, "Music"}, {101, "Sleep"}});
    const std::string board = mainwintest::Led(0, 0, "AURA", 0) + mainwintest::Led(1, 3, "PCH", 0) +
                              mainwintest::Led(2, 6, "RGB_HEADER", 1);
    service.capability = "<root><header>BRENLO_LIRO</header><funcid>2</funcid>" +
                         mainwintest::Device("Group", board + mainwintest::Led(9, 1001, "Vga", -1), modes) +
                         mainwintest::Device("Mainboard", board, modes) + "</root>";
    service.status = mainwintest::Status(true);
    DeviceAggregator model{&service};
    LiroViewFactory views{&model};
    mainwintest::CountingLauncher launcher;
    LiroServices s;
    s.model = &model;
    s.client = &service;
    s.gpuServer = &launcher;
    s.views = &views;
    std::unique_ptr<Liro> window = mainwintest::OpenWindow(std::move(s), c.boardType, c.makerDesktop);

    // Every page of both tabs, and the window with the LEDs off.
    for (const char* tab : {"synTab", "indTab"}) {
        QTest::mouseClick(Child<QPushButton>(window.get(), tab), Qt::LeftButton);
        LiroEffectButtonGroup* list =
            std::string(tab) == "synTab" ? window->SyncEffectList() : window->IndEffectList();
        for (LiroEffectButton* effect : list->GetButtons()) {
            SCOPED_TRACE(std::string(tab) + " " + effect->GetEffectId());
            QTest::mouseClick(effect, Qt::LeftButton);
            EXPECT_EQ(Misfits(window.get()), std::vector<std::string>());
        }
    }
    QTest::mouseClick(Child<QPushButton>(window.get(), "ledSwitch"), Qt::LeftButton);
    EXPECT_EQ(Misfits(window.get()), std::vector<std::string>());

    // The two dialogs of the pages.
    LiroDeviceSequenceDialog sequence;
    sequence.SetItems({"Mainboard", "Vga"});
    sequence.show();
    EXPECT_EQ(Misfits(&sequence), std::vector<std::string>());
    settingDialog calibration;
    const std::map<std::string, std::string> headers{{"2", "RGB_HEADER"}};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        if (page == 0) calibration.ShowIntroPage("T", "intro");
        if (page == 1) calibration.ShowHeaderPage("T", "header", &headers);
        if (page == 2) calibration.ShowColorPage("T", "colour", {2, 3, 4}, false);
        calibration.show();
        EXPECT_EQ(Misfits(&calibration), std::vector<std::string>());
    }
}

// kyv on the maker's own PCs and for board type 0, ulvan for type 1, yb
// for the others.
INSTANTIATE_TEST_SUITE_P(EverySkin, SkinPictures,
                         ::testing::Values(SkinCase{"kyv", 0, 0}, SkinCase{"kyv", 2, 1}, SkinCase{"ulvan", 1, 0},
                                           SkinCase{"yb", 2, 0}, SkinCase{"yb", 3, 0}, SkinCase{"yb", -1, 0}),
                         [](const auto& info) {
                             return std::string(info.param.skin) + "_board" +
                                    std::to_string(info.param.boardType + 1) + "_maker" +
                                    std::to_string(info.param.makerDesktop);
                         });

}  // namespace
