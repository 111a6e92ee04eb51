// The board's ACPI interface, reached through the automation object
// "hwexCom.axdata". The eight functions below are also exported by the
// service for other programs: with C linkage, under their plain names, as
// dynamic symbols of the executable (link it with
// liro_acpi_exports, see CMakeLists.txt). Each returns 1 on success and 0
// on failure, and each call makes the automation object afresh.
//
// Result buffers (what iAcpiGGrp and iAcpiCallMethod return), little-endian:
//   +0 u32 not used, +4 u32 element count n, +8 n elements back to back.
// Element: +0 u16 type (not used), +2 u16 data length L, +4 data (a u32
// when L <= 4, else L bytes; texts end with a zero). The next element
// starts 12 bytes on when L <= 4, L + 8 bytes on otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "automation/Automation.h"
#include "module/Module.h"

#define LIRO_EXPORTED __attribute__((visibility("default")))

extern "C" {
LIRO_EXPORTED int WINAPI AcpiInit();
LIRO_EXPORTED int WINAPI AcpiGetItem(uint32_t id, uint32_t* value);
LIRO_EXPORTED int WINAPI AcpiGetItemEx(uint32_t id, uint32_t parameter, uint32_t* value);
LIRO_EXPORTED int WINAPI AcpiSetItem(uint32_t id, uint32_t value, uint32_t flags);
LIRO_EXPORTED int WINAPI AcpiSetItemBuffer(uint32_t unused, uint32_t id, uint8_t* buffer, uint32_t* size);
LIRO_EXPORTED int WINAPI AcpiMbif(uint8_t* buffer, uint32_t* size);
LIRO_EXPORTED int WINAPI AcpiGGrp(uint32_t group, uint8_t* buffer, uint32_t* size);
LIRO_EXPORTED int WINAPI AcpiCallMethod(uint32_t* argument, uint8_t* buffer, uint32_t* size);
}

inline constexpr const char* kAcpiProgId = "hwexCom.axdata";

// Makes the automation object of a ProgID.
plat::HRESULT CreateAcpiObject(const char* progId, std::unique_ptr<plat::Dispatch>& out);

// Calls one method by name. The arguments are given in natural order and
// handed over reversed, as an invocation expects. E_FAIL for a null object.
plat::HRESULT InvokeByName(uint16_t flags, plat::Variant* result, plat::Dispatch* dispatch, const char* name,
                           size_t argCount, const plat::Variant* args);

// Variant builders; each initialises the variant first.
void MakeUi4Variant(plat::Variant* v, uint32_t value);
void MakeUi4RefVariant(plat::Variant* v, uint32_t* value);
void MakeVariantRefVariant(plat::Variant* v, plat::Variant* inner);
void MakeByteArrayVariant(plat::Variant* v, plat::SafeArray* array);

// --- result buffers --------------------------------------------------------
// The four steps of a walk. They do not check bounds: use them on elements
// that AcpiReadElements has checked.
inline const uint8_t* AcpiFirstElement(const uint8_t* buffer) { return buffer + 8; }
uint32_t AcpiElementCount(const uint8_t* buffer);
inline const uint8_t* AcpiElementData(const uint8_t* element) { return element + 4; }
const uint8_t* AcpiNextElement(const uint8_t* element);

struct AcpiElement {
    const uint8_t* element = nullptr;
    uint16_t type = 0;
    uint16_t length = 0;

    const uint8_t* Data() const { return AcpiElementData(element); }
    // The u32 data (the first four bytes for a longer element).
    uint32_t U32() const;
    // The text up to its zero, never beyond the data.
    std::string Text() const;
};

// Walks the n elements of a result buffer that holds `size` valid bytes.
// False when the header or any element (its header and the data it
// announces) runs past the end; `out` then holds the elements that fit.
bool AcpiReadElements(const uint8_t* buffer, size_t size, std::vector<AcpiElement>& out);
