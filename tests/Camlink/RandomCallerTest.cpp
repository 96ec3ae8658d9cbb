// A seeded random caller: JYRH cameras dialled and dialling in (the fake camera) and ONVIF cameras
// (GStreamer's RTSP server) that stall, drop and come back, while the library's data, audio and
// status callbacks call exports drawn at random (stops, closes, logins, starts, talk, audio) and
// the main thread ends each round with NET_Cleanup, keeping some handles into the next round.
// Every round checks that NET_Cleanup returns within 2 s of its callbacks' return, that once it
// has no thread of the library runs and no callback begins, that no callback of a stream or
// device is entered after its stop or close returned, and that a kept handle starts nothing
// until NET_Init.
//
// Fixed seeds run by default; one seed replays with ZV_CAMLINK_SEED=N, or with --seed=N on the
// program's command line.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "OnvifTestUtil.h"
#include "SessionTestUtil.h"
#include "onvif/CClient_Onvif_Mgr.h"
#include "session/CCMDServer.h"
#include "session/CCMDServer4G.h"
#include "session/Managers.h"
#include "zv_test_support.h"

namespace {
namespace randomcaller {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr uint32_t kFixedSeeds[] = {1, 2, 3};
constexpr int kRounds = 4;
constexpr int kMaxActions = 16;  // callback actions per round
constexpr int kMaxDevices = 8;   // devices open at once in a round

// The seeds to run: the one asked for, else the fixed ones.
std::vector<uint32_t> Seeds() {
    if (const char* env = getenv("ZV_CAMLINK_SEED")) return {uint32_t(strtoul(env, nullptr, 0))};
    const std::string cmdline = zvtest::ReadFile("/proc/self/cmdline");
    for (size_t at = 0; at < cmdline.size(); at = cmdline.find('\0', at) + 1) {
        const std::string arg = cmdline.c_str() + at;
        if (arg.rfind("--seed=", 0) == 0) return {uint32_t(strtoul(arg.c_str() + 7, nullptr, 0))};
        if (cmdline.find('\0', at) == std::string::npos) break;
    }
    return std::vector<uint32_t>(std::begin(kFixedSeeds), std::end(kFixedSeeds));
}

// Between a round's NET_Cleanup and the next NET_Init: every callback then is late, whichever
// round's streams it belongs to (kept handles outlive their round).
std::atomic<bool> g_down{false};
std::atomic<int> g_late{0};
std::atomic<int> g_active{0};

// What the callbacks share with the main thread.
struct World {
    std::mutex lock;
    std::mt19937 rng;
    std::vector<int> handles;  // every device opened in the round
    std::vector<std::string> journal;
    int jyrhPort = 0;
    std::atomic<bool> returned{false};  // NET_Cleanup of the round has returned
    std::atomic<int> active{0};
    std::atomic<int> late{0};
    std::atomic<int> calls{0};
    std::atomic<int> actions{0};
    std::atomic<int> afterEnd{0};  // callbacks of a stream or device after its stop or close returned
    Clock::time_point lastExit{};
    // What stops and closes that returned have ended (a start makes a stream live again).
    std::set<int> closed;
    std::set<int> endedStreams;
    std::set<int> endedAudio;
    // Starts of a stream (audio: -1 - device) begun, and those under way: a stop ends its stream
    // only when no start ran beside it.
    std::map<int, int> starts;
    std::map<int, int> startsUnderWay;
    std::string dialInId;  // the registered 4G camera's id, once it registered

    int Draw(int n) {
        std::lock_guard<std::mutex> guard(lock);
        return int(rng() % uint32_t(n));
    }
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        journal.push_back(what);
    }
    bool Room() {
        std::lock_guard<std::mutex> guard(lock);
        return handles.size() < size_t(kMaxDevices);
    }
    int First() {
        std::lock_guard<std::mutex> guard(lock);
        return handles.empty() ? -1 : handles.front();
    }
    void Opened(int handle) {
        if (handle < 0) return;
        std::lock_guard<std::mutex> guard(lock);
        handles.push_back(handle);
    }

