#include "sound/winmm/winmm_api.h"

const winmm_api &winmm_system_api()
{
    // WinMM fills in its device tables at a process's first call into it, and Wine's does so
    // without a lock: a thread that calls in meanwhile finds the device count already set and
    // reads entries not yet filled in (a fault on a null device, or a list with no wave-in
    // devices). The library reaches the system's WinMM through this table alone (PortAudio's MME
    // host only after a layer on it started), so the process's first call is made here, once,
    // while every other thread that asks for the table waits.
    static const winmm_api system = [] {
        ::waveOutGetNumDevs();
        return winmm_api{
            ::waveInGetNumDevs,   ::waveOutGetNumDevs,     ::waveInGetDevCapsA,       ::waveOutGetDevCapsA,
            ::waveInMessage,      ::waveOutMessage,        ::mixerGetID,              ::mixerOpen,
            ::mixerClose,         ::mixerGetDevCapsA,      ::mixerGetLineInfoA,       ::mixerGetLineControlsA,
            ::mixerGetControlDetailsA, ::mixerSetControlDetails,
        };
    }();
    return system;
}
