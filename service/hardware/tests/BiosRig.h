// A board with BIOS setup items behind the rig's automation object, for
// the tests of the ACPI functions and the item layer: the two LED switch
// items, a sensor group 6 with the CPU temperature, and one item of every
// kind in group 0x20.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Rig.h"
#include "TempDir.h"
#include "models/BiosItems.h"

namespace biostest {

inline constexpr uint32_t kCpuTemperature = 0x06030002;

inline const char* kBoardDescription = R"({
  "name": "bios test board",
  "bios_items": {
    "board": "TEST BOARD X1",
    "items": [
      { "id": "0x13060040", "name": "LED Lighting", "value": 1, "base": "0", "step": "1", "count": 2 },
      { "id": "0x13060042", "name": "LED Lighting in S5", "value": 1, "base": "0", "step": "1", "count": 2 },
      { "id": "0x06030000", "name": "System Temperature", "value": 301, "read_only": true, "count": 1500 },
      { "id": "0x06010001", "name": "CPU Fan Speed", "value": 1200, "read_only": true, "count": 5000 },
      { "id": "0x06030002", "name": "Cpu Temperature", "value": 452, "read_only": true, "count": 1500 },
      { "id": "0x06030003", "name": "CPU VRM Temperature", "value": 610, "read_only": true, "count": 1500 },
      { "id": "0x20070001", "name": "Fast Boot", "value": 0, "default": 1 },
      { "id": "0x20080002", "name": "Boot Mode", "value": 1, "options": ["UEFI", "Legacy", "Dual"] },
      { "id": "0x200D0003", "name": "Voltage Table", "base": "0", "step": "1", "count": 4 },
      { "id": "0x20060004", "name": "Fan Step", "base": "0", "step": "5", "count": 21 },
      { "id": "0x20060005", "name": "Ratio", "base": "0xFE000064", "step": "0xFF000001", "count": 10,
        "extras": ["Auto"] }
    ]
  }
})";

// Builds result buffers, with a way to spoil them.
struct ResultBuffer {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);
    uint32_t count = 0;

    ResultBuffer& U32(uint32_t v) {
        Header(4);
        Put(v);
        Put(0);
        return *this;
    }
    ResultBuffer& Text(const std::string& t) {
        Header(static_cast<uint16_t>(t.size() + 1));
        for (char c : t) bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
        // A short text sits in the 8 bytes of a number.
        bytes.insert(bytes.end(), t.size() + 1 <= 4 ? 8 - (t.size() + 1) : 4, 0);
        return *this;
    }
    ResultBuffer& Count(uint32_t n) {
        count = n;
        return *this;
    }
    // The header of an element whose data length is `length`, and nothing
    // else.
    ResultBuffer& Header(uint16_t length, uint16_t type = 1) {
        bytes.push_back(static_cast<uint8_t>(type));
        bytes.push_back(static_cast<uint8_t>(type >> 8));
        bytes.push_back(static_cast<uint8_t>(length));
        bytes.push_back(static_cast<uint8_t>(length >> 8));
        ++count;
        return *this;
    }
    ResultBuffer& Cut(size_t n) {
        bytes.resize(bytes.size() - n);
        return *this;
    }
    std::vector<uint8_t> Finish() const {
        std::vector<uint8_t> out = bytes;
        for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(count >> (8 * i));
        return out;
    }

private:
    void Put(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

inline sim::BiosItemSpec Item(uint32_t id, std::string name, uint32_t value = 0, uint32_t base = 0, uint32_t step = 1,
                              uint32_t count = 0) {
    sim::BiosItemSpec s;
    s.id = id;
    s.name = std::move(name);
    s.value = value;
    s.baseWord = base;
    s.stepWord = step;
    s.indexCount = count;
    return s;
}

// Points LIRO_SYSTEM_DIR somewhere else for its life.
class ScopedSystemDir {
public:
    explicit ScopedSystemDir(const std::string& dir) {
        const char* old = std::getenv("LIRO_SYSTEM_DIR");
        m_had = old != nullptr;
        if (old) m_old = old;
        ::setenv("LIRO_SYSTEM_DIR", dir.c_str(), 1);
    }
    ~ScopedSystemDir() {
        if (m_had)
            ::setenv("LIRO_SYSTEM_DIR", m_old.c_str(), 1);
        else
            ::unsetenv("LIRO_SYSTEM_DIR");
    }

private:
    bool m_had = false;
    std::string m_old;
};

// The board installed as the process's rig for the test's life.
class BiosRig : public ::testing::Test {
protected:
    void SetUp() override {
        rig = sim::Rig::FromJson(sim::json::parse(kBoardDescription));
        rig->SetStateDir(state.Path());
        items = rig->Find<sim::BiosItems>();
        ASSERT_NE(items, nullptr);
        sim::Rig::Install(rig);
    }
    void TearDown() override { sim::Rig::Uninstall(); }

    // Method names of the calls since the last look.
    std::vector<std::string> Methods() {
        std::vector<std::string> names;
        for (const auto& c : items->TakeLog()) names.push_back(c.method);
        return names;
    }

    testsupport::TempDir state;
    std::shared_ptr<sim::Rig> rig;
    sim::BiosItems* items = nullptr;
};

}  // namespace biostest
