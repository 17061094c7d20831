// The playback exports on the virtual handset: a file played to its end, bit for bit, with its
// end reported to the playback window; compressed formats; pause, resume, seek, position and
// duration; stops; refusals; stale handles; and the monitor and volume calls during playback.
#include "player/playback_test.h"

#include <filesystem>
#include <fstream>

namespace {

using Playback = PlaybackModule;

// The shortest full path through the exports: open, play, end message, idle. It then checks that
// the end cleared what the module held for the playback and that every export refuses the spent
// handle.
TEST_F(Playback, AWavFilePlaysToItsEndBitForBit)
{
    const wav_file wav = noise_wav(2.0, 44100, 2);
    write_wav(files.file("a.wav"), wav);

    PhonePlayer player = open(files.file("a.wav"));
    EXPECT_EQ(module_state(), phone_state::playing) << "playing from the open on";
    EXPECT_EQ(position(player), 0) << "before the output has opened";
    PhonePlaySoundFile(player);
    expect_played_to_end();
    // The end belongs to the window given to the open, so the host window's queue must hold none.
    // A watch of 0ms looks only at what has already been posted.
    expect_no_end_message(host_window, 0ms);

    const wav_file kept = read_wav(sound.kept_wav_path(1));
    EXPECT_EQ(kept.format_tag, 1);
    EXPECT_EQ(kept.channels, 2);
    EXPECT_EQ(kept.sample_rate, 44100u);
    EXPECT_EQ(kept.bits_per_sample, 16);
    // Byte equality covers length as well as content, so a dropped last buffer, padding at the end
    // or a resampled stream would each fail here.
    EXPECT_EQ(kept.data, wav.data);
    {
        const auto module = module_current();
        EXPECT_EQ(module->active_stream.load(), nullptr);
        EXPECT_EQ(module->play_window.load(), nullptr);
    }

    // The handle died with the end: refused like a wrong state, never followed.
    int64_t value = 0;
    EXPECT_EQ(PausePlay(player), PHONE_ERROR_STATE);
    EXPECT_EQ(ResumePlay(player), PHONE_ERROR_STATE);
    EXPECT_EQ(GetDuration(player, &value), PHONE_ERROR_STATE);
    EXPECT_EQ(GetCurPos(player, &value), PHONE_ERROR_STATE);
    EXPECT_EQ(SetCurPos(player, 0), PHONE_ERROR_STATE);
    // These two return nothing, so the module still being idle afterwards is the evidence that the
    // dead handle started nothing.
    PhonePlaySoundFile(player);
    PhoneStopPlay(player);
    EXPECT_EQ(module_state(), phone_state::idle);
}

// Handles must stay distinct across playbacks even when the allocator hands out the same memory
// again. Otherwise a caller holding an old handle could pause or stop a playback it never opened.
TEST_F(Playback, AStoppedPlaybacksHandleNeverReachesTheNextOne)
{
    write_wav(files.file("a.wav"), noise_wav(1.0, 8000, 1));
    PhonePlayer first = open(files.file("a.wav"));
    PhoneStopPlay(first);

    // Freed on this thread, the first player's memory is the likeliest place for the next one.
    PhonePlayer second = open(files.file("a.wav"));
    EXPECT_NE(second, first);
    EXPECT_EQ(PausePlay(first), PHONE_ERROR_STATE);
    PhoneStopPlay(first);
    EXPECT_EQ(module_state(), phone_state::playing) << "the old handle did not stop the new playback";
    int64_t duration = 0;
    EXPECT_EQ(GetDuration(second, &duration), PHONE_OK);
    PhoneStopPlay(second);
    EXPECT_EQ(module_state(), phone_state::idle);
}

// Runs one lossless and two lossy formats through the same steps. The lossy ones cannot be
// compared byte for byte, so sample format, duration and amount of sound are checked instead.
TEST_F(Playback, CompressedFilesPlayToTheirEndWithTheirDuration)
{
    struct format_case {
        const char *name;
        int sample_format_bits; // of the PCM the decoder gives
        uint16_t format_tag;
    };
    // Format tag 3 is floating point in a WAV header and 1 is integer PCM, so the MP3 and M4A
    // cases expect 32-bit float output and the FLAC case 16-bit integers.
    const format_case cases[] = {{"noise.mp3", 32, 3}, {"noise.flac", 16, 1}, {"noise.m4a", 32, 3}};
    for (const format_case &c : cases) {
        SCOPED_TRACE(c.name);
        write_encoded_noise(files.file(c.name), 3.0, 44100, 2);
        PhonePlayer player = open(files.file(c.name));
        int64_t duration = 0;
        ASSERT_EQ(GetDuration(player, &duration), PHONE_OK);
        EXPECT_NEAR(static_cast<double>(duration), 3000.0, 100.0);
        PhonePlaySoundFile(player);
        expect_played_to_end();

        // Played in the file's own format, all of it: encoders add at most a few frames of delay.
        const wav_file kept = read_wav(sound.kept_wav_path(1));
        EXPECT_EQ(kept.sample_rate, 44100u);
        EXPECT_EQ(kept.channels, 2);
        EXPECT_EQ(kept.bits_per_sample, c.sample_format_bits);
        EXPECT_EQ(kept.format_tag, c.format_tag);
        // Bytes divided by bytes per second: 16-bit stereo has 44100 * 2 * 16 / 8 = 176400 a
        // second, so 3 s is 529200 bytes. The 32-bit cases have twice that.
        const double seconds = static_cast<double>(kept.data.size()) / (44100.0 * 2 * c.sample_format_bits / 8);
        EXPECT_NEAR(seconds, 3.0, 0.1);
    }
}

TEST_F(Playback, PauseWritesNothingAndResumeGoesOnWhereItPaused)
{
    const wav_file wav = noise_wav(10.0, 44100, 2);
    write_wav(files.file("a.wav"), wav);
    PhonePlayer player = open(files.file("a.wav"));
    PhonePlaySoundFile(player);

    // The position moves in 250 ms steps for 16-bit stereo and never goes back.
    int64_t last = 0;
    // The checks inside the lambda run at every poll, so a position that steps back or falls
    // between steps fails even if the wait succeeds. At 1.2 s, 211680 bytes / 44100 gives 4, and 4
    // * 1000 / 4 reads 1000.
    ASSERT_TRUE(eventually([&] {
        const int64_t now = position(player);
        EXPECT_EQ(now % 250, 0) << now;
        EXPECT_GE(now, last);
        last = now;
        return now >= 2000;
    }));
    EXPECT_EQ(PausePlay(player), PHONE_OK);
    // Read after the pause has returned and compared again after the sleep, so the pause must
    // already hold when PausePlay returns. At tenfold speed the 8 s left would otherwise move on
    // visibly.
    const int64_t paused_at = position(player);
    std::this_thread::sleep_for(400ms); // 4 s of sound at this speed
    EXPECT_EQ(position(player), paused_at) << "nothing was written while paused";
    // A paused file still occupies the module: its state stays playing, not idle.
    EXPECT_EQ(module_state(), phone_state::playing);

    EXPECT_EQ(ResumePlay(player), PHONE_OK);
    expect_played_to_end();
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, wav.data) << "no gap, no skip, no repeat";
}

