#include "sound/pulse/pulse_watch.h"

#include "port/wake_fd.h"
#include "sound/pulse/pulse_requests.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

namespace {

using event_type = pa_subscription_event_type_t;

pa_subscription_event_type_t facility_of(event_type event)
{
    return static_cast<pa_subscription_event_type_t>(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
}

pa_subscription_event_type_t type_of(event_type event)
{
    return static_cast<pa_subscription_event_type_t>(event & PA_SUBSCRIPTION_EVENT_TYPE_MASK);
}

class change_watch final : public sound_change_watch, private pulse_event_listener {
public:
    explicit change_watch(std::shared_ptr<pulse_link> link) : link_(std::move(link)) { link_->add_listener(this); }
    ~change_watch() override { link_->remove_listener(this); }
    change_watch(const change_watch &) = delete;
    change_watch &operator=(const change_watch &) = delete;

    int descriptor() const override { return wake_.get(); }

    sound_changes changes() override
    {
        // Drained first: an event counted after this makes the descriptor readable again.
        wake_.drain();
        return {devices_.load(), controls_.load(), lost_.load()};
    }

private:
    void event(pa_context *, event_type event, uint32_t) override
    {
        const auto facility = facility_of(event);
        if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE)
            ++(type_of(event) == PA_SUBSCRIPTION_EVENT_CHANGE ? controls_ : devices_);
        else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
            ++controls_; // the default sink or source
        else
            return;
        wake_.signal();
    }

    void lost() override
    {
        lost_.store(true);
        wake_.signal();
    }

    std::shared_ptr<pulse_link> link_;
    zv_wake_fd wake_;
    std::atomic<uint64_t> devices_{0};
    std::atomic<uint64_t> controls_{0};
    std::atomic<bool> lost_{false};
};

constexpr uint32_t no_stream_yet = std::numeric_limits<uint32_t>::max();

class stream_watch final : public sound_stream_watch, private pulse_event_listener {
public:
    stream_watch(std::shared_ptr<pulse_link> link, sound_direction direction, uint32_t device)
        : link_(std::move(link)), output_(direction == sound_direction::output), device_(device)
    {
        link_->add_listener(this);
    }
    ~stream_watch() override
    {
        link_->remove_listener(this);
        // A query still running would otherwise answer into a freed watch.
        pulse_lock lock(link_->connection().loop());
        for (pa_operation *query : queries_) {
            pa_operation_cancel(query);
            pa_operation_unref(query);
        }
    }
    stream_watch(const stream_watch &) = delete;
    stream_watch &operator=(const stream_watch &) = delete;

    bool left_device() const override { return left_.load(std::memory_order_relaxed); }

    // Streams of this process from index `first` on are the watched one (the plugin makes its
    // stream anew when the engine prepares it again); older ones belong to streams already
    // closed, which a server may still list for a moment. `here` are those already seen on the
    // device.
    void watch_from(uint32_t first, const std::vector<uint32_t> &here)
    {
        pulse_lock lock(link_->connection().loop());
        first_ = first;
        seen_here_.insert(seen_here_.end(), here.begin(), here.end());
    }

private:
    void event(pa_context *context, event_type event, uint32_t index) override
    {
        const auto facility = facility_of(event);
        const auto type = type_of(event);
        const auto device_facility = output_ ? PA_SUBSCRIPTION_EVENT_SINK : PA_SUBSCRIPTION_EVENT_SOURCE;
        const auto stream_facility = output_ ? PA_SUBSCRIPTION_EVENT_SINK_INPUT : PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT;
        if (facility == device_facility && type == PA_SUBSCRIPTION_EVENT_REMOVE && index == device_) {
            left_.store(true);
            return;
        }
        // Once the stream has left its device there is nothing more to learn of its moves.
        if (facility != stream_facility || type == PA_SUBSCRIPTION_EVENT_REMOVE || first_ == no_stream_yet ||
            index < first_ || left_.load(std::memory_order_relaxed))
            return;
        forget_answered_queries();
        pa_operation *query = output_ ? pa_context_get_sink_input_info(context, index, sink_input_answered, this)
                                      : pa_context_get_source_output_info(context, index, source_output_answered, this);
        if (query)
            queries_.push_back(query);
    }

    void lost() override {}

    void forget_answered_queries()
    {
        const auto answered = std::remove_if(queries_.begin(), queries_.end(), [](pa_operation *query) {
            if (pa_operation_get_state(query) == PA_OPERATION_RUNNING)
                return false;
            pa_operation_unref(query);
            return true;
        });
        queries_.erase(answered, queries_.end());
    }

    void answered(pa_context *context, uint32_t index, uint32_t device, const pa_proplist *properties)
    {
        if (!pulse_is_own_stream(properties))
            return;
        const bool seen_here = std::find(seen_here_.begin(), seen_here_.end(), index) != seen_here_.end();
        if (device == device_) {
            if (!seen_here)
                seen_here_.push_back(index);
            return;
        }
        // A new stream may be listed before it has reached its device (on no device, or on
        // another one while the session manager links it): only one that was here has moved.
        if (!seen_here || device == PA_INVALID_INDEX)
            return;
        left_.store(true);
        // The engine ends the stream at its next block; until then nothing of it reaches another
        // device.
        pa_operation *mute = output_ ? pa_context_set_sink_input_mute(context, index, 1, nullptr, nullptr)
                                     : pa_context_set_source_output_mute(context, index, 1, nullptr, nullptr);
        if (mute)
            pa_operation_unref(mute);
    }

    static void sink_input_answered(pa_context *context, const pa_sink_input_info *info, int, void *userdata)
    {
        if (info)
            static_cast<stream_watch *>(userdata)->answered(context, info->index, info->sink, info->proplist);
    }

    static void source_output_answered(pa_context *context, const pa_source_output_info *info, int, void *userdata)
    {
        if (info)
            static_cast<stream_watch *>(userdata)->answered(context, info->index, info->source, info->proplist);
    }

    std::shared_ptr<pulse_link> link_;
    const bool output_;
    const uint32_t device_;
    std::atomic<bool> left_{false};
    // With the loop's lock held.
    uint32_t first_ = no_stream_yet;
    std::vector<uint32_t> seen_here_;
    std::vector<pa_operation *> queries_;
};

} // namespace

std::unique_ptr<sound_change_watch> pulse_watch_changes(const std::shared_ptr<pulse_link> &link)
{
    return std::make_unique<change_watch>(link);
}

std::shared_ptr<sound_stream_watch> pulse_watch_stream(const std::shared_ptr<pulse_link> &link,
                                                       sound_direction direction, const pulse_device &device)
{
    const auto watch = std::make_shared<stream_watch>(link, direction, device.index);
    // Listening first, then listing: a move made in between is heard.
    std::vector<pulse_stream_place> streams;
    if (pulse_read_streams(link->connection(), direction, streams)) {
        uint32_t own_here = no_stream_yet;
        uint32_t next = 0;
        std::vector<uint32_t> here;
        for (const pulse_stream_place &stream : streams) {
            next = std::max(next, stream.index + 1);
            if (stream.own && stream.device == device.index) {
                own_here = std::min(own_here, stream.index);
                here.push_back(stream.index);
            }
        }
        watch->watch_from(own_here != no_stream_yet ? own_here : next, here);
    }
    return watch;
}
