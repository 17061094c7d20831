#include "sound/winmm/winmm_api.h"

const winmm_api &winmm_system_api()
{
    static const winmm_api system{
        ::waveInGetNumDevs,   ::waveOutGetNumDevs,     ::waveInGetDevCapsA,       ::waveOutGetDevCapsA,
        ::waveInMessage,      ::waveOutMessage,        ::mixerGetID,              ::mixerOpen,
        ::mixerClose,         ::mixerGetDevCapsA,      ::mixerGetLineInfoA,       ::mixerGetLineControlsA,
        ::mixerGetControlDetailsA, ::mixerSetControlDetails,
    };
    return system;
}
