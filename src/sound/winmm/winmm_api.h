// The Windows multimedia functions the winmm layer calls, as one table. The layer reaches WinMM
// only through such a table: winmm_system_api() is the system's own functions, and a test may
// hand the layer a table of its own where the system cannot show a behaviour (a mixer with a
// recording-source selector, a sound mapper that takes a new preferred device).
#pragma once

#include <windows.h>
#include <mmsystem.h>

struct winmm_api {
    UINT(WINAPI *waveInGetNumDevs)();
    UINT(WINAPI *waveOutGetNumDevs)();
    MMRESULT(WINAPI *waveInGetDevCapsA)(UINT_PTR device, LPWAVEINCAPSA caps, UINT caps_bytes);
    MMRESULT(WINAPI *waveOutGetDevCapsA)(UINT_PTR device, LPWAVEOUTCAPSA caps, UINT caps_bytes);
    MMRESULT(WINAPI *waveInMessage)(HWAVEIN device, UINT message, DWORD_PTR param1, DWORD_PTR param2);
    MMRESULT(WINAPI *waveOutMessage)(HWAVEOUT device, UINT message, DWORD_PTR param1, DWORD_PTR param2);
    MMRESULT(WINAPI *mixerGetID)(HMIXEROBJ object, UINT *mixer_id, DWORD flags);
    MMRESULT(WINAPI *mixerOpen)(LPHMIXER mixer, UINT mixer_id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
    MMRESULT(WINAPI *mixerClose)(HMIXER mixer);
    MMRESULT(WINAPI *mixerGetDevCapsA)(UINT_PTR mixer, LPMIXERCAPSA caps, UINT caps_bytes);
    MMRESULT(WINAPI *mixerGetLineInfoA)(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags);
    MMRESULT(WINAPI *mixerGetLineControlsA)(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags);
    MMRESULT(WINAPI *mixerGetControlDetailsA)(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
    MMRESULT(WINAPI *mixerSetControlDetails)(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags);
};

// The system's WinMM (winmm.dll).
const winmm_api &winmm_system_api();
