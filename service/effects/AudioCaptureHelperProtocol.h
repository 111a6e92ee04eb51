// What the service and its capture helper say to each other over their
// socket pair (SOCK_SEQPACKET, the helper's descriptor 3): one message per
// packet, a header and, for some kinds, a payload right behind it.
//
// The helper is connected when it starts (or says why not); then it opens
// and closes the recording stream as the service tells it, and runs the
// sound server's main loop on its own: what the server delivers goes to
// the service as it comes, or, once the service asks for it, gathered for
// a time and sent in one message. A round of the loop ends with kPumped,
// at least once a kHeartbeatMs, so that the service knows the helper lives.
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
    kPumped,           // a: AudioCaptureBackend::PumpResult; a round's last frames as kPacket's
    // Service to helper.
    kOpen = 100,       // payload: the output whose monitor to record; gathers nothing
    kClose,            // no answer
    kGather,           // while the stream runs, gather blocks of b ms (0: none), the next due in a ms
};

// Longest time between two messages of a helper that runs.
constexpr uint32_t kHeartbeatMs = 1000;
// The longest gathering time the helper takes.
constexpr uint32_t kMaxGatherMs = 1000;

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
