// Logins, URL look-ups, the open time-out and voice talk, all answered from the mapping file
// beside the library. Each test loads its own copy of the library from a fresh folder, so the
// file it writes there is seen by that copy alone.
#include "MediaFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Typed from the SDK's own declarations, so a changed signature there changes the pointer here
// too. decltype does not call or link the functions; the tests reach the loaded copy solely
// through this table.
struct Api {
    decltype(&SSInit) init;
    decltype(&SSUninit) uninit;
    decltype(&SSLogin) login;
    decltype(&SSLogout) logout;
    decltype(&SSGetURL) getUrl;
    decltype(&SSOpen) open;
    decltype(&SSStartVoiceTalk) startTalk;
    decltype(&SSSendVoiceData) sendVoice;
    decltype(&SSStopTalk) stopTalk;
    decltype(&VODSInit) vodInit;
    decltype(&VODSUninit) vodUninit;
    decltype(&VODSLogin) vodLogin;
    decltype(&VODSGetRecUrlbyFile) recUrl;
};

class MappingFile : public ::testing::Test {
protected:
    // The mapping file need not exist yet: both sides initialise without it, and a test writes it
    // afterwards.
    void SetUp() override {
        const std::string copy = dir.File("libZVServerSDK.so");
        // The loader recognises a library it has already mapped by the file itself, so opening the
        // built one repeatedly would share one set of globals. A copy in a new folder is a
        // different file and gets its own.
        zvtest::WriteFile(copy, zvtest::ReadFile(ZV_TEST_BIN_DIR "/libZVServerSDK.so"));
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test, and
        // RTLD_LOCAL keeps this copy's symbols from serving libraries loaded later.
        module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        // EXPECT rather than ASSERT, because a lambda that returns a value cannot contain the bare
        // return of ASSERT. Every missing name is therefore reported, and the HasFailure check
        // below stops before a null pointer is called.
        auto sym = [&](const char* name) {
            void* f = dlsym(module, name);
            EXPECT_NE(f, nullptr) << name;
            return f;
        };
        api.init = reinterpret_cast<decltype(api.init)>(sym("SSInit"));
        api.uninit = reinterpret_cast<decltype(api.uninit)>(sym("SSUninit"));
        api.login = reinterpret_cast<decltype(api.login)>(sym("SSLogin"));
        api.logout = reinterpret_cast<decltype(api.logout)>(sym("SSLogout"));
        api.getUrl = reinterpret_cast<decltype(api.getUrl)>(sym("SSGetURL"));
        api.open = reinterpret_cast<decltype(api.open)>(sym("SSOpen"));
        api.startTalk = reinterpret_cast<decltype(api.startTalk)>(sym("SSStartVoiceTalk"));
        api.sendVoice = reinterpret_cast<decltype(api.sendVoice)>(sym("SSSendVoiceData"));
        api.stopTalk = reinterpret_cast<decltype(api.stopTalk)>(sym("SSStopTalk"));
        api.vodInit = reinterpret_cast<decltype(api.vodInit)>(sym("VODSInit"));
        api.vodUninit = reinterpret_cast<decltype(api.vodUninit)>(sym("VODSUninit"));
        api.vodLogin = reinterpret_cast<decltype(api.vodLogin)>(sym("VODSLogin"));
        api.recUrl = reinterpret_cast<decltype(api.recUrl)>(sym("VODSGetRecUrlbyFile"));
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(api.init(), SS_OK);
        ASSERT_EQ(api.vodInit(), SS_OK);
    }
    // GoogleTest runs this even after a fatal failure in SetUp. When dlopen failed, the table
    // still holds null pointers, hence the early return.
    void TearDown() override {
        if (!module) return;
        api.uninit();
        api.vodUninit();
        // Left loaded, as the client core leaves it: its tables live until the process ends.
    }
    // May be called repeatedly in one test, as the login test does to go from broken JSON to a
    // good file.
    void WriteMapping(const std::string& json) { zvtest::WriteFile(dir.File("ZVServerSDK.json"), json); }

