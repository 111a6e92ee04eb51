// Process-shared robust pthread mutexes, as kept inside named objects.
#pragma once
#include <pthread.h>

namespace plat::detail {

// Initialises a mutex in shared memory: process-shared, robust, and
// recursive when asked.
void InitRobustMutex(pthread_mutex_t* mutex, bool recursive);

// Locks; when the last owner died holding it, marks it consistent and goes
// on. 0 or an error number.
int LockRobust(pthread_mutex_t* mutex);

}  // namespace plat::detail
