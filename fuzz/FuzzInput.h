#pragma once
// Shared by the fuzz targets: an input's pieces between its separators (every target that takes
// several messages, blocks, rows or answers from one input uses "\x1e\x1e"), and a listening
// socket on 127.0.0.1 for the targets that play a peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

inline std::vector<std::string> SplitInput(const std::string& text,
                                           const std::string& separator = "\x1e\x1e") {
    std::vector<std::string> out;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + separator.size();
    }
    return out;
}

inline std::vector<std::string> SplitInput(const uint8_t* data, size_t size) {
    return SplitInput(std::string(reinterpret_cast<const char*>(data), size));
}

// A socket listening on 127.0.0.1 at a port the system picks (*port); the target ends without one.
inline int ListenLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        abort();
    *port = ntohs(a.sin_port);
    return fd;
}
