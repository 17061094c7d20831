// A recording whose file cannot grow any more, in every common format. A limit on the size of the
// files this process writes stands for a full file system: either way a write() fails part-way
// and every later one fails, which is all the writer sees. The recording ends by itself with its
// end message, and the file is valid and holds the sound recorded before the failure.
#include "reliability/reliable_module.h"

#include "recorder/file_size_limit.h"
#include "reliability/numbered_microphone.h"

namespace {

constexpr int rate = 8000;
constexpr uintmax_t room_bytes = 48000;
// The microphone's looped source when the format keeps every sample: 10 s of numbered frames.
constexpr size_t source_frames = 80000;

struct format_case {
    const char *name;
    const char *extension;
    bool lossless;      // compared sample for sample with the source; else the handset's tone
    double min_seconds; // of sound the file holds at least, given room_bytes
};

void PrintTo(const format_case &c, std::ostream *out)
{
    *out << c.name;
}

// Lossless: 16-bit PCM fills the room in 3 s, FLAC holds more. Lossy at 64000 bit/s: 6 s, less the
// sound that the last (unfinished) packet or fragment of at most 100 ms would have held.
const format_case format_cases[] = {
    {"Wav", "wav", true, 2.7},
    {"Flac", "flac", true, 2.7},
    {"Mp3", "mp3", false, 4.5},
    {"M4a", "m4a", false, 4.5},
};

class FileFull : public ReliableModule, public testing::WithParamInterface<format_case> {
public:
    FileFull()
    {
        if (GetParam().lossless) // else the handset's tone
            source = use_numbered_microphone(sound, files, source_frames, rate);
    }

    std::vector<int16_t> source;
};

TEST_P(FileFull, TheRecordingEndsByItselfAndKeepsWhatWasWritten)
{
    const format_case &c = GetParam();
    const std::string file = files.file(std::string("call.") + c.extension);
    {
        const file_size_limit room(room_bytes);
        int32_t error = 12345;
        PhoneRecorder recorder = record(file, &error);
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(error, 12345);
        expect_recording_ended(PHONE_END_FAILED);
        PhoneStopRecord(recorder); // its handle is no longer valid: nothing happens
    }
    EXPECT_LE(std::filesystem::file_size(file), room_bytes);
    EXPECT_EQ(count_messages(host_window, WM_PHONE_END, 200ms), 0) << "one end only";

    const decoded_recording recorded = decode_recording(file);
    EXPECT_EQ(recorded.sample_rate, rate);
    ASSERT_EQ(recorded.channels, 1);
    EXPECT_GE(recorded.frames(), static_cast<size_t>(c.min_seconds * rate));
    if (c.lossless) {
        ASSERT_LE(recorded.samples16.size(), source.size());
        EXPECT_TRUE(std::equal(recorded.samples16.begin(), recorded.samples16.end(), source.begin()))
            << "the file holds the microphone's sound from its start, unchanged";
    } else {
        EXPECT_NEAR(tone_frequency(recorded, 0, 2048), 440.0, 2.0);
    }

    expect_a_playback_works(file);
}

// No room for even the first block of sound: the recording is refused, or ends at once; either
// way the module is idle again and the next recording works.
TEST_P(FileFull, NoRoomForTheFirstBlockLeavesTheModuleIdle)
{
    const format_case &c = GetParam();
    const std::string file = files.file(std::string("call.") + c.extension);
    {
        const file_size_limit room(1000);
        int32_t error = 12345;
        PhoneRecorder recorder = record(file, &error);
        if (recorder) {
            EXPECT_EQ(error, 12345);
            expect_recording_ended(PHONE_END_FAILED);
        } else {
            EXPECT_EQ(error, PHONE_ERROR_FAILED);
            EXPECT_EQ(module_state(), phone_state::idle);
        }
    }
    EXPECT_EQ(count_messages(host_window, WM_PHONE_END, 200ms), 0);
    const std::string next = files.file(std::string("next.") + c.extension);
    PhoneRecorder recorder = record(next);
    ASSERT_NE(recorder, nullptr) << "the next recording has room";
    ASSERT_TRUE(grows_past(next, 16000)); // past a FLAC header's 8 KiB of padding
    PhoneStopRecord(recorder);
    expect_recording_ended();
    EXPECT_GT(decode_recording(next).frames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileFull, testing::ValuesIn(format_cases),
                         [](const testing::TestParamInfo<format_case> &info) { return info.param.name; });

} // namespace
