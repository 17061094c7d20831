// The player thread: its loop over the player's states, one playing step, and the output stream
// it opens on the first decoded block and closes at the end.
#include "engine/sound_player.h"

#include "device/audio_engine.h"
#include "engine/frame_arithmetic.h"
#include "sound/engine_portaudio.h"
#include "sound/engine_scopes.h"

namespace {

constexpr int idle_wait_ms = 5000;
constexpr unsigned long frames_per_buffer = 1024;
constexpr int fallback_sample_rate = 44100;
constexpr int fallback_channels = 2;

// What the thread keeps of the output it opened. The frame size is fixed when the stream opens:
// a duration query may later put a file's 0 rate or channel count back into the record.
struct player_output {
    int frame_bytes = 0;
    int sample_rate = 0;
    long buffer_frames = 0; // what the output holds when full
    bool paused = false;    // whether the output was told to pause
};

// Closes the output, if one is open; its key goes first, so no one publishes it any more. The
// output is taken under the player's lock, under which the host's pause and stop interrupt it.
void close_output_stream(sound_player *player)
{
    player->stream.store(nullptr);
    std::unique_ptr<engine_output> closing;
    zv_lock_guard guard(player->lock);
    closing.reset(player->output.exchange(nullptr));
}

void raise_event(sound_player *player, int event)
{
    if (!player->handler)
        return;
    int stop_requested;
    {
        zv_lock_guard guard(player->lock);
        stop_requested = player->stop_requested;
    }
    player->handler(player, event, stop_requested);
}

void set_state(sound_player *player, int state)
{
    zv_lock_guard guard(player->lock);
    player->state = state;
}

int record_frame_bytes(const sound_player *player)
{
    return player_frame_bytes(player->sample_format, player->channels);
}

// The position becomes the place the reader goes on from, which is the whole second at or below
// the target, not the target itself.
void carry_out_pending_seek(sound_player *player)
{
    int64_t target_ms;
    {
        zv_lock_guard guard(player->lock);
        if (!player->seek_pending)
            return;
        target_ms = player->seek_target_ms;
    }
    raise_event(player, PLAYER_EVENT_SEEK);
    int64_t landing_ms;
    {
        zv_lock_guard media_guard(player->media_lock);
        landing_ms = media_file_seek_ms(player->media.get(), target_ms);
    }
    // What the output holds of the old place is not heard after the seek.
    if (landing_ms >= 0)
        if (engine_output *output = player->output.load())
            output->discard();
    zv_lock_guard guard(player->lock);
    if (landing_ms >= 0)
        player->bytes_played = player_byte_offset(landing_ms, player->sample_rate, record_frame_bytes(player));
    player->seek_pending = 0;
}

// Milliseconds of sound the output still holds, rounded up.
int held_ms(sound_player *player, const player_output &output)
{
    const long held = player->output.load()->held_frames();
    return held > 0 ? static_cast<int>((held * 1000 + output.sample_rate - 1) / output.sample_rate) : 0;
}

// A pause that comes while the output plays out the end of the file: the output holds what it
// has (a sound server's own stream holds a second of it) until the resume, or until a stop.
// False when the playback is to end now.
bool hold_tail_while_paused(sound_player *player, player_output &output)
{
    engine_output *paused = player->output.load();
    paused->set_paused(true);
    output.paused = true;
    int state;
    {
        zv_lock_guard guard(player->lock);
        while (player->state == PLAYER_PAUSED)
            zv_event_wait(player->wakeup, player->lock, idle_wait_ms);
        state = player->state;
    }
    if (state != PLAYER_PLAYING)
        return false;
    paused->set_paused(false);
    output.paused = false;
    return true;
}

// Closing a stream abandons what it still holds, and PortAudio's ALSA host drops it on a stop
// rather than draining it: wait until the device has played it, which takes as long as the
// stream holds (at most its buffer; nothing on an unpaced device). The file's duration is not
// the measure: it may differ from what the decoder gave. A stop ends the wait early; a pause holds
// it, and the time paused does not count.
void wait_for_tail(sound_player *player, player_output &output)
{
    engine_output *stream = player->output.load();
    // A device that plays slower than its clock gets the wait again, up to one buffer more.
    int allowed_ms = 2 * static_cast<int>(output.buffer_frames * 1000 / output.sample_rate) + 1;
    // Each round sends what a pause's interrupt may have left kept, once more.
    for (int left_ms = (stream->play_out(), held_ms(player, output)); left_ms > 0 && allowed_ms > 0;
         left_ms = (stream->play_out(), held_ms(player, output))) {
        const int wait_ms = left_ms < allowed_ms ? left_ms : allowed_ms;
        if (zv_event_wait(player->wakeup, nullptr, wait_ms) == ZV_WAIT_TIMEOUT) {
            allowed_ms -= wait_ms;
            continue;
        }
        int state;
        {
            zv_lock_guard guard(player->lock);
            state = player->state;
        }
        if (state == PLAYER_PAUSED ? !hold_tail_while_paused(player, output) : state != PLAYER_PLAYING)
            return;
    }
}

// Learns the file's format from the reader and opens and starts the output in it. false ends the
// step: the block is dropped (the reader gave no information) or the player has failed.
bool open_on_first_block(sound_player *player, player_output &output)
{
    int sample_rate, channels, sample_format;
    {
        zv_lock_guard guard(player->lock);
        zv_lock_guard media_guard(player->media_lock);
        if (!player->media || media_file_stream_info(player->media.get(), &player->bit_rate, &player->sample_rate,
                                                     &player->channels, &player->duration_ms,
                                                     &player->sample_format) < 0)
            return false;
        if (player->sample_rate == 0)
            player->sample_rate = fallback_sample_rate;
        if (player->channels == 0)
            player->channels = fallback_channels;
        sample_rate = player->sample_rate;
        channels = player->channels;
        sample_format = player->sample_format;
    }
    if (!sound_player_open_output(player, sample_rate, channels, sample_format) ||
        player->output.load()->start() != paNoError) {
        set_state(player, PLAYER_FAILED);
        return false;
    }
    output.frame_bytes = player_frame_bytes(sample_format, channels);
    output.sample_rate = sample_rate;
    output.buffer_frames = player->output.load()->buffer_frames();
    return true;
}

void play_step(sound_player *player, player_output &output)
{
    carry_out_pending_seek(player);
    raise_event(player, PLAYER_EVENT_PROGRESS);

    uint8_t *data = nullptr;
    int length = 0;
    int decoded;
    {
        zv_lock_guard media_guard(player->media_lock);
        decoded = player->media ? media_file_decode_next(player->media.get(), &data, &length) : 0;
    }
    if (decoded <= 0) {
        if (player->stream_open.load() && output.sample_rate > 0) {
            engine_output_flush(player->stream.load());
            wait_for_tail(player, output);
        }
        // A tail that went to another device did not reach the handset.
        set_state(player, audio_engine_stream_left_device(player->device_watch) ? PLAYER_FAILED : PLAYER_STOPPING);
        return;
    }
    if (!player->stream_open.load() && !open_on_first_block(player, output))
        return;
    // Pulled out, or moved to another device by the system: the playback fails rather than go on
    // through another device (the room's speakers, in a call).
    if (audio_engine_stream_left_device(player->device_watch)) {
        set_state(player, PLAYER_FAILED);
        return;
    }
    if (output.paused) {
        player->output.load()->set_paused(false);
        output.paused = false;
    }

    {
        zv_lock_guard guard(player->lock);
        player->bytes_played += length;
    }
    // Straight from the reader's buffer: nothing is copied or allocated per block. A device that
    // ran dry meanwhile (as a PortAudio stream does across every pause) is no failure.
    const unsigned long frames = static_cast<unsigned long>(length / output.frame_bytes);
    const PaError written = frames > 0 ? player->output.load()->write(data, frames) : paNoError;
    if (written != paNoError) {
        set_state(player, PLAYER_FAILED);
        return;
    }
    raise_event(player, PLAYER_EVENT_PROGRESS);
}

} // namespace

