// Misuse in time: the context torn down while a file plays or a recording runs, stops that race
// the natural end, and every export called from several threads at once with any handle. Nothing
// crashes, hangs or leaks, every call gives one of its documented results, and no thread is left.
#include "reliability/reliable_module.h"

#include "recorder/file_size_limit.h"
#include "reliability/documented_results.h"

#include <atomic>
#include <mutex>
#include <random>
#include <set>

namespace {

struct Teardown : ReliableModule {
    Teardown() { sound.set_speed(1); }
};

// The teardown stops what still runs, as the stop exports would, and posts nothing for it. What
// the next context starts is not disturbed by it.
TEST_F(Teardown, UninitWhilePlayingStopsThePlayback)
{
    const int threads_when_idle = process_thread_count();
    PhonePlayer player = open(sound_file("long.wav", 120.0)); // far longer than any wait below
    ASSERT_NE(player, nullptr);
    PhonePlaySoundFile(player);
    ASSERT_TRUE(eventually([&] { return position(player) > 0; }));

    UninitPhoneAudModule();
    EXPECT_FALSE(module_current());
    EXPECT_TRUE(no_engine_thread_left(threads_when_idle - 1)) << "neither the player nor the monitor runs";
    expect_no_end_message(play_window);
    PhoneStopPlay(player); // no context: nothing

    ASSERT_EQ(InitPhoneAudModule(host_window), 1);
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    const wav_file next = noise_wav(1.0, 8000, 1);
    write_wav(files.file("next.wav"), next);
    expect_a_playback_works(files.file("next.wav"));
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, next.data) << "the handset played the next file whole";
}

TEST_F(Teardown, UninitWhileRecordingFinishesTheFile)
{
    const int threads_when_idle = process_thread_count();
    const std::string file = files.file("call.wav");
    PhoneRecorder recorder = record(file);
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(grows_past(file, 16000));

    UninitPhoneAudModule();
    EXPECT_TRUE(no_engine_thread_left(threads_when_idle - 1)) << "neither the recorder nor the monitor runs";
    const uintmax_t size = std::filesystem::file_size(file);
    expect_no_end_message(host_window);
    EXPECT_EQ(std::filesystem::file_size(file), size) << "nothing records any more";
    const wav_file kept = read_wav(file); // the header's sizes agree with the file
    EXPECT_GE(kept.data.size(), 16000u);
    EXPECT_EQ(decode_recording(file).frames(), kept.data.size() / 2);

    ASSERT_EQ(InitPhoneAudModule(host_window), 1);
    ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    PhoneRecorder next = record(files.file("next.wav"));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(grows_past(files.file("next.wav"), 16000));
    PhoneStopRecord(next);
    expect_recording_ended();
}

TEST_F(Teardown, AnotherDeviceNameWhileAFileIsOpenReleasesIt)
{
    const int threads_when_idle = process_thread_count();
    PhonePlayer player = open(sound_file("opened.wav", 1.0));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(PhoneSetDeviceProp(u"holtek usb phone"), PHONE_ERROR_NOT_HANDSET);
    EXPECT_FALSE(module_current());
    EXPECT_TRUE(no_engine_thread_left(threads_when_idle - 1));
    // The sanitizers' leak check at the end of the process finds the player freed.
}

struct StopPlayRace : ReliableModule {
    StopPlayRace() { sound.set_speed(4); }
};

// PhoneStopPlay at moments around the natural end of the file: whichever comes first ends the
// playback once; the stop returns with the module idle, and at most one end is posted.
TEST_F(StopPlayRace, AroundTheNaturalEnd)
{
    constexpr int cycles = 60;
    const std::string file = sound_file("short.wav", 1.0); // 250 ms at this speed
    std::mt19937 random(99);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        PhonePlayer player = open(file);
        ASSERT_NE(player, nullptr);
        PhonePlaySoundFile(player);
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 200));
        PhoneStopPlay(player);
        ASSERT_EQ(module_state(), phone_state::idle);
        EXPECT_LE(count_messages(play_window, WM_PHONE_END, 30ms), 1);
    }
}

struct StopRecordRace : ReliableModule {
    StopRecordRace() { sound.set_speed(8); }
};

