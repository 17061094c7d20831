// The sockets connected to a server's local socket: found by the server's path, told apart from
// those made before, and cut so that the server side reads the end, while a descriptor that has
// come to hold another socket since is left alone.
#include "sound/server_sockets.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

    const std::vector<server_socket> before = sockets_connected_to(folder.file("native"));
    ASSERT_EQ(before.size(), 1u) << "the other server's connection and the server's own ends are not it";
    EXPECT_EQ(before[0].descriptor, kept);
    const int added = server.connect_client(new_end);
    const std::vector<server_socket> cut = sockets_added(before, sockets_connected_to(folder.file("native")));
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].descriptor, added);
    EXPECT_TRUE(sockets_connected_to("").empty());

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
    const std::vector<server_socket> found = sockets_connected_to(folder.file("native"));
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

} // namespace
