// Opens held by a peer that takes the connection and never sends (the open would wait its whole
// time-out): SSCancelOpen of the open's callback user and SSUninit cut them short, and nothing else.
#include "MediaFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using namespace sstest;

namespace {

using Clock = std::chrono::steady_clock;

// Far below the 10 s open time-out, with room for a loaded machine.
constexpr int kCutMs = 5000;
constexpr int kNoAnswer = -1;

// A listener on 127.0.0.1 that never accepts: the kernel completes the connection and no byte comes.
class SilentPeer {
public:
    SilentPeer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentPeer() {
        if (fd_ >= 0) close(fd_);
    }
    std::string Url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Connections made to port on 127.0.0.1 and held open, from the kernel's table.
int ConnectionsTo(int port) {
    int n = 0;
    const std::string text = zvtest::ReadFile("/proc/net/tcp");
    size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t next = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        unsigned localPort = 0, remotePort = 0, state = 0;
        if (std::sscanf(line.c_str(), "%*d: %*x:%x %*x:%x %x", &localPort, &remotePort, &state) == 3 &&
            state == 1 && int(remotePort) == port)
            ++n;
    }
    return n;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(OpenCut, ACancelOrTheUninitEndsAnOpenHeldByASilentPeer) {
    Recorder held, other;
    const struct {
        const char* name;
        int (*cut)(void* user);
    } rows[] = {
        {"SSCancelOpen of its user", [](void* user) { return SSCancelOpen(user); }},
        {"SSUninit", [](void*) { return SSUninit(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SSInit(), SS_OK);
        EXPECT_EQ(SSCancelOpen(&held), SS_ERR_HANDLE) << "nothing is opening yet";
        SilentPeer peer;
        ASSERT_GT(peer.port(), 0);
        std::atomic<int> answer{kNoAnswer};
        std::atomic<long long> openMs{0};
        int stream = 0, type = 0;
        std::thread opener([&] {
            const auto start = Clock::now();
            answer = SSOpen(peer.Url().c_str(), &stream, &Recorder::OnPacket, &held, &type, 0, 0);
            openMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        });
        // The library connects inside its open: once the peer holds the connection, the open is out.
        EXPECT_TRUE(WaitFor([&] { return ConnectionsTo(peer.port()) > 0; }, 30000));
        EXPECT_EQ(SSCancelOpen(&other), SS_ERR_HANDLE) << "another user's cancel leaves it";
        const auto cutAt = Clock::now();
        EXPECT_EQ(row.cut(&held), SS_OK);
        opener.join();
        const auto sinceCut = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cutAt).count();
        EXPECT_EQ(answer.load(), SS_ERR_OPEN);
        EXPECT_EQ(stream, 0);
        EXPECT_LT(sinceCut, kCutMs) << "the open ran " << openMs.load() << " ms";
        EXPECT_EQ(held.PacketCount(), 0u);
        EXPECT_EQ(SSCancelOpen(&held), SS_ERR_HANDLE) << "the cut open is gone";
        SSUninit();
    }
}

}  // namespace
