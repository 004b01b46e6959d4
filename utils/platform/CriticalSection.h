#pragma once

#include <pthread.h>

#include <atomic>

namespace zeq
{

class CriticalSection;

// Told of every entry into and exit from a CriticalSection while one is installed, so that a
// test's watchdog can say which thread holds which section. Called with the section held; it
// must neither block nor allocate, for render code takes sections too.
class CriticalSectionWatch
{
public:
    virtual void entered(const CriticalSection* section) noexcept = 0;
    virtual void leaving(const CriticalSection* section) noexcept = 0;

protected:
    ~CriticalSectionWatch() = default;
};

// None in a product: a section then costs one relaxed load more.
inline std::atomic<CriticalSectionWatch*> criticalSectionWatch{nullptr};

// A recursive lock. tryEnter succeeds when the owning thread re-enters: render code
// try-locks sections its own thread may already hold.
class CriticalSection
{
public:
    CriticalSection() noexcept
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    // Destroyed explicitly so that race checkers never confuse a later lock at this address
    // with this one.
    ~CriticalSection() { pthread_mutex_destroy(&mutex); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() noexcept
    {
        pthread_mutex_lock(&mutex);
        if (CriticalSectionWatch* watch = criticalSectionWatch.load(std::memory_order_relaxed))
            watch->entered(this);
    }
    bool tryEnter() noexcept
    {
        if (pthread_mutex_trylock(&mutex) != 0)
            return false;
        if (CriticalSectionWatch* watch = criticalSectionWatch.load(std::memory_order_relaxed))
            watch->entered(this);
        return true;
    }
    void exit() noexcept
    {
        if (CriticalSectionWatch* watch = criticalSectionWatch.load(std::memory_order_relaxed))
            watch->leaving(this);
        pthread_mutex_unlock(&mutex);
    }

    // BasicLockable / Lockable, so std::lock_guard, std::unique_lock and
    // std::scoped_lock work as well.
    void lock() noexcept { enter(); }
    bool try_lock() noexcept { return tryEnter(); }
    void unlock() noexcept { exit(); }

private:
    pthread_mutex_t mutex;
};

// Enters on construction, leaves on destruction; a null section is ignored.
class ScopedCriticalSection
{
public:
    explicit ScopedCriticalSection(CriticalSection* cs) noexcept : section(cs)
    {
        if (section != nullptr)
            section->enter();
    }
    explicit ScopedCriticalSection(CriticalSection& cs) noexcept : ScopedCriticalSection(&cs) {}
    ~ScopedCriticalSection()
    {
        if (section != nullptr)
            section->exit();
    }

    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSection* section;
};

// Tries to enter on construction and leaves on destruction only when it entered.
// A null section is never entered.
class ScopedTryLock
{
public:
    explicit ScopedTryLock(CriticalSection* cs) noexcept
        : section(cs), entered(cs != nullptr && cs->tryEnter())
    {
    }
    explicit ScopedTryLock(CriticalSection& cs) noexcept : ScopedTryLock(&cs) {}
    ~ScopedTryLock()
    {
        if (entered)
            section->exit();
    }

    ScopedTryLock(const ScopedTryLock&) = delete;
    ScopedTryLock& operator=(const ScopedTryLock&) = delete;

    bool isEntered() const noexcept { return entered; }
    explicit operator bool() const noexcept { return entered; }

private:
    CriticalSection* section;
    bool entered;
};

} // namespace zeq
