// A stream of the ALSA layer on a card's PCM. alsa-lib announces no card's going to the streams
// on it: their transfers fail (a USB card pulled out fails them with -ENODEV), as they may for a
// while on a card that stays. After a failed transfer the watch looks whether the card's PCM
// still opens; one that no longer exists has taken the stream off its device.
#pragma once

#include "sound/alsa/alsa_private_config.h"
#include "sound/sound_layer.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class alsa_stream_watch final : public sound_stream_watch {
public:
    // The stream on `pcm` (the card's PCM as the layer names it) in `direction`, looked up in
    // `config`.
    alsa_stream_watch(std::shared_ptr<alsa_private_config> config, std::string pcm, sound_direction direction);

    bool left_device() const override { return left_.load(); }
    // Opens the PCM without waiting, at most once in look_interval: opened, or busy (the
    // stream's own hold of a card's hardware), it is there; no such device, file or card, it
    // is gone.
    void check_after_failed_transfer() const override;

    static constexpr std::chrono::milliseconds look_interval{250};

private:
    const std::shared_ptr<alsa_private_config> config_;
    const std::string pcm_;
    const snd_pcm_stream_t stream_;
    mutable std::atomic<bool> left_{false};
    // Used on the stream's thread alone.
    mutable std::chrono::steady_clock::time_point next_look_{};
};
