// The handset's keypad and hook switch: a thread of its own that waits on the keypad's event
// nodes (and on udev's announcements of input devices) and reports every key and hook change as a
// message through the function it was given.
//
//   WM_PHONE_KEY   wParam the key (keypad_keys.h), lParam 1 pressed, 0 released
//   WM_PHONE_HOOK  wParam 1 off hook, 0 on hook: at every change, and once when a keypad is found
//
// The thread looks for the keypad when it starts, at every keypad_rescan, and whenever udev
// announces an input device; it lets a node go when its device is removed or its reads fail.
#pragma once

#include "keypad/keypad_finder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Posts one message; called on the keypad's thread, never after keypad_stop has returned.
using keypad_post = std::function<void(uint32_t message, uintptr_t w_param, intptr_t l_param)>;

struct keypad;

// Starts the keypad's thread for the handset whose USB product string is `product` and waits
// (at most about 2 s) until it has looked for the keypad once: the hook state and the nodes are
// known when this returns. The codes PHONEAUD_KEYPAD_KEYS adds are read now. Null when the thread
// cannot start.
std::shared_ptr<keypad> keypad_start(const std::string &product, keypad_post post);

// Ends the reports at once: `post` is not called again once this returns. The thread is woken
// and waited for at most `bound_ms`; it ends by itself if it needs longer.
void keypad_stop(keypad &pad, int bound_ms);

// Asks the thread to look for the keypad again, under the USB device of `sound_devices` (the
// handset's sound devices the sound system knows; empty: by product string). Does not wait.
void keypad_rescan(keypad &pad, std::vector<std::string> sound_devices);

// 1 off hook, 0 on hook, -1 while no keypad is open.
int keypad_hook_state(const keypad &pad);

// The event nodes open now.
std::vector<std::string> keypad_nodes(const keypad &pad);
