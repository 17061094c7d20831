/*
 * Parses the built-in description of the virtual sound system and hands out references into it, so
 * that a test edits its own copy in place. The references go from mixer to destination to control
 * and last only as long as the caller's document. A lookup that finds nothing throws.
 */
#include "mixer_test_support.h"

#include "sound/virtual/virtual_builtin_description.h"

#include <stdexcept>

json builtin_description()
{
    return json::parse(virtual_builtin_description_json());
}

json &handset_mixer(json &description)
{
    return description["mixers"][handset_mixer_id];
}

json &destination_of(json &mixer, const std::string &type)
{
    for (json &destination : mixer["destinations"])
        if (destination["type"] == type)
            return destination;
    throw std::runtime_error("no destination " + type);
}

json &control_of(json &line, uint32_t control_id)
{
    for (json &control : line["controls"])
        if (control["id"] == control_id)
            return control;
    throw std::runtime_error("no control " + std::to_string(control_id));
}

sound_stream_devices handset_duplex()
{
    sound_stream_devices devices;
    devices.has_input = true;
    devices.input_id = 1;
    devices.has_output = true;
    devices.output_id = 1;
    return devices;
}
