// The Sicor mouse's profile library. A read (StartLoadData) or write
// (StartWriteData) of the 1536-byte profile memory runs a third of the way
// at each poll of its progress: GetLoadProcess / GetWriteProcess give the
// percentage, 100 when done, -1 when the mouse refused; a mouse that stays
// busy keeps the progress where it is. GetProfileData gives the memory as
// last read or written (a write reads it back), null before the first
// read that finished. Not meant for calls from several threads at once.
#include <array>

#include "FeatureLink.h"

namespace {

using sim::mouse::kChunk;
using sim::mouse::kChunks;
using sim::mouse::kProfileBytes;

constexpr size_t kChunksPerPoll = kChunks / 3;

struct Transfer {
    std::unique_ptr<plat::HidConnection> mouse;
    bool writing = false;
    size_t done = 0;     // chunks
    int progress = 0;    // what the last poll gave
    std::array<uint8_t, kProfileBytes> block{};
};

Transfer g_load, g_write;
std::array<uint8_t, kProfileBytes> g_data{};
bool g_haveData = false;

// One step of a transfer; the progress after it.
int Step(Transfer& t) {
    if (!t.mouse || t.progress == -1 || t.progress == 100) return t.progress;
    for (size_t n = 0; n < kChunksPerPoll && t.done < kChunks; ++n) {
        std::vector<uint8_t> answer;
        const uint8_t* data = t.writing ? t.block.data() + t.done * kChunk : nullptr;
        const uint8_t command = t.writing ? sim::mouse::kWriteChunk : sim::mouse::kReadChunk;
        if (!mouselink::Transfer(*t.mouse, command, static_cast<uint8_t>(t.done), data, data ? kChunk : 0, answer))
            return t.progress = -1;
        if (answer[3] == sim::mouse::kBusy) return t.progress;
        if (!t.writing) std::memcpy(t.block.data() + t.done * kChunk, answer.data() + 4, kChunk);
        ++t.done;
    }
    if (t.done < kChunks) return t.progress = static_cast<int>(t.done * 100 / kChunks);
    if (t.writing) {
        // The memory as it now stands on the mouse.
        Transfer back;
        back.mouse = std::move(t.mouse);
        for (int poll = 0; poll < 4 && back.progress != 100 && back.progress != -1; ++poll) Step(back);
        if (back.progress != 100) return t.progress = -1;
        g_data = back.block;
    } else {
        g_data = t.block;
    }
    g_haveData = true;
    t.mouse.reset();
    return t.progress = 100;
}

int Start(Transfer& t, const wchar_t* path, bool writing) {
    t = Transfer{};
    t.writing = writing;
    t.mouse = mouselink::Open(path);
    if (!t.mouse) t.progress = -1;
    return t.mouse ? 1 : 0;
}

}  // namespace

MOUSE_EXPORT int StartLoadData(const wchar_t* path) { return Start(g_load, path, false); }
MOUSE_EXPORT int StopLoadData() {
    g_load = Transfer{};
    return 1;
}
MOUSE_EXPORT int GetLoadProcess() { return Step(g_load); }

MOUSE_EXPORT int StartWriteData(const wchar_t* path, const uint8_t* current, const uint8_t* fresh) {
    (void)current;
    if (!fresh) return 0;
    const int started = Start(g_write, path, true);
    std::memcpy(g_write.block.data(), fresh, kProfileBytes);
    return started;
}
MOUSE_EXPORT int StopWriteData() {
    g_write = Transfer{};
    return 1;
}
MOUSE_EXPORT int GetWriteProcess() { return Step(g_write); }

MOUSE_EXPORT const uint8_t* GetProfileData() { return g_haveData ? g_data.data() : nullptr; }

MOUSE_EXPORT uint8_t GetProfileNumber(const wchar_t* path) {
    std::vector<uint8_t> a;
    return mouselink::Command(path, sim::mouse::kProfileNumber, nullptr, 0, &a) ? a[4] : 0xFF;
}

MOUSE_EXPORT int EnableSetting(const wchar_t* path) { return mouselink::Command(path, sim::mouse::kEnable) ? 1 : 0; }

MOUSE_EXPORT int PreViewLED(const wchar_t* path, const uint8_t* frame, int) {
    return frame && mouselink::Command(path, sim::mouse::kPreview, frame, 9) ? 1 : 0;
}

MOUSE_EXPORT int SetLEDSYNCFRAME(const wchar_t* path, int frame) { return mouselink::SetFrame(path, frame); }
MOUSE_EXPORT int GetLEDSYNCFRAME(const wchar_t* path) { return mouselink::GetFrame(path); }
