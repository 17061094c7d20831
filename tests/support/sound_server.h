// A real sound server for one test: PulseAudio, or PipeWire with its pulse server (and the
// session bus and WirePlumber it needs), started in a private folder (its own socket, runtime
// folder and home) and stopped by process id at the end.
//
// The server gets the devices the library's tests expect, named as a USB handset names itself:
//
//   sinks    0 "Virtual Sound Card"  other_card
//            1 "HOLTEK USB PHONE"    handset_out   (alsa.card_name "HOLTEK USB PHONE")
//            2 "Line Out"            line_out
//   sources  0 "Virtual Sound Card"  other_mic     (other_card's monitor)
//            1 "HOLTEK USB PHONE"    handset_mic   (handset_out's monitor, alsa.card_name as above)
//
// with other_card and other_mic as the defaults. The server is reached at its local socket, or
// over TCP at a port of 127.0.0.1 (its local socket then kept for nothing of the test's). What is played into handset_out is what the
// handset's microphone hears. While the server lives, PULSE_SERVER names it and
// PHONEAUD_SOUND_SYSTEM is "pulse"; both are restored at the end. Helpers throw
// std::runtime_error when the server cannot be reached or refuses.
#pragma once

#include "support/temp_dir.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

enum class server_kind { pulseaudio, pipewire };
enum class server_reach { local_socket, tcp };

class sound_server {
public:
    explicit sound_server(server_kind kind, server_reach reach = server_reach::local_socket);
    ~sound_server();
    sound_server(const sound_server &) = delete;
    sound_server &operator=(const sound_server &) = delete;

    // Whether the programs this kind of server needs are installed.
    static bool installed(server_kind kind);

    // How clients name the server: "unix:PATH", or "tcp:127.0.0.1:PORT".
    const std::string &address() const { return address_; }
    // The server's local socket, whichever way it is reached.
    const std::string &socket_path() const { return socket_path_; }
    // The processes that serve the sound (the server, and for PipeWire its session bus and
    // manager), for a benchmark that counts what the server spends.
    const std::vector<pid_t> &server_processes() const { return processes_; }
    const temp_dir &folder() const { return root_; }

    // Runs pactl on this server and gives its standard output.
    std::string pactl(const std::vector<std::string> &args) const;

    // The loudest channel of a sink's or source's volume, in the server's units (65536 full).
    uint32_t volume(const std::string &device, bool source) const;
    bool muted(const std::string &sink) const;
    std::string default_device(bool source) const;

    // Takes the handset's sink and source away, as an unplugged handset; or only its sink (the
    // source, which records from the sink's monitor, goes with it), or only its source.
    void unplug_handset();
    void unplug_handset_sink();
    void unplug_handset_source();
    // Brings back what was taken away, as a handset plugged in again; it comes after the other
    // devices.
    void plug_in_handset();

    // Stops the server's processes now, as a server that exits; the environment stays.
    void stop_server();
    // Holds every process of the server where it is (SIGSTOP), as a server that hangs, or lets
    // them go on (SIGCONT). Its connections stay open and nothing on them is answered meanwhile.
    void hold_server(bool held);

    // A program of the test's own that runs against the server until stop() (parec, paplay):
    // its standard output goes to `output_file`.
    pid_t start_client(const std::vector<std::string> &argv, const std::string &output_file) const;
    static void stop(pid_t pid);

private:
    // Starts a program with the server's environment, its output and its errors going to files.
    pid_t spawn(const std::vector<std::string> &argv, const std::string &output_path, const std::string &log_path) const;
    void shut_down();
    // What the server's programs wrote, for a failure's message.
    std::string logs() const;
    void start_pulseaudio(server_reach reach);
    void start_pipewire(server_reach reach);
    void wait_until_ready();
    void add_devices();
    void load_handset_sink();
    void load_handset_source();

    temp_dir root_;
    std::string address_;
    std::string socket_path_;
    std::vector<std::string> server_environment_;
    std::vector<pid_t> processes_; // stopped last first
    std::string handset_sink_module_; // empty while the handset's sink is away
    std::string handset_source_module_;
    std::optional<std::string> saved_server_;
    std::optional<std::string> saved_sound_system_;
};
