// Each case runs in a child process of its own: Qt reads the locale from
// the environment once, and an installed translator stays for the life of
// the process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdlib>
#include <string>

#include "ChildProcess.h"
#include "LoadUiTranslator.h"
#include "TempDir.h"
#include "progdir/ProgramDir.h"

namespace {

// The program folder holds liro_zh_CN, liro_zh_TW, liro_zh, liro_pt and
// liro_pt_BR, each translating "Apply" in the context "LiroClass".
const char* const kTranslations = LIRO_GUI_SHELL_QM_DIR;

// What "Apply" becomes after LoadUiTranslator under the locale, or
// "(failed)".
std::string ApplyUnderLocale(const std::string& locale, const std::string& programFolder) {
    testsupport::TempDir out;
    const std::string result = out.File("result");
    testsupport::ChildProcess child([&] {
        setenv("LC_ALL", locale.c_str(), 1);
        plat::SetProgramDirOverride(programFolder);
        int argc = 1;
        char name[] = "translator-test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        LoadUiTranslator chooser;
        QFile f(QString::fromStdString(result));
        if (!f.open(QIODevice::WriteOnly)) return 2;
        f.write(QCoreApplication::translate("LiroClass", "Apply").toUtf8());
        f.close();
        return 0;
    });
    if (child.Wait() != 0) return "(failed)";
    return testsupport::ReadFile(result);
}

TEST(LoadUiTranslator, InstallsTheTranslationOfTheSystemLocaleWithNonAsciiTexts) {
    struct Case {
        const char* locale;
        const char* apply;
    } cases[] = {
        {"zh_CN.UTF-8", "应用（简体）"},
        {"zh_TW.UTF-8", "套用（繁體）"},
        {"zh_HK.UTF-8", "中文"},                 // not one of the two: the language alone
        {"pt_BR.UTF-8", "Aplicar (português)"},  // liro_pt, never liro_pt_BR
        {"pt_PT.UTF-8", "Aplicar (português)"},
        {"de_DE.UTF-8", "Apply"},                // no file: the source text
    };
    for (const Case& c : cases) EXPECT_EQ(ApplyUnderLocale(c.locale, kTranslations), c.apply) << c.locale;
}

TEST(LoadUiTranslator, WithoutTranslationFilesTheSourceTextsStay) {
    testsupport::TempDir empty;
    EXPECT_EQ(ApplyUnderLocale("zh_CN.UTF-8", empty.Path()), "Apply");
}

TEST(TranslatorLoader, InstallsOnlyWhatLoads) {
    testsupport::ChildProcess child([] {
        plat::SetProgramDirOverride(kTranslations);
        int argc = 1;
        char name[] = "translator-test";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        if (TranslatorLoader("liro_xx").Installed()) return 1;
        if (QCoreApplication::translate("LiroClass", "Apply") != QLatin1String("Apply")) return 2;
        // Qt's search cuts the name back at underscores: liro_zh_SG finds liro_zh.
        if (!TranslatorLoader("liro_zh_SG").Installed()) return 3;
        if (QCoreApplication::translate("LiroClass", "Apply") != QString::fromUtf8("中文")) return 4;
        return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
