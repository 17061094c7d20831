// The sound recorder: records the audio engine's default input device into a media file, one
// encoder frame at a time, on a thread of its own.
//
// Calling order: create, open, set the handler, start; later, stop; the creator releases the
// recorder once it is done with it. A recorder is live, and found by its serial number, from its
// creation until it is released and its thread has ended. Every thread that works on a recorder
// (the creator, a stop, the recorder's own thread) holds it through a std::shared_ptr of its own,
// so a stop that still waits when the thread ends never reaches freed memory, and a handle kept
// by the host is refused once the recorder is no longer live.
#pragma once

#include "media/media_file.h"
#include "port/event.h"
#include "port/mutex.h"
#include "sound/sound_layer.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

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
    media_file_owner media;       // the writer of the recording
    PaStream *stream = nullptr;   // the blocking input stream; null while none is open
    // The stream as it opened, for a stop that cuts it off its server without the lock, which
    // the thread holds while it closes the stream. Only compared, never used to reach the stream.
    std::atomic<PaStream *> open_stream{nullptr};
    // Whether the sound system has taken the stream off its device; set with the stream.
    std::shared_ptr<const sound_stream_watch> device_watch;
    std::vector<uint8_t> block;   // one block of PCM, block_bytes long; sized once, at the open
    zv_unique_mutex lock;         // guards state, and stream once the thread runs
    zv_unique_event event;        // wakes the thread waiting for its start, or to read again
    int block_bytes = 0;         // block_frames x channels x 2
    int block_frames = 0;        // frames per block: the writer's frame_samples
    int state = RECORDER_READY;
    std::atomic<int> stream_open{0};    // 1 once the input stream has been opened; never set back
    std::atomic<int> running{0};        // 1 from the open until the thread has closed the stream and the file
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

    // True once the thread has raised its end and the handler has returned from it.
    std::atomic<bool> ended{false};
    // The number the recorder is known by outside the library, never given to another one.
    uint64_t serial = 0;
};

// A new live recorder with its lock and event; null when they cannot be made. Every operation
// below takes a recorder its caller holds.
std::shared_ptr<sound_recorder> sound_recorder_create();

// Opens the file `path` (its extension chooses the format) with an encoder at 64000 bit/s, the
// input stream of `sample_rate` Hz and `channels` (0 means 2) and the thread, which waits for the
// start, holding the recorder while it runs. 1 when all of them are ready, -1 otherwise (a
// negative channel count, or a recorder no longer live, opens nothing).
int sound_recorder_open(sound_recorder *recorder, const char *path, int sample_rate, int channels);
sound_recorder *sound_recorder_set_handler(sound_recorder *recorder, sound_recorder_handler handler);
// Starts the stream and the recording. A stream that does not start leaves the recorder ready,
// with no event raised; a later stop still ends the thread.
void sound_recorder_start(sound_recorder *recorder);
// Requests the end and waits until the thread has closed the stream and the file. 1 then; -1 when the recorder is
// null, its stream was never opened or its thread does not run. The end itself is reported to
// the handler.
int sound_recorder_stop(sound_recorder *recorder);
// The creator is done with the recorder: without a running thread it is no longer live at once;
// with one, it stays live until the thread ends. Its holders keep the record until they let go.
void sound_recorder_release(sound_recorder *recorder);

// Calls the handler, if there is one, with `event` and the current stop_requested.
void sound_recorder_raise(sound_recorder *recorder, int event);

// The live recorder with `serial`, held for the caller; null when there is none.
std::shared_ptr<sound_recorder> sound_recorder_find_serial(uint64_t serial);
// A live recorder whose thread runs, held for the caller; null when there is none.
std::shared_ptr<sound_recorder> sound_recorder_find_running();

// The open's helpers. open_input starts the engine, opens the input stream on the default input
// device and sizes the block: 1, or 0 after undoing what it made. close_input frees the block,
// closes the stream, stops the engine and destroys the writer.
int sound_recorder_open_input(sound_recorder *recorder, int bit_rate, int sample_rate, int channels);
void sound_recorder_close_input(sound_recorder *recorder);

// The thread routine. As its last acts it raises RECORDER_EVENT_END, sets `ended` and takes the
// recorder out of the live ones.
void sound_recorder_thread(sound_recorder *recorder);
