// The sound recorder: records the audio engine's default input device into a media file, one
// encoder frame at a time, on a thread of its own.
//
// Calling order: create, open, set the handler, start; later, stop. Every holder of a recorder
// lets go of it with sound_recorder_release: the creator once it is done with it, the thread at
// its end. The record is freed when the last holder lets go, so a stop that still waits when the
// thread ends, or a handle kept by the host, never reaches freed memory.
#pragma once

#include "port/event.h"
#include "port/mutex.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>

struct media_file;
struct sound_recorder;

enum recorder_state : int {
    RECORDER_READY = 0,     // opened; the thread waits for the start
    RECORDER_RECORDING = 1, // the thread reads blocks from the stream and writes them to the file
    RECORDER_STOPPING = 3,  // the thread is to close the stream and the file and leave its loop
};

enum recorder_event : int {
    // Raised by sound_recorder_start once the stream has started, then by the thread before
    // every block it reads.
    RECORDER_EVENT_PROGRESS = 1,
    // Raised once by the thread after it has left its loop; the thread then lets go of the record.
    RECORDER_EVENT_END = 3,
};

// Called with the raising recorder, the event code and the recorder's stop_requested flag, so the
// receiver can tell an end it asked for (1) from one the recorder reached by itself (0). The
// result is ignored. It is called with no lock held and may read the recorder's fields.
using sound_recorder_handler = int (*)(sound_recorder *recorder, int event, int stop_requested);

struct sound_recorder {
    media_file *media = nullptr; // the writer of the recording
    PaStream *stream = nullptr;  // the blocking input stream; null while none is open
    uint8_t *block = nullptr;    // one block of PCM, block_bytes long
    zv_mutex lock = nullptr;     // guards state, and stream once the thread runs
    zv_event event = nullptr;    // wakes the thread waiting for its start, or to read again
    int block_bytes = 0;         // block_frames x channels x 2
    int block_frames = 0;        // frames per block: the writer's frame_samples
    int state = RECORDER_READY;
    std::atomic<int> stream_open{0};    // 1 once the input stream has been opened; never set back
    std::atomic<int> running{0};        // 1 while the thread runs its loop
    std::atomic<int> stop_requested{0}; // 1 once a stop has been requested; never set back
    sound_recorder_handler handler = nullptr;

    // The recording's format, as opened.
    int sample_rate = 0;
    int channels = 0;
    // Frames after which the recording ends by itself as a stop would end it (stop_requested
    // set); 0 for no limit. Set before the start, read by the thread.
    int64_t frame_limit = 0;
    // What the thread has recorded, for the host: the frames handed to the writer and the peak of
    // the last block read, 0 to 32768.
    std::atomic<int64_t> frames_recorded{0};
    std::atomic<int> last_peak{0};

    // 1 once the thread has raised its end and the handler has returned from it.
    std::atomic<int> ended{0};
    // The number the recorder is known by outside the library, never given to another one.
    uint64_t serial = 0;
    // Holders of the record and its place among the live recorders, both guarded by the
    // recorders' registry lock.
    int holders = 0;
    sound_recorder *next_live = nullptr;
};

// A new recorder with its lock and event, held once by the caller; null when memory is short.
sound_recorder *sound_recorder_create();

// Opens the file `path` (its extension chooses the format) with an encoder at 64000 bit/s, the
// input stream of `sample_rate` Hz and `channels` (0 means 2) and the thread, which waits for the
// start. 1 when all of them are ready, -1 otherwise (a negative channel count opens nothing).
int sound_recorder_open(sound_recorder *recorder, const char *path, int sample_rate, int channels);
sound_recorder *sound_recorder_set_handler(sound_recorder *recorder, sound_recorder_handler handler);
// Starts the stream and the recording. A stream that does not start leaves the recorder ready,
// with no event raised; a later stop still ends the thread.
void sound_recorder_start(sound_recorder *recorder);
// Requests the end and waits until the thread has left its loop. 1 then; -1 when the recorder is
// null, not live, its stream was never opened or its thread does not run. The end itself is
// reported to the handler.
int sound_recorder_stop(sound_recorder *recorder);
// Lets go of one hold on the recorder; the last one frees it with everything it still owns.
void sound_recorder_release(sound_recorder *recorder);

// Calls the handler, if there is one, with `event` and the current stop_requested.
void sound_recorder_raise(sound_recorder *recorder, int event);

// Takes one more hold on `recorder` when it is a live recorder; false for a freed or foreign
// pointer, which is never dereferenced.
bool sound_recorder_acquire(sound_recorder *recorder);
// Takes one more hold on the live recorder with `serial` and returns it; null when there is none.
sound_recorder *sound_recorder_acquire_serial(uint64_t serial);
// Takes one more hold on a live recorder whose thread runs and returns it; null when there is none.
sound_recorder *sound_recorder_acquire_running();

// The open's helpers. open_input starts the engine, opens the input stream on the default input
// device and allocates the block: 1, or 0 after undoing what it made. close_input frees the
// block, closes the stream, stops the engine and destroys the writer.
int sound_recorder_open_input(sound_recorder *recorder, int bit_rate, int sample_rate, int channels);
void sound_recorder_close_input(sound_recorder *recorder);

// The thread routine; its argument is the recorder, whose hold it lets go of at its end.
void sound_recorder_thread(void *arg);
