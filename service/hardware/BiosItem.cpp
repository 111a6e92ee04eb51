#include "BiosItem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "log/Log.h"
#include "strings/Strings.h"

namespace {

// The service shows message boxes as log lines.
void MessageBox(const std::string& text, const char* caption) {
    plat::LogPrintf("%s: %s\n", caption, text.c_str());
}

template <class CharT>
std::basic_string<CharT> FromAnsi(std::string_view text);

template <>
std::wstring FromAnsi<wchar_t>(std::string_view text) {
    return plat::Utf8ToWide(text.substr(0, BiosItemGroupReader::kBufferSize));
}

std::string_view TextOf(const AcpiElement& e) {
    const char* p = reinterpret_cast<const char*>(e.Data());
    return std::string_view(p, ::strnlen(p, e.length));
}

// A 24-bit mantissa, sign-extended from bit 23 unless that gives less than
// -10000.
int64_t Mantissa(uint32_t word) {
    const int64_t raw = word & 0xFFFFFF;
    const int64_t extended = (raw ^ 0x800000) - 0x800000;
    return extended < -10000 ? raw : extended;
}

int Exponent(uint32_t word) { return static_cast<int8_t>(word >> 24); }

// Multiplies by 10^n in wrapping 64-bit arithmetic: descriptors come from
// outside and their exponents are not trusted to keep a product in range.
int64_t TimesPow10(int64_t v, int n) {
    uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < n && i < 64; ++i) u *= 10;
    return n >= 64 ? 0 : static_cast<int64_t>(u);
}

int TrailingZeros(int64_t v) {
    if (v == 0) return 0;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    int n = 0;
    while (u % 10 == 0) {
        u /= 10;
        ++n;
    }
    return n;
}

// The exponent shift of a numeric item's type.
int TypeShift(uint32_t type) {
    switch (type) {
        case 1: return -2;
        case 2:
        case 12: return -3;
        case 3: return -1;
        default: return 0;
    }
}

}  // namespace

// --- BasicBiosItem -----------------------------------------------------------

template <class CharT>
BasicBiosItem<CharT>::BasicBiosItem(const uint8_t* descriptor, uint32_t size)
    : m_descriptor(descriptor, descriptor + size), m_descriptorSize(size) {
    AcpiReadElements(m_descriptor.data(), m_descriptor.size(), m_elements);
    if (!m_elements.empty()) m_id = m_elements[0].U32();
}

template <class CharT>
uint32_t BasicBiosItem<CharT>::DescriptorElement3() const {
    return m_elements.size() > 3 ? m_elements[3].U32() : 0;
}

template <class CharT>
void BasicBiosItem<CharT>::Unsupported(const char* operation) const {
    MessageBox(plat::FormatC("Item[%x] does not supports %s", m_id, operation), "BiosItem");
}

template <class CharT>
int BasicBiosItem<CharT>::SetValueEx(uint32_t value, uint32_t flags) {
    return AcpiSetItem(m_id, value, flags);
}

template <class CharT>
bool BasicBiosItem<CharT>::SetValue(uint32_t value) {
    return AcpiSetItem(m_id, value, 1) != 0;
}

template <class CharT>
bool BasicBiosItem<CharT>::GetValue(uint32_t* value) {
    return AcpiGetItem(m_id, value) != 0;
}

template <class CharT>
void BasicBiosItem<CharT>::IndexToRational(uint32_t, uint32_t*, uint32_t*) {
    Unsupported("IndexToRational");
}

template <class CharT>
double BasicBiosItem<CharT>::IndexToValue(uint32_t) {
    Unsupported("IndexToValue");
    return 0.0;
}

template <class CharT>
typename BasicBiosItem<CharT>::String BasicBiosItem<CharT>::IndexToString(uint32_t) {
    Unsupported("IndexToString");
    return {};
}

template <class CharT>
bool BasicBiosItem<CharT>::ParseDescriptor(const AcpiElement*, uint32_t) {
    return true;  // elements 1 and 2 carry nothing the base keeps
}

template <class CharT>
bool BasicBiosBooleanItem<CharT>::ParseDescriptor(const AcpiElement*, uint32_t remaining) {
    return remaining > 2;
}

// --- Number and Composited ---------------------------------------------------

template <class CharT>
bool BasicBiosNumberItem<CharT>::ParseDescriptor(const AcpiElement* cursor, uint32_t remaining) {
    if (remaining < 2) return false;
    cursor += 2;  // elements 1 and 2
    remaining -= 2;
    if (remaining < 4) return false;
    m_baseWord = cursor[1].U32();
    m_stepWord = cursor[2].U32();
    m_indexCount = cursor[3].U32();
    cursor += 4;
    remaining -= 4;
    if (remaining == 0) return true;
    if (remaining < 2) return false;
    const uint32_t k = cursor[0].U32();
    if (k == 0 || k > remaining - 1) return false;
    for (uint32_t i = 1; i <= k; ++i) m_extraStrings.push_back(TextOf(cursor[i]));
    m_indexCount += k;
    return true;
}

