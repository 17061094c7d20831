// The recording exports and the recorder's event handler, which turns the recorder's events into
// the module state, the published input stream and the end-of-recording message.
#include "engine/sound_recorder.h"
#include "module/module.h"
#include "port/message_window.h"
#include "port/text.h"

namespace {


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

int phone_tonrell_recordevent(sound_recorder *recorder, int event, int)
{
    module_ref module;
    if (!module)
        return 0;
    if (event == RECORDER_EVENT_PROGRESS) {
        publish_stream(module.get(), recorder);
    } else if (event == RECORDER_EVENT_END) {
        module_publish_stream(module.get(), nullptr);
        phone_tonrell_setstate(module.get(), idle);
        PhoneWindow window = module->host_window.load();
        if (window && message_window_exists(window))
            message_window_post(window, WM_PHONE_END, 0, 1);
    }
    return 0;
}

// Claims the module for a recording: -2 when it plays or records already, -1 for a name that
// cannot be converted (the state then stays as it was), else 0 with the state set to recording.
// The state is tested under op_lock, which the playback's open takes as well, so two starts on
// two threads cannot both pass the test.
int claim_module(phone_module *module, const char16_t *name, ansi_name &converted)
{
    zv_lock_guard guard(module->op_lock);
    // A volume call in the mixer-busy state may be using the audio engine for a stream of its
    // own, and the recording's engine start would close that stream under it: the recording
    // waits until the call has given the engine back.
    module_wait_until([&module] { return module->state.load() != mixer_busy; });
    // A context being torn down starts nothing: its exiting state no longer keeps two users of
    // the audio engine apart.
    const int state = module->state.load();
    if (state == recording || state == playing || state == exiting)
        return PHONE_ERROR_STATE;
    if (!utf16_to_ansi(name, converted))
        return PHONE_ERROR_FAILED;
    phone_tonrell_setstate(module, recording);
    return PHONE_OK;
}

} // namespace

extern "C" {

PHONEAUD_EXPORT PhoneRecorder PhoneRecordFile(const char16_t *name, int32_t sample_rate, int32_t channels,
                                              int32_t, int32_t *error)
{
    module_ref module;
    if (!module) {
        set_error(error, PHONE_ERROR_STATE);
        return nullptr;
    }
    ansi_name converted;
    if (const int claimed = claim_module(module.get(), name, converted); claimed != PHONE_OK) {
        set_error(error, claimed);
        return nullptr;
    }

    sound_recorder *recorder = sound_recorder_create();
    if (!recorder || sound_recorder_open(recorder, converted.text, sample_rate, channels > 2 ? 2 : channels) < 0) {
        sound_recorder_release(recorder);
        phone_tonrell_setstate(module.get(), idle);
        set_error(error, PHONE_ERROR_FAILED);
        return nullptr;
    }
    sound_recorder_set_handler(recorder, phone_tonrell_recordevent);
    sound_recorder_start(recorder);
    publish_stream(module.get(), recorder);
    // From here on the recorder's thread holds it. The host knows it by its serial number rather
    // than its address: a later recorder may reuse the memory, never the number, so a stale
    // handle can never stop another recording.
    const auto handle = reinterpret_cast<PhoneRecorder>(static_cast<uintptr_t>(recorder->serial));
    sound_recorder_release(recorder);
    return handle;
}

PHONEAUD_EXPORT void PhoneStopRecord(PhoneRecorder handle)
{
    module_ref module;
    if (!module || module->state.load() != recording || !handle)
        return;
    // A handle is followed only when it names a live recorder; a stale or made-up one is ignored.
    sound_recorder *recorder = sound_recorder_acquire_serial(reinterpret_cast<uintptr_t>(handle));
    if (!recorder)
        return;
    // Every recording the host was given has a thread, and that thread always raises the end: a
    // stop refused because the thread has already left its loop finds it still closing the
    // stream and the engine, which the module must not lend to anyone before the end is raised.
    sound_recorder_stop(recorder);
    // The handler sets idle and tells the host when the thread raises its end. The wait lasts
    // until the handler has returned, not only until the state is idle, so that no thread of the
    // recording still runs in the library once the host may tear it down.
    for (int ended = recorder->ended.load(); !ended; ended = recorder->ended.load())
        recorder->ended.wait(ended);
    sound_recorder_release(recorder);
}

} // extern "C"
