// The module's side of the handset's keypad: it starts the keypad with the monitor thread, routes
// its messages to the host window, has it look again at every engine start, and stops it at the
// teardown.
#pragma once

#include "module/module.h"

#include <memory>

// Starts the keypad for `module` unless it runs; waits until it has looked for the keypad once.
void module_start_keypad(const std::shared_ptr<phone_module> &module);
// Stops it: no message of the keypad's is posted once this returns.
void module_stop_keypad(phone_module *module);