template <class CharT>
typename BasicBiosNumberItem<CharT>::Decoded BasicBiosNumberItem<CharT>::Decode() const {
    Decoded d{Mantissa(m_baseWord), Mantissa(m_stepWord), Exponent(m_baseWord)};
    const int e = Exponent(m_stepWord);
    if (e < 0) {
        d.base = TimesPow10(d.base, -e);
        d.exponent += e;
    } else if (e > 0) {
        d.step = TimesPow10(d.step, e);
    }
    d.exponent += TypeShift(this->Type());
    return d;
}

template <class CharT>
int64_t BasicBiosNumberItem<CharT>::NumberIndex(uint32_t index, const char* caption) const {
    const int64_t k = static_cast<int64_t>(m_extraStrings.size());
    if (static_cast<int64_t>(index) < k) MessageBox("Can not convert extra string to value", caption);
    return static_cast<int64_t>(index) - k;
}

template <class CharT>
void BasicBiosNumberItem<CharT>::IndexToRational(uint32_t index, uint32_t* numerator, uint32_t* denominator) {
    const int64_t i = NumberIndex(index, "IndexToRational Fail");
    const Decoded d = Decode();
    uint64_t num = static_cast<uint64_t>(d.base) + static_cast<uint64_t>(i) * static_cast<uint64_t>(d.step);
    uint64_t den = 1;
    if (d.exponent < 0) den = static_cast<uint64_t>(TimesPow10(1, -d.exponent));
    if (d.exponent > 0) num = static_cast<uint64_t>(TimesPow10(static_cast<int64_t>(num), d.exponent));
    if (numerator) *numerator = static_cast<uint32_t>(num);
    if (denominator) *denominator = static_cast<uint32_t>(den);
}

template <class CharT>
double BasicBiosNumberItem<CharT>::IndexToValue(uint32_t index) {
    const int64_t i = NumberIndex(index, "IndexToValue Fail");
    const Decoded d = Decode();
    const int64_t n = static_cast<int64_t>(static_cast<uint64_t>(d.base) +
                                           static_cast<uint64_t>(i) * static_cast<uint64_t>(d.step));
    double v = static_cast<double>(n);
    for (int k = 0; k < d.exponent; ++k) v *= 10.0;
    for (int k = 0; k < -d.exponent; ++k) v /= 10.0;
    return v;
}

template <class CharT>
typename BasicBiosNumberItem<CharT>::String BasicBiosNumberItem<CharT>::IndexToString(uint32_t index) {
    if (index < m_extraStrings.size()) return FromAnsi<CharT>(m_extraStrings[index]);
    const double value = IndexToValue(index);

    int64_t base = Mantissa(m_baseWord);
    int64_t step = Mantissa(m_stepWord);
    int decimals = -Exponent(m_baseWord);
    const int e = Exponent(m_stepWord);
    if (e < 0) {
        decimals -= e;
        base = TimesPow10(base, -e);
    } else if (e > 0) {
        step = TimesPow10(step, e);
    }
    decimals -= TypeShift(this->Type());
    const int zb = TrailingZeros(base), zs = TrailingZeros(step);
    const int z = zs < zb ? zs : zb;
    const int shown = std::clamp(decimals - z, 0, 5);

    // The magnitude rounded to `shown` decimals; the sign only for a value
    // clearly below zero.
    std::string text = plat::FormatC("%.*f", shown, std::fabs(value));
    if (value < -1e-6) text.insert(text.begin(), '-');
    return FromAnsi<CharT>(text);
}

// --- String ------------------------------------------------------------------

template <class CharT>
bool BasicBiosStringItem<CharT>::ParseDescriptor(const AcpiElement* cursor, uint32_t remaining) {
    if (remaining < 2) return false;
    cursor += 2;
    remaining -= 2;
    if (remaining < 3) return false;
    m_optionCount = cursor[1].U32();
    cursor += 2;
    remaining -= 2;
    if (m_optionCount == 0 || m_optionCount > remaining) return false;
    for (uint32_t i = 0; i < m_optionCount; ++i) m_options.push_back(TextOf(cursor[i]));
    return true;
}

template <class CharT>
typename BasicBiosStringItem<CharT>::String BasicBiosStringItem<CharT>::IndexToString(uint32_t index) {
    if (index >= m_options.size()) return {};
    return FromAnsi<CharT>(m_options[index]);
}