// PhoneStopRecord at moments around the recording's own end, when its file is full: every
// recording is reported ended exactly once, and every file is valid.
TEST_F(StopRecordRace, AroundTheFullFile)
{
    constexpr int cycles = 30;
    std::mt19937 random(7);
    int ends = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        const std::string file = files.file("call-" + std::to_string(cycle) + (cycle % 2 ? ".wav" : ".mp3"));
        {
            // About 1 s of sound, 125 ms at this speed.
            const file_size_limit room(cycle % 2 ? 16000 : 8000);
            PhoneRecorder recorder = record(file);
            ASSERT_NE(recorder, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(75 + random() % 100));
            PhoneStopRecord(recorder);
            ASSERT_TRUE(eventually([] { return module_state() == phone_state::idle; }));
        }
        ends += count_messages(host_window, WM_PHONE_END, 30ms);
        EXPECT_GT(decode_recording(file).frames(), 0u);
    }
    ends += count_messages(host_window, WM_PHONE_END, 500ms);
    EXPECT_EQ(ends, cycles);
}

// The handles the host's threads have been given, shared among them as a careless host would.
class handle_pool {
public:
    void add_player(PhonePlayer player)
    {
        std::lock_guard guard(lock_);
        players_.push_back(player);
    }
    void add_recorder(PhoneRecorder recorder)
    {
        std::lock_guard guard(lock_);
        recorders_.push_back(recorder);
    }
    // Half the time the latest handle, which may still be valid; else any handle given out so
    // far (most of them no longer valid), null or a made-up value.
    PhonePlayer any_player(std::mt19937 &random) { return pick(players_, random); }
    PhoneRecorder any_recorder(std::mt19937 &random) { return pick(recorders_, random); }
    std::vector<PhonePlayer> players()
    {
        std::lock_guard guard(lock_);
        return players_;
    }
    std::vector<PhoneRecorder> recorders()
    {
        std::lock_guard guard(lock_);
        return recorders_;
    }

private:
    template <typename Handle> Handle pick(const std::vector<Handle> &handles, std::mt19937 &random)
    {
        std::lock_guard guard(lock_);
        if (!handles.empty() && random() % 2)
            return handles.back();
        const size_t index = random() % (handles.size() + 2);
        if (index < handles.size())
            return handles[index];
        return reinterpret_cast<Handle>(uintptr_t{index == handles.size() ? 0u : 0x5eedu});
    }

    std::mutex lock_;
    std::vector<PhonePlayer> players_;
    std::vector<PhoneRecorder> recorders_;
};

// A file name of its own for the host thread with `seed`. Built by appending: GCC 12 warns
// (-Wrestrict, wrongly) about a literal added to a temporary string when it optimises.
std::string thread_file(const char *prefix, unsigned seed, const char *extension)
{
    std::string name = prefix;
    name += std::to_string(seed);
    name += extension;
    return name;
}

struct ManyThreads : ReliableModule {
    ManyThreads() { sound.set_speed(8); }
};

