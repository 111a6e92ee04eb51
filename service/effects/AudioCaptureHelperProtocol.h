// What the service and its capture helper say to each other over their
// socket pair (SOCK_SEQPACKET, the helper's descriptor 3): one message per
// packet, a header and, for some kinds, a payload right behind it.
//
// The service asks, the helper answers. The helper is connected when it
// starts (or says why not); then it opens and closes the recording stream
// and pumps the sound server as the service tells it, sending what the
// server delivered during a pump before the pump's answer.
#pragma once
#include <cstdint>

namespace capturehelper {

enum MessageType : uint32_t {
    // Helper to service.
    kConnected = 1,    // payload: the server's default output
    kConnectFailed,    // payload: why
    kPacket,           // a: frames, b: packet flags; payload: frames x 4 bytes
    kDefaultChanged,   // payload: the new default output
    kOpened,           // a: 1 when the stream runs
    kPumped,           // a: AudioCaptureBackend::PumpResult; the pump's last frames as kPacket's
    // Service to helper.
    kOpen = 100,       // payload: the output whose monitor to record
    kClose,            // no answer
    kPump,             // a: time-out in ms, b: AudioCaptureBackend::PumpWait
};

struct Header {
    uint32_t type;
    uint32_t a;
    uint32_t b;
};

// The largest message either side sends: a header and this many frames.
constexpr uint32_t kMaxMessageFrames = 12000;
constexpr uint32_t kMaxMessageBytes = sizeof(Header) + kMaxMessageFrames * 4;
// The helper's end of the pair.
constexpr int kHelperSocketFd = 3;

}  // namespace capturehelper
