// The keypad's thread: one poll over its wake-up descriptor, udev's announcements of input
// devices and the open event nodes, without a time-out: it runs only when something arrives.
#include "keypad/keypad_state.h"

#include "phoneaud/phoneaud.h"
#include "port/log.h"

#include <linux/input.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct open_node {
    keypad_node node;
    int fd = -1;
    // The start of an event whose rest has not arrived yet.
    unsigned char partial[sizeof(input_event)] = {};
    size_t partial_bytes = 0;
};

class keypad_thread {
public:
    explicit keypad_thread(const std::shared_ptr<keypad> &pad) : pad_(pad) {}
    ~keypad_thread();
    void run();

private:
    void open_udev();
    // Looks for the keypad with the match given; opens what is new, closes what is gone.
    void scan();
    void receive_announcement();
    // The announcements' socket reported an error rather than an announcement: after an overrun
    // (announcements were lost) the error is taken and the keypad looked for again; a socket that
    // is gone is let go. Either way the next poll does not return at once for it again.
    void recover_announcements(short revents);
    void close_node(size_t index, const char *why);
    // After nodes were opened or closed: the hook state unknown without any, the names published.
    void nodes_changed();
    void read_node(size_t index);
    void handle(const input_event &event);
    void set_hook(int state);
    int hook_state_of(int fd) const;
    void publish_nodes();
    // A stop or a rescan request; false when the thread is to end.
    bool take_requests();

    std::shared_ptr<keypad> pad_;
    udev *context_ = nullptr;
    udev_monitor *monitor_ = nullptr;
    std::vector<open_node> nodes_;
    std::vector<std::string> sound_devices_;
    // Nodes whose open failed, logged once while they stay that way.
    std::set<std::string> refused_;
};

keypad_thread::~keypad_thread()
{
    for (open_node &node : nodes_)
        close(node.fd);
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (context_)
        udev_unref(context_);
}

void keypad_thread::open_udev()
{
    context_ = udev_new();
    if (!context_) {
        zv_log_line(zv_log_level::warning, "keypad", "udev is not available: no keypad");
        return;
    }
    // Without udev's announcements (no udev daemon, as in many containers) a keypad plugged in
    // later is found at the next rescan.
    monitor_ = udev_monitor_new_from_netlink(context_, "udev");
    if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) < 0
                     || udev_monitor_enable_receiving(monitor_) < 0)) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

void keypad_thread::scan()
{
    if (!context_)
        return;
    keypad_match match = pad_->match;
    match.sound_devices = sound_devices_;
    const std::vector<keypad_node> found = keypad_find(context_, match);
    const auto is_found = [&found](const std::string &devnode) {
        return std::any_of(found.begin(), found.end(), [&devnode](const keypad_node &n) { return n.devnode == devnode; });
    };

    const bool had_keypad = !nodes_.empty();
    for (size_t i = nodes_.size(); i-- > 0;)
        if (!is_found(nodes_[i].node.devnode))
            close_node(i, "is no longer the handset's");
    std::erase_if(refused_, [&is_found](const std::string &devnode) { return !is_found(devnode); });

    for (const keypad_node &node : found) {
        if (std::any_of(nodes_.begin(), nodes_.end(), [&node](const open_node &n) { return n.node.devnode == node.devnode; }))
            continue;
        const int fd = open(node.devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (refused_.insert(node.devnode).second)
                zv_log_line(zv_log_level::warning, "keypad",
                            "the handset's keypad %s cannot be opened (%s): no keys from it", node.devnode.c_str(),
                            strerror(errno));
            continue;
        }
        refused_.erase(node.devnode);
        nodes_.push_back({node, fd});
        zv_log_line(zv_log_level::info, "keypad", "the handset's keypad is %s",
                    node.devnode.c_str());
    }
    // A keypad found where there was none tells its hook state; one that takes the place of
    // another goes on from the state known. Its nodes are told first, so that a host that hears
    // of the hook finds them.
    nodes_changed();
    if (!had_keypad && !nodes_.empty())
        set_hook(hook_state_of(nodes_.front().fd));
}

void keypad_thread::receive_announcement()
{
    udev_device *device = udev_monitor_receive_device(monitor_);
    if (!device)
        return;
    const char *action = udev_device_get_action(device);
    const char *devnode = udev_device_get_devnode(device);
    if (action && std::strcmp(action, "remove") == 0) {
        for (size_t i = nodes_.size(); i-- > 0;)
            if (devnode && nodes_[i].node.devnode == devnode)
                close_node(i, "was removed");
        if (devnode)
            refused_.erase(devnode);
        nodes_changed();
    } else if (devnode) {
        scan(); // a new or changed input device with a node: perhaps the handset's
    }
    udev_device_unref(device);
}

void keypad_thread::recover_announcements(short revents)
{
    if (revents & (POLLNVAL | POLLHUP)) {
        zv_log_line(zv_log_level::warning, "keypad",
                    "udev's announcements stopped: a handset plugged in is found at the next engine start");
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        return;
    }
    // The receive fails with the socket's error and so clears it.
    if (udev_device *device = udev_monitor_receive_device(monitor_))
        udev_device_unref(device);
    scan();
}

