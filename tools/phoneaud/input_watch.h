// Whether a recording's input still delivers sound. A stream whose sound system goes away (a
// sound server killed, a handset unplugged) may deliver nothing more without the library ending
// the recording: it then waits for sound that never comes. The watch takes the input as lost once
// no sound has come for much longer than the input has ever paused: at least a few seconds, and
// many times the longest wait between two blocks seen so far, so that a slowly paced device is
// never taken for a lost one.
#pragma once

#include <chrono>

class input_watch {
public:
    using clock = std::chrono::steady_clock;

    explicit input_watch(clock::time_point start);

    // Takes the sound recorded so far, as seen at `now`. Called at every turn of the recording's
    // loop: a long time between two calls is a stop of the whole process (Ctrl-Z, a suspended
    // machine), during which the input owed nothing.
    void note(long long recorded_ms, clock::time_point now);
    // Whether the input has delivered nothing for too long, at `now`.
    bool lost(clock::time_point now) const;

private:
    long long recorded_ms_ = 0;
    clock::time_point last_sound_;
    clock::time_point last_look_;
    clock::duration longest_wait_{};
};
