#include "sound/pulse/pulse_output.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int failed = -1;
// A write that the server takes nothing of for this long has lost its server.
constexpr int stalled_write_ms = pulse_output::buffer_ms + 2000;

pa_sample_format_t server_format(sound_sample_format format)
{
    switch (format) {
    case sound_sample_format::u8:
        return PA_SAMPLE_U8;
    case sound_sample_format::s16:
        return PA_SAMPLE_S16NE;
    case sound_sample_format::s24_packed:
        return PA_SAMPLE_S24NE;
    case sound_sample_format::s32:
        return PA_SAMPLE_S32NE;
    case sound_sample_format::float32:
        return PA_SAMPLE_FLOAT32NE;
    }
    return PA_SAMPLE_INVALID;
}

size_t whole_frames(size_t bytes, size_t frame_bytes)
{
    return bytes / frame_bytes * frame_bytes;
}

} // namespace

std::unique_ptr<pulse_output> pulse_output::open(const std::shared_ptr<pulse_link> &link, const std::string &sink,
                                                 const sound_output_format &format, std::string &about)
{
    const pa_sample_spec wire_format{server_format(format.sample_format), format.rate,
                                     static_cast<uint8_t>(std::min<uint32_t>(format.channels, PA_CHANNELS_MAX))};
    if (!link || !pa_sample_spec_valid(&wire_format) || wire_format.channels != format.channels) {
        about = "the sound server takes no stream of this format";
        return nullptr;
    }
    std::unique_ptr<pulse_output> output(new pulse_output);
    output->link_ = link;
    pulse_connection &connection = link->connection();
    output->loop_ = connection.loop();
    output->frame_bytes_ = pa_frame_size(&wire_format);
    output->rate_ = format.rate;
    output->buffer_bytes_ =
        whole_frames(pa_usec_to_bytes(buffer_ms * PA_USEC_PER_MSEC, &wire_format), output->frame_bytes_);
    output->refill_bytes_ =
        whole_frames(pa_usec_to_bytes(refill_ms * PA_USEC_PER_MSEC, &wire_format), output->frame_bytes_);

    pulse_lock lock(output->loop_);
    pa_context *context = connection.context();
    output->stream_ = pa_stream_new(context, "playback", &wire_format, nullptr);
    if (!output->stream_) {
        about = std::string("the sound server refused a stream: ") + pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    pa_stream_set_state_callback(output->stream_, stream_changed, output.get());
    pa_stream_set_write_callback(output->stream_, room_made, output.get());
    output->deadline_ = pa_context_rttime_new(context, PA_USEC_INVALID, deadline_passed, output.get());
    // The server asks for more in steps of a refill. The buffer is the whole latency asked for
    // (ADJUST_LATENCY): the sink's own latency is fitted inside it, so what the stream holds is
    // what is still to be heard.
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(output->buffer_bytes_);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(output->refill_bytes_);
    attributes.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                      PA_STREAM_ADJUST_LATENCY);
    if (!output->deadline_ ||
        pa_stream_connect_playback(output->stream_, sink.empty() ? nullptr : sink.c_str(), &attributes, flags, nullptr,
                                   nullptr) < 0) {
        about = std::string("the sound server refused a stream: ") + pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    pa_stream *stream = output->stream_;
    connection.wait_until(
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        pulse_connection::request_timeout_ms);
    if (!output->ready()) {
        about = std::string("the sound server did not open the stream: ") + pa_strerror(pa_context_errno(context));
        return nullptr;
    }
    // The server may have chosen another size than the one asked for.
    if (const pa_buffer_attr *granted = pa_stream_get_buffer_attr(stream)) {
        output->buffer_bytes_ = whole_frames(granted->tlength, output->frame_bytes_);
        output->refill_bytes_ = std::min(output->refill_bytes_, output->buffer_bytes_);
    }
    output->staging_.resize(output->refill_bytes_);
    return output;
}

pulse_output::~pulse_output()
{
    if (!loop_)
        return;
    pulse_lock lock(loop_);
    if (draining_) {
        pa_operation_cancel(draining_);
        pa_operation_unref(draining_);
    }
    if (stream_) {
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        // What the stream still holds goes with it, at once.
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    if (deadline_) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
        api->time_free(deadline_);
    }
}

void pulse_output::stream_changed(pa_stream *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pulse_output *>(userdata)->loop_, 0);
}

// Wakes the writer only once a refill's room is free, not at every request of the server.
void pulse_output::room_made(pa_stream *stream, size_t, void *userdata)
{
    auto *output = static_cast<pulse_output *>(userdata);
    if (pa_stream_writable_size(stream) >= output->refill_bytes_)
        pa_threaded_mainloop_signal(output->loop_, 0);
}

void pulse_output::deadline_passed(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *output = static_cast<pulse_output *>(userdata);
    output->deadline_reached_ = true;
    pa_threaded_mainloop_signal(output->loop_, 0);
}

bool pulse_output::ready() const
{
    return pa_stream_get_state(stream_) == PA_STREAM_READY;
}

