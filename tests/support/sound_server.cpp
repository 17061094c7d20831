/*
 * Runs a PulseAudio or PipeWire server for a test and makes it the sound system of the test
 * process while the object lives. The constructor starts the processes, points PULSE_SERVER at
 * them, waits until pactl gets an answer and only then loads virtual devices; the pactl calls find
 * the server through that variable, so this order matters. processes_ keeps the server's pids in
 * the order they started, and the handset's module numbers are empty strings while it is
 * unplugged. Both a failed construction and the destructor go through shut_down, which stops the
 * processes and restores the two environment variables.
 */
#include "support/sound_server.h"

#include "support/child_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;

// Each wait counts this from its own beginning, so a start that goes through several waits can
// take longer in all.
constexpr auto ready_limit = 10s;

// Copies the value, because a later setenv or unsetenv may invalidate what getenv returned. An
// empty optional tells an unset variable from one set to an empty text, and restore needs that
// difference.
std::optional<std::string> environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char *name, const std::optional<std::string> &value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

bool on_path(const std::string &program)
{
    const std::optional<std::string> path = environment("PATH");
    size_t start = 0;
    while (path && start <= path->size()) {
        // The last directory has no colon after it, so find gives npos and min cuts it to the
        // size. For "/usr/bin:/bin" the pieces start at 0 and 9, and the next start, 14, is past
        // the size of 13 and ends the loop.
        const size_t end = std::min(path->find(':', start), path->size());
        if (access((path->substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A device's properties as a module argument both servers read.
std::string properties(const char *key, const std::string &description, bool card_name)
{
    // The single quotes hold the whole list together as one module argument, and the double quotes
    // keep descriptions with spaces whole: sink_properties='device.description="Line Out"'.
    std::string value = std::string(key) + "='device.description=\"" + description + "\"";
    if (card_name)
        value += " alsa.card_name=\"" + description + "\"";
    return value + "'";
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
    // A failed open leaves the stream in a failed state too, so this one check covers both steps.
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// A TCP port of 127.0.0.1 that nothing listens on now, for a server to take.
uint16_t free_loopback_port()
{
    // Binding with the port left at zero makes the kernel choose a free one; getsockname reads its
    // number back, and closing the probe lets the server bind it.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (probe >= 0)
            close(probe);
        throw std::runtime_error("no free TCP port on 127.0.0.1");
    }
    close(probe);
    return ntohs(address.sin_port);
}

// Returns quietly when the time is up: wait_until_ready then fails with the servers' logs in its
// message.
void wait_for_socket(const std::string &path)
{
    const auto deadline = std::chrono::steady_clock::now() + ready_limit;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
}

} // namespace

bool sound_server::installed(server_kind kind)
{
    if (!on_path("pactl") || !on_path("parec") || !on_path("paplay"))
        return false;
    if (kind == server_kind::pulseaudio)
        return on_path("pulseaudio");
    // PipeWire needs a session manager and a bus, which start_pipewire starts as processes of
    // their own.
    return on_path("pipewire") && on_path("wireplumber") && on_path("dbus-daemon");
}

sound_server::sound_server(server_kind kind, server_reach reach)
{
    const std::string dir = root_.path().string();
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
    // A PULSE_SERVER inherited from the test's environment could point the started processes at
    // another server. The 13 characters compared include the equals sign, so longer names that
    // begin alike are kept.
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "PULSE_SERVER=", 13) != 0)
            server_environment_.emplace_back(*entry);
    server_environment_.push_back("XDG_RUNTIME_DIR=" + dir + "/run");
    server_environment_.push_back("PIPEWIRE_RUNTIME_DIR=" + dir + "/run");
    server_environment_.push_back("HOME=" + dir + "/home");
    server_environment_.push_back("XDG_CONFIG_HOME=" + dir + "/home/.config");
    server_environment_.push_back("XDG_STATE_HOME=" + dir + "/home/.state");
    server_environment_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/bus");

    // Saved before anything can throw, because shut_down restores both variables even when the
    // start fails halfway.
    saved_server_ = environment("PULSE_SERVER");
    saved_sound_system_ = environment("PHONEAUD_SOUND_SYSTEM");
    // No destructor runs for an object whose constructor throws, so the processes already started
    // have to be stopped here.
    try {
        kind == server_kind::pulseaudio ? start_pulseaudio(reach) : start_pipewire(reach);
        // run_process hands its children this process's environment, so pactl needs the address
        // from here on.
        setenv("PULSE_SERVER", address_.c_str(), 1);
        wait_until_ready();
        add_devices();
    } catch (...) {
        shut_down();
        throw;
    }
    setenv("PHONEAUD_SOUND_SYSTEM", "pulse", 1);
}

sound_server::~sound_server()
{
    shut_down();
}

void sound_server::unplug_handset()
{
    // The source goes first, while its number is still known; unplugging the sink forgets both
    // numbers.
    unplug_handset_source();
    unplug_handset_sink();
}

void sound_server::unplug_handset_sink()
{
    // The handset's source records from the sink's monitor, and goes with it.
    if (!handset_sink_module_.empty())
        pactl({"unload-module", handset_sink_module_});
    // With both numbers empty, plug_in_handset loads both modules again and a second unplugging
    // does nothing.
    handset_sink_module_.clear();
    handset_source_module_.clear();
}

void sound_server::unplug_handset_source()
{
    if (!handset_source_module_.empty())
        pactl({"unload-module", handset_source_module_});
    handset_source_module_.clear();
}

void sound_server::plug_in_handset()
{
    // The sink comes first because the source's master is the sink's monitor. Only what is missing
    // is loaded: after unplug_handset_source alone, the sink stays as it is.
    if (handset_sink_module_.empty())
        load_handset_sink();
    if (handset_source_module_.empty())
        load_handset_source();
}

// pactl load-module prints the new module's number.
void sound_server::load_handset_sink()
{
    const std::string printed = pactl({"load-module", "module-null-sink", "sink_name=handset_out",
                                       properties("sink_properties", "HOLTEK USB PHONE", true)});
    // "23\n" becomes "23". It stays text, since it is only ever passed back to pactl.
    handset_sink_module_ = printed.substr(0, printed.find('\n'));
}

void sound_server::load_handset_source()
{
    // As the source takes the sink's monitor, what is played to handset_out can be recorded from
    // handset_mic.
    const std::string printed = pactl({"load-module", "module-remap-source", "source_name=handset_mic",
                                       "master=handset_out.monitor",
                                       properties("source_properties", "HOLTEK USB PHONE", true)});
    handset_source_module_ = printed.substr(0, printed.find('\n'));
}

void sound_server::stop_server()
{
    // Last started, first stopped: WirePlumber goes before PipeWire, and PipeWire before the bus.
    // Clients from start_client are not in processes_, so their pids are the caller's to stop.
    for (auto process = processes_.rbegin(); process != processes_.rend(); ++process)
        stop(*process);
    processes_.clear();
}

// SIGSTOP cannot be caught, and a stopped process keeps its sockets open, so clients stay
// connected to a server that does not answer until SIGCONT.
void sound_server::hold_server(bool held)
{
    for (const pid_t process : processes_)
        kill(process, held ? SIGSTOP : SIGCONT);
}

void sound_server::shut_down()
{
    stop_server();
    restore("PULSE_SERVER", saved_server_);
    restore("PHONEAUD_SOUND_SYSTEM", saved_sound_system_);
}

pid_t sound_server::spawn(const std::vector<std::string> &argv, const std::string &output_path,
                          const std::string &log_path) const
{
    // Both pointer arrays are built before the fork: in the child of a process with several
    // threads, allocating memory could block on a lock some other thread held. They point into
    // strings that must outlive the exec.
    std::vector<char *> arguments;
    for (const std::string &argument : argv)
        arguments.push_back(const_cast<char *>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<char *> variables;
    for (const std::string &variable : server_environment_)
        variables.push_back(const_cast<char *>(variable.c_str()));
    variables.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // A test that dies leaves no server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int in = open("/dev/null", O_RDONLY);
        // The output file starts empty for each process, while the log is appended to, as all
        // clients share clients.log.
        const int out = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execvpe(arguments[0], arguments.data(), variables.data());
        // The fork has succeeded by now, so spawn still returns a pid when the program cannot be
        // run; for a server this shows up later as one that does not answer.
        _exit(127);
    }
    if (pid < 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

void sound_server::start_pulseaudio(server_reach reach)
{
    const std::string dir = root_.path().string();
    socket_path_ = dir + "/native";
    std::string configuration = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_path_ + "\n";
    address_ = "unix:" + socket_path_;
    // The Unix socket is offered in both cases; with TCP only address_ changes, and with it the
    // way clients connect.
    if (reach == server_reach::tcp) {
        const std::string port = std::to_string(free_loopback_port());
        configuration += "load-module module-native-protocol-tcp auth-anonymous=1 listen=127.0.0.1 port=" + port + "\n";
        address_ = "tcp:127.0.0.1:" + port;
    }
    write_file(dir + "/server.pa", configuration);
    // The server must stay in the foreground, so that the pid from spawn is its own and stop and
    // hold_server signal the right process. It also must not exit while no client is connected.
    processes_.push_back(spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n", "-F",
                                dir + "/server.pa", "--use-pid-file=no", "--disallow-exit"},
                               root_.file("pulseaudio.log"), root_.file("pulseaudio.log")));
}

void sound_server::start_pipewire(server_reach reach)
{
    const std::string dir = root_.path().string();
    socket_path_ = dir + "/pulse";
    std::string addresses = "\"unix:" + socket_path_ + "\"";
    address_ = "unix:" + socket_path_;
    if (reach == server_reach::tcp) {
        const std::string port = std::to_string(free_loopback_port());
        // TCP clients are restricted by default (no volume may be set): the tests' are the user's own.
        addresses += " { address = \"tcp:127.0.0.1:" + port + "\" client.access = \"unrestricted\" }";
        address_ = "tcp:127.0.0.1:" + port;
    }
    // This replaces PipeWire's default configuration, so every module needed is named here. The
    // protocol-pulse module answers PulseAudio clients at the addresses built above, and the
    // driver node lets the graph run without sound hardware.
    write_file(dir + "/pipewire.conf", R"(context.properties = { core.daemon = true core.name = pipewire-0 log.level = 1 }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
    { name = libpipewire-module-protocol-pulse args = { server.address = [ )" + addresses + R"( ] } }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }
]
)");
    // --nofork keeps the bus under the pid that spawn returns, which stop_server needs.
    processes_.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + dir + "/bus"},
                                 root_.file("dbus.log"), root_.file("dbus.log")));
    wait_for_socket(dir + "/bus");
    processes_.push_back(
        spawn({"pipewire", "-c", dir + "/pipewire.conf"}, root_.file("pipewire.log"), root_.file("pipewire.log")));
    // WirePlumber gives up when PipeWire does not answer yet.
    wait_for_socket(dir + "/run/pipewire-0");
    processes_.push_back(spawn({"wireplumber"}, root_.file("wireplumber.log"), root_.file("wireplumber.log")));
}

