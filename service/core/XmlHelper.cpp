#include "XmlHelper.h"

#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include <tinyxml.h>

#include "strings/Strings.h"

namespace {

const char kKeyAttribute[] = "key";

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
}

bool XmlDoc::Create() {
    Free();
    m_doc = std::make_unique<TiXmlDocument>();
    AddDeclarationAndRoot(*m_doc, m_root);
    return true;
}

bool XmlDoc::LoadFile(const char* path, bool createIfMissing) {
    Free();
    if (!path) return false;
    auto doc = std::make_unique<TiXmlDocument>();
    if (!doc->LoadFile(path)) {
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
    return m_doc->SaveFile(plat::WideToUtf8(path).c_str());
}

bool XmlDoc::Parse(const std::wstring& text) {
    if (m_root.IsValid()) return false;
    Free();
    m_doc = std::make_unique<TiXmlDocument>();
    m_doc->Parse(plat::WideToUtf8(text).c_str(), nullptr, TIXML_ENCODING_UTF8);
    // TinyXML keeps the tree it built up to an error; a request cut short
    // must not be carried out in part, so nothing of it is kept.
    if (m_doc->Error()) {
        m_doc->Clear();
        return true;
    }
    m_root = XmlElem(m_doc->FirstChildElement());
    return true;
}

void XmlDoc::Print(std::wstring& out) const {
    if (!m_doc) {
        out.clear();
        return;
    }
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    m_doc->Accept(&printer);
    out = plat::Utf8ToWide(printer.Str());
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
