// The board's ACPI interface, reached through the automation object
// "hwexCom.axdata". The eight functions of LiroAcpi.h, with C linkage
// under their plain names, are the shared library libLiroAcpi.so for other
// programs, and dynamic symbols of the service's executable too (link it
// with liro_acpi_exports, see CMakeLists.txt). Each call makes the
// automation object afresh. LiroAcpi.h describes the result buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "LiroAcpi.h"
#include "automation/Automation.h"
#include "module/Module.h"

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
