// The channel rules that need no stream: stream-type mapping, the speed steps of recorded
// playback, argument checks of the manager, the exception routing of streams no channel owns and
// the first-picture notice against its registration.
#include "RecordsTestSupport.h"
#include "VmsclientError.h"
#include "channels/ChannelManager.h"
#include "channels/PlayRecordFileBase.h"
#include "channels/VideoChannel.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace VMSCLIENT;

TEST(ChannelRules, StreamTypeMapping) {
    struct Case {
        int type, display, callback;
        bool firstOnBlock;
    };
    const Case cases[] = {
        {-1, -1, -1, false},        {17, 17, 4105, false},      {16, 16, 16, false},
        {4105, 4105, 4105, false},  {10496, 4105, 4105, true},  {12288, 4105, 4105, false},
        {12544, 4105, 4105, true},  {12800, 4105, 4105, false}, {13056, 4105, 4105, true},
        {13312, 4105, 4105, false}, {13824, 4105, 4105, false}, {14080, 4105, 4105, false},
        {14336, 4105, 4105, false}, {14592, 4105, 4105, false}, {1024, 1024, 1024, true},
        {9472, 9472, 9472, true},   {9984, 9984, 9984, true},   {4864, 4864, 4864, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MapDisplayStreamType(c.type), c.display);
        EXPECT_EQ(MapCallbackStreamType(c.type), c.callback);
        EXPECT_EQ(FirstPictureOnBlock(c.type), c.firstOnBlock);
    }
    EXPECT_EQ(PacketDataType(0), 64);
    EXPECT_EQ(PacketDataType(1), 1);
    EXPECT_EQ(PacketDataType(2), 1);
    EXPECT_EQ(PacketDataType(3), 2);
}

namespace {
std::vector<std::array<int, 3>> g_channelCommands;
int FakeChannelPlayCtrl(int, const void* control) {
    const int* c = static_cast<const int*>(control);
    g_channelCommands.push_back({c[0], c[1], c[2]});
    return 0;
}

// A recorded stream without a plug-in, whose server commands are recorded.
class RecordedChannel : public CVideoChannel {
public:
    explicit RecordedChannel(ServerLibrary& lib) : CVideoChannel(lib) { m_stream = 7; }
    int CloseChannel() override { return 0; }
    void OnStreamException(int, int) override {}
};
}  // namespace

