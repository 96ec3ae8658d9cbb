// Ends that meet other work of the library: talks started on host threads while the stream side
// ends and starts again, and deliveries (of streams, of talks) whose callbacks close one another.
// Nothing crashes or hangs, every close returns, and no talk or thread is left after the end.
#include "MediaFixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace cross_stop {

using Clock = std::chrono::steady_clock;

// Bounds against hangs, not timing checks.
constexpr int kSettleMs = 20000;

bool WaitUntil(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The library's copy in a folder of its own, with a mapping file that takes one stream-side login.
class OwnCopy {
public:
    OwnCopy() {
        const std::string copy = dir_.File("libZVServerSDK.so");
        zvtest::WriteFile(copy, zvtest::ReadFile(ZV_TEST_BIN_DIR "/libZVServerSDK.so"));
        zvtest::WriteFile(
            dir_.File("ZVServerSDK.json"),
            R"({"stream": {"servers": [{"address": "127.0.0.1", "user": "u", "password": "p"}]}})");
        module_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Left loaded, as the client core leaves it: its tables live until the process ends.
    }
    template <class F>
    F Get(const char* name) {
        void* f = module_ ? dlsym(module_, name) : nullptr;
        EXPECT_NE(f, nullptr) << name;
        return reinterpret_cast<F>(f);
    }
    bool Loaded() const { return module_ != nullptr; }

private:
    zvtest::TempDir dir_;
    void* module_ = nullptr;
};
#define SS(copy, name) (copy).Get<decltype(&name)>(#name)

void NoTalkAudio(int, const char*, int, void*) {}

TEST(CrossStop, TalkStartsBesideTheUninitLeaveNoTalkRunning) {
    OwnCopy lib;
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    auto init = SS(lib, SSInit);
    auto uninit = SS(lib, SSUninit);
    auto login = SS(lib, SSLogin);
    auto start = SS(lib, SSStartVoiceTalk);
    auto send = SS(lib, SSSendVoiceData);
    auto stopTalk = SS(lib, SSStopTalk);
    ASSERT_FALSE(HasFailure());
    const int threadsBefore = zvtest::ThreadCount();

    SS_LOGIN_INFO account{};
    std::strcpy(account.szAddress, "127.0.0.1");
    std::strcpy(account.szUserName, "u");
    std::strcpy(account.szPassword, "p");
    SS_TALK_INFO info{};
    info.iAudioType = 779;

    constexpr int kHosts = 4;
    // A host keeps its latest talks running and stops the older ones: a talk that got in after an
    // Uninit is one of the latest and still there to be seen.
    constexpr size_t kKept = 4;
    for (int round = 0; round < 60 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(init(), SS_OK);
        int server = 0;
        ASSERT_EQ(login(&server, &account), SS_OK);
        std::atomic<bool> stop{false};
        std::atomic<int> started{0};
        std::vector<std::vector<int>> kept(kHosts);
        std::vector<std::thread> hosts;
        for (int h = 0; h < kHosts; ++h)
            hosts.emplace_back([&, h] {
                while (!stop.load()) {
                    int talk = 0;
                    SS_TALK_CODEC codec{};
                    if (start(server, &talk, &info, &codec, &NoTalkAudio, nullptr, nullptr) != SS_OK)
                        continue;
                    ++started;
                    kept[h].push_back(talk);
                    if (kept[h].size() > kKept) {
                        stopTalk(kept[h].front());
                        kept[h].erase(kept[h].begin());
                    }
                }
            });
        EXPECT_TRUE(WaitUntil([&] { return started.load() >= kHosts; }, kSettleMs));
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 10)));
        EXPECT_EQ(uninit(), SS_OK);
        stop = true;
        for (auto& t : hosts) t.join();
        // Every talk went with the Uninit: none is known and none echoes.
        for (const auto& talks : kept) {
            for (int talk : talks) {
                EXPECT_EQ(send(talk, "x", 1), SS_ERR_HANDLE) << "talk " << talk << " outlived the Uninit";
            }
        }
    }
    EXPECT_TRUE(WaitUntil([&] { return zvtest::ThreadCount() <= threadsBefore; }, kSettleMs))
        << zvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

// A 2 s clip served by a local peer to every connection, held until the client goes; the stream's
// address, or "" (with the test failed) when the peer did not start.
std::string ServeClip(const zvtest::TempDir& dir, zvtest::ChildProcess& peer) {
    const std::string clip = dir.File("live.ts");
    const zvtest::ProcessResult made = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=2:size=160x120:rate=25",
         "-c:v", "libx264", "-g", "5", "-pix_fmt", "yuv420p", "-f", "mpegts", clip});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    if (made.exitCode != 0) return "";
    const int port = peer.StartServer({"/usr/bin/python3", "-c", R"(
import socket, sys, threading
data = open(sys.argv[1], "rb").read()
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
def serve(c):
    try:
        c.sendall(data)
        while c.recv(4096):
            pass
    except OSError:
        pass
    c.close()
while True:
    c = s.accept()[0]
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)",
                                       clip});
    if (port <= 0) {
        ADD_FAILURE() << "the peer did not start";
        return "";
    }
    return "tcp://127.0.0.1:" + std::to_string(port);
}

