// The WinMM stand-in: a small table-driven system behind the same functions the winmm layer calls
// (winmm_api.h), for what Wine's WinMM cannot show. Wine's mixers have only a volume and a mute
// control, no recording-source selector, and its sound mapper refuses a new preferred device;
// the stand-in has selectors (MUX or MIXER) over several source lines and a sound mapper that
// takes the change, so the library's own handling of them is tested against a system that has
// them. Everything the stand-in does is what the tests' tables say; it checks its callers as
// WinMM does (structure sizes, handles, the object-type flags, item counts) and refuses the same
// way.
#pragma once

#include "sound/winmm/winmm_api.h"

#include <string>
#include <vector>

namespace winmm_stand_in {

struct control {
    DWORD id;
    DWORD type;
    std::vector<DWORD> values;       // one per item for a selector, else one for all channels
    std::vector<DWORD> item_lines;   // a selector's items: the line id each one selects
    MMRESULT fails = MMSYSERR_NOERROR; // what every query of it answers, when not 0
    bool keeps_no_value = false;       // a read answers success and fills nothing in, as Wine's
                                       // capture and wave-out source volumes do
};

struct line {
    DWORD destination;
    DWORD component_type; // destinations below 0x1000, source lines from 0x1000 up
    DWORD line_id;
    std::string name;
    std::vector<control> controls;
};

struct mixer {
    std::string name;
    std::vector<line> lines; // a destination first, then its source lines in source order
};

struct wave_device {
    std::string name;
    WORD channels;
    UINT mixer;                               // the mixer id mixerGetID gives for it
    MMRESULT caps_result = MMSYSERR_NOERROR;  // what its capability query answers
};

struct sent_message {
    bool input;
    UINT message;
    DWORD_PTR param1;
    DWORD_PTR param2;
};

struct system {
    std::vector<wave_device> inputs;
    std::vector<wave_device> outputs;
    std::vector<mixer> mixers;
    DWORD preferred_input = 0;
    DWORD preferred_output = 0;
    MMRESULT set_preferred_result = MMSYSERR_NOERROR; // a refusal leaves the preference alone
    std::vector<sent_message> sent;                   // every message to the sound mapper
    std::vector<int> open_count;                      // per mixer: handles open now
};

// The functions, working on `current()`. The stand-in hands out the same HMIXER every time a
// mixer opens, as a system may reuse a handle once it is closed.
const winmm_api &api();
system &current();
// Starts the stand-in afresh on `description`.
void reset(system description);
// A control's value as the stand-in holds it.
const control *find_control(DWORD control_id);

} // namespace winmm_stand_in
