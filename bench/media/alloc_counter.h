// Counts of heap allocations made by the whole process, for measuring what a loop allocates.
#pragma once

#include <cstdint>

// false in sanitizer builds, whose own allocator is not to be replaced; the counts stay 0.
bool alloc_counting_available();
// malloc, calloc, realloc and the aligned allocations (av_malloc's), operator new included.
uint64_t malloc_calls();
// operator new and new[] alone.
uint64_t new_calls();
