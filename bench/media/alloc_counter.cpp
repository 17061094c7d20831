// The process's allocation functions replaced by counting ones that hand on to glibc's own.
#include "alloc_counter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <new>
#include <string>

const char *alloc_origin_name(alloc_origin origin)
{
    static const char *const names[alloc_origin_count] = {"ffmpeg", "sound_stack", "virtual_device", "phoneaud",
                                                          "other"};
    return names[static_cast<int>(origin)];
}

void alloc_tally::begin()
{
    alloc_origins_learn();
    for (int origin = 0; origin < alloc_origin_count; ++origin)
        started_[origin] = malloc_calls_from(static_cast<alloc_origin>(origin));
    started_total_ = malloc_calls();
}

void alloc_tally::end()
{
    total_ += malloc_calls() - started_total_;
    for (int origin = 0; origin < alloc_origin_count; ++origin)
        by_origin_[origin] += malloc_calls_from(static_cast<alloc_origin>(origin)) - started_[origin];
}

void alloc_tally::report(benchmark::State &state, const char *name, double steps) const
{
    if (!alloc_counting_available() || steps <= 0)
        return;
    state.counters[name] = static_cast<double>(total_) / steps;
    for (int origin = 0; origin < alloc_origin_count; ++origin)
        state.counters[std::string(name) + "_" + alloc_origin_name(static_cast<alloc_origin>(origin))] =
            static_cast<double>(by_origin_[origin]) / steps;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

bool alloc_counting_available() { return false; }
uint64_t malloc_calls() { return 0; }
uint64_t new_calls() { return 0; }
void alloc_origins_learn() {}
uint64_t malloc_calls_from(alloc_origin) { return 0; }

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
std::atomic<uint64_t> mallocs_by_origin[alloc_origin_count];

// The code segments of the loaded objects with their origin. Entries are only ever added: each is
// complete before the count that covers it is published, so the allocation functions read it on
// any thread without a lock while a later learning adds more.
struct code_range {
    uintptr_t start, end;
    alloc_origin origin;
};
constexpr int max_ranges = 1024;
code_range ranges[max_ranges];
std::atomic<int> published_ranges{0};

alloc_origin origin_of_object(const char *path)
{
    if (!path || !*path)
        return alloc_origin::phoneaud; // the program itself
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    const auto starts = [name](const char *prefix) { return strncmp(name, prefix, strlen(prefix)) == 0; };
    if (starts("libasound_module_pcm_phoneaud"))
        return alloc_origin::virtual_device;
    if (starts("libphoneaud") || starts("libstdc++"))
        return alloc_origin::phoneaud;
    if (starts("libportaudio") || starts("libasound") || starts("libjack"))
        return alloc_origin::sound_stack;
    if (starts("libavcodec") || starts("libavformat") || starts("libavutil") || starts("libswresample") ||
        starts("libmp3lame") || starts("libopus") || starts("libvorbis"))
        return alloc_origin::ffmpeg;
    return alloc_origin::other;
}

bool known_range(uintptr_t start, uintptr_t end, int count)
{
    for (int i = 0; i < count; ++i)
        if (ranges[i].start == start && ranges[i].end == end)
            return true;
    return false;
}

int add_object_ranges(dl_phdr_info *info, size_t, void *)
{
    const alloc_origin origin = origin_of_object(info->dlpi_name);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || !(header.p_flags & PF_X))
            continue;
        const uintptr_t start = info->dlpi_addr + header.p_vaddr;
        const uintptr_t end = start + header.p_memsz;
        const int count = published_ranges.load(std::memory_order_relaxed);
        if (count == max_ranges || known_range(start, end, count))
            continue;
        ranges[count] = {start, end, origin};
        published_ranges.store(count + 1, std::memory_order_release);
    }
    return 0;
}

alloc_origin origin_of_caller(const void *caller)
{
    const auto address = reinterpret_cast<uintptr_t>(caller);
    const int count = published_ranges.load(std::memory_order_acquire);
    // The latest entries first: an object loaded again at another place is found where it is now.
    for (int i = count - 1; i >= 0; --i)
        if (address >= ranges[i].start && address < ranges[i].end)
            return ranges[i].origin;
    return alloc_origin::other;
}

void count_malloc(const void *caller)
{
    mallocs.fetch_add(1, std::memory_order_relaxed);
    mallocs_by_origin[static_cast<int>(origin_of_caller(caller))].fetch_add(1, std::memory_order_relaxed);
}

// Counted once, as an allocation of whoever called operator new.
void *counted_new(size_t size, const void *caller)
{
    news.fetch_add(1, std::memory_order_relaxed);
    count_malloc(caller);
    if (void *block = __libc_malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

} // namespace

bool alloc_counting_available() { return true; }
uint64_t malloc_calls() { return mallocs.load(); }
uint64_t new_calls() { return news.load(); }

void alloc_origins_learn()
{
    // The loader's lock serialises learnings with each other and with loading.
    dl_iterate_phdr(add_object_ranges, nullptr);
}

uint64_t malloc_calls_from(alloc_origin origin)
{
    return mallocs_by_origin[static_cast<int>(origin)].load();
}

// Exported, so that the shared libraries (FFmpeg, PortAudio, alsa-lib and its plugins) call these
// too: the project's visibility preset would otherwise hide them, and only the program's own
// calls would be counted.
#pragma GCC visibility push(default)
extern "C" {
void *malloc(size_t size) noexcept
{
    count_malloc(__builtin_return_address(0));
    return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) noexcept
{
    count_malloc(__builtin_return_address(0));
    return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size) noexcept
{
    count_malloc(__builtin_return_address(0));
    return __libc_realloc(block, size);
}

void *memalign(size_t alignment, size_t size) noexcept
{
    count_malloc(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) noexcept
{
    count_malloc(__builtin_return_address(0));
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **block, size_t alignment, size_t size) noexcept
{
    count_malloc(__builtin_return_address(0));
    void *aligned = __libc_memalign(alignment, size);
    if (!aligned)
        return ENOMEM;
    *block = aligned;
    return 0;
}
} // extern "C"

void *operator new(size_t size) { return counted_new(size, __builtin_return_address(0)); }
void *operator new[](size_t size) { return counted_new(size, __builtin_return_address(0)); }
void operator delete(void *block) noexcept { free(block); }
void operator delete[](void *block) noexcept { free(block); }
void operator delete(void *block, size_t) noexcept { free(block); }
void operator delete[](void *block, size_t) noexcept { free(block); }
#pragma GCC visibility pop

#endif
