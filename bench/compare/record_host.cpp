// A host program that records a given amount of audio from the handset through the library's C
// interface, with the steps of `phoneaud record`: a message window, the module and its monitor
// thread, PhoneRecordFile, PhoneStopRecord, the teardown. `phoneaud record --seconds S` stops by
// the wall clock, so on an unpaced virtual device it records whatever the device gave meanwhile;
// this program stops once SECONDS of audio have been read, for a comparison with encoding the
// same amount of raw PCM.
//
//   phoneaud_bench_record_host FILE SECONDS RATE CHANNELS
//
// The audio is counted where it enters the library: this program defines Pa_ReadStream, which the
// dynamic linker binds the library's calls to, counts the frames and hands each read on to
// PortAudio's own until SECONDS of audio have been read. Reads after that return no audio until
// the stop has ended the recording. Exit status 0 once that much audio was recorded and the
// recording ended; 1 otherwise; 2 for wrong arguments.
#include "phoneaud/phoneaud.h"

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

using read_function = PaError (*)(PaStream *, void *, unsigned long);

// A read once the audio is complete comes back at once with an error, and the recorder's thread
// asks again: this pause keeps that from spinning until the stop arrives.
constexpr auto refused_read_pause = std::chrono::microseconds(100);

std::atomic<uint64_t> frames_wanted{0};
std::atomic<uint64_t> frames_read{0};
// Readable once the audio is complete.
int complete_fd = -1;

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
    if (!ended_by_itself)
        PhoneStopRecord(recorder);
    return !ended_by_itself;
}

} // namespace

extern "C" __attribute__((visibility("default"))) PaError Pa_ReadStream(PaStream *stream, void *buffer,
                                                                       unsigned long frames)
{
    static const auto portaudio_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "Pa_ReadStream"));
    if (!portaudio_read)
        return paInternalError;
    if (frames_read.load() >= frames_wanted.load()) {
        std::this_thread::sleep_for(refused_read_pause);
        return paTimedOut;
    }
    const PaError result = portaudio_read(stream, buffer, frames);
    if (result == paNoError && frames_read.fetch_add(frames) + frames >= frames_wanted.load()) {
        const uint64_t one = 1;
        if (write(complete_fd, &one, sizeof one) != sizeof one)
            return paInternalError;
    }
    return result;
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
