/*
 * Turns a text key into its translation for one language id. The id comes from the process locale
 * through the table below, the language list turns it into a name, and the name gives the path of
 * the translation file. TranslateW walks this chain on each call, reading the files anew; only the
 * program folder is remembered. Utf8TextHelper passes its calls to the shared LanguageHelper.
 */
#include "LanguageHelper.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "IniFile.h"
#include "ReplaceAll.h"
#include "progdir/ProgramDir.h"
#include "strings/Strings.h"

namespace {

// Passed as the default so that a missing entry can be told from an empty one. An entry with
// exactly this text counts as missing.
const char* const kMissing = "Error 737";
const wchar_t* const kMissingW = L"Error 737";

struct LocaleId {
    const char* name;  // language_COUNTRY
    uint16_t id;
};

// The first entry of a language is its main country.
const LocaleId kLocaleIds[] = {
    {"ar_SA", 0x0401}, {"ar_EG", 0x0C01}, {"bg_BG", 0x0402}, {"ca_ES", 0x0403}, {"cs_CZ", 0x0405},
    {"da_DK", 0x0406}, {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007},
    {"el_GR", 0x0408}, {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_IN", 0x4009}, {"en_SG", 0x4809}, {"es_ES", 0x0C0A},
    {"es_MX", 0x080A}, {"es_AR", 0x2C0A}, {"es_CO", 0x240A}, {"es_CL", 0x340A}, {"es_US", 0x540A},
    {"fi_FI", 0x040B}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C},
    {"he_IL", 0x040D}, {"hu_HU", 0x040E}, {"id_ID", 0x0421}, {"it_IT", 0x0410}, {"it_CH", 0x0810},
    {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"lt_LT", 0x0427}, {"lv_LV", 0x0426}, {"ms_MY", 0x043E},
    {"nb_NO", 0x0414}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"pl_PL", 0x0415}, {"pt_BR", 0x0416},
    {"pt_PT", 0x0816}, {"ro_RO", 0x0418}, {"ru_RU", 0x0419}, {"sk_SK", 0x041B}, {"sl_SI", 0x0424},
    {"sv_SE", 0x041D}, {"sv_FI", 0x081D}, {"th_TH", 0x041E}, {"tr_TR", 0x041F}, {"uk_UA", 0x0422},
    {"vi_VN", 0x042A}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004},
    {"zh_MO", 0x1404},
};
constexpr uint16_t kEnglishUs = 0x0409;

std::string Hex(unsigned value, int digits) { return plat::FormatC("%0*X", digits, value); }

}  // namespace

// "de-be@euro" becomes "de_BE", which is not listed, so the second loop takes the first "de_"
// entry, 0x0407. The underscore in that comparison keeps a language from matching a longer code
// that starts with it. A bare "de" ends the same way, since its country is empty.
uint16_t LanguageIdFromLocale(const std::string& localeName) {
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    std::replace(name.begin(), name.end(), '-', '_');
    const size_t sep = name.find('_');
    std::string language = name.substr(0, sep), country = sep == std::string::npos ? "" : name.substr(sep + 1);
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Norwegian without its written form is Bokmål.
    if (language == "no") language = "nb";
    const std::string full = language + "_" + country;
    for (const LocaleId& l : kLocaleIds)
        if (full == l.name) return l.id;
    for (const LocaleId& l : kLocaleIds)
        if (std::string(l.name).compare(0, language.size() + 1, language + "_") == 0) return l.id;
    return kEnglishUs;
}

std::string ProcessLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(variable);
        // A variable that is set but empty is passed over like an unset one.
        if (v && *v) return v;
    }
    return {};
}

LanguageHelper& LanguageHelper::instance() {
    // The locale is read at the first call only; a later change of the environment does not alter
    // the language.
    static LanguageHelper* helper = new LanguageHelper(LanguageIdFromLocale(ProcessLocaleName()));
    return *helper;
}

LanguageHelper::LanguageHelper(uint16_t languageId) : m_languageId(languageId) {}

const std::string& LanguageHelper::ProgramFolder() {
    // While the program folder is unknown the member stays empty, so the next call asks again, and
    // the paths built from it are relative.
    if (m_programFolder.empty()) {
        m_programFolder = plat::ProgramDir();
        if (!m_programFolder.empty() && m_programFolder.back() != '/') m_programFolder += '/';
    }
    return m_programFolder;
}

std::string LanguageHelper::LangFilesFolder() { return ProgramFolder() + "LangFiles/"; }

std::string LanguageHelper::GetLanguageName() {
    IniFile list;
    list.Open(LangFilesFolder() + "QeMultiLang.ini");
    std::string name = list.GetString("Languages", Hex(m_languageId, 4), kMissing);
    // The second try drops the country: id 0x0807 is looked up as "0807", then as "07".
    if (name == kMissing) name = list.GetString("Languages", Hex(m_languageId & 0xFFu, 2), kMissing);
    list.Close();
    return name == kMissing ? "English" : name;
}

std::string LanguageHelper::GetLanguageFilePath() {
    const std::string name = GetLanguageName();
    return LangFilesFolder() + name + "/" + name + ".ini";
}

std::wstring LanguageHelper::TranslateW(const std::wstring& key, bool replaceLineBreaks) {
    std::wstring value = ReadProfileString(GetLanguageFilePath(), L"Translations", key, kMissingW, kTranslationChars);
    // Done before the comparison with kMissingW, which holds no backslash and so passes through
    // unchanged.
    if (replaceLineBreaks) ReplaceAll(value, L"\\n", L"\n");
    // An empty translation is returned as it is; only a missing one falls through to the English
    // file.
    if (value != kMissingW) return value;
    const std::wstring english = ReadProfileString(LangFilesFolder() + "English/English.ini", L"Translations", key,
                                                   kMissingW, kTranslationChars);
    return english == kMissingW ? key : english;
}

Utf8TextHelper& Utf8TextHelper::instance() {
    static Utf8TextHelper* helper = new Utf8TextHelper;
    return *helper;
}

std::string Utf8TextHelper::TranslateUtf8(const std::wstring& key) {
    return plat::WideToUtf8(LanguageHelper::instance().TranslateW(key, false));
}
