// A library that a module for the loader's tests needs from its own folder.
extern "C" __attribute__((visibility("default"))) int LiroTestNeededPart() { return 40; }
