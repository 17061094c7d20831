// A host program that records a given amount of audio from the handset through the library's C
// interface, with the steps of `phoneaud record`: a message window, the module and its monitor
// thread, PhoneRecordFile, PhoneStopRecord, the teardown. `phoneaud record --seconds S` stops by
// the wall clock, so on an unpaced virtual device it records whatever the device gave meanwhile;
// this program stops once SECONDS of audio have been read, for a comparison with encoding the
// same amount of raw PCM.
//
//   phoneaud_bench_record_host FILE SECONDS RATE CHANNELS
//
// The audio is counted where it enters the library: this program defines alsa-lib's
// snd_pcm_mmap_commit and snd_pcm_readi, which the dynamic linker binds the library's audio
// engine to; they count the frames taken from capture PCMs and hand each call on to alsa-lib's
// own. The call that completes SECONDS of audio waits until the stop has been asked for, so the
// recording holds SECONDS of audio and at most two of the recorder's blocks more (the one being
// read, and one it may start before it sees the stop). Exit status 0
// once that much audio was recorded and the recording ended; 1 otherwise; 2 for wrong arguments.
#include "phoneaud/phoneaud.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using commit_function = snd_pcm_sframes_t (*)(snd_pcm_t *, snd_pcm_uframes_t, snd_pcm_uframes_t);
using read_function = snd_pcm_sframes_t (*)(snd_pcm_t *, void *, snd_pcm_uframes_t);

std::atomic<uint64_t> frames_wanted{0};
std::atomic<uint64_t> frames_read{0};
// Readable once the audio is complete.
int complete_fd = -1;
// Set when the stop is asked for (or the recording ended by itself).
std::atomic<bool> stopping{false};

// The file name as the library takes it; the benchmark's names are ASCII.
bool to_utf16(const char *text, std::u16string &out)
{
    for (const char *c = text; *c; ++c) {
        if (static_cast<unsigned char>(*c) > 0x7f)
            return false;
        out.push_back(static_cast<char16_t>(*c));
    }
    return true;
}

// Records until the audio is complete or the recording ends by itself; true for the former.
bool record(const std::u16string &name, int rate, int channels, PhoneWindow window)
{
    int32_t error = 0;
    PhoneRecorder recorder = PhoneRecordFile(name.c_str(), rate, channels, 0, &error);
    if (!recorder)
        return false;
    bool ended_by_itself = false;
    for (;;) {
        pollfd waits[2] = {{complete_fd, POLLIN, 0}, {PhoneGetMessageFd(window), POLLIN, 0}};
        poll(waits, 2, -1);
        if (waits[0].revents & POLLIN)
            break;
        PhoneMessage message;
        while (PhoneGetMessage(window, &message, 0) == 1)
            ended_by_itself |= message.message == WM_PHONE_END;
        if (ended_by_itself)
            break;
    }
    stopping.store(true);
    stopping.notify_all();
    if (!ended_by_itself)
        PhoneStopRecord(recorder);
    return !ended_by_itself;
}

// Counts `frames` taken from a capture PCM; once the audio is complete, holds the caller until
// the stop has been asked for.
void count_capture(snd_pcm_t *pcm, snd_pcm_sframes_t frames)
{
    if (frames <= 0 || snd_pcm_stream(pcm) != SND_PCM_STREAM_CAPTURE)
        return;
    const uint64_t before = frames_read.fetch_add(static_cast<uint64_t>(frames));
    const uint64_t wanted = frames_wanted.load();
    if (before < wanted && before + static_cast<uint64_t>(frames) >= wanted) {
        const uint64_t one = 1;
        if (write(complete_fd, &one, sizeof one) != sizeof one)
            std::abort();
    }
    if (before + static_cast<uint64_t>(frames) >= wanted)
        stopping.wait(false);
}

} // namespace

extern "C" __attribute__((visibility("default"))) snd_pcm_sframes_t
snd_pcm_mmap_commit(snd_pcm_t *pcm, snd_pcm_uframes_t offset, snd_pcm_uframes_t frames)
{
    static const auto alsa_commit = reinterpret_cast<commit_function>(dlsym(RTLD_NEXT, "snd_pcm_mmap_commit"));
    const snd_pcm_sframes_t committed = alsa_commit ? alsa_commit(pcm, offset, frames) : -ENOSYS;
    count_capture(pcm, committed);
    return committed;
}

extern "C" __attribute__((visibility("default"))) snd_pcm_sframes_t snd_pcm_readi(snd_pcm_t *pcm, void *buffer,
                                                                                 snd_pcm_uframes_t frames)
{
    static const auto alsa_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "snd_pcm_readi"));
    const snd_pcm_sframes_t read = alsa_read ? alsa_read(pcm, buffer, frames) : -ENOSYS;
    count_capture(pcm, read);
    return read;
}

int main(int argc, char **argv)
{
    std::u16string name;
    const double seconds = argc == 5 ? std::atof(argv[2]) : 0;
    const int rate = argc == 5 ? std::atoi(argv[3]) : 0;
    const int channels = argc == 5 ? std::atoi(argv[4]) : 0;
    if (argc != 5 || !to_utf16(argv[1], name) || seconds <= 0 || rate <= 0 || channels < 1 || channels > 2) {
        std::fprintf(stderr, "usage: phoneaud_bench_record_host FILE SECONDS RATE CHANNELS (an ASCII file name)\n");
        return 2;
    }
    frames_wanted.store(static_cast<uint64_t>(seconds * rate));
    complete_fd = eventfd(0, EFD_CLOEXEC);
    if (complete_fd < 0)
        return 1;

    PhoneWindow window = PhoneCreateMessageWindow();
    bool recorded = false;
    if (window && InitPhoneAudModule(window) == 1) {
        if (PhoneSetDeviceProp(u"HOLTEK USB PHONE") == PHONE_OK)
            recorded = record(name, rate, channels, window);
        UninitPhoneAudModule();
    }
    PhoneDestroyMessageWindow(window);
    close(complete_fd);
    return recorded ? 0 : 1;
}
