// A process that records and is then killed by the test that started it, to learn what a
// recording cut short by the death of its process still holds. The virtual sound system is the
// one the environment names, as the parent set it up.
//
//     recording_child blocks PATH FRAMES [RATE]
//                                          the recorder of the library's engine takes at least
//                                          FRAMES frames at RATE Hz (8000 unless given) mono into
//                                          PATH; its thread is then held before its next read and
//                                          the child prints "BLOCKS BLOCK_FRAMES": that many blocks
//                                          reached the writer, and nothing more ever will
//     recording_child exports PATH         a recording through the exports, as a host makes it;
//                                          prints "recording" once it runs
//
// Either way the child then waits to be killed. It exits with 2 when the recording cannot start.
#include "engine/sound_recorder.h"
#include "phoneaud/phoneaud.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

constexpr int default_rate = 8000;
constexpr int channels = 1;

std::atomic<int> progress_events{0};
int hold_at_event = 0;

[[noreturn]] void wait_to_be_killed()
{
    for (;;)
        pause();
}

// The start raises the first progress event, and the thread one before each read: when event
// n + 2 comes, n blocks have been read and handed to the writer.
int hold_after_blocks(sound_recorder *recorder, int event, int)
{
    if (event != RECORDER_EVENT_PROGRESS || progress_events.fetch_add(1) + 1 != hold_at_event)
        return 0;
    std::printf("%d %d\n", hold_at_event - 2, recorder->block_frames);
    std::fflush(stdout);
    wait_to_be_killed();
}

int record_blocks(const char *path, int frames, int rate)
{
    const std::shared_ptr<sound_recorder> recorder = sound_recorder_create();
    if (!recorder || sound_recorder_open(recorder.get(), path, rate, channels) != 1) {
        std::fprintf(stderr, "the recorder does not open %s\n", path);
        return 2;
    }
    hold_at_event = (frames + recorder->block_frames - 1) / recorder->block_frames + 2;
    sound_recorder_set_handler(recorder.get(), hold_after_blocks);
    sound_recorder_start(recorder.get());
    wait_to_be_killed();
}

int record_through_exports(const char *path)
{
    if (InitPhoneAudModule(nullptr) != 1 || PhoneSetDeviceProp(u"HOLTEK USB PHONE") != PHONE_OK)
        return 2;
    const std::u16string name(path, path + std::strlen(path));
    if (!PhoneRecordFile(name.c_str(), default_rate, channels, 0, nullptr)) {
        std::fprintf(stderr, "the recording of %s does not start\n", path);
        return 2;
    }
    std::printf("recording\n");
    std::fflush(stdout);
    wait_to_be_killed();
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "blocks") == 0)
        return record_blocks(argv[2], std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : default_rate);
    if (argc == 3 && std::strcmp(argv[1], "exports") == 0)
        return record_through_exports(argv[2]);
    std::fprintf(stderr, "usage: recording_child blocks PATH FRAMES [RATE] | exports PATH\n");
    return 2;
}