// Two deliveries whose first callbacks meet and then each close the other. Both closes return; a
// hang cannot be undone inside the process, so it ends the test program.
struct Pair {
    std::function<int(int)> close;
    std::atomic<int> handles[2] = {{0}, {0}};
    std::atomic<int> entered{0};
    std::atomic<bool> acted[2] = {{false}, {false}};
    std::atomic<int> answers[2] = {{-1}, {-1}};
    std::atomic<int> closed{0};
};
struct Side {
    Pair* pair;
    int index;
};

void CloseTheOther(Side& side) {
    Pair& p = *side.pair;
    if (p.acted[side.index].exchange(true)) return;
    ++p.entered;
    // Both callbacks under way before either closes (bounded: one alone closes the other anyway).
    WaitUntil([&] { return p.entered.load() >= 2; }, 5000);
    const int other = p.handles[1 - side.index].load();
    p.answers[side.index] = p.close(other);
    ++p.closed;
}

void OnStreamPacket(int, SS_PACKET_INFO, const char*, int, void* user) {
    CloseTheOther(*static_cast<Side*>(user));
}
void OnTalkAudio(int, const char*, int, void* user) {
    CloseTheOther(*static_cast<Side*>(user));
}

void ExpectBothClosed(Pair& p, const char* what) {
    if (!WaitUntil([&] { return p.closed.load() == 2; }, kSettleMs)) {
        std::fprintf(stderr, "%s: the closes from each other's callbacks never returned\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_EQ(p.answers[0].load(), SS_OK);
    EXPECT_EQ(p.answers[1].load(), SS_OK);
}

TEST(CrossStop, DeliveriesWhoseCallbacksCloseEachOtherAllReturn) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    zvtest::TempDir dir;
    zvtest::ChildProcess peer;
    const std::string url = ServeClip(dir, peer);
    ASSERT_FALSE(url.empty());

    OwnCopy lib;
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    auto init = SS(lib, SSInit);
    auto uninit = SS(lib, SSUninit);
    auto login = SS(lib, SSLogin);
    auto open = SS(lib, SSOpen);
    auto play = SS(lib, SSPlay);
    auto closeStream = SS(lib, SSClose);
    auto start = SS(lib, SSStartVoiceTalk);
    auto send = SS(lib, SSSendVoiceData);
    auto stopTalk = SS(lib, SSStopTalk);
    ASSERT_FALSE(HasFailure());
    const int threadsBefore = zvtest::ThreadCount();

    const struct {
        const char* name;
        // Makes both deliveries of the pair (handles and callbacks) and starts them.
        std::function<void(Pair&, Side (&)[2])> begin;
        std::function<int(int)> close;
    } rows[] = {
        {"two live streams",
         [&](Pair& p, Side(&sides)[2]) {
             for (int i = 0; i < 2; ++i) {
                 int stream = 0, type = 0;
                 ASSERT_EQ(open(url.c_str(), &stream, &OnStreamPacket, &sides[i], &type, 0, 0), SS_OK);
                 p.handles[i] = stream;
             }
             for (int i = 0; i < 2; ++i) ASSERT_EQ(play(p.handles[i].load()), SS_OK);
         },
         [&](int stream) { return closeStream(stream); }},
        {"two voice talks",
         [&](Pair& p, Side(&sides)[2]) {
             SS_LOGIN_INFO account{};
             std::strcpy(account.szAddress, "127.0.0.1");
             std::strcpy(account.szUserName, "u");
             std::strcpy(account.szPassword, "p");
             int server = 0;
             ASSERT_EQ(login(&server, &account), SS_OK);
             SS_TALK_INFO info{};
             info.iAudioType = 779;
             for (int i = 0; i < 2; ++i) {
                 int talk = 0;
                 SS_TALK_CODEC codec{};
                 ASSERT_EQ(start(server, &talk, &info, &codec, &OnTalkAudio, &sides[i], nullptr), SS_OK);
                 p.handles[i] = talk;
             }
             // Each echo comes back on its talk's own thread.
             for (int i = 0; i < 2; ++i) ASSERT_EQ(send(p.handles[i].load(), "abcd", 4), SS_OK);
         },
         [&](int talk) { return stopTalk(talk); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < 5 && !HasFailure(); ++round) {
            ASSERT_EQ(init(), SS_OK);
            Pair pair;
            pair.close = row.close;
            Side sides[2] = {{&pair, 0}, {&pair, 1}};
            row.begin(pair, sides);
            if (HasFatalFailure()) {
                uninit();
                return;
            }
            ExpectBothClosed(pair, row.name);
            // Neither is known any more.
            EXPECT_EQ(row.close(pair.handles[0].load()), SS_ERR_HANDLE);
            EXPECT_EQ(row.close(pair.handles[1].load()), SS_ERR_HANDLE);
            EXPECT_EQ(uninit(), SS_OK);
        }
    }
    peer.Stop();
    EXPECT_TRUE(WaitUntil([&] { return zvtest::ThreadCount() <= threadsBefore; }, kSettleMs))
        << zvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

// One delivery's callback ends another delivery (its close, or the stream side's end) while that
// one's callback is under way: the end returns only after that callback has returned, as an end
// from a host thread does, so that the host may free what the callback uses.
struct Overlap {
    std::function<int(int)> end;  // ends delivery 1 from delivery 0's callback
    std::atomic<int> handles[2] = {{0}, {0}};
    std::atomic<bool> inside{false}, closing{false}, left{false}, returned{false};
    std::atomic<bool> acted{false}, leftAtReturn{false};
    std::atomic<int> answer{-1}, late{0};
};
struct OverlapSide {
    Overlap* o;
    int index;
};

void OnOverlap(OverlapSide& side) {
    Overlap& o = *side.o;
    if (side.index == 1) {
        if (o.returned.load()) ++o.late;
        if (o.inside.exchange(true)) return;
        // Still in its first callback when the other's end comes, and some time after it.
        WaitUntil([&] { return o.closing.load(); }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        o.left = true;
        return;
    }
    if (o.acted.exchange(true)) return;
    WaitUntil([&] { return o.inside.load(); }, 5000);
    o.closing = true;
    o.answer = o.end(o.handles[1].load());
    o.leftAtReturn = o.left.load();
    o.returned = true;
}
void OnOverlapPacket(int, SS_PACKET_INFO, const char*, int, void* user) {
    OnOverlap(*static_cast<OverlapSide*>(user));
}
void OnOverlapTalk(int, const char*, int, void* user) {
    OnOverlap(*static_cast<OverlapSide*>(user));
}

TEST(CrossStop, AnEndFromAnotherDeliveryWaitsForTheEndedOnesCallback) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    zvtest::TempDir dir;
    zvtest::ChildProcess peer;
    const std::string url = ServeClip(dir, peer);
    ASSERT_FALSE(url.empty());

    OwnCopy lib;
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    auto init = SS(lib, SSInit);
    auto uninit = SS(lib, SSUninit);
    auto login = SS(lib, SSLogin);
    auto open = SS(lib, SSOpen);
    auto play = SS(lib, SSPlay);
    auto closeStream = SS(lib, SSClose);
    auto start = SS(lib, SSStartVoiceTalk);
    auto send = SS(lib, SSSendVoiceData);
    auto stopTalk = SS(lib, SSStopTalk);
    ASSERT_FALSE(HasFailure());

    const auto twoStreams = [&](Overlap& o, OverlapSide(&sides)[2]) {
        for (int i = 0; i < 2; ++i) {
            int stream = 0, type = 0;
            ASSERT_EQ(open(url.c_str(), &stream, &OnOverlapPacket, &sides[i], &type, 0, 0), SS_OK);
            o.handles[i] = stream;
        }
        for (int i = 0; i < 2; ++i) ASSERT_EQ(play(o.handles[i].load()), SS_OK);
    };
    const auto twoTalks = [&](Overlap& o, OverlapSide(&sides)[2]) {
        SS_LOGIN_INFO account{};
        std::strcpy(account.szAddress, "127.0.0.1");
        std::strcpy(account.szUserName, "u");
        std::strcpy(account.szPassword, "p");
        int server = 0;
        ASSERT_EQ(login(&server, &account), SS_OK);
        SS_TALK_INFO info{};
        info.iAudioType = 779;
        for (int i = 0; i < 2; ++i) {
            int talk = 0;
            SS_TALK_CODEC codec{};
            ASSERT_EQ(start(server, &talk, &info, &codec, &OnOverlapTalk, &sides[i], nullptr), SS_OK);
            o.handles[i] = talk;
        }
        for (int i = 0; i < 2; ++i) ASSERT_EQ(send(o.handles[i].load(), "abcd", 4), SS_OK);
    };
    const struct {
        const char* name;
        std::function<void(Overlap&, OverlapSide (&)[2])> begin;
        std::function<int(int)> end;
        bool endsTheSide;  // the library is no longer initialised after the end
    } rows[] = {
        {"a stream's callback closes another stream", twoStreams, [&](int h) { return closeStream(h); },
         false},
        {"a talk's echo stops another talk", twoTalks, [&](int h) { return stopTalk(h); }, false},
        {"a stream's callback ends the stream side", twoStreams, [&](int) { return uninit(); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(init(), SS_OK);
        Overlap o;
        o.end = row.end;
        OverlapSide sides[2] = {{&o, 0}, {&o, 1}};
        row.begin(o, sides);
        if (HasFatalFailure()) {
            uninit();
            return;
        }
        ASSERT_TRUE(WaitUntil([&] { return o.returned.load(); }, kSettleMs)) << "the end never returned";
        EXPECT_EQ(o.answer.load(), SS_OK);
        EXPECT_TRUE(o.leftAtReturn.load()) << "the end returned while the ended delivery's callback ran";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(o.late.load(), 0) << "callbacks of the ended delivery after its end";
        if (!row.endsTheSide) {
            EXPECT_EQ(row.end(o.handles[0].load()), SS_OK);
            EXPECT_EQ(uninit(), SS_OK);
        }
    }
    peer.Stop();
}

}  // namespace cross_stop
}  // namespace
