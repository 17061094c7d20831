// A playback stream of the pulse layer's own, on the process's connection to the sound server
// (pulse_link.h), in place of PortAudio writing into alsa-lib's pulse plugin.
//
// Why: through the plugin every period (a few milliseconds of sound) crosses three threads (the
// writer, PortAudio's wait on the plugin's descriptor, the plugin's libpulse thread), and each
// libpulse call checks the process id with a system call. This stream gathers a refill of sound
// and sends it in one write, and its writer sleeps until a refill's room is free, so the writer,
// the connection's thread and the server each wake a few times a second. The buffer is the whole
// latency asked of the server (ADJUST_LATENCY): the server fits its sink's latency inside it, so
// what the stream holds is what is still to be heard, and the end of a playback waits for the
// server's answer to a drain. A pause corks the stream and keeps what it holds; a seek and a
// close drop it on the server. A pause or a stop does not wait for the writer's refill: it
// interrupts the wait, and what the writer could not send yet stays gathered.
#pragma once

#include "sound/pulse/pulse_link.h"
#include "sound/sound_output.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class pulse_output final : public sound_output {
public:
    // What the stream holds when full (the latency asked of the server), and how much of it must
    // be free before the writer is woken. The server gives its sink (buffer - 2 refills) / 2 of it,
    // 0.2 s: what a pause, a seek or a stop on a sink that cannot take back what it has rendered
    // is heard late by. Each refill wakes the writer, the connection's thread and the server.
    static constexpr int buffer_ms = 1400;
    static constexpr int refill_ms = 500;

    // A stream on sink `sink` (empty: the server's default sink), connected and ready; null with
    // `about` saying why not.
    static std::unique_ptr<pulse_output> open(const std::shared_ptr<pulse_link> &link, const std::string &sink,
                                              const sound_output_format &format, std::string &about);
    ~pulse_output() override;
    pulse_output(const pulse_output &) = delete;
    pulse_output &operator=(const pulse_output &) = delete;

    int start() override;
    int write(const void *data, unsigned long frames) override;
    void interrupt() override;
    long write_available() override;
    long buffer_frames() override;
    long held_frames() override;
    void set_paused(bool paused) override;
    void discard() override;
    void play_out() override;
    // The link's connection: the stream is one of its channels.
    std::vector<server_socket> server_connections() const override;

private:
    pulse_output() = default;
    static void stream_changed(pa_stream *stream, void *userdata);
    static void room_made(pa_stream *stream, size_t bytes, void *userdata);
    static void drained(pa_stream *stream, int success, void *userdata);
    static void deadline_passed(pa_mainloop_api *api, pa_time_event *event, const struct timeval *when,
                                void *userdata);
    // With the loop's lock held.
    bool ready() const;
    // Sends what is gathered, waiting for the room; false when the stream failed. An interrupt
    // ends the wait with what is not sent yet kept.
    bool send_staged();
    static void let_go(pa_operation *operation); // its answer is not waited for

    std::shared_ptr<pulse_link> link_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_stream *stream_ = nullptr;
    pa_time_event *deadline_ = nullptr; // made once, restarted for each wait of a write
    bool deadline_reached_ = false;
    pa_operation *draining_ = nullptr; // the drain of the end, once play_out has asked for it
    size_t frame_bytes_ = 0;
    size_t buffer_bytes_ = 0;
    size_t refill_bytes_ = 0;
    uint32_t rate_ = 0;
    // Sound gathered before it is sent, a refill and a block at most; the writer's thread's own.
    std::vector<uint8_t> staging_;
    size_t staged_ = 0;
    std::atomic<bool> interrupted_{false};
};
