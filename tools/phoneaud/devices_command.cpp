// phoneaud devices: the wave devices in engine order, and what the handset selection would do.
#include "commands.h"
#include "keypad_nodes.h"
#include "tool.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {


bool is_mapper(const PhoneDeviceEntry &entry)
{
    return entry.wave_id == 0xFFFFFFFFu;
}

const char *name_of(const PhoneDeviceList &list, int entry)
{
    return entry >= 0 && entry < list.count ? list.entries[entry].name : "(none)";
}

std::string json_text(const char *text)
{
    std::string out = "\"";
    for (const char *c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(*c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(*c)));
            out += escaped;
            continue;
        }
        out += *c;
    }
    return out + "\"";
}

void print_keypad(const std::vector<keypad_node> &nodes)
{
    if (nodes.empty())
        std::printf("keypad: none found under the handset's USB device\n");
    for (const keypad_node &node : nodes) {
        if (node.refusal.empty())
            std::printf("keypad: %s\n", node.node.c_str());
        else
            std::printf("keypad: %s, which this user cannot read (%s): join the input group, or install the "
                        "package's udev rule\n",
                        node.node.c_str(), node.refusal.c_str());
    }
}

void print_choice(const PhoneDeviceList &list, const char *direction, int system_entry, int selected_entry,
                  int64_t preferred_change)
{
    std::printf("%s: the system prefers %s; the library's streams would use %s", direction, name_of(list, system_entry),
                name_of(list, selected_entry));
    if (preferred_change != PHONE_NO_DEVICE_CHANGE)
        std::printf("; the system's preference would move to device %lld", static_cast<long long>(preferred_change));
    std::printf("\n");
}

void print_table(const PhoneDeviceList &list)
{
    std::printf("sound system: %s (%s)\n", list.sound_system, list.sound_system_reason);
    std::printf("%-5s %-6s %-8s %-8s %-31s  %s\n", "entry", "id", "in ch", "out ch", "name", "sound system's name");
    for (int i = 0; i < list.count; ++i) {
        const PhoneDeviceEntry &entry = list.entries[i];
        char id[16];
        if (is_mapper(entry))
            std::snprintf(id, sizeof id, "mapper");
        else
            std::snprintf(id, sizeof id, "%u", entry.wave_id);
        std::string marks;
        if (std::strcmp(entry.name, PHONEAUD_HANDSET_NAME) == 0)
            marks += "  <- handset";
        if (i == list.selected_input || i == list.selected_output)
            marks += "  <- used";
        std::printf("%-5d %-6s %-8d %-8d %-31s  %s%s\n", i, id, entry.input_channels, entry.output_channels, entry.name,
                    entry.system_name[0] ? entry.system_name : "-", marks.c_str());
    }
    print_choice(list, "input", list.system_input, list.selected_input, list.preferred_input_change);
    print_choice(list, "output", list.system_output, list.selected_output, list.preferred_output_change);
    print_keypad(handset_keypad_nodes());
}

void print_json(const PhoneDeviceList &list)
{
    std::printf("{\"sound_system\": %s, \"sound_system_reason\": %s, \"devices\": [", json_text(list.sound_system).c_str(),
                json_text(list.sound_system_reason).c_str());
    for (int i = 0; i < list.count; ++i) {
        const PhoneDeviceEntry &entry = list.entries[i];
        std::printf("%s{\"entry\": %d, \"id\": %s, \"name\": %s, \"system_name\": %s, \"input_channels\": %d, "
                    "\"output_channels\": %d, \"handset\": %s}",
                    i == 0 ? "" : ", ", i, is_mapper(entry) ? "null" : std::to_string(entry.wave_id).c_str(),
                    json_text(entry.name).c_str(), json_text(entry.system_name).c_str(), entry.input_channels,
                    entry.output_channels, std::strcmp(entry.name, PHONEAUD_HANDSET_NAME) == 0 ? "true" : "false");
    }
    const auto change = [](int64_t wave_id) {
        return wave_id == PHONE_NO_DEVICE_CHANGE ? std::string("null") : std::to_string(wave_id);
    };
    std::string keypad;
    for (const keypad_node &node : handset_keypad_nodes())
        keypad += std::string(keypad.empty() ? "" : ", ") + "{\"node\": " + json_text(node.node.c_str()) +
                  ", \"readable\": " + (node.refusal.empty() ? "true" : "false") + "}";
    std::printf("], \"system_input\": %d, \"system_output\": %d, \"selected_input\": %d, \"selected_output\": %d, "
                "\"preferred_input_change\": %s, \"preferred_output_change\": %s, \"sound_system_reason\": %s, "
                "\"keypad\": [%s]}\n",
                list.system_input, list.system_output, list.selected_input, list.selected_output,
                change(list.preferred_input_change).c_str(), change(list.preferred_output_change).c_str(),
                json_text(list.sound_system_reason).c_str(), keypad.c_str());
}

} // namespace

int run_devices(const common_options &options, bool json)
{
    apply_common_options(options);
    PhoneDeviceList list;
    const int result = PhoneGetDevices(&list);
    if (result != PHONE_OK) {
        if (list.sound_system[0])
            std::fprintf(stderr, "devices: sound system \"%s\" %s\n", list.sound_system, list.sound_system_reason);
        return report_failure("devices: the sound system could not be read", result);
    }

    json ? print_json(list) : print_table(list);
    return exit_ok;
}
