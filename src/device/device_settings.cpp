/*
 * Initially, a preferred handset loses the preference, yet library streams use it.
 */
#include "device/device_settings.h"

std::atomic<int> default_input_device_setting{1};
std::atomic<int> default_output_device_setting{1};
std::atomic<int> cur_input_device_setting{0};
std::atomic<int> cur_output_device_setting{0};
