#include "XmlHelper.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <tinyxml.h>

#include "strings/Strings.h"

namespace {

const char kKeyAttribute[] = "key";

using plat::FoldAscii;

// A wide name or key as narrow text; a null pointer stays null.
class Narrow {
public:
    explicit Narrow(const wchar_t* text) {
        if (text) m_text = plat::WideToUtf8(text);
    }
    const char* Get() const { return m_text ? m_text->c_str() : nullptr; }

private:
    std::optional<std::string> m_text;
};

const char* KeyOrNone(const char* key) { return (key && *key) ? key : nullptr; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the start of the text: optional sign,
// digits with an optional point, optional exponent. 0 when there is none.
size_t DecimalLength(const char* text) {
    size_t n = 0;
    if (text[n] == '+' || text[n] == '-') ++n;
    size_t digits = 0;
    while (IsDigit(text[n])) ++n, ++digits;
    if (text[n] == '.') {
        ++n;
        while (IsDigit(text[n])) ++n, ++digits;
    }
    if (digits == 0) return 0;
    if (text[n] == 'e' || text[n] == 'E') {
        size_t e = n + 1;
        if (text[e] == '+' || text[e] == '-') ++e;
        if (IsDigit(text[e])) {
            while (IsDigit(text[e])) ++e;
            n = e;
        }
    }
    return n;
}

// The finite decimal number at the start of the text (after white space),
// read in the C locale; reading stops at the first character that does not
// fit. Nothing for text without such a number, for infinities, NaN and
// hexadecimal numbers, and for values a float cannot hold.
std::optional<float> ReadDecimal(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const size_t length = DecimalLength(text);
    if (length == 0) return std::nullopt;
    char* end = nullptr;
    const double number = plat::StrToDoubleC(text, &end);
    // strtod reads further than the decimal grammar only for forms it adds
    // ("0x1p3"); such text is not taken as its leading "0".
    if (end != text + length) return std::nullopt;
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(number);
}

// ------------------------------------------------- limits before parsing
//
// TinyXML descends by recursion when it parses, copies, prints and deletes
// elements, so a document nested deep enough overflows the stack. Texts are
// measured before TinyXML sees them. The measure follows TinyXML's own
// reading of the text (what it takes as a comment, a declaration, a tag),
// so that no construct can hide an element from it; where TinyXML stops at
// an error, whatever follows does not matter.

bool IsAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsXmlSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// TinyXML takes every byte from 127 up as a letter.
bool IsNameStart(unsigned char c) { return IsAsciiAlpha(c) || c == '_' || c >= 127; }
bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// TinyXML reads a multi-byte UTF-8 character as a whole, as many bytes as
// its first byte announces. Text whose lead bytes are not followed by
// continuation bytes would let it step over a '<' or a quote that the
// measure sees, so such text is refused.
bool LeadBytesAreFollowed(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0xC0) continue;
        const size_t more = b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : 0;
        if (more == 0) return false;
        for (size_t k = 1; k <= more; ++k) {
            if (i + k >= text.size()) return false;
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < 0x80 || c > 0xBF) return false;
        }
        i += more;
    }
    return true;
}

class DepthMeasure {
public:
    explicit DepthMeasure(std::string_view text) : m_text(text) {}

