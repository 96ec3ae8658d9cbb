// Opens held by a peer that takes the connection and never sends (the open would wait its whole
// time-out): SSCancelOpen / VODSCancelOpen of the open's callback user and SSUninit / VODSUninit cut
// them short, and nothing else.
#include "MediaFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// A listener on 127.0.0.1 that sends the whole clip to every connection at once and closes its
// side when the client does, so that an open takes only the library's own time.
class ServingPeer {
public:
    explicit ServingPeer(std::string clip) : clip_(std::move(clip)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || pipe(wake_) != 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            listen(fd_, 64) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ServingPeer() {
        if (thread_.joinable()) {
            const char b = 0;
            (void)!write(wake_[1], &b, 1);
            thread_.join();
        }
        for (int f : {fd_, wake_[0], wake_[1]})
            if (f >= 0) close(f);
    }
    int port() const { return port_; }

private:
    void Serve() {
        std::vector<int> clients;
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
            for (int c : clients) fds.push_back({c, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) break;
            for (size_t i = 2; i < fds.size(); ++i) {
                char b[512];
                if (fds[i].revents && recv(fds[i].fd, b, sizeof b, MSG_DONTWAIT) <= 0) {
                    close(fds[i].fd);
                    clients.erase(std::find(clients.begin(), clients.end(), fds[i].fd));
                }
            }
            if (fds[1].revents & POLLIN) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0) continue;
                // The clip fits the connection's buffers: sent whole before the client reads.
                (void)!send(c, clip_.data(), clip_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                clients.push_back(c);
            }
        }
        for (int c : clients) close(c);
    }