void sound_server::wait_until_ready()
{
    const auto deadline = std::chrono::steady_clock::now() + ready_limit;
    for (;;) {
        // A socket file alone does not show that the server answers, so a whole request is made. A
        // try that hangs is killed after 5 seconds and counts as failed, so the loop can end that
        // much after its deadline.
        if (run_process({"pactl", "info"}, std::chrono::seconds(5)).exit_code == 0)
            return;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the sound server in " + root_.path().string() + " did not answer; " + logs());
        std::this_thread::sleep_for(5ms);
    }
}

void sound_server::add_devices()
{
    // Each null sink is loaded before the source that takes its monitor as master: other_card
    // before other_mic, and the handset's sink before its source.
    pactl({"load-module", "module-null-sink", "sink_name=other_card",
           properties("sink_properties", "Virtual Sound Card", false)});
    load_handset_sink();
    pactl({"load-module", "module-null-sink", "sink_name=line_out", properties("sink_properties", "Line Out", false)});
    pactl({"load-module", "module-remap-source", "source_name=other_mic", "master=other_card.monitor",
           properties("source_properties", "Virtual Sound Card", false)});
    load_handset_source();
    // WirePlumber takes a moment to see new devices, and refuses them as defaults until it has.
    const auto deadline = std::chrono::steady_clock::now() + ready_limit;
    for (;;) {
        // Run without pactl(), which would throw when the server refuses. Whether it worked is
        // decided by reading the defaults back.
        run_process({"pactl", "set-default-sink", "other_card"});
        run_process({"pactl", "set-default-source", "other_mic"});
        if (default_device(false) == "other_card" && default_device(true) == "other_mic")
            return;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the sound server did not take its default devices; default sink \"" +
                                     default_device(false) + "\", source \"" + default_device(true) + "\"; " +
                                     logs());
        std::this_thread::sleep_for(5ms);
    }
}