    // False when elements nest deeper than the bound, or when a declaration
    // holds bytes that TinyXML reads differently by encoding.
    bool WithinDepth(int maxDepth) {
        size_t i = 0;
        int depth = 0;
        while ((i = m_text.find('<', i)) != std::string_view::npos) {
            if (StartsWith(i, "</")) {
                if (depth > 0) --depth;  // outside any element TinyXML skips it
                i = After('>', i);
            } else if (StartsWithNoCase(i, "<?xml")) {
                i = SkipDeclaration(i + 5);
                if (m_refused) return false;
            } else if (StartsWith(i, "<!--")) {
                i = After("-->", i + 4);
            } else if (StartsWith(i, "<![CDATA[")) {
                i = After("]]>", i + 9);
            } else if (IsNameStart(At(i + 1))) {
                const size_t end = EndOfTag(i + 1);
                if (end == std::string_view::npos) break;
                if (m_text[end - 1] != '/' && ++depth > maxDepth) return false;
                i = end + 1;
            } else {
                i = After('>', i);  // anything else TinyXML skips up to the next '>'
            }
            if (i == std::string_view::npos) break;
        }
        return true;
    }

private:
    unsigned char At(size_t i) const { return i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : 0; }
    bool StartsWith(size_t i, std::string_view what) const { return m_text.substr(i).starts_with(what); }
    bool StartsWithNoCase(size_t i, std::string_view what) const {
        if (m_text.size() - i < what.size()) return false;
        for (size_t k = 0; k < what.size(); ++k) {
            if (FoldAscii(m_text[i + k]) != what[k]) return false;
        }
        return true;
    }
    size_t After(char c, size_t from) const {
        const size_t at = m_text.find(c, from);
        return at == std::string_view::npos ? at : at + 1;
    }
    size_t After(std::string_view what, size_t from) const {
        const size_t at = m_text.find(what, from);
        return at == std::string_view::npos ? at : at + what.size();
    }
    size_t SkipSpace(size_t i) const {
        while (IsXmlSpace(At(i))) ++i;
        return i;
    }

    // The '>' that ends a start tag; quoted attribute values may hold '>'.
    size_t EndOfTag(size_t i) const {
        for (;;) {
            const unsigned char c = At(i);
            if (c == 0) return std::string_view::npos;
            if (c == '>') return i;
            if (c == '"' || c == '\'') {
                i = m_text.find(static_cast<char>(c), i + 1);
                if (i == std::string_view::npos) return i;
            }
            ++i;
        }
    }

    // TinyXML's declaration: only the values of version, encoding and
    // standalone are read as quoted; anything else is skipped word by word.
    size_t SkipDeclaration(size_t i) {
        for (;;) {
            if (At(i) >= 0x80) return Refuse();
            if (At(i) == 0) return std::string_view::npos;
            if (At(i) == '>') return i + 1;
            i = SkipSpace(i);
            if (At(i) >= 0x80) return Refuse();
            if (StartsWithNoCase(i, "version") || StartsWithNoCase(i, "encoding") ||
                StartsWithNoCase(i, "standalone")) {
                while (IsNameChar(At(i))) {
                    if (At(i) >= 0x80) return Refuse();
                    ++i;
                }
                i = SkipSpace(i);
                if (At(i) != '=') return std::string_view::npos;  // TinyXML stops here
                i = SkipSpace(i + 1);
                const unsigned char q = At(i);
                if (q == '"' || q == '\'') {
                    i = After(static_cast<char>(q), i + 1);
                    if (i == std::string_view::npos) return i;
                } else {
                    for (unsigned char c; (c = At(i)) != 0 && !IsXmlSpace(c) && c != '/' && c != '>'; ++i) {
                        if (c == '"' || c == '\'') return std::string_view::npos;
                        if (c >= 0x80) return Refuse();
                    }
                }
            } else {
                for (unsigned char c; (c = At(i)) != 0 && c != '>' && !IsXmlSpace(c); ++i) {
                    if (c >= 0x80) return Refuse();
                }
            }
        }
    }

    size_t Refuse() {
        m_refused = true;
        return std::string_view::npos;
    }

public:
    bool Refused() const { return m_refused; }

private:

    std::string_view m_text;
    bool m_refused = false;
};

// Far beyond any document of the service: a profile nests about six deep
// and stays well below a hundred kilobytes.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxBytes = 1024 * 1024;

