// The process's allocation functions replaced by counting ones that hand on to glibc's own.
#include "alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

bool alloc_counting_available() { return false; }
uint64_t malloc_calls() { return 0; }
uint64_t new_calls() { return 0; }

#else

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<uint64_t> mallocs{0};
std::atomic<uint64_t> news{0};

void count_malloc()
{
    mallocs.fetch_add(1, std::memory_order_relaxed);
}

void *counted_new(size_t size)
{
    news.fetch_add(1, std::memory_order_relaxed);
    if (void *block = malloc(size))
        return block;
    throw std::bad_alloc();
}
} // namespace

bool alloc_counting_available() { return true; }
uint64_t malloc_calls() { return mallocs.load(); }
uint64_t new_calls() { return news.load(); }

extern "C" {
void *malloc(size_t size) noexcept
{
    count_malloc();
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
    count_malloc();
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) noexcept
{
    count_malloc();
    return __libc_realloc(block, size);
}

void *memalign(size_t alignment, size_t size) noexcept
{
    count_malloc();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    count_malloc();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **block, size_t alignment, size_t size) noexcept
{
    count_malloc();
    void *aligned = __libc_memalign(alignment, size);
    if (!aligned)
        return ENOMEM;
    *block = aligned;
    return 0;
}
} // extern "C"

void *operator new(size_t size) { return counted_new(size); }
void *operator new[](size_t size) { return counted_new(size); }
void operator delete(void *block) noexcept { free(block); }
void operator delete[](void *block) noexcept { free(block); }
void operator delete(void *block, size_t) noexcept { free(block); }
void operator delete[](void *block, size_t) noexcept { free(block); }

#endif
