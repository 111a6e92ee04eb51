/*
 * Reads numbers from the start of a text and converts between byte and wide strings. Both parsers
 * first measure the leading number, then convert just that piece, so the accepted syntax is
 * decided here and not by the conversion function. The OrZero variants turn a failed parse into 0.
 */
#include "ModelText.h"

#include <cmath>
#include <limits>

#include "strings/Strings.h"

namespace liro_model {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the leading number (blanks and sign included), 0 when the text
// has none. A fraction may hold one point.
size_t LeadingNumberLength(std::string_view text, bool fraction) {
    // "-12px" measures 3, and "5." measures 2 when a fraction is allowed.
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (fraction && i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // A sign or point without digits is no number, so "-" and "." give 0.
    return digits > 0 ? i : 0;
}

}  // namespace

bool ParseDecimalInt(std::string_view text, int32_t* out) {
    const size_t len = LeadingNumberLength(text, false);
    if (len == 0) return false;
    // The copy supplies the terminating null a string_view may lack, and cuts off the rest: "1e5"
    // is converted as "1".
    const std::string number(text.substr(0, len));
    const long value = plat::StrToLongC(number.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) {
        *out = std::numeric_limits<int32_t>::max();
    } else if (value < std::numeric_limits<int32_t>::min()) {
        *out = std::numeric_limits<int32_t>::min();
    } else {
        *out = static_cast<int32_t>(value);
    }
    return true;
}

bool ParseDecimalFraction(std::string_view text, float* out) {
    const size_t len = LeadingNumberLength(text, true);
    if (len == 0) return false;
    const std::string number(text.substr(0, len));
    const double value = plat::StrToDoubleC(number.c_str(), nullptr);
    // Checked before narrowing, since casting a double outside float's range is undefined.
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
    *out = static_cast<float>(value);
    return true;
}

int32_t DecimalIntOrZero(std::string_view text) {
    int32_t value = 0;
    // The result can be ignored because a failed parse leaves value at 0.
    ParseDecimalInt(text, &value);
    return value;
}

float DecimalFractionOrZero(std::string_view text) {
    float value = 0.0f;
    ParseDecimalFraction(text, &value);
    return value;
}

bool IsNa(std::string_view text) {
    return text.size() == 2 && plat::FoldAscii(text[0]) == 'n' && plat::FoldAscii(text[1]) == 'a';
}

std::wstring WidenBytes(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    // Going through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9. KeepLowBytes
    // therefore restores the original bytes.
    for (char c : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

std::string KeepLowBytes(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // Characters above 0xFF lose their high bits, so 0x0141 becomes 0x41.
    for (wchar_t c : text) out.push_back(static_cast<char>(static_cast<uint32_t>(c) & 0xFF));
    return out;
}

}  // namespace liro_model