// Why TinyXML may not be given the text, or null when it may. It reads up
// to the first NUL.
const char* ParseRefusal(std::string_view text) {
    if (text.size() > kMaxBytes) return "it is larger than 1 MiB";
    text = text.substr(0, text.find('\0'));
    if (!LeadBytesAreFollowed(text)) return "it is no UTF-8 text";
    DepthMeasure measure(text);
    if (!measure.WithinDepth(kMaxDepth)) {
        return measure.Refused() ? "its declaration holds bytes outside ASCII" : "its elements nest deeper than 64";
    }
    return nullptr;
}

void AddDeclarationAndRoot(TiXmlDocument& doc, XmlElem& root) {
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
    auto* elem = new TiXmlElement("root");
    doc.LinkEndChild(elem);
    root = XmlElem(elem);
}

}  // namespace

// ---------------------------------------------------------------- XmlElem

XmlElem XmlElem::FindOrCreate(const char* name, const char* key, bool create) const {
    if (!m_elem) return XmlElem();
    const std::string lower = ToLowerCopy(name ? name : "");
    key = KeyOrNone(key);
    for (TiXmlElement* child = m_elem->FirstChildElement(lower.c_str()); child;
         child = child->NextSiblingElement(lower.c_str())) {
        if (EqualsNoCase(child->Attribute(kKeyAttribute), key)) return XmlElem(child);
    }
    if (!create) return XmlElem();
    auto* elem = new TiXmlElement(lower.c_str());
    if (key) elem->SetAttribute(kKeyAttribute, key);
    // LinkEndChild deletes the node itself when it refuses it.
    return XmlElem(m_elem->LinkEndChild(elem) ? elem : nullptr);
}

XmlElem XmlElem::GetOrAddChild(const char* name) const { return FindOrCreate(name, nullptr, true); }

XmlElem XmlElem::GetOrAddChild(const wchar_t* name) const { return GetOrAddChild(Narrow(name).Get()); }

XmlElem XmlElem::GetOrAddChildByKey(const char* name, const char* key) const {
    return FindOrCreate(name, key, true);
}

XmlElem XmlElem::GetOrAddChildByKey(const wchar_t* name, const wchar_t* key) const {
    return GetOrAddChildByKey(Narrow(name).Get(), Narrow(key).Get());
}

XmlElem XmlElem::FindChild(const char* name) const {
    if (!m_elem) return XmlElem();
    return XmlElem(m_elem->FirstChildElement(ToLowerCopy(name ? name : "").c_str()));
}

XmlElem XmlElem::FindChild(const wchar_t* name) const { return FindChild(Narrow(name).Get()); }

XmlElem XmlElem::FindChildByKey(const char* name, const char* key) const {
    if (!m_elem) return XmlElem();
    const std::string lower = ToLowerCopy(name ? name : "");
    TiXmlElement* child = m_elem->FirstChildElement(lower.c_str());
    key = KeyOrNone(key);
    if (!key) return XmlElem(child);
    for (; child; child = child->NextSiblingElement(lower.c_str())) {
        if (EqualsNoCase(child->Attribute(kKeyAttribute), key)) return XmlElem(child);
    }
    return XmlElem();
}

XmlElem XmlElem::FindChildByKey(const wchar_t* name, const wchar_t* key) const {
    return FindChildByKey(Narrow(name).Get(), Narrow(key).Get());
}

XmlElem XmlElem::NextSibling(const char* name) const {
    if (!m_elem) return XmlElem();
    return XmlElem(m_elem->NextSiblingElement(ToLowerCopy(name ? name : "").c_str()));
}

XmlElem XmlElem::NextSibling(const wchar_t* name) const { return NextSibling(Narrow(name).Get()); }

bool XmlElem::RemoveChildByKey(const char* name, const char* key) const {
    if (!m_elem) return false;
    const std::string lower = ToLowerCopy(name ? name : "");
    for (TiXmlElement* child = m_elem->FirstChildElement(lower.c_str()); child;
         child = child->NextSiblingElement(lower.c_str())) {
        if (EqualsNoCase(child->Attribute(kKeyAttribute), key)) return m_elem->RemoveChild(child);
    }
    return false;
}

