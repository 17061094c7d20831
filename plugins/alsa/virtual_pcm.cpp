// The virtual audio device: an alsa-lib I/O plugin that serves a virtual wave device as a PCM,
// so that PortAudio's ALSA host opens, starts, writes, reads, stops and closes it as it would a
// sound card. The device paces itself by the clock, keeps what a playback stream plays as a WAV
// file and feeds capture streams from a WAV file or a tone. It never prints; errors are returned
// as negative errno codes.
#include "capture_feed.h"
#include "device_options.h"
#include "pacing_clock.h"
#include "sample_format.h"
#include "wake_descriptor.h"
#include "wav_keeper.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr unsigned min_rate = 8000;
constexpr unsigned max_rate = 192000;
constexpr unsigned min_period_bytes = 64;
constexpr unsigned max_period_bytes = 1u << 20;
constexpr unsigned min_periods = 2;
constexpr unsigned max_periods = 1024;
constexpr unsigned max_buffer_bytes = 16u << 20;
constexpr double ns_per_second = 1e9;

struct virtual_pcm {
    snd_pcm_ioplug_t io{};
    device_options options;
    wake_descriptor wake;
    pacing_clock clock;
    wav_format format{}; // of the stream as configured
    bool running = false;
    uint64_t position = 0;  // frames played or recorded since the stream was prepared
    uint64_t fed = 0;       // capture: frames fed since the stream was prepared
    snd_pcm_uframes_t boundary = 0;
    snd_pcm_uframes_t avail_min = 1;
    bool source_tried = false;
    wav_keeper keeper;
    capture_feed feed;
};

virtual_pcm &pcm_of(snd_pcm_ioplug_t *io)
{
    return *static_cast<virtual_pcm *>(io->private_data);
}

void virtual_pcm_free(virtual_pcm *pcm)
{
    wav_keeper_close(pcm->keeper);
    capture_feed_close(pcm->feed);
    wake_descriptor_close(pcm->wake);
    delete pcm;
}

// The first byte of frame `offset` of interleaved areas.
uint8_t *frame_address(const snd_pcm_channel_area_t *areas, snd_pcm_uframes_t offset)
{
    return static_cast<uint8_t *>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8;
}

// The position as alsa-lib counts it: it wraps at the boundary (SND_PCM_IOPLUG_FLAG_BOUNDARY_WA),
// so that a whole buffer's advance between two looks is not mistaken for none.
snd_pcm_sframes_t reported_position(const virtual_pcm &pcm)
{
    return static_cast<snd_pcm_sframes_t>(pcm.boundary ? pcm.position % pcm.boundary : pcm.position);
}

// The wake-up period: one period of audio at the pacing speed, rounded up so that a tick never
// comes before the period it announces is complete.
int64_t tick_ns(const virtual_pcm &pcm)
{
    if (pcm.options.speed == 0.0)
        return 0;
    return static_cast<int64_t>(std::ceil(pcm.io.period_size * ns_per_second / (pcm.io.rate * pcm.options.speed)));
}

// A device given a presence file is unplugged once the file is gone: from then on it does not
// open, and the transfers, prepares and starts of a stream already open fail with -ENODEV, as a USB sound card's do once it has been pulled out.
// Its position goes on: a failed position would read as an xrun, whose recovery PortAudio 19.6
// retries for ever when the prepare fails, where a card's -ENODEV reaches the caller.
bool unplugged(const virtual_pcm &pcm)
{
    return !pcm.options.present.empty() && access(pcm.options.present.c_str(), F_OK) != 0;
}

int on_start(snd_pcm_ioplug_t *io)
{
    virtual_pcm &pcm = pcm_of(io);
    if (unplugged(pcm))
        return -ENODEV;
    pacing_clock_start(pcm.clock, io->rate, pcm.options.speed, pcm.position, pacing_clock_now_ns());
    pcm.running = true;
    // Ticks in step with the clock's periods.
    return wake_descriptor_arm(pcm.wake, tick_ns(pcm));
}

