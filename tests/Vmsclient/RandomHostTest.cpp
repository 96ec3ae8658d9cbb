// A seeded random host of the client SDK against the platform simulator. Its main thread logs
// in (directly or through a socat relay), logs out, relogins, ends and starts the SDK again,
// has the simulator push to every link, and cuts and restores the relay's links. From inside
// every notice (lost and restored links, server events), on the thread it arrives on, it calls an
// export drawn at random: a login, a logout, a relogin, UnInit or Init. It checks that the process
// lives, that every export returns within its bound, and that no notice comes after the final
// UnInit returned.
//
// The fixed seeds run by default. One seed replays a run:
//     VmsclientRandomHostTests --seed=N        (or ZV_RANDOM_HOST_SEED=N)
// The decisions of a run are those of its seed: the k-th step of the host and the k-th notice
// draw the same actions every time; only the threads' timing differs.
#include "BMSSessionStack.h"
#include "BMSSessionStackList.h"
#include "NetPlatform.h"
#include "ROZediv_SDK.h"
#include "VmsclientError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;
using vmstest::Platform;

const std::vector<uint64_t> kSeeds = {1, 2, 3};
constexpr long long kRunMs = 6000;
constexpr int kWatchdogMs = 120000;
// A login or relogin waits up to 10 s for the platform's answer; an end waits up to 5 s for a
// notice under way. Room is left for a loaded machine and the sanitizers.
constexpr long long kRequestBoundMs = 20000;
constexpr long long kEndBoundMs = 15000;

uint64_t ReplaySeed() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(cmdline, arg, '\0'))
        if (arg.rfind("--seed=", 0) == 0) return std::strtoull(arg.c_str() + 7, nullptr, 10);
    const char* env = std::getenv("ZV_RANDOM_HOST_SEED");
    return env ? std::strtoull(env, nullptr, 10) : 0;
}

// A decision source that depends only on (seed, stream, index).
class Draw {
public:
    Draw(uint64_t seed, uint64_t stream, uint64_t index)
        : m_rng(seed * 0x9E3779B97F4A7C15ull ^ (stream << 40) ^ index) {}
    int Below(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(m_rng)); }

private:
    std::mt19937_64 m_rng;
};

class RandomHost {
public:
    RandomHost(Platform& platform, int relay, uint64_t seed) : m_p(platform), m_relay(relay), m_seed(seed) {}

    enum Action { LOGIN, LOGOUT, RELOGIN, UNINIT, INIT, ACTIONS };

    // Draws an action by weight: mostly logins and requests, now and then an end of the SDK.
    static Action Pick(Draw& draw) {
        static const int kWeights[ACTIONS] = {40, 15, 30, 7, 8};
        int at = draw.Below(100);
        for (int a = 0; a < ACTIONS; ++a) {
            if (at < kWeights[a]) return Action(a);
            at -= kWeights[a];
        }
        return LOGIN;
    }

    // Runs one export drawn by draw, timing it against its bound.
    void Call(Draw& draw, const char* where) {
        const Action action = Pick(draw);
        void* handle = PickHandle(draw);
        const auto t0 = steady_clock::now();
        int rc = 0;
        long long bound = kRequestBoundMs;
        switch (action) {
            case LOGIN: {
                void* h = nullptr;
                const int port = draw.Below(2) ? m_relay : m_p.port();
                const std::string user = "user" + std::to_string(draw.Below(3));
                rc = ROZediv_SDK_Login(&h, "127.0.0.1", port, user.c_str(), "pw", 0);
                if (rc == 0) Remember(h);
                break;
            }
            case LOGOUT:
                bound = kEndBoundMs;
                rc = ROZediv_SDK_Logout(handle);
                break;
            case RELOGIN:
                rc = ROZediv_SDK_Relogin(handle);
                break;
            case UNINIT:
                bound = kEndBoundMs;
                rc = ROZediv_SDK_UnInit();
                break;
            case INIT:
                rc = ROZediv_SDK_Init();
                break;
            default:
                break;
        }
        const long long ms = duration_cast<milliseconds>(steady_clock::now() - t0).count();
        if (ms > bound) Fault(std::string(where) + ": action " + std::to_string(action) + " took " +
                              std::to_string(ms) + " ms (rc " + std::to_string(rc) + ")");
    }

    static void OnNet(void*, int, void* user) { static_cast<RandomHost*>(user)->Notice("net notice"); }
    static void OnSrv(void*, int, const char*, void* user) { static_cast<RandomHost*>(user)->Notice("srv notice"); }

    void Notice(const char* where) {
        if (m_ended) Fault(std::string(where) + " after the final UnInit returned");
        ++m_inNotice;
        Draw draw(m_seed, 1, m_notices++);
        // Half of the notices act; the others return at once.
        if (draw.Below(2)) Call(draw, where);
        --m_inNotice;
    }

