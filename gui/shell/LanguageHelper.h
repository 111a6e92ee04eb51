// The INI language files of the desktop program: the language list
// "LangFiles/QeMultiLang.ini" names the language of the system's language
// id, and "LangFiles/NAME/NAME.ini" holds its translations, with
// "LangFiles/English/English.ini" as the fallback. A text without
// translation stays as it is.
#pragma once
#include <cstdint>
#include <string>

// Windows language ids, the keys of the language list. The process locale
// (LC_ALL, else LC_MESSAGES, else LANG, as for the texts of any program)
// stands for the system's language:
//   language_COUNTRY listed below       its id (en_US 0409, es_ES 0C0A,
//                                       zh_CN 0804, zh_TW 0404, pt_BR 0416 ...)
//   a listed language, other country    the id of the language's main
//                                       country (de_BE gives de_DE's 0407)
//   "C", "POSIX", empty or unknown      0409 (en_US)
// The codeset and modifier (".UTF-8", "@euro") do not count.
uint16_t LanguageIdFromLocale(const std::string& localeName);
std::string ProcessLocaleName();

class LanguageHelper {
public:
    static constexpr size_t kTranslationChars = 4096;

    // The process-wide helper, for the language of the process locale.
    // GUI thread only; never destroyed.
    static LanguageHelper& instance();

    explicit LanguageHelper(uint16_t languageId);

    // The key's translation, "\n" (backslash, n) made a line break when
    // asked; else its English text (taken as it stands); else the key.
    std::wstring TranslateW(const std::wstring& key, bool replaceLineBreaks);
    // The list's name for the language id (four hexadecimal digits, else
    // the two of its low byte); "English" when it has none.
    std::string GetLanguageName();
    std::string GetLanguageFilePath();

    uint16_t LanguageId() const { return m_languageId; }

private:
    const std::string& ProgramFolder();
    std::string LangFilesFolder();

    uint16_t m_languageId;
    std::string m_programFolder;  // with its trailing separator once known
};

class Utf8TextHelper {
public:
    static Utf8TextHelper& instance();

    // The translation of LanguageHelper::instance() in UTF-8, without the
    // line-break replacement.
    std::string TranslateUtf8(const std::wstring& key);
};