// Checks the limits on the open file first, then seeks during playback and proves from the kept
// audio where the jump landed.
TEST_F(Playback, SetCurPosJumpsToTheWholeSecondAndRefusesPositionsOutsideTheFile)
{
    const wav_file wav = noise_wav(10.0, 44100, 2);
    write_wav(files.file("a.wav"), wav);
    PhonePlayer player = open(files.file("a.wav"));
    int64_t duration = 0;
    EXPECT_EQ(GetDuration(player, &duration), PHONE_OK);
    EXPECT_EQ(duration, 10000);
    // The file is 10000 ms long, so 10001 is the first position past its end. Both refusals come
    // before playback starts, so they depend on the duration and not on playing.
    EXPECT_EQ(SetCurPos(player, 10001), PHONE_ERROR_NO_DURATION);
    EXPECT_EQ(SetCurPos(player, -1), PHONE_ERROR_NO_DURATION);
    EXPECT_EQ(GetDuration(player, nullptr), PHONE_ERROR_FAILED);
    EXPECT_EQ(GetCurPos(player, nullptr), PHONE_ERROR_FAILED);

    PhonePlaySoundFile(player);
    ASSERT_TRUE(eventually([&] { return position(player) >= 1000; }));
    // Rules out the file having reached 5 s by itself, which would make the wait after the seek
    // pass without a working seek.
    ASSERT_LT(position(player), 5000);
    EXPECT_EQ(SetCurPos(player, 5000), PHONE_OK);
    EXPECT_TRUE(eventually([&] { return position(player) >= 5000; }, 5s));
    expect_played_to_end();

    // The audio before the seek, then the file from its 5-second mark on.
    const std::vector<uint8_t> kept = read_wav(sound.kept_wav_path(1)).data;
    const std::vector<uint8_t> tail = data_from(wav, 5.0);
    // Fatal on purpose: the subtraction below is unsigned, and the iterators built from it need a
    // kept recording longer than the tail.
    ASSERT_GT(kept.size(), tail.size());
    // Everything that is not the tail was played before the seek. The tail is 5 s * 176400 =
    // 882000 bytes, so 1100000 kept bytes would leave 218000 from before it.
    const auto before = static_cast<std::ptrdiff_t>(kept.size() - tail.size());
    EXPECT_GE(before, static_cast<std::ptrdiff_t>(44100 * 4)) << "at least the first second played";
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + before, wav.data.begin()));
    EXPECT_TRUE(std::equal(kept.begin() + before, kept.end(), tail.begin()));
}

