// A host that plays through alsa-lib and through PortAudio itself while it uses the library. It
// opens a PCM of its own alsa-lib configuration directly and a stream on it through its own
// PortAudio, then makes the library start and stop its audio engine (a volume read and a volume
// write on the virtual handset), and checks that its own PCM, stream, engine, configuration and
// error handler are as they were. It prints the volume it read and names each check that fails (standard error
// is left to the host's own PortAudio, whose JACK host talks there). Exit status 0 when every
// check holds, 1 when one fails, 2 when the host cannot set up.
//
//     sharing_host PCM     (PCM: a playback PCM of the host's configuration, unpaced)
#include "phoneaud/phoneaud.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int rate = 8000;
constexpr unsigned long frames = 800;

bool failed = false;

void check(bool holds, const char *what)
{
    if (!holds) {
        std::printf("failed: %s\n", what);
        failed = true;
    }
}

PaDeviceIndex device_named(const char *name)
{
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
        if (const PaDeviceInfo *info = Pa_GetDeviceInfo(i); info && std::strcmp(info->name, name) == 0)
            return i;
    return paNoDevice;
}

bool lists_library_device()
{
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i)
        if (const PaDeviceInfo *info = Pa_GetDeviceInfo(i); info && std::strncmp(info->name, "phoneaud", 8) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sharing_host PCM\n");
        return 2;
    }
    const char *pcm_name = argv[1];
    const std::vector<int16_t> audio(frames);

    // The host's own alsa-lib PCM.
    snd_pcm_t *pcm = nullptr;
    if (snd_config_update() < 0 || snd_pcm_open(&pcm, pcm_name, SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, 200000) < 0 ||
        snd_pcm_writei(pcm, audio.data(), frames) != static_cast<snd_pcm_sframes_t>(frames))
        return 2;
    const snd_config_t *host_config = snd_config;
    const snd_lib_error_handler_t host_error_handler = snd_lib_error;

    // The host's own PortAudio stream on it.
    if (Pa_Initialize() != paNoError)
        return 2;
    const PaDeviceIndex host_devices = Pa_GetDeviceCount();
    const PaStreamParameters parameters{device_named(pcm_name), 1, paInt16, 0.2, nullptr};
    PaStream *stream = nullptr;
    if (parameters.device == paNoDevice ||
        Pa_OpenStream(&stream, nullptr, &parameters, rate, 1024, paNoFlag, nullptr, nullptr) != paNoError ||
        Pa_StartStream(stream) != paNoError || Pa_WriteStream(stream, audio.data(), frames) != paNoError)
        return 2;

    // The library: two engine starts and stops.
    const PhoneWindow window = PhoneCreateMessageWindow();
    if (!window || InitPhoneAudModule(window) != 1 || PhoneSetDeviceProp(u"HOLTEK USB PHONE") != PHONE_OK)
        return 2;
    int32_t speaker = -1, wave = -1;
    check(GetPhoneVolume(&speaker, &wave) == PHONE_OK, "the library's volume read failed");
    check(SetPhoneVolume(static_cast<uint32_t>(speaker), static_cast<uint32_t>(wave)) == PHONE_OK,
          "the library's volume write failed");
    UninitPhoneAudModule();
    PhoneDestroyMessageWindow(window);
    std::printf("volume %d %d\n", speaker, wave);

    // The host's alsa-lib: the same configuration, without the library's PCMs, and its PCM plays.
    snd_config_t *library_pcm = nullptr;
    check(snd_config == host_config, "the host's alsa-lib configuration was released");
    check(snd_config && snd_config_search(snd_config, "pcm.phoneaud_wave_out_0", &library_pcm) < 0,
          "the host's alsa-lib configuration holds the library's PCMs");
    check(snd_pcm_writei(pcm, audio.data(), frames) == static_cast<snd_pcm_sframes_t>(frames),
          "the host's own PCM no longer plays");
    check(snd_lib_error == host_error_handler, "the host's alsa-lib error handler was replaced");

    // The host's PortAudio: still started, with its own devices, and its stream still plays.
    check(Pa_GetDeviceCount() == host_devices, "the host's PortAudio lost its devices or was stopped");
    check(!lists_library_device(), "the host's PortAudio lists the library's devices");
    check(Pa_IsStreamActive(stream) == 1, "the host's stream is no longer active");
    check(Pa_WriteStream(stream, audio.data(), frames) == paNoError, "the host's stream no longer plays");
    check(Pa_CloseStream(stream) == paNoError, "the host's stream does not close");
    check(Pa_Terminate() == paNoError, "the host's PortAudio was stopped under it");
    snd_pcm_close(pcm);
    return failed ? 1 : 0;
}
