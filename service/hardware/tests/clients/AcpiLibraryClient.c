/* Another program's use of the ACPI library: loads the library that the
 * first argument names, resolves the eight functions, and calls AcpiInit
 * and AcpiGetItem for the item that the second argument names (hex).
 * Prints one line per step; the exit code is 0 when every step worked. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "LiroAcpi.h"

int main(int argc, char** argv) {
    static const char* const names[] = {"AcpiInit", "AcpiGetItem", "AcpiGetItemEx", "AcpiSetItem",
                                        "AcpiSetItemBuffer", "AcpiMbif", "AcpiGGrp", "AcpiCallMethod"};
    if (argc != 3) {
        fprintf(stderr, "usage: acpi_library_client LIBRARY ITEM\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        printf("dlopen: %s\n", dlerror());
        return 1;
    }
    int missing = 0;
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (!dlsym(library, names[i])) {
            printf("missing %s\n", names[i]);
            missing = 1;
        }
    }
    if (missing) return 1;
    printf("resolved 8\n");
    __typeof__(AcpiInit)* init = (__typeof__(AcpiInit)*)dlsym(library, "AcpiInit");
    __typeof__(AcpiGetItem)* getItem = (__typeof__(AcpiGetItem)*)dlsym(library, "AcpiGetItem");
    const int initialised = init();
    printf("AcpiInit %d\n", initialised);
    uint32_t value = 0;
    const int got = getItem((uint32_t)strtoul(argv[2], NULL, 16), &value);
    printf("AcpiGetItem %d %u\n", got, value);
    dlclose(library);
    return initialised == 1 && got == 1 ? 0 : 1;
}
