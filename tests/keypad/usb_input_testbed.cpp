/*
 * Loads recorded device descriptions into a umockdev testbed, feeds events to their nodes and
 * removes the devices again. The fixture value is the key throughout: it selects the description
 * file, the sysfs paths and the renumbering, so add, unplug and the path functions agree only when
 * given the same one. Requests on an attached node travel from umockdev's signal through
 * hand_request_over to the ioctl_answer, and back as a completed request. Setup failures are
 * thrown as std::runtime_error. Independently of the testbed, a scoped object lowers the thread's
 * effective capabilities and restores them at its end.
 */
#include "keypad/usb_input_testbed.h"

#include "keypad/ioctl_answers.h"

#include <umockdev.h>

#include <linux/capability.h>
#include <linux/input.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <iterator>
#include <sstream>
#include <vector>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/syscall.h>
#include <unistd.h>

// An answer attached to a node: the umockdev handler that hands it the node's requests.
struct attached_answer {
    std::string node;
    std::shared_ptr<ioctl_answer> answer;
    // A reference owned by this object; null until attach has created the handler.
    UMockdevIoctlBase *handler = nullptr;

    ~attached_answer()
    {
        if (!handler)
            return;
        // The handler was connected with this object's address as its data. Unref drops one
        // reference only, so if another holder keeps the handler alive, a connection left in place
        // would call back into freed memory.
        g_signal_handlers_disconnect_by_data(handler, this);
        g_object_unref(handler);
    }
};

