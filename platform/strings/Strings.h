// Text conversions. Wide strings are UTF-32 wchar_t; narrow text is UTF-8.
// Numbers are always formatted and parsed in the C locale, whatever locale
// the process runs in.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

namespace plat {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

// printf into a string in the C locale.
std::string FormatC(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string VFormatC(const char* fmt, va_list ap);

// ASCII case folding: 'A'..'Z' become 'a'..'z', every other byte stays.
constexpr char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The folder part of a path: everything before the last '/', "/" for a
// file in the root, "." for a bare file name.
std::string FolderOf(std::string_view path);

// strtod / strtol in the C locale, same contract as the C functions.
double StrToDoubleC(const char* text, char** end);
long StrToLongC(const char* text, char** end, int base);

}  // namespace plat