void sound_player_thread(sound_player *player)
{
    const engine_quiet_scope quiet; // the thread's every engine call
    player_output output;
    player->running.store(1);
    while (player->running.load()) {
        zv_mutex_lock(player->lock);
        const int state = player->state;
        if (state == PLAYER_PLAYING) {
            // Decoding and writing run without the lock, so the host's calls never wait on them.
            zv_mutex_unlock(player->lock);
            play_step(player, output);
            continue;
        }
        switch (state) {
        case PLAYER_PAUSED:
            if (engine_output *paused = player->output.load(); paused && !output.paused) {
                paused->set_paused(true);
                output.paused = true;
            }
            zv_event_wait(player->wakeup, player->lock, idle_wait_ms);
            break;
        case PLAYER_READY:
            zv_event_wait(player->wakeup, player->lock, idle_wait_ms);
            break;
        case PLAYER_STOPPING:
            player->running.store(0);
            close_output_stream(player);
            audio_engine_stop();
            {
                zv_lock_guard media_guard(player->media_lock);
                media_file_close(player->media.get(), media_file_read);
            }
            break;
        case PLAYER_FAILED:
            player->running.store(0);
            raise_event(player, PLAYER_EVENT_FAILED);
            sound_player_close_output(player);
            break;
        default:
            break;
        }
        zv_mutex_unlock(player->lock);
    }

    player->running.store(0);
    zv_event_set(player->finished);
    raise_event(player, PLAYER_EVENT_END);
    sound_player_release(player);
    // A teardown waits for this; the thread's own hold on the record goes when it returns.
    player->ended.store(true);
    player->ended.notify_all();
}

int sound_player_open_output(sound_player *player, int sample_rate, int channels, int sample_format)
{
    if (!player)
        return 0;
    if (player->stream_open.load())
        return 1;

    // A format code without a PortAudio format never reaches the engine.
    const PaSampleFormat format = player_pa_format(sample_format);
    engine_device device;
    std::unique_ptr<engine_output> output;
    if (format == 0 || audio_engine_open() != paNoError || !audio_engine_default_output(device) ||
        !(output = engine_output::open(device, channels > 0 ? channels : fallback_channels, format, sample_rate,
                                       frames_per_buffer))) {
        sound_player_close_output(player);
        return 0;
    }
    player->device_watch = audio_engine_stream_watch(output->key());
    player->stream.store(output->key());
    player->output.store(output.release());
    player->stream_open.store(1);
    zv_lock_guard guard(player->lock);
    player->bytes_played = 0;
    return 1;
}

void sound_player_close_output(sound_player *player)
{
    if (!player)
        return;
    close_output_stream(player);
    audio_engine_stop();
    zv_lock_guard media_guard(player->media_lock);
    player->media.reset();
}
