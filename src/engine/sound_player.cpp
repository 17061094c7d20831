// The player's record, its operations on the host's side, and the frame arithmetic.
#include "engine/sound_player.h"

#include "port/thread.h"

#include <new>

namespace {

// Guards current_player and the taking of references, so that no call takes a reference to a
// player that is being let go.
std::mutex current_player_lock;
sound_player *current_player = nullptr;
uint64_t last_serial = 0;

bool has_current_player()
{
    std::lock_guard guard(current_player_lock);
    return current_player != nullptr;
}

// The operations act only on a player while some player is current.
bool usable(const sound_player *player)
{
    return player && has_current_player();
}

void free_player(sound_player *player)
{
    media_file_destroy(player->media);
    zv_event_destroy(player->wakeup);
    zv_event_destroy(player->finished);
    zv_mutex_destroy(player->lock);
    delete player;
}

void thread_entry(void *arg)
{
    sound_player_thread(static_cast<sound_player *>(arg));
}

} // namespace

sound_player *sound_player_create()
{
    auto *player = new (std::nothrow) sound_player;
    if (!player)
        return nullptr;
    player->lock = zv_mutex_create();
    player->wakeup = zv_event_create();
    player->finished = zv_event_create();
    if (!player->lock || !player->wakeup || !player->finished) {
        free_player(player);
        return nullptr;
    }
    std::lock_guard guard(current_player_lock);
    player->serial = ++last_serial;
    current_player = player;
    return player;
}

int sound_player_open(sound_player *player, const char *path)
{
    if (!has_current_player())
        return 0;
    media_file *media = media_file_create();
    if (!media)
        return 0;
    {
        std::lock_guard guard(player->media_lock);
        player->media = media;
    }
    const int opened = media_file_open(media, path, media_file_read);
    if (opened > 0)
        return 1;
    // The record stays for the release to destroy.
    media_file_close(media, media_file_read);
    return opened;
}

void sound_player_set_handler(sound_player *player, sound_player_handler handler)
{
    player->handler = handler;
}

void sound_player_start(sound_player *player)
{
    if (!usable(player))
        return;
    zv_lock_guard guard(player->lock);
    if (player->state == PLAYER_READY && !player->running.load()) {
        player->state = PLAYER_PLAYING;
        // The thread holds a reference of its own for as long as it runs.
        player->references.fetch_add(1, std::memory_order_relaxed);
        if (zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, thread_entry, player) == 0) {
            // No thread: the player stays ready, so a stop finds nothing to wait for.
            player->references.fetch_sub(1, std::memory_order_relaxed);
            player->state = PLAYER_READY;
        }
    } else if (player->state == PLAYER_READY || player->state == PLAYER_PAUSED) {
        player->state = PLAYER_PLAYING;
        zv_event_set(player->wakeup);
    }
}

void sound_player_pause(sound_player *player)
{
    if (!usable(player) || !player->stream_open.load())
        return;
    int stop_requested;
    {
        zv_lock_guard guard(player->lock);
        if (player->state == PLAYER_PLAYING)
            player->state = PLAYER_PAUSED;
        stop_requested = player->stop_requested;
    }
    if (player->handler)
        player->handler(player, PLAYER_EVENT_PAUSED, stop_requested);
}

void sound_player_seek_ms(sound_player *player, int64_t target_ms)
{
    if (!usable(player) || !player->stream_open.load() || !player->running.load())
        return;
    zv_lock_guard guard(player->lock);
    if (player->state != PLAYER_PLAYING)
        return;
    player->seek_pending = 1;
    player->seek_target_ms = target_ms;
}

int sound_player_stop(sound_player *player)
{
    // The thread frees the player once it has ended, possibly while this call still polls it:
    // the call's own reference keeps the record until it returns.
    sound_player_ref held(sound_player_acquire(player));
    if (!held)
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
    }
    player->stop_requested = 1;
    zv_mutex_unlock(player->lock);

    while (player->running.load()) {
        if (zv_event_wait(player->finished, nullptr, 20) != ZV_WAIT_TIMEOUT)
            break;
    }
    return 1;
}

