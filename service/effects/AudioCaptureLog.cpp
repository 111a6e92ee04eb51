/*
 * Makes foreign text fit for a log line and decides whether a line is logged at all. Tell first
 * drops a line whose cause is still remembered, then counts the others against a one-minute
 * window; only a line that passes both is remembered and printed.
 */
#include "AudioCaptureLog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "clock/Clock.h"
#include "log/Log.h"

std::string LogSafe(const std::string& text, size_t maxBytes) {
    std::string out;
    const size_t n = std::min(text.size(), maxBytes);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            // Room for four characters and the terminator: a newline becomes \x0a and cannot break
            // the line.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    if (text.size() > maxBytes) out += "...";
    return out;
}

namespace {

std::string WithoutFigures(const std::string& line) {
    std::string cause;
    for (char c : line) {
        // A run of digits gives one '#', so 950 and 3001 leave the same cause.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            cause += c;
        else if (cause.empty() || cause.back() != '#')
            cause += '#';
    }
    return cause;
}

}  // namespace

bool CaptureLogGate::Tell(const std::string& line) {
    const std::string cause = m_cause == Cause::TextButFigures ? WithoutFigures(line) : line;
    if (std::find(m_told.begin(), m_told.end(), cause) != m_told.end()) return false;
    const uint32_t now = plat::GetClock().TickMs();
    // The unsigned difference stays right when the tick count wraps.
    if (!m_windowOpen || now - m_windowTick >= kMinuteMs) {
        m_windowOpen = true;
        m_windowTick = now;
        m_inWindow = 0;
    }
    if (m_inWindow >= kLinesPerMinute) {
        // The cause is not remembered here, so the same line can still be told in a later window.
        ++m_heldBack;
        return false;
    }
    ++m_inWindow;
    m_told.push_back(cause);
    if (m_told.size() > m_capacity) m_told.pop_front();
    if (m_heldBack) {
        plat::LogPrintf("%s (%u more lines of this kind were not logged)\n", line.c_str(), m_heldBack);
        m_heldBack = 0;
    } else {
        plat::LogPrintf("%s\n", line.c_str());
    }
    return true;
}
