/*
 * Tests the way from a locale name to a translated text: replacing text, reading INI files in
 * several encodings, mapping a locale to a language id, and looking up language names and
 * translations with their fallbacks. The file tests write what they need to a temporary folder,
 * which the language tests also set as the program folder. That override and the environment are
 * process-wide, so whatever changes them puts them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "IniFile.h"
#include "LanguageHelper.h"
#include "ReplaceAll.h"
#include "TempDir.h"
#include "progdir/ProgramDir.h"

namespace {

using testsupport::TempDir;

std::string Utf16(const std::u16string& text, bool bigEndian) {
    // The byte order mark comes first, then each unit in the same order: U+2603 becomes 26 03 in
    // big-endian and 03 26 in little-endian form.
    std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char16_t c : text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        // The braces matter: with parentheses, hi would be taken as a repeat count for lo.
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// --- ReplaceAll --------------------------------------------------------------

TEST(ReplaceAll, ReplacesEveryOccurrenceAndSearchesOnAfterTheInsertedText) {
    // With an empty to, the search resumes at the place of the removed text, so "abab" is emptied
    // in two steps.
    struct Case {
        std::string text, from, to, expected;
    } cases[] = {
        {"a\\nb\\nc", "\\n", "\n", "a\nb\nc"},
        {"aaa", "a", "aa", "aaaaaa"},  // the inserted text is not searched again
        {"abc", "x", "y", "abc"},
        {"abab", "ab", "", ""},
        {"unchanged", "", "x", "unchanged"},  // an empty from matches nothing
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.from, c.to);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.from;
    }
    std::wstring wide = L"x\\ny";
    ReplaceAll(wide, L"\\n", L"\n");
    EXPECT_EQ(wide, L"x\ny");
    ReplaceAll(wide, L"", L"z");
    EXPECT_EQ(wide, L"x\ny");
}

// --- INI files ---------------------------------------------------------------

class IniFileTest : public ::testing::Test {
protected:
    // The default name is the same each time, so a test that needs several files at once passes
    // its own names.
    std::string Write(const std::string& bytes, const std::string& name = "test.ini") {
        const std::string path = dir.File(name);
        testsupport::WriteFile(path, bytes);
        return path;
    }
    TempDir dir;
};

TEST_F(IniFileTest, SectionsAndKeysMatchWithoutCaseAndValuesAreTrimmed) {
    // The first 0409 inside the asked section wins: "Wrong" belongs to another section and
    // "Second" comes later. The last line has no line end and must still be read.
    const std::string path = Write(
        "; the list of languages\r\n"
        "[Other]\r\n"
        "0409 = Wrong\r\n"
        "  [ languages ]  \r\n"
        "  0409   =   English  \r\n"
        "0c0a\t=\tSpanish\r\n"
        ";0407=Commented\r\n"
        "NoEquals\r\n"
        "0409=Second\r\n"
        "[Last]\n"
        "Key=Unterminated");
    IniFile ini;
    ini.Open(path);
    EXPECT_EQ(ini.GetString("Languages", "0409", "Error 737"), "English");
    EXPECT_EQ(ini.GetString("LANGUAGES", "0C0A", "Error 737"), "Spanish");
    EXPECT_EQ(ini.GetString("Languages", "0407", "Error 737"), "Error 737");
    // A line without an equals sign is no key, so the default comes back.
    EXPECT_EQ(ini.GetString("Languages", "NoEquals", "dflt"), "dflt");
    EXPECT_EQ(ini.GetString("Missing", "0409", "dflt"), "dflt");
    EXPECT_EQ(ini.GetString("last", "key", "dflt"), "Unterminated");
    ini.Close();
    EXPECT_TRUE(ini.Path().empty());
    EXPECT_EQ(ini.GetString("Languages", "0409", "closed"), "closed");

    IniFile missing;
    // Opening an absent file raises no error here; the lookup then gives the default.
    missing.Open(dir.File("absent.ini"));
    EXPECT_EQ(missing.GetString("Languages", "0409", "Error 737"), "Error 737");
}

TEST_F(IniFileTest, ReadsUtf8AndUtf16FilesWithAByteOrderMark) {
    // The same text is written four ways; the file without a mark has to be taken as UTF-8.
    const std::u16string utf16 = u"[Translations]\r\nCancel=Отмена ☃\r\n";
    const std::string paths[] = {
        Write("[Translations]\nCancel=Отмена ☃\n", "plain.ini"),
        Write("\xEF\xBB\xBF[Translations]\nCancel=Отмена ☃\n", "bom8.ini"),
        Write(Utf16(utf16, false), "le.ini"),
        Write(Utf16(utf16, true), "be.ini"),
    };
    for (const std::string& path : paths) {
        EXPECT_EQ(ReadProfileString(path, L"Translations", L"Cancel", L"?", 4096), L"Отмена ☃") << path;
        IniFile ini;
        ini.Open(path);
        EXPECT_EQ(ini.GetString("translations", "cancel", "?"), "Отмена ☃") << path;
    }
}

TEST_F(IniFileTest, AFixedBufferCutsTheValueAndTheIniFileGrowsToTheWholeValue) {
    const std::string longValue(1000, 'x');
    const std::string path = Write("[S]\nlong=" + longValue + "\nshort=abc\nwide=äöü\n");
    // The size includes the terminator, so 10 leaves room for nine characters.
    EXPECT_EQ(ReadProfileString(path, L"S", L"long", L"", 10), std::wstring(9, L'x'));
    EXPECT_EQ(ReadProfileString(path, L"S", L"short", L"", 4), L"abc");
    EXPECT_EQ(ReadProfileString(path, L"S", L"short", L"", 3), L"ab");
    EXPECT_EQ(ReadProfileString(path, L"S", L"short", L"", 0), L"");
    // The default is cut like a value: a size of 5 keeps four characters.
    EXPECT_EQ(ReadProfileString(path, L"S", L"missing", L"default text", 5), L"defa");
    // A narrow buffer never ends inside a character.
    EXPECT_EQ(ReadProfileString(path, "S", "wide", "", 4), "ä");

    IniFile ini;
    ini.Open(path);
    EXPECT_EQ(ini.BufferSize(), IniFile::kInitialBufferSize);
    EXPECT_EQ(ini.GetString("S", "long", ""), longValue);
    // 1000 characters and the terminator need at least 1001.
    EXPECT_GE(ini.BufferSize(), 1001);
    EXPECT_EQ(ini.GetString("S", "short", ""), "abc");
    // Exactly one character less than the buffer: still whole.
    const std::string edge(IniFile::kInitialBufferSize - 1, 'y');
    IniFile edgeIni;
    edgeIni.Open(Write("[S]\nk=" + edge + "\n", "edge.ini"));
    // A value of exactly size - 1 characters is as long as one that was cut to fit, so its length
    // alone does not tell whether it is whole.
    EXPECT_EQ(edgeIni.GetString("S", "k", ""), edge);
}

// --- Language ids ------------------------------------------------------------

TEST(LanguageId, ProcessLocaleMapsToTheWindowsLanguageId) {
    // The encoding and the @ suffix do not count, and a hyphen works like an underscore. A country
    // without an id of its own here takes the language's usual one, as de_BE gives 0x0407, and an
    // unknown language gives 0x0409.
    struct Case {
        const char* locale;
        uint16_t id;
    } cases[] = {
        {"en_US.UTF-8", 0x0409}, {"es_ES.UTF-8", 0x0C0A}, {"de_DE.UTF-8@euro", 0x0407}, {"de_AT", 0x0C07},
        {"fr_FR", 0x040C},       {"zh_CN.UTF-8", 0x0804}, {"zh_TW.UTF-8", 0x0404},      {"pt_BR", 0x0416},
        {"pt_PT", 0x0816},       {"ja_JP.eucJP", 0x0411}, {"ko_KR", 0x0412},            {"ru_RU", 0x0419},
        {"en-GB", 0x0809},       {"de_BE", 0x0407},       {"es", 0x0C0A},               {"zh_XX", 0x0804},
        {"no_NO", 0x0414},       {"C", 0x0409},           {"POSIX", 0x0409},            {"", 0x0409},
        {"xx_YY", 0x0409},
    };
    for (const Case& c : cases) EXPECT_EQ(LanguageIdFromLocale(c.locale), c.id) << c.locale;
}

class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVariables) {
            const char* value = std::getenv(v);
            // "\x01" marks a variable that was not set, since an empty value is a different state
            // that must be restored as such.
            saved.emplace_back(value ? value : "\x01");
            unsetenv(v);
        }
    }
    void TearDown() override {
        // saved was filled in the order of kVariables, so one index serves both.
        for (size_t i = 0; i < 3; ++i) {
            if (saved[i] == "\x01")
                unsetenv(kVariables[i]);
            else
                setenv(kVariables[i], saved[i].c_str(), 1);
        }
    }
    static constexpr const char* kVariables[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::string> saved;
};

TEST_F(LocaleEnvironment, LcAllComesBeforeLcMessagesBeforeLang) {
    EXPECT_EQ(ProcessLocaleName(), "");
    setenv("LANG", "fr_FR.UTF-8", 1);
    EXPECT_EQ(ProcessLocaleName(), "fr_FR.UTF-8");
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    EXPECT_EQ(ProcessLocaleName(), "ja_JP.UTF-8");
    setenv("LC_ALL", "", 1);  // empty counts as unset
    EXPECT_EQ(ProcessLocaleName(), "ja_JP.UTF-8");
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    EXPECT_EQ(ProcessLocaleName(), "ko_KR.UTF-8");
}

// --- Language files ----------------------------------------------------------

// A program folder with the language list and language files.
class LanguageFiles : public ::testing::Test {
protected:
    void SetUp() override { plat::SetProgramDirOverride(program.Path()); }
    void TearDown() override { plat::SetProgramDirOverride(""); }

    void List(const std::string& body) { Put("QeMultiLang.ini", "[Languages]\n" + body); }
    void Language(const std::string& name, const std::string& body) {
        // The folder and the file inside it carry the language's name, the layout that
        // GetLanguageFilePath() is expected to give.
        Put(name + "/" + name + ".ini", "[Translations]\n" + body);
    }
    void Put(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path p = std::filesystem::path(program.Path()) / "LangFiles" / relative;
        std::filesystem::create_directories(p.parent_path());
        testsupport::WriteFile(p.string(), bytes);
    }

    TempDir program;
};

TEST_F(LanguageFiles, LanguageNameByFullIdThenLowByteThenEnglish) {
    struct Case {
        const char* what;
        // False leaves the list file out altogether, which differs from a list without entries.
        bool withList;
        std::string list;
        uint16_t id;
        std::string name;
    } cases[] = {
        {"full id", true, "0C0A=SpanishModern\n0A=Spanish\n", 0x0C0A, "SpanishModern"},
        {"low byte only", true, "0A=Spanish\n", 0x0C0A, "Spanish"},
        {"keys in lower case", true, "0c0a=Castellano\n", 0x0C0A, "Castellano"},
        {"two-digit key of the low byte", true, "09=English\n04=Chinese\n", 0x0404, "Chinese"},
        {"unlisted language", true, "0407=German\n", 0x0411, "English"},
        {"no list", false, "", 0x0407, "English"},
    };
    for (const Case& c : cases) {
        // Clears the list of the case before; otherwise the "no list" case would still find one.
        std::filesystem::remove_all(program.File("LangFiles"));
        if (c.withList) List(c.list);
        LanguageHelper helper(c.id);
        EXPECT_EQ(helper.GetLanguageName(), c.name) << c.what;
        // No language file is written in this test, so the path is formed from the name whether or
        // not the file exists.
        EXPECT_EQ(helper.GetLanguageFilePath(),
                  program.Path() + "/LangFiles/" + c.name + "/" + c.name + ".ini")
            << c.what;
    }
}

TEST_F(LanguageFiles, TranslationFallsBackToEnglishThenToTheKey) {
    List("0407=German\n");
    Language("German",
             "Cancel=Abbrechen\n"
             "Two lines=Zeile 1\\nZeile 2\n"
             "Literal=Error 737\n"
             "Empty=\n");
    Language("English",
             "Next=Next step\n"
             "Two lines english=Line 1\\nLine 2\n"
             "Literal=Error 737\n");
    LanguageHelper helper(0x0407);
    // "Literal" has the value "Error 737" in both files, and that text counts as no translation,
    // so the key comes back. "Empty" is found with an empty value, which is a result and causes no
    // fallback.
    struct Case {
        std::wstring key;
        // When true, a backslash followed by n in the language's own file becomes a line break.
        bool lineBreaks;
        std::wstring expected;
    } cases[] = {
        {L"Cancel", false, L"Abbrechen"},
        {L"cancel", false, L"Abbrechen"},
        {L"Two lines", true, L"Zeile 1\nZeile 2"},
        {L"Two lines", false, L"Zeile 1\\nZeile 2"},
        // The English fallback is taken as it stands.
        {L"Two lines english", true, L"Line 1\\nLine 2"},
        {L"Next", false, L"Next step"},
        {L"Finish", false, L"Finish"},
        {L"Literal", false, L"Literal"},
        {L"Empty", false, L""},
    };
    // The keys are plain ASCII, so narrowing them character by character for the failure message
    // loses nothing.
    for (const Case& c : cases)
        EXPECT_EQ(helper.TranslateW(c.key, c.lineBreaks), c.expected) << std::string(c.key.begin(), c.key.end());
}

TEST_F(LanguageFiles, MissingLanguageFileUsesEnglishAndLongValuesAreCut) {
    // The list names Japanese, but its file is never written, so lookups have to go on to English.
    List("0411=Japanese\n");
    Language("English", "Red=Red colour\nLong=" + std::string(5000, 'L') + "\n");
    LanguageHelper helper(0x0411);
    EXPECT_EQ(helper.TranslateW(L"Red", false), L"Red colour");
    // The limit includes the terminator and applies to the English fallback as well.
    EXPECT_EQ(helper.TranslateW(L"Long", false), std::wstring(LanguageHelper::kTranslationChars - 1, L'L'));
    EXPECT_EQ(helper.TranslateW(L"Blue", false), L"Blue");
}

// The process-wide helpers read the process locale once, at first use.
TEST_F(LanguageFiles, Utf8TextHelperGivesTheUtf8BytesOfANonAsciiTranslation) {
    const char* before = std::getenv("LC_ALL");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = before ? before : "";
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    List("0411=Japanese\n");
    Put("Japanese/Japanese.ini", Utf16(u"[Translations]\r\nCancel=キャンセル\r\nGreen=緑\r\n", false));
    Language("English", "Blue=Blue\n");
    EXPECT_EQ(LanguageHelper::instance().LanguageId(), 0x0411);
    // Five characters of three bytes each, written as escapes so that the expected bytes do not
    // depend on the encoding of this source.
    EXPECT_EQ(Utf8TextHelper::instance().TranslateUtf8(L"Cancel"), "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB");
    EXPECT_EQ(Utf8TextHelper::instance().TranslateUtf8(L"Green"), "緑");
    EXPECT_EQ(Utf8TextHelper::instance().TranslateUtf8(L"Blue"), "Blue");
    // A key without a translation comes back itself, and its non-ASCII letter must be encoded as
    // UTF-8 too.
    EXPECT_EQ(Utf8TextHelper::instance().TranslateUtf8(L"Grün"), "Grün");
    if (before)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

}  // namespace