    // The zeroed struct and the copy limit of one less than the field keep each string terminated;
    // a longer one is cut short.
    static SS_LOGIN_INFO Login(const char* address, uint16_t port, const char* user, const char* password) {
        SS_LOGIN_INFO l{};
        std::strncpy(l.szAddress, address, sizeof l.szAddress - 1);
        l.wPort = port;
        std::strncpy(l.szUserName, user, sizeof l.szUserName - 1);
        std::strncpy(l.szPassword, password, sizeof l.szPassword - 1);
        return l;
    }

    zvtest::TempDir dir;
    void* module = nullptr;
    Api api{};
};

// The tests depend on details here. A request for dev-1, channel 2, stream type 1 fits both dev-1
// entries and must get the first. That URL has 20 characters, which the buffer-size checks rely
// on, and the VOD server has no port on purpose.
constexpr const char* kMapping = R"({
  "stream": {
    "servers": [{"address": "10.1.1.5", "port": 6000, "user": "admin", "password": "123"}],
    "channels": [
      {"deviceId": "dev-1", "channel": 2, "streamType": 1, "url": "tcp://127.0.0.1:7002"},
      {"deviceId": "dev-1", "url": "rtsp://127.0.0.1/dev1"},
      {"address": "192.168.1.64", "channel": 1, "url": "rtsp://192.168.1.64/ch1"}
    ]
  },
  "vod": {
    "servers": [{"address": "10.1.1.6", "user": "vod", "password": "v"}],
    "recordings": [{"file": "rec-0001", "url": "/data/rec-0001.mp4"}]
  }
})";

// One library copy goes through no file, broken JSON and a good file without a new init, so a
// login must see the file as it stands at that moment.
TEST_F(MappingFile, LoginsAreCheckedAgainstTheirSideOfTheFile) {
    int server = 0;
    auto ok = Login("10.1.1.5", 6000, "admin", "123");
    EXPECT_EQ(api.login(&server, &ok), SS_ERR_CONFIG) << "no file yet";
    WriteMapping("{ not json");
    EXPECT_EQ(api.login(&server, &ok), SS_ERR_CONFIG);
    WriteMapping(kMapping);
    struct Case {
        SS_LOGIN_INFO login;
        bool vod;
        int expected;
    } cases[] = {
        {ok, false, SS_OK},
        {Login("10.1.1.5", 6000, "admin", "1234"), false, SS_ERR_LOGIN},
        {Login("10.1.1.5", 6001, "admin", "123"), false, SS_ERR_LOGIN},
        {ok, true, SS_ERR_LOGIN},                         // a stream server is not a VOD server
        {Login("10.1.1.6", 9, "vod", "v"), true, SS_OK},  // no port in the entry: any port
        {Login("10.1.1.6", 9, "vod", "v"), false, SS_ERR_LOGIN},
    };
    for (const Case& c : cases) {
        // Reset for each case, so that a handle left by an earlier success cannot hide a failed
        // login that wrote none.
        server = 0;
        EXPECT_EQ((c.vod ? api.vodLogin : api.login)(&server, &c.login), c.expected)
            << c.login.szAddress << ":" << c.login.wPort << " " << c.login.szUserName << " vod " << c.vod;
        EXPECT_EQ(server > 0, c.expected == SS_OK);
    }
    EXPECT_EQ(api.login(nullptr, &ok), SS_ERR_ARGUMENT);
}