void sound_player_release(sound_player *player)
{
    if (!player || !sound_player_is_current(player))
        return;
    sound_player_release_owned(player);
}

void sound_player_release_owned(sound_player *player)
{
    if (player->owner_released.exchange(true))
        return;
    player->owner_released.notify_all(); // a teardown waits for it; it holds a reference
    {
        zv_lock_guard guard(player->lock);
        {
            std::lock_guard current_guard(current_player_lock);
            if (current_player == player)
                current_player = nullptr;
        }
        std::lock_guard media_guard(player->media_lock);
        media_file_destroy(player->media);
        player->media = nullptr;
    }
    // The events and the lock go with the last reference: a stop may still be waiting on them.
    sound_player_unref(player);
}

int sound_player_position_ms(sound_player *player)
{
    if (!usable(player) || !player->stream_open.load() || !player->running.load())
        return -1;
    zv_lock_guard guard(player->lock);
    return player_position_ms(player->bytes_played, player->sample_rate,
                              player_frame_bytes(player->sample_format, player->channels));
}

int sound_player_duration_ms(sound_player *player)
{
    if (!usable(player))
        return -1;
    zv_lock_guard guard(player->lock);
    {
        std::lock_guard media_guard(player->media_lock);
        if (player->media)
            media_file_stream_info(player->media, &player->bit_rate, &player->sample_rate, &player->channels,
                                   &player->duration_ms, &player->sample_format);
    }
    return player->duration_ms;
}

sound_player *sound_player_acquire(const sound_player *player)
{
    std::lock_guard guard(current_player_lock);
    if (!player || player != current_player)
        return nullptr;
    current_player->references.fetch_add(1, std::memory_order_relaxed);
    return current_player;
}

sound_player *sound_player_acquire_serial(uint64_t serial)
{
    std::lock_guard guard(current_player_lock);
    if (!current_player || current_player->serial != serial)
        return nullptr;
    current_player->references.fetch_add(1, std::memory_order_relaxed);
    return current_player;
}

sound_player *sound_player_acquire_current()
{
    std::lock_guard guard(current_player_lock);
    if (current_player)
        current_player->references.fetch_add(1, std::memory_order_relaxed);
    return current_player;
}

void sound_player_unref(sound_player *player)
{
    if (player->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        free_player(player);
}

bool sound_player_is_current(const sound_player *player)
{
    std::lock_guard guard(current_player_lock);
    return player && current_player == player;
}

int player_sample_bytes(int sample_format)
{
    switch (sample_format) {
    case sample_format_u8: return 1;
    case sample_format_s16: return 2;
    case sample_format_s32: return 4;
    case sample_format_float: return 4;
    default: return 0;
    }
}

PaSampleFormat player_pa_format(int sample_format)
{
    switch (sample_format) {
    case sample_format_u8: return paUInt8;
    case sample_format_s16: return paInt16;
    case sample_format_s32: return paInt32;
    case sample_format_float: return paFloat32;
    default: return 0;
    }
}

int player_frame_bytes(int sample_format, int channels)
{
    return channels > 0 ? player_sample_bytes(sample_format) * channels : 0;
}

int player_position_ms(int64_t bytes, int sample_rate, int frame_bytes)
{
    if (sample_rate <= 0 || frame_bytes <= 0)
        return 0;
    const int64_t quotient = bytes / sample_rate;
    return static_cast<int>(static_cast<double>(quotient) * 1000.0 / frame_bytes);
}

int64_t player_byte_offset(int64_t target_ms, int sample_rate, int frame_bytes)
{
    // In integers: a rate's thousandth in floating point (44.1) is not exact, and a product that
    // falls just short of a whole frame would lose it.
    return target_ms * sample_rate / 1000 * frame_bytes;
}