    void Step(int index) {
        Draw draw(m_seed, 2, uint64_t(index));
        switch (draw.Below(8)) {
            case 0:
                m_p.Push("{\"SessionId\":0,\"CommandID\":906,\"Message\":{\"iNoticeType\":" +
                         std::to_string(draw.Below(4)) + "}}");
                break;
            case 1:
                if (m_relayUp) {
                    m_p.StopRelay();
                    m_relayUp = false;
                } else {
                    m_relayUp = m_p.StartRelay(m_relay) == m_relay;
                }
                break;
            default:
                Call(draw, "host");
                break;
        }
    }

    void Run() {
        ROZediv_SDK_Init();
        CBMSSessionStackList::SetKeepAliveIntervals(200, 0);
        ROZediv_SDK_SetNetEventNotify(&RandomHost::OnNet, this);
        ROZediv_SDK_SetSrvEventNotify(&RandomHost::OnSrv, this);
        const auto end = steady_clock::now() + milliseconds(kRunMs);
        for (int i = 0; steady_clock::now() < end; ++i) {
            Step(i);
            std::this_thread::sleep_for(milliseconds(Draw(m_seed, 3, uint64_t(i)).Below(50)));
        }
        // The final end: nothing of the SDK runs once it returned, no notice starts.
        ROZediv_SDK_Init();
        ASSERT_EQ(ROZediv_SDK_UnInit(), 0);
        m_ended = true;
        // A notice that was under way (it may be in an export of its own) returns first.
        const auto until = steady_clock::now() + milliseconds(kEndBoundMs);
        while (m_inNotice > 0 && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(10));
        EXPECT_EQ(m_inNotice, 0) << "a notice still runs";
        ROZediv_SDK_Init();
        ROZediv_SDK_SetNetEventNotify(nullptr, nullptr);
        ROZediv_SDK_SetSrvEventNotify(nullptr, nullptr);
        ROZediv_SDK_UnInit();
        CBMSSessionStackList::SetKeepAliveIntervals(0, 0);
        std::lock_guard<std::mutex> g(m_lock);
        for (const std::string& f : m_faults) ADD_FAILURE() << "seed " << m_seed << ": " << f;
        ::testing::Test::RecordProperty("notices_seed_" + std::to_string(m_seed), int(m_notices.load()));
    }

private:
    void* PickHandle(Draw& draw) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_handles.empty()) return reinterpret_cast<void*>(uintptr_t(0x10));
        return m_handles[size_t(draw.Below(int(m_handles.size())))];
    }
    void Remember(void* h) {
        std::lock_guard<std::mutex> g(m_lock);
        if (std::find(m_handles.begin(), m_handles.end(), h) == m_handles.end()) m_handles.push_back(h);
    }
    void Fault(const std::string& what) {
        std::lock_guard<std::mutex> g(m_lock);
        m_faults.push_back(what);
    }

    Platform& m_p;
    const int m_relay;
    const uint64_t m_seed;
    bool m_relayUp = true;
    std::mutex m_lock;
    // Handles the host was given; ended ones stay, as a host may keep them.
    std::vector<void*> m_handles;
    std::vector<std::string> m_faults;
    std::atomic<uint64_t> m_notices{0};
    std::atomic<int> m_inNotice{0};
    std::atomic<bool> m_ended{false};
};

// Ends the program with the seed when a run hangs: threads waiting for each other cannot be
// unwound.
class Watchdog {
public:
    explicit Watchdog(uint64_t seed)
        : m_thread([this, seed] {
              std::unique_lock<std::mutex> lk(m_mu);
              if (!m_cv.wait_for(lk, milliseconds(kWatchdogMs), [&] { return m_done; })) {
                  std::fprintf(stderr, "seed %llu hangs (replay: --seed=%llu)\n", (unsigned long long)seed,
                               (unsigned long long)seed);
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(m_mu);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

TEST(VmsclientRandomHost, SeededRunsKeepEveryBoundAndNoNoticeComesAfterTheEnd) {
    if (!zvtest::HaveProgram("socat")) GTEST_SKIP() << "socat missing";
    const uint64_t replay = ReplaySeed();
    const std::vector<uint64_t> seeds = replay ? std::vector<uint64_t>{replay} : kSeeds;
    for (uint64_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (replay: --seed=" + std::to_string(seed) + ")");
        Platform p;
        ASSERT_TRUE(p.Start());
        const int relay = p.StartRelay();
        ASSERT_GT(relay, 0);
        Watchdog watchdog(seed);
        RandomHost host(p, relay, seed);
        host.Run();
    }
}

}  // namespace
