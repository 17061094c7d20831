// A playback stream that a sound-system layer serves itself, on its own connection to the sound
// system, where the engine would otherwise write through PortAudio into an alsa-lib PCM of the
// device. The device layer wraps it (device/engine_output.h); nothing else sees it.
//
// Threads: one thread at a time uses a stream (the one that plays through it), but for
// interrupt(), which any thread may call while the stream lives; the layer may run its own
// threads behind it. Every wait is bounded by the stream's own progress: a write waits for
// the system to take sound, and fails rather than waits when the system has gone.
#pragma once

#include "sound/server_sockets.h"

#include <cstdint>
#include <vector>

// The sample formats a layer's stream may be asked for: interleaved, in the machine's byte order.
enum class sound_sample_format { u8, s16, s24_packed, s32, float32 };

struct sound_output_format {
    sound_sample_format sample_format = sound_sample_format::s16;
    uint32_t rate = 0;
    uint32_t channels = 0;
};

class sound_output {
public:
    virtual ~sound_output() = default;
    // Makes the stream play what it is given; 0, or non-zero when the system refused.
    virtual int start() = 0;
    // Takes `frames` frames, waiting while the stream is full; 0, or non-zero when the stream
    // failed (the system went away, or took nothing for a long time). An interrupt() ends the
    // wait early: the frames are kept, and sent by the next write or play_out.
    virtual int write(const void *data, unsigned long frames) = 0;
    // Ends the current or next wait of write() at once (a pause or a stop must not wait for room
    // in the stream). Any thread.
    virtual void interrupt() {}
    // Frames that could be written now without waiting; negative when the stream has failed.
    virtual long write_available() = 0;
    // Frames the stream can hold: what write_available gives while nothing is queued.
    virtual long buffer_frames() = 0;
    // Frames given and not yet played (queued, and on their way through the system's device).
    virtual long held_frames() = 0;
    // A paused stream keeps what it holds and stops playing it at once; unpaused, it goes on.
    virtual void set_paused(bool paused) = 0;
    // Drops what the stream holds and has not played, at once (a seek: what was queued for the
    // old place is not heard).
    virtual void discard() = 0;
    // Sends what write() kept and plays what is queued even if the stream has not gathered enough
    // to start by itself (the end of a short sound). Called again after an interrupt, it sends
    // what is still kept.
    virtual void play_out() = 0;
    // The sockets of the stream's own connection to its system's server, which a stop cuts when
    // that server no longer answers (stream_registry.h); none for a system reached otherwise.
    virtual std::vector<server_socket> server_connections() const { return {}; }
};
