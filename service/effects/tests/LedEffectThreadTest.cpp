// The worker thread shared by the executers: the frame loop on the calling
// thread, then starting, stopping and joining on a fake clock.
#include "LedEffectThread.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "WaitRecordingClock.h"

namespace {

// The loop without a thread: frames follow one another at the pauses they
// answer, numbered from 0, until a step answers the end.
TEST(FrameLoop, RunsFramesUntilAStepAnswersTheEnd) {
    testsupport::WaitRecordingClock clock(500);
    plat::ScopedClock scoped(clock);
    FrameLoop loop;
    std::vector<FrameTime> seen;
    loop.Run(0, [&](const FrameTime& t) -> NextFrame {
        seen.push_back(t);
        if (seen.size() == 3) return kEndThread;
        return 0;
    });
    ASSERT_EQ(seen.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].number, i);
        EXPECT_EQ(seen[i].tickMs, 500u);
    }
    EXPECT_EQ(clock.Waits(), (std::vector<uint32_t>{0, 0, 0}));
}

// A Stop on an idle loop leaves the event set: the loop ends at its first
// wait without a frame. Start resets it, so the next thread is not ended by
// it.
TEST(FrameLoop, AStopLeftOverEndsTheLoopButNotTheNextStart) {
    FrameLoop loop;
    loop.Stop();
    int frames = 0;
    loop.Run(0, [&](const FrameTime&) -> NextFrame {
        ++frames;
        return kEndThread;
    });
    EXPECT_EQ(frames, 0);

    loop.Stop();
    std::atomic<int> threadFrames{0};
    ASSERT_TRUE(loop.Start(0, [&](const FrameTime&) -> NextFrame {
        ++threadFrames;
        return kEndThread;
    }));
    ASSERT_TRUE(loop.AwaitNoThread());
    EXPECT_EQ(threadFrames.load(), 1);
}

class FrameLoopThreads : public ::testing::Test {
protected:
    testsupport::WaitRecordingClock clock;
    plat::ScopedClock scoped{clock};
    std::atomic<int> frames{0};

    FrameStep Counting(uint32_t pause) {
        return [this, pause](const FrameTime&) -> NextFrame {
            ++frames;
            return pause;
        };
    }
};

TEST_F(FrameLoopThreads, StartWhileRunningDoesNothingAndStopJoins) {
    FrameLoop loop;
    ASSERT_TRUE(loop.Start(10, Counting(10)));
    EXPECT_FALSE(loop.Start(10, Counting(10)));
    EXPECT_TRUE(loop.IsRunning());
    EXPECT_EQ(loop.ThreadsAlive(), 1);

    ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    loop.Stop();
    EXPECT_FALSE(loop.IsRunning());
    EXPECT_EQ(loop.ThreadsAlive(), 0);
    EXPECT_EQ(clock.Fake().Waiters(), 0u);
    EXPECT_EQ(frames.load(), 0);
}

// A thread that ends by itself keeps the running marker: a second Start
// without a Stop does nothing; after a Stop the next Start runs again.
TEST_F(FrameLoopThreads, AThreadThatEndsByItselfKeepsTheMarkerUntilStop) {
    FrameLoop loop;
    auto once = [this](const FrameTime&) -> NextFrame {
        ++frames;
        return kEndThread;
    };
    ASSERT_TRUE(loop.Start(0, once));
    ASSERT_TRUE(loop.AwaitNoThread());
    EXPECT_TRUE(loop.IsRunning());
    EXPECT_FALSE(loop.Start(0, once));
    loop.Stop();
    ASSERT_TRUE(loop.Start(0, once));
    ASSERT_TRUE(loop.AwaitNoThread());
    EXPECT_EQ(frames.load(), 2);
}

// A step that stops its own loop only signals: the thread ends at its next
// wait, and the owner's next Start joins it and starts one new thread.
TEST_F(FrameLoopThreads, AStopFromAFrameStepEndsTheThreadAtItsNextWait) {
    FrameLoop loop;
    ASSERT_TRUE(loop.Start(0, [&](const FrameTime&) -> NextFrame {
        ++frames;
        loop.Stop();
        return 50;
    }));
    ASSERT_TRUE(loop.AwaitNoThread());
    EXPECT_EQ(frames.load(), 1);
    EXPECT_FALSE(loop.IsRunning());
    ASSERT_TRUE(loop.Start(50, Counting(50)));
    EXPECT_EQ(loop.ThreadsAlive(), 1);
    loop.Stop();
    EXPECT_EQ(loop.ThreadsAlive(), 0);
}

// Destroying a running loop stops and joins its thread.
TEST_F(FrameLoopThreads, DestructionJoinsTheThread) {
    {
        FrameLoop loop;
        ASSERT_TRUE(loop.Start(33, Counting(50)));
        ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    }
    EXPECT_EQ(clock.Fake().Waiters(), 0u);
    EXPECT_EQ(frames.load(), 0);
}

}  // namespace