int on_stop(snd_pcm_ioplug_t *io)
{
    virtual_pcm &pcm = pcm_of(io);
    pcm.running = false;
    return wav_keeper_finish(pcm.keeper);
}

snd_pcm_sframes_t on_pointer(snd_pcm_ioplug_t *io)
{
    virtual_pcm &pcm = pcm_of(io);
    if (pcm.running) {
        // Playback may advance over what is queued, capture up to a full buffer.
        const uint64_t limit = pcm.position + snd_pcm_ioplug_hw_avail(io, io->hw_ptr, io->appl_ptr);
        pcm.position = pacing_clock_position(pcm.clock, pacing_clock_now_ns(), limit);
    }
    return reported_position(pcm);
}

snd_pcm_sframes_t feed_capture(virtual_pcm &pcm, uint8_t *frames, snd_pcm_uframes_t size)
{
    snd_pcm_ioplug_t *io = &pcm.io;
    // The frames start at the application's position, `avail` behind the device's.
    const uint64_t first = pcm.position - snd_pcm_ioplug_avail(io, io->hw_ptr, io->appl_ptr);
    // An mmap reader that took only part of a region is handed the region again; the frames
    // already fed lie in the buffer still and are left as they are.
    uint64_t already_fed = 0;
    if (io->access == SND_PCM_ACCESS_MMAP_INTERLEAVED && pcm.fed > first)
        already_fed = std::min<uint64_t>(pcm.fed - first, size);
    capture_feed_fill(pcm.feed, frames + already_fed * wav_frame_bytes(pcm.format), size - already_fed);
    pcm.fed = std::max(pcm.fed, first + size);
    return static_cast<snd_pcm_sframes_t>(size);
}

snd_pcm_sframes_t on_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas, snd_pcm_uframes_t offset,
                              snd_pcm_uframes_t size)
{
    virtual_pcm &pcm = pcm_of(io);
    if (unplugged(pcm))
        return -ENODEV;
    uint8_t *frames = frame_address(areas, offset);
    if (io->stream == SND_PCM_STREAM_CAPTURE)
        return feed_capture(pcm, frames, size);
    const int kept = wav_keeper_append(pcm.keeper, pcm.format, frames, size * wav_frame_bytes(pcm.format));
    return kept < 0 ? kept : static_cast<snd_pcm_sframes_t>(size);
}

int on_close(snd_pcm_ioplug_t *io)
{
    virtual_pcm_free(&pcm_of(io));
    return 0;
}

int on_hw_params(snd_pcm_ioplug_t *io, snd_pcm_hw_params_t *)
{
    virtual_pcm &pcm = pcm_of(io);
    wav_sample format{};
    if (!sample_format_from_alsa(io->format, format))
        return -EINVAL;
    pcm.format = {format, io->channels, io->rate};
    return 0;
}

int on_sw_params(snd_pcm_ioplug_t *io, snd_pcm_sw_params_t *params)
{
    virtual_pcm &pcm = pcm_of(io);
    snd_pcm_sw_params_get_boundary(params, &pcm.boundary);
    snd_pcm_sw_params_get_avail_min(params, &pcm.avail_min);
    return 0;
}

int on_prepare(snd_pcm_ioplug_t *io)
{
    virtual_pcm &pcm = pcm_of(io);
    if (unplugged(pcm))
        return -ENODEV;
    pcm.running = false;
    pcm.position = 0;
    pcm.fed = 0;
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        // Read once per open, when a stream is about to run: the probing opens never pay for it.
        if (!pcm.source_tried && !pcm.options.source.empty())
            capture_feed_load_source(pcm.feed, pcm.options.source);
        pcm.source_tried = true;
        capture_feed_restart(pcm.feed, pcm.format);
    }
    return wake_descriptor_arm(pcm.wake, tick_ns(pcm));
}

