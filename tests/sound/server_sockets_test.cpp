// The sockets connected to a server: found by the server's local socket path or by its TCP port
// on its addresses, told apart from those made before, and cut so that the server side reads the
// end, while a descriptor that has come to hold another socket since is left alone.
#include "sound/server_sockets.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening local socket at `path`, and connections to it.
class local_server {
public:
    explicit local_server(const std::string &path) : path_(path)
    {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = address_of(path);
        EXPECT_EQ(bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 8), 0);
    }
    ~local_server() { close(listener_); }

    // A client connected to the server, and the server's end of that connection.
    int connect_client(int &server_end) const
    {
        const int client = socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = address_of(path_);
        EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        server_end = accept(listener_, nullptr, nullptr);
        return client;
    }

private:
    static sockaddr_un address_of(const std::string &path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }

    std::string path_;
    int listener_ = -1;
};

server_endpoint local_endpoint(const std::string &path)
{
    server_endpoint endpoint;
    endpoint.local_path = path;
    return endpoint;
}

// A listening TCP socket on 127.0.0.1 at a port of the system's choosing, and connections to it
// over IPv4 or as an IPv6 socket to the IPv4 address mapped into IPv6.
class loopback_server {
public:
    loopback_server()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 8), 0);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~loopback_server() { close(listener_); }
    uint16_t port() const { return port_; }

    int connect_client(bool mapped_ipv6, int &server_end) const
    {
        int client = -1;
        if (mapped_ipv6) {
            client = socket(AF_INET6, SOCK_STREAM, 0);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port_);
            inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
            EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        } else {
            client = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        }
        server_end = accept(listener_, nullptr, nullptr);
        return client;
    }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
};

// Whether the server's end of a connection reads the end of it now.
bool reads_the_end(int server_end)
{
    char byte = 0;
    return recv(server_end, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(ServerSockets, FindsTheConnectionsToOneServerAndCutsTheNewOnes)
{
    const temp_dir folder;
    const local_server server(folder.file("native"));
    const local_server other(folder.file("other"));
    int kept_end = -1, new_end = -1, other_end = -1;
    const int kept = server.connect_client(kept_end);
    const int to_other = other.connect_client(other_end);

    const std::vector<server_socket> before = sockets_connected_to(local_endpoint(folder.file("native")));
    ASSERT_EQ(before.size(), 1u) << "the other server's connection and the server's own ends are not it";
    EXPECT_EQ(before[0].descriptor, kept);
    const int added = server.connect_client(new_end);
    const std::vector<server_socket> cut = sockets_added(before, sockets_connected_to(local_endpoint(folder.file("native"))));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].descriptor, added);
    EXPECT_TRUE(sockets_connected_to(server_endpoint()).empty());

    cut_sockets(cut);
    EXPECT_TRUE(reads_the_end(new_end)) << "the cut connection";
    EXPECT_FALSE(reads_the_end(kept_end)) << "the connection made before";
    EXPECT_FALSE(reads_the_end(other_end));
    for (const int descriptor : {kept, to_other, added, kept_end, new_end, other_end})
        close(descriptor);
}

TEST(ServerSockets, LeavesADescriptorThatHoldsAnotherSocketSince)
{
    const temp_dir folder;
    const local_server server(folder.file("native"));
    int first_end = -1, second_end = -1;
    const int first = server.connect_client(first_end);
    const std::vector<server_socket> found = sockets_connected_to(local_endpoint(folder.file("native")));
    ASSERT_EQ(found.size(), 1u);

    // The connection closes, and its descriptor number goes to a new connection.
    close(first);
    const int second = server.connect_client(second_end);
    ASSERT_EQ(second, first) << "the lowest free descriptor is taken again";
    cut_sockets(found);
    EXPECT_FALSE(reads_the_end(second_end)) << "the new connection is not the one found";
    for (const int descriptor : {second, first_end, second_end})
        close(descriptor);
}

// A server reached over TCP has no local socket: its connections are the ones whose peer is its
// port on one of its addresses, whichever way the host was named and the socket made.
TEST(ServerSockets, FindsTheConnectionsToATcpServerByItsAddressAndPort)
{
    const loopback_server server;
    const loopback_server other;
    int ipv4_end = -1, mapped_end = -1, other_end = -1;
    const std::vector<server_socket> before = process_sockets();
    const int ipv4 = server.connect_client(false, ipv4_end);
    const int mapped = server.connect_client(true, mapped_end);
    const int to_other = other.connect_client(false, other_end);

    struct named_host {
        const char *host;
        uint16_t port;
        std::vector<int> found;
    };
    const named_host hosts[] = {
        {"127.0.0.1", server.port(), {ipv4, mapped}},
        {"localhost", server.port(), {ipv4, mapped}},
        {"::ffff:127.0.0.1", server.port(), {ipv4, mapped}},
        {"127.0.0.1", other.port(), {to_other}},
        {"127.0.0.2", server.port(), {}},
        {"::1", server.port(), {}},
    };
    for (const named_host &named : hosts) {
        const server_endpoint endpoint = network_server_endpoint(named.host, named.port);
        EXPECT_FALSE(endpoint.empty()) << named.host;
        std::vector<int> found;
        for (const server_socket &socket : sockets_added(before, sockets_connected_to(endpoint)))
            found.push_back(socket.descriptor);
        EXPECT_EQ(found, named.found) << named.host << " port " << named.port;
    }
    EXPECT_TRUE(network_server_endpoint("", server.port()).empty());

    cut_sockets(sockets_connected_to(network_server_endpoint("127.0.0.1", server.port())));
    EXPECT_TRUE(reads_the_end(ipv4_end));
    EXPECT_TRUE(reads_the_end(mapped_end));
    EXPECT_FALSE(reads_the_end(other_end)) << "another server's connection";
    for (const int descriptor : {ipv4, mapped, to_other, ipv4_end, mapped_end, other_end})
        close(descriptor);
}

} // namespace
