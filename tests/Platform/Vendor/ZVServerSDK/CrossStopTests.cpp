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

// A host's context for one delivery (a stream or a talk), as a host keeps it: what a callback uses
// may be freed once the stop that ends the delivery has returned.
struct Host {
    std::atomic<int> handle{0};
    std::atomic<int> calls{0}, inside{0};
    std::atomic<bool> ended{false};  // an end that covers this delivery returned
    std::atomic<int> late{0};        // callbacks begun after that
    std::atomic<bool> enteredAtEnd{false};
    std::function<void(Host&)> first;  // run in the first callback
    std::atomic<bool> firstDone{false};
    int holdMs = 0;  // every callback lasts this long
};

void EnterHost(Host& h) {
    if (h.ended.load()) ++h.late;
    ++h.inside;
    ++h.calls;
    if (h.first && !h.firstDone.exchange(true)) h.first(h);
    if (h.holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(h.holdMs));
    --h.inside;
}
void OnHostPacket(int, SS_PACKET_INFO, const char*, int, void* user) {
    EnterHost(*static_cast<Host*>(user));
}
void OnHostTalk(int, const char*, int, void* user) {
    EnterHost(*static_cast<Host*>(user));
}

// An end that returned: what it covers is quiet now, and stays so.
void MarkEnded(Host& h) {
    if (h.inside.load()) h.enteredAtEnd = true;
    h.ended = true;
}

// The library's calls the rows below use, with a login and the way to make a delivery of either
// kind, and to tell whether its handle is still in the tables.
struct Api {
    decltype(&SSInit) init;
    decltype(&SSUninit) uninit;
    decltype(&SSLogin) login;
    decltype(&SSOpen) open;
    decltype(&SSPlay) play;
    decltype(&SSClose) close;
    decltype(&SSStartVoiceTalk) start;
    decltype(&SSSendVoiceData) send;
    decltype(&SSStopTalk) stopTalk;

    explicit Api(OwnCopy& lib)
        : init(SS(lib, SSInit)),
          uninit(SS(lib, SSUninit)),
          login(SS(lib, SSLogin)),
          open(SS(lib, SSOpen)),
          play(SS(lib, SSPlay)),
          close(SS(lib, SSClose)),
          start(SS(lib, SSStartVoiceTalk)),
          send(SS(lib, SSSendVoiceData)),
          stopTalk(SS(lib, SSStopTalk)) {}

    int Login() const {
        SS_LOGIN_INFO account{};
        std::strcpy(account.szAddress, "127.0.0.1");
        std::strcpy(account.szUserName, "u");
        std::strcpy(account.szPassword, "p");
        int server = 0;
        return login(&server, &account) == SS_OK ? server : 0;
    }
    // A playing stream, or a talk with `echoes` blocks on their way back.
    int Begin(bool talk, const std::string& url, int server, Host& h, int echoes) const {
        int handle = 0;
        if (talk) {
            SS_TALK_INFO info{};
            info.iAudioType = 779;
            SS_TALK_CODEC codec{};
            if (int rc = start(server, &handle, &info, &codec, &OnHostTalk, &h, nullptr)) return rc;
            h.handle = handle;
            for (int i = 0; i < echoes; ++i)
                if (int rc = send(handle, "abcd", 4)) return rc;
            return SS_OK;
        }
        int type = 0;
        if (int rc = open(url.c_str(), &handle, &OnHostPacket, &h, &type, 0, 0)) return rc;
        h.handle = handle;
        return play(handle);
    }
    // Whether the handle is out of the tables: a stream known plays already, a talk known echoes.
    bool Unknown(bool talk, int handle) const {
        return (talk ? send(handle, "x", 1) : play(handle)) == SS_ERR_HANDLE;
    }
    int Stop(bool talk, int handle) const { return talk ? stopTalk(handle) : close(handle); }
};

