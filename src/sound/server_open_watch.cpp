#include "sound/server_open_watch.h"

#include "port/thread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

struct watched_open {
    uint64_t id = 0;
    std::shared_ptr<sound_layer> layer;
    server_endpoint endpoint;
    std::vector<server_socket> before;
    std::chrono::steady_clock::time_point ask_at;
    bool cut = false;
};

// The opens under watch and the one thread that looks after them, started at the first watch.
// Never destroyed: the thread is not joined, and an engine user's thread may open a stream while
// the process exits.
struct open_watcher {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<watched_open> opens;
    uint64_t last_id = 0;
    bool started = false;
};

open_watcher &watcher()
{
    static open_watcher &instance = *new open_watcher;
    return instance;
}

std::vector<watched_open>::iterator find_open(open_watcher &state, uint64_t id)
{
    return std::find_if(state.opens.begin(), state.opens.end(), [id](const watched_open &open) { return open.id == id; });
}

void look_after_opens()
{
    open_watcher &state = watcher();
    std::unique_lock lock(state.mutex);
    for (;;) {
        const auto due = std::min_element(state.opens.begin(), state.opens.end(),
                                           [](const watched_open &a, const watched_open &b) {
                                               return !a.cut && (b.cut || a.ask_at < b.ask_at);
                                           });
        if (due == state.opens.end() || due->cut) {
            state.changed.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < due->ask_at) {
            state.changed.wait_until(lock, due->ask_at);
            continue;
        }
        const uint64_t id = due->id;
        const std::shared_ptr<sound_layer> layer = due->layer;
        // The round trip takes the layer's own locks, and an open may end meanwhile.
        lock.unlock();
        const bool hung = layer->server_not_answering();
        lock.lock();
        const auto open = find_open(state, id);
        if (open == state.opens.end())
            continue;
        if (!hung) {
            open->ask_at = std::chrono::steady_clock::now() + server_open_grace;
            continue;
        }
        // What the server does not answer, nobody is served by: a connection of another open made
        // in the same moment is cut too, and would have waited as long.
        cut_sockets(sockets_added(open->before, sockets_connected_to(open->endpoint)));
        open->cut = true;
    }
}

} // namespace

server_open_watch::server_open_watch(const std::shared_ptr<sound_layer> &layer)
{
    if (!layer || layer->server_address(endpoint_) != 0 || endpoint_.empty())
        return;
    before_ = sockets_connected_to(endpoint_);
    open_watcher &state = watcher();
    std::lock_guard guard(state.mutex);
    if (!state.started) {
        state.started = zv_thread_create(0, ZV_PRIORITY_ABOVE_NORMAL, [] { look_after_opens(); }) != 0;
        if (!state.started)
            return; // no watcher: the open is left to libpulse's own bound
    }
    id_ = ++state.last_id;
    state.opens.push_back({id_, layer, endpoint_, before_, std::chrono::steady_clock::now() + server_open_grace});
    state.changed.notify_one();
}

server_open_watch::~server_open_watch()
{
    if (id_ == 0)
        return;
    open_watcher &state = watcher();
    std::lock_guard guard(state.mutex);
    if (const auto open = find_open(state, id_); open != state.opens.end())
        state.opens.erase(open);
}

std::vector<server_socket> server_open_watch::opened() const
{
    return endpoint_.empty() ? std::vector<server_socket>() : sockets_added(before_, sockets_connected_to(endpoint_));
}

bool server_open_watch::cut() const
{
    if (id_ == 0)
        return false;
    open_watcher &state = watcher();
    std::lock_guard guard(state.mutex);
    const auto open = find_open(state, id_);
    return open != state.opens.end() && open->cut;
}