    bool Ended(int device, int stream, bool audio) {
        std::lock_guard<std::mutex> guard(lock);
        if (closed.count(device)) return true;
        if (audio) return endedAudio.count(device) != 0;
        return stream >= 0 && endedStreams.count(stream) != 0;
    }
    static int Key(int device, int stream, bool audio) { return audio ? -1 - device : stream; }
    // Marked live before the start, so that its first callback is not taken for a late one.
    void Live(int device, int stream, bool audio) {
        std::lock_guard<std::mutex> guard(lock);
        ++starts[Key(device, stream, audio)];
        ++startsUnderWay[Key(device, stream, audio)];
        if (audio)
            endedAudio.erase(device);
        else
            endedStreams.erase(stream);
    }
    void Started(int device, int stream, bool audio) {
        std::lock_guard<std::mutex> guard(lock);
        --startsUnderWay[Key(device, stream, audio)];
    }
    // Before a stop: the starts so far, or -1 when one is under way.
    int BeforeStop(int device, int stream, bool audio) {
        std::lock_guard<std::mutex> guard(lock);
        return startsUnderWay[Key(device, stream, audio)] ? -1 : starts[Key(device, stream, audio)];
    }
    // A close is final; a stop ends its stream unless a start ran beside it.
    void End(int device, int stream, bool audio, bool close, int before = -1) {
        std::lock_guard<std::mutex> guard(lock);
        if (close) {
            closed.insert(device);
            return;
        }
        if (before < 0 || startsUnderWay[Key(device, stream, audio)] || starts[Key(device, stream, audio)] != before)
            return;
        if (audio)
            endedAudio.insert(device);
        else
            endedStreams.insert(stream);
    }
    int StartStream(int device, int channel) {
        Live(device, device * 65536 + channel, false);
        const int r = NET_StartRealPlay(device, 0, channel, nullptr, &World::OnFrame, this);
        Started(device, device * 65536 + channel, false);
        return r;
    }
    int StartAudio(int device) {
        Live(device, -1, true);
        const int r = NET_StartAudio(device, 0, &World::OnAudio, 0, this);
        Started(device, -1, true);
        return r;
    }

    // A device opened and its stream (and maybe its audio) started, as a caller (or a callback)
    // does.
    int OpenJyrh() {
        const int handle =
            NET_Login(camtest::LoginTo(jyrhPort), nullptr, nullptr, nullptr, &World::OnStatus, this);
        Opened(handle);
        if (handle >= 0) StartStream(handle, Draw(2));
        if (handle >= 0 && Draw(2) == 0) StartAudio(handle);
        return handle;
    }
    // The registered 4G camera, opened by its id.
    int OpenDialIn() {
        std::string id;
        {
            std::lock_guard<std::mutex> guard(lock);
            id = dialInId;
        }
        if (id.empty()) return -2;
        const int handle = NET_OpenDev(nullptr, nullptr, id.c_str(), nullptr, nullptr, &World::OnStatus, this);
        Opened(handle);
        if (handle >= 0) StartStream(handle, 0);
        if (handle >= 0) StartAudio(handle);
        return handle;
    }
    int OpenOnvif() {
        const int handle = NET_Login(camtest::LoginTo(554), nullptr, nullptr, nullptr, &World::OnStatus, this);
        Opened(handle);
        if (handle >= 0) StartStream(handle, 5);
        return handle;
    }

