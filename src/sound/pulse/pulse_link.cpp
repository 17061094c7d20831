#include "sound/pulse/pulse_link.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// The link kept and the environment it was made for. Never destroyed: the library's threads are
// not joined and may start the engine while the process exits.
struct kept_link {
    std::mutex mutex;
    std::shared_ptr<pulse_link> link;
    std::string environment;
};

kept_link &kept()
{
    static kept_link &instance = *new kept_link;
    return instance;
}

// What names the server to libpulse: a change of any of these may name another one.
std::string server_environment()
{
    std::string text;
    for (const char *variable : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR", "PULSE_CLIENTCONFIG"}) {
        const char *value = std::getenv(variable);
        text += std::string(value ? value : "") + '\n';
    }
    return text;
}

} // namespace

std::shared_ptr<pulse_link> pulse_link::reach(int timeout_ms, std::string &about)
{
    kept_link &kept_now = kept();
    std::lock_guard guard(kept_now.mutex);
    const std::string environment = server_environment();
    if (kept_now.link && kept_now.environment == environment && kept_now.link->connected())
        return kept_now.link;
    kept_now.link.reset();

    std::shared_ptr<pulse_link> link(new pulse_link);
    link->connection_ = pulse_connection::open(timeout_ms, about);
    if (!link->connection_)
        return nullptr;
    link->watch_ = pulse_watch_own_streams(link->devices_);
    {
        pulse_lock lock(link->connection_->loop());
        pa_context *context = link->connection_->context();
        pa_context_set_subscribe_callback(context, event, link.get());
        // The connection's own state callback wakes its waiting requests; this one does that too,
        // and tells the listeners when the connection fails.
        pa_context_set_state_callback(context, state_changed, link.get());
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT |
            PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation *operation = pa_context_subscribe(context, mask, nullptr, nullptr))
            pa_operation_unref(operation);
    }
    kept_now.link = link;
    kept_now.environment = environment;
    return link;
}

void pulse_link::forget(const std::shared_ptr<pulse_link> &link)
{
    kept_link &kept_now = kept();
    std::lock_guard guard(kept_now.mutex);
    if (kept_now.link == link)
        kept_now.link.reset();
}

pulse_link::~pulse_link() = default;

bool pulse_link::connected()
{
    pulse_lock lock(connection_->loop());
    return pa_context_get_state(connection_->context()) == PA_CONTEXT_READY && connection_->answering();
}

void pulse_link::add_listener(pulse_event_listener *listener)
{
    pulse_lock lock(connection_->loop());
    listeners_.push_back(listener);
    if (lost_)
        listener->lost();
}

void pulse_link::remove_listener(pulse_event_listener *listener)
{
    pulse_lock lock(connection_->loop());
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void pulse_link::event(pa_context *context, pa_subscription_event_type_t event, uint32_t index, void *userdata)
{
    auto *link = static_cast<pulse_link *>(userdata);
    const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
        pulse_stream_watch_event(*link->watch_, context, event, index);
    else if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE)
        link->listed_ = false; // a sink or source came, went or changed: its name, its channels
    for (pulse_event_listener *listener : link->listeners_)
        listener->event(context, event, index);
}

void pulse_link::state_changed(pa_context *context, void *userdata)
{
    auto *link = static_cast<pulse_link *>(userdata);
    pa_threaded_mainloop_signal(link->connection_->loop(), 0);
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || link->lost_)
        return;
    link->lost_ = true;
    for (pulse_event_listener *listener : link->listeners_)
        listener->lost();
}

bool pulse_link::read(pulse_server_facts &facts, pulse_snapshot &snapshot)
{
    const std::lock_guard reading(read_mutex_);
    // The server answers in order: every change it announced before this answer has been heard.
    if (!pulse_read_server_facts(*connection_, facts))
        return false;
    bool listed = false;
    {
        pulse_lock lock(connection_->loop());
        listed = listed_;
        // A change announced while the listing below runs lists again at the next read.
        listed_ = true;
    }
    if (!listed) {
        pulse_snapshot fresh;
        if (!pulse_read_devices(*connection_, sound_direction::output, fresh.sinks) ||
            !pulse_read_devices(*connection_, sound_direction::input, fresh.sources)) {
            pulse_lock lock(connection_->loop());
            listed_ = false;
            return false;
        }
        pulse_sort_devices(fresh.sinks);
        pulse_sort_devices(fresh.sources);
        pulse_lock lock(connection_->loop());
        devices_.sinks = std::move(fresh.sinks);
        devices_.sources = std::move(fresh.sources);
    }
    pulse_lock lock(connection_->loop());
    snapshot.sinks = devices_.sinks;
    snapshot.sources = devices_.sources;
    snapshot.server_name = facts.server_name;
    return true;
}
