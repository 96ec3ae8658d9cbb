// A program that uses the message stack as a host does and returns from main: what it prints at
// exit is the number of threads then beyond those before its first use (none may be left).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "CommonStack.h"
#include "exit_thread_count.h"

int main() {
    zvtest::PrintExtraThreadsAtExit();
    // A listener of our own: the connect completes from its backlog.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 2;
    CommonStackHandle stack = CommonStackInit(2, 1 << 20);
    if (!stack) return 3;
    CommonClient* client = CommonStackCreateCommonClient(stack, nullptr);
    if (!client) return 4;
    client->SetRcvMsgCallback([](int, const CommonStackMsgInfo*, const CommonStackMessage*, void*) {}, nullptr);
    client->SetEventCallback([](int, int, void*, void*) {}, nullptr);
    const int rc = client->Connect("127.0.0.1", ntohs(a.sin_port));
    std::printf("connect %d\n", rc);
    std::fflush(stdout);
    CommonStackDestroyCommonClient(client);
    CommonStackUninit(stack);
    close(fd);
    return rc == COMMONSTACK_OK ? 0 : 5;
}
