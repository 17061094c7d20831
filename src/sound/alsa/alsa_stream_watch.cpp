/*
 * Tests a stream's PCM after a failed transfer by opening it afresh through the shared
 * configuration, and latches a flag once that open finds the device missing.
 */
#include "sound/alsa/alsa_stream_watch.h"

#include "port/log.h"

#include <cerrno>
#include <mutex>

alsa_stream_watch::alsa_stream_watch(std::shared_ptr<alsa_private_config> config, std::string pcm,
                                     sound_direction direction)
    : config_(std::move(config)), pcm_(std::move(pcm)),
      stream_(direction == sound_direction::input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK)
{
}

void alsa_stream_watch::check_after_failed_transfer() const
{
    const auto now = std::chrono::steady_clock::now();
    if (left_.load() || now < next_look_)
        return;
    // Moved on before the open, so a look without a result also uses up the interval: after one at
    // 0 ms, a failure at 200 ms returns early, one at 250 looks again.
    next_look_ = now + look_interval;
    int err = 0;
    {
        std::lock_guard guard(config_->mutex());
        if (!config_->top())
            return;
        snd_pcm_t *pcm = nullptr;
        err = snd_pcm_open_lconf(&pcm, pcm_.c_str(), stream_, SND_PCM_NONBLOCK, config_->top());
        if (err == 0)
            snd_pcm_close(pcm);
    }
    // Other errors, -EACCES for example, leave the flag unset, and a later failed transfer looks
    // again.
    if (err != -ENODEV && err != -ENOENT && err != -ENXIO)
        return;
    zv_log_line(zv_log_level::warning, "alsa", "the PCM %s of a stream whose transfers fail no longer opens (%s): its card is gone",
                pcm_.c_str(), snd_strerror(err));
    left_.store(true);
}
