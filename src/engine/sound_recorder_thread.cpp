// The recorder's thread: waits for the start, moves one block at a time from the input stream to
// the writer, and closes both at the end.
#include "device/audio_engine.h"
#include "engine/sound_recorder.h"
#include "media/media_file.h"
#include "sound/engine_scopes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int start_wait_ms = 5000;

int read_state(sound_recorder *recorder)
{
    zv_lock_guard guard(recorder->lock);
    return recorder->state;
}

void wait_for_start(sound_recorder *recorder)
{
    zv_lock_guard guard(recorder->lock);
    // Looked at again under the lock: a start or stop made since the last look has signalled
    // already, and its signal is still there for this wait to take.
    if (recorder->state == RECORDER_READY)
        zv_event_wait(recorder->event, recorder->lock, start_wait_ms);
}

// A read that fails for another reason than an overrun (the device, or its sound server, went
// away) fails again at once: the next try waits as long as a block takes to arrive, unless a stop
// comes first. The recording holds its device until it is stopped, as a failing device's does,
// unless the sound system says the device is gone.
void wait_after_failed_read(sound_recorder *recorder)
{
    const int block_ms = recorder->sample_rate > 0 ? recorder->block_frames * 1000 / recorder->sample_rate : 0;
    zv_lock_guard guard(recorder->lock);
    if (recorder->state == RECORDER_RECORDING)
        zv_event_wait(recorder->event, recorder->lock, std::max(block_ms, 1));
}

int block_peak(const uint8_t *block, int bytes)
{
    int peak = 0;
    for (int i = 0; i + 1 < bytes; i += 2) {
        int16_t sample;
        std::memcpy(&sample, block + i, sizeof sample);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

// The read and the write run without the lock, so a stop never waits behind a blocking read. A
// block being read when the stop comes is still written: everything read reaches the file.
void record_block(sound_recorder *recorder)
{
    sound_recorder_raise(recorder, RECORDER_EVENT_PROGRESS);
    const PaError read = Pa_ReadStream(recorder->stream, recorder->block.data(), recorder->block_frames);
    if (read != paNoError && read != paInputOverflowed)
        audio_engine_stream_check_device(recorder->device_watch);
    if (read != paNoError && !audio_engine_stream_left_device(recorder->device_watch)) {
        if (read != paInputOverflowed)
            wait_after_failed_read(recorder);
        return; // the block is lost; reading goes on with the next one
    }
    // Moved to another device, or its device pulled out: the recording ends with what it has,
    // without this block, which may hold the sound of another microphone.
    if (audio_engine_stream_left_device(recorder->device_watch)) {
        zv_lock_guard guard(recorder->lock);
        recorder->state = RECORDER_STOPPING;
        return;
    }
    recorder->last_peak.store(block_peak(recorder->block.data(), recorder->block_bytes));

    // A limited recording takes of its last block only the frames up to the limit.
    int64_t frames = recorder->block_frames;
    const int64_t recorded = recorder->frames_recorded.load();
    const bool last_block = recorder->frame_limit > 0 && recorded + frames >= recorder->frame_limit;
    if (last_block)
        frames = recorder->frame_limit - recorded;
    const int bytes = static_cast<int>(frames) * recorder->channels * 2;
    if (media_file_write_pcm(recorder->media.get(), recorder->block.data(), bytes) < 0) {
        zv_lock_guard guard(recorder->lock);
        recorder->state = RECORDER_STOPPING; // the file cannot take more: the recording ends by itself
        return;
    }
    recorder->frames_recorded.store(recorded + frames);
    if (last_block) {
        zv_lock_guard guard(recorder->lock);
        recorder->stop_requested.store(1);
        recorder->state = RECORDER_STOPPING;
    }
}

// `running` goes last: a stop, or a teardown looking for a recording still running, that sees
// it cleared finds the engine given back and the file complete.
void finish_recording(sound_recorder *recorder)
{
    zv_lock_guard guard(recorder->lock);
    audio_engine_close_stream(recorder->stream); // what has not been read is dropped
    audio_engine_stop();
    recorder->stream = nullptr;
    media_file_close(recorder->media.get(), 0); // drains the encoder and writes the trailer
    recorder->running.store(0);
}

} // namespace

void sound_recorder_thread(sound_recorder *recorder)
{
    const engine_quiet_scope quiet; // the thread's every engine call
    // `running` was set by the open before the thread was made; only finish_recording clears it.
    while (recorder->running.load()) {
        switch (read_state(recorder)) {
        case RECORDER_READY:
            wait_for_start(recorder);
            break;
        case RECORDER_RECORDING:
            record_block(recorder);
            break;
        case RECORDER_STOPPING:
            finish_recording(recorder);
            break;
        }
    }
    sound_recorder_raise(recorder, RECORDER_EVENT_END);
    recorder->ended.store(true);
    recorder->ended.notify_all();
    sound_recorder_release(recorder); // no longer live; the thread's own hold goes as it returns
}
