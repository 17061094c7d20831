/*
 * Accepts connections on one local socket, opens a matching one to the server for each, and copies
 * bytes both ways on a single thread. run() does this in a poll loop, and pairs_ is its own until
 * the thread is joined; other threads only set atomic flags and, where the loop must notice at
 * once, write to the wake pipe. During a hold the pairs are left out of the poll, so their bytes
 * wait in the kernel's socket buffers until the release.
 */
#include "support/socket_relay.h"

#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un local_address(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Writes all of `bytes`; false once the other side has gone.
bool write_all(int descriptor, const char *bytes, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a lost peer into an error instead of a SIGPIPE that could end the
        // test process. send may take only a part, so the loop goes on with the rest.
        const ssize_t written = send(descriptor, bytes, size, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

socket_relay::socket_relay(const std::string &path, const std::string &server_path)
    : path_(path), server_path_(server_path)
{
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = local_address(path_);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("the relay cannot listen at " + path_);
    thread_ = std::thread([this] { run(); });
}

socket_relay::~socket_relay()
{
    // The flag is set before the wake, so the loop finds it when poll returns. The descriptors are
    // closed only after the join, because run() uses them until then.
    stopping_.store(true);
    wake();
    thread_.join();
    for (const pair &connection : pairs_) {
        close(connection.client);
        close(connection.server);
    }
    for (const int descriptor : {listener_, wake_[0], wake_[1]})
        close(descriptor);
    unlink(path_.c_str());
}

void socket_relay::hold_at_next_connection()
{
    hold_armed_.store(true);
}

void socket_relay::release()
{
    // Disarmed first: in the other order, a connection taken between the two stores could start a
    // hold just after it was cleared.
    hold_armed_.store(false);
    held_.store(false);
    wake();
}

void socket_relay::wake()
{
    // Only the arrival of a byte matters. If the pipe is full the write fails without blocking,
    // and the bytes already there wake the loop anyway.
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
}

void socket_relay::run()
{
    std::vector<pollfd> entries;
    while (!stopping_.load()) {
        const bool holding = held_.load();
        entries = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (!holding)
            for (const pair &connection : pairs_) {
                entries.push_back({connection.client, POLLIN, 0});
                entries.push_back({connection.server, POLLIN, 0});
            }
        if (poll(entries.data(), entries.size(), -1) < 0)
            continue;
        if (entries[0].revents) {
            char drained[64];
            // The reading end is non-blocking, so this ends once the pipe is empty; a byte left
            // behind would make every later poll return at once.
            while (read(wake_[0], drained, sizeof drained) > 0) {
            }
        }
        if (entries[1].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = local_address(server_path_);
            if (client >= 0 && server >= 0 &&
                connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                pairs_.push_back({client, server});
                // The exchange lets one connection use up the arming. The loop then starts again
                // and reads held_ before any byte of the new connection is passed on.
                if (hold_armed_.exchange(false))
                    held_.store(true);
            } else {
                close(client);
                close(server);
            }
            continue; // the entries no longer match the pairs
        }
        for (size_t at = 2; at < entries.size(); ++at) {
            if (!entries[at].revents)
                continue;
            // Entries 0 and 1 are the wake pipe and the listener, then come two for each pair:
            // entry 5 gives (5 - 2) / 2 = 1, the second pair.
            pair &connection = pairs_[(at - 2) / 2];
            const bool from_client = entries[at].fd == connection.client;
            char bytes[65536];
            // The pair's first entry may have closed both sides in this same pass; the second must
            // then not read from its old descriptor.
            const ssize_t got = connection.client < 0 ? 0 : recv(entries[at].fd, bytes, sizeof bytes, 0);
            if (got <= 0 ||
                !write_all(from_client ? connection.server : connection.client, bytes, static_cast<size_t>(got))) {
                // Either side's end closes both, as the client or the server would see it.
                close(connection.client);
                close(connection.server);
                connection = {-1, -1};
            }
        }
        // Closed pairs are removed only after the pass, since removing one earlier would shift the
        // indexes the entries rely on.
        std::erase_if(pairs_, [](const pair &connection) { return connection.client < 0; });
    }
}
