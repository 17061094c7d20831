// The layer over Windows' own multimedia functions (WinMM): the system's wave devices by their
// WinMM ids, the sound mapper's preferred devices through its driver messages, and the system's
// mixers with their lines and controls as WinMM gives them. The audio engine is PortAudio's MME
// host interface, which lists the same wave devices in the same order (the sound mapper's input
// entry, the wave-in devices, the sound mapper's output entry, the wave-out devices), each under
// its WinMM product name.
//
// A layer reads the wave devices once, at its start; a device plugged in or out is seen at the
// next engine start. Preferred devices and every mixer value are asked of the system at each call.
#pragma once

#include "sound/sound_layer.h"

#include <memory>
#include <string>

struct winmm_api;

// A layer on the system's WinMM, or null with `about` saying why not.
std::shared_ptr<sound_layer> winmm_layer_start(std::string &about);
// A layer on the functions of `api`, which must outlive it.
std::shared_ptr<sound_layer> winmm_layer_on(const winmm_api &api, std::string &about);
