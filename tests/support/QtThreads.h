// The threads that Qt starts on its own, by the names the system has for
// them. Qt ends such a thread in two steps: its wait returns once the
// thread has left Qt's code, and the system thread (detached) ends a moment
// later, after its thread-local destructors, one of which frees Qt's data
// of the thread. A leak check in that moment finds that data held by no
// thread it looks at; so a test program waits until the system has ended
// them.
#pragma once
#include <chrono>

namespace testsupport {

inline constexpr char kPoolThreadName[] = "Thread (pooled)";
inline constexpr char kBusThreadName[] = "QDBusConnection";

// How many threads of the name this process has.
int ThreadsNamed(const char* name);
// Waits, at most `bound`, until the process has no thread of the name;
// false when one is still there.
bool AwaitNoThreadNamed(const char* name, std::chrono::milliseconds bound);

// Makes the exit wait until Qt's bus thread has ended, before the leak
// check. Qt's connection manager, which only the exit ends, owns that
// thread: called before the first bus connection makes the manager, the
// wait runs after the manager's destructor, and before the leak check,
// which was registered before main(). Once per process; later calls do
// nothing.
void AwaitQtThreadsAtExit();

}  // namespace testsupport
