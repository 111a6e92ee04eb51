/*
 * Checks the text conversions, the C-locale number functions, ASCII folding and the folder cut
 * against known results. Valid text is converted both ways, while bad bytes and bad wide values
 * are each fed in one direction. The number tests share a fixture that puts the whole process into
 * a locale with a decimal comma and restores the former one afterwards.
 */
#include "strings/Strings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

TEST(Utf8, RoundTripsEveryEncodedLength) {
    struct Case {
        std::wstring wide;
        std::string utf8;
    };
    // The rows sit on the limits where the encoded length changes, such as U+0800, U+FFFF and
    // U+10000. The NUL row is built by count, since a plain literal would end at the NUL.
    const Case cases[] = {
        {L"", ""},
        {L"Profile 1", "Profile 1"},
        {std::wstring(1, L'\0') + L"x", std::string(1, '\0') + "x"},
        {L"\u00e9\u00df", "\xC3\xA9\xC3\x9F"},                       // 2 bytes
        {L"\u0800\u20ac\uffff", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},  // 3 bytes
        {L"\U00010000\U0001F600\U0010FFFF", "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},  // 4
        {L"a\u00e9\u20ac\U0001F600z", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(plat::Utf8ToWide(c.utf8), c.wide);
    }
}

TEST(Utf8, IllFormedInputBecomesReplacementCharacters) {
    struct Case {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    // The expected counts follow from where decoding resumes. In E0 80 AF the 80 is below the A0
    // that E0 demands, so E0 is replaced alone and the two bytes after it count as strays: three
    // in all. The literal before "A" is split because the hex escape would otherwise take in the A
    // as a digit.
    const Case cases[] = {
        {"stray continuation", "a\x80z", L"a\ufffdz"},
        {"invalid lead bytes", "\xC0\xC1\xF5\xFF", L"\ufffd\ufffd\ufffd\ufffd"},
        {"overlong 2-byte slash", "\xC0\xAF", L"\ufffd\ufffd"},
        {"overlong 3-byte", "\xE0\x80\xAF", L"\ufffd\ufffd\ufffd"},
        {"surrogate", "\xED\xA0\x80", L"\ufffd\ufffd\ufffd"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},
        {"sequence cut by ASCII", "\xE2\x82" "A", L"\ufffdA"},
        {"short sequence before the end", "\xF0\x9F\x98" "!", L"\ufffd!"},
        {"truncated at the end", "ok\xE2\x82", L"ok\ufffd"},
        {"lead byte at the end", "ok\xC3", L"ok\ufffd"},
        {"two truncated in a row", "\xE2\xE2\x82\xAC", L"\ufffd\u20ac"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::Utf8ToWide(c.utf8), c.wide) << c.what;
}

TEST(Utf8, WideValuesOutsideUnicodeBecomeReplacementCharacters) {
    std::wstring wide;
    wide.push_back(static_cast<wchar_t>(0xD800));
    wide.push_back(static_cast<wchar_t>(0x110000));
    // Becomes 0xFFFFFFFF once cast to unsigned, far beyond U+10FFFF.
    wide.push_back(static_cast<wchar_t>(-1));
    wide.push_back(L'x');
    EXPECT_EQ(plat::WideToUtf8(wide), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
}

// QApplication sets the process locale from the environment; numbers in
// files and protocols must still use a decimal point.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A null locale only queries. The name is copied because a later setlocale may overwrite
        // the returned string, and it is taken before the skip because TearDown runs for skipped
        // tests too.
        m_saved = std::setlocale(LC_ALL, nullptr);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

TEST_F(CommaLocale, FormattingIgnoresTheProcessLocale) {
    char plain[32];
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    // Stops the test here if the comma is not in force, as the checks below would then prove
    // nothing.
    ASSERT_STREQ(plain, "1,5") << "the locale does not use a decimal comma";

    EXPECT_EQ(plat::FormatC("%f", 1.5), "1.500000");
    EXPECT_EQ(plat::FormatC("%.2f;%g;%d", 0.25, 1e-5, -3), "0.25;1e-05;-3");
    // Longer than the formatter's first buffer.
    std::string big = plat::FormatC("%300.3f|", 2.5);
    // 300 columns plus the bar, more than the 256-byte stack buffer holds, so the second
    // formatting pass runs.
    EXPECT_EQ(big.size(), 301u);
    EXPECT_EQ(big.substr(big.size() - 6), "2.500|");
    // The calling thread keeps its own locale afterwards.
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    EXPECT_STREQ(plain, "1,5");
}

TEST_F(CommaLocale, ParsingIgnoresTheProcessLocale) {
    char* end = nullptr;
    // Shows that the plain function does depend on the locale, in contrast to the calls below.
    EXPECT_EQ(std::strtod("1.5", &end), 1.0) << "plain strtod stops at the point";

    const char* text = "1.5 rest";
    EXPECT_DOUBLE_EQ(plat::StrToDoubleC(text, &end), 1.5);
    EXPECT_EQ(end, text + 3);
    // A comma ends the number, as in the C locale.
    const char* comma = "1,5";
    EXPECT_DOUBLE_EQ(plat::StrToDoubleC(comma, &end), 1.0);
    EXPECT_EQ(end, comma + 1);
    EXPECT_DOUBLE_EQ(plat::StrToDoubleC("-2.25e2", nullptr), -225.0);

    const char* hex = "0x1F,";
    EXPECT_EQ(plat::StrToLongC(hex, &end, 16), 31);
    // Base 16 accepts the 0x prefix, so four characters are consumed and parsing stops at the
    // comma.
    EXPECT_EQ(end, hex + 4);
    EXPECT_EQ(plat::StrToLongC("-42", nullptr, 10), -42);
    // Base 0 reads the base from the prefix: a leading 0 means octal, and 7 * 8 + 7 = 63.
    EXPECT_EQ(plat::StrToLongC("077", nullptr, 0), 63);
}

}  // namespace

namespace {

TEST(FoldAscii, OnlyAsciiCapitalsFold) {
    EXPECT_EQ(plat::FoldAscii('A'), 'a');
    EXPECT_EQ(plat::FoldAscii('Z'), 'z');
    // '@' and '[' are the direct neighbours of 'A' and 'Z'. 0xC4 and 0xE4 are negative where char
    // is signed and must pass through unchanged.
    for (char c : {'a', 'z', '@', '[', '0', '.', '\0', static_cast<char>(0xC4), static_cast<char>(0xE4)})
        EXPECT_EQ(plat::FoldAscii(c), c) << static_cast<int>(c);
}

// A trailing slash counts as the last separator, so "/opt/liro/" loses just the slash, and an
// empty path is treated like a bare file name.
TEST(FolderOf, FolderPartOfAPath) {
    struct Case {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/opt/liro/LiroService", "/opt/liro"},
        {"/LiroService", "/"},
        {"LastProfile.xml", "."},
        {"rel/dir/file", "rel/dir"},
        {"/opt/liro/", "/opt/liro"},
        {"", "."},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::FolderOf(c.path), c.folder) << c.path;
}

}  // namespace
