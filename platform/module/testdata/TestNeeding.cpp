// A module for the loader's tests that needs a library beside it (its
// RUNPATH is "$ORIGIN").
extern "C" int LiroTestNeededPart();

extern "C" __attribute__((visibility("default"))) int LiroTestNeedingAnswer() { return LiroTestNeededPart() + 2; }
