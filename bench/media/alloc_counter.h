// Counts of heap allocations made by the whole process, for measuring what a loop allocates.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// false in sanitizer builds, whose own allocator is not to be replaced; the counts stay 0.
bool alloc_counting_available();
// malloc, calloc, realloc and the aligned allocations (av_malloc's), operator new included.
uint64_t malloc_calls();
// operator new and new[] alone.
uint64_t new_calls();

// Who asked for an allocation: the loaded object that holds the caller of malloc (or of operator
// new). FFmpeg's libraries and its codec libraries; PortAudio and alsa-lib; the virtual device's
// ALSA plugin; the program and the phoneaud library with the C++ runtime they use; and anything
// else (the C library on its own behalf, objects loaded after the origins were learnt).
enum class alloc_origin : int { ffmpeg, sound_stack, virtual_device, phoneaud, other };
constexpr int alloc_origin_count = 5;
const char *alloc_origin_name(alloc_origin origin);

// Learns where the objects loaded now lie in memory; until the first call every allocation
// counts as `other`. Call it again after loading more (an engine start loads the ALSA plugin).
void alloc_origins_learn();
// The allocations counted as coming from `origin`, operator new included.
uint64_t malloc_calls_from(alloc_origin origin);

// The allocations made inside windows of a run, added up over every window, by origin.
class alloc_tally {
public:
    // Opens a window; the objects loaded by now are learnt first.
    void begin();
    void end();
    // Sets the counter `name` to the allocations per step, and `name`_ORIGIN to each origin's
    // share of them. Sets nothing in sanitizer builds.
    void report(benchmark::State &state, const char *name, double steps) const;

private:
    uint64_t started_total_ = 0, total_ = 0;
    uint64_t started_[alloc_origin_count] = {}, by_origin_[alloc_origin_count] = {};
};
