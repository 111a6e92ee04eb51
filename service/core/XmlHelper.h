// Thin layer over TinyXML used by every document the service reads or writes.
//
// Rules the rest of the service relies on:
// - element names are lower-cased before every lookup and every creation;
// - the "key" attribute identifies an element among same-named siblings and
//   is compared without regard to ASCII case;
// - text moves between the document (UTF-8) and wide strings;
// - integers are written with "%d", floats with six decimals, both in the C
//   locale whatever the process locale is.
#pragma once
#include <memory>
#include <string>

class TiXmlElement;
class TiXmlDocument;

// Non-owning handle of one element; null means invalid. Copied by value and
// valid as long as the document holding the element lives.
class XmlElem {
public:
    XmlElem() = default;
    explicit XmlElem(TiXmlElement* elem) : m_elem(elem) {}

    bool IsValid() const { return m_elem != nullptr; }
    bool operator==(std::nullptr_t) const { return m_elem == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_elem != nullptr; }
    TiXmlElement* Element() const { return m_elem; }

    // Find-or-create. Without a key only a child without a "key" attribute
    // matches; an empty key counts as no key.
    XmlElem GetOrAddChild(const char* name) const;
    XmlElem GetOrAddChild(const wchar_t* name) const;
    XmlElem GetOrAddChildByKey(const char* name, const char* key) const;
    XmlElem GetOrAddChildByKey(const wchar_t* name, const wchar_t* key) const;

    // First child of that name, whatever its key.
    XmlElem FindChild(const char* name) const;
    XmlElem FindChild(const wchar_t* name) const;
    // First child of that name whose key equals the given one (no case);
    // with no (or an empty) key, the first child of that name.
    XmlElem FindChildByKey(const char* name, const char* key) const;
    XmlElem FindChildByKey(const wchar_t* name, const wchar_t* key) const;
    // Next sibling element of that name after this one, whatever its key.
    XmlElem NextSibling(const char* name) const;
    XmlElem NextSibling(const wchar_t* name) const;

    // Removes the child that a find-or-create would find (null key: only a
    // key-less child; "" only a child whose key is empty). False when none.
    bool RemoveChildByKey(const char* name, const char* key) const;

    // Appends copies of the fragment's top-level nodes as last children.
    bool AppendXml(const std::wstring& xml) const;

    // Text of the first child when that child is a text node. The narrow
    // form empties its output first; the wide form leaves it on failure.
    bool GetText(std::string& text) const;
    bool GetText(std::wstring& text) const;
    // Text read as strtol in base 0; output unchanged on failure.
    bool GetInt(int& value) const;
    // The "key" attribute, empty when missing; false only when invalid.
    bool GetKey(std::wstring& key) const;

    // Appends a text node when there are no children, replaces the first
    // child's text when it is a text node, otherwise changes nothing.
    bool SetText(const char* text) const;
    bool SetText(const wchar_t* text) const;
    bool SetText(const std::string& text) const { return SetText(text.c_str()); }
    bool SetText(const std::wstring& text) const { return SetText(text.c_str()); }
    bool SetInt(int value) const;
    bool SetKey(const char* key) const;
    bool SetKey(const wchar_t* key) const;

    // The core of every find and find-or-create above.
    XmlElem FindOrCreate(const char* name, const char* key, bool create) const;

private:
    TiXmlElement* m_elem = nullptr;
};

// Owns one document and knows its root element.
class XmlDoc {
public:
    XmlDoc();
    ~XmlDoc();
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    // Declaration 1.0 / UTF-8 / standalone "no", then an empty "root".
    bool Create();
    bool LoadFile(const char* path, bool createIfMissing);
    bool LoadFile(const wchar_t* path, bool createIfMissing);
    bool LoadFile(const std::wstring& path, bool createIfMissing) { return LoadFile(path.c_str(), createIfMissing); }
    // Prints the document into memory and writes it to the path through
    // WriteTo; false when any step fails (a file cut short by a full disk
    // is reported, though it stays as far as it got).
    bool SaveFile(const std::wstring& path) const;
    // Writes the whole printed document to an open file, then syncs it.
    // False unless every byte was written and the sync succeeded.
    bool WriteTo(int fd) const;
    // Only on a holder without a root; the root is the first element of the
    // text, invalid when there is none or when the text has a parse error
    // (nothing of a broken text is kept). True whenever it parsed.
    bool Parse(const std::wstring& text);
    // Why the last Parse found no root ("it is larger than 1 MiB", "its
    // elements nest deeper than 64", ...); empty when it found one.
    const std::string& ParseError() const { return m_parseError; }
    // Four-space indent, "\n" line breaks; the narrow form is the text as it
    // is stored (UTF-8).
    void Print(std::wstring& out) const;
    void Print(std::string& out) const;
    XmlElem GetRoot() const { return m_root; }
    bool HasDocument() const { return m_doc != nullptr; }
    // Deletes the document; the holder is then as a new one.
    void Free();

private:
    std::unique_ptr<TiXmlDocument> m_doc;
    XmlElem m_root;
    std::string m_parseError;
};

// Key comparison: null equals only null; otherwise bytes compared after
// folding A-Z to a-z, equal only when both end together.
bool EqualsNoCase(const char* a, const char* b);
// ASCII lower-case copy (A-Z to a-z; other bytes unchanged).
std::string ToLowerCopy(const std::string& text);
std::wstring MultiByteToWstring(const std::string& text);
std::string WstringToMultiByte(const std::wstring& text);
std::wstring IntToWstring(int value);
std::string IntToString(int value);
// Fixed notation, six decimals: 0.5 -> "0.500000".
std::wstring FloatToWstring(float value);

// Reads one integer child: "na" gives -1; a missing child or one without
// text leaves the value unchanged. The last argument is not used.
void ReadIntElement(XmlElem parent, const wchar_t* name, int& value, int unused = 0);
// Reads one float child: a finite decimal number at the start of its text
// (C locale; reading stops at the first character that does not fit). A
// missing child, "na", and text without such a number (no digits, "inf",
// "nan", hexadecimal, beyond the range of a float) give the default.
void ReadFloatElement(XmlElem parent, const wchar_t* name, float& value, int defaultValue = 0);
