// The sound player: plays one audio file through the audio engine's default output device on a
// thread of its own.
//
// The thread reads the file one container packet at a time. When the first packet has been
// decoded it learns the file's rate, channel count and sample format, opens an output
// (engine_output.h) in exactly that format, and from then on writes each packet's PCM to the stream straight
// from the reader's buffer. The host's threads drive the player (start, pause, seek, stop) and read
// its position and duration; the player reports through one event handler.
//
// At most one player is current: the last one created, until it is released. The host's calls
// reach only the current player, by its serial number; every thread that works on a player (the
// caller of an operation, the player's own thread) holds it through a std::shared_ptr of its own,
// so a stop still polling a player whose thread has just ended reads live memory.
#pragma once

#include "device/engine_output.h"
#include "media/media_file.h"
#include "port/event.h"
#include "port/mutex.h"
#include "port/wake_fd.h"
#include "sound/sound_layer.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#include <memory>

enum player_state : int {
    PLAYER_READY = 0,    // created and opened; the thread has not been started
    PLAYER_PLAYING = 1,  // the thread decodes and writes
    PLAYER_PAUSED = 2,   // the thread waits; the output stays open, paused, and nothing is written
    PLAYER_STOPPING = 4, // the thread closes the output and the reader and leaves its loop
    PLAYER_FAILED = 5,   // the output could not be opened, started or written
};

enum player_event : int {
    PLAYER_EVENT_PROGRESS = 1, // player thread: before every decode, and after every block written
    PLAYER_EVENT_PAUSED = 2,   // the pausing thread, once the output is open
    PLAYER_EVENT_SEEK = 3,     // player thread: before it carries out a pending seek
    PLAYER_EVENT_END = 4,      // player thread: once, last, after a failure too; the handle dies after it
    PLAYER_EVENT_FAILED = 5,   // player thread, with `lock` held: the output failed
};

struct sound_player;

// Called with the raising player, the event and the player's stop_requested flag (1 when the host
// asked for the end). Its result is ignored.
using sound_player_handler = int (*)(sound_player *player, int event, int stop_requested);

struct sound_player {
    media_file_owner media;                   // the reader; guarded by media_lock
    std::atomic<PaStream *> stream{nullptr};  // the output's registration (its key); null while none is open
    std::atomic<engine_output *> output{nullptr}; // the output, the thread's own; null while none is open
    // Whether the sound system has taken the stream off its device; the thread's alone.
    std::shared_ptr<const sound_stream_watch> device_watch;
    zv_unique_mutex lock;                     // guards the fields shared with the host's threads
    zv_unique_event wakeup;                   // wakes the thread from its waits
    zv_unique_event finished;                 // signalled when the thread has left its loop
    // Raised by a stop: a stream's read that waits for its writer gives up at once. Never drained.
    zv_wake_fd read_stop;
    int reads_stream = 0;                     // the reader takes a descriptor; fixed by the open
    int64_t bytes_played = 0;                 // bytes handed to the stream since it opened
    int state = PLAYER_READY;                 // a player_state
    std::atomic<int> stream_open{0};          // 1 once the output has opened; never set back
    std::atomic<int> running{0};              // 1 while the thread runs its loop
    int seek_pending = 0;
    int bit_rate = 0;
    int sample_rate = 0;
    int channels = 0;
    int sample_format = 0;                    // a sample_format_code
    int duration_ms = 0;
    int64_t seek_target_ms = 0;               // target of the pending seek
    int stop_requested = 0;                   // 1 once a stop was requested; never set back
    sound_player_handler handler = nullptr;   // null: no events

    // The reader belongs to the thread while it plays, but the host's duration query reads the
    // file's stream information from it too; this keeps the two apart for the length of a call.
    // Taken after `lock` when both are held.
    zv_unique_mutex media_lock;
    // Set once the thread has raised its end, the handler has returned and the player is no
    // longer current; never set back.
    std::atomic<bool> ended{false};
    // The host knows a player by this number, never 0 and never given twice: an old handle never
    // reaches a later player, wherever that one lives.
    uint64_t serial = 0;
};

// A new player, made current in place of the one before; null when its locks or events could
// not be made. Every operation below takes a player its caller holds.
std::shared_ptr<sound_player> sound_player_create();
// Opens `path` (8-bit, UTF-8 here) for reading: 1, -1 when the reader rejects the file, 0 when
// the player is not current or without a reader record.
int sound_player_open(sound_player *player, const char *path);
// The same for the stream read from the descriptor `fd` (the reader keeps a duplicate of its own):
// it tells no duration and cannot seek. POSIX only.
int sound_player_open_stream(sound_player *player, int fd);
void sound_player_set_handler(sound_player *player, sound_player_handler handler);
// Ready: starts the thread, which holds the player while it runs. Paused: resumes. Otherwise, or
// for a player that is not current, nothing. When the thread cannot be created the player stays
// ready.
void sound_player_start(sound_player *player);
// With the output open: playing becomes paused; PLAYER_EVENT_PAUSED is raised either way.
void sound_player_pause(sound_player *player);
// While playing with the output open: asks the thread to go on from the whole second at or below
// `target_ms`; the position then reads where the playback goes on.
void sound_player_seek_ms(sound_player *player, int64_t target_ms);
// 1 when the thread has ended or is ending (the caller waits for PLAYER_EVENT_END's effect), -1
// when no thread was ever started (the caller releases the player), -2 when the player is null or
// not the current one.
int sound_player_stop(sound_player *player);
// Makes the player no longer current (when it is); its holders keep the record until they let go.
void sound_player_release(sound_player *player);
// Playback position in milliseconds, -1 unless the output is open and the thread runs.
int sound_player_position_ms(sound_player *player);
// Refreshes the stream information from the reader and returns the duration in milliseconds; -1
// for a null player or one that is not current.
int sound_player_duration_ms(sound_player *player);
// The thread routine. As its last acts it raises PLAYER_EVENT_END, releases the player and sets
// `ended`.
void sound_player_thread(sound_player *player);
// Opens the output in the given format through a fresh engine start: 1, or 0 after releasing
// the output.
int sound_player_open_output(sound_player *player, int sample_rate, int channels, int sample_format);
// Closes the stream, stops the engine, destroys the reader.
void sound_player_close_output(sound_player *player);

// The current player, held for the caller, when it is `player` (only compared, never followed)
// or has `serial`; null otherwise.
std::shared_ptr<sound_player> sound_player_find(const sound_player *player);
std::shared_ptr<sound_player> sound_player_find_serial(uint64_t serial);
// The current player, whichever it is; null when there is none.
std::shared_ptr<sound_player> sound_player_find_current();
// Whether `player` is the current player; a null one never is. The operations above act only on
// the current player.
bool sound_player_is_current(const sound_player *player);
