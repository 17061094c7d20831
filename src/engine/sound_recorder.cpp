#include "engine/sound_recorder.h"

#include "device/audio_engine.h"
#include "engine/stream_stop_wait.h"
#include "media/media_file.h"
#include "port/live_table.h"
#include "port/thread.h"
#include "sound/engine_scopes.h"

#include <chrono>
#include <new>
#include <thread>

namespace {

constexpr int recording_bit_rate = 64000;
constexpr unsigned long stream_frames_per_buffer = 1024;

// The live recorders: a handle is looked up here before it is followed.
live_table<sound_recorder> &live_recorders()
{
    // Never destroyed: a recorder thread, which is not joined, may still leave the table while
    // the process exits.
    static live_table<sound_recorder> &table = *new live_table<sound_recorder>;
    return table;
}

} // namespace

std::shared_ptr<sound_recorder> sound_recorder_create()
{
    try {
        auto recorder = std::make_shared<sound_recorder>();
        if (!recorder->lock || !recorder->event)
            return nullptr;
        live_recorders().add(recorder);
        return recorder;
    } catch (const std::bad_alloc &) {
        return nullptr; // the export reports the failure; no exception reaches the host's C frames
    }
}

std::shared_ptr<sound_recorder> sound_recorder_find_serial(uint64_t serial)
{
    return live_recorders().find(serial);
}

std::shared_ptr<sound_recorder> sound_recorder_find_running()
{
    return live_recorders().find_if([](const sound_recorder &recorder) { return recorder.running.load() != 0; });
}

void sound_recorder_release(sound_recorder *recorder)
{
    // A running thread takes its recorder out of the table itself as it ends; the table's hold
    // comes back here and goes at the end of the statement, outside the table's lock.
    if (recorder && !recorder->running.load())
        live_recorders().remove(recorder);
}

int sound_recorder_open(sound_recorder *recorder, const char *path, int sample_rate, int channels)
{
    // The thread holds the recorder for as long as it runs.
    const std::shared_ptr<sound_recorder> held = live_recorders().find(recorder);
    if (!held || channels < 0)
        return -1;
    if (channels == 0)
        channels = 2;

    recorder->media.reset(media_file_create());
    if (!recorder->media)
        return -1;
    if (media_file_open(recorder->media.get(), path, 0) <= 0 ||
        media_file_prepare_encoder(recorder->media.get(), recording_bit_rate, sample_rate, channels) <= 0) {
        media_file_close(recorder->media.get(), 0);
        return -1;
    }
    if (sound_recorder_open_input(recorder, recording_bit_rate, sample_rate, channels) <= 0)
        return -1; // the input's clean-up has destroyed the writer
    recorder->sample_rate = sample_rate;
    recorder->channels = channels;

    // The thread counts as running from before it exists: a stop that comes before the thread's
    // first instruction must wait for it rather than take the recorder for one whose thread does
    // not run, and a release meanwhile must leave the recorder live for the thread to end.
    recorder->running.store(1);
    if (zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, [held] { sound_recorder_thread(held.get()); }) == 0) {
        recorder->running.store(0);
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

    recorder->device_watch = audio_engine_stream_watch(recorder->stream);
    recorder->block_frames = recorder->media->frame_samples;
    recorder->block_bytes = recorder->block_frames * channels * 2;
    recorder->block.assign(static_cast<size_t>(recorder->block_bytes), 0);
    recorder->open_stream.store(recorder->stream);
    recorder->stream_open.store(1);
    return 1;
}

void sound_recorder_close_input(sound_recorder *recorder)
{
    recorder->block = std::vector<uint8_t>();
    recorder->block_bytes = 0;
    if (recorder->stream)
        audio_engine_close_stream(recorder->stream);
    audio_engine_stop();
    recorder->stream = nullptr;
    recorder->media.reset();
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
        const engine_quiet_scope quiet;
        // A recorder whose thread could not be made has its stream closed again.
        if (recorder->state != RECORDER_READY || !recorder->stream || Pa_StartStream(recorder->stream) != paNoError)
            return;
        recorder->state = RECORDER_RECORDING;
        zv_event_set(recorder->event);
        // Raised before the lock goes (it is this thread's own again in a handler that takes
        // it): the thread reads the new state only under the lock, so a recording that ends at
        // once, its file full, raises its end after this start and never before it.
        sound_recorder_raise(recorder, RECORDER_EVENT_PROGRESS);
    }
}

int sound_recorder_stop(sound_recorder *recorder)
{
    if (!recorder || !recorder->stream_open.load() || !recorder->running.load())
        return -1;

    {
        zv_lock_guard guard(recorder->lock);
        // The thread closes the recording under the lock: one that ended by itself while this
        // call waited for the lock is not turned into a requested end.
        if (!recorder->running.load())
            return -1;
        recorder->stop_requested.store(1);
        if (recorder->state == RECORDER_READY) {
            recorder->state = RECORDER_STOPPING;
            zv_event_set(recorder->event); // the thread waits for a start that never came
        } else if (recorder->state == RECORDER_RECORDING) {
            recorder->state = RECORDER_STOPPING;
            zv_event_set(recorder->event); // the thread may wait to read again after a failed read
        }
    }

    // The thread clears `running` once the stream and the file are closed, before it raises its
    // end event.
    wait_for_stream_thread([recorder] { return recorder->running.load() != 1; },
                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                           [recorder] { return recorder->open_stream.load(); });
    return 1;
}
