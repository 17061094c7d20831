// The device-setting exports: each stores its value for the next engine start.
#include "device/audio_engine.h"
#include "device/device_settings.h"
#include "phoneaud/phoneaud.h"
#include "port/last_error.h"
#include "port/log.h"
#include "port/text.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A list of PHONE_DEVICE_LIST_MAX entries cannot hold every device of a large sound system (a
// server with hundreds of sinks). Left out must not be what the list's other fields name, nor
// the handset, else a host finds no handset while the library's streams use it: those are kept
// first, then the others from the start, all in engine order (each entry's wave id and channels
// still tell which device it is). The engine-order indexes of the entries kept.
std::vector<size_t> entries_kept(const engine_preview &preview)
{
    const std::vector<device_entry> &entries = preview.list.entries;
    std::vector<bool> kept(entries.size(), entries.size() <= PHONE_DEVICE_LIST_MAX);
    size_t count = 0;
    const auto keep = [&](size_t index) {
        if (index < entries.size() && !kept[index] && count < PHONE_DEVICE_LIST_MAX) {
            kept[index] = true;
            ++count;
        }
    };
    if (entries.size() > PHONE_DEVICE_LIST_MAX) {
        for (const int named : {preview.list.default_input, preview.list.default_output, preview.system_input,
                                preview.system_output})
            if (named >= 0)
                keep(static_cast<size_t>(named));
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].wave_id == WAVE_MAPPER || entries[i].name == PHONEAUD_HANDSET_NAME)
                keep(i);
        for (size_t i = 0; i < entries.size(); ++i)
            keep(i);
    }
    std::vector<size_t> indexes;
    for (size_t i = 0; i < entries.size(); ++i)
        if (kept[i])
            indexes.push_back(i);
    return indexes;
}

// Where engine-order entry `index` stands in the list of `kept` ones, or -1.
int32_t position_in(const std::vector<size_t> &kept, int index)
{
    if (index < 0)
        return -1;
    const auto found = std::lower_bound(kept.begin(), kept.end(), static_cast<size_t>(index));
    return found != kept.end() && *found == static_cast<size_t>(index) ? static_cast<int32_t>(found - kept.begin())
                                                                       : -1;
}

// The number of entries last said to be left out: a host that asks again and again hears it once.
std::atomic<size_t> left_out_said{0};

void say_left_out(size_t listed, size_t kept)
{
    if (left_out_said.exchange(listed - kept) == listed - kept || listed == kept)
        return;
    zv_log_line(zv_log_level::warning, "device list",
                "PhoneGetDevices: the sound system lists %zu entries and the list holds %zu; left out are %zu of "
                "the devices that neither the list's fields nor the handset's name point at",
                listed, kept, listed - kept);
}

void copy_entry(const device_entry &entry, PhoneDeviceEntry &out)
{
    // A sound system's names may hold any bytes (an ALSA card's name does); the host gets UTF-8.
    utf8_copy(out.name, sizeof out.name, entry.name);
    utf8_copy(out.system_name, sizeof out.system_name, entry.system_name);
    out.wave_id = entry.wave_id;
    out.input_channels = entry.max_input_channels;
    out.output_channels = entry.max_output_channels;
}

// Clears `list` and fills in what does not depend on its entries: false when no sound system
// started (the list then says which one and why).
bool describe(const engine_preview &preview, PhoneDeviceList &list)
{
    memset(&list, 0, sizeof list);
    list.size = sizeof list;
    utf8_copy(list.sound_system, sizeof list.sound_system, preview.sound_system);
    utf8_copy(list.sound_system_reason, sizeof list.sound_system_reason, preview.reason);
    list.preferred_input_change = preview.started ? preview.preferred_input_change : PHONE_NO_DEVICE_CHANGE;
    list.preferred_output_change = preview.started ? preview.preferred_output_change : PHONE_NO_DEVICE_CHANGE;
    list.system_input = list.system_output = list.selected_input = list.selected_output = -1;
    return preview.started;
}

} // namespace

extern "C" {

PHONEAUD_EXPORT int PhoneSetDefaultInputDevice(int value)
{
    zv_last_error_clear();
    default_input_device_setting.store(value);
    return value;
}

PHONEAUD_EXPORT int PhoneSetDefaultOutputDevice(int value)
{
    zv_last_error_clear();
    default_output_device_setting.store(value);
    return value;
}

PHONEAUD_EXPORT int PhoneSetCurInputDevice(int value)
{
    zv_last_error_clear();
    cur_input_device_setting.store(value);
    return value;
}

PHONEAUD_EXPORT int PhoneSetCurOutputDevice(int value)
{
    zv_last_error_clear();
    cur_output_device_setting.store(value);
    return value;
}

PHONEAUD_EXPORT int PhoneGetDevices(PhoneDeviceList *list)
{
    zv_last_error_clear();
    // A list of another size is another version's, whose layout this library does not know.
    if (!list || list->size != sizeof *list)
        return PHONE_ERROR_FAILED;
    const engine_preview preview = audio_engine_preview();
    if (!describe(preview, *list))
        return PHONE_ERROR_FAILED;
    const std::vector<size_t> kept = entries_kept(preview);
    say_left_out(preview.list.entries.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        copy_entry(preview.list.entries[kept[i]], list->entries[i]);
    list->count = static_cast<int32_t>(kept.size());
    list->system_input = position_in(kept, preview.system_input);
    list->system_output = position_in(kept, preview.system_output);
    list->selected_input = position_in(kept, preview.list.default_input);
    list->selected_output = position_in(kept, preview.list.default_output);
    return PHONE_OK;
}

PHONEAUD_EXPORT int PhoneGetAllDevices(PhoneDeviceList *list, PhoneDeviceEntry *entries, int32_t capacity,
                                       int32_t *total)
{
    zv_last_error_clear();
    if (!list || list->size != sizeof *list || !total || capacity < 0 || (!entries && capacity > 0))
        return PHONE_ERROR_FAILED;
    *total = 0;
    const engine_preview preview = audio_engine_preview();
    if (!describe(preview, *list))
        return PHONE_ERROR_FAILED;
    const std::vector<device_entry> &all = preview.list.entries;
    for (size_t i = 0; i < all.size() && i < static_cast<size_t>(capacity); ++i)
        copy_entry(all[i], entries[i]);
    *total = static_cast<int32_t>(std::min<size_t>(all.size(), INT32_MAX));
    list->system_input = preview.system_input;
    list->system_output = preview.system_output;
    list->selected_input = preview.list.default_input;
    list->selected_output = preview.list.default_output;
    return PHONE_OK;
}

} // extern "C"
