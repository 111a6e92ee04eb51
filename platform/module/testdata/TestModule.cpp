// A loadable module for the loader's tests: one exported C function.
#include <cstring>

extern "C" __attribute__((visibility("default"))) int LiroTestModuleAnswer() {
    // Uses libc, so that the module has a dependency whose exports must not
    // count as the module's own.
    return static_cast<int>(std::strlen("forty-two")) + 33;
}
