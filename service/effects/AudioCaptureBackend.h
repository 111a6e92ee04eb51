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
        Gather,  // the whole time-out, the server's events gathering meanwhile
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
};

// The libpulse backend. It never spawns a server.
std::unique_ptr<AudioCaptureBackend> CreatePulseCaptureBackend();
