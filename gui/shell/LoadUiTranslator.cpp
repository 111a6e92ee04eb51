/*
 * Loads the Qt translation for the system locale and installs it in the application, which has to
 * exist by then. The TranslatorLoader may go out of scope at once, since Kept holds the
 * translator.
 */
#include "LoadUiTranslator.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <vector>

#include "progdir/ProgramDir.h"

namespace {

// The installed translators stay for the life of the process.
std::vector<QTranslator*>& Kept() {
    static auto* kept = new std::vector<QTranslator*>;
    return *kept;
}

}  // namespace

TranslatorLoader::TranslatorLoader(const QString& baseName) {
    const QString folder = QString::fromStdString(plat::ProgramDir());
    auto* translator = new QTranslator();
    if (!translator->load(baseName, folder)) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    Kept().push_back(translator);
    m_translator = translator;
}

LoadUiTranslator::LoadUiTranslator() { TranslatorLoader loader(BaseNameFor(QLocale::system().name())); }

// "de_DE" gives "liro_de"; the two Chinese locales keep their country and so stay apart.
QString LoadUiTranslator::BaseNameFor(const QString& localeName) {
    if (localeName == QLatin1String("zh_CN") || localeName == QLatin1String("zh_TW"))
        return QStringLiteral("liro_") + localeName;
    return QStringLiteral("liro_") + localeName.left(2);
}