    // One export drawn at random, on the callback's own device or stream.
    void Act(int device, int stream) {
        const bool onvif = device >= NET_HANDLE_BASE_ONVIF;
        if (stream < 0) stream = device * 65536 + (onvif ? 5 : 1);
        std::ostringstream what;
        what << "device " << device << ": ";
        switch (Draw(11)) {
            case 0: {
                const int before = BeforeStop(device, stream, false);
                const int r = NET_StopRealPlay(stream);
                if (r == 1) End(device, stream, false, false, before);
                what << "stop " << r;
                break;
            }
            case 1: {
                const int r = NET_CloseDev(device);
                if (r == 1) End(device, stream, false, true);
                what << "close " << r;
                break;
            }
            case 2:
                what << "login jyrh " << (Room() ? OpenJyrh() : -2);
                break;
            case 3:
                what << "login onvif " << (Room() ? OpenOnvif() : -2);
                break;
            case 4:
                what << "start " << StartStream(device, stream & 0xFF);
                break;
            case 5:
                what << "talk " << NET_StartTalk(device);
                break;
            case 6:
                what << "talk off " << NET_StopTalk(device);
                break;
            case 7: {
                const int before = BeforeStop(device, -1, true);
                const int r = NET_StopAudio(device);
                if (r == 1) End(device, -1, true, false, before);
                what << "audio off " << r;
                break;
            }
            case 8:
                what << "audio " << StartAudio(device);
                break;
            case 9:
                what << "login 4g " << (Room() ? OpenDialIn() : -2);
                break;
            default: {
                const int ms = Draw(30);
                std::this_thread::sleep_for(milliseconds(ms));
                what << "slept " << ms << " ms";
                break;
            }
        }
        Note(what.str());
    }

    void Called(int device, int stream, bool audio = false) {
        if (returned) ++late;
        if (g_down) ++g_late;
        if (Ended(device, stream, audio)) {
            ++afterEnd;
            Note("callback of ended " + std::to_string(audio ? device : stream));
        }
        ++active;
        ++g_active;
        ++calls;
        if (actions < kMaxActions && Draw(4) == 0) {
            ++actions;
            Act(device, stream);
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            lastExit = Clock::now();
        }
        --active;
        --g_active;
    }