// Stops a playback in each of three moments. All must end alike: idle on return, a dead handle and
// no end message, since that message is for ends the caller did not ask for.
TEST_F(Playback, StopReturnsIdleAndPostsNoEnd)
{
    enum class moment { never_played, playing, paused };
    for (const moment when : {moment::never_played, moment::playing, moment::paused}) {
        SCOPED_TRACE(static_cast<int>(when));
        // Takes away the recording of the round before, so that what is read or found missing
        // below comes from this round alone.
        std::filesystem::remove(sound.kept_wav_path(1));
        const wav_file wav = noise_wav(10.0, 44100, 2);
        write_wav(files.file("a.wav"), wav);
        PhonePlayer player = when == moment::never_played ? open(files.file("a.wav")) : play_from(wav);
        if (when == moment::paused) {
            EXPECT_EQ(PausePlay(player), PHONE_OK);
        }

        PhoneStopPlay(player);
        EXPECT_EQ(module_state(), phone_state::idle) << "idle when the stop returns";
        // The default watch of 300 ms equals 3 s of sound, enough for a late message from the
        // player to show up.
        expect_no_end_message(play_window);
        EXPECT_EQ(PausePlay(player), PHONE_ERROR_STATE) << "the handle died with the stop";

        if (when == moment::never_played) {
            EXPECT_FALSE(std::filesystem::exists(sound.kept_wav_path(1)));
        } else {
            const std::vector<uint8_t> kept = read_wav(sound.kept_wav_path(1)).data;
            EXPECT_LT(kept.size(), wav.data.size());
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), wav.data.begin())) << "a prefix of the file";
        }
    }
}

// One playback at a time: a second open must fail without touching the first one's handle, sound
// or window.
TEST_F(Playback, OpeningIsRefusedWhileAFileIsOpenAndTheFirstPlaysOnUndisturbed)
{
    const wav_file wav = noise_wav(4.0, 44100, 2);
    PhonePlayer player = play_from(wav);

    // Starts at a value the open has to overwrite, so an error left unwritten cannot pass for a
    // result.
    int32_t error = 1;
    PhoneWindow other_window = PhoneCreateMessageWindow();
    EXPECT_EQ(open(files.file("a.wav"), error, other_window), nullptr);
    EXPECT_EQ(error, PHONE_ERROR_STATE);
    // A made-up handle is not followed.
    PhonePlayer made_up = reinterpret_cast<PhonePlayer>(&error);
    EXPECT_EQ(PausePlay(made_up), PHONE_ERROR_STATE);
    PhoneStopPlay(made_up);
    EXPECT_EQ(module_state(), phone_state::playing);
    int64_t duration = 0;
    EXPECT_EQ(GetDuration(player, &duration), PHONE_OK) << "the first handle is still the playback's";
    EXPECT_EQ(duration, 4000);

    expect_played_to_end();
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, wav.data);
    // The refused open must not have redirected the running playback's end to its own window.
    expect_no_end_message(other_window, 0ms);
    PhoneDestroyMessageWindow(other_window);
}

TEST_F(Playback, OpenFailuresLeaveTheModuleIdle)
{
    write_wav(files.file("a.wav"), noise_wav(1.0, 8000, 1));
    std::ofstream(files.file("not-audio.wav")) << "this is no sound file";
    // The part built here alone is 300 + 1 + 300 + 4 = 605 bytes, over the limit however short the
    // directory is.
    const std::string too_long = files.file(std::string(300, 'x') + "/" + std::string(300, 'y') + ".wav");
    struct open_case {
        const char *what;
        std::string path;
        bool null_name;
    };
    const open_case cases[] = {
        {"a file that does not exist", files.file("missing.wav"), false},
        {"a file that is no audio", files.file("not-audio.wav"), false},
        {"a name over 511 bytes", too_long, false},
        {"a null name", "", true},
    };
    for (const open_case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t error = 1;
        const std::u16string name = utf16(c.path);
        EXPECT_EQ(PhoneOpenSoundFile(c.null_name ? nullptr : name.c_str(), 0, &error, play_window), nullptr);
        EXPECT_EQ(error, PHONE_ERROR_FAILED);
        // Also what the next case relies on: a module left busy would refuse it with
        // PHONE_ERROR_STATE instead of PHONE_ERROR_FAILED.
        EXPECT_EQ(module_state(), phone_state::idle);
    }

    // A null error pointer is allowed.
    const std::u16string name = utf16(files.file("a.wav"));
    PhonePlayer player = PhoneOpenSoundFile(name.c_str(), 0, nullptr, nullptr);
    ASSERT_NE(player, nullptr);
    PhoneStopPlay(player);
    EXPECT_EQ(module_state(), phone_state::idle);
}

