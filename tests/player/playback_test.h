// A module with its monitor on the virtual handset, for the playback exports' tests: windows for
// the host and for the playback, and the waits those tests need.
#pragma once

#include "module/module.h"
#include "phoneaud/phoneaud.h"
#include "player/sound_files.h"
#include "support/message_wait.h"
#include "support/temp_dir.h"
#include "support/utf16.h"
#include "support/virtual_system.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The handset plays ten times as fast as real time: a 10 s file takes 1 s.
constexpr double playback_speed = 10;

struct PlaybackModule : testing::Test {
    void SetUp() override
    {
        // Set before any thread of the library runs: they read the environment.
        sound.set_speed(playback_speed);
        ASSERT_EQ(InitPhoneAudModule(host_window), 1);
        ASSERT_EQ(PhoneSetDeviceProp(u"HOLTEK USB PHONE"), PHONE_OK);
    }
    void TearDown() override
    {
        UninitPhoneAudModule();
        PhoneDestroyMessageWindow(play_window);
        PhoneDestroyMessageWindow(host_window);
    }

    // The module's state; none without a context.
    static std::optional<phone_state> module_state()
    {
        const auto module = module_current();
        return module ? std::optional(module->state.load()) : std::nullopt;
    }

    PhonePlayer open(const std::string &path, int32_t &error, PhoneWindow window)
    {
        const std::u16string name = utf16(path);
        return PhoneOpenSoundFile(name.c_str(), 0, &error, window);
    }
    PhonePlayer open(const std::string &path)
    {
        int32_t error = 1;
        PhonePlayer player = open(path, error, play_window);
        EXPECT_NE(player, nullptr);
        EXPECT_EQ(error, PHONE_OK);
        return player;
    }

    // Writes `wav` as a.wav, opens and plays it, and waits until half a second of it has played.
    PhonePlayer play_from(const wav_file &wav)
    {
        write_wav(files.file("a.wav"), wav);
        PhonePlayer player = open(files.file("a.wav"));
        PhonePlaySoundFile(player);
        EXPECT_TRUE(eventually([&] { return position(player) >= 500; }));
        return player;
    }

    int64_t position(PhonePlayer player)
    {
        int64_t ms = -1;
        EXPECT_EQ(GetCurPos(player, &ms), PHONE_OK);
        return ms;
    }

    // Waits for the end of playback to reach the playback window, then for the module to be idle;
    // `how` is the end's wParam: the file played to its end, or its output failed.
    void expect_played_to_end(uintptr_t how = PHONE_END_COMPLETE)
    {
        PhoneMessage message{};
        ASSERT_TRUE(wait_for_message(play_window, WM_PHONE_END, message));
        EXPECT_EQ(message.wParam, how);
        EXPECT_EQ(message.lParam, 1);
        EXPECT_EQ(module_state(), phone_state::idle);
    }

    // No end message is waiting at `window`, nor comes within a short while.
    void expect_no_end_message(PhoneWindow window, std::chrono::milliseconds watch = 300ms)
    {
        PhoneMessage message{};
        EXPECT_FALSE(wait_for_message(window, WM_PHONE_END, message, watch));
    }

    virtual_system sound;
    temp_dir files;
    PhoneWindow host_window = PhoneCreateMessageWindow();
    PhoneWindow play_window = PhoneCreateMessageWindow();
};
