// The malloc family of a test program built without a sanitizer: each call is reported to
// AllocationCounter and handed on to the C library's own. Linked only into programs that count
// the audio thread's heap use in the optimised build; the sanitizer builds count through their
// hooks instead and leave this file out.
#include "support/AllocationCounter.h"

#ifndef ZEQ_TEST_ALLOCATION_HOOKS

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

extern "C"
{
void* __libc_malloc(std::size_t bytes);
void* __libc_calloc(std::size_t count, std::size_t bytes);
void* __libc_realloc(void* memory, std::size_t bytes);
void* __libc_memalign(std::size_t alignment, std::size_t bytes);
void __libc_free(void* memory);

int zeqTestMallocCounterLinked()
{
    return 1;
}

void* malloc(std::size_t bytes) noexcept
{
    zeqtest::AllocationCounter::onMalloc(nullptr, bytes);
    return __libc_malloc(bytes);
}

void* calloc(std::size_t count, std::size_t bytes) noexcept
{
    zeqtest::AllocationCounter::onMalloc(nullptr, bytes);
    return __libc_calloc(count, bytes);
}

void* realloc(void* memory, std::size_t bytes) noexcept
{
    zeqtest::AllocationCounter::onFree(memory);
    zeqtest::AllocationCounter::onMalloc(nullptr, bytes);
    return __libc_realloc(memory, bytes);
}

void free(void* memory) noexcept
{
    zeqtest::AllocationCounter::onFree(memory);
    __libc_free(memory);
}

void* memalign(std::size_t alignment, std::size_t bytes) noexcept
{
    zeqtest::AllocationCounter::onMalloc(nullptr, bytes);
    return __libc_memalign(alignment, bytes);
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept
{
    zeqtest::AllocationCounter::onMalloc(nullptr, bytes);
    return __libc_memalign(alignment, bytes);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    zeqtest::AllocationCounter::onMalloc(nullptr, bytes);
    void* memory = __libc_memalign(alignment, bytes);
    if (memory == nullptr)
        return ENOMEM;
    *out = memory;
    return 0;
}
}

#endif
