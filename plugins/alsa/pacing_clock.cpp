/*
 * Computes a position from the time elapsed since an origin, moving that origin whenever the limit
 * holds the position back.
 */
#include "pacing_clock.h"

#include <cmath>
#include <time.h>

namespace {

constexpr double ns_per_second = 1e9;

} // namespace

int64_t pacing_clock_now_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void pacing_clock_start(pacing_clock &clock, unsigned rate, double speed, uint64_t position, int64_t now_ns)
{
    clock.frames_per_ns = rate * speed / ns_per_second;
    clock.origin_ns = now_ns;
    clock.origin_frames = position;
}

uint64_t pacing_clock_position(pacing_clock &clock, int64_t now_ns, uint64_t limit)
{
    if (clock.frames_per_ns == 0.0)
        return limit;
    // At rate 48000 and speed 1, 1010000 ns give 48.48, hence 48 frames.
    const double elapsed = std::floor(static_cast<double>(now_ns - clock.origin_ns) * clock.frames_per_ns);
    const uint64_t reached = clock.origin_frames + static_cast<uint64_t>(elapsed > 0.0 ? elapsed : 0.0);
    if (reached <= limit)
        return reached;
    // Without a new origin, the time spent waiting would count as progress once the limit rises.
    clock.origin_ns = now_ns;
    clock.origin_frames = limit;
    return limit;
}
