#include "sound/sound_layer_check.h"

bool sound_layer_check(sound_layer &layer, std::string &why)
{
    // The device list names both sound-mapper entries after it, and a null or empty name would
    // leave the mapper entries nameless (or follow a null pointer).
    const char *mapper = layer.mapper_name();
    if (!mapper || !*mapper) {
        why = "the layer names no sound mapper";
        return false;
    }
    return true;
}
