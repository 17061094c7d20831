// The volume and mute exports: the handset's speaker and wave volumes, its microphone volume and
// its mute switch, each read or set through a mixer made for the one call.
#include "module/mixer_access.h"
#include "port/last_error.h"
#include "sound/wait_budget.h"

#include <algorithm>
#include <mutex>

namespace {

// The exports run one at a time: two calls on an idle module would otherwise each start the audio
// engine, and each start closes the other's stream.
std::mutex volume_call_lock;

// One call's hold on the handset's mixer, from begin_mixer_access to end_mixer_access.
class mixer_call {
public:
    explicit mixer_call(phone_module *module) : serialised_(volume_call_lock), module_(module)
    {
        begin_mixer_access(module_, access_);
    }
    ~mixer_call() { end_mixer_access(module_, access_); }

    const mixer_access *access() const { return &access_; }
    bool has_mixer() const { return mixer_access_has_mixer(&access_); }

private:
    std::lock_guard<std::mutex> serialised_;
    const sound_wait_scope waits_; // the call's engine start and controls wait one bound in all
    phone_module *module_;
    mixer_access access_;
};

// Runs `set` on the call's mixer: -2 without a module context, -1 when no mixer could be made.
template <typename Setter>
int set_through_mixer(Setter set)
{
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return PHONE_ERROR_STATE;
    mixer_call call(module.get());
    if (!call.has_mixer())
        return PHONE_ERROR_FAILED;
    set(call.access());
    return PHONE_OK;
}

uint32_t clamped(uint32_t volume)
{
    return std::min(volume, phone_volume_max);
}

// A failed read gives the fraction -1.0; the host still receives its value.
bool read_failed(float fraction)
{
    return fraction < 0.0f;
}

} // namespace

extern "C" {

PHONEAUD_EXPORT int GetVolumeMax(void)
{
    zv_last_error_clear();
    return static_cast<int>(phone_volume_max);
}

PHONEAUD_EXPORT int SetPhoneVolume(uint32_t speaker_volume, uint32_t wave_volume)
{
    zv_last_error_clear();
    return set_through_mixer([=](const mixer_access *access) {
        mixer_access_set_speaker_volume(access, volume_fraction_of(clamped(speaker_volume)));
        mixer_access_set_wave_volume(access, volume_fraction_of(clamped(wave_volume)));
    });
}

PHONEAUD_EXPORT int SetDefaultAudioVolum(uint32_t speaker_volume, uint32_t wave_volume)
{
    zv_last_error_clear();
    if (!module_current())
        return PHONE_ERROR_STATE;
    return SetPhoneVolume(speaker_volume, wave_volume);
}

PHONEAUD_EXPORT int GetPhoneVolume(int32_t *speaker_volume, int32_t *wave_volume)
{
    zv_last_error_clear();
    if (!speaker_volume || !wave_volume)
        return PHONE_ERROR_FAILED;
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return PHONE_ERROR_STATE;
    float speaker;
    float wave;
    {
        mixer_call call(module.get());
        speaker = mixer_access_get_speaker_volume(call.access());
        wave = mixer_access_get_wave_volume(call.access());
        *speaker_volume = host_volume_of(speaker);
        *wave_volume = host_volume_of(wave);
    }
    if (read_failed(speaker) || read_failed(wave))
        return PHONE_ERROR_FAILED;
    // A volume of 0 is reported as a failure too, although it was read.
    return *speaker_volume != 0 && *wave_volume != 0 ? PHONE_OK : PHONE_ERROR_FAILED;
}

PHONEAUD_EXPORT int SetMicVolume(uint32_t volume)
{
    zv_last_error_clear();
    return set_through_mixer(
        [=](const mixer_access *access) { mixer_access_set_input_volume(access, volume_fraction_of(clamped(volume))); });
}

PHONEAUD_EXPORT int GetMicVolume(int32_t *volume)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return PHONE_ERROR_STATE;
    if (!volume)
        return PHONE_ERROR_FAILED;
    float fraction;
    {
        mixer_call call(module.get());
        fraction = mixer_access_get_input_volume(call.access());
        *volume = host_volume_of(fraction);
    }
    return read_failed(fraction) ? PHONE_ERROR_FAILED : PHONE_OK;
}

PHONEAUD_EXPORT void MutePhone(int value)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return;
    mixer_call call(module.get());
    mixer_access_set_mute(call.access(), value);
}

PHONEAUD_EXPORT int GetPhoneMute(void)
{
    zv_last_error_clear();
    const std::shared_ptr<phone_module> module = module_current();
    if (!module)
        return 0;
    mixer_call call(module.get());
    return mixer_access_get_mute(call.access());
}

} // extern "C"
