// A stream known to the multimedia layer for a test's length, without an audio engine: the layer's
// registry only compares stream pointers, so a mixer can be made for it as for an open stream on
// the given wave devices.
#pragma once

#include "sound/stream_registry.h"

class registered_stream {
public:
    explicit registered_stream(const sound_stream_devices &devices) { sound_register_stream(stream(), devices); }
    ~registered_stream() { sound_unregister_stream(stream()); }
    registered_stream(const registered_stream &) = delete;
    registered_stream &operator=(const registered_stream &) = delete;

    PaStream *stream() { return &token_; }

private:
    int token_ = 0;
};
