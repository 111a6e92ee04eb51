/*
 * Exercises the log through its public calls, while swapping state that the whole process shares:
 * the sink, descriptor 2, LIRO_DEBUG and the locale. Tests put back or reset what they changed,
 * because a later one may run in the same process. The last two run several writer threads, to
 * check that messages stay whole and that a sink can be removed while in use.
 */
#include "log/Log.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace {

using ::testing::ElementsAre;

// Sends fd 2 into a file for its lifetime.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        // A second descriptor keeps the original stderr open, so that the destructor can point fd
        // 2 back at it.
        m_saved = ::dup(STDERR_FILENO);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrToFile() {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved;
};

TEST(Log, GoesToStderrWithoutASinkAndAfterTheSinkIsCleared) {
    testsupport::TempDir dir;
    std::vector<std::string> custom;
    {
        StderrToFile redirect(dir.File("err"));
        plat::LogWrite("first line\n");
        plat::SetLogSink([&](std::string_view text) { custom.emplace_back(text); });
        plat::LogWrite("to the sink\n");
        plat::SetLogSink({});
        plat::LogWrite(std::wstring_view(L"Gr\u00fc\u00dfe\n"));
    }
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one.
    EXPECT_EQ(testsupport::ReadFile(dir.File("err")), "first line\nGr\xC3\xBC\xC3\x9F" "e\n");
    EXPECT_THAT(custom, ElementsAre("to the sink\n"));
}

TEST(Log, CapturingSinkSplitsLinesAndRestoresThePreviousSink) {
    // Stands in as the previous sink. It must see only "after", so what inner captured was not
    // passed on to it.
    plat::CapturingLogSink outer;
    {
        plat::CapturingLogSink inner;
        plat::LogWrite("a\nb\n");
        plat::LogWrite("partial");
        EXPECT_THAT(inner.Lines(), ElementsAre("a", "b", "partial"));
        EXPECT_THAT(inner.Messages(), ElementsAre("a\nb\n", "partial"));
        // The fragment spans two messages, so it is found only in the joined text.
        EXPECT_TRUE(inner.Contains("b\npart"));
        inner.Clear();
        EXPECT_TRUE(inner.Lines().empty());
    }
    plat::LogWrite("after\n");
    EXPECT_THAT(outer.Lines(), ElementsAre("after"));
}

// LIRO_DEBUG=1 and nothing else turns the debug lines on.
TEST(Log, DebugLinesNeedTheSwitch) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"yes", false}, {"1", true}};
    for (const Case& c : cases) {
        if (c.value)
            ::setenv("LIRO_DEBUG", c.value, 1);
        else
            ::unsetenv("LIRO_DEBUG");
        // Without this the value cached by an earlier case would decide.
        plat::RereadDebugSwitch();
        plat::CapturingLogSink capture;
        plat::LogDebugPrintf("frame %d\n", 7);
        EXPECT_EQ(plat::DebugLogging(), c.on) << (c.value ? c.value : "unset");
        EXPECT_EQ(capture.Lines(), c.on ? std::vector<std::string>{"frame 7"} : std::vector<std::string>{})
            << (c.value ? c.value : "unset");
    }
    ::unsetenv("LIRO_DEBUG");
    plat::RereadDebugSwitch();
}

// The switch is read once: a change of the environment after that does not
// turn it on or off, until it is read again.
TEST(Log, TheDebugSwitchIsReadOnce) {
    ::setenv("LIRO_DEBUG", "1", 1);
    plat::RereadDebugSwitch();
    ::unsetenv("LIRO_DEBUG");
    // The variable is gone by now; the cached value still answers.
    EXPECT_TRUE(plat::DebugLogging());
    plat::RereadDebugSwitch();
    EXPECT_FALSE(plat::DebugLogging());
    ::setenv("LIRO_DEBUG", "1", 1);
    EXPECT_FALSE(plat::DebugLogging());
    ::unsetenv("LIRO_DEBUG");
    plat::RereadDebugSwitch();
}

TEST(Log, PrintfFormatsInTheCLocale) {
    // Copied into a string because a later setlocale call may overwrite the storage it returns.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    plat::CapturingLogSink capture;
    // A German locale writes the decimal point as a comma, so formatting by the current locale
    // would give "level 1,5, 80%".
    plat::LogPrintf("level %.1f, %d%%\n", 1.5, 80);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_THAT(capture.Lines(), ElementsAre("level 1.5, 80%"));
}

TEST(Log, ConcurrentWritesKeepEveryMessageWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    plat::CapturingLogSink capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) plat::LogPrintf("thread %d line %d\n", t, i);
        });
    for (auto& th : threads) th.join();

    // The line number expected next from each thread. Threads may interleave freely, but the lines
    // of one thread must count 0, 1, 2 and so on.
    std::vector<int> next(kThreads, 0);
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const auto& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // Rebuilding the line catches trailing text, which sscanf would ignore after the second
        // number.
        ASSERT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i));
        ASSERT_EQ(i, next[t]++) << "lines of one thread out of order";
    }
}

// Writers that picked up a capturing sink just before it went away must not
// touch freed memory (AddressSanitizer reports it if they do).
TEST(Log, CapturingSinkCanGoAwayWhileOthersWrite) {
    std::atomic<bool> stop{false};
    // Discards what the writers send between two captures, which would otherwise flood stderr.
    plat::SetLogSink([](std::string_view) {});
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop.load()) plat::LogWrite("x\n");
        });
    // On the heap, so that freed sinks are not reused at once.
    for (int i = 0; i < 5000; ++i) {
        auto capture = std::make_unique<plat::CapturingLogSink>();
        plat::LogWrite("mine\n");
        // The writers' lines may land in the same buffer, so only the presence of this message is
        // checked, not the whole content.
        EXPECT_TRUE(capture->Contains("mine"));
    }
    stop.store(true);
    // Joined before the sink is cleared, so no writer falls back to stderr, and before stop, which
    // they hold by reference, goes out of scope.
    for (auto& th : writers) th.join();
    plat::SetLogSink({});
}

}  // namespace
