/*
 * Lists the process's open sockets from /proc/self/fd, keeps those whose peer is a given server
 * endpoint, and shuts chosen ones down. A caller lists before and after a connection is made,
 * takes the difference with sockets_added and hands it to cut_sockets. A socket is told by its
 * descriptor and inode together, since a descriptor number is reused after a close. With _WIN32
 * defined the lists are empty and cutting does nothing; the difference is computed by the same
 * code on both sides.
 */
#include "sound/server_sockets.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
// Windows' sound layer (WinMM) reaches no sound server through a socket of this process: there
// is nothing to find, and nothing to cut.
server_endpoint network_server_endpoint(const std::string &, uint16_t)
{
    return {};
}

std::vector<server_socket> process_sockets()
{
    return {};
}

std::vector<server_socket> sockets_connected_to(const server_endpoint &)
{
    return {};
}

void cut_sockets(const std::vector<server_socket> &) {}
#else
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

// The header gives this size as a plain number, without including sys/un.h; a platform whose
// sun_path differs fails to build here.
static_assert(server_socket_path_bytes == sizeof(sockaddr_un::sun_path));

namespace {

// False too for a descriptor closed meanwhile, as fstat then fails.
bool same_socket(int descriptor, ino_t inode)
{
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == inode;
}

// The network address of an IPv4 or IPv6 socket address; false for another family. An IPv6
// address mapped from an IPv4 one is that IPv4 address.
bool network_address_of(const sockaddr_storage &address, server_network_address &found)
{
    // Cleared first so that the 12 bytes after an IPv4 address are zero: same_address compares all
    // 16.
    found = {};
    if (address.ss_family == AF_INET) {
        const auto &ipv4 = reinterpret_cast<const sockaddr_in &>(address);
        std::memcpy(found.bytes.data(), &ipv4.sin_addr, sizeof ipv4.sin_addr);
        found.port = ntohs(ipv4.sin_port);
        return true;
    }
    if (address.ss_family != AF_INET6)
        return false;
    const auto &ipv6 = reinterpret_cast<const sockaddr_in6 &>(address);
    found.port = ntohs(ipv6.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&ipv6.sin6_addr)) {
        std::memcpy(found.bytes.data(), ipv6.sin6_addr.s6_addr + 12, 4);
        return true;
    }
    found.ipv6 = true;
    std::memcpy(found.bytes.data(), ipv6.sin6_addr.s6_addr, found.bytes.size());
    return true;
}

bool same_address(const server_network_address &a, const server_network_address &b)
{
    return a.ipv6 == b.ipv6 && a.port == b.port && a.bytes == b.bytes;
}

// A socket without a peer, such as a listening one, makes getpeername fail and matches no server.
bool peer_is(int descriptor, const server_endpoint &server)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_UNIX) {
        if (server.local_path.empty())
            return false;
        const auto &local = reinterpret_cast<const sockaddr_un &>(peer);
        // Only the bytes the kernel reported count as path. An unnamed peer reports just the
        // family, which leaves 0 bytes, and strnlen then gives 0, never the length of the
        // non-empty local_path. The bound also covers a path that fills sun_path with no
        // terminating zero.
        const size_t path_bytes =
            length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
        return strnlen(local.sun_path, path_bytes) == server.local_path.size() &&
               std::memcmp(local.sun_path, server.local_path.data(), server.local_path.size()) == 0;
    }
    server_network_address address;
    return network_address_of(peer, address) &&
           std::any_of(server.network.begin(), server.network.end(),
                       [&address](const server_network_address &listed) { return same_address(listed, address); });
}

// The process's sockets for which `wanted(descriptor)` holds, in descriptor order.
template <typename Wanted>
std::vector<server_socket> sockets_where(Wanted wanted)
{
    std::vector<server_socket> found;
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return found;
    // The directory's own descriptor appears in the listing, but is closed before the result is
    // used.
    const int listing = dirfd(folder);
    while (const dirent *entry = readdir(folder)) {
        char *end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which hold no number.
        if (end == entry->d_name || *end != '\0' || descriptor == listing)
            continue;
        struct stat status {};
        // Another thread may close a descriptor after it was listed; fstat then fails and the
        // entry is passed over.
        if (fstat(static_cast<int>(descriptor), &status) != 0 || !S_ISSOCK(status.st_mode) ||
            !wanted(static_cast<int>(descriptor)))
            continue;
        found.push_back({static_cast<int>(descriptor), status.st_ino});
    }
    closedir(folder);
    // readdir promises no order.
    std::sort(found.begin(), found.end(),
              [](const server_socket &a, const server_socket &b) { return a.descriptor < b.descriptor; });
    return found;
}

} // namespace

server_endpoint network_server_endpoint(const std::string &host, uint16_t port)
{
    server_endpoint endpoint;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return endpoint;
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        sockaddr_storage storage{};
        if (entry->ai_addrlen > sizeof storage)
            continue;
        std::memcpy(&storage, entry->ai_addr, entry->ai_addrlen);
        server_network_address address;
        if (!network_address_of(storage, address))
            continue;
        // No service name was given to the lookup, so the port is filled in here, before the
        // comparison: two entries that give the same address are then stored once.
        address.port = port;
        if (std::none_of(endpoint.network.begin(), endpoint.network.end(),
                         [&address](const server_network_address &listed) { return same_address(listed, address); }))
            endpoint.network.push_back(address);
    }
    freeaddrinfo(found);
    return endpoint;
}

std::vector<server_socket> process_sockets()
{
    // No peer is asked for, so unconnected and listening sockets are included.
    return sockets_where([](int) { return true; });
}

std::vector<server_socket> sockets_connected_to(const server_endpoint &server)
{
    if (server.empty())
        return {};
    return sockets_where([&server](int descriptor) { return peer_is(descriptor, server); });
}

void cut_sockets(const std::vector<server_socket> &sockets)
{
    for (const server_socket &socket : sockets)
        if (same_socket(socket.descriptor, socket.inode))
            shutdown(socket.descriptor, SHUT_RDWR);
}
#endif

std::vector<server_socket> sockets_added(const std::vector<server_socket> &before,
                                         const std::vector<server_socket> &after)
{
    // Both fields must match for a socket to count as old: descriptor 7 with inode 100 before and
    // inode 205 after is a new socket. One that closed in between is not reported, and the order
    // of `after` is kept.
    std::vector<server_socket> added;
    for (const server_socket &socket : after)
        if (std::none_of(before.begin(), before.end(), [&socket](const server_socket &old) {
                return old.descriptor == socket.descriptor && old.inode == socket.inode;
            }))
            added.push_back(socket);
    return added;
}
