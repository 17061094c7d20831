// The playback exports and the player's event handler: they guard the sound player with the
// module state, publish its stream to the volume exports and tell the host when playback ends.
#include "engine/sound_player.h"
#include "module/module.h"
#include "port/last_error.h"
#include "port/message_window.h"
#include "port/text.h"

#include <memory>

namespace {

void set_error(int32_t *error, int32_t code)
{
    if (error)
        *error = code;
}

// The host knows a player by its serial number: a handle is never followed, and the handle of a
// playback that has ended never reaches the next one, even when it reuses the player's memory.
PhonePlayer handle_of(const sound_player *player)
{
    return reinterpret_cast<PhonePlayer>(static_cast<uintptr_t>(player->serial));
}

std::shared_ptr<sound_player> find_player(PhonePlayer handle)
{
    return sound_player_find_serial(reinterpret_cast<uintptr_t>(handle));
}

// The player behind a host's handle while the module plays, with the context and the player held
// for the scope of one export.
class playing_player {
public:
    explicit playing_player(PhonePlayer handle)
        : player_(module_ && module_->state.load() == phone_state::playing ? find_player(handle) : nullptr)
    {
    }

    sound_player *get() const { return player_.get(); }
    explicit operator bool() const { return static_cast<bool>(player_); }

private:
    std::shared_ptr<phone_module> module_ = module_current();
    std::shared_ptr<sound_player> player_;
};

int phone_tonrell_playevent(sound_player *player, int event, int stop_requested)
{
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return 0;
    switch (event) {
    case PLAYER_EVENT_PROGRESS:
    case PLAYER_EVENT_PAUSED:
    case PLAYER_EVENT_SEEK:
        module_publish_stream(module.get(), player->stream.load());
        break;
    case PLAYER_EVENT_FAILED:
        module->play_failed.store(true); // reaches the host through the end that follows it
        break;
    case PLAYER_EVENT_END: {
        module_publish_stream(module.get(), nullptr);
        // Taken before the state turns idle: once it is idle the host may open the next file
        // with a window of its own, which this end must neither receive nor clear. A playback
        // whose output never opened played nothing, which is no end of the file either.
        PhoneWindow window = module->play_window.exchange(nullptr);
        const bool failed = module->play_failed.exchange(false) || !player->stream_open.load();
        phone_tonrell_setstate(module.get(), phone_state::idle);
        if (!stop_requested && window && message_window_exists(window))
            message_window_post(window, WM_PHONE_END, failed ? PHONE_END_FAILED : PHONE_END_COMPLETE, 1);
        break;
    }
    default:
        break;
    }
    return 0;
}

// The opening of a playback, whatever its input: the module's checks, `input_ok()` (false: the
// input is refused before anything changes), the playing state, then `open_input(player)`, the
// player's open (above 0: opened).
template <typename InputOk, typename OpenInput>
PhonePlayer open_playback(int32_t *error, PhoneWindow window, InputOk input_ok, OpenInput open_input)
{
    const std::shared_ptr<phone_module> module = module_current();
    if (!module) {
        set_error(error, PHONE_ERROR_STATE);
        return nullptr;
    }
    // A context being torn down starts nothing: its exiting state no longer keeps two users of
    // the audio engine apart.
    const auto busy = [&module] {
        const phone_state state = module->state.load();
        return state == phone_state::recording || state == phone_state::playing || state == phone_state::exiting;
    };
    if (busy()) {
        set_error(error, PHONE_ERROR_STATE);
        return nullptr;
    }
    if (!input_ok()) {
        set_error(error, PHONE_ERROR_FAILED);
        return nullptr;
    }

    {
        zv_lock_guard guard(module->op_lock);
        // A volume call in the mixer-busy state may be using the audio engine for a stream of its
        // own, which the player's engine start would close under it: the playback waits until the
        // call has given the engine back.
        module_wait_until([&module] { return module->state.load() != phone_state::mixer_busy; });
        // Another host thread may have started a playback or a recording since the look above.
        if (busy()) {
            set_error(error, PHONE_ERROR_STATE);
            return nullptr;
        }
        module->play_window.store(window);
        module->play_failed.store(false);
        phone_tonrell_setstate(module.get(), phone_state::playing);
        set_error(error, PHONE_OK);
    }

    const std::shared_ptr<sound_player> player = sound_player_create();
    if (!player || open_input(player.get()) <= 0) {
        sound_player_release(player.get());
        phone_tonrell_setstate(module.get(), phone_state::idle);
        set_error(error, PHONE_ERROR_FAILED);
        return nullptr;
    }
    sound_player_set_handler(player.get(), phone_tonrell_playevent);
    return handle_of(player.get());
}

} // namespace

