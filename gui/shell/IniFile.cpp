/*
 * Looks up single values in INI files. Both ReadProfileString overloads go through Lookup, which
 * has ReadText load and decode the whole file to wide text and then scans it line by line up to
 * the first match. IniFile wraps the UTF-8 overload with a stored path and a growing buffer. No
 * parsed text is kept, so a changed file shows at the next read, and each read costs a full pass.
 */
#include "IniFile.h"

#include <QString>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "strings/Strings.h"

namespace {

constexpr size_t kMaxFileBytes = 16u << 20;  // no language file comes near this
constexpr const wchar_t* kBlanks = L" \t\r\v\f";

std::wstring Trim(const std::wstring& s) {
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::wstring::npos) return {};
    const size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Qt's comparison also matches letters outside ASCII without regard to case, which a plain byte
// comparison would not.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return QString::fromStdWString(a).compare(QString::fromStdWString(b), Qt::CaseInsensitive) == 0;
}

// Joins a surrogate pair into one wchar_t, which therefore has to be 32 bits wide: D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner becomes U+FFFD, and
// the unit after it is decoded on its own. An odd last byte is ignored.
std::wstring DecodeUtf16(const std::string& bytes, size_t from, bool bigEndian) {
    std::wstring out;
    auto unit = [&](size_t at) -> uint32_t {
        const auto b0 = static_cast<uint8_t>(bytes[at]), b1 = static_cast<uint8_t>(bytes[at + 1]);
        return bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    };
    for (size_t at = from; at + 1 < bytes.size(); at += 2) {
        const uint32_t u = unit(at);
        if (u >= 0xD800 && u <= 0xDBFF && at + 3 < bytes.size()) {
            const uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                at += 2;
                continue;
            }
        }
        out.push_back(u >= 0xD800 && u <= 0xDFFF ? L'\xFFFD' : static_cast<wchar_t>(u));
    }
    return out;
}

// The file's text; false when it cannot be read.
bool ReadText(const std::string& path, std::wstring& text) {
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes;
    char chunk[4096];
    // The last, short chunk makes read fail, so gcount has to be asked too or the file's tail
    // would be lost.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
        if (bytes.size() > kMaxFileBytes) return false;
    }
    if (in.bad()) return false;
    auto starts = [&](std::initializer_list<uint8_t> mark) {
        if (bytes.size() < mark.size()) return false;
        size_t i = 0;
        for (uint8_t m : mark)
            if (static_cast<uint8_t>(bytes[i++]) != m) return false;
        return true;
    };
    if (starts({0xFF, 0xFE}))
        text = DecodeUtf16(bytes, 2, false);
    else if (starts({0xFE, 0xFF}))
        text = DecodeUtf16(bytes, 2, true);
    else if (starts({0xEF, 0xBB, 0xBF}))
        text = plat::Utf8ToWide(std::string_view(bytes).substr(3));
    else
        text = plat::Utf8ToWide(bytes);
    return true;
}

// The trimmed value, or false when the file, the section or the key is
// missing.
bool Lookup(const std::string& path, const std::wstring& section, const std::wstring& key, std::wstring& value) {
    std::wstring text;
    if (!ReadText(path, text)) return false;
    const std::wstring wantedSection = Trim(section), wantedKey = Trim(key);
    bool inSection = false;
    size_t start = 0;
    while (start <= text.size()) {
        // Either character ends a line, so CR LF yields an extra empty line, which is skipped
        // below.
        size_t end = text.find_first_of(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        const std::wstring line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == L';') continue;
        if (line[0] == L'[') {
            // A header without its closing bracket names everything after the opening one. The
            // flag is set anew at each header, so a section that appears twice is searched in both
            // places.
            const size_t close = line.find(L']');
            inSection = SameName(Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)),
                                 wantedSection);
            continue;
        }
        if (!inSection) continue;
        // Only the first '=' splits the line: "a=b=c" gives key "a" and value "b=c". A key with
        // nothing after the '=' counts as found, with an empty value, so the default is not used.
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        if (SameName(Trim(line.substr(0, eq)), wantedKey)) {
            value = Trim(line.substr(eq + 1));
            return true;
        }
    }
    return false;
}

}  // namespace

std::wstring ReadProfileString(const std::string& path, const std::wstring& section, const std::wstring& key,
                               const std::wstring& defaultValue, size_t bufferChars) {
    // Without this, bufferChars - 1 would wrap around and nothing would be cut.
    if (bufferChars == 0) return {};
    std::wstring value;
    if (!Lookup(path, section, key, value)) value = defaultValue;
    if (value.size() > bufferChars - 1) value.resize(bufferChars - 1);
    return value;
}

std::string ReadProfileString(const std::string& path, const std::string& section, const std::string& key,
                              const std::string& defaultValue, size_t bufferBytes) {
    if (bufferBytes == 0) return {};
    std::wstring value;
    std::string out;
    if (Lookup(path, plat::Utf8ToWide(section), plat::Utf8ToWide(key), value))
        out = plat::WideToUtf8(value);
    else
        out = defaultValue;
    if (out.size() > bufferBytes - 1) {
        // Steps back from a UTF-8 continuation byte to the start of its character. For the bytes
        // 61 C3 A9 and a buffer of 3, cut starts at 2 on A9, moves to 1 on C3, and only 61 is
        // kept.
        size_t cut = bufferBytes - 1;
        while (cut > 0 && (static_cast<uint8_t>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        out.resize(cut);
    }
    return out;
}

void IniFile::Open(const std::string& path) {
    m_path = path;
    m_bufferSize = kInitialBufferSize;
    m_buffer.assign(static_cast<size_t>(m_bufferSize), '\0');
}

std::string IniFile::GetString(const std::string& section, const std::string& key, const std::string& defaultValue) {
    // After Close the size is 0, and doubling 0 below would never end. The path is empty then, so
    // the lookup gives the default.
    if (m_bufferSize < 1) {
        m_bufferSize = kInitialBufferSize;
        m_buffer.assign(static_cast<size_t>(m_bufferSize), '\0');
    }
    // SIZE_MAX asks for the value uncut. The size then doubles until it exceeds the length plus
    // one: 126 bytes stay in 128, 127 already take 256. That leaves room for the terminating zero.
    const std::string value = ReadProfileString(m_path, section, key, defaultValue, SIZE_MAX);
    // The buffer grows to hold the whole value, as a reader with a fixed
    // buffer asks again with twice the room while the value fills it.
    while (value.size() + 1 >= static_cast<size_t>(m_bufferSize)) m_bufferSize *= 2;
    if (m_buffer.size() < static_cast<size_t>(m_bufferSize)) m_buffer.assign(static_cast<size_t>(m_bufferSize), '\0');
    std::copy(value.begin(), value.end(), m_buffer.begin());
    m_buffer[value.size()] = '\0';
    return std::string(m_buffer.data(), value.size());
}

void IniFile::Close() {
    if (m_path.empty()) return;
    m_path.clear();
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_bufferSize = 0;
}
