// The four device settings. Set by their exports at any time, read at each engine start; they
// keep their values for the life of the process.
#pragma once

#include <atomic>

// 1: when the system prefers the handset, move the preference to the next device; 0: make the
// handset the system's preferred device; anything else: never change the preference.
extern std::atomic<int> default_input_device_setting;
extern std::atomic<int> default_output_device_setting;
// Above 0: the library's own streams use the system's device rather than the handset.
extern std::atomic<int> cur_input_device_setting;
extern std::atomic<int> cur_output_device_setting;