template class BasicBiosItem<wchar_t>;
template class BasicBiosNumberItem<wchar_t>;
template class BasicBiosCompositedItem<wchar_t>;
template class BasicBiosStringItem<wchar_t>;
template class BasicBiosBooleanItem<wchar_t>;

// --- group reader ------------------------------------------------------------

bool BiosItemGroupReader::Open(uint32_t group) {
    if (m_groupBuffer.empty()) m_groupBuffer.assign(kBufferSize, 0);
    if (m_descriptor.empty()) m_descriptor.assign(kBufferSize, 0);
    m_index = m_count = m_current = 0;
    m_currentId = 0;
    m_descriptorSize = 0;
    m_descriptorElements.clear();
    uint32_t size = kBufferSize;
    if (!AcpiGGrp(group, m_groupBuffer.data(), &size) ||
        !AcpiReadElements(m_groupBuffer.data(), size, m_groupElements)) {
        m_groupBuffer.clear();
        m_groupBuffer.shrink_to_fit();
        m_descriptor.clear();
        m_descriptor.shrink_to_fit();
        m_groupElements.clear();
        return false;
    }
    m_count = static_cast<uint32_t>(m_groupElements.size());
    if (m_count > 0) FetchDescriptor();
    return true;
}

void BiosItemGroupReader::Next() {
    if (m_index < m_count) {
        ++m_index;
        if (m_index < m_count) ++m_current;
    }
    if (m_count > 0) FetchDescriptor();
}

// A descriptor that did not arrive, or that does not walk, leaves no
// current item rather than the previous one.
void BiosItemGroupReader::FetchDescriptor() {
    m_currentId = 0;
    m_descriptorElements.clear();
    uint32_t argument = m_groupElements[m_current].U32();
    uint32_t size = kBufferSize;
    if (!AcpiCallMethod(&argument, m_descriptor.data(), &size) ||
        !AcpiReadElements(m_descriptor.data(), size, m_descriptorElements) || m_descriptorElements.empty()) {
        m_descriptorSize = 0;
        m_descriptorElements.clear();
        return;
    }
    m_descriptorSize = size;
    m_currentId = m_descriptorElements[0].U32();
}

std::unique_ptr<BiosItem> BiosItemGroupReader::CreateItem() const {
    const uint32_t n = static_cast<uint32_t>(m_descriptorElements.size());
    if (n < 3) return nullptr;
    std::unique_ptr<BiosItem> item;
    const uint8_t* d = m_descriptor.data();
    switch (m_currentId >> 16 & 0xF) {
        case 8: item = std::make_unique<BasicBiosStringItem<wchar_t>>(d, m_descriptorSize); break;
        case 7: item = std::make_unique<BasicBiosBooleanItem<wchar_t>>(d, m_descriptorSize); break;
        case 13: item = std::make_unique<BasicBiosCompositedItem<wchar_t>>(d, m_descriptorSize); break;
        default: item = std::make_unique<BasicBiosNumberItem<wchar_t>>(d, m_descriptorSize); break;
    }
    const auto& elements = item->Elements();
    item->ParseDescriptor(elements.data() + 1, static_cast<uint32_t>(elements.size()) - 1);
    return item;
}

std::wstring BiosItemGroupReader::GetName() const {
    if (m_descriptorElements.size() < 2) return {};
    return FromAnsi<wchar_t>(TextOf(m_descriptorElements[1]));
}

// --- database ----------------------------------------------------------------

BiosItemDatabase& BiosItemDatabase::Instance() {
    static auto* db = new BiosItemDatabase;
    return *db;
}

BiosItem* BiosItemDatabase::LoadGroup(uint32_t group, uint32_t index) {
    std::lock_guard<std::mutex> l(m_mutex);
    const uint32_t key = KeyOf(group, index);
    if (m_groups.count(group)) {
        auto it = m_items.find(key);
        return it == m_items.end() ? nullptr : it->second.get();
    }
    BiosItem* result = nullptr;
    std::vector<uint32_t> ids;
    BiosItemGroupReader reader;
    reader.Open(group);  // a group that cannot be read stays empty
    while (!reader.IsEnd()) {
        if (std::unique_ptr<BiosItem> item = reader.CreateItem()) {
            const uint32_t id = item->Id();
            const uint32_t itemKey = KeyOf(id >> 24, id & 0xFFFF);
            auto [it, inserted] = m_items.emplace(itemKey, std::move(item));
            if (!result && (id >> 24) == group && (id & 0xFFFF) == (index & 0xFFFF)) result = it->second.get();
            ids.push_back(id);
        }
        reader.Next();
    }
    m_groups[group] = std::move(ids);
    return result;
}

BiosItem* FindLedSwitchItem(BiosItemDatabase& db) {
    if (BiosItem* item = db.GetItem(kBiosLedSwitchItem)) return item;
    return db.GetItem(kBiosLedSwitchItemAlt);
}
