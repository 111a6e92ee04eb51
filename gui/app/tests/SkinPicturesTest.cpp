// Every picture that a widget of the main window shows as its background is
// drawn at the size of that widget, in each skin with the board types the
// program shows it for: a background picture of another size is cut, or
// shows a strip of its copy under the widget.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmapCache>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "DeviceAggregator.h"
#include "LiroViewFactory.h"
#include "MainWindowFixture.h"
#include "TempDir.h"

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
    service.capability = mainwintest::Capability();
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

    // Both tabs, with the LEDs on and off.
    for (const char* step : {"synTab", "indTab", "ledSwitch", "synTab", "ledSwitch"}) {
        SCOPED_TRACE(step);
        QTest::mouseClick(Child<QPushButton>(window.get(), step), Qt::LeftButton);
        EXPECT_EQ(Misfits(window.get()), std::vector<std::string>());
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
