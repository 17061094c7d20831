// A playback stream of the pulse layer's own, on the process's connection to the sound server
// (pulse_link.h), in place of PortAudio writing into alsa-lib's pulse plugin.
//
// Why: through the plugin every period crosses three threads (the writer, PortAudio's wait on the
// plugin's descriptor, the plugin's libpulse thread) and the plugin asks the server for a sink
// latency below the stream's 0.2 s, so the server wakes its sink many times a second. This stream
// is fed the way paplay feeds one: a buffer of the server's usual size, refilled in large steps,
// with no latency asked of the sink, so the server, the connection's thread and the writer each
// wake a few times a second. What the 0.2 s latency promises, that a pause, a stop or a seek is
// heard at once, comes from the server: a pause corks the stream and a seek or a close drops what
// it holds, on the server, where the sink takes it back from its own buffer.
#pragma once

#include "sound/pulse/pulse_link.h"
#include "sound/sound_output.h"

#include <memory>
#include <string>
#include <vector>

class pulse_output final : public sound_output {
public:
    // What the stream holds when full, and how much of it must be free before the writer is woken.
    static constexpr int buffer_ms = 1000;
    static constexpr int refill_ms = 250;

    // A stream on sink `sink` (empty: the server's default sink), connected and ready; null with
    // `about` saying why not.
    static std::unique_ptr<pulse_output> open(const std::shared_ptr<pulse_link> &link, const std::string &sink,
                                              const sound_output_format &format, std::string &about);
    ~pulse_output() override;
    pulse_output(const pulse_output &) = delete;
    pulse_output &operator=(const pulse_output &) = delete;

    int start() override;
    int write(const void *data, unsigned long frames) override;
    long write_available() override;
    long buffer_frames() override;
    long held_frames() override;
    void set_paused(bool paused) override;
    void discard() override;
    void play_out() override;

private:
    pulse_output() = default;
    static void stream_changed(pa_stream *stream, void *userdata);
    static void room_made(pa_stream *stream, size_t bytes, void *userdata);
    static void deadline_passed(pa_mainloop_api *api, pa_time_event *event, const struct timeval *when,
                                void *userdata);
    // With the loop's lock held.
    bool ready() const;
    // Sends what is gathered, waiting for the room; false when the stream failed.
    bool send_staged();
    static void let_go(pa_operation *operation); // its answer is not waited for

    std::shared_ptr<pulse_link> link_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_stream *stream_ = nullptr;
    pa_time_event *deadline_ = nullptr; // made once, restarted for each wait of a write
    bool deadline_reached_ = false;
    size_t frame_bytes_ = 0;
    size_t buffer_bytes_ = 0;
    size_t refill_bytes_ = 0;
    uint32_t rate_ = 0;
    // A refill's worth of sound gathered before it is sent; the writer's thread's own.
    std::vector<uint8_t> staging_;
    size_t staged_ = 0;
};