TEST_F(ManyThreads, EveryExportAtOnceWithAnyHandle)
{
    constexpr int threads = 4;
    constexpr int calls_per_thread = 300;
    const std::string file = sound_file("a.wav", 1.0);
    const std::u16string name = utf16(file);
    const int threads_when_idle = process_thread_count();

    handle_pool pool;
    std::atomic<int> unexpected{0};
    const auto expect_in = [&unexpected](const std::set<int> &allowed, int result, const char *call) {
        if (!allowed.count(result)) {
            ++unexpected;
            ADD_FAILURE() << call << " gave " << result;
        }
    };
    const auto host_thread = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int call = 0; call < calls_per_thread; ++call) {
            int64_t value = 0;
            int32_t error = 0, left = 0, right = 0;
            switch (random() % 12) {
            case 0: {
                // Mostly played at once, as a host does; else left for any thread to play.
                PhonePlayer player = PhoneOpenSoundFile(name.c_str(), 0, &error, play_window);
                if (!player) {
                    expect_in(start_errors, error, "PhoneOpenSoundFile");
                    break;
                }
                pool.add_player(player);
                if (random() % 8)
                    PhonePlaySoundFile(player);
                break;
            }
            case 1: PhonePlaySoundFile(pool.any_player(random)); break;
            case 2: expect_in(status_results, PausePlay(pool.any_player(random)), "PausePlay"); break;
            case 3: expect_in(status_results, ResumePlay(pool.any_player(random)), "ResumePlay"); break;
            case 4:
                expect_in(position_results, SetCurPos(pool.any_player(random), random() % 1200), "SetCurPos");
                expect_in(status_results, GetCurPos(pool.any_player(random), &value), "GetCurPos");
                expect_in(position_results, GetDuration(pool.any_player(random), &value), "GetDuration");
                break;
            case 5: PhoneStopPlay(pool.any_player(random)); break;
            case 6: {
                PhoneRecorder recorder = record(files.file(thread_file("r", seed, ".wav")), &error);
                if (recorder)
                    pool.add_recorder(recorder);
                else
                    expect_in(start_errors, error, "PhoneRecordFile");
                break;
            }
            case 7: PhoneStopRecord(pool.any_recorder(random)); break;
            case 8:
                expect_in(volume_results, SetPhoneVolume(random() % 65536, random() % 65536), "SetPhoneVolume");
                expect_in(volume_results, GetPhoneVolume(&left, &right), "GetPhoneVolume");
                break;
            case 9:
                expect_in(volume_results, SetMicVolume(random() % 65536), "SetMicVolume");
                expect_in(volume_results, GetMicVolume(&left), "GetMicVolume");
                break;
            case 10:
                MutePhone(0);
                expect_in({-1, 0}, GetPhoneMute(), "GetPhoneMute");
                break;
            case 11: {
                const std::u16string joined = utf16(files.file(thread_file("joined-", seed, ".wav")));
                const char16_t *inputs[] = {name.c_str(), name.c_str()};
                expect_in({1}, PhoneAudioCat(joined.c_str(), inputs, 2), "PhoneAudioCat");
                break;
            }
            }
        }
    };
    std::vector<std::thread> hosts;
    for (int thread = 0; thread < threads; ++thread)
        hosts.emplace_back(host_thread, 1000u + thread);
    for (std::thread &host : hosts)
        host.join();

    // Whatever still runs ends with its own handle.
    for (PhonePlayer player : pool.players())
        PhoneStopPlay(player);
    for (PhoneRecorder recorder : pool.recorders())
        PhoneStopRecord(recorder);
    EXPECT_TRUE(eventually([] { return module_state() == phone_state::idle; }));
    EXPECT_TRUE(no_engine_thread_left(threads_when_idle));
    EXPECT_EQ(unexpected.load(), 0);
    expect_a_playback_works(file);
}

// The context torn down and made again on one thread while others keep calling the exports:
// every call still gives a documented result, and nothing runs once the last context is gone.
TEST_F(ManyThreads, TeardownWhileOthersCall)
{
    constexpr int rounds = 15;
    const std::set<int> microphone_results{PHONE_OK, PHONE_ERROR_FAILED, PHONE_ERROR_STATE};
    const std::string file = sound_file("a.wav", 2.0);
    const std::u16string name = utf16(file);
    const int threads_without_module = process_thread_count() - 1;

    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    const auto caller = [&](unsigned seed) {
        std::mt19937 random(seed);
        while (!done.load()) {
            int32_t error = 0, volume = 0;
            if (random() % 2) {
                PhonePlayer player = PhoneOpenSoundFile(name.c_str(), 0, &error, nullptr);
                PhonePlaySoundFile(player);
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
                if (random() % 2)
                    PhoneStopPlay(player);
                unexpected += !player && !start_errors.count(error);
            } else {
                PhoneRecorder recorder = record(files.file(thread_file("t", seed, ".mp3")), &error);
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
                if (random() % 2)
                    PhoneStopRecord(recorder);
                unexpected += !recorder && !start_errors.count(error);
            }
            unexpected += !microphone_results.count(GetMicVolume(&volume));
        }
    };
    std::thread first(caller, 1u), second(caller, 2u);
    for (int round = 0; round < rounds; ++round) {
        std::this_thread::sleep_for(50ms);
        UninitPhoneAudModule();
        EXPECT_EQ(InitPhoneAudModule(host_window), 1);
        EXPECT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    }
    done.store(true);
    first.join();
    second.join();
    UninitPhoneAudModule();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_TRUE(no_engine_thread_left(threads_without_module)) << "no playback or recording outlived its context";
}

} // namespace
