/*
 * Holds a playback stream in one of two forms, chosen once in open(): the layer's own stream in
 * own_, or a PortAudio stream in portaudio_. The layer is tried first, and PortAudio is the
 * fallback when it gives no stream. The later calls branch on own_ and turn the layer's
 * 0-or-failure results into PortAudio codes, so the caller handles one kind of error. Pause,
 * discard, play-out and interrupt act only on the layer's form.
 */
#include "device/engine_output.h"

#include "port/log.h"
#include "sound/engine_scopes.h"
#include "sound/stream_registry.h"

namespace {

// The layer's format for a PortAudio sample format; false for one the layers are never asked for.
bool layer_sample_format(PaSampleFormat format, sound_sample_format &sample_format)
{
    switch (format) {
    case paUInt8:
        sample_format = sound_sample_format::u8;
        return true;
    case paInt16:
        sample_format = sound_sample_format::s16;
        return true;
    case paInt24:
        sample_format = sound_sample_format::s24_packed;
        return true;
    case paInt32:
        sample_format = sound_sample_format::s32;
        return true;
    case paFloat32:
        sample_format = sound_sample_format::float32;
        return true;
    default:
        return false;
    }
}

} // namespace

std::unique_ptr<engine_output> engine_output::open(const engine_device &device, int channels,
                                                   PaSampleFormat sample_format, double sample_rate,
                                                   unsigned long frames_per_buffer)
{
    // Plain new, because std::make_unique cannot reach the private constructor.
    std::unique_ptr<engine_output> output(new engine_output);
    const std::shared_ptr<sound_layer> layer = audio_engine_layer();
    sound_output_format format;
    // The layer's watch of the stream is made before the stream appears on the system, so that it
    // takes the stream for one of its own.
    sound_stream_devices devices;
    // A format the layer has no match for is no failure here: own_ stays null and PortAudio is
    // tried. The positive checks also keep the casts to unsigned from turning a negative value
    // into a huge one.
    if (layer && channels > 0 && sample_rate > 0 && layer_sample_format(sample_format, format.sample_format)) {
        format.rate = static_cast<uint32_t>(sample_rate);
        format.channels = static_cast<uint32_t>(channels);
        devices = audio_engine_stream_devices(sound_direction::output, device, engine_stream_use::sound);
        output->own_ = layer->open_output(device.wave_id, format);
    }
    if (output->own_) {
        output->buffer_frames_ = output->own_->buffer_frames();
        sound_register_stream(output->key(), devices, output->own_->server_connections());
        zv_log_line(zv_log_level::info, "audio engine",
                    "the output stream (%d channel(s), %.0f Hz) is the sound system's own", channels, sample_rate);
        return output;
    }
    if (audio_engine_open_stream(&output->portaudio_, sound_direction::output, device, channels, sample_format,
                                 sample_rate, frames_per_buffer, paDitherOff) != paNoError)
        return nullptr;
    // What it holds when full: its write space before the first write.
    const engine_quiet_scope quiet;
    // An error comes back negative and is stored as 0, which makes held_frames() answer 0 from
    // then on.
    const long writable = Pa_GetStreamWriteAvailable(output->portaudio_);
    output->buffer_frames_ = writable > 0 ? writable : 0;
    return output;
}

engine_output::~engine_output()
{
    if (portaudio_) {
        audio_engine_close_stream(portaudio_);
        return;
    }
    // own_ is destroyed only after this body, so the key leaves the registry while the object it
    // points to still exists.
    sound_unregister_stream(key());
}

PaStream *engine_output::key() const
{
    // PaStream is void, so the layer's object can serve as a key, but only as an identity: it must
    // not be passed to a Pa_ function.
    return portaudio_ ? portaudio_ : static_cast<PaStream *>(own_.get());
}

PaError engine_output::start()
{
    if (own_)
        return own_->start() == 0 ? paNoError : paDeviceUnavailable;
    const engine_quiet_scope quiet;
    return Pa_StartStream(portaudio_);
}

PaError engine_output::write(const void *data, unsigned long frames)
{
    if (own_)
        return own_->write(data, frames) == 0 ? paNoError : paDeviceUnavailable;
    const PaError written = Pa_WriteStream(portaudio_, data, frames);
    // An underflow tells of a gap before this write; the frames themselves were taken, so the
    // caller must not send them again.
    return written == paOutputUnderflowed ? paNoError : written;
}

void engine_output::interrupt()
{
    if (own_)
        own_->interrupt();
}

long engine_output::held_frames()
{
    if (own_)
        return own_->held_frames();
    const long writable = Pa_GetStreamWriteAvailable(portaudio_);
    // With a buffer of 8820 frames and 8000 writable, 820 are still held. Errors and a write space
    // larger than the one first measured both give 0, so the result is not negative.
    return writable < 0 || writable >= buffer_frames_ ? 0 : buffer_frames_ - writable;
}

void engine_output::set_paused(bool paused)
{
    if (own_)
        own_->set_paused(paused);
}

void engine_output::discard()
{
    if (own_)
        own_->discard();
}

void engine_output::play_out()
{
    if (own_)
        own_->play_out();
}