void pulse_output::let_go(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

int pulse_output::start()
{
    pulse_lock lock(loop_);
    return ready() ? 0 : failed;
}

int pulse_output::write(const void *data, unsigned long frames)
{
    // Gathered a refill at a time: each send wakes the connection's thread and the server once,
    // which one send per decoded block would do fifty times a second. The block is taken whole,
    // so that a wait cut short by an interrupt loses nothing; the gathering buffer grows to a
    // refill and the largest block once, then stays.
    const size_t bytes = frames * frame_bytes_;
    if (staged_ + bytes > staging_.size())
        staging_.resize(staged_ + bytes);
    std::memcpy(staging_.data() + staged_, data, bytes);
    staged_ += bytes;
    return staged_ >= refill_bytes_ && !send_staged() ? failed : 0;
}

void pulse_output::interrupt()
{
    interrupted_.store(true);
    pulse_lock lock(loop_);
    pa_threaded_mainloop_signal(loop_, 0);
}

bool pulse_output::send_staged()
{
    pulse_lock lock(loop_);
    size_t sent = 0;
    while (sent < staged_) {
        if (!ready())
            return false;
        const size_t writable = pa_stream_writable_size(stream_);
        if (writable == static_cast<size_t>(-1))
            return false;
        const size_t left = staged_ - sent;
        // Sent when a refill's room is free, or the room for all that is left.
        if (writable < std::min(left, refill_bytes_)) {
            if (interrupted_.exchange(false))
                break;
            // Woken when a refill's room is free (room_made), by the deadline, or an interrupt.
            pa_context *context = link_->connection().context();
            deadline_reached_ = false;
            pa_context_rttime_restart(context, deadline_,
                                      pa_rtclock_now() + static_cast<pa_usec_t>(stalled_write_ms) * PA_USEC_PER_MSEC);
            pa_threaded_mainloop_wait(loop_);
            pa_context_rttime_restart(context, deadline_, PA_USEC_INVALID);
            if (deadline_reached_ && !interrupted_.load() &&
                pa_stream_writable_size(stream_) < std::min(left, refill_bytes_))
                return false;
            continue;
        }
        const size_t chunk = whole_frames(std::min(left, writable), frame_bytes_);
        if (pa_stream_write(stream_, staging_.data() + sent, chunk, nullptr, 0, PA_SEEK_RELATIVE) != 0)
            return false;
        sent += chunk;
    }
    // What an interrupt left unsent moves to the front, for the next send.
    std::memmove(staging_.data(), staging_.data() + sent, staged_ - sent);
    staged_ -= sent;
    return true;
}

long pulse_output::write_available()
{
    pulse_lock lock(loop_);
    if (!ready())
        return failed;
    const size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<size_t>(-1))
        return failed;
    const size_t room = std::min(writable, buffer_bytes_);
    return static_cast<long>((room > staged_ ? room - staged_ : 0) / frame_bytes_);
}

long pulse_output::buffer_frames()
{
    return static_cast<long>(buffer_bytes_ / frame_bytes_);
}

long pulse_output::held_frames()
{
    const long staged = static_cast<long>(staged_ / frame_bytes_);
    pulse_lock lock(loop_);
    if (!ready())
        return staged;
    // Once the end is played out, the server's answer to the drain is the one that counts: the
    // latency below is an estimate, interpolated between the server's timing reports.
    if (draining_) {
        if (pa_operation_get_state(draining_) != PA_OPERATION_RUNNING)
            return 0;
        pa_usec_t latency = 0;
        int negative = 0;
        const bool known = pa_stream_get_latency(stream_, &latency, &negative) == 0 && !negative;
        return std::max(1L, known ? static_cast<long>(latency * rate_ / PA_USEC_PER_SEC) : 1L);
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &latency, &negative) == 0)
        return staged + (negative ? 0 : static_cast<long>(latency * rate_ / PA_USEC_PER_SEC));
    const size_t writable = pa_stream_writable_size(stream_);
    return staged + (writable >= buffer_bytes_ ? 0 : static_cast<long>((buffer_bytes_ - writable) / frame_bytes_));
}

void pulse_output::set_paused(bool paused)
{
    pulse_lock lock(loop_);
    if (ready() && pa_stream_is_corked(stream_) != static_cast<int>(paused))
        let_go(pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr));
}

void pulse_output::discard()
{
    staged_ = 0;
    pulse_lock lock(loop_);
    if (ready())
        let_go(pa_stream_flush(stream_, nullptr, nullptr));
}

void pulse_output::play_out()
{
    if (!send_staged() || staged_ > 0)
        return; // failed, or interrupted: a later play_out sends the rest and drains
    pulse_lock lock(loop_);
    if (!ready() || draining_)
        return;
    // A drain starts a stream that has not gathered enough to start by itself, and answers once
    // the server has played every frame.
    draining_ = pa_stream_drain(stream_, drained, this);
}

std::vector<server_socket> pulse_output::server_connections() const
{
    return link_->connection().sockets();
}

void pulse_output::drained(pa_stream *, int, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pulse_output *>(userdata)->loop_, 0);
}
