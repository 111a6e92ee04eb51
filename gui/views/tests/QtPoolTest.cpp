// The end of a widget test program ends Qt's pool threads for good: a
// thread that Qt has let go but the system still runs, for the moment it
// takes to run its thread-local destructors, holds Qt's data of the thread,
// and the leak check at exit finds that data held by no thread it looks at.
#include <gtest/gtest.h>

#include <QThreadPool>

#include <chrono>
#include <thread>

#include "QtTestApp.h"
#include "QtThreads.h"

namespace {

// Rounds of work on the pool, as QImage's large conversions give it, each
// ended as the program's end ends them. A thread lingers only for a moment,
// so a round alone would seldom catch it.
TEST(QtPool, NoThreadOfThePoolOutlivesItsEnd) {
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
        ASSERT_TRUE(guitest::EndQtPoolThreads()) << "round " << round;
        ASSERT_EQ(testsupport::ThreadsNamed(testsupport::kPoolThreadName), 0) << "round " << round;
    }
}

}  // namespace
