#include "input_watch.h"

#include <algorithm>

namespace {

// A sound server takes a second or two to deliver the first block of a new stream.
constexpr auto first_sound_patience = std::chrono::seconds(15);
constexpr auto least_patience = std::chrono::seconds(5);
// How many of the longest waits seen so far the input may pause for.
constexpr int waits_allowed = 8;
// The loop looks several times a second: a longer time between two looks is a stop of the process.
constexpr auto stop_gap = std::chrono::seconds(2);

} // namespace

input_watch::input_watch(clock::time_point start) : last_sound_(start), last_look_(start) {}

void input_watch::note(long long recorded_ms, clock::time_point now)
{
    if (now - last_look_ > stop_gap)
        last_sound_ += now - last_look_;
    last_look_ = now;
    if (recorded_ms <= recorded_ms_)
        return;
    // The wait before the first block is the stream's start, not its pace.
    if (recorded_ms_ > 0)
        longest_wait_ = std::max(longest_wait_, now - last_sound_);
    recorded_ms_ = recorded_ms;
    last_sound_ = now;
}

bool input_watch::lost(clock::time_point now) const
{
    const clock::duration patience =
        recorded_ms_ == 0 ? clock::duration(first_sound_patience)
                          : std::max<clock::duration>(least_patience, longest_wait_ * waits_allowed);
    return now - last_sound_ > patience;
}
