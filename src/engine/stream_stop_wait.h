// How a stop waits for the thread of a playback or a recording to close its stream.
//
// A thread that writes or reads at the device's pace sees its stop within one block, and closes
// its stream in a moment; a sound server's capture may hold a block back for a second or two.
// A thread that has not ended after stream_stop_grace may be waiting on a server that does not
// answer: inside PortAudio's write or read, or in the stop that closing the stream makes of
// alsa-lib's pulse plugin, each of which waits for the server far longer than a host can wait
// for a stop. The stop then asks the server for one round trip; when that goes unanswered it
// cuts the stream off the server (stream_registry.h), which ends each of those waits with an
// error, and the thread closes the stream and the file as it does when the server goes away.
// A server that answers is asked again after every further grace.
#pragma once

#include "sound/stream_registry.h"

#include <chrono>

constexpr std::chrono::milliseconds stream_stop_grace{400};

// Waits until `ended()` holds, calling `nap()` (a short timed wait) between looks; after each
// grace, cuts the stream that `stream()` names off a server that does not answer, once.
template <typename Ended, typename Nap, typename Stream>
void wait_for_stream_thread(Ended ended, Nap nap, Stream stream)
{
    auto ask_at = std::chrono::steady_clock::now() + stream_stop_grace;
    bool cut = false;
    while (!ended()) {
        if (!cut && std::chrono::steady_clock::now() >= ask_at) {
            cut = sound_cut_stream_connections(stream());
            ask_at = std::chrono::steady_clock::now() + stream_stop_grace;
        }
        nap();
    }
}
