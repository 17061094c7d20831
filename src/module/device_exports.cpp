// The device-setting exports: each stores its value for the next engine start.
#include "device/audio_engine.h"
#include "device/device_settings.h"
#include "phoneaud/phoneaud.h"
#include "port/last_error.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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
    if (!list)
        return PHONE_ERROR_FAILED;
    const engine_preview preview = audio_engine_preview();
    memset(list, 0, sizeof *list);
    snprintf(list->sound_system, sizeof list->sound_system, "%s", preview.sound_system.c_str());
    snprintf(list->sound_system_reason, sizeof list->sound_system_reason, "%s", preview.reason.c_str());
    if (!preview.started) {
        list->system_input = list->system_output = list->selected_input = list->selected_output = -1;
        list->preferred_input_change = list->preferred_output_change = PHONE_NO_DEVICE_CHANGE;
        return PHONE_ERROR_FAILED;
    }
    const size_t count = std::min<size_t>(preview.list.entries.size(), PHONE_DEVICE_LIST_MAX);
    for (size_t i = 0; i < count; ++i) {
        const device_entry &entry = preview.list.entries[i];
        PhoneDeviceEntry &out = list->entries[i];
        snprintf(out.name, sizeof out.name, "%s", entry.name.c_str());
        snprintf(out.system_name, sizeof out.system_name, "%s", entry.system_name.c_str());
        out.wave_id = entry.wave_id;
        out.input_channels = entry.max_input_channels;
        out.output_channels = entry.max_output_channels;
    }
    list->count = static_cast<int32_t>(count);
    list->system_input = preview.system_input;
    list->system_output = preview.system_output;
    list->selected_input = preview.list.default_input;
    list->selected_output = preview.list.default_output;
    list->preferred_input_change = preview.preferred_input_change;
    list->preferred_output_change = preview.preferred_output_change;
    return PHONE_OK;
}

} // extern "C"
