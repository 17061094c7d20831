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
#include <string>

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

private:
    pulse_link() = default;
    bool connected();
    static void event(pa_context *context, pa_subscription_event_type_t event, uint32_t index, void *userdata);

    // Both used with the loop's lock held.
    pulse_snapshot devices_;
    bool listed_ = false; // whether devices_ is a listing with no change announced since
    pulse_stream_watch_ptr watch_;
    // Last, so that it goes first: no callback of its main loop runs once the rest is gone.
    std::unique_ptr<pulse_connection> connection_;
};
