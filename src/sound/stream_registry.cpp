#include "sound/stream_registry.h"

#include <mutex>
#include <utility>
#include <unordered_map>

namespace {

// Streams are registered from the player, recorder and volume threads and looked up by mixers
// on the host's threads. The table lives until the process ends, never destroyed: library
// threads are not joined, and a monitor left running by a host that exits without a teardown
// still opens streams while static objects are destroyed.
struct registered_stream {
    sound_stream_devices devices;
    std::vector<server_socket> server_connections;
};

struct stream_table {
    std::mutex mutex;
    std::unordered_map<PaStream *, registered_stream> streams;
};

stream_table &table()
{
    static stream_table &instance = *new stream_table;
    return instance;
}

} // namespace

void sound_register_stream(PaStream *stream, const sound_stream_devices &devices,
                           std::vector<server_socket> server_connections)
{
    std::lock_guard guard(table().mutex);
    table().streams[stream] = {devices, std::move(server_connections)};
}

void sound_unregister_stream(PaStream *stream)
{
    std::lock_guard guard(table().mutex);
    table().streams.erase(stream);
}

void sound_forget_streams()
{
    std::lock_guard guard(table().mutex);
    table().streams.clear();
}

bool sound_stream_devices_of(PaStream *stream, sound_stream_devices &devices)
{
    std::lock_guard guard(table().mutex);
    const auto found = table().streams.find(stream);
    if (found == table().streams.end())
        return false;
    devices = found->second.devices;
    return true;
}

bool sound_cut_stream_connections(PaStream *stream)
{
    std::shared_ptr<sound_layer> layer;
    {
        std::lock_guard guard(table().mutex);
        const auto found = table().streams.find(stream);
        if (found == table().streams.end() || found->second.server_connections.empty())
            return false;
        layer = found->second.devices.layer;
    }
    // The layer is asked outside the table's lock: its round trip takes the layer's own.
    if (!layer || !layer->server_not_answering())
        return false;
    std::lock_guard guard(table().mutex);
    const auto found = table().streams.find(stream);
    if (found == table().streams.end())
        return false;
    cut_sockets(found->second.server_connections);
    return true;
}
