#include "engine/sound_recorder.h"

#include "device/audio_engine.h"
#include "media/media_file.h"
#include "port/thread.h"
#include "sound/alsa_config.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

constexpr int recording_bit_rate = 64000;
constexpr unsigned long stream_frames_per_buffer = 1024;

// The live recorders: every record from its creation until its last holder lets go. A handle is
// looked up here before it is followed, and a record leaves the list, under the same lock, before
// it is freed.
std::mutex registry_lock;
sound_recorder *live_recorders = nullptr;
uint64_t last_serial = 0;

void register_recorder(sound_recorder *recorder)
{
    std::lock_guard guard(registry_lock);
    recorder->serial = ++last_serial;
    recorder->holders = 1;
    recorder->next_live = live_recorders;
    live_recorders = recorder;
}

bool is_live(const sound_recorder *recorder)
{
    for (const sound_recorder *live = live_recorders; live; live = live->next_live)
        if (live == recorder)
            return true;
    return false;
}

// Drops one hold; true when it was the last, the record then being out of the list.
bool drop_hold(sound_recorder *recorder)
{
    std::lock_guard guard(registry_lock);
    if (--recorder->holders > 0)
        return false;
    for (sound_recorder **link = &live_recorders; *link; link = &(*link)->next_live) {
        if (*link == recorder) {
            *link = recorder->next_live;
            break;
        }
    }
    return true;
}

void free_record(sound_recorder *recorder)
{
    media_file_destroy(recorder->media);
    std::free(recorder->block);
    zv_mutex_destroy(recorder->lock);
    zv_event_destroy(recorder->event);
    delete recorder;
}

} // namespace

sound_recorder *sound_recorder_create()
{
    auto *recorder = new (std::nothrow) sound_recorder;
    if (!recorder)
        return nullptr;
    recorder->lock = zv_mutex_create();
    recorder->event = zv_event_create();
    if (!recorder->lock || !recorder->event) {
        free_record(recorder);
        return nullptr;
    }
    register_recorder(recorder);
    return recorder;
}

bool sound_recorder_acquire(sound_recorder *recorder)
{
    std::lock_guard guard(registry_lock);
    if (!recorder || !is_live(recorder))
        return false;
    ++recorder->holders;
    return true;
}

sound_recorder *sound_recorder_acquire_serial(uint64_t serial)
{
    std::lock_guard guard(registry_lock);
    for (sound_recorder *live = live_recorders; live; live = live->next_live) {
        if (live->serial == serial) {
            ++live->holders;
            return live;
        }
    }
    return nullptr;
}

sound_recorder *sound_recorder_acquire_running()
{
    std::lock_guard guard(registry_lock);
    for (sound_recorder *live = live_recorders; live; live = live->next_live) {
        if (live->running.load()) {
            ++live->holders;
            return live;
        }
    }
    return nullptr;
}

void sound_recorder_release(sound_recorder *recorder)
{
    // The thread holds the record while it runs, so the last holder never finds a running thread
    // to stop.
    if (recorder && drop_hold(recorder))
        free_record(recorder);
}

int sound_recorder_open(sound_recorder *recorder, const char *path, int sample_rate, int channels)
{
    if (channels < 0)
        return -1;
    if (channels == 0)
        channels = 2;

    recorder->media = media_file_create();
    if (!recorder->media)
        return -1;
    if (media_file_open(recorder->media, path, 0) <= 0 ||
        media_file_prepare_encoder(recorder->media, recording_bit_rate, sample_rate, channels) <= 0) {
        media_file_close(recorder->media, 0);
        return -1;
    }
    if (sound_recorder_open_input(recorder, recording_bit_rate, sample_rate, channels) <= 0)
        return -1; // the input's clean-up has destroyed the writer
    recorder->sample_rate = sample_rate;
    recorder->channels = channels;

    // The thread counts as running, and holds the record, from before it exists: a stop that
    // comes before the thread's first instruction must wait for it rather than take the recorder
    // for one whose thread does not run.
    sound_recorder_acquire(recorder);
    recorder->running.store(1);
    if (zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, sound_recorder_thread, recorder) == 0) {
        recorder->running.store(0);
        recorder->running.notify_all();
        sound_recorder_release(recorder);
        sound_recorder_close_input(recorder);
        return -1;
    }
    return 1;
}

int sound_recorder_open_input(sound_recorder *recorder, int, int sample_rate, int channels)
{
    if (recorder->stream_open.load())
        return 1;

    engine_device device;
    if (audio_engine_open() != paNoError || !audio_engine_default_input(device) ||
        audio_engine_open_stream(&recorder->stream, sound_direction::input, device, channels, paInt16, sample_rate,
                                 stream_frames_per_buffer, paClipOff) != paNoError) {
        recorder->stream = nullptr;
        sound_recorder_close_input(recorder);
        return 0;
    }

    recorder->block_frames = recorder->media->frame_samples;
    recorder->block_bytes = recorder->block_frames * channels * 2;
    recorder->block = static_cast<uint8_t *>(std::calloc(recorder->block_bytes, 1));
    if (!recorder->block) {
        sound_recorder_close_input(recorder);
        return 0;
    }
    recorder->stream_open.store(1);
    return 1;
}

void sound_recorder_close_input(sound_recorder *recorder)
{
    std::free(recorder->block);
    recorder->block = nullptr;
    recorder->block_bytes = 0;
    if (recorder->stream)
        audio_engine_close_stream(recorder->stream);
    audio_engine_stop();
    recorder->stream = nullptr;
    media_file_destroy(recorder->media);
    recorder->media = nullptr;
}

sound_recorder *sound_recorder_set_handler(sound_recorder *recorder, sound_recorder_handler handler)
{
    recorder->handler = handler;
    return recorder;
}

void sound_recorder_raise(sound_recorder *recorder, int event)
{
    if (recorder->handler)
        recorder->handler(recorder, event, recorder->stop_requested.load());
}

void sound_recorder_start(sound_recorder *recorder)
{
    if (!recorder || !recorder->stream_open.load())
        return;
    {
        // Under the lock, so that a stop made meanwhile from another thread cannot have the
        // thread close the stream while it starts.
        zv_lock_guard guard(recorder->lock);
        const alsa_quiet_scope quiet;
        // A recorder whose thread could not be made has its stream closed again.
        if (recorder->state != RECORDER_READY || !recorder->stream || Pa_StartStream(recorder->stream) != paNoError)
            return;
        recorder->state = RECORDER_RECORDING;
        zv_event_set(recorder->event);
    }
    sound_recorder_raise(recorder, RECORDER_EVENT_PROGRESS);
}

int sound_recorder_stop(sound_recorder *recorder)
{
    // Held for the wait, so that the thread's end cannot free the record under it.
    if (!sound_recorder_acquire(recorder))
        return -1;
    if (!recorder->stream_open.load() || !recorder->running.load()) {
        sound_recorder_release(recorder);
        return -1;
    }

    {
        zv_lock_guard guard(recorder->lock);
        recorder->stop_requested.store(1);
        if (recorder->state == RECORDER_READY) {
            recorder->state = RECORDER_STOPPING;
            zv_event_set(recorder->event); // the thread waits for a start that never came
        } else if (recorder->state == RECORDER_RECORDING) {
            recorder->state = RECORDER_STOPPING;
            zv_event_set(recorder->event); // the thread may wait to read again after a failed read
        }
    }

    // The thread's end: it lets go of `running` last before raising its end event.
    for (int running = recorder->running.load(); running; running = recorder->running.load())
        recorder->running.wait(running);
    sound_recorder_release(recorder);
    return 1;
}
