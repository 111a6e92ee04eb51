// Process-wide log sink. Everything the service would have sent to a
// debugger goes through here; by default lines go to stderr.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

using LogSink = std::function<void(std::string_view)>;

// Writes one message as given (callers add their own "\n").
void LogWrite(std::string_view text);
void LogWrite(std::wstring_view text);
// printf-style convenience; formats in the C locale.
void LogPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The debug switch: LIRO_DEBUG=1 in the environment, read once, when the
// switch is first asked for. The lines that would come with every frame of
// an effect, or every step of a request, are written only while it is on.
bool DebugLogging();
// Reads LIRO_DEBUG again (for a test that changes the environment).
void RereadDebugSwitch();
// LogPrintf and LogWrite while the debug switch is on; nothing otherwise.
void LogDebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogDebugWrite(std::string_view text);
void LogDebugWrite(std::wstring_view text);

// Replaces the sink; an empty function restores the stderr sink.
void SetLogSink(LogSink sink);

// Installs itself for its lifetime and keeps every message, split into
// lines, and as it came. Restores the previous sink when destroyed.
class CapturingLogSink {
public:
    CapturingLogSink();
    ~CapturingLogSink();
    CapturingLogSink(const CapturingLogSink&) = delete;
    CapturingLogSink& operator=(const CapturingLogSink&) = delete;

    std::vector<std::string> Lines() const;
    // Each message as one call of the sink had it.
    std::vector<std::string> Messages() const;
    bool Contains(std::string_view fragment) const;
    void Clear();

private:
    struct Buffer {
        std::mutex mutex;
        std::string text;
        std::vector<std::string> messages;
    };
    std::shared_ptr<Buffer> m_buffer;
    LogSink m_previous;
};

}  // namespace plat