// The open itself still succeeds, as the helper checks. The failure surfaces only after play, as
// an end message with its own wParam, and the module returns to idle as after a normal end.
TEST_F(Playback, AFailingOutputIsReportedAsAnEnd)
{
    sound.set_caps_fails(sound_direction::output, 0, true);
    sound.set_caps_fails(sound_direction::output, 1, true);
    write_wav(files.file("a.wav"), noise_wav(1.0, 8000, 1));
    PhonePlaySoundFile(open(files.file("a.wav")));
    expect_played_to_end(PHONE_END_FAILED);
}

TEST_F(Playback, VolumeCallsDuringPlaybackUseThePlayersStream)
{
    const wav_file wav = noise_wav(6.0, 44100, 2);
    play_from(wav);

    // A call that started the engine itself would close the player's stream under it.
    EXPECT_EQ(SetPhoneVolume(30000, 40000), PHONE_OK);
    int32_t speaker = 0, wave = 0;
    EXPECT_EQ(GetPhoneVolume(&speaker, &wave), PHONE_OK);
    EXPECT_EQ(module_state(), phone_state::playing);
    expect_played_to_end();
    // Unchanged bytes show two things: the stream was not interrupted, and the volume was not
    // applied by scaling the samples.
    EXPECT_EQ(read_wav(sound.kept_wav_path(1)).data, wav.data);
}

TEST_F(Playback, TheMonitorIsQuietDuringPlaybackAndChecksAgainTwoSecondsAfter)
{
    // A muted handset makes every idle check post WM_PHONE_MUTED to the host window.
    sound.set_control_value(1, 2, 1);
    PhoneMessage message{};
    ASSERT_TRUE(wait_for_message(host_window, WM_PHONE_MUTED, message, 5s)) << "the monitor checks while idle";

    // 30 s of sound: 3 s of playback, long enough for a check to fall inside it.
    write_wav(files.file("a.wav"), noise_wav(30.0, 8000, 1));
    PhonePlayer player = open(files.file("a.wav"));
    // The open waited for a running check; what that check posted is not the playback's concern.
    while (PhoneGetMessage(host_window, &message, 0) == 1) {
    }
    PhonePlaySoundFile(player);
    expect_played_to_end();
    const auto idle_at = clock_type::now();
    EXPECT_EQ(PhoneGetMessage(host_window, &message, 0), 0) << "nothing was posted during the 3 s of playback";

    ASSERT_TRUE(wait_for_message(host_window, WM_PHONE_MUTED, message, 10s));
    // The clock is read after the module has already turned idle, so the measured wait comes out a
    // little under 2000 ms; the 200 ms of slack absorbs that.
    EXPECT_GE(clock_type::now() - idle_at, 1800ms) << "the first check comes 2000 ms after the return to idle";
}

TEST_F(Playback, ExportsWithoutAContextAreRefused)
{
    // TearDown calls this again, so a second call with no module must be harmless.
    UninitPhoneAudModule();
    write_wav(files.file("a.wav"), noise_wav(1.0, 8000, 1));
    int32_t error = 1;
    EXPECT_EQ(open(files.file("a.wav"), error, play_window), nullptr);
    EXPECT_EQ(error, PHONE_ERROR_STATE);
    int64_t value = 0;
    PhonePlayer any = reinterpret_cast<PhonePlayer>(&value);
    EXPECT_EQ(ResumePlay(any), PHONE_ERROR_STATE);
    EXPECT_EQ(PausePlay(any), PHONE_ERROR_STATE);
    EXPECT_EQ(GetDuration(any, &value), PHONE_ERROR_STATE);
    EXPECT_EQ(GetCurPos(any, &value), PHONE_ERROR_STATE);
    EXPECT_EQ(SetCurPos(any, 0), PHONE_ERROR_STATE);
    PhonePlaySoundFile(any);
    PhoneStopPlay(any);
}

} // namespace
