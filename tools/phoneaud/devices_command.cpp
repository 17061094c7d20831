// phoneaud devices: the wave devices in engine order, and what the handset selection would do.
// Every name comes from the sound system and may hold anything: each is printed through
// safe_text, so that it can neither forge a line nor break the JSON.
#include "commands.h"
#include "keypad_nodes.h"
#include "safe_text.h"
#include "tool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The width of the name column, also written as %-31s in print_table's heading: the two must
// change together. The rows use padded() with this width rather than a printf width, which counts
// bytes and not characters.
constexpr size_t name_columns = 31;

// The mapper's id has all bits set and would print as 4294967295, so the table shows "mapper" and
// the JSON null instead.
bool is_mapper(const PhoneDeviceEntry &entry)
{
    return entry.wave_id == 0xFFFFFFFFu;
}

// The whole engine-order list: the description's fields index into `entries`.
struct device_listing {
    // Zeroed at the start, since run_devices reads its sound system fields even after a failed
    // call.
    PhoneDeviceList list{};
    std::vector<PhoneDeviceEntry> entries;
};

// An index outside the list, a negative one included, gives "(none)", so callers pass the
// description's fields on unchecked.
std::string name_of(const device_listing &devices, int entry)
{
    if (entry >= 0 && entry < static_cast<int>(devices.entries.size()))
        return shown_text(devices.entries[static_cast<size_t>(entry)].name);
    return "(none)";
}

// The two entries are indexes into the list and are shown by name. `preferred_change` is a device
// id, not an index, so it is printed as a number and must not go through name_of.
void print_choice(const device_listing &devices, const char *direction, int system_entry, int selected_entry,
                  int64_t preferred_change)
{
    std::printf("%s: the system prefers %s; the library's streams would use %s", direction,
                name_of(devices, system_entry).c_str(), name_of(devices, selected_entry).c_str());
    // The cast matches %lld on platforms where int64_t is a plain long.
    if (preferred_change != PHONE_NO_DEVICE_CHANGE)
        std::printf("; the system's preference would move to device %lld", static_cast<long long>(preferred_change));
    std::printf("\n");
}

void print_keypad(const std::vector<keypad_node> &nodes)
{
    if (nodes.empty())
        std::printf("keypad: none found under the handset's USB device\n");
    // An empty `refusal` is the sign of a readable node; the text is only there when opening it
    // failed.
    for (const keypad_node &node : nodes) {
        if (node.refusal.empty())
            std::printf("keypad: %s\n", shown_text(node.node).c_str());
        else
            std::printf("keypad: %s, which this user cannot read (%s): join the input group, or install the "
                        "package's udev rule\n",
                        shown_text(node.node).c_str(), shown_text(node.refusal).c_str());
    }
}

void print_table(const device_listing &devices)
{
    const PhoneDeviceList &list = devices.list;
    std::printf("sound system: %s (%s)\n", shown_text(list.sound_system).c_str(),
                shown_text(list.sound_system_reason).c_str());
    std::printf("%-5s %-6s %-8s %-8s %-31s  %s\n", "entry", "id", "in ch", "out ch", "name", "sound system's name");
    for (size_t i = 0; i < devices.entries.size(); ++i) {
        const PhoneDeviceEntry &entry = devices.entries[i];
        // Room enough for any id: the longest %u of 32 bits has ten digits, eleven bytes with the
        // terminator.
        char id[16];
        if (is_mapper(entry))
            std::snprintf(id, sizeof id, "mapper");
        else
            std::snprintf(id, sizeof id, "%u", entry.wave_id);
        std::string marks;
        // Compares the raw name, not the text made for display, and wants an exact match. The
        // JSON's "handset" uses the same test.
        if (std::strcmp(entry.name, PHONEAUD_HANDSET_NAME) == 0)
            marks += "  <- handset";
        // The selected fields hold positions in this list, not wave ids, so they are compared with
        // the loop's index. An entry selected for both directions gets the mark once.
        const int index = static_cast<int>(i);
        if (index == list.selected_input || index == list.selected_output)
            marks += "  <- used";
        std::printf("%-5d %-6s %-8d %-8d %s  %s%s\n", index, id, entry.input_channels, entry.output_channels,
                    padded(shown_text(entry.name), name_columns).c_str(),
                    entry.system_name[0] ? shown_text(entry.system_name).c_str() : "-", marks.c_str());
    }
    print_choice(devices, "input", list.system_input, list.selected_input, list.preferred_input_change);
    print_choice(devices, "output", list.system_output, list.selected_output, list.preferred_output_change);
    print_keypad(handset_keypad_nodes());
}

