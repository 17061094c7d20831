// The player's record, the table that makes one player current, and its operations on the
// host's side.
#include "engine/sound_player.h"

#include "engine/frame_arithmetic.h"
#include "engine/stream_stop_wait.h"
#include "port/live_table.h"
#include "port/thread.h"

#include <new>

namespace {

// Holds the current player alone: a new player takes the place of the one before.
live_table<sound_player> &current_players()
{
    // Never destroyed: a player thread, which is not joined, may still release its player while
    // the process exits.
    static live_table<sound_player> &table = *new live_table<sound_player>;
    return table;
}

// With the player's lock held, under which the thread closes its output.
void interrupt_output(sound_player *player)
{
    if (engine_output *output = player->output.load())
        output->interrupt();
}

} // namespace

std::shared_ptr<sound_player> sound_player_create()
{
    try {
        auto player = std::make_shared<sound_player>();
        if (!player->lock || !player->media_lock || !player->wakeup || !player->finished || !player->read_stop.valid())
            return nullptr;
        current_players().replace_all(player);
        return player;
    } catch (const std::bad_alloc &) {
        return nullptr; // the export reports the failure; no exception reaches the host's C frames
    }
}

namespace {

// Gives the current player a reader and opens it with `open_reader(record)`: 1, -1 when the
// reader rejects its input, 0 when the player is not current or without a reader record.
template <typename Open> int open_reader_with(sound_player *player, Open open_reader)
{
    if (!sound_player_is_current(player))
        return 0;
    media_file *media = media_file_create();
    if (!media)
        return 0;
    {
        zv_lock_guard guard(player->media_lock);
        player->media.reset(media);
    }
    const int opened = open_reader(media);
    if (opened > 0)
        return 1;
    // The record stays for the release of the output or the player's destruction.
    media_file_close(media, media_file_read);
    return opened;
}

} // namespace

int sound_player_open(sound_player *player, const char *path)
{
    return open_reader_with(player, [path](media_file *media) { return media_file_open(media, path, media_file_read); });
}

#ifndef _WIN32
int sound_player_open_stream(sound_player *player, int fd)
{
    return open_reader_with(player, [player, fd](media_file *media) {
        {
            zv_lock_guard guard(player->lock);
            player->reads_stream = 1;
        }
        return media_file_open_stream(media, fd, &player->read_stop);
    });
}
#endif

void sound_player_set_handler(sound_player *player, sound_player_handler handler)
{
    player->handler = handler;
}

void sound_player_start(sound_player *player)
{
    const std::shared_ptr<sound_player> held = sound_player_find(player);
    if (!held)
        return;
    zv_lock_guard guard(player->lock);
    if (player->state == PLAYER_READY && !player->running.load()) {
        player->state = PLAYER_PLAYING;
        // The thread holds the player for as long as it runs.
        if (zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, [held] { sound_player_thread(held.get()); }) == 0) {
            // No thread: the player stays ready, so a stop finds nothing to wait for.
            player->state = PLAYER_READY;
        }
    } else if (player->state == PLAYER_READY || player->state == PLAYER_PAUSED) {
        player->state = PLAYER_PLAYING;
        zv_event_set(player->wakeup);
    }
}

void sound_player_pause(sound_player *player)
{
    if (!sound_player_is_current(player) || !player->stream_open.load())
        return;
    int stop_requested;
    {
        zv_lock_guard guard(player->lock);
        if (player->state == PLAYER_PLAYING) {
            player->state = PLAYER_PAUSED;
            // The player thread may be waiting for room in the output, or for it to play out the
            // end of the file: the pause is heard without waiting for either.
            interrupt_output(player);
            zv_event_set(player->wakeup);
        }
        stop_requested = player->stop_requested;
    }
    if (player->handler)
        player->handler(player, PLAYER_EVENT_PAUSED, stop_requested);
}

void sound_player_seek_ms(sound_player *player, int64_t target_ms)
{
    if (!sound_player_is_current(player) || !player->stream_open.load() || !player->running.load())
        return;
    zv_lock_guard guard(player->lock);
    if (player->state != PLAYER_PLAYING)
        return;
    player->seek_pending = 1;
    player->seek_target_ms = target_ms;
}

int sound_player_stop(sound_player *player)
{
    if (!sound_player_is_current(player))
        return -2;
    zv_mutex_lock(player->lock);
    for (;;) {
        const int state = player->state;
        if ((state == PLAYER_STOPPING || state == PLAYER_FAILED) && player->stream_open.load()) {
            zv_mutex_unlock(player->lock);
            return 1;
        }
        if (player->running.load())
            break;
        if (state == PLAYER_READY) {
            const bool never_started = !player->stream_open.load();
            // Its caller releases a player that never started: a start made meanwhile on another
            // thread must find nothing to start, or its thread would take the audio engine
            // after the module has been given back to others.
            if (never_started) {
                player->state = PLAYER_STOPPING;
                player->stop_requested = 1;
            }
            zv_mutex_unlock(player->lock);
            return never_started ? -1 : 1;
        }
        if (state != PLAYER_PLAYING) {
            // The thread ran and has left, or is leaving, its loop without ever opening the
            // output; it releases the player itself.
            zv_mutex_unlock(player->lock);
            return 1;
        }
        // Started, but the thread has not entered its loop yet.
        zv_mutex_unlock(player->lock);
        zv_event_wait(player->wakeup, nullptr, 5);
        zv_mutex_lock(player->lock);
    }

    if (player->state == PLAYER_PAUSED) {
        player->state = PLAYER_STOPPING;
        zv_event_set(player->wakeup);
    } else if (player->state == PLAYER_PLAYING) {
        player->state = PLAYER_STOPPING;
        interrupt_output(player);
    }
    player->stop_requested = 1;
    zv_mutex_unlock(player->lock);
    player->read_stop.signal();

    bool finished = false;
    wait_for_stream_thread([&] { return finished || !player->running.load(); },
                           [&] { finished = zv_event_wait(player->finished, nullptr, 20) != ZV_WAIT_TIMEOUT; },
                           [player] { return player->stream.load(); });
    return 1;
}

void sound_player_release(sound_player *player)
{
    // The table's hold comes back here and goes at the end of the statement, outside its lock.
    current_players().remove(player);
}

int sound_player_position_ms(sound_player *player)
{
    if (!sound_player_is_current(player) || !player->stream_open.load() || !player->running.load())
        return -1;
    zv_lock_guard guard(player->lock);
    return player_position_ms(player->bytes_played, player->sample_rate,
                              player_frame_bytes(player->sample_format, player->channels));
}

int sound_player_duration_ms(sound_player *player)
{
    if (!sound_player_is_current(player))
        return -1;
    zv_lock_guard guard(player->lock);
    // A stream tells no duration, and its reader may be waiting for the writer with the record
    // held: the query would wait with it.
    if (!player->reads_stream) {
        zv_lock_guard media_guard(player->media_lock);
        if (player->media)
            media_file_stream_info(player->media.get(), &player->bit_rate, &player->sample_rate, &player->channels,
                                   &player->duration_ms, &player->sample_format);
    }
    return player->duration_ms;
}

std::shared_ptr<sound_player> sound_player_find(const sound_player *player)
{
    return player ? current_players().find(player) : nullptr;
}

std::shared_ptr<sound_player> sound_player_find_serial(uint64_t serial)
{
    return current_players().find(serial);
}

std::shared_ptr<sound_player> sound_player_find_current()
{
    return current_players().find_if([](const sound_player &) { return true; });
}

bool sound_player_is_current(const sound_player *player)
{
    return sound_player_find(player) != nullptr;
}