std::string sound_server::logs() const
{
    std::string text;
    // Called while a failure is being reported, so it takes whatever logs exist at that moment;
    // the order of the files is not fixed.
    for (const auto &entry : std::filesystem::directory_iterator(root_.path())) {
        if (entry.path().extension() != ".log")
            continue;
        std::ifstream file(entry.path());
        text += entry.path().filename().string() + ": " +
                std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()) + "\n";
    }
    return text;
}

// A pactl that fails and one killed after 10 seconds both throw, the second because its exit code
// is -1. `args` must not be empty, since the message names its first element.
std::string sound_server::pactl(const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const process_result result = run_process(argv, std::chrono::seconds(10));
    if (result.exit_code != 0)
        throw std::runtime_error("pactl " + args.front() + " failed: " + result.err);
    return result.out;
}

uint32_t sound_server::volume(const std::string &device, bool source) const
{
    // "Volume: front-left: 32768 /  50% / ..., front-right: 32768 / ..."
    const std::string text = pactl({source ? "get-source-volume" : "get-sink-volume", device});
    uint32_t loudest = 0;
    // Looks at what follows each ": ". After "Volume: " comes "front-left", where strtoul reads no
    // digits, so it is skipped; after "front-left: " comes 32768 and a space, so it counts. The
    // loudest channel is returned, or 0 when no number is found.
    for (size_t at = text.find(": "); at != std::string::npos; at = text.find(": ", at + 2)) {
        const char *digits = text.c_str() + at + 2;
        char *end = nullptr;
        const unsigned long value = std::strtoul(digits, &end, 10);
        if (end != digits && *end == ' ')
            loudest = std::max<uint32_t>(loudest, static_cast<uint32_t>(value));
    }
    return loudest;
}

