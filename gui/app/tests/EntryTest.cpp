// The program's entry: the skin table, the skin's registration from the
// program folder, and the two options.
#include <gtest/gtest.h>

#include <QFile>
#include <QResource>

#include <filesystem>
#include <string>

#include "GuiEntry.h"
#include "TempDir.h"
#include "progdir/ProgramDir.h"

namespace {

// The last column records whether the board type may be asked for at all. With the maker flag at 1
// it is never needed, so {1, 2} gives kyv.rcc unasked, while {0, 2} asks and gives yb.rcc. Without
// the flag, 0 and 1 have skins of their own and the other values listed, negative ones included,
// share yb.rcc.
TEST(SkinChoice, FollowsTheMakerCheckThenTheBoardType) {
    struct Case {
        int isMakerDesktop;
        int boardType;
        const char* skin;
        bool boardTypeAsked;
    } cases[] = {
        {1, 0, "kyv.rcc", false},  {1, 1, "kyv.rcc", false},   {1, 2, "kyv.rcc", false},
        {1, -1, "kyv.rcc", false}, {0, 0, "kyv.rcc", true},    {0, 1, "ulvan.rcc", true},
        {0, 2, "yb.rcc", true},    {0, 3, "yb.rcc", true},     {0, -1, "yb.rcc", true},
        {0, 4, "yb.rcc", true},    {0, -7, "yb.rcc", true},
    };
    for (const Case& c : cases) {
        int asked = 0;
        // The board type goes in as a callback, so the test can count how often the choice asks
        // for it.
        const std::string skin = SkinFileFor(c.isMakerDesktop, [&] {
            ++asked;
            return c.boardType;
        });
        EXPECT_EQ(skin, c.skin) << "maker " << c.isMakerDesktop << ", board type " << c.boardType;
        // A needless question fails here, and so does asking twice for one choice.
        EXPECT_EQ(asked, c.boardTypeAsked ? 1 : 0) << "maker " << c.isMakerDesktop << ", board type " << c.boardType;
    }
}

// The probes of this machine: no maker's PC, no board library next to the
// test program, so the board type is unknown.
TEST(SkinChoice, WithoutTheBoardLibraryIsTheSkinForAnUnknownBoard) {
    EXPECT_STREQ(ChooseSkinFile(), "yb.rcc");
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramWithItsSlash) {
    // The kernel's link gives the path of the running binary whatever the working folder is.
    // Cutting one past the last slash keeps the slash: "/a/b/prog" becomes "/a/b/".
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(ProgramFolder(), exe.substr(0, exe.rfind('/') + 1));
}

TEST(SkinRegistration, TakesTheFileFromTheGivenFolderOnly) {
    testsupport::TempDir folder;
    const std::string built = std::string(LIRO_ENTRY_TEST_SKIN);
    std::filesystem::copy_file(built, folder.File("yb.rcc"));
    // This path lies inside the skin's resources, so whether it exists shows whether the skin is
    // registered.
    const QString probe = QStringLiteral(":/entry-test/entry-skin.txt");

    EXPECT_FALSE(RegisterSkin(folder.Path() + "/", "kyv.rcc"));  // not there: silently without a skin
    EXPECT_FALSE(QFile::exists(probe));
    ASSERT_TRUE(RegisterSkin(folder.Path() + "/", "yb.rcc"));
    EXPECT_TRUE(QFile::exists(probe));
    QFile file(probe);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed().toStdString(), "skin for the entry tests");
    file.close();
    // Registrations last for the whole process, so this one is undone, by the same file path,
    // before the temporary folder goes. Otherwise the probe would stay visible to later tests.
    QResource::unregisterResource(QString::fromStdString(folder.File("yb.rcc")));
}

TEST(SkinRegistration, AnUnreadableFileLeavesTheProgramWithoutTheSkin) {
    testsupport::TempDir folder;
    // The file exists under a valid skin name, so the refusal comes from its contents and not from
    // a missing file.
    testsupport::WriteFile(folder.File("ulvan.rcc"), "not a resource file");
    EXPECT_FALSE(RegisterSkin(folder.Path() + "/", "ulvan.rcc"));
}

TEST(Options, OneDashOrTwoAndNeither) {
    struct Case {
        QStringList arguments;
        bool capXml;
        bool statusXml;
    } cases[] = {
        {{"Liro"}, false, false},
        {{"Liro", "-capXml"}, true, false},
        {{"Liro", "--capXml"}, true, false},
        {{"Liro", "-statusXml"}, false, true},
        {{"Liro", "--statusXml"}, false, true},
        {{"Liro", "-capXml", "--statusXml"}, true, true},
        {{"Liro", "--statusXml", "-capXml"}, true, true},
    };
    for (const Case& c : cases) {
        LiroOptions options;
        // Both flags start as the opposite of what is expected, so a parser that leaves one
        // untouched fails, even where the expected value is false.
        options.capXml = !c.capXml;
        options.statusXml = !c.statusXml;
        QString error;
        ASSERT_TRUE(ParseOptions(c.arguments, &options, &error)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.capXml, c.capXml) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(options.statusXml, c.statusXml) << c.arguments.join(' ').toStdString();
    }
}

TEST(Options, AnUnknownOneOrAWrongSpellingIsAnError) {
    struct Case {
        QStringList arguments;
        const char* named;
    } cases[] = {
        {{"Liro", "-bogus"}, "bogus"},
        {{"Liro", "--capxml"}, "capxml"},  // letter case counts
        {{"Liro", "-capXml", "-c"}, "c"},
    };
    for (const Case& c : cases) {
        LiroOptions options;
        QString error;
        EXPECT_FALSE(ParseOptions(c.arguments, &options, &error)) << c.arguments.join(' ').toStdString();
        // The quotes are part of the match: in the last case 'c' must be named by itself, and a
        // message naming only 'capXml' would not do.
        EXPECT_TRUE(error.contains(QString("'%1'").arg(c.named))) << error.toStdString();
    }
}

}  // namespace
