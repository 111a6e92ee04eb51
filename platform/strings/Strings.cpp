/*
 * Converts text between UTF-32 and UTF-8, formats and parses numbers in the C locale, and cuts the
 * folder from a path. Neither text direction fails: input that is no valid character becomes
 * U+FFFD. Formatting and parsing share one C locale object, but the formatter switches the calling
 * thread to it for a scope, while the parsers pass it straight to the library.
 */
#include "strings/Strings.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <vector>

namespace plat {
namespace {

// Made on first use, which the language guards against concurrent callers, then kept for the life
// of the process.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches the calling thread to the C locale for a scope.
class CLocaleScope {
public:
    // uselocale changes the calling thread alone and returns its former setting, so other threads
    // keep their locale and scopes may nest.
    CLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }

private:
    locale_t m_previous;
};

void AppendUtf8(std::string& out, uint32_t cp) {
    // Runs before the length is chosen, so the branches see only encodable values; U+FFFD itself
    // takes the three-byte branch.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For U+20AC: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) AppendUtf8(out, static_cast<uint32_t>(wc));
    return out;
}

// Decodes by the well-formed byte ranges of UTF-8, so overlong forms,
// surrogates and values beyond U+10FFFF never decode. Each ill-formed
// sequence (its longest valid prefix, or one stray byte) becomes one U+FFFD
// and decoding carries on after it.
std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
            // The narrowed second byte keeps out overlong forms (after E0, F0), surrogates (after
            // ED) and values past U+10FFFF (after F4).
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        if (len == 0) {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        // k counts the bytes accepted so far. The byte that breaks the sequence is not counted, so
        // it is decoded afresh: E2 82 41 gives U+FFFD, then 'A'.
        size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            auto c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (k == len) {
            out.push_back(static_cast<wchar_t>(cp));
        } else {
            out.push_back(L'\xFFFD');
        }
        i += k;
    }
    return out;
}

std::string VFormatC(const char* fmt, va_list ap) {
    CLocaleScope scope;
    // The first vsnprintf uses up its va_list, and a long result needs a second pass over the
    // arguments.
    va_list copy;
    va_copy(copy, ap);
    char small[256];
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    // A formatting error looks the same to the caller as an empty result.
    if (n < 0) return {};
    // n leaves out the terminator, so 255 characters still fit and 256 go to the heap buffer.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), fmt, ap);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string FormatC(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = VFormatC(fmt, ap);
    va_end(ap);
    return s;
}

double StrToDoubleC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

long StrToLongC(const char* text, char** end, int base) { return strtol_l(text, end, base, CLocale()); }

std::string FolderOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    // Without this case "/name" would give an empty folder.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace plat
