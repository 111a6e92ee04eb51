// The sound-server side of the loopback capture. AudioCapture drives one
// backend from its capture thread: connect, look up the default output,
// record its monitor, and pump the server's events. The PulseAudio backend
// is the real one; unit tests plug in a scripted one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "SoundServer.h"

// Packet flag: the server had no data for this stretch; the packet holds
// zeros in its place.
constexpr uint32_t kCapturePacketSilent = 0x2;

// What a backend reports while it is pumped. Called on the capture thread,
// from inside Pump.
class AudioCaptureEvents {
public:
    virtual ~AudioCaptureEvents() = default;
    // One packet of 2-channel s16le frames at 48000 Hz (4 bytes a frame).
    // The data is valid only during the call.
    virtual void OnBackendPacket(const uint8_t* data, uint32_t frames, uint32_t flags) = 0;
    // The server's default output changed; the name is the new default
    // ("" when there is none).
    virtual void OnDefaultDeviceChanged(const std::string& sink) = 0;
    // While a pump gathers: whether the frames delivered so far leave the
    // receiver waiting for more. Once they do not, the pump takes no more
    // of what the server sent and looks for nothing more (the rest waits
    // for the next pump).
    virtual bool WantsMoreFrames() const { return true; }
};

class AudioCaptureBackend {
public:
    enum class PumpResult {
        Ok,              // events dispatched, or the wait timed out, or Wake
        StreamEnded,     // the recording stream failed or was ended by the server
        ConnectionLost,  // the connection to the server is gone
    };

    virtual ~AudioCaptureBackend() = default;

    // Everything below but Interrupt is called on the capture thread only.

    // Connects to the server, as its user when it names one; false when it
    // cannot be reached, with the reason in *error.
    virtual bool Connect(AudioCaptureEvents& events, const SoundServer& server, std::string* error) = 0;
    virtual void Disconnect() = 0;
    // The default output known to the connection ("" when there is none).
    virtual std::string DefaultSink() = 0;
    // Starts recording the monitor of the named output: 2 channels,
    // 48000 Hz, s16le, in fragments of at most AudioCapture::kFragmentFrames
    // (a server that renders in smaller pieces sends those as they come).
    // False when it cannot start.
    virtual bool OpenStream(const std::string& sink) = 0;
    virtual void CloseStream() = 0;
    // How Pump waits.
    enum class PumpWait {
        Events,  // until the server's first event, at most the time-out
        Gather,  // the whole time-out, the server's events gathering meanwhile;
                 // then taken until the receiver wants no more frames
    };
    // Waits as told, at most timeoutMs, then dispatches every event that
    // has come.
    virtual PumpResult Pump(uint32_t timeoutMs, PumpWait wait) = 0;

    // Any thread: from now until ClearInterrupt, Connect and OpenStream
    // fail and Pump returns at once, also when one of them is waiting.
    // Used to stop the capture thread.
    virtual void Interrupt() = 0;
    virtual void ClearInterrupt() = 0;
    // Any thread: the Pump in progress, or else the next one, returns at
    // once.
    virtual void Wake() = 0;

    // Capture thread, before Connect: a Pump that waits for the server's
    // events also ends when fd has input or is hung up, so that one thread
    // waits on the server and on a descriptor of its own. A backend without
    // a descriptor of its own ignores it.
    virtual void WakeOnInput(int fd) { (void)fd; }
};

// The libpulse backend, in this process and as its user: a server of
// another user is refused without reading or reaching anything of it.
// It never spawns a server; serverTimeoutMs is its longest wait for one
// answer of the server.
std::unique_ptr<AudioCaptureBackend> CreatePulseCaptureBackend(uint32_t serverTimeoutMs = 5000);

// The service's backend: the capture helper program, started for each
// connection in a child that holds only the server user's ids (its uid,
// gid and groups, with the user's home and runtime folder), connects and
// records, and hands the samples back over a socket pair. A helper that
// ends, sends what is no message of its own, stops answering or cannot
// connect is taken as silence, logged once, and started again after a pause
// that doubles while helpers keep failing. The helper is its user's
// process: it is waited for only a bounded while, read no faster than a
// real stream sends, and can start no process of its own.
struct CaptureHelperOptions {
    // The helper program; empty for LiroCaptureHelper in the program
    // folder. It must pass plat::OpenTrustedFile.
    std::string program;
    // The helper's longest wait for one answer of the server.
    uint32_t serverTimeoutMs = 5000;
    // The pause before a failed helper is started again: the first, the
    // longest, and how long a helper must have run for the next failure to
    // count as a first one again.
    uint32_t firstPauseMs = 1000;
    uint32_t maxPauseMs = 30000;
    uint32_t steadyMs = 30000;
};
std::unique_ptr<AudioCaptureBackend> CreateHelperCaptureBackend(CaptureHelperOptions options = {});
