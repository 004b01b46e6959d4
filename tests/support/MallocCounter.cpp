// The malloc family of a test program built without a sanitizer: each call is handed on to the C
// library's own and reported to AllocationCounter with the block it gave. Linked into the programs
// that count heap use in the optimised build (the audio thread's allocations, the bytes a reader
// takes, the fuzz driver's memory cap); the sanitizer builds count through their hooks instead,
// and there this file is empty.
#include "support/AllocationCounter.h"

#ifndef ZEQ_TEST_ALLOCATION_HOOKS

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>

// Seen by the shared libraries, whatever visibility the build gives its own definitions (clang
// gives these the build's hidden one): their calls must reach these, not the C library's.
#define ZEQ_COUNTED __attribute__((visibility("default")))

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

ZEQ_COUNTED void* malloc(std::size_t bytes) noexcept
{
    void* memory = __libc_malloc(bytes);
    zeqtest::AllocationCounter::onMalloc(memory, bytes);
    return memory;
}

ZEQ_COUNTED void* calloc(std::size_t count, std::size_t bytes) noexcept
{
    void* memory = __libc_calloc(count, bytes);
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, bytes, &total))
        total = static_cast<std::size_t>(-1);
    zeqtest::AllocationCounter::onMalloc(memory, total);
    return memory;
}

ZEQ_COUNTED void* realloc(void* memory, std::size_t bytes) noexcept
{
    zeqtest::AllocationCounter::onFree(memory);
    void* moved = __libc_realloc(memory, bytes);
    zeqtest::AllocationCounter::onMalloc(moved, bytes);
    return moved;
}

ZEQ_COUNTED void free(void* memory) noexcept
{
    zeqtest::AllocationCounter::onFree(memory);
    __libc_free(memory);
}

ZEQ_COUNTED void* memalign(std::size_t alignment, std::size_t bytes) noexcept
{
    void* memory = __libc_memalign(alignment, bytes);
    zeqtest::AllocationCounter::onMalloc(memory, bytes);
    return memory;
}

ZEQ_COUNTED void* aligned_alloc(std::size_t alignment, std::size_t bytes) noexcept
{
    void* memory = __libc_memalign(alignment, bytes);
    zeqtest::AllocationCounter::onMalloc(memory, bytes);
    return memory;
}

ZEQ_COUNTED int posix_memalign(void** out, std::size_t alignment, std::size_t bytes) noexcept
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* memory = __libc_memalign(alignment, bytes);
    if (memory == nullptr)
        return ENOMEM;
    zeqtest::AllocationCounter::onMalloc(memory, bytes);
    *out = memory;
    return 0;
}
}

#endif
