/* Lists the wave devices WinMM shows, one line each ("in 3 HOLTEK USB PHONE", "out 2 ..."): the
   Wine session's check that the sound server it runs on has the handset. */
#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>

int main(void)
{
    UINT id;
    const UINT inputs = waveInGetNumDevs();
    const UINT outputs = waveOutGetNumDevs();
    for (id = 0; id < inputs; ++id) {
        WAVEINCAPSA caps;
        if (waveInGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR)
            printf("in %u %s\n", id, caps.szPname);
    }
    for (id = 0; id < outputs; ++id) {
        WAVEOUTCAPSA caps;
        if (waveOutGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR)
            printf("out %u %s\n", id, caps.szPname);
    }
    return 0;
}
