// The hardware position of a running stream, derived from CLOCK_MONOTONIC at a pacing factor.
//
// The position never passes a limit the caller gives: for playback the frames the application
// has written, for capture a buffer's worth beyond what it has read. When the clock would pass
// the limit the device has nothing to play, or no room to record, so it waits: the clock is held
// at the limit and runs on from there once the application catches up. The stream thus never
// under- or overruns, and a late application neither loses audio nor gets a burst of it.
#pragma once

#include <cstdint>

struct pacing_clock {
    double frames_per_ns = 0.0; // 0: unpaced, the position is always at the limit
    int64_t origin_ns = 0;      // when the clock stood at origin_frames
    uint64_t origin_frames = 0;
};

int64_t pacing_clock_now_ns();

// Starts the clock at `position`, now, for `rate` frames a second sped up by `speed` (0: unpaced).
void pacing_clock_start(pacing_clock &clock, unsigned rate, double speed, uint64_t position, int64_t now_ns);

// The position at `now_ns`, at most `limit`.
uint64_t pacing_clock_position(pacing_clock &clock, int64_t now_ns, uint64_t limit);
