#include "sound/server_sockets.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
// Windows' sound layer (WinMM) reaches no sound server through a local socket of this process:
// there is nothing to find, and nothing to cut.
std::vector<server_socket> sockets_connected_to(const std::string &)
{
    return {};
}

void cut_sockets(const std::vector<server_socket> &) {}
#else
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

static_assert(server_socket_path_bytes == sizeof(sockaddr_un::sun_path));

namespace {

bool same_socket(int descriptor, ino_t inode)
{
    struct stat status {};
    return fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == inode;
}

bool peer_is(int descriptor, const std::string &server_path)
{
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(descriptor, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sun_family != AF_UNIX)
        return false;
    const size_t path_bytes = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    return strnlen(peer.sun_path, path_bytes) == server_path.size() &&
           std::memcmp(peer.sun_path, server_path.data(), server_path.size()) == 0;
}

} // namespace

std::vector<server_socket> sockets_connected_to(const std::string &server_path)
{
    std::vector<server_socket> found;
    if (server_path.empty())
        return found;
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return found;
    const int listing = dirfd(folder);
    while (const dirent *entry = readdir(folder)) {
        char *end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || descriptor == listing)
            continue;
        struct stat status {};
        if (fstat(static_cast<int>(descriptor), &status) != 0 || !S_ISSOCK(status.st_mode) ||
            !peer_is(static_cast<int>(descriptor), server_path))
            continue;
        found.push_back({static_cast<int>(descriptor), status.st_ino});
    }
    closedir(folder);
    std::sort(found.begin(), found.end(),
              [](const server_socket &a, const server_socket &b) { return a.descriptor < b.descriptor; });
    return found;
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
    std::vector<server_socket> added;
    for (const server_socket &socket : after)
        if (std::none_of(before.begin(), before.end(), [&socket](const server_socket &old) {
                return old.descriptor == socket.descriptor && old.inode == socket.inode;
            }))
            added.push_back(socket);
    return added;
}
