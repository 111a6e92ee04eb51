// What the capture logs of what its sound server and its helper tell it:
// neither is the service's, so every text of theirs is cut to a sane length
// with its control characters escaped before it stands in a line, each kind
// of line is told once until what it says changes, and no kind gives more
// than a few lines a minute whatever it says.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// The longest text of a peer that a log line holds.
constexpr size_t kLogTextBytes = 160;

// The text as it may stand in a log line: at most maxBytes of it, then
// "..."; every byte outside printable ASCII as \xNN. A text made so stays
// as it is when it is made so again within a longer bound.
std::string LogSafe(const std::string& text, size_t maxBytes = kLogTextBytes);

// One kind of line. The lines of one cause are those that are the same, or,
// for a kind that says so, the same but for their figures, so that "not
// answered for 3001 ms" and "for 3250 ms" are one cause.
class CaptureLogGate {
public:
    static constexpr uint32_t kLinesPerMinute = 6;
    static constexpr uint32_t kMinuteMs = 60000;
    enum class Cause { Text, TextButFigures };

    // Remembers the causes of the last `causes` lines told: with one, every
    // change is told.
    explicit CaptureLogGate(size_t causes = 1, Cause cause = Cause::Text)
        : m_capacity(causes ? causes : 1), m_cause(cause) {}

    // Logs the line (and a newline) unless its cause was told since the
    // last Forget, or this kind has told kLinesPerMinute lines in the last
    // minute of the clock; the next line told says how many were held back
    // meanwhile. True when it was logged.
    bool Tell(const std::string& line);
    // Every cause may be told again.
    void Forget() { m_told.clear(); }

private:
    size_t m_capacity;
    Cause m_cause;
    std::deque<std::string> m_told;
    bool m_windowOpen = false;
    uint32_t m_windowTick = 0;
    uint32_t m_inWindow = 0;
    uint32_t m_heldBack = 0;
};
