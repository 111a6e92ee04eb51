// Which sound server the loopback capture records from, and as whom it
// connects.
//
// The service runs as root, with no audio environment of its own: the music
// it lights the LEDs to plays on the sound server of the user at the desk,
// the user of the active graphical session that logind names. That server
// answers the PulseAudio native protocol in the user's runtime folder
// (PipeWire's PulseAudio server too) and takes the user's credentials or
// the user's cookie. Both come from the capture helper, a child of the
// service that holds only the user's ids: it connects and reads the cookie
// as the user, and no thread of the service ever changes its ids.
#pragma once
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct SoundServer {
    // In libpulse's notation ("unix:/run/user/1000/pulse/native"); empty
    // for libpulse's own lookup (PULSE_SERVER, the client configuration).
    std::string address;
    // The user to connect as; none connects as the process is.
    std::optional<uid_t> uid;
    gid_t gid = 0;
    // The cookie to present; empty for libpulse's own.
    std::string cookieFile;

    bool operator==(const SoundServer&) const = default;
    // For log lines: "the sound server of user 1000 (unix:...)".
    std::string Describe() const;
};

// Where the capture learns the server of the moment. One lives while the
// capture thread runs; it is made and destroyed on that thread.
class SoundServerSource {
public:
    virtual ~SoundServerSource() = default;
    // The server to record from now; none while there is no user to record
    // for, with the reason in *why.
    virtual std::optional<SoundServer> Current(std::string* why) = 0;
};

// Makes a source; `changed` is called, on any thread and until the source
// is destroyed, whenever Current may answer otherwise.
using SoundServerFactory = std::function<std::unique_ptr<SoundServerSource>(std::function<void()> changed)>;

// libpulse's own lookup, as the process is; never changes.
std::unique_ptr<SoundServerSource> MakeOwnSoundServer();

// The service's choice: a server named in PULSE_SERVER is taken as it is
// (how tests and hand-started services name one). Otherwise, when logind
// answers on the system bus, the server of the active graphical session of
// seat0 (an x11, wayland or mir session of class "user"), followed through
// logind's signals on a bus thread of the source's own: its user's runtime
// folder, ids and cookie (~user/.config/pulse/cookie); none while no such
// session is active. Without logind, libpulse's own lookup.
std::unique_ptr<SoundServerSource> MakeDesktopSoundServer(std::function<void()> changed);
