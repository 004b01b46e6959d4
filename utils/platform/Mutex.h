#pragma once

#include <pthread.h>

namespace zeq
{

// A plain (non-recursive) mutex that is destroyed explicitly, so race checkers never mistake
// a later lock at the same address for this one. Lockable: works with std::lock_guard,
// std::unique_lock and std::try_to_lock.
class Mutex
{
public:
    Mutex() noexcept { pthread_mutex_init(&handle, nullptr); }
    ~Mutex() { pthread_mutex_destroy(&handle); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() noexcept { pthread_mutex_lock(&handle); }
    bool try_lock() noexcept { return pthread_mutex_trylock(&handle) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&handle); }

private:
    pthread_mutex_t handle;
};

} // namespace zeq
