#include "UVCommon.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {
bool ToAddress(const sockaddr_storage& ss, TcpAddress* out) {
    if (ss.ss_family != AF_INET) return false;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&ss);
    if (uv_ip4_name(in, out->ip, sizeof(out->ip)) != 0) return false;
    out->port = ntohs(in->sin_port);
    return true;
}
}  // namespace

void UVCommonReadAddresses(uv_tcp_t* tcp, TcpAddress* local, TcpAddress* peer) {
    sockaddr_storage ss{};
    int len = sizeof(ss);
    if (uv_tcp_getsockname(tcp, reinterpret_cast<sockaddr*>(&ss), &len) != 0 || !ToAddress(ss, local))
        fputs("get local name error...", stderr);
    ss = {};
    len = sizeof(ss);
    if (uv_tcp_getpeername(tcp, reinterpret_cast<sockaddr*>(&ss), &len) != 0 || !ToAddress(ss, peer))
        fputs("get peer name error...", stderr);
}

void UVCommonSetAddress(TcpAddress* address, const char* ip, int port) {
    snprintf(address->ip, sizeof(address->ip), "%s", ip ? ip : "");
    address->port = port;
}
