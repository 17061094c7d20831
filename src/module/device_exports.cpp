// The device-setting exports: each stores its value for the next engine start.
#include "device/device_settings.h"
#include "phoneaud/phoneaud.h"

extern "C" {

PHONEAUD_EXPORT int PhoneSetDefaultInputDevice(int value)
{
    default_input_device_setting.store(value);
    return value;
}

PHONEAUD_EXPORT int PhoneSetDefaultOutputDevice(int value)
{
    default_output_device_setting.store(value);
    return value;
}

PHONEAUD_EXPORT int PhoneSetCurInputDevice(int value)
{
    cur_input_device_setting.store(value);
    return value;
}

PHONEAUD_EXPORT int PhoneSetCurOutputDevice(int value)
{
    cur_output_device_setting.store(value);
    return value;
}

} // extern "C"
