#include "sound/winmm/winmm_stream.h"

#include <windows.h>
#include <mmsystem.h>
#include <pa_win_wmme.h>

bool winmm_stream_wave_id(PaStream *stream, sound_direction direction, uint32_t &id)
{
    if (!stream || Pa_GetStreamHostApiType(stream) != paMME)
        return false;
    UINT device = 0;
    if (direction == sound_direction::input) {
        const HWAVEIN handle = PaWinMME_GetStreamInputHandle(stream, 0);
        if (!handle || waveInGetID(handle, &device) != MMSYSERR_NOERROR)
            return false;
    } else {
        const HWAVEOUT handle = PaWinMME_GetStreamOutputHandle(stream, 0);
        if (!handle || waveOutGetID(handle, &device) != MMSYSERR_NOERROR)
            return false;
    }
    id = device;
    return true;
}
