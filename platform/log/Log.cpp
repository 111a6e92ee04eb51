/*
 * Passes each message to one process-wide sink, or to stderr while that sink is empty. The wide
 * and printf-style calls convert their input first and then join the same path; the debug calls
 * first ask a switch cached from the environment. A capturing sink takes the shared slot for its
 * lifetime and then hands it back.
 */
#include "log/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "strings/Strings.h"

namespace plat {
namespace {

// Never destroyed, so that a line logged from a static destructor or a late
// thread still finds them.
std::mutex& SinkMutex() {
    static auto* m = new std::mutex;
    return *m;
}

LogSink& Sink() {
    static auto* sink = new LogSink;
    return *sink;
}

void WriteStderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        // A signal before any byte went out means a retry; any other error, or a zero result,
        // drops the rest of the message.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void LogWrite(std::string_view text) {
    // Copied under the lock but called outside it, so a sink may itself log or replace the sink
    // without blocking on SinkMutex. Several threads may therefore run the same sink at once.
    LogSink sink;
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        sink = Sink();
    }
    if (sink)
        sink(text);
    else
        WriteStderr(text);
}

void LogWrite(std::wstring_view text) { LogWrite(WideToUtf8(text)); }

void LogPrintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    LogWrite(VFormatC(fmt, ap));
    va_end(ap);
}

namespace {

// -1 until the environment was read.
std::atomic<int> g_debugSwitch{-1};

bool ReadDebugSwitch() {
    const char* value = std::getenv("LIRO_DEBUG");
    const bool on = value && std::strcmp(value, "1") == 0;
    g_debugSwitch.store(on ? 1 : 0, std::memory_order_relaxed);
    return on;
}

}  // namespace

bool DebugLogging() {
    // Relaxed order is enough because the value guards no other data. Threads that see -1 together
    // each read the environment.
    const int on = g_debugSwitch.load(std::memory_order_relaxed);
    return on < 0 ? ReadDebugSwitch() : on != 0;
}

void RereadDebugSwitch() { ReadDebugSwitch(); }

void LogDebugPrintf(const char* fmt, ...) {
    if (!DebugLogging()) return;
    va_list ap;
    va_start(ap, fmt);
    LogWrite(VFormatC(fmt, ap));
    va_end(ap);
}

void LogDebugWrite(std::string_view text) {
    if (DebugLogging()) LogWrite(text);
}

void LogDebugWrite(std::wstring_view text) {
    if (DebugLogging()) LogWrite(text);
}

void SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

// The sink holds the buffer by shared_ptr: a writer that copied the sink just
// before this object went away still appends to live memory.
CapturingLogSink::CapturingLogSink() : m_buffer(std::make_shared<Buffer>()) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    m_previous = Sink();
    Sink() = [buffer = m_buffer](std::string_view text) {
        std::lock_guard<std::mutex> l(buffer->mutex);
        // The joined text lets Lines and Contains look across message borders, which the separate
        // copies preserve for Messages.
        buffer->text.append(text);
        buffer->messages.emplace_back(text);
    };
}

// Puts back what was installed at construction, whatever is there now, so nested captures must end
// in reverse order.
CapturingLogSink::~CapturingLogSink() {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(m_previous);
}

std::vector<std::string> CapturingLogSink::Lines() const {
    std::lock_guard<std::mutex> l(m_buffer->mutex);
    const std::string& text = m_buffer->text;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        // Newlines are dropped and empty lines kept: "a\n\nb\n" gives "a", "" and "b".
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> CapturingLogSink::Messages() const {
    std::lock_guard<std::mutex> l(m_buffer->mutex);
    return m_buffer->messages;
}

bool CapturingLogSink::Contains(std::string_view fragment) const {
    std::lock_guard<std::mutex> l(m_buffer->mutex);
    return m_buffer->text.find(fragment) != std::string::npos;
}

void CapturingLogSink::Clear() {
    std::lock_guard<std::mutex> l(m_buffer->mutex);
    m_buffer->text.clear();
    m_buffer->messages.clear();
}

}  // namespace plat