namespace {

// On umockdev's worker thread: the request's argument is read from the caller, answered and
// written back when the request completes.
gboolean hand_request_over(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer data)
{
    // Returning FALSE leaves the request unhandled here; TRUE claims it, and each path that
    // returns TRUE has completed the request first.
    const auto *attached = static_cast<attached_answer *>(data);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    if (!attached->answer->answers(request))
        return FALSE;
    // The argument's size is encoded in the request number itself: EVIOCGID, for one, carries the
    // 8 bytes of an input_id. A request of size 0 has no argument to resolve, and the answer gets
    // a null pointer.
    const size_t bytes = _IOC_SIZE(request);
    UMockdevIoctlData *argument = nullptr;
    if (bytes > 0) {
        GError *error = nullptr;
        argument = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, bytes, &error);
        if (!argument) {
            if (error)
                g_error_free(error);
            // As the kernel does for an argument pointer it cannot read; the answer is not asked.
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
    }
    int error = 0;
    const long result = attached->answer->answer(request, argument ? argument->data : nullptr, bytes, error);
    if (argument)
        g_object_unref(argument);
    // The answer's error counts only with a negative result; otherwise the caller is given 0.
    umockdev_ioctl_client_complete(client, result, result < 0 ? error : 0);
    return TRUE;
}

const char *fixture_file(usb_fixture fixture)
{
    switch (fixture) {
    case usb_fixture::handset:
    case usb_fixture::handset_replugged: return PHONEAUD_KEYPAD_FIXTURES "/handset.umockdev";
    case usb_fixture::handset_by_card: return PHONEAUD_KEYPAD_FIXTURES "/handset_by_card.umockdev";
    case usb_fixture::keyboard: return PHONEAUD_KEYPAD_FIXTURES "/keyboard.umockdev";
    }
    return "";
}

void replace_all(std::string &text, const std::string &from, const std::string &to)
{
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty: it would match at each position, without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The fixture's description. The replugged handset is the handset's with the numbers the kernel
// gives a device plugged in again: USB device 8, HID device 4, input device and event node 8.
std::string fixture_text(usb_fixture fixture)
{
    std::ifstream file(fixture_file(fixture));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened and an empty one both end here, before umockdev sees the text.
    if (text.empty())
        throw std::runtime_error(std::string("cannot read ") + fixture_file(fixture));
    if (fixture == usb_fixture::handset_replugged) {
        // The numbers depend on each other: USB device 8 on bus 1 has minor 8 - 1 = 7, and event
        // node 8 has minor 64 + 8 = 72. The pairs are applied in turn to the whole text as plain
        // substrings, so no replacement may contain the search text of a later pair.
        const std::pair<const char *, const char *> renumbered[] = {
            {"usb/001/005", "usb/001/008"}, {"dev=189:4", "dev=189:7"}, {"8009.0002", "8009.0004"},
            {"input7", "input8"},           {"event7", "event8"},       {"dev=13:71", "dev=13:72"},
            {"MINOR=71", "MINOR=72"},
        };
        for (const auto &[from, to] : renumbered)
            replace_all(text, from, to);
    }
    return text;
}

constexpr const char *usb_bus = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

// Takes over `error`: its text is copied into the message before it is freed, and the throw comes
// last.
void check(gboolean done, GError *error, const char *what)
{
    if (done)
        return;
    const std::string message = std::string(what) + ": " + (error ? error->message : "failed");
    if (error)
        g_error_free(error);
    throw std::runtime_error(message);
}

__user_cap_header_struct this_thread()
{
    // Version 3 of the capability interface passes 64 bits as two 32-bit blocks, hence the arrays
    // of two at the callers. Pid 0 means the calling thread.
    return {_LINUX_CAPABILITY_VERSION_3, 0};
}

// Capabilities 1 and 2, so the mask is 0b110 and lies wholly in the first block.
constexpr uint32_t permission_rights = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

std::string fixture_event_syspath(usb_fixture fixture)
{
    // The paths repeat what the descriptions contain. Those of the replugged handset must match
    // the renumbering in fixture_text: the port 1-2 stays, while the HID, input and event numbers
    // change.
    switch (fixture) {
    case usb_fixture::handset:
        return std::string(usb_bus) + "/1-2/1-2:1.3/0003:04D9:8009.0002/input/input7/event7";
    case usb_fixture::handset_replugged:
        return std::string(usb_bus) + "/1-2/1-2:1.3/0003:04D9:8009.0004/input/input8/event8";
    case usb_fixture::handset_by_card:
        return std::string(usb_bus) + "/1-4/1-4:1.3/0003:04D9:8009.0003/input/input9/event9";
    case usb_fixture::keyboard:
        return std::string(usb_bus) + "/1-3/1-3:1.0/0003:046D:C31C.0001/input/input3/event3";
    }
    return {};
}

std::string fixture_sound_card_path(usb_fixture fixture)
{
    // Without "/sys", as a sound server names it.
    const std::string bus = std::string(usb_bus).substr(4);
    return fixture == usb_fixture::handset_by_card ? bus + "/1-4/1-4:1.0/sound/card2" : bus + "/1-2/1-2:1.0/sound/card1";
}

usb_input_testbed::usb_input_testbed() : bed_(umockdev_testbed_new()) {}

usb_input_testbed::~usb_input_testbed()
{
    // The testbed's reference goes first; the members of answers_ are destroyed after this body,
    // and release their handlers then.
    g_object_unref(bed_);
}

void usb_input_testbed::leave_no_card_node_missing()
{
    gchar *root = umockdev_testbed_get_root_dir(bed_);
    const std::string dev = std::string(root) + "/dev";
    g_free(root);
    // The results are ignored because the directories may exist already; if one is really lacking,
    // the open below fails and throws.
    mkdir(dev.c_str(), 0755);
    mkdir((dev + "/snd").c_str(), 0755);
    constexpr int alsa_card_numbers = 32; // alsa-lib's SND_MAX_CARDS
    for (int card = 0; card < alsa_card_numbers; ++card) {
        const std::string n = std::to_string(card);
        for (const std::string &node : {dev + "/snd/controlC" + n, dev + "/aloadC" + n, dev + "/snd/pcmC" + n + "D0p",
                                        dev + "/snd/pcmC" + n + "D0c"}) {
            struct stat there{};
            // lstat does not follow links, so a node that is a link counts as present even if its
            // target is gone, and is left alone.
            if (lstat(node.c_str(), &there) == 0)
                continue;
            const int fd = open(node.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                throw std::runtime_error("cannot create " + node + ": " + std::strerror(errno));
            close(fd);
        }
    }
}

void usb_input_testbed::attach(const char *node, std::shared_ptr<ioctl_answer> answer)
{
    // On the heap because the signal keeps its address: it stays the same when answers_ grows. If
    // attaching throws, the destructor disconnects and releases the handler.
    auto attached = std::make_unique<attached_answer>();
    attached->node = node;
    attached->answer = std::move(answer);
    attached->handler = umockdev_ioctl_base_new();
    g_signal_connect(attached->handler, "handle-ioctl", G_CALLBACK(hand_request_over), attached.get());
    GError *error = nullptr;
    check(umockdev_testbed_attach_ioctl(bed_, node, attached->handler, &error), error, node);
    answers_.push_back(std::move(attached));
}

void usb_input_testbed::add(usb_fixture fixture)
{
    GError *error = nullptr;
    check(umockdev_testbed_add_from_string(bed_, fixture_text(fixture).c_str(), &error), error, fixture_file(fixture));
}

void usb_input_testbed::add_unannounced(usb_fixture fixture)
{
    // The testbed announces to every socket "<root>/event<N>" that a udev monitor of the process
    // bound; under another name for the moment, they hear nothing.
    gchar *root = umockdev_testbed_get_root_dir(bed_);
    const std::string root_dir = root;
    g_free(root);
    glob_t listeners{};
    std::vector<std::string> set_aside;
    // Without a match glob returns nonzero, nothing is set aside, and the devices are still added.
    if (glob((root_dir + "/event[0-9]*").c_str(), 0, nullptr, &listeners) == 0)
        for (size_t i = 0; i < listeners.gl_pathc; ++i) {
            // The number is the index the original name gets in set_aside, which the way back
            // relies on. A failed rename uses up no number: if the second of three listeners
            // fails, the third becomes aside-1.
            const std::string aside = root_dir + "/aside-" + std::to_string(set_aside.size());
            if (rename(listeners.gl_pathv[i], aside.c_str()) == 0)
                set_aside.push_back(listeners.gl_pathv[i]);
        }
    globfree(&listeners);
    // An exception is held until the sockets have their names again; otherwise the monitors would
    // miss later announcements too.
    std::exception_ptr failure;
    try {
        add(fixture);
    } catch (...) {
        failure = std::current_exception();
    }
    for (size_t i = 0; i < set_aside.size(); ++i)
        rename((root_dir + "/aside-" + std::to_string(i)).c_str(), set_aside[i].c_str());
    if (failure)
        std::rethrow_exception(failure);
}

void usb_input_testbed::unplug(usb_fixture fixture)
{
    std::istringstream text(fixture_text(fixture));
    std::vector<std::string> devices;
    // Each "P: " line names a device: "P: /devices/x" gives "/sys/devices/x". The reverse walk
    // below removes children before parents as long as the description lists parents first.
    for (std::string line; std::getline(text, line);)
        if (line.rfind("P: ", 0) == 0)
            devices.push_back("/sys" + line.substr(3));
    // The testbed's removal announces nothing (umockdev 0.17): each device's "remove" is sent
    // before it goes, as the kernel's is.
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
        umockdev_testbed_uevent(bed_, it->c_str(), "remove");
        umockdev_testbed_remove_device(bed_, it->c_str());
    }
}

void usb_input_testbed::write_event(const char *node, uint16_t type, uint16_t code, int32_t value)
{
    // The descriptor is not closed here, since it comes from the testbed and later events use it
    // again.
    const int fd = umockdev_testbed_get_dev_fd(bed_, node);
    if (fd < 0)
        throw std::runtime_error(std::string("no emulated node ") + node);
    input_event event{};
    gettimeofday(&event.time, nullptr);
    event.type = type;
    event.code = code;
    event.value = value;
    // A partial input_event would shift everything the reader takes afterwards, so a short write
    // counts as a failure.
    if (write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
        throw std::runtime_error(std::string("cannot write to ") + node + ": " + std::strerror(errno));
}

void usb_input_testbed::key(const char *node, uint16_t code, int32_t value)
{
    // The 16-bit code fills the low half of the scan value: KEY_NUMERIC_1 (0x201) gives
    // 0x000b0201.
    write_event(node, EV_MSC, MSC_SCAN, 0x000b0000 | code);
    write_event(node, EV_KEY, code, value);
    write_event(node, EV_SYN, SYN_REPORT, 0);
}

// A process running as root can still open the node, unless the opening thread is under a
// scoped_file_permissions_enforced.
void usb_input_testbed::make_unreadable(const char *node)
{
    gchar *root = umockdev_testbed_get_root_dir(bed_);
    const std::string path = std::string(root) + node;
    g_free(root);
    // The node is a link to the pseudo-terminal that carries the events; chmod changes that.
    if (chmod(path.c_str(), 0) != 0)
        throw std::runtime_error("cannot make " + path + " unreadable: " + std::strerror(errno));
}

scoped_file_permissions_enforced::scoped_file_permissions_enforced()
{
    __user_cap_header_struct header = this_thread();
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        throw std::runtime_error("capget failed");
    saved_effective_[0] = data[0].effective;
    saved_effective_[1] = data[1].effective;
    // Only the effective set shrinks. The permitted set keeps both rights, which is what allows
    // the destructor to raise them again.
    data[0].effective &= ~permission_rights;
    if (syscall(SYS_capset, &header, data) != 0)
        throw std::runtime_error("capset failed");
}

scoped_file_permissions_enforced::~scoped_file_permissions_enforced()
{
    // Both calls act on the calling thread, so the object must be destroyed on the thread that
    // made it. The sets are read afresh so that only the effective one is put back; a failure is
    // passed over, as a destructor must not throw.
    __user_cap_header_struct header = this_thread();
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    data[0].effective = saved_effective_[0];
    data[1].effective = saved_effective_[1];
    syscall(SYS_capset, &header, data);
}