    std::string clip_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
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
    // A live stream's open and a recording's, each cut by its side's cancel of the user and by its
    // side's end.
    const auto liveOpen = [](const std::string& url, int* stream, Recorder* user) {
        int type = 0;
        return SSOpen(url.c_str(), stream, &Recorder::OnPacket, user, &type, 0, 0);
    };
    const auto vodOpen = [](const std::string& url, int* stream, Recorder* user) {
        return VODSOpen(url.c_str(), VODS_MODE_PLAYBACK, stream, &Recorder::OnPacket, user, nullptr);
    };
    const struct {
        const char* name;
        int (*init)();
        int (*uninit)();
        int (*cancel)(void* user);
        std::function<int(const std::string&, int*, Recorder*)> open;
        int (*cut)(void* user);
    } rows[] = {
        {"SSCancelOpen of its user", &SSInit, &SSUninit, &SSCancelOpen, liveOpen,
         [](void* user) { return SSCancelOpen(user); }},
        {"SSUninit", &SSInit, &SSUninit, &SSCancelOpen, liveOpen, [](void*) { return SSUninit(); }},
        {"VODSCancelOpen of its user", &VODSInit, &VODSUninit, &VODSCancelOpen, vodOpen,
         [](void* user) { return VODSCancelOpen(user); }},
        {"VODSUninit", &VODSInit, &VODSUninit, &VODSCancelOpen, vodOpen, [](void*) { return VODSUninit(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(row.init(), SS_OK);
        EXPECT_EQ(row.cancel(&held), SS_ERR_HANDLE) << "nothing is opening yet";
        SilentPeer peer;
        ASSERT_GT(peer.port(), 0);
        std::atomic<int> answer{kNoAnswer};
        std::atomic<long long> openMs{0};
        int stream = 0;
        std::thread opener([&] {
            const auto start = Clock::now();
            answer = row.open(peer.Url(), &stream, &held);
            openMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        });
        // The library connects inside its open: once the peer holds the connection, the open is out.
        EXPECT_TRUE(WaitFor([&] { return ConnectionsTo(peer.port()) > 0; }, 30000));
        EXPECT_EQ(row.cancel(&other), SS_ERR_HANDLE) << "another user's cancel leaves it";
        const auto cutAt = Clock::now();
        EXPECT_EQ(row.cut(&held), SS_OK);
        opener.join();
        const auto sinceCut = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cutAt).count();
        EXPECT_EQ(answer.load(), SS_ERR_OPEN);
        EXPECT_EQ(stream, 0);
        EXPECT_LT(sinceCut, kCutMs) << "the open ran " << openMs.load() << " ms";
        EXPECT_EQ(held.PacketCount(), 0u);
        EXPECT_EQ(row.cancel(&held), SS_ERR_HANDLE) << "the cut open is gone";
        row.uninit();
    }
    // One side's cancel leaves the other side's open.
    ASSERT_EQ(SSInit(), SS_OK);
    ASSERT_EQ(VODSInit(), SS_OK);
    SilentPeer peer;
    std::atomic<int> answer{kNoAnswer};
    int stream = 0;
    std::thread opener([&] { answer = vodOpen(peer.Url(), &stream, &held); });
    EXPECT_TRUE(WaitFor([&] { return ConnectionsTo(peer.port()) > 0; }, 30000));
    EXPECT_EQ(SSCancelOpen(&held), SS_ERR_HANDLE) << "a live cancel cuts no recording's open";
    EXPECT_EQ(VODSCancelOpen(&held), SS_OK);
    opener.join();
    EXPECT_EQ(answer.load(), SS_ERR_OPEN);
    VODSUninit();
    SSUninit();
}

// A cut that meets an open at its very start or end: the open either fails with no stream or its
// stream is one the cut did not see. An SSUninit's end leaves no stream known; a cancel that said
// it cut an open means that open failed.
TEST(OpenCut, ACutAtTheOpensStartOrEndLeavesNoStreamBehind) {
    zvtest::TempDir dir;
    const std::string clip = dir.path() + "/live.ts";
    const zvtest::ProcessResult made = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=25", "-c:v",
         "libx264", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ServingPeer peer(zvtest::ReadFile(clip));
    ASSERT_GT(peer.port(), 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(peer.port());

    // How long a whole open takes here, so that the cuts below fall about its end.
    ASSERT_EQ(SSInit(), SS_OK);
    long long openUs = 0;
    for (int i = 0; i < 3; ++i) {
        Recorder rec;
        int stream = 0, type = 0;
        const auto start = Clock::now();
        ASSERT_EQ(SSOpen(url.c_str(), &stream, &Recorder::OnPacket, &rec, &type, 0, 0), SS_OK);
        openUs += std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        EXPECT_EQ(SSClose(stream), SS_OK);
    }
    openUs /= 3;
    SSUninit();

    std::mt19937 draw(7);
    auto spin = [](long long us) {
        const auto until = Clock::now() + std::chrono::microseconds(us);
        while (Clock::now() < until) {
        }
    };
    const struct {
        const char* name;
        bool uninit;
        int rounds;
    } rows[] = {
        {"SSUninit as the open starts", true, 1500},
        {"SSCancelOpen about the open's end", false, 600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int faults = 0;
        // A slow build or a loaded machine runs fewer rounds rather than longer.
        const auto rowEnd = Clock::now() + std::chrono::seconds(15);
        for (int i = 0; i < row.rounds && faults < 3 && Clock::now() < rowEnd; ++i) {
            ASSERT_EQ(SSInit(), SS_OK);
            Recorder rec;
            std::atomic<int> answer{kNoAnswer};
            int stream = 0, type = 0;
            std::thread opener([&] { answer = SSOpen(url.c_str(), &stream, &Recorder::OnPacket, &rec, &type, 0, 0); });
            if (row.uninit) {
                spin(std::uniform_int_distribution<long long>(0, 300)(draw));
                EXPECT_EQ(SSUninit(), SS_OK);
                opener.join();
                if (answer == SS_OK && SSClose(stream) == SS_OK) {
                    ADD_FAILURE() << "round " << i << ": an open answered after SSUninit kept its stream";
                    ++faults;
                }
            } else {
                spin(std::max(0LL, openUs + std::uniform_int_distribution<long long>(-openUs / 2, openUs / 8)(draw)));
                int cut = SS_ERR_HANDLE;
                while (answer == kNoAnswer && (cut = SSCancelOpen(&rec)) != SS_OK) {
                }
                opener.join();
                if (cut == SS_OK && answer == SS_OK) {
                    ADD_FAILURE() << "round " << i << ": the cancel answered SS_OK and so did the open (SSPlay "
                                  << SSPlay(stream) << ")";
                    ++faults;
                }
                if (answer == SS_OK) {
                    EXPECT_EQ(SSClose(stream), SS_OK);
                }
                SSUninit();
            }
        }
    }
}

}  // namespace
