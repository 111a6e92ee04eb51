// Number texts and text conversions of the desktop program's documents.
// Numbers are read and written in the C locale, whatever locale the
// application object has set for the process.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace liro_model {

// The leading decimal integer of a text: blanks, an optional sign, digits;
// what follows the digits is ignored. False, and *out untouched, when the
// text does not begin with one. Values beyond 32 bits are clamped.
bool ParseDecimalInt(std::string_view text, int32_t* out);
// The leading decimal fraction of a text: blanks, an optional sign, digits
// with an optional point and more digits (".5" and "5." count). No
// exponent, no "nan", "inf" or hexadecimal forms. False, and *out
// untouched, when the text does not begin with one or its value is not a
// finite float.
bool ParseDecimalFraction(std::string_view text, float* out);

// The leading number, 0 when there is none ("na" reads as 0).
int32_t DecimalIntOrZero(std::string_view text);
float DecimalFractionOrZero(std::string_view text);

// True when the text is "na" in any case.
bool IsNa(std::string_view text);

// A byte string becomes a wide string by widening every byte on its own; a
// wide string becomes a byte string by keeping the low byte of every
// character. The documents are ASCII.
std::wstring WidenBytes(std::string_view bytes);
std::string KeepLowBytes(std::wstring_view text);

}  // namespace liro_model