extern "C" {

PHONEAUD_EXPORT PhonePlayer PhoneOpenSoundFile(const PhoneWChar *name, int32_t reserved, int32_t *error,
                                                    PhoneWindow window)
{
    zv_last_error_clear();
    (void)reserved;
    utf8_name path;
    return open_playback(
        error, window, [&] { return utf16_to_utf8(name, path); },
        [&path](sound_player *player) { return sound_player_open(player, path.text); });
}

#ifndef _WIN32
PHONEAUD_EXPORT PhonePlayer PhoneOpenSoundStream(int fd, int32_t reserved, int32_t *error, PhoneWindow window)
{
    zv_last_error_clear();
    (void)reserved;
    return open_playback(
        error, window, [fd] { return fd >= 0; },
        [fd](sound_player *player) { return sound_player_open_stream(player, fd); });
}
#endif

PHONEAUD_EXPORT void PhonePlaySoundFile(PhonePlayer handle)
{
    zv_last_error_clear();
    playing_player player(handle);
    if (player)
        sound_player_start(player.get());
}

PHONEAUD_EXPORT int ResumePlay(PhonePlayer handle)
{
    zv_last_error_clear();
    playing_player player(handle);
    if (!player)
        return PHONE_ERROR_STATE;
    sound_player_start(player.get());
    return PHONE_OK;
}

PHONEAUD_EXPORT int PausePlay(PhonePlayer handle)
{
    zv_last_error_clear();
    playing_player player(handle);
    if (!player)
        return PHONE_ERROR_STATE;
    sound_player_pause(player.get());
    return PHONE_OK;
}

PHONEAUD_EXPORT void PhoneStopPlay(PhonePlayer handle)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module || module->state.load() != phone_state::playing)
        return;
    int stopped;
    {
        const std::shared_ptr<sound_player> player = find_player(handle);
        if (!player)
            return;
        stopped = sound_player_stop(player.get());
        if (stopped == -1)
            sound_player_release(player.get());
    }
    if (stopped == 1) {
        // The thread's end event sets idle; no lock is held here, so the handler can take them.
        module_wait_until([&module] { return module->state.load() != phone_state::playing; });
    } else if (stopped == -1) {
        phone_tonrell_setstate(module.get(), phone_state::idle);
    }
    // -2: the player ended by itself between the handle check and the stop, and its end set idle.
}

PHONEAUD_EXPORT int GetDuration(PhonePlayer handle, int64_t *duration)
{
    zv_last_error_clear();
    playing_player player(handle);
    if (!player)
        return PHONE_ERROR_STATE;
    if (!duration)
        return PHONE_ERROR_FAILED;
    const int duration_ms = sound_player_duration_ms(player.get());
    if (duration_ms <= 0)
        return PHONE_ERROR_NO_DURATION;
    *duration = duration_ms;
    return PHONE_OK;
}

PHONEAUD_EXPORT int GetCurPos(PhonePlayer handle, int64_t *position)
{
    zv_last_error_clear();
    playing_player player(handle);
    if (!player)
        return PHONE_ERROR_STATE;
    if (!position)
        return PHONE_ERROR_FAILED;
    const int position_ms = sound_player_position_ms(player.get());
    *position = position_ms < 0 ? 0 : position_ms;
    return PHONE_OK;
}

PHONEAUD_EXPORT int SetCurPos(PhonePlayer handle, int64_t position)
{
    zv_last_error_clear();
    playing_player player(handle);
    if (!player)
        return PHONE_ERROR_STATE;
    const int duration_ms = sound_player_duration_ms(player.get());
    if (duration_ms <= 0 || position < 0 || position > duration_ms)
        return PHONE_ERROR_NO_DURATION;
    sound_player_seek_ms(player.get(), position);
    return PHONE_OK;
}

} // extern "C"
