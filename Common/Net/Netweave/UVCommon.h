#pragma once
// Helpers over libuv shared by connections and listeners.
#include <uv.h>

#include "TcpConnection.h"

// A TCP handle seen as the base handle and as a stream (libuv's handle types share one layout).
inline uv_handle_t* AsHandle(uv_tcp_t* tcp) {
    return reinterpret_cast<uv_handle_t*>(tcp);
}
inline uv_stream_t* AsStream(uv_tcp_t* tcp) {
    return reinterpret_cast<uv_stream_t*>(tcp);
}

// Reads the socket's local and peer names as dotted IPv4 text and port. A failure prints its
// line and leaves that record as it was; the connection goes on.
void UVCommonReadAddresses(uv_tcp_t* tcp, TcpAddress* local, TcpAddress* peer);
// Copies ip (null as empty text) and port into an address record.
void UVCommonSetAddress(TcpAddress* address, const char* ip, int port);
