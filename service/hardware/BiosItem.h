// BIOS setup items, read through the ACPI functions. An item id holds the
// group (bits 24..31), flags (20..23), type (16..19: 7 Boolean, 8 String,
// 13 Composited, any other value numeric) and the index in the group
// (bits 0..15). Each item carries its descriptor, the result buffer that
// AcpiCallMethod returned for it:
//   0 id, 1 name, 2 not used, 3 descriptor value, then
//   numeric:  4 base word, 5 step word, 6 index count [, 7 k, k strings]
//   String:   4 option count c, c option strings
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "AcpiExports.h"

inline constexpr uint32_t kBiosLedSwitchItem = 0x13060040;
inline constexpr uint32_t kBiosLedSwitchItemAlt = 0x13060042;

template <class CharT>
class BasicBiosItem {
public:
    using String = std::basic_string<CharT>;

    BasicBiosItem(const uint8_t* descriptor, uint32_t size);
    virtual ~BasicBiosItem() = default;
    BasicBiosItem(const BasicBiosItem&) = delete;
    BasicBiosItem& operator=(const BasicBiosItem&) = delete;

    virtual uint32_t GetIndexCount() const { return 0; }
    virtual uint32_t GetDescriptorValue() const = 0;
    virtual bool IsFlagged() const { return (m_id >> 20 & 0xF) == 8; }
    virtual int SetValueEx(uint32_t value, uint32_t flags);
    virtual bool SetValue(uint32_t value);
    virtual bool GetValue(uint32_t* value);
    virtual void IndexToRational(uint32_t index, uint32_t* numerator, uint32_t* denominator);
    virtual double IndexToValue(uint32_t index);
    virtual String IndexToString(uint32_t index);
    // The cursor stands on element 1; `remaining` elements follow from it.
    virtual bool ParseDescriptor(const AcpiElement* cursor, uint32_t remaining);

    uint32_t Id() const { return m_id; }
    uint32_t Type() const { return m_id >> 16 & 0xF; }
    // The descriptor's elements, as far as they fit in the copy.
    const std::vector<AcpiElement>& Elements() const { return m_elements; }

protected:
    uint32_t DescriptorElement3() const;
    void Unsupported(const char* operation) const;

    std::vector<uint8_t> m_descriptor;  // the item's own copy
    uint32_t m_descriptorSize = 0;
    uint32_t m_id = 0;
    std::vector<AcpiElement> m_elements;  // into m_descriptor
};

template <class CharT>
class BasicBiosNumberItem : public BasicBiosItem<CharT> {
public:
    using typename BasicBiosItem<CharT>::String;
    using BasicBiosItem<CharT>::BasicBiosItem;

    uint32_t GetIndexCount() const override { return m_indexCount; }
    uint32_t GetDescriptorValue() const override { return this->DescriptorElement3(); }
    void IndexToRational(uint32_t index, uint32_t* numerator, uint32_t* denominator) override;
    double IndexToValue(uint32_t index) override;
    String IndexToString(uint32_t index) override;
    bool ParseDescriptor(const AcpiElement* cursor, uint32_t remaining) override;

    uint32_t BaseWord() const { return m_baseWord; }
    uint32_t StepWord() const { return m_stepWord; }
    size_t ExtraCount() const { return m_extraStrings.size(); }

private:
    struct Decoded {
        int64_t base;
        int64_t step;
        int exponent;
    };
    Decoded Decode() const;
    // The index among the numbers; reports an index that names an extra
    // string.
    int64_t NumberIndex(uint32_t index, const char* caption) const;

    std::vector<std::string_view> m_extraStrings;  // into the descriptor copy
    uint32_t m_indexCount = 0;
    uint32_t m_stepWord = 0;
    uint32_t m_baseWord = 0;
};

template <class CharT>
class BasicBiosCompositedItem final : public BasicBiosNumberItem<CharT> {
public:
    using BasicBiosNumberItem<CharT>::BasicBiosNumberItem;

    int SetValueEx(uint32_t, uint32_t) override { return -1; }
    bool SetValue(uint32_t) override { return false; }
    bool GetValue(uint32_t*) override { return false; }
};

template <class CharT>
class BasicBiosStringItem final : public BasicBiosItem<CharT> {
public:
    using typename BasicBiosItem<CharT>::String;
    using BasicBiosItem<CharT>::BasicBiosItem;

    uint32_t GetIndexCount() const override { return m_optionCount; }
    uint32_t GetDescriptorValue() const override { return this->DescriptorElement3(); }
    String IndexToString(uint32_t index) override;
    bool ParseDescriptor(const AcpiElement* cursor, uint32_t remaining) override;

    size_t OptionCount() const { return m_options.size(); }

private:
    uint32_t m_optionCount = 0;
    std::vector<std::string_view> m_options;  // into the descriptor copy
};

template <class CharT>
class BasicBiosBooleanItem final : public BasicBiosItem<CharT> {
public:
    using BasicBiosItem<CharT>::BasicBiosItem;

    uint32_t GetDescriptorValue() const override { return this->DescriptorElement3(); }
    bool ParseDescriptor(const AcpiElement* cursor, uint32_t remaining) override;
};

using BiosItem = BasicBiosItem<wchar_t>;

// Reads one group: its result buffer, then each item's descriptor in turn.
class BiosItemGroupReader {
public:
    static constexpr uint32_t kBufferSize = 4096;

    BiosItemGroupReader() = default;

    bool Open(uint32_t group);
    bool IsEnd() const { return m_index >= m_count; }
    void Next();
    // A new item of the current descriptor, or none.
    std::unique_ptr<BiosItem> CreateItem() const;
    std::wstring GetName() const;
    uint32_t CurrentItemId() const { return m_currentId; }

private:
    void FetchDescriptor();

    std::vector<uint8_t> m_groupBuffer;
    std::vector<AcpiElement> m_groupElements;
    uint32_t m_current = 0;  // element of the group
    uint32_t m_index = 0;
    uint32_t m_count = 0;
    std::vector<uint8_t> m_descriptor;
    uint32_t m_descriptorSize = 0;
    std::vector<AcpiElement> m_descriptorElements;
    uint32_t m_currentId = 0;
};

// Every item read so far, by group and index. Each group is read once.
class BiosItemDatabase {
public:
    // The process's database, made on first use and kept for the process.
    static BiosItemDatabase& Instance();

    BiosItemDatabase() = default;
    BiosItemDatabase(const BiosItemDatabase&) = delete;
    BiosItemDatabase& operator=(const BiosItemDatabase&) = delete;

    // Bits 16..23 of the id play no part in these lookups.
    bool HasItem(uint32_t id) { return GetItem(id) != nullptr; }
    BiosItem* GetItem(uint32_t id) { return LoadGroup(id >> 24, id & 0xFFFF); }
    BiosItem* LoadGroup(uint32_t group, uint32_t index);

    static uint32_t KeyOf(uint32_t group, uint32_t index) { return group << 24 | (index & 0xFFFF); }

private:
    std::mutex m_mutex;  // one group load at a time
    std::map<uint32_t, std::unique_ptr<BiosItem>> m_items;
    std::map<uint32_t, std::vector<uint32_t>> m_groups;
};

// The board's LED switch item: 0x13060040, or 0x13060042 when the first is
// absent; none when the board has neither. Read it with GetValue (1: LEDs
// on) and write it with SetValueEx(on ? 1 : 0, 1).
BiosItem* FindLedSwitchItem(BiosItemDatabase& db = BiosItemDatabase::Instance());