bool XmlElem::AppendXml(const std::wstring& xml) const {
    if (!m_elem) return false;
    TiXmlDocument fragment;
    fragment.Parse(plat::WideToUtf8(xml).c_str(), nullptr, TIXML_ENCODING_UTF8);
    for (const TiXmlNode* node = fragment.FirstChild(); node; node = node->NextSibling()) {
        if (TiXmlNode* copy = node->Clone()) m_elem->LinkEndChild(copy);
    }
    return true;
}

bool XmlElem::GetText(std::string& text) const {
    text.clear();
    if (!m_elem) return false;
    const TiXmlNode* first = m_elem->FirstChild();
    if (!first || !first->ToText()) return false;
    text = first->Value();
    return true;
}

bool XmlElem::GetText(std::wstring& text) const {
    std::string narrow;
    if (!GetText(narrow)) return false;
    text = plat::Utf8ToWide(narrow);
    return true;
}

bool XmlElem::GetInt(int& value) const {
    std::string text;
    if (!GetText(text)) return false;
    // The service was built where long is 32 bits: out-of-range text
    // saturates instead of wrapping.
    long v = plat::StrToLongC(text.c_str(), nullptr, 0);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    value = static_cast<int>(v);
    return true;
}

bool XmlElem::GetKey(std::wstring& key) const {
    if (!m_elem) return false;
    const char* attr = m_elem->Attribute(kKeyAttribute);
    key = attr ? plat::Utf8ToWide(attr) : std::wstring();
    return true;
}

bool XmlElem::SetText(const char* text) const {
    if (!m_elem) return false;
    if (!text) text = "";
    TiXmlNode* first = m_elem->FirstChild();
    if (!first) {
        m_elem->LinkEndChild(new TiXmlText(text));
        return true;
    }
    if (first->ToText()) {
        first->SetValue(text);
        return true;
    }
    return false;
}

bool XmlElem::SetText(const wchar_t* text) const { return SetText(Narrow(text ? text : L"").Get()); }

bool XmlElem::SetInt(int value) const { return SetText(IntToString(value)); }

bool XmlElem::SetKey(const char* key) const {
    if (!m_elem) return false;
    m_elem->SetAttribute(kKeyAttribute, key ? key : "");
    return true;
}

bool XmlElem::SetKey(const wchar_t* key) const { return SetKey(Narrow(key ? key : L"").Get()); }

// ----------------------------------------------------------------- XmlDoc

XmlDoc::XmlDoc() = default;
XmlDoc::~XmlDoc() = default;

void XmlDoc::Free() {
    m_doc.reset();
    m_root = XmlElem();
    m_parseError.clear();
}

bool XmlDoc::Create() {
    Free();
    m_doc = std::make_unique<TiXmlDocument>();
    AddDeclarationAndRoot(*m_doc, m_root);
    return true;
}

namespace {

// Loads the file as TinyXML's own loader does (whole file, line ends made
// "\n", encoding left to detection), after the limits are checked on the
// very bytes that are parsed. False when it cannot be read or parsed.
bool LoadChecked(TiXmlDocument& doc, const char* path) {
    doc.SetValue(path);
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::string text(kMaxBytes + 1, '\0');
    const size_t length = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || length == 0) return false;
    text.resize(length);
    if (ParseRefusal(text)) return false;

    std::string normal;
    normal.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            normal.push_back(text[i]);
            continue;
        }
        normal.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    doc.Parse(normal.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    return !doc.Error();
}

}  // namespace