bool sound_server::muted(const std::string &sink) const
{
    // pactl prints "Mute: yes" or "Mute: no".
    return pactl({"get-sink-mute", sink}).find("yes") != std::string::npos;
}

std::string sound_server::default_device(bool source) const
{
    std::string name = pactl({source ? "get-default-source" : "get-default-sink"});
    // pactl ends the name with a newline, which would make comparisons such as the one with
    // "other_card" fail.
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name;
}

pid_t sound_server::start_client(const std::vector<std::string> &argv, const std::string &output_file) const
{
    std::vector<std::string> with_server = argv;
    // The environment spawn passes has no PULSE_SERVER from the test, so the client is told the
    // address here, right after the program's name. `argv` therefore needs at least that name.
    with_server.insert(with_server.begin() + 1, "--server=" + address_);
    return spawn(with_server, output_file, root_.file("clients.log"));
}

void sound_server::stop(pid_t pid)
{
    // kill takes 0 and negative numbers as groups of processes, or as every process it may signal,
    // so a pid that was never set must not get there.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    kill(pid, SIGCONT); // a held process takes its SIGTERM only once it runs
    // 600 tries of 5 ms give the process about 3 seconds to end by itself. waitpid also reaps it,
    // so no zombie is left.
    for (int waited_ms = 0; waited_ms < 3000; waited_ms += 5) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be ignored, so this wait may block without a limit of its own.
    waitpid(pid, nullptr, 0);
}