// Writes one object on one line, in pieces. json_string supplies the quotes around its text, which
// is why the format has none around those %s. Temporaries whose c_str() is passed live until the
// printf call has finished.
void print_json(const device_listing &devices)
{
    const PhoneDeviceList &list = devices.list;
    std::printf("{\"sound_system\": %s, \"sound_system_reason\": %s, \"devices\": [", json_string(list.sound_system).c_str(),
                json_string(list.sound_system_reason).c_str());
    for (size_t i = 0; i < devices.entries.size(); ++i) {
        const PhoneDeviceEntry &entry = devices.entries[i];
        std::printf("%s{\"entry\": %zu, \"id\": %s, \"name\": %s, \"system_name\": %s, \"input_channels\": %d, "
                    "\"output_channels\": %d, \"handset\": %s}",
                    i == 0 ? "" : ", ", i, is_mapper(entry) ? "null" : std::to_string(entry.wave_id).c_str(),
                    json_string(entry.name).c_str(), json_string(entry.system_name).c_str(), entry.input_channels,
                    entry.output_channels, std::strcmp(entry.name, PHONEAUD_HANDSET_NAME) == 0 ? "true" : "false");
    }
    // Both branches return a std::string, so that "no change" becomes a bare null and an id a bare
    // number.
    const auto change = [](int64_t wave_id) {
        return wave_id == PHONE_NO_DEVICE_CHANGE ? std::string("null") : std::to_string(wave_id);
    };
    // Gathered before the closing part is printed; without nodes it stays empty and the output
    // reads "keypad": []. Only whether a node can be read is told here, not the reason.
    std::string keypad;
    for (const keypad_node &node : handset_keypad_nodes())
        keypad += std::string(keypad.empty() ? "" : ", ") + "{\"node\": " + json_string(node.node) +
                  ", \"readable\": " + (node.refusal.empty() ? "true" : "false") + "}";
    std::printf("], \"system_input\": %d, \"system_output\": %d, \"selected_input\": %d, "
                "\"selected_output\": %d, \"preferred_input_change\": %s, \"preferred_output_change\": %s, "
                "\"keypad\": [%s]}\n",
                list.system_input, list.system_output, list.selected_input, list.selected_output,
                change(list.preferred_input_change).c_str(), change(list.preferred_output_change).c_str(),
                keypad.c_str());
}

// Every entry the sound system lists: asked for its number first, then with room for all (and
// once more when the devices changed in between). PHONE_OK, or the failure's result.
int list_every_device(device_listing &devices)
{
    // Set before the first call, which gets the structure by address alone.
    devices.list.size = sizeof devices.list;
    int32_t total = 0;
    // No buffer and a room of 0: this call only learns the number of entries.
    if (const int result = PhoneGetAllDevices(&devices.list, nullptr, 0, &total); result != PHONE_OK)
        return result;
    // For example, 3 entries are counted but 5 exist at the next call: `total` becomes 5, more
    // than the room of 3, so the second turn grows the vector to 5 and asks again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        devices.entries.resize(static_cast<size_t>(total));
        // Kept apart from `total`, which the call overwrites: comparing the two shows whether
        // everything fitted.
        const auto room = static_cast<int32_t>(devices.entries.size());
        if (const int result = PhoneGetAllDevices(&devices.list, devices.entries.data(), room, &total); result != PHONE_OK)
            return result;
        if (total <= room)
            break;
    }
    // With room for 5 and only 4 left, the vector shrinks to 4. If the number outgrew the room on
    // the second turn too, the size stays as it is: growing it here would add blank entries that
    // nobody filled.
    devices.entries.resize(std::min(devices.entries.size(), static_cast<size_t>(total)));
    return PHONE_OK;
}

} // namespace

// Opens no module session: the list is asked for directly, and on failure the same structure gives
// the sound system and the reason for the message.
int run_devices(const common_options &options)
{
    if (const int code = apply_common_options(options); code != exit_ok)
        return code;
    const auto devices = std::make_unique<device_listing>();
    const int result = list_every_device(*devices);
    if (result != PHONE_OK)
        return report_failure("devices: sound system " + json_string(devices->list.sound_system) + " did not start: " +
                                  shown_text(devices->list.sound_system_reason),
                              result);
    options.json ? print_json(*devices) : print_table(*devices);
    return exit_ok;
}
