// The recording exports and the recorder's event handler, which turns the recorder's events into
// the module state, the published input stream and the end-of-recording message.
#include "engine/sound_recorder.h"
#include "module/module.h"
#include "port/last_error.h"
#include "port/message_window.h"
#include "port/text.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace {

// The length, in milliseconds of sound, after which the next recordings end by themselves; 0 for
// no limit.
std::atomic<int64_t> record_limit_ms{0};

// The figures of the recording that ended last, for a host that reads them after its end.
struct ended_recording {
    std::mutex lock;
    uint64_t serial = 0;
    int64_t recorded_ms = 0;
    int32_t peak = 0;
};
ended_recording &last_ended = *new ended_recording; // never destroyed: recorder threads are not joined

int64_t recorded_ms_of(const sound_recorder *recorder)
{
    return recorder->sample_rate > 0 ? recorder->frames_recorded.load() * 1000 / recorder->sample_rate : 0;
}

void set_error(int32_t *error, int code)
{
    if (error)
        *error = code;
}

// Publishes the recorder's stream under the recorder's lock: the thread clears the stream under
// it before it raises its end, so a publication can never outlive the end's clearing.
void publish_stream(phone_module *module, sound_recorder *recorder)
{
    zv_lock_guard guard(recorder->lock);
    module_publish_stream(module, recorder->stream);
}

int phone_tonrell_recordevent(sound_recorder *recorder, int event, int stop_requested)
{
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return 0;
    if (event == RECORDER_EVENT_PROGRESS) {
        // Raised only once the input stream has started.
        module->record_started.store(true);
        publish_stream(module.get(), recorder);
    } else if (event == RECORDER_EVENT_END) {
        module_publish_stream(module.get(), nullptr);
        // A recording ends well only when the host stopped it: by itself it ends when the file
        // takes no more. One whose stream never started holds no sound.
        const bool failed = !stop_requested || !module->record_started.exchange(false);
        {
            std::lock_guard guard(last_ended.lock);
            last_ended.serial = recorder->serial;
            last_ended.recorded_ms = recorded_ms_of(recorder);
            last_ended.peak = recorder->last_peak.load();
        }
        phone_tonrell_setstate(module.get(), phone_state::idle);
        module_post_to_host(*module, WM_PHONE_END, failed ? PHONE_END_FAILED : PHONE_END_COMPLETE, 1);
    }
    return 0;
}

// Claims the module for a recording: -2 when it plays or records already, -1 for a name that
// cannot be converted (the state then stays as it was), else 0 with the state set to recording.
// The state is tested under op_lock, which the playback's open takes as well, so two starts on
// two threads cannot both pass the test.
int claim_module(phone_module *module, const PhoneWChar *name, utf8_name &converted)
{
    zv_lock_guard guard(module->op_lock);
    // A volume call in the mixer-busy state may be using the audio engine for a stream of its
    // own, and the recording's engine start would close that stream under it: the recording
    // waits until the call has given the engine back.
    module_wait_until([&module] { return module->state.load() != phone_state::mixer_busy; });
    // A context being torn down starts nothing: its exiting state no longer keeps two users of
    // the audio engine apart.
    const phone_state state = module->state.load();
    if (state == phone_state::recording || state == phone_state::playing || state == phone_state::exiting)
        return PHONE_ERROR_STATE;
    if (!utf16_to_utf8(name, converted))
        return PHONE_ERROR_FAILED;
    phone_tonrell_setstate(module, phone_state::recording);
    return PHONE_OK;
}

} // namespace

extern "C" {

PHONEAUD_EXPORT PhoneRecorder PhoneRecordFile(const PhoneWChar *name, int32_t sample_rate, int32_t channels,
                                              int32_t, int32_t *error)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module) {
        set_error(error, PHONE_ERROR_STATE);
        return nullptr;
    }
    utf8_name converted;
    if (const int claimed = claim_module(module.get(), name, converted); claimed != PHONE_OK) {
        set_error(error, claimed);
        return nullptr;
    }

    module->record_started.store(false);
    const std::shared_ptr<sound_recorder> recorder = sound_recorder_create();
    if (!recorder ||
        sound_recorder_open(recorder.get(), converted.text, sample_rate, channels > 2 ? 2 : channels) < 0) {
        sound_recorder_release(recorder.get());
        phone_tonrell_setstate(module.get(), phone_state::idle);
        set_error(error, PHONE_ERROR_FAILED);
        return nullptr;
    }
    sound_recorder_set_handler(recorder.get(), phone_tonrell_recordevent);
    const int64_t limit_ms = record_limit_ms.load();
    recorder->frame_limit = limit_ms / 1000 * recorder->sample_rate + limit_ms % 1000 * recorder->sample_rate / 1000;
    sound_recorder_start(recorder.get());
    publish_stream(module.get(), recorder.get());
    // From here on the recorder's thread holds it. The host knows it by its serial number rather
    // than its address: a later recorder may reuse the memory, never the number, so a stale
    // handle can never stop another recording.
    sound_recorder_release(recorder.get());
    return reinterpret_cast<PhoneRecorder>(static_cast<uintptr_t>(recorder->serial));
}

PHONEAUD_EXPORT void PhoneStopRecord(PhoneRecorder handle)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module || module->state.load() != phone_state::recording || !handle)
        return;
    // A handle is followed only when it names a live recorder; a stale or made-up one is ignored.
    const std::shared_ptr<sound_recorder> recorder = sound_recorder_find_serial(reinterpret_cast<uintptr_t>(handle));
    if (!recorder)
        return;
    // Every recording the host was given has a thread, and that thread always raises the end: a
    // stop refused because the thread has already left its loop finds it still closing the
    // stream and the engine, which the module must not lend to anyone before the end is raised.
    sound_recorder_stop(recorder.get());
    // The handler sets idle and tells the host when the thread raises its end. The wait lasts
    // until the handler has returned, not only until the state is idle, so that no thread of the
    // recording still runs in the library once the host may tear it down.
    recorder->ended.wait(false);
}

PHONEAUD_EXPORT int64_t PhoneSetRecordLimit(int64_t milliseconds)
{
    zv_last_error_clear();
    // Capped so that the limit in frames fits in 64 bits at any sample rate a host can pass.
    constexpr int64_t longest_limit_ms = 1'000'000'000'000;
    const int64_t limit = std::clamp<int64_t>(milliseconds, 0, longest_limit_ms);
    record_limit_ms.store(limit);
    return limit;
}

PHONEAUD_EXPORT int PhoneGetRecordStatus(PhoneRecorder handle, int64_t *recorded_ms, int32_t *peak)
{
    zv_last_error_clear();
    if (!recorded_ms || !peak)
        return PHONE_ERROR_FAILED;
    if (!handle)
        return PHONE_ERROR_STATE;
    const auto serial = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    // Looked at first: a recorder may still be live for a moment after its end was raised.
    {
        std::lock_guard guard(last_ended.lock);
        if (last_ended.serial == serial) {
            *recorded_ms = last_ended.recorded_ms;
            *peak = last_ended.peak;
            return PHONE_OK;
        }
    }
    const std::shared_ptr<sound_recorder> recorder = sound_recorder_find_serial(serial);
    if (!recorder)
        return PHONE_ERROR_STATE;
    *recorded_ms = recorded_ms_of(recorder.get());
    *peak = recorder->last_peak.load();
    return PHONE_OK;
}

} // extern "C"
