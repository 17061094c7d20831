/*
 * Connects to a sound server through libpulse and lets other threads wait for answers that arrive
 * on the main loop's thread. Callbacks there record a result and signal the loop. The waiting
 * thread holds the loop's lock, which pa_threaded_mainloop_wait gives up while it sleeps, and
 * tests its condition again after each signal. Connecting, requests and general waits all go
 * through wait_for, where a timer event serves as the deadline.
 */
#include "sound/pulse/pulse_connection.h"

#include "sound/pulse/pulse_server_address.h"

namespace {

constexpr const char *client_name = "phoneaud";

// Wakes a waiting request; the main loop calls it when the context changes state.
void context_changed(pa_context *, void *userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(userdata), 0);
}

// Lives on the waiting thread's stack; the timer event holds a pointer to it.
struct deadline {
    pa_threaded_mainloop *loop;
    bool passed = false;
};

void deadline_passed(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *reached = static_cast<deadline *>(userdata);
    reached->passed = true;
    pa_threaded_mainloop_signal(reached->loop, 0);
}

} // namespace

void pulse_request::finish(bool success)
{
    // The result is stored before the signal, and under the loop's lock, so the woken thread sees
    // both flags together.
    succeeded = success;
    done = true;
    pa_threaded_mainloop_signal(loop, 0);
}

// Each early return leaves cleanup to the destructor, which copes with a missing loop or context.
std::unique_ptr<pulse_connection> pulse_connection::open(int timeout_ms, std::string &error)
{
    std::unique_ptr<pulse_connection> connection(new pulse_connection);
    connection->loop_ = pa_threaded_mainloop_new();
    if (!connection->loop_) {
        error = "libpulse cannot make its main loop";
        return nullptr;
    }
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, client_name);
    connection->context_ =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(connection->loop_), client_name, properties);
    pa_proplist_free(properties);
    if (!connection->context_) {
        error = "libpulse cannot make a context";
        return nullptr;
    }
    pa_context_set_state_callback(connection->context_, context_changed, connection->loop_);
    if (pa_threaded_mainloop_start(connection->loop_) < 0) {
        error = "libpulse cannot start its main loop";
        return nullptr;
    }

    // The server is known only once connected: every socket of the process is noted before.
    const std::vector<server_socket> sockets_before = process_sockets();
    // Declared after the connection, so a failed return unlocks before the destructor stops the
    // loop: stopping joins the loop's thread and must not be done with the lock held.
    pulse_lock lock(connection->loop_);
    // The server the environment names, never one spawned for the library.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        error = std::string("no sound server answered (") + pa_strerror(pa_context_errno(connection->context_)) + ")";
        return nullptr;
    }
    pa_context *context = connection->context_;
    connection->wait_for(
        [context] {
            // A failed or terminated context ends the wait too, so a refused connection does not
            // use up the whole timeout.
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeout_ms);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state != PA_CONTEXT_READY) {
        error = PA_CONTEXT_IS_GOOD(state)
                    ? "no sound server answered within " + std::to_string(timeout_ms) + " ms"
                    : std::string("no sound server answered (") + pa_strerror(pa_context_errno(connection->context_)) +
                          ")";
        return nullptr;
    }
    const char *server = pa_context_get_server(connection->context_);
    connection->server_ = server ? server : "";
    connection->endpoint_ = pulse_server_endpoint(connection->server_);
    // Keeps only sockets to this endpoint that were not there before, which leaves out the
    // connections the process already had to the same server.
    connection->sockets_ = sockets_added(sockets_before, sockets_connected_to(connection->endpoint_));
    return connection;
}

pulse_connection::~pulse_connection()
{
    // Once the loop's thread has stopped, the context can be taken down without the lock. The loop
    // is freed last because the context uses its API.
    if (loop_)
        pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_)
        pa_threaded_mainloop_free(loop_);
}

template <typename Finished>
void pulse_connection::wait_for(Finished finished, int timeout_ms)
{
    deadline reached{loop_};
    pa_time_event *timer =
        pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout_ms) * PA_USEC_PER_MSEC,
                              deadline_passed, &reached);
    // The condition is tested before the first sleep, and again after a wake-up meant for another
    // waiter.
    while (!finished() && !reached.passed)
        pa_threaded_mainloop_wait(loop_);
    // Freed before returning, as a later firing would write to a deadline record that is gone.
    if (timer)
        pa_threaded_mainloop_get_api(loop_)->time_free(timer);
}

bool pulse_connection::wait_until(const std::function<bool()> &finished, int timeout_ms)
{
    wait_for(finished, timeout_ms);
    // Asked again, so a condition met just as the deadline passed still counts as met.
    return finished();
}

bool pulse_connection::wait(pulse_request &request, pa_operation *operation, int timeout_ms)
{
    if (!operation)
        return false;
    // A connection that fails cancels its operations without calling them back.
    if (answering_)
        wait_for([this, &request] { return request.done || pa_context_get_state(context_) != PA_CONTEXT_READY; },
                 timeout_ms);
    if (!request.done) {
        // Only silence on a ready connection clears the flag. After a lost connection it keeps its
        // value, and later waits end at once on the context's state.
        answering_ = pa_context_get_state(context_) != PA_CONTEXT_READY && answering_;
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return request.done && request.succeeded;
}
