// A playback stream of the audio engine, for sound: the layer's own stream where the layer of the
// last start serves one (sound_layer::open_output: a sound server's stream on the layer's own
// connection), else PortAudio's blocking stream on the device's PCM. The player writes through it
// and does not know which one it has. Either is registered with the layer under key(), as the
// streams of audio_engine_open_stream are, so a mixer made on the key finds the stream's devices.
//
// One thread uses an output at a time (the player's); key() may be read by any thread.
#pragma once

#include "device/audio_engine.h"
#include "sound/sound_output.h"

#include <portaudio.h>

#include <memory>

class engine_output {
public:
    // Opens an output on `device` in the given format, with the engine's suggested latency for a
    // PortAudio stream. Null when neither could open (the failure is logged).
    static std::unique_ptr<engine_output> open(const engine_device &device, int channels, PaSampleFormat sample_format,
                                               double sample_rate, unsigned long frames_per_buffer);
    // Unregisters and closes the stream; what it still holds is not played.
    ~engine_output();
    engine_output(const engine_output &) = delete;
    engine_output &operator=(const engine_output &) = delete;

    // The stream's registration with the layer: what a mixer is made on.
    PaStream *key() const;

    // PortAudio's codes: paNoError, or the error.
    PaError start();
    // Writes `frames`, waiting while the stream is full; a device that ran dry meanwhile is no
    // failure (paNoError). On the layer's stream an interrupt() ends the wait early with the
    // frames kept for the next write or play_out.
    PaError write(const void *data, unsigned long frames);
    // Ends a wait of write() on the layer's stream at once, so that a pause or a stop is not held
    // up by it (PortAudio's write waits one period at most). Any thread, while the output lives.
    void interrupt();
    // Frames given and not played yet; 0 when that cannot be told.
    long held_frames();
    // Frames the stream holds when full.
    long buffer_frames() const { return buffer_frames_; }
    // Paused: the layer's stream keeps what it holds and stops playing at once; PortAudio's plays
    // out what it holds and then runs dry, as every device does when it is given nothing.
    void set_paused(bool paused);
    // A seek: the layer's stream drops what it holds, so the old place is not heard after it;
    // PortAudio's plays out its buffer (at most the engine's latency).
    void discard();
    // The end of the sound: the layer's stream sends what it kept and plays what it holds even
    // when that is less than it gathers before it starts; PortAudio's plays it anyway. Called
    // again after an interrupt, it sends what is still kept.
    void play_out();

private:
    engine_output() = default;

    PaStream *portaudio_ = nullptr;      // PortAudio's stream, or
    std::unique_ptr<sound_output> own_; // the layer's own
    long buffer_frames_ = 0;
};
