// A headset library for the loader's and the controller's unit tests: it
// notes every call as text and answers from two presence switches. Built
// without LEDEffectReset, and (FAKE_AUDIO_NO_FRAME) without SetLEDFrame.
#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
std::string g_calls;
bool g_present[2] = {true, true};
// Call sites pass only the numbers their format uses; the -1 defaults fill the rest, and snprintf
// ignores surplus arguments. SetLEDColor(0, 255, 0, 10) adds "SetLEDColor 0 255 0 10;" to the log.
void Note(const char* fmt, int a, int b = -1, int c = -1, int d = -1) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    std::lock_guard<std::mutex> l(g_mutex);
    g_calls += buf;
    g_calls += ';';
}
// An index other than 0 or 1 counts as absent and never reaches the array.
bool Present(int device) { return device == 0 || device == 1 ? g_present[device] : false; }
}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The pointer leads into g_calls itself, so a caller copies the text before the next noted call or
// reset changes it.
FAKE_EXPORT const char* FakeAudioCalls() { return g_calls.c_str(); }
FAKE_EXPORT void FakeAudioReset(int headset, int mic) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_calls.clear();
    g_present[0] = headset != 0;
    g_present[1] = mic != 0;
}
FAKE_EXPORT bool GetLEDDevice(int d) { Note("GetLEDDevice %d", d); return Present(d); }
// Succeeds whatever the presence switches say, unlike the other calls.
FAKE_EXPORT bool DisconnectLEDDevice(int d) { Note("DisconnectLEDDevice %d", d); return true; }
FAKE_EXPORT bool SetLEDEffect(int d, int e) { Note("SetLEDEffect %d %d", d, e); return Present(d); }
// The effect is written even when the device is absent; only the return value tells the two apart.
FAKE_EXPORT bool GetLEDEffect(int d, int* e) { Note("GetLEDEffect %d", d); if (e) *e = 1; return Present(d); }
FAKE_EXPORT bool SetLEDColor(int d, int r, int g, int b) { Note("SetLEDColor %d %d %d %d", d, r, g, b); return Present(d); }
// The colour outputs stay untouched, so a caller keeps whatever it had put there.
FAKE_EXPORT bool GetLEDColor(int d, int*, int*, int*) { Note("GetLEDColor %d", d); return Present(d); }
FAKE_EXPORT bool SetLEDOFF(int d) { Note("SetLEDOFF %d", d); return Present(d); }
FAKE_EXPORT bool GetLEDFrame(int d, int* f) { Note("GetLEDFrame %d", d); if (f) *f = 42; return Present(d); }
#ifndef FAKE_AUDIO_NO_FRAME
FAKE_EXPORT bool SetLEDFrame(int d, int f) { Note("SetLEDFrame %d %d", d, f); return Present(d); }
#endif
