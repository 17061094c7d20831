#include "sound/sound_layer_check.h"

bool sound_layer_check(sound_layer &layer, std::string &why)
{
    // The device list names both sound-mapper entries after it; a null name would be followed.
    if (!layer.mapper_name()) {
        why = "the layer names no sound mapper";
        return false;
    }
    return true;
}