TEST_F(MappingFile, UrlsAreLookedUpByTheRequestFields) {
    WriteMapping(kMapping);
    int server = 0, vod = 0;
    auto login = Login("10.1.1.5", 6000, "admin", "123");
    auto vodLogin = Login("10.1.1.6", 0, "vod", "v");
    ASSERT_EQ(api.login(&server, &login), SS_OK);
    ASSERT_EQ(api.vodLogin(&vod, &vodLogin), SS_OK);

    auto request = [](const char* deviceId, const char* address, int channel, int streamType) {
        SS_URL_REQUEST r{};
        std::strncpy(r.szDeviceId, deviceId, sizeof r.szDeviceId - 1);
        std::strncpy(r.szDeviceAddress, address, sizeof r.szDeviceAddress - 1);
        r.iChannel = channel;
        r.iStreamType = streamType;
        return r;
    };
    struct Case {
        SS_URL_REQUEST request;
        int result;
        const char* url;
    } cases[] = {
        {request("dev-1", "", 2, 1), SS_OK, "tcp://127.0.0.1:7002"},
        {request("dev-1", "", 2, 0), SS_OK, "rtsp://127.0.0.1/dev1"},  // first entry wants sub stream
        {request("dev-1", "", 9, 0), SS_OK, "rtsp://127.0.0.1/dev1"},
        {request("", "192.168.1.64", 1, 0), SS_OK, "rtsp://192.168.1.64/ch1"},
        {request("dev-2", "192.168.1.64", 2, 0), SS_ERR_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        char url[512] = "unchanged";
        EXPECT_EQ(api.getUrl(server, url, sizeof url, &c.request, 0, ""), c.result) << c.url;
        if (c.result == SS_OK) {
            EXPECT_STREQ(url, c.url);
        }
    }
    char url[512];
    auto r = request("dev-1", "", 2, 1);
    // With 1 as the fifth argument no login is needed and handle 0 passes; the same call with 0
    // there is refused on the next check.
    EXPECT_EQ(api.getUrl(0, url, sizeof url, &r, 1, " "), SS_OK) << "straight from the device";
    EXPECT_STREQ(url, "tcp://127.0.0.1:7002");
    EXPECT_EQ(api.getUrl(0, url, sizeof url, &r, 0, ""), SS_ERR_HANDLE);
    // Both logins are open at this point, so this also requires that the two sides never give out
    // the same number.
    EXPECT_EQ(api.getUrl(vod, url, sizeof url, &r, 0, ""), SS_ERR_HANDLE) << "a VOD login";
    EXPECT_EQ(api.getUrl(server, url, 20, &r, 0, ""), SS_ERR_BUFFER) << "20 bytes hold no 21-byte URL";
    // 20 characters and the terminator fit exactly, so this and the call above pin the limit from
    // both sides.
    EXPECT_EQ(api.getUrl(server, url, 21, &r, 0, ""), SS_OK);

    // The recording entry holds just a file name and a URL, so the start time has nothing in the
    // mapping to be compared with.
    const int start[7] = {2024, 5, 6, 7, 8, 9, 0};
    EXPECT_EQ(api.recUrl(vod, "rec-0001", start, url, sizeof url, 0, ""), SS_OK);
    EXPECT_STREQ(url, "/data/rec-0001.mp4");
    EXPECT_EQ(api.recUrl(vod, "rec-0002", start, url, sizeof url, 0, ""), SS_ERR_NOT_FOUND);
    EXPECT_EQ(api.recUrl(vod, "rec-0001", start, url, 5, 0, ""), SS_ERR_BUFFER);
    EXPECT_EQ(api.recUrl(server, "rec-0001", start, url, sizeof url, 0, ""), SS_ERR_HANDLE);

    EXPECT_EQ(api.logout(server), SS_OK);
    EXPECT_EQ(api.logout(server), SS_ERR_HANDLE);
    EXPECT_EQ(api.getUrl(server, url, sizeof url, &r, 0, ""), SS_ERR_HANDLE);
}

TEST_F(MappingFile, OpenOfASilentSourceEndsAtTheTimeOut) {
    WriteMapping(R"({"openTimeoutMs": 300})");
    // Accepts the connection (in the backlog) and never says a word.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back for the URL.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The kernel completes connections into the backlog without an accept call. The client does
    // connect, and what runs out is its wait for data.
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    sstest::Recorder rec;
    int stream = 0, type = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(api.open(url.c_str(), &stream, &sstest::Recorder::OnPacket, &rec, &type, 0, 0), SS_ERR_TIMEOUT);
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound, 50 ms under the configured 300, rules out an immediate failure; the upper
    // one shows the setting was used while leaving room for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(250));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
    close(fd);
}

// Filled by the library's callback and read by the test, so the fields are touched under the mutex
// while callbacks may still run.
struct Echo {
    std::mutex mu;
    std::vector<std::string> blocks;
    std::vector<int> talks;
    bool stopped = false;
    int late = 0;
    static void OnAudio(int talk, const char* data, int length, void* user) {
        auto* e = static_cast<Echo*>(user);
        // Slows the echo well below the sending rate: fifty blocks delivered one after another
        // take at least 100 ms, so blocks can still be waiting when the talk is stopped. The sleep
        // comes before the lock, so the test's polling is not held up.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> lock(e->mu);
        if (e->stopped) ++e->late;
        e->blocks.emplace_back(data, length);
        e->talks.push_back(talk);
    }
};

TEST_F(MappingFile, TalkEchoesTheSentSoundInOrderUntilStopped) {
    WriteMapping(kMapping);
    int server = 0;
    auto login = Login("10.1.1.5", 6000, "admin", "123");
    ASSERT_EQ(api.login(&server, &login), SS_OK);
    SS_TALK_INFO info{};
    info.iAudioType = 4107;
    SS_TALK_CODEC codec{};
    Echo echo;
    int talk = 0;
    EXPECT_EQ(api.startTalk(server + 1000, &talk, &info, &codec, &Echo::OnAudio, &echo, ""), SS_ERR_HANDLE);
    ASSERT_EQ(api.startTalk(server, &talk, &info, &codec, &Echo::OnAudio, &echo, ""), SS_OK);
    EXPECT_GT(talk, 0);
    EXPECT_EQ(codec.iCodec, 4107);
    std::vector<std::string> sent;
    for (int i = 0; i < 50; ++i) {
        // The letter repeats after 26 blocks, but the number at the end keeps them distinct:
        // blocks 0 and 26 both start with 'a' and end in 0 and 26. A swapped or repeated block
        // therefore shows up.
        sent.push_back(std::string(320, static_cast<char>('a' + i % 26)) + std::to_string(i));
        ASSERT_EQ(api.sendVoice(talk, sent.back().data(), static_cast<int>(sent.back().size())), SS_OK);
    }
    // Bounded for a loaded machine: how soon the echo comes is not what is tested.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;) {
        {
            std::lock_guard<std::mutex> lock(echo.mu);
            // Ten of the fifty are enough, so that the stop comes in mid-stream rather than after
            // the last echo.
            if (echo.blocks.size() >= 10) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Called without holding the mutex, since a callback still in progress needs it to finish.
    ASSERT_EQ(api.stopTalk(talk), SS_OK);
    {
        std::lock_guard<std::mutex> lock(echo.mu);
        echo.stopped = true;
    }
    // Gives a stray callback time to arrive and be counted as late.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(echo.mu);
    EXPECT_EQ(echo.late, 0);
    ASSERT_GE(echo.blocks.size(), 10u);
    // The echo must be an unbroken run from the first sent block; blocks missing at the end are
    // accepted, because the stop may cut them off.
    for (size_t i = 0; i < echo.blocks.size(); ++i) {
        EXPECT_EQ(echo.blocks[i], sent[i]);
        EXPECT_EQ(echo.talks[i], talk);
    }
    EXPECT_EQ(api.sendVoice(talk, "x", 1), SS_ERR_HANDLE);
    EXPECT_EQ(api.stopTalk(talk), SS_ERR_HANDLE);
}

}  // namespace
