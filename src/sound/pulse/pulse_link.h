// The process's link to the sound server that the environment names: one connection, kept from one
// engine start to the next for as long as the server answers, and the server's devices as it last
// listed them, listed again only after the server has announced that a device came, went or
// changed. An engine start then costs one round trip to the server instead of a connection (a
// thread of libpulse's, the protocol's handshake) and three listings.
//
// The server announces its changes through its subscription events, which reach this process on
// the connection's own thread: the one round trip of each start also makes sure that every change
// the server made before it has been heard of.
#pragma once

#include "sound/pulse/pulse_connection.h"
#include "sound/pulse/pulse_devices.h"
#include "sound/pulse/pulse_requests.h"
#include "sound/pulse/pulse_stream_volume.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Told of the server's events on the connection's main-loop thread, with the loop's lock held: it
// may start operations but must not wait for them.
class pulse_event_listener {
public:
    virtual ~pulse_event_listener() = default;
    // One subscription event: a sink, source, playback or recording stream, or the server's facts.
    virtual void event(pa_context *context, pa_subscription_event_type_t event, uint32_t index) = 0;
    // The connection failed: no event comes any more.
    virtual void lost() = 0;
};

class pulse_link {
public:
    // The link kept for the environment as it is now while its connection stands, else a new one
    // (waiting at most `timeout_ms` to connect), which is kept from then on; null with `about`
    // saying why there is none.
    static std::shared_ptr<pulse_link> reach(int timeout_ms, std::string &about);
    // Keeps `link` no longer, so that the next reach connects afresh.
    static void forget(const std::shared_ptr<pulse_link> &link);
    ~pulse_link();
    pulse_link(const pulse_link &) = delete;
    pulse_link &operator=(const pulse_link &) = delete;

    pulse_connection &connection() { return *connection_; }

    // The server's facts and its devices as they are now: one round trip for the facts, and the
    // listings again when the server announced a change since the last. False when the server did
    // not answer.
    bool read(pulse_server_facts &facts, pulse_snapshot &snapshot);

    // Whether the connection still stands.
    bool connected();
    // Adds or removes a listener; never from a listener's own call. Once remove_listener has
    // returned, the listener is not called again.
    void add_listener(pulse_event_listener *listener);
    void remove_listener(pulse_event_listener *listener);

private:
    pulse_link() = default;
    static void event(pa_context *context, pa_subscription_event_type_t event, uint32_t index, void *userdata);
    static void state_changed(pa_context *context, void *userdata);

    // Held by a read from its look at listed_ to its copy of devices_: a read that found the
    // listing under way would otherwise copy the one before it (none, at first).
    std::mutex read_mutex_;
    // Both used with the loop's lock held.
    pulse_snapshot devices_;
    bool listed_ = false; // whether devices_ is a listing with no change announced since
    pulse_stream_watch_ptr watch_;
    std::vector<pulse_event_listener *> listeners_;
    bool lost_ = false;
    // Last, so that it goes first: no callback of its main loop runs once the rest is gone.
    std::unique_ptr<pulse_connection> connection_;
};