TEST(ChannelRules, SpeedStepsOfRecordedPlayback) {
    struct Case {
        const char* name;
        std::vector<int> commands;  // 8 fast, 128 slow
        std::vector<int> results;
        std::vector<std::array<int, 3>> sent;
        int speed;
    };
    const Case cases[] = {
        {"five fast steps",
         {8, 8, 8, 8, 8},
         {0, 0, 0, 0, 10068},
         {{8, 2, 0}, {8, 4, 0}, {8, 8, 0}, {8, 16, 0}},
         16},
        {"five slow steps",
         {128, 128, 128, 128, 128},
         {0, 0, 0, 0, 10068},
         {{128, 2, 0}, {128, 4, 0}, {128, 8, 0}, {128, 16, 0}},
         -16},
        {"fast from -2 is normal", {128, 8}, {0, 0}, {{128, 2, 0}, {8, 1, 0}}, 1},
        {"slow from 4 halves", {8, 8, 128}, {0, 0, 0}, {{8, 2, 0}, {8, 4, 0}, {8, 2, 0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerLibrary lib;
        lib.VODSPlayCtrl = &FakeChannelPlayCtrl;
        RecordedChannel ch(lib);
        g_channelCommands.clear();
        std::vector<int> results;
        for (int command : c.commands) results.push_back(ch.PlayCtrl(command, nullptr, 0));
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(g_channelCommands, c.sent);
        EXPECT_EQ(ch.Speed(), c.speed);
    }
}

TEST(ChannelRules, ControlCommandsOfRecordedPlayback) {
    ServerLibrary lib;
    lib.VODSPlayCtrl = &FakeChannelPlayCtrl;
    RecordedChannel ch(lib);
    g_channelCommands.clear();
    EXPECT_EQ(ch.PlayCtrl(512, nullptr, 0), VMS_BAD_ARGUMENT);  // no command for seek 0
    EXPECT_EQ(ch.PlayCtrl(512, nullptr, 90), 0);
    EXPECT_EQ(ch.PlayCtrl(1, nullptr, 0), 0);
    EXPECT_EQ(ch.PlayCtrl(4, nullptr, 0), 0);
    EXPECT_EQ(ch.PlayCtrl(3, nullptr, 0), 1);
    const std::vector<std::array<int, 3>> sent = {{512, 1, 90}, {1, 0, 0}, {4, 0, 0}};
    EXPECT_EQ(g_channelCommands, sent);

    ServerLibrary missing;  // no VODSPlayCtrl
    RecordedChannel orphan(missing);
    EXPECT_EQ(orphan.PlayCtrl(1, nullptr, 0), VMS_NOT_INITIALISED);
}

TEST(ChannelManagerRules, WindowsKeepTheirChannelAndArgumentsAreChecked) {
    CChannelManager m;
    void* const w1 = reinterpret_cast<void*>(0x10);
    void* const w2 = reinterpret_cast<void*>(0x20);
    EXPECT_EQ(m.PlayRealVideo(nullptr, "tcp://127.0.0.1:1", nullptr, nullptr), VMS_BAD_ARGUMENT);
    EXPECT_EQ(m.PlayRealVideo(w1, "", nullptr, nullptr), VMS_BAD_ARGUMENT);
    // Without the server library the open fails, but the window has its channel from now on.
    EXPECT_EQ(m.PlayRealVideo(w1, "tcp://127.0.0.1:1", nullptr, nullptr), 10038);
    EXPECT_EQ(m.PlayRealVideo(w2, "tcp://127.0.0.1:1", nullptr, nullptr), 10038);
    auto first = m.FindPlayChannel(w1);
    ASSERT_TRUE(first);
    EXPECT_NE(first, m.FindPlayChannel(w2));
    EXPECT_EQ(m.GetPlayChannel(w1), first);
    EXPECT_EQ(m.FindPlayChannel(reinterpret_cast<void*>(0x30)), nullptr);

    EXPECT_EQ(m.StreamCapture(w1, "no-folder.jpg"), VMS_BAD_ARGUMENT);
    EXPECT_EQ(m.StreamCapture(reinterpret_cast<void*>(0x30), "/tmp/x.jpg"), VMS_NO_CHANNEL);
    EXPECT_EQ(m.StartLocalRecord(w1, NodeRecord{1, 1, 1, 1, 101}, "/tmp/a.qrf", nullptr), VMS_BAD_ARGUMENT)
        << "no video packet with a time yet";
    EXPECT_EQ(m.StartLocalRecord(reinterpret_cast<void*>(0x30), NodeRecord{}, "/tmp/a.qrf", nullptr),
              VMS_NO_CHANNEL);
    EXPECT_EQ(m.VoiceListening(w1, 1, 4), VMS_BAD_ARGUMENT);
    EXPECT_EQ(m.GetPictureResolution(w1, nullptr, nullptr), 0);  // no plug-in: 0
    EXPECT_EQ(m.LoginStreamServer(nullptr, "127.0.0.1", 0, "u", "p"), 1)
        << "port 0 accepted, library missing";
    EXPECT_EQ(m.LoginVodServer(nullptr, "127.0.0.1", 0, "u", "p"), VMS_BAD_ARGUMENT);
    m.CloseAllLive();
    EXPECT_EQ(m.FindPlayChannel(w1), nullptr);
}

namespace {
struct ExceptionSeen {
    int stream, source, code;
    void* window;
};
std::vector<ExceptionSeen> g_exceptions;
void OnUnownedException(int stream, int source, int code, VmsWindowHandle window, void*) {
    g_exceptions.push_back({stream, source, code, window});
}
}  // namespace

TEST(ChannelManagerRules, ExceptionsOfUnownedStreamsReachTheApplicationOnlyForKind0) {
    CChannelManager m;
    ServerLibrary& lib = GetServerLibrary();
    static SSExceptionCallback live, vod;
    static void* liveUser;
    static void* vodUser;
    lib.SSSetExceptionCallback = [](SSExceptionCallback cb, void* user) {
        live = cb;
        liveUser = user;
        return 0;
    };
    lib.VODSSetExceptionCallback = [](SSExceptionCallback cb, void* user) {
        vod = cb;
        vodUser = user;
        return 0;
    };
    m.RegisterServerCallbacks();
    lib.SSSetExceptionCallback = nullptr;
    lib.VODSSetExceptionCallback = nullptr;
    ASSERT_TRUE(live && vod);

    g_exceptions.clear();
    live(5, 1, 2, liveUser);  // no callback yet
    GetMediaCallbacks().SetException(&OnUnownedException, nullptr);
    live(5, 0, 2, liveUser);
    live(5, 1, 2, liveUser);
    vod(6, 0, 3, vodUser);
    vod(6, 1, 3, vodUser);
    GetMediaCallbacks().SetException(nullptr, nullptr);
    ASSERT_EQ(g_exceptions.size(), 2u);
    EXPECT_EQ(g_exceptions[0].stream, 5);
    EXPECT_EQ(g_exceptions[0].source, 4);
    EXPECT_EQ(g_exceptions[0].code, 2);
    EXPECT_EQ(g_exceptions[0].window, nullptr);
    EXPECT_EQ(g_exceptions[1].stream, 6);
    EXPECT_EQ(g_exceptions[1].source, 3);
}

// Caller texts are already in the ANSI code page: they reach the log as given. "路墨" in GBK is
// also valid UTF-8 (U+00B7 U+012B), so a conversion would change it.
TEST(ChannelManagerRules, CallerTextsReachTheLogUnchanged) {
    rectest::OpenTestLog();
    const std::string user = "\xc2\xb7\xc4\xab";
    CChannelManager m;
    void* const w = reinterpret_cast<void*>(0x40);
    EXPECT_EQ(m.LoginStreamServer(nullptr, "10.9.8.7", 1, user.c_str(), "p"), 1);
    EXPECT_EQ(m.PlayRealVideo(w, "tcp://127.0.0.1:1", nullptr, nullptr), 10038);
    const std::string path = "\xc2\xb7\xc4\xab.jpg";
    EXPECT_EQ(m.StreamCapture(w, path.c_str()), VMS_BAD_ARGUMENT);
    const std::string log = rectest::LogText();
    EXPECT_NE(log.find("10.9.8.7" + zvtest::Gbk(",端口:") + "1" + zvtest::Gbk(",用户名:") + user),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(zvtest::Gbk("抓图操作失败,路径异常:") + path), std::string::npos) << log;
    m.CloseAllLive();
}

// A caller's text may fill its field without a terminator: what goes on to the server library
// is cut to the field and terminated.
TEST(ChannelManagerRules, TheLiveUrlRequestReachesTheServerTerminated) {
    static SSURLRequest seen;
    ServerLibrary& lib = GetServerLibrary();
    lib.SSGetURL = [](int, char* url, int size, const void* request, int, const char*) {
        std::memcpy(&seen, request, sizeof seen);
        std::snprintf(url, size_t(size), "rtsp://h/x");
        return 0;
    };
    StreamServerURLRequest r;
    std::memset(&r, 'A', sizeof r);
    r.iStreamType = 5;
    r.wDevicePort = 554;
    r.iChannel = 2;
    r.iDeviceType = 7;
    CChannelManager m;
    char url[64];
    int length = int(sizeof url);
    EXPECT_EQ(m.GetRealVideoURLBySS(3, r, url, &length), 0);
    lib.SSGetURL = nullptr;
    EXPECT_STREQ(url, "rtsp://h/x");
    EXPECT_EQ(seen.value0, 5);
    EXPECT_EQ(seen.value132, 554);
    EXPECT_EQ(seen.value136, 2);
    EXPECT_EQ(seen.value204, 7);
    EXPECT_EQ(std::string(seen.text4), std::string(127, 'A'));
    for (const char* t : {seen.text140, seen.text172, seen.text208, seen.text240})
        EXPECT_EQ(std::string(t), std::string(31, 'A'));
}

namespace {
// A channel whose first picture the test raises as the plug-in's thread or the packet thread would.
class PictureChannel : public CVideoChannel {
public:
    explicit PictureChannel(ServerLibrary& lib, int streamType) : CVideoChannel(lib) { m_streamType = streamType; }
    int CloseChannel() override { return 0; }
    void OnStreamException(int, int) override {}
    void Decoded(int width, int height) {
        const int info[2] = {width, height};
        FirstPictureDetector(0, nullptr, 0, info, this, 0);
    }
};
class PicturePlayer : public CPlayRecordFileBase {
public:
    bool StepBack() override { return false; }
    void Decoded(int width, int height) {
        const int info[2] = {width, height};
        FirstPictureDetector(0, nullptr, 0, info, this, 0);
    }
};
void CountFirstPicture(int, void* user) {
    ++*static_cast<std::atomic<int>*>(user);
}
// A stream of each kind that reports first pictures: what raises its first picture, and its
// registration.
struct PictureSource {
    std::function<void()> picture;
    std::function<void(std::atomic<int>*)> notify;
    std::shared_ptr<void> keep;
};
using SourceMaker = std::function<PictureSource(ServerLibrary&)>;
const std::vector<std::pair<const char*, SourceMaker>>& PictureSources() {
    static const std::vector<std::pair<const char*, SourceMaker>> sources{
        {"decoded picture of a channel",
         [](ServerLibrary& lib) {
             auto ch = std::make_shared<PictureChannel>(lib, 17);
             return PictureSource{[ch] { ch->Decoded(320, 240); },
                                  [ch](std::atomic<int>* n) { ch->SetImageFrameNotify(&CountFirstPicture, n); }, ch};
         }},
        {"first block of a channel",
         [](ServerLibrary& lib) {
             auto ch = std::make_shared<PictureChannel>(lib, 0x400);
             return PictureSource{[ch] { ch->OnFirstFrame(); },
                                  [ch](std::atomic<int>* n) { ch->SetImageFrameNotify(&CountFirstPicture, n); }, ch};
         }},
        {"decoded picture of a local player",
         [](ServerLibrary&) {
             auto p = std::make_shared<PicturePlayer>();
             return PictureSource{[p] { p->Decoded(160, 120); },
                                  [p](std::atomic<int>* n) { p->SetImageFrameNotify(&CountFirstPicture, n); }, p};
         }},
    };
    return sources;
}
}  // namespace

// The notice is asked for once the play returned, so the first picture may come first: the
// registration then reports it. Either way, once; later pictures and registrations add nothing.
TEST(FirstPictureNotice, APictureBeforeTheRegistrationIsReportedByItOnce) {
    ServerLibrary lib;
    for (const auto& [name, make] : PictureSources()) {
        SCOPED_TRACE(name);
        std::atomic<int> seen{0};
        PictureSource s = make(lib);
        s.picture();
        EXPECT_EQ(seen.load(), 0);
        s.notify(&seen);
        EXPECT_EQ(seen.load(), 1);
        s.picture();
        s.notify(&seen);
        EXPECT_EQ(seen.load(), 1);

        std::atomic<int> before{0};
        PictureSource t = make(lib);
        t.notify(&before);
        EXPECT_EQ(before.load(), 0);
        t.picture();
        t.notify(&before);
        t.picture();
        EXPECT_EQ(before.load(), 1);
    }
    // A picture without a size is no first picture.
    std::atomic<int> sized{0};
    PictureChannel ch(lib, 17);
    ch.Decoded(0, 240);
    ch.SetImageFrameNotify(&CountFirstPicture, &sized);
    EXPECT_EQ(sized.load(), 0);
    ch.Decoded(320, 240);
    EXPECT_EQ(sized.load(), 1);
}

// The picture's thread and the registering thread at once, many times: never missed, never twice.
TEST(FirstPictureNotice, APictureRacingTheRegistrationIsReportedExactlyOnce) {
    ServerLibrary lib;
    constexpr int kRounds = 2000;
    for (const auto& [name, make] : PictureSources()) {
        SCOPED_TRACE(name);
        int wrong = 0, firstRound = -1, firstCount = 0;
        for (int round = 0; round < kRounds; ++round) {
            std::atomic<int> seen{0};
            PictureSource s = make(lib);
            // Both start together, then each waits a little of its own, so that either comes first
            // by turns and often both at once.
            std::atomic<int> ready{0};
            auto together = [&ready](int spins) {
                ++ready;
                for (int n = 1; ready.load() < 2; ++n)
                    if (n % 1024 == 0) std::this_thread::yield();
                for (volatile int i = 0; i < spins; ++i) {
                }
            };
            std::thread pictures([&] {
                together(round % 16 * 400);
                for (int i = 0; i < 3; ++i) s.picture();
            });
            together(round / 16 % 16 * 400);
            s.notify(&seen);
            pictures.join();
            if (seen.load() != 1 && wrong++ == 0) {
                firstRound = round;
                firstCount = seen.load();
            }
        }
        EXPECT_EQ(wrong, 0) << "first in round " << firstRound << ": " << firstCount << " notices";
    }
}
