// Where the server that libpulse connected to listens, from the server string it gives
// (pa_context_get_server): "unix:PATH" or a bare absolute path is a local socket; "tcp:",
// "tcp4:" and "tcp6:" (or no prefix at all) a TCP server at HOST, HOST:PORT, [IPV6] or
// [IPV6]:PORT, on the protocol's port 4713 when none is given. A leading "{machine id}" is left
// out, as libpulse does.
#pragma once

#include "sound/server_sockets.h"

#include <string>

server_endpoint pulse_server_endpoint(const std::string &server);
