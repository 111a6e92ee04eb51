// SMBIOS data built in the tests: structures with their strings, the raw
// form of the firmware-table query, and a source for DmiHelpByAPI that
// hands it out.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "DmiHelp.h"

namespace dmitest {

struct Structure {
    std::vector<uint8_t> formatted;  // type, length, handle and the fields
    std::vector<std::string> strings;
};

// A formatted area of the given type and length; bytes holds the fields
// from offset 4 on.
inline std::vector<uint8_t> Formatted(uint8_t type, uint8_t length, std::vector<uint8_t> fields = {}) {
    std::vector<uint8_t> f{type, length, 0, 0};
    f.insert(f.end(), fields.begin(), fields.end());
    if (f.size() < length) f.resize(length, 0);
    return f;
}

inline Structure SystemInformation(const std::string& manufacturer, const std::string& product = "Product") {
    return {Formatted(1, 0x19, {1, 2}), {manufacturer, product}};
}

inline std::vector<uint8_t> Table(std::initializer_list<Structure> structures, bool endOfTable = true) {
    std::vector<uint8_t> out;
    auto add = [&](const Structure& s) {
        out.insert(out.end(), s.formatted.begin(), s.formatted.end());
        for (const std::string& text : s.strings) {
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
        }
        if (s.strings.empty()) out.push_back(0);
        out.push_back(0);
    };
    for (const Structure& s : structures) add(s);
    if (endOfTable) add({Formatted(127, 4), {}});
    return out;
}

// The firmware-table query's form: the 8-byte header, then the table.
inline std::vector<uint8_t> Raw(const std::vector<uint8_t>& table) {
    std::vector<uint8_t> raw{0, 2, 8, 0};
    const auto n = static_cast<uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) raw.push_back(static_cast<uint8_t>(n >> (8 * i)));
    raw.insert(raw.end(), table.begin(), table.end());
    return raw;
}

// What the source answers; installed for the life of the object.
class FakeSmbiosSource {
public:
    explicit FakeSmbiosSource(vx::SmbiosQuery answer = vx::SmbiosQuery::Found, std::vector<uint8_t> raw = {}) {
        Answer() = answer;
        Data() = std::move(raw);
        vx::SetSmbiosSource(&Query);
    }
    ~FakeSmbiosSource() { vx::SetSmbiosSource(nullptr); }
    FakeSmbiosSource(const FakeSmbiosSource&) = delete;
    FakeSmbiosSource& operator=(const FakeSmbiosSource&) = delete;

    void Set(vx::SmbiosQuery answer, std::vector<uint8_t> raw = {}) {
        Answer() = answer;
        Data() = std::move(raw);
    }

private:
    static vx::SmbiosQuery& Answer() {
        static vx::SmbiosQuery answer = vx::SmbiosQuery::Found;
        return answer;
    }
    static std::vector<uint8_t>& Data() {
        static std::vector<uint8_t> data;
        return data;
    }
    static vx::SmbiosQuery Query(std::vector<uint8_t>& raw) {
        raw.clear();
        if (Answer() == vx::SmbiosQuery::Found) raw.assign(Data().begin(), Data().end());
        return Answer();
    }
};

}  // namespace dmitest