    static void OnStatus(int32_t device, uint32_t, uint32_t, void* user) {
        static_cast<World*>(user)->Called(device, -1);
    }
    static void OnFrame(int32_t stream, const char*, int32_t, JYRH_FRAME_INFO*, void* user) {
        static_cast<World*>(user)->Called(stream >> 16, stream);
    }
    static void OnAudio(int32_t device, const char*, int32_t, int32_t, void* user) {
        static_cast<World*>(user)->Called(device, -1, true);
    }
};

class RandomCaller : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onviftest::TheClip().ok) GTEST_SKIP() << "ffmpeg could not make the clip";
        m_threads = zvtest::ThreadCount();
        ASSERT_TRUE(m_camera.Start(camtest::CameraOptions({"--multi"})));
        ASSERT_TRUE(StartOnvifServer());
        m_saved = TheOnvifManager().Settings();
        OnvifSettings s = m_saved;
        s.rtspPort = m_rtspPort.port();
        s.onvifPort = m_noOnvif.port();
        s.dbPort = m_noDb.port();
        TheOnvifManager().SetSettings(s);
    }
    void TearDown() override {
        for (int handle : m_kept) NET_CloseDev(handle);
        m_kept.clear();
        NET_SetDeviceStatusCallBack(nullptr, nullptr);
        s_current = nullptr;
        g_down = false;
        Signal(SIGCONT);
        TheOnvifManager().SetSettings(m_saved);
        camtest::DefaultIntervals(TheCMDServer());
        camtest::DefaultIntervals(TheCMDServer4G());
    }

    // The round's world hears of the 4G camera's registration.
    static void OnRegister(const char* id, int32_t state, void*) {
        World* world = s_current;
        if (!world || state != 1) return;
        std::lock_guard<std::mutex> guard(world->lock);
        world->dialInId = id;
    }

    // On the held port, the same each time the server comes back.
    bool StartOnvifServer() {
        const int port = m_rtspPort.port();
        return port > 0 &&
               m_server.StartServer({ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py",
                                     "--clip", onviftest::TheClip().mp4, "--path",
                                     "/PSIA/Streaming/channels/1", "--port", std::to_string(port), "--auth",
                                     "digest", "--user", "admin", "--password", "qorvt"}) == port;
    }
    // Only ever the server itself: no pid is no one (kill(-1) would signal every process).
    void Signal(int number) {
        if (m_server.pid() > 0) kill(m_server.pid(), number);
    }

    // A camera event drawn at random: frames, a stall, a drop.
    void CameraEvent(World& world) {
        std::ostringstream what;
        switch (world.Draw(5)) {
            case 0:
                what << "frames";
                m_camera.Command("frames " + std::to_string(world.Draw(2)) + " 10");
                break;
            case 1: {
                const int ms = 100 + world.Draw(300);
                what << "jyrh stalls " << ms << " ms";
                m_camera.Command("mute");
                std::this_thread::sleep_for(milliseconds(ms));
                m_camera.Command("unmute");
                break;
            }
            case 2:
                what << "jyrh drops its latest session";
                m_camera.Command("close");
                break;
            case 3: {
                const int ms = 100 + world.Draw(300);
                what << "rtsp stalls " << ms << " ms";
                Signal(SIGSTOP);
                std::this_thread::sleep_for(milliseconds(ms));
                Signal(SIGCONT);
                break;
            }
            default:
                what << "rtsp dies and comes back";
                m_server.Stop();
                if (!StartOnvifServer()) what << " (not started)";
                break;
        }
        world.Note(what.str());
    }

    void Round(uint32_t seed, int round) {
        // Kept for the test's life: the streams of kept handles call it in later rounds.
        m_worlds.push_back(std::make_unique<World>());
        World& world = *m_worlds.back();
        world.rng.seed(seed * 7919u + uint32_t(round));
        world.jyrhPort = m_camera.port();
        s_current = &world;
        NET_SetDeviceStatusCallBack(&RandomCaller::OnRegister, nullptr);
        NET_INIT_PARAM p{};
        p.checkIntervalMs = camtest::kCheckMs;
        p.receiveTimeoutMs = camtest::kReceiveTimeoutMs;
        p.reconnect = 1;
        strcpy(p.listenAddress, "127.0.0.1");
        p.listenPort = m_listen.port();
        g_down = false;
        ASSERT_EQ(NET_Init(&p), 1);
        TheCMDServer().SetReplyTimeoutS(camtest::kReplyTimeoutS);
        TheCMDServer4G().SetReplyTimeoutS(camtest::kReplyTimeoutS);
        // The 4G camera of the round dials in and registers.
        camtest::FakeCamera dial;
        const std::string id = "RANDOM" + std::to_string(seed % 1000) + "X" + std::to_string(round) +
                               std::string(32, '0');
        EXPECT_TRUE(dial.Start(camtest::CameraOptions(
            {"--dial", std::to_string(p.listenPort), "--device-id", id.substr(0, 32), "--register-every", "300"})));
        camtest::WaitFor([&] { return world.OpenDialIn() != -2; }, 5000);
        // Handles kept from the last round start again now that NET_Init has run.
        for (int handle : m_kept) {
            world.Opened(handle);
            world.Note("kept " + std::to_string(handle) + " start " +
                       std::to_string(world.StartStream(handle, handle >= NET_HANDLE_BASE_ONVIF ? 5 : 0)));
        }
        m_kept.clear();
        for (int i = 1 + world.Draw(2); i > 0; --i) world.OpenJyrh();
        for (int i = 1 + world.Draw(2); i > 0; --i) world.OpenOnvif();
        if (world.Draw(2) == 0) world.Note("talk " + std::to_string(NET_StartTalk(world.First())));
        m_camera.Command("frames 0 10");
        m_camera.Command("frames 1 10");
        m_camera.Command("frames 2 10");
        dial.Command("frames 0 10");
        dial.Command("frames 2 10");
        // The streams flow (or have failed) before the cameras misbehave.
        camtest::WaitFor([&] { return world.calls >= 10; }, 3000);
        for (int e = world.Draw(3); e >= 0; --e) {
            std::this_thread::sleep_for(milliseconds(50 + world.Draw(200)));
            CameraEvent(world);
        }
        std::this_thread::sleep_for(milliseconds(world.Draw(300)));

        // NET_Cleanup on a thread of its own: one that never returns ends the program with the
        // seed rather than leaving it hanging.
        Clock::time_point begun = Clock::now(), ended;
        int result = -1;
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread cleanup([&] {
            result = NET_Cleanup();
            ended = Clock::now();
            world.returned = true;
            done.set_value();
        });
        if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            fprintf(stderr, "seed %u round %d: NET_Cleanup has not returned after 60 s\n", seed, round);
            fflush(stderr);
            m_server.Stop();
            m_camera.Stop();
            std::abort();
        }
        cleanup.join();
        g_down = true;
        const int threadsAfter = zvtest::ThreadCount();
        Clock::time_point callbacksDone;
        {
            std::lock_guard<std::mutex> guard(world.lock);
            callbacksDone = std::max(begun, world.lastExit);
        }
        std::this_thread::sleep_for(milliseconds(200));
        std::string journal;
        {
            std::lock_guard<std::mutex> guard(world.lock);
            for (const std::string& line : world.journal) journal += "\n  " + line;
        }
        const std::string replay = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                                   " (replay: ZV_CAMLINK_SEED=" + std::to_string(seed) + "), " +
                                   std::to_string(world.calls) + " callbacks:" + journal;
        int dialIn = 0;
        {
            std::lock_guard<std::mutex> guard(world.lock);
            for (int handle : world.handles) dialIn += handle >= NET_HANDLE_BASE_4G && handle < NET_HANDLE_BASE_ONVIF;
        }
        printf("  round %d: %d callbacks, %d of them acted, %zu devices (%d dialled in), NET_Cleanup %lld ms\n",
               round, world.calls.load(), world.actions.load(), world.handles.size(), dialIn,
               static_cast<long long>(std::chrono::duration_cast<milliseconds>(ended - begun).count()));
        fflush(stdout);
        EXPECT_EQ(result, 1) << replay;
        EXPECT_EQ(world.active, 0) << replay;
        EXPECT_LT(std::chrono::duration_cast<milliseconds>(ended - callbacksDone).count(), 2000)
            << "NET_Cleanup took " << std::chrono::duration_cast<milliseconds>(ended - begun).count() << " ms, "
            << replay;
        EXPECT_EQ(threadsAfter, m_threads) << "threads of the library after NET_Cleanup, " << replay;
        EXPECT_EQ(world.late, 0) << "callbacks after NET_Cleanup, " << replay;
        EXPECT_EQ(g_late, 0) << "callbacks of kept streams after NET_Cleanup, " << replay;
        EXPECT_EQ(g_active, 0) << replay;
        EXPECT_EQ(world.afterEnd, 0) << "callbacks after their stop or close returned, " << replay;

        // Sessions stay in their slots through NET_Cleanup; the next round starts afresh.
        Signal(SIGCONT);
        m_camera.Command("unmute");
        std::vector<int> handles;
        {
            std::lock_guard<std::mutex> guard(world.lock);
            handles = world.handles;
        }
        // Some handles are kept into the next round: until its NET_Init they start nothing.
        for (int handle : handles) {
            if (world.Draw(3) != 0) {
                NET_CloseDev(handle);
                continue;
            }
            const int channel = handle >= NET_HANDLE_BASE_ONVIF ? 5 : 0;
            EXPECT_EQ(NET_StartRealPlay(handle, 0, channel, nullptr, &World::OnFrame, &world), -1)
                << "kept handle " << handle << " started after NET_Cleanup, " << replay;
            m_kept.push_back(handle);
        }
        dial.Stop();
        s_current = nullptr;
    }

    camtest::FakeCamera m_camera;
    // The RTSP server's port stays held while the server is down, so nothing else takes it.
    camtest::HeldPort m_rtspPort, m_noOnvif, m_noDb;
    camtest::HeldPort m_listen;  // the 4G listener's, until it takes it in each round
    std::vector<std::unique_ptr<World>> m_worlds;
    std::vector<int> m_kept;  // handles kept across NET_Cleanup into the next round
    static std::atomic<World*> s_current;
    zvtest::ChildProcess m_server;
    OnvifSettings m_saved;
    int m_threads = 0;
};

std::atomic<World*> RandomCaller::s_current{nullptr};

TEST_F(RandomCaller, CallbacksCallAtRandomAndNetCleanupEndsEveryRound) {
    for (uint32_t seed : Seeds()) {
        printf("seed %u\n", seed);
        fflush(stdout);
        for (int round = 0; round < kRounds && !HasFailure(); ++round) Round(seed, round);
        if (HasFailure()) break;
    }
}

}  // namespace randomcaller
}  // namespace
