// The Qt translation of the desktop program's texts: "liro_" plus the
// locale, from the program folder, installed for the life of the process.
#pragma once
#include <QString>

class QTranslator;

class TranslatorLoader {
public:
    // Loads the base name from the program folder with Qt's search (".qm",
    // then the name cut back at each underscore) and installs it in the
    // application. A missing file installs nothing.
    explicit TranslatorLoader(const QString& baseName);

    bool Installed() const { return m_translator != nullptr; }

private:
    QTranslator* m_translator = nullptr;  // kept installed, never deleted
};

class LoadUiTranslator {
public:
    // Installs the translation for the system locale as Qt names it
    // (QLocale::system().name()).
    LoadUiTranslator();

    // "liro_zh_CN" and "liro_zh_TW" for those two locales, else "liro_"
    // and the locale's first two characters.
    static QString BaseNameFor(const QString& localeName);
};
