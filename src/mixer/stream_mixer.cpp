#include "mixer/stream_mixer.h"

#include "mixer/layer_mixer.h"
#include "sound/stream_registry.h"

phone_mixer *phone_mixer_create(PaStream *stream)
{
    phone_mixer *mixer = phone_mixer_with_defaults(stream);
    if (!mixer)
        return nullptr;
    // A stream on no layer keeps the defaults.
    sound_stream_devices devices;
    if (sound_stream_devices_of(stream, devices) && !open_stream_mixers(mixer, devices)) {
        phone_mixer_destroy(mixer);
        return nullptr;
    }
    return mixer;
}