void keypad_thread::close_node(size_t index, const char *why)
{
    zv_log_line(zv_log_level::info, "keypad", "the keypad %s %s",
                nodes_[index].node.devnode.c_str(), why);
    close(nodes_[index].fd);
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(index));
}

void keypad_thread::nodes_changed()
{
    if (nodes_.empty())
        pad_->hook_state.store(-1);
    publish_nodes();
}

void keypad_thread::read_node(size_t index)
{
    open_node &node = nodes_[index];
    unsigned char buffer[64 * sizeof(input_event)];
    for (;;) {
        std::memcpy(buffer, node.partial, node.partial_bytes);
        const ssize_t got = read(node.fd, buffer + node.partial_bytes, sizeof buffer - node.partial_bytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return;
        if (got <= 0) {
            // ENODEV once the device is gone; a node that cannot be read gives nothing more.
            close_node(index, got == 0 ? "ended" : "cannot be read any more");
            nodes_changed();
            return;
        }
        const size_t bytes = node.partial_bytes + static_cast<size_t>(got);
        size_t at = 0;
        for (; at + sizeof(input_event) <= bytes; at += sizeof(input_event)) {
            input_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            handle(event);
        }
        node.partial_bytes = bytes - at;
        std::memcpy(node.partial, buffer + at, node.partial_bytes);
    }
}

void keypad_thread::handle(const input_event &event)
{
    // Value 2 is the keyboard's auto-repeat: not a new press.
    if (event.type != EV_KEY || (event.value != 0 && event.value != 1))
        return;
    const keypad_meaning meaning = keypad_meaning_of(event.code, pad_->added_codes);
    switch (meaning.role) {
    case keypad_role::key:
        pad_->deliver(WM_PHONE_KEY, meaning.key, event.value);
        break;
    case keypad_role::hook:
        set_hook(event.value);
        break;
    case keypad_role::pick_up:
        if (event.value == 1)
            set_hook(1);
        break;
    case keypad_role::hang_up:
        if (event.value == 1)
            set_hook(0);
        break;
    }
}

void keypad_thread::set_hook(int state)
{
    const int before = pad_->hook_state.exchange(state);
    if (before != state)
        pad_->deliver(WM_PHONE_HOOK, static_cast<uintptr_t>(state), 0);
}

int keypad_thread::hook_state_of(int fd) const
{
    // The keys held down now. A device that does not tell (the ioctl fails) is taken to be on
    // hook, as a handset lying in its cradle is.
    unsigned char held[KEY_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGKEY(sizeof held), held) < 0)
        return 0;
    for (unsigned code = 0; code <= KEY_MAX; ++code)
        if ((held[code / 8] & (1u << (code % 8))) != 0
            && keypad_meaning_of(static_cast<uint16_t>(code), pad_->added_codes).role == keypad_role::hook)
            return 1;
    return 0;
}

void keypad_thread::publish_nodes()
{
    std::vector<std::string> names;
    for (const open_node &node : nodes_)
        names.push_back(node.node.devnode);
    std::lock_guard guard(pad_->lock);
    pad_->open_nodes = std::move(names);
}

bool keypad_thread::take_requests()
{
    pad_->wake.drain();
    std::optional<std::vector<std::string>> request;
    {
        std::lock_guard guard(pad_->lock);
        if (pad_->stopping)
            return false;
        request.swap(pad_->rescan_request);
    }
    // An engine start asks again every time; a keypad already open under the same sound devices
    // is not looked for again.
    if (request && (nodes_.empty() || *request != sound_devices_)) {
        sound_devices_ = std::move(*request);
        scan();
    }
    return true;
}

void keypad_thread::run()
{
    open_udev();
    scan();
    {
        std::lock_guard guard(pad_->lock);
        pad_->scanned_once = true;
    }
    pad_->changed.notify_all();

    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({pad_->wake.get(), POLLIN, 0});
        polled.push_back({monitor_ ? udev_monitor_get_fd(monitor_) : -1, POLLIN, 0});
        for (const open_node &node : nodes_)
            polled.push_back({node.fd, POLLIN, 0});
        if (poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            zv_log_line(zv_log_level::error, "keypad", "poll failed (%s): no more keys",
                        strerror(errno));
            break;
        }
        if (polled[0].revents && !take_requests())
            break;
        if (polled[1].revents & POLLIN)
            receive_announcement();
        else if (polled[1].revents)
            recover_announcements(polled[1].revents);
        // Nodes are closed from the back, so the indexes of those not yet looked at stay.
        for (size_t i = polled.size(); i-- > 2;) {
            const size_t index = i - 2;
            if (index >= nodes_.size() || nodes_[index].fd != polled[i].fd)
                continue; // closed by a scan or an announcement of this round
            if (polled[i].revents & POLLIN)
                read_node(index);
            else if (polled[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                close_node(index, "is gone");
                nodes_changed();
            }
        }
    }
}

} // namespace

void keypad_run(const std::shared_ptr<keypad> &pad)
{
    {
        keypad_thread thread(pad);
        thread.run();
    }
    {
        std::lock_guard guard(pad->lock);
        pad->ended = true;
        pad->open_nodes.clear();
    }
    pad->hook_state.store(-1);
    pad->changed.notify_all();
}
