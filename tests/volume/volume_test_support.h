// What the volume and idle-check tests share: a module context with a message window on a
// private virtual sound system, and the built-in description's ids.
#pragma once

#include "module/module.h"
#include "phoneaud/phoneaud.h"
#include "support/virtual_system.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// The built-in description: mixer 0 serves wave devices 0 ("Virtual Sound Card"), mixer 1 the
// handset's wave devices 1. While idle the library's own stream plays on the handset, so the
// phone's volumes and mute are mixer 1's and, though that stream has no wave-in device, so is
// the microphone volume: the handset's wave-in device is the one the library's recordings use.
constexpr uint32_t other_card_mixer = 0;
constexpr uint32_t handset_mixer = 1;
constexpr uint32_t speaker_volume_id = 1;
constexpr uint32_t speaker_mute_id = 2;
constexpr uint32_t wave_volume_id = 3;
constexpr uint32_t microphone_volume_id = 5;

// What a failed read hands the host: 65535 x (-1.0 + 0.000005), truncated.
constexpr int32_t failure_value = -65534;

class VolumeModuleTest : public testing::Test {
protected:
    // The built-in description; a test may replace it with sound_.write_description.
    VolumeModuleTest();
    ~VolumeModuleTest() override;

    // The module's state as the exports see it; none without a context.
    std::optional<phone_state> state() const;
    // The messages queued for the host window, oldest first; waits at most `timeout_ms` for the
    // first of them.
    std::vector<PhoneMessage> take_messages(int timeout_ms = 0);

    virtual_system sound_;
    PhoneWindow window_ = nullptr;
};
