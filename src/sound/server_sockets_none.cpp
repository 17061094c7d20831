// Where no sound server is reached through a socket of the process (WinMM): no socket is found,
// and there is none to cut.
#include "sound/server_sockets.h"

std::vector<server_socket> sockets_connected_to(const std::string &)
{
    return {};
}

std::vector<server_socket> sockets_added(const std::vector<server_socket> &, const std::vector<server_socket> &after)
{
    return after;
}

void cut_sockets(const std::vector<server_socket> &) {}