// Two deliveries, a and b. An Uninit begins, takes both out of the tables and is held up in one
// callback; meanwhile a host thread asks a second end. That end returns only once what it ends is
// quiet, as it would alone: a close of b once b's callbacks are over (answering, as ever, that the
// handle is no longer the caller's), a second Uninit once every callback of the side is.
TEST(CrossStop, AnEndBesideAnUninitReturnsOnceWhatItEndsIsQuiet) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    zvtest::TempDir dir;
    zvtest::ChildProcess peer;
    const std::string url = ServeClip(dir, peer);
    ASSERT_FALSE(url.empty());

    OwnCopy lib;
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    const Api api(lib);
    ASSERT_FALSE(HasFailure());
    const int threadsBefore = zvtest::ThreadCount();

    enum class Second { CloseB, Uninit };
    const struct {
        const char* name;
        bool talks;
        // The first Uninit runs in a's first callback and is held up in b's (stopped before a);
        // otherwise it runs on a host thread and is held up in a's.
        bool firstInCallback;
        Second second;
    } rows[] = {
        {"a stream's close beside an Uninit that holds it", false, false, Second::CloseB},
        {"a talk's stop beside an Uninit that holds it", true, false, Second::CloseB},
        {"an Uninit beside an Uninit on another host thread", false, false, Second::Uninit},
        {"a host's Uninit beside an Uninit from a stream's callback", false, true, Second::Uninit},
        {"a host's Uninit beside an Uninit from a talk's echo", true, true, Second::Uninit},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(api.init(), SS_OK);
        const int server = row.talks ? api.Login() : 0;
        ASSERT_TRUE(!row.talks || server != 0);
        Host a, b;
        Host& held = row.firstInCallback ? b : a;
        std::atomic<bool> release{false}, firstBegun{false}, firstReturned{false};
        held.first = [&](Host&) { WaitUntil([&] { return release.load(); }, kSettleMs); };
        // The one still running beside the held one calls back on, for longer than the row takes.
        if (!row.firstInCallback) b.holdMs = 20;
        if (row.firstInCallback)
            a.first = [&](Host&) {
                WaitUntil([&] { return b.inside.load() > 0; }, kSettleMs);
                firstBegun = true;
                api.uninit();
                firstReturned = true;
            };
        // The held one is the older: the first Uninit stops it before the other.
        Host& other = &held == &a ? b : a;
        ASSERT_EQ(api.Begin(row.talks, url, server, held, &held == &b ? 100 : 1), SS_OK);
        ASSERT_EQ(api.Begin(row.talks, url, server, other, &other == &b ? 100 : 1), SS_OK);
        std::thread first;
        if (!row.firstInCallback) {
            ASSERT_TRUE(WaitUntil([&] { return a.inside.load() > 0 && b.calls.load() > 0; }, kSettleMs));
            first = std::thread([&] {
                firstBegun = true;
                api.uninit();
                firstReturned = true;
            });
        }
        // The first Uninit has emptied the tables and is held up.
        EXPECT_TRUE(WaitUntil([&] { return firstBegun.load() && api.Unknown(row.talks, b.handle.load()); },
                              kSettleMs));
        std::atomic<bool> secondReturned{false};
        std::atomic<int> answer{-1};
        std::thread second([&] {
            answer = row.second == Second::CloseB ? api.Stop(row.talks, b.handle.load()) : api.uninit();
            MarkEnded(b);
            if (row.second == Second::Uninit) MarkEnded(a);
            secondReturned = true;
        });
        // Long enough for callbacks of what the second end covers to show, were it to return early.
        WaitUntil([&] { return secondReturned.load() && b.late.load() > 0; }, 500);
        release = true;
        second.join();
        if (first.joinable()) first.join();
        EXPECT_TRUE(WaitUntil([&] { return firstReturned.load(); }, kSettleMs));
        EXPECT_EQ(answer.load(), row.second == Second::CloseB ? SS_ERR_HANDLE : SS_OK);
        EXPECT_FALSE(b.enteredAtEnd.load()) << "the second end returned while b's callback ran";
        EXPECT_EQ(b.late.load(), 0) << "callbacks of b after the second end returned";
        if (row.second == Second::Uninit) {
            EXPECT_FALSE(a.enteredAtEnd.load()) << "the second Uninit returned while a's callback ran";
            EXPECT_EQ(a.late.load(), 0) << "callbacks of a after the second Uninit returned";
        }
        // Both went with the side's end.
        EXPECT_EQ(api.Stop(row.talks, a.handle.load()), SS_ERR_HANDLE);
        EXPECT_EQ(api.Stop(row.talks, b.handle.load()), SS_ERR_HANDLE);
    }
    peer.Stop();
    EXPECT_TRUE(WaitUntil([&] { return zvtest::ThreadCount() <= threadsBefore; }, kSettleMs))
        << zvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

// A callback stops its own delivery and runs on a little; a host thread ends the side at any moment
// around that stop. The end returns only once that callback is over, whether it found the delivery
// in its table or the stop had taken it out.
TEST(CrossStop, AnUninitBesideAnOwnStopWaitsForThatCallback) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    zvtest::TempDir dir;
    zvtest::ChildProcess peer;
    const std::string url = ServeClip(dir, peer);
    ASSERT_FALSE(url.empty());

    OwnCopy lib;
    ASSERT_TRUE(lib.Loaded()) << dlerror();
    const Api api(lib);
    ASSERT_FALSE(HasFailure());
    const int threadsBefore = zvtest::ThreadCount();

    const struct {
        const char* name;
        bool talk;
        int rounds;
    } rows[] = {
        {"a talk's echo stops its talk", true, 300},
        {"a stream's callback closes its stream", false, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int early = 0;
        // A slow build or a loaded machine runs fewer rounds rather than longer.
        const auto rowEnd = Clock::now() + std::chrono::seconds(15);
        for (int round = 0; round < row.rounds && Clock::now() < rowEnd; ++round) {
            ASSERT_EQ(api.init(), SS_OK);
            const int server = row.talk ? api.Login() : 0;
            ASSERT_TRUE(!row.talk || server != 0);
            Host h;
            std::atomic<bool> go{false};
            h.first = [&](Host& self) {
                go = true;
                api.Stop(row.talk, self.handle.load());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            };
            ASSERT_EQ(api.Begin(row.talk, url, server, h, 1), SS_OK);
            // Without a pause: the moment of the own stop is what is tried.
            const auto giveUp = Clock::now() + std::chrono::milliseconds(kSettleMs);
            while (!go.load() && Clock::now() < giveUp) {
            }
            ASSERT_TRUE(go.load());
            // Spread over the own stop, from before it takes the delivery out to after.
            for (std::atomic<int> spin{0}; spin.load(std::memory_order_relaxed) < (round % 64) * 50;)
                spin.fetch_add(1, std::memory_order_relaxed);
            EXPECT_EQ(api.uninit(), SS_OK);
            if (h.inside.load()) ++early;
            EXPECT_TRUE(WaitUntil([&] { return h.inside.load() == 0; }, kSettleMs));
        }
        EXPECT_EQ(early, 0) << "rounds whose Uninit returned while the callback that stopped its own "
                               "delivery still ran";
    }
    peer.Stop();
    EXPECT_TRUE(WaitUntil([&] { return zvtest::ThreadCount() <= threadsBefore; }, kSettleMs))
        << zvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

}  // namespace cross_stop
}  // namespace
