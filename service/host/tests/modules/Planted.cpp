// What another user would drop in the place of a library of the service:
// it notes in the file that LIRO_PLANTED_MARKER names that it was loaded,
// as soon as it is.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void NoteTheLoad() {
    const char* marker = std::getenv("LIRO_PLANTED_MARKER");
    if (!marker) return;
    if (std::FILE* f = std::fopen(marker, "a")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
    }
}
