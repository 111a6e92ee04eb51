/*
 * Sets up and takes mutexes that several processes share, so that the death of a holder does not
 * block the others.
 */
#include "named/RobustMutex.h"

#include <cerrno>

namespace plat::detail {

void InitRobustMutex(pthread_mutex_t* mutex, bool recursive) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

int LockRobust(pthread_mutex_t* mutex) {
    int rc = pthread_mutex_lock(mutex);
    // At EOWNERDEAD the caller already holds the lock; unlocking it without
    // pthread_mutex_consistent would make the mutex permanently unusable.
    if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(mutex);
    return rc;
}

}  // namespace plat::detail