bool XmlDoc::LoadFile(const char* path, bool createIfMissing) {
    Free();
    if (!path) return false;
    auto doc = std::make_unique<TiXmlDocument>();
    if (!LoadChecked(*doc, path)) {
        if (!createIfMissing) return false;
        doc = std::make_unique<TiXmlDocument>();
        XmlElem unused;
        AddDeclarationAndRoot(*doc, unused);
        if (!doc->SaveFile(path)) return false;
    }
    const TiXmlNode* first = doc->FirstChild();
    if (!first || !first->ToDeclaration()) return false;
    const TiXmlNode* next = first->NextSibling();
    if (!next || !next->ToElement()) return false;
    m_root = XmlElem(const_cast<TiXmlElement*>(next->ToElement()));
    m_doc = std::move(doc);
    return true;
}

bool XmlDoc::LoadFile(const wchar_t* path, bool createIfMissing) {
    return LoadFile(Narrow(path).Get(), createIfMissing);
}

bool XmlDoc::SaveFile(const std::wstring& path) const {
    if (!m_doc) return false;
    const int fd = ::open(plat::WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = WriteTo(fd);
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

bool XmlDoc::WriteTo(int fd) const {
    if (!m_doc) return false;
    std::string text;
    Print(text);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

bool XmlDoc::Parse(const std::wstring& text) {
    if (m_root.IsValid()) return false;
    Free();
    m_doc = std::make_unique<TiXmlDocument>();
    // Too long or too deep a text is refused before it is parsed, as a text
    // with a parse error is after.
    if (text.size() > kMaxBytes) {
        m_parseError = "it is larger than 1 MiB";
        return true;
    }
    const std::string narrow = plat::WideToUtf8(text);
    if (const char* refusal = ParseRefusal(narrow)) {
        m_parseError = refusal;
        return true;
    }
    m_doc->Parse(narrow.c_str(), nullptr, TIXML_ENCODING_UTF8);
    // TinyXML keeps the tree it built up to an error; a request cut short
    // must not be carried out in part, so nothing of it is kept.
    if (m_doc->Error()) {
        m_parseError = std::string("it is no well-formed XML (") + m_doc->ErrorDesc() + ")";
        m_doc->Clear();
        return true;
    }
    m_root = XmlElem(m_doc->FirstChildElement());
    if (!m_root.IsValid()) m_parseError = "it holds no element";
    return true;
}

void XmlDoc::Print(std::wstring& out) const {
    std::string narrow;
    Print(narrow);
    out = plat::Utf8ToWide(narrow);
}

void XmlDoc::Print(std::string& out) const {
    out.clear();
    if (!m_doc) return;
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    m_doc->Accept(&printer);
    out = printer.Str();
}

// ----------------------------------------------------------- free helpers

bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
    }
    return *a == *b;
}

std::string ToLowerCopy(const std::string& text) {
    std::string out(text);
    for (char& c : out) c = FoldAscii(c);
    return out;
}

std::wstring MultiByteToWstring(const std::string& text) { return plat::Utf8ToWide(text); }

std::string WstringToMultiByte(const std::wstring& text) { return plat::WideToUtf8(text); }

std::string IntToString(int value) { return plat::FormatC("%d", value); }

std::wstring IntToWstring(int value) { return plat::Utf8ToWide(IntToString(value)); }

std::wstring FloatToWstring(float value) {
    return plat::Utf8ToWide(plat::FormatC("%f", static_cast<double>(value)));
}

void ReadIntElement(XmlElem parent, const wchar_t* name, int& value, int /*unused*/) {
    XmlElem child = parent.FindChild(name);
    if (!child.IsValid()) return;
    std::wstring text;
    child.GetText(text);
    if (text == L"na") {
        value = -1;
        return;
    }
    child.GetInt(value);
}

void ReadFloatElement(XmlElem parent, const wchar_t* name, float& value, int defaultValue) {
    XmlElem child = parent.FindChild(name);
    std::wstring text;
    if (child.IsValid()) child.GetText(text);
    if (!child.IsValid() || text == L"na") {
        value = static_cast<float>(defaultValue);
        return;
    }
    const std::optional<float> number = ReadDecimal(plat::WideToUtf8(text).c_str());
    value = number ? *number : static_cast<float>(defaultValue);
}
