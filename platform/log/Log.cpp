#include "log/Log.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "strings/Strings.h"

namespace plat {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

void WriteStderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void LogWrite(std::string_view text) {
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
    std::string text = VFormatC(fmt, ap);
    va_end(ap);
    LogWrite(text);
}

void SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

CapturingLogSink::CapturingLogSink() {
    std::lock_guard<std::mutex> lock(SinkMutex());
    m_previous = Sink();
    Sink() = [this](std::string_view text) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_text.append(text);
    };
}

CapturingLogSink::~CapturingLogSink() {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(m_previous);
}

std::vector<std::string> CapturingLogSink::Lines() const {
    std::lock_guard<std::mutex> l(m_mutex);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < m_text.size()) {
        size_t nl = m_text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(m_text.substr(start));
            break;
        }
        lines.push_back(m_text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

bool CapturingLogSink::Contains(std::string_view fragment) const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_text.find(fragment) != std::string::npos;
}

void CapturingLogSink::Clear() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_text.clear();
}

}  // namespace plat
