#include "mixer/phone_mixer.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// The defaults: no devices, nothing to read, nothing written.
int no_result(phone_mixer *)
{
    return 0;
}

int no_result_for(phone_mixer *, int)
{
    return 0;
}

const char *no_text(phone_mixer *, int)
{
    return nullptr;
}

// Gives 0.0 and not the -1.0 of a failure, so a mixer on its defaults reads the same as a refused
// pointer.
float no_volume(phone_mixer *)
{
    return 0.0f;
}

float no_volume_at(phone_mixer *, int)
{
    return 0.0f;
}

void ignore(phone_mixer *) {}

void ignore_volume(phone_mixer *, float) {}

void ignore_volume_at(phone_mixer *, int, float) {}

void ignore_index(phone_mixer *, int) {}

// Index 0 would name a real source, so having none is reported as -1.
int no_source(phone_mixer *)
{
    return -1;
}

// Calls `slot` of a checked mixer, or gives `refused` for anything else.
template <typename Result, typename... Slot, typename... Args>
Result guarded(phone_mixer *mixer, Result (*phone_mixer_operations::*slot)(phone_mixer *, Slot...), Result refused,
               Args... args)
{
    phone_mixer *checked = phone_mixer_check(mixer);
    return checked ? (checked->operations.*slot)(checked, args...) : refused;
}

// The void setters need their own overload, as there is no result to hand back for a refused
// record. Calls with a void slot cannot match the template above, because its Result would have to
// be void and the type of `refused` at once.
template <typename... Slot, typename... Args>
void guarded(phone_mixer *mixer, void (*phone_mixer_operations::*slot)(phone_mixer *, Slot...), Args... args)
{
    if (phone_mixer *checked = phone_mixer_check(mixer))
        (checked->operations.*slot)(checked, args...);
}

} // namespace

// Also called by the layer's close_mixers, which has by then taken the state out of `platform`.
// This function replaces the table only and leaves `platform` alone, so calling it while a layer
// state is still attached would lose the slot that frees it.
void install_default_operations(phone_mixer *mixer)
{
    mixer->operations = phone_mixer_operations{
        .close_mixers = no_result,
        .mixer_count = no_result,
        .mixer_name = no_text,
        .get_speaker_volume = no_volume,
        .set_speaker_volume = ignore_volume,
        .has_wave_volume = no_result,
        .get_wave_volume = no_volume,
        .set_wave_volume = ignore_volume,
        .output_source_count = no_result,
        .output_source_name = no_text,
        .get_output_source_volume = no_volume_at,
        .set_output_source_volume = ignore_volume_at,
        .input_source_count = no_result,
        .input_source_name = no_text,
        .get_input_source = no_source,
        .select_input_source = ignore_index,
        .get_input_volume = no_volume,
        .set_input_volume = ignore_volume,
        .spare_query_1 = no_result,
        .spare_get_1 = no_volume,
        .spare_set_1 = ignore,
        .spare_query_2 = no_result,
        .spare_get_2 = no_volume,
        .spare_set_2 = ignore,
        .get_mute = no_result,
        .set_mute = no_result_for,
    };
}

phone_mixer *phone_mixer_with_defaults(PaStream *stream)
{
    std::unique_ptr<phone_mixer> mixer;
    try {
        mixer = std::make_unique<phone_mixer>();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    mixer->signature = PHONE_MIXER_SIGNATURE;
    mixer->stream = stream;
    mixer->platform = nullptr;
    install_default_operations(mixer.get());
    // Callers hold the record by a plain pointer, which phone_mixer_check and phone_mixer_destroy
    // know by its signature.
    return mixer.release();
}

void phone_mixer_destroy(phone_mixer *mixer)
{
    // Ownership is taken only after the check, so a refused pointer is never deleted. The record
    // outlives the close call, which still reads `platform` and rewrites the table, and is freed
    // on return.
    const std::unique_ptr<phone_mixer> checked(phone_mixer_check(mixer));
    if (checked)
        checked->operations.close_mixers(checked.get());
}

phone_mixer *phone_mixer_check(void *pointer)
{
    if (!pointer)
        return nullptr;
    uint32_t first_word;
    // Copied out as bytes, so the pointer needs no particular type or alignment, but it must have
    // four readable bytes behind it.
    std::memcpy(&first_word, pointer, sizeof first_word);
    return first_word == PHONE_MIXER_SIGNATURE ? static_cast<phone_mixer *>(pointer) : nullptr;
}

float phone_mixer_get_speaker_volume(phone_mixer *mixer)
{
    return guarded(mixer, &phone_mixer_operations::get_speaker_volume, 0.0f);
}

void phone_mixer_set_speaker_volume(phone_mixer *mixer, float volume)
{
    guarded(mixer, &phone_mixer_operations::set_speaker_volume, volume);
}

float phone_mixer_get_wave_volume(phone_mixer *mixer)
{
    return guarded(mixer, &phone_mixer_operations::get_wave_volume, 0.0f);
}

void phone_mixer_set_wave_volume(phone_mixer *mixer, float volume)
{
    guarded(mixer, &phone_mixer_operations::set_wave_volume, volume);
}

float phone_mixer_get_input_volume(phone_mixer *mixer)
{
    return guarded(mixer, &phone_mixer_operations::get_input_volume, 0.0f);
}

void phone_mixer_set_input_volume(phone_mixer *mixer, float volume)
{
    guarded(mixer, &phone_mixer_operations::set_input_volume, volume);
}

int phone_mixer_get_mute(phone_mixer *mixer)
{
    return guarded(mixer, &phone_mixer_operations::get_mute, 0);
}

void phone_mixer_set_mute(phone_mixer *mixer, int value)
{
    // The layer's result is not passed on.
    guarded(mixer, &phone_mixer_operations::set_mute, 0, value);
}
