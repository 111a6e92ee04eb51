/* The board's ACPI interface, for other programs: libLiroAcpi.so, which
 * lies beside LiroService (and whose eight functions the service exports
 * too). C and C++. Each function returns 1 on success and 0 on failure.
 *
 * Result buffers (what AcpiGGrp and AcpiCallMethod return), little-endian:
 *   +0 u32 not used, +4 u32 element count n, +8 n elements back to back.
 * Element: +0 u16 type (not used), +2 u16 data length L, +4 data (a u32
 * when L <= 4, else L bytes; texts end with a zero). The next element
 * starts 12 bytes on when L <= 4, L + 8 bytes on otherwise. On entry *size
 * is the buffer's size; on return, the bytes written. */
#ifndef LIRO_ACPI_H
#define LIRO_ACPI_H

#include <stdint.h>

#define LIRO_ACPI_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the interface. */
LIRO_ACPI_API int AcpiInit(void);
/* The value of a setup item. */
LIRO_ACPI_API int AcpiGetItem(uint32_t id, uint32_t* value);
/* The value of a setup item for a parameter. */
LIRO_ACPI_API int AcpiGetItemEx(uint32_t id, uint32_t parameter, uint32_t* value);
/* Sets a setup item. */
LIRO_ACPI_API int AcpiSetItem(uint32_t id, uint32_t value, uint32_t flags);
/* Sets a setup item from a buffer; the first argument is not used. */
LIRO_ACPI_API int AcpiSetItemBuffer(uint32_t unused, uint32_t id, uint8_t* buffer, uint32_t* size);
/* The board's description, as a result buffer. */
LIRO_ACPI_API int AcpiMbif(uint8_t* buffer, uint32_t* size);
/* The items of a group, as a result buffer. */
LIRO_ACPI_API int AcpiGGrp(uint32_t group, uint8_t* buffer, uint32_t* size);
/* Calls a method of the board's interface; a result buffer. */
LIRO_ACPI_API int AcpiCallMethod(uint32_t* argument, uint8_t* buffer, uint32_t* size);

#ifdef __cplusplus
}
#endif

#endif
