// A stream registered for a test's length, without an audio engine: the registry only compares
// stream pointers, so a mixer can be made for it as for an open stream on the given wave devices.
// Devices given without a layer are on the layer the library starts now (the test's virtual
// system).
#pragma once

#include "sound/stream_registry.h"
#include "support/virtual_system.h"

class registered_stream {
public:
    explicit registered_stream(sound_stream_devices devices)
    {
        if (!devices.layer)
            devices.layer = virtual_system::layer();
        sound_register_stream(stream(), devices);
    }
    ~registered_stream() { sound_unregister_stream(stream()); }
    registered_stream(const registered_stream &) = delete;
    registered_stream &operator=(const registered_stream &) = delete;

    PaStream *stream() { return &token_; }

private:
    int token_ = 0;
};