// The descriptor is ready at every tick; the stream is ready when avail_min frames can move.
int on_poll_revents(snd_pcm_ioplug_t *io, struct pollfd *pfds, unsigned int nfds, unsigned short *revents)
{
    virtual_pcm &pcm = pcm_of(io);
    *revents = 0;
    if (nfds != 1)
        return -EINVAL;
    if (pfds[0].revents & (POLLERR | POLLNVAL)) {
        *revents = POLLERR;
        return 0;
    }
    if (!(pfds[0].revents & POLLIN))
        return 0;
    wake_descriptor_clear(pcm.wake);
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(io->pcm);
    if (avail < 0)
        *revents = POLLERR;
    else if (static_cast<snd_pcm_uframes_t>(avail) >= pcm.avail_min)
        *revents = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    return 0;
}

// The callbacks the device needs; alsa-lib's generic code serves the others.
snd_pcm_ioplug_callback_t device_callbacks()
{
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = on_start;
    callbacks.stop = on_stop;
    callbacks.pointer = on_pointer;
    callbacks.transfer = on_transfer;
    callbacks.close = on_close;
    callbacks.hw_params = on_hw_params;
    callbacks.sw_params = on_sw_params;
    callbacks.prepare = on_prepare;
    callbacks.poll_revents = on_poll_revents;
    return callbacks;
}

const snd_pcm_ioplug_callback_t callbacks = device_callbacks();

int set_constraints(virtual_pcm &pcm)
{
    static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE,
                                       SND_PCM_FORMAT_FLOAT_LE};
    snd_pcm_ioplug_t *io = &pcm.io;
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, std::size(accesses), accesses);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, std::size(formats), formats);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, pcm.options.channels);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, min_rate, max_rate);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, min_period_bytes, max_period_bytes);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, min_periods, max_periods);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 2 * min_period_bytes,
                                              max_buffer_bytes);
    return err;
}

int open_virtual_pcm(snd_pcm_t **pcmp, const char *name, snd_config_t *conf, snd_pcm_stream_t stream, int mode)
{
    auto pcm = std::make_unique<virtual_pcm>();
    int err = device_options_parse(conf, pcm->options);
    if (err < 0)
        return err;
    const bool playback = stream == SND_PCM_STREAM_PLAYBACK;
    // An unplugged device opens no more, as a USB card that was pulled out has no device left.
    if (!(playback ? pcm->options.serves_playback : pcm->options.serves_capture) || unplugged(*pcm))
        return -ENODEV;
    if (playback)
        pcm->keeper.path = pcm->options.record;
    pcm->feed.tone_hz = pcm->options.tone_hz;
    err = wake_descriptor_open(pcm->wake, pcm->options.speed > 0.0);
    if (err < 0)
        return err;

    snd_pcm_ioplug_t &io = pcm->io;
    io.version = SND_PCM_IOPLUG_VERSION;
    io.name = "phoneaud virtual audio device";
    io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    io.poll_fd = pcm->wake.fd;
    io.poll_events = POLLIN;
    io.callback = &callbacks;
    io.private_data = pcm.get();
    err = snd_pcm_ioplug_create(&io, name, stream, mode);
    if (err < 0) {
        wake_descriptor_close(pcm->wake);
        return err;
    }
    // From here on the PCM owns the device: closing it frees it.
    virtual_pcm *owned = pcm.release();
    err = set_constraints(*owned);
    if (err < 0) {
        snd_pcm_ioplug_delete(&owned->io);
        return err;
    }
    *pcmp = owned->io.pcm;
    return 0;
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(phoneaud_virtual)
{
    (void)root;
    try {
        return open_virtual_pcm(pcmp, name, conf, stream, mode);
    } catch (const std::bad_alloc &) {
        return -ENOMEM;
    }
}

SND_PCM_PLUGIN_SYMBOL(phoneaud_virtual)

} // extern "C"
#pragma GCC visibility pop
