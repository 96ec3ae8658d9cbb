// The RTSP client against GStreamer's RTSP server (python3-gi) with ffmpeg as the reference client,
// against a scripted standard-library server for what GStreamer will not send, and the SAX parser
// against python3's xml.etree.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "RtspTestUtil.h"
#include "rtsp/Base64.h"
#include "rtsp/Hxml.h"
#include "rtsp/MsgStack.h"
#include "zv_test_support.h"

using namespace rtsptest;

namespace {

// Pieces between two adjacent separators are kept as empty strings, but an empty piece at the very
// end is dropped: "a,,b," split at "," gives "a", "" and "b". Empty text gives an empty vector.
// The separator must not be empty, or the search position would stop advancing.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + separator.size())
        out.push_back(text.substr(at, end - at));
    if (at < text.size()) out.push_back(text.substr(at));
    return out;
}

// Waits (bounded) until pred holds.
template <class Pred>
bool Eventually(Pred pred, int timeoutMs = 30000) {
    // The predicate runs before the clock is looked at, so it is tried at least once even with a
    // timeout of zero, and once more after the last sleep. The steady clock keeps the bound right
    // when the system time is changed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Clips made once per test program: H.264 (libx264, no B-frames) with AAC audio.
struct Clips {
    zvtest::TempDir dir;
    std::string big;    // 2 s of 960x540 noise: intra pictures of several hundred KB
    // 30 s of 320x240 at a low rate: it still plays when a test that waited for something on a
    // loaded machine waits for more of it.
    std::string small;
    // Stays false unless both clips were encoded; the fixture's SetUp asserts on it, so a failed
    // encode fails each test there instead of in its stream checks.
    bool ok = false;
    Clips() {
        big = dir.File("big.mp4");
        small = dir.File("small.mp4");
        // Encodes one clip from a generated picture source and a 440 Hz tone. Without B-frames the
        // coded order is the display order, and a key frame interval of 25 at 25 pictures a second
        // gives at least one intra picture per second.
        auto make = [](const std::string& video, const std::string& seconds, const std::string& crf,
                       const std::string& out) {
            return zvtest::FfmpegMade(
                       {"ffmpeg",  "-v",        "error",     "-y",
                        "-f",      "lavfi",     "-i",        video,
                        "-f",      "lavfi",     "-i",        "sine=frequency=440:sample_rate=48000",
                        "-t",      seconds,     "-c:v",      "libx264",
                        "-preset", "ultrafast", "-crf",      crf,
                        "-bf",     "0",         "-g",        "25",
                        "-c:a",    "aac",       "-shortest", out})
                       .exitCode == 0;
        };
        // The noise and the low CRF of 12 are what make the big clip's intra pictures large, since
        // noise compresses badly. The second encode is skipped when the first one fails.
        ok = make("testsrc2=size=960x540:rate=25,noise=alls=20:allf=p", "2", "12", big) &&
             make("testsrc2=size=320x240:rate=25", "30", "30", small);
    }
};

// The function-local static puts the encoding off until the first test that asks for a clip; later
// tests share the files, so they must only read them.
Clips& TheClips() {
    static Clips clips;
    return clips;
}

// GStreamer's RTSP server on 127.0.0.1 and the requests it logged.
class GstServer {
public:
    // Returns once the server has reported its port; a port of zero or less counts as failure.
    // Extra options go after the fixed ones, and the log lands in this object's own directory,
    // where Requests() looks for it.
    bool Start(const std::string& clip, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {ZV_PYTHON, zvtest::SourceDir() + "/tests/support/rtsp_server.py",
                                         "--clip",  clip,
                                         "--log",   m_dir.File("requests.tsv")};
        argv.insert(argv.end(), options.begin(), options.end());
        m_port = m_child.StartServer(argv);
        return m_port > 0;
    }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(m_port) + "/clip"; }
    int port() const { return m_port; }
    pid_t pid() const { return m_child.pid(); }
    // method, CSeq, Session, Authorization of every request, in order.
    std::vector<std::vector<std::string>> Requests() {
        // Reads the whole log anew on each call, so it can be polled while the server is still
        // running.
        std::vector<std::vector<std::string>> out;
        for (const std::string& line : Split(zvtest::ReadFile(m_dir.File("requests.tsv")), "\n")) {
            std::vector<std::string> fields = Split(line, "\t");
            // Split drops an empty last field, so a request without credentials, "DESCRIBE", "1",
            // "" and nothing more, comes back as three fields. Padding to four lets the tests read
            // r[3] without a bounds check.
            fields.resize(4);
            out.push_back(fields);
        }
        return out;
    }
    int Count(const std::string& method) {
        int n = 0;
        for (const auto& r : Requests()) n += r[0] == method;
        return n;
    }
    void Stop() {
        // A test can return early while the server is still held by SIGSTOP. A stopped process
        // does not handle a catchable signal until it is continued, so it is woken before it is
        // told to end.
        kill(m_child.pid(), SIGCONT);
        m_child.Stop();
    }
    ~GstServer() { Stop(); }

private:
    zvtest::TempDir m_dir;
    zvtest::ChildProcess m_child;
    int m_port = 0;
};

// A client whose stop and free happen however the test ends.
struct ClientGuard {
    // Owned by this guard from construction until Stop() hands it to RtspStopAndFree.
    RtspClient* client = new RtspClient;
    Collector collector;
    // The collector is attached before the client can be started, so that the very first status,
    // RTSP_STATUS_STARTED, is recorded too.
    ClientGuard() { collector.Attach(client); }
    ~ClientGuard() { Stop(); }
    void Stop() {
        // When this runs from the destructor, the members are still alive: the collector is
        // destroyed only after the client has been stopped, so late callbacks still have a target.
        RtspStopAndFree(client);
        // A test may call Stop() itself and the destructor calls it again; the second call then
        // passes null and not the freed pointer.
        client = nullptr;
    }
    bool Start(const std::string& url, int port, const char* user = "admin",
               const char* password = "secret") {
        return RtspStart(client, url.c_str(), "127.0.0.1", port, user, password);
    }
};

// H.264 unit types 7 (sequence parameter set) and 8 (picture parameter set). The unit is passed
// without its start code, as the type is read from its first byte.
bool IsParameterSet(const Bytes& unit) {
    return NalType(unit) == 7 || NalType(unit) == 8;
}

class RtspPeer : public testing::Test {
protected:
    // Googletest calls this once for each suite that uses the fixture, the derived parameterised
    // ones included, so the buffers are initialised more than once in a full run.
    static void SetUpTestSuite() { sys_buf_init(); }
    void SetUp() override {
        // Tested before TheClips(), so that a machine without ffmpeg skips the tests and does not
        // try to encode.
        if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(TheClips().ok);
    }
    // The timing is set without naming a client and so outlasts the test that set it. Resetting it
    // here, after the test's own clients are gone, keeps shortened waits out of the next test.
    void TearDown() override { RtspSetTimingForTest(0, 0); }
};

class RtspMtu : public RtspPeer, public testing::WithParamInterface<int> {};

// The units the client delivers, in order, are those ffmpeg copies out of the same server; the
// parameter sets (from the SDP and in band) are compared apart.
TEST_P(RtspMtu, NalUnitsEqualFfmpegs) {
    GstServer server;
    ASSERT_TRUE(server.Start(TheClips().big, {"--mtu", std::to_string(GetParam())}));
    zvtest::TempDir out;
    ClientGuard c;
    // The client starts first and streams while ffmpeg reads from its own connection. Comparing
    // the two works only because both get the clip from its beginning.
    ASSERT_TRUE(c.Start(server.Url(), server.port()));
    // Stream copy leaves the units as the server sent them, and the TCP transport makes ffmpeg
    // take the same interleaved path as the client.
    const zvtest::ProcessResult ffmpeg =
        zvtest::RunProcess({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", server.Url(), "-map",
                            "0:v", "-c", "copy", "-f", "h264", "-y", out.File("reference.h264")},
                           "", {}, 60000);
    ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.err;

    std::vector<Bytes> reference;
    std::set<std::string> referenceSets;
    // Annex B splitting gives bare units. Pictures get the start code back, because the client
    // delivers its units with one, while parameter sets are kept as digests in a set.
    for (const Bytes& unit : SplitAnnexB(zvtest::ReadFile(out.File("reference.h264")))) {
        if (IsParameterSet(unit))
            referenceSets.insert(Md5(unit));
        else
            reference.push_back(StartCode() + unit);
    }
    // Two seconds at 25 pictures a second make 50 pictures, each of at least one slice; fewer
    // would mean that ffmpeg's copy is incomplete and no fit reference.
    ASSERT_GE(reference.size(), 50u);
    // Takes the parameter sets out of what the client delivered. The first four bytes of each unit
    // are the start code and must be skipped before the type can be read.
    auto slices = [](const std::vector<Unit>& units) {
        std::vector<Bytes> out;
        for (const Unit& u : units)
            if (!IsParameterSet(u.data.substr(4))) out.push_back(u.data);
        return out;
    };
    // Waiting for the count alone is enough here: the order and content are compared afterwards,
    // and surplus units that have arrived by then make that comparison fail.
    ASSERT_TRUE(c.collector.WaitFor(
        [&](const std::vector<int>&, const std::vector<Unit>& units) {
            return slices(units).size() >= reference.size();
        },
        60000))
        << c.collector.UnitCount() << " units";

    const std::vector<Unit> units = c.collector.Units();
    EXPECT_EQ(Digests(slices(units)), Digests(reference));
    // Compared as sets, because how often the parameter sets are repeated in the stream differs
    // between the two receivers while the distinct ones must be the same.
    std::set<std::string> sets;
    for (const Unit& u : units)
        if (IsParameterSet(u.data.substr(4))) sets.insert(Md5(u.data.substr(4)));
    EXPECT_EQ(sets, referenceSets);
    // The SDP's parameter sets come first, with time stamp 0.
    ASSERT_GE(units.size(), 2u);
    EXPECT_EQ(NalType(units[0].data.substr(4)), 7);
    EXPECT_EQ(NalType(units[1].data.substr(4)), 8);
    EXPECT_EQ(units[0].timeStamp, 0u);
    // The intra pictures are far larger than an interleaved frame: they came whole through FU-A.
    size_t largestIdr = 0;
    for (const Bytes& u : reference)
        if (NalType(u.substr(4)) == 5) largestIdr = std::max(largestIdr, u.size());
    // The length field of an interleaved frame has 16 bits, so one frame carries at most 65535
    // bytes. A unit above 200000 bytes therefore had to be put together from several, at least 25
    // of them with the MTU of 8000.
    EXPECT_GT(largestIdr, 200000u);
    const std::vector<int> statuses = c.collector.Statuses();
    ASSERT_GE(statuses.size(), 3u);
    // Only the first three statuses are compared: the clip lasts two seconds, so the end of the
    // stream may already have been reported behind them.
    EXPECT_EQ(std::vector<int>(statuses.begin(), statuses.begin() + 3),
              (std::vector<int>{RTSP_STATUS_STARTED, RTSP_STATUS_CONNECTED, RTSP_STATUS_CONNECTED}));
}

// The same clip is sent in small and in large packets, so the reassembly is tried with many
// fragments per picture and with few.
INSTANTIATE_TEST_SUITE_P(Gst, RtspMtu, testing::Values(1400, 8000),
                         [](const testing::TestParamInfo<int>& info) {
                             // Googletest allows only letters, digits and underscores in a
                             // parameterised name, and a bare number would say little in the test
                             // list.
                             return "Mtu" + std::to_string(info.param);
                         });

class RtspAuth : public RtspPeer, public testing::WithParamInterface<std::string> {};

TEST_P(RtspAuth, UnauthorizedThenAnsweredWithTheScheme) {
    GstServer server;
    // The password holds a colon on purpose. Basic joins user and password with a colon, so the
    // client must send everything after the first one as the password.
    ASSERT_TRUE(
        server.Start(TheClips().small, {"--auth", GetParam(), "--user", "admin", "--password", "s3cr:t"}));
    ClientGuard c;
    // Has to be set before Start(), since the client's thread may meet the challenge at any time
    // after that.
    c.client->basicAllowed = GetParam() == "basic";
    ASSERT_TRUE(c.Start(server.Url(), server.port(), "admin", "s3cr:t"));
    ASSERT_TRUE(c.collector.WaitFor([](const std::vector<int>&, const std::vector<Unit>& u) {
        return u.size() >= 20;
    })) << testing::PrintToString(c.collector.Statuses());
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 5u);
    // DESCRIBE without credentials, again with them under the same CSeq, then SETUP, SETUP, PLAY.
    EXPECT_EQ(requests[0][0], "DESCRIBE");
    EXPECT_EQ(requests[0][3], "");
    EXPECT_EQ(requests[1][0], "DESCRIBE");
    // The repeated DESCRIBE does not use up a number, which is why the requests after it go on
    // with 2 and not 3.
    EXPECT_EQ(requests[1][1], requests[0][1]);
    const std::vector<std::string> methods = {"SETUP", "SETUP", "PLAY"};
    for (size_t i = 0; i < methods.size(); ++i) {
        EXPECT_EQ(requests[2 + i][0], methods[i]);
        // SETUP for video is 2, SETUP for audio 3 and PLAY 4, and each of them carries credentials
        // without being challenged again.
        EXPECT_EQ(requests[2 + i][1], std::to_string(2 + i));
        EXPECT_FALSE(requests[2 + i][3].empty());
    }
    EXPECT_FALSE(requests[4][2].empty());  // PLAY in the session
    const std::string auth = requests[1][3];
    if (GetParam() == "basic") {
        EXPECT_EQ(auth, "Basic YWRtaW46czNjcjp0");  // admin:s3cr:t
    } else {
        // Searching backwards from position 0 is a test for a prefix. It ends where the nonce
        // begins, because the server picks that value anew and the test cannot know it.
        EXPECT_EQ(auth.rfind("Digest username=\"admin\",realm=\"GStreamer RTSP Server\",nonce=\"", 0), 0u)
            << auth;
        EXPECT_NE(auth.find("\",uri=\"" + server.Url() + "\",response=\""), std::string::npos) << auth;
    }
}

// The credentials refused once they were given: the stream ends there, with the status of a
// stream that ended, rather than asking again for ever.
TEST_P(RtspAuth, AWrongPasswordEndsTheStreamAfterOneRetry) {
    GstServer server;
    ASSERT_TRUE(
        server.Start(TheClips().small, {"--auth", GetParam(), "--user", "admin", "--password", "right"}));
    ClientGuard c;
    c.client->basicAllowed = GetParam() == "basic";
    ASSERT_TRUE(c.Start(server.Url(), server.port(), "admin", "wrong"));
    ASSERT_TRUE(c.collector.WaitStatus(RTSP_STATUS_CLOSED));
    // In the runs that succeed a second RTSP_STATUS_CONNECTED follows the first; here it must be
    // missing, as the client never gets as far as a stream.
    EXPECT_EQ(c.collector.Statuses(),
              (std::vector<int>{RTSP_STATUS_STARTED, RTSP_STATUS_CONNECTED, RTSP_STATUS_CLOSED}));
    // Its thread has ended: nothing more can go out.
    ASSERT_TRUE(Eventually([&] { return c.client->running.load() == 0; }));
    // Counted only after the thread has ended, so a third attempt could not slip in behind the
    // check. Two means one request without credentials and one with them.
    EXPECT_EQ(server.Count("DESCRIBE"), 2);
    EXPECT_EQ(server.Count("SETUP"), 0);
    EXPECT_EQ(c.collector.UnitCount(), 0u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0][3], "");
    EXPECT_NE(requests[1][3], "");
    for (const auto& r : requests) EXPECT_EQ(r[1], "1");
}

INSTANTIATE_TEST_SUITE_P(Gst, RtspAuth, testing::Values("basic", "digest"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(RtspPeer, KeepAliveGoesOutWithAGrowingCSeq) {
    // Only the keep-alive timing is shortened, so that three of them go out well within the time
    // Eventually allows.
    RtspSetTimingForTest(0, 200);
    GstServer server;
    ASSERT_TRUE(server.Start(TheClips().small));
    ClientGuard c;
    ASSERT_TRUE(c.Start(server.Url(), server.port()));
    ASSERT_TRUE(Eventually([&] { return server.Count("GET_PARAMETER") >= 3; }));
    std::vector<int> cseqs;
    std::string session;
    for (const auto& r : server.Requests()) {
        if (r[0] == "PLAY") session = r[2];
        if (r[0] != "GET_PARAMETER") continue;
        cseqs.push_back(std::stoi(r[1]));
        // PLAY stands before the first keep-alive in the log, so the session has been picked up by
        // the time it is compared.
        EXPECT_EQ(r[2], session);
    }
    // Without this, the comparisons above would also pass if neither PLAY nor the keep-alives
    // carried a session.
    EXPECT_FALSE(session.empty());
    // DESCRIBE took 1, the two SETUPs 2 and 3, and PLAY 4, so the first keep-alive has 5 and each
    // later one is one higher.
    for (size_t i = 0; i < cseqs.size(); ++i) EXPECT_EQ(cseqs[i], 5 + int(i));
    // The server answers them and the stream goes on.
    const size_t before = c.collector.UnitCount();
    EXPECT_TRUE(c.collector.WaitFor(
        [&](const std::vector<int>&, const std::vector<Unit>& u) { return u.size() > before + 10; }));
    EXPECT_EQ(c.collector.Statuses(),
              (std::vector<int>{RTSP_STATUS_STARTED, RTSP_STATUS_CONNECTED, RTSP_STATUS_CONNECTED}));
}

TEST_F(RtspPeer, NoDataThenDataAgain) {
    RtspSetTimingForTest(100, 0);  // ten waits: one second
    GstServer server;
    ASSERT_TRUE(server.Start(TheClips().small));
    ClientGuard c;
    ASSERT_TRUE(c.Start(server.Url(), server.port()));
    ASSERT_TRUE(c.collector.WaitFor(
        [](const std::vector<int>&, const std::vector<Unit>& u) { return u.size() >= 10; }));
    // Freezing the process leaves its TCP connections open in the kernel. The client therefore
    // sees silence and not a closed connection, which is the difference this test is about.
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    const size_t stoppedAt = c.collector.Statuses().size();
    // The result is kept and asserted only after SIGCONT, so the server is running again before a
    // failure can leave the test.
    const bool idle = c.collector.WaitFor([&](const std::vector<int>& s, const std::vector<Unit>&) {
        return s.size() > stoppedAt && s.back() == RTSP_STATUS_NO_DATA;
    });
    // Still without data for twice as long: no second report.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // Copied before the server is woken, so that its size marks exactly where the statuses of the
    // resumed stream begin.
    const std::vector<int> whileStopped = c.collector.Statuses();
    kill(server.pid(), SIGCONT);
    ASSERT_TRUE(idle) << testing::PrintToString(c.collector.Statuses());
    EXPECT_EQ(whileStopped.back(), RTSP_STATUS_NO_DATA);
    // Counts from the moment of the stop, which leaves out anything reported earlier. A second
    // report during the extra two seconds would make it 2.
    EXPECT_EQ(
        std::count(whileStopped.begin() + long(stoppedAt), whileStopped.end(), int(RTSP_STATUS_NO_DATA)), 1);
    EXPECT_TRUE(c.collector.WaitFor([&](const std::vector<int>& s, const std::vector<Unit>&) {
        // The first status after the copy must be the one for data coming back: with four statuses
        // while stopped, index 4 is looked at. Later ones do not matter.
        return s.size() > whileStopped.size() && s[whileStopped.size()] == RTSP_STATUS_DATA_AGAIN;
    })) << testing::PrintToString(c.collector.Statuses());
}

TEST_F(RtspPeer, StopWhileDataFlows) {
    GstServer server;
    ASSERT_TRUE(server.Start(TheClips().big));
    // The guards are held by pointer because each client was given the address of its collector,
    // which must not move when the vector grows.
    std::vector<std::unique_ptr<ClientGuard>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<ClientGuard>());
        ASSERT_TRUE(clients.back()->Start(server.Url(), server.port()));
    }
    // Stop each at another moment of its stream, PLAY requests racing the receive thread meanwhile.
    for (size_t i = 0; i < clients.size(); ++i) {
        ClientGuard& c = *clients[i];
        // The clients are stopped after 5, 15, 25 and 35 units. The clip has at least 50 pictures,
        // so even the last is stopped before its stream has run out.
        ASSERT_TRUE(c.collector.WaitFor(
            [&](const std::vector<int>&, const std::vector<Unit>& u) { return u.size() >= 5 + 10 * i; }))
            << "client " << i << ": " << c.collector.UnitCount() << " units, statuses "
            << testing::PrintToString(c.collector.Statuses());
        // These calls come from the test's thread while the client's own thread is receiving, so
        // both sides touch the connection at once.
        for (int k = 0; k < 20; ++k) RtspPlay(c.client);
        c.Stop();
        // Read without waiting: by the time Stop() returns, the closing status must already have
        // been delivered.
        EXPECT_EQ(c.collector.Statuses().back(), RTSP_STATUS_CLOSED);
    }
}

TEST_F(RtspPeer, NothingListening) {
    // A port that was free a moment ago.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroing the address leaves the port at 0, which asks the kernel to choose a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
    // Reads back which port was chosen. The socket is never put into the listening state and is
    // closed before the client starts, so the connection is refused.
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(probe);
    const int port = ntohs(address.sin_port);
    ClientGuard c;
    ASSERT_TRUE(c.Start("rtsp://127.0.0.1:" + std::to_string(port) + "/clip", port));
    ASSERT_TRUE(c.collector.WaitStatus(RTSP_STATUS_CONNECT_FAILED));
    ASSERT_TRUE(Eventually([&] { return c.client->running.load() == 0; }));
    // No RTSP_STATUS_CONNECTED may appear, and the failed attempt is reported once: the client
    // gives up and does not retry.
    EXPECT_EQ(c.collector.Statuses(), (std::vector<int>{RTSP_STATUS_STARTED, RTSP_STATUS_CONNECT_FAILED}));
}

// ---- The scripted server ----

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    // The bytes are taken as unsigned, so that those from 0x80 up fall into the escaping branch
    // and do not turn negative.
    for (unsigned char ch : text) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20 || ch >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

// One answer of the scripted server. The cases fill it by position, with close as the fifth value,
// so the order of the fields must not change.
struct Reply {
    std::string head;  // without the empty line; {cseq}, {port}, {base}
    std::string body;
    Bytes raw;     // instead of head and body
    Bytes before;  // raw bytes first
    bool close = false;
    std::string Json() const {
        std::string j = "{";
        // Raw bytes replace head and body altogether. An empty body is left out of the JSON, so
        // the server can tell a reply without one.
        if (!raw.empty())
            j += "\"hex\": " + JsonText(Hex(raw));
        else
            j += "\"head\": " + JsonText(head) + (body.empty() ? "" : ", \"body\": " + JsonText(body));
        if (!before.empty()) j += ", \"before_hex\": " + JsonText(Hex(before));
        if (close) j += ", \"close\": true";
        return j + "}";
    }
};

// Extra headers must each end with a line break, as they are appended straight to the head. The
// session is given with a timeout behind a semicolon, while the client is expected to send back
// only the part before it.
Reply Ok(const std::string& headers = "Session: 1234ABCD;timeout=60\r\n") {
    return {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + headers};
}

Reply Describe(const std::string& sdp, const std::string& headers = "") {
    return {"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Type: application/sdp\r\n" + headers, sdp};
}

// The video section comes last, so the lines in extra, and whatever a case appends to the result,
// follow its control line and belong to that section until a new media line begins.
std::string VideoSdp(const std::string& control = "trackID=1", const std::string& extra = "") {
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Fake\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
           "a=rtpmap:96 H264/90000\r\na=control:" +
           control + "\r\n" + extra;
}

// What the server plays in one test: for each method a list of replies in the order they are to be
// given, then the media bytes with a pause after each chunk.
struct Script {
    std::map<std::string, std::vector<Reply>> replies;
    std::vector<std::pair<Bytes, int>> stream;  // bytes, pause in ms
    std::string Json() const {
        std::string j = "{\"replies\": {";
        bool first = true;
        for (const auto& [method, list] : replies) {
            // The flag puts a comma before every method but the first; the index does the same for
            // the replies inside the list.
            j += std::string(first ? "" : ", ") + JsonText(method) + ": [";
            for (size_t i = 0; i < list.size(); ++i) j += (i ? ", " : "") + list[i].Json();
            j += "]";
            first = false;
        }
        j += "}, \"stream\": [";
        for (size_t i = 0; i < stream.size(); ++i)
            j += std::string(i ? ", " : "") + "{\"hex\": " + JsonText(Hex(stream[i].first)) +
                 ", \"pause_ms\": " + std::to_string(stream[i].second) + "}";
        return j + "]}";
    }
};

// One logged request. Header names keep the spelling the client used, so lookups are case
// sensitive, and a header sent twice keeps its last value.
struct Request {
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;
};

struct FakeCase {
    std::string name;
    Script script;
    std::vector<Bytes> units;  // delivered, in order (start codes included)
    // Left empty by the cases that care only about the units. The port is passed in because it is
    // known only once the server runs, and the expected addresses contain it.
    std::function<void(const std::vector<Request>&, int port)> check;
    std::string user = "admin";
    std::string password = "secret";
    bool basic = false;  // Basic answers allowed
};

// Googletest finds this overload by argument type and prints the case's name; otherwise it would
// dump the bytes of the structure.
void PrintTo(const FakeCase& c, std::ostream* os) {
    *os << c.name;
}

// Splitting at the empty line works because the requests consist of a head alone, without a body.
std::vector<Request> ParseRequests(const std::string& log) {
    std::vector<Request> out;
    for (const std::string& head : Split(log, "\r\n\r\n")) {
        std::vector<std::string> lines = Split(head, "\r\n");
        if (lines.empty()) continue;
        Request r;
        // Reading by white space takes the method and the address; the protocol version after them
        // is ignored.
        std::istringstream first(lines[0]);
        first >> r.method >> r.url;
        for (size_t i = 1; i < lines.size(); ++i) {
            const size_t colon = lines[i].find(':');
            if (colon == std::string::npos) continue;
            size_t value = colon + 1;
            while (value < lines[i].size() && lines[i][value] == ' ') ++value;
            r.headers[lines[i].substr(0, colon)] = lines[i].substr(value);
        }
        out.push_back(r);
    }
    return out;
}

std::vector<std::string> Methods(const std::vector<Request>& requests) {
    std::vector<std::string> out;
    for (const Request& r : requests) out.push_back(r.method);
    return out;
}

// The address the client is started with. Digest answers are computed over it, whatever address a
// single request goes to.
std::string Base(int port) {
    return "rtsp://127.0.0.1:" + std::to_string(port) + "/live";
}

std::vector<FakeCase> FakeCases() {
    std::vector<FakeCase> cases;
    const Bytes a = Nal(5, 3000, 1);
    const Bytes b = Nal(1, 700, 2);
    // A unit header alone: 0x41 is type 1 with no payload, the shortest unit that can be
    // delivered.
    const Bytes tiny(1, char(0x41));

    {
        // The same unit is sent behind RTP headers of different length and with different trailing
        // bytes. Each time exactly its own bytes must come out, so the payload has to be located
        // from each packet's own header.
        FakeCase c{"RtpHeaderForms"};
        c.script.replies["DESCRIBE"] = {Describe(VideoSdp())};
        Bytes s;
        s += Interleaved(0, Rtp(1, 90, b, {3, -1, 0, false}));
        s += Interleaved(0, Rtp(2, 90, b, {0, 4, 0, false}));
        s += Interleaved(0, Rtp(3, 90, b, {0, -1, 9, false}));
        s += Interleaved(0, Rtp(4, 90, b, {15, 1, 3, true}));
        // The three fragments continue the numbering as 5, 6 and 7; a gap between them would cost
        // the unit.
        uint16_t seq = 5;
        for (const Bytes& f : FuA(a, 1000)) s += Interleaved(0, Rtp(seq++, 180, f, {2, 1, 5, false}));
        c.script.stream = {{s, 0}};
        c.units = {b, b, b, b, a};
        cases.push_back(c);
    }
    {
        FakeCase c{"ShortPackets"};
        c.script.replies["DESCRIBE"] = {Describe(VideoSdp())};
        // The first byte 0x8F says version 2 with 15 contributing sources. That makes a header of
        // 12 + 15 * 4 = 72 bytes, while the packet holds only the fixed 12 and 20 more, so it must
        // be dropped and not read past its end.
        Bytes csrcCut = Rtp(2, 1, Bytes(20, 'x'));
        csrcCut[0] = char(0x8F);
        // Between the two good packets come one cut off inside the fixed header, one with a header
        // but no payload, and the one whose source list does not fit. None of them may yield a
        // unit or upset the packet that follows.
        c.script.stream = {{Interleaved(0, Rtp(1, 1, tiny)) + Interleaved(0, Rtp(1, 1, "").substr(0, 8)) +
                                Interleaved(0, Rtp(2, 1, "")) + Interleaved(0, csrcCut) +
                                Interleaved(0, Rtp(3, 1, b)),
                            0}};
        c.units = {tiny, b};
        cases.push_back(c);
    }
    {
        FakeCase c{"FuAOutOfOrder"};
        c.script.replies["DESCRIBE"] = {Describe(VideoSdp())};
        const std::vector<Bytes> f = FuA(a, 1000);
        // Packet 12 follows 10, so the unit begun at 10 is given up, and the fragments 11 and 13
        // must not revive it. The run 20, 21, 22 starts afresh and is complete, which leaves one
        // delivered unit.
        c.script.stream = {{Interleaved(0, Rtp(10, 1, f[0])) + Interleaved(0, Rtp(12, 1, f[2])) +
                                Interleaved(0, Rtp(11, 1, f[1])) + Interleaved(0, Rtp(13, 1, f[1])) +
                                Interleaved(0, Rtp(20, 1, f[0])) + Interleaved(0, Rtp(21, 1, f[1])) +
                                Interleaved(0, Rtp(22, 1, f[2])),
                            0}};
        c.units = {a};
        cases.push_back(c);
    }
    {
        FakeCase c{"FramesSplitAcrossReads"};
        c.script.replies["DESCRIBE"] = {Describe(VideoSdp())};
        const Bytes small = Interleaved(0, Rtp(1, 1, b));
        const Bytes large = Interleaved(0, Rtp(2, 1, Nal(5, 9000, 3)));
        // Control data on channel 1 that is itself split over two reads: it must be skipped by its
        // full length, or the frame right behind it would be looked for in the wrong place.
        const Bytes rtcp = Interleaved(1, Bytes(6000, char(0x80)));
        // The pauses make the pieces arrive as separate reads. The first cut falls inside the
        // four-byte interleaved header, others inside a payload, and the last chunk joins the end
        // of one frame to a whole new one.
        c.script.stream = {{small.substr(0, 3), 150},     {small.substr(3, 300), 150},
                           {small.substr(303), 150},      {large.substr(0, 5000), 150},
                           {large.substr(5000), 150},     {rtcp.substr(0, 3000), 150},
                           {rtcp.substr(3000) + small, 0}};
        // The small frame is sent twice with the same sequence number and is delivered both times:
        // a whole unit in one packet is not held against the number before it.
        c.units = {b, Nal(5, 9000, 3), b};
        cases.push_back(c);
    }
    {
        // Garbage read on its own is dropped; a reply whose head does not parse is dropped with
        // what came with it; a request from the server is no reply.
        FakeCase c{"BrokenReplies"};
        Reply describe = Describe(VideoSdp());
        describe.before = "garbage that is no reply\r\n";
        c.script.replies["DESCRIBE"] = {describe};
        Reply setup = Ok();
        // The CSeq is the one the client is waiting for, so the unreadable status code is the only
        // thing that can disqualify this reply.
        setup.before = "RTSP/1.0 2x0 OK\r\nCSeq: 2\r\n\r\n";
        c.script.replies["SETUP"] = {setup};
        Reply play = Ok();
        play.before = "OPTIONS * RTSP/1.0\r\nCSeq: 9\r\n\r\n";
        c.script.replies["PLAY"] = {play};
        // The pause has the stray bytes read before the real frame arrives, which must still be
        // found.
        c.script.stream = {{Bytes(40, 'z'), 200}, {Interleaved(0, Rtp(1, 1, b)), 0}};
        c.units = {b};
        c.check = [](const std::vector<Request>& r, int) {
            EXPECT_EQ(Methods(r), (std::vector<std::string>{"DESCRIBE", "SETUP", "PLAY"}));
        };
        cases.push_back(c);
    }
    {
        FakeCase c{"RefusedRequestsChangeNothing"};
        // The final true has the server close the connection after the refusal. The test then sees
        // the closing status it waits for.
        c.script.replies["DESCRIBE"] = {{"RTSP/1.0 404 Not Found\r\nCSeq: {cseq}\r\n", "", "", "", true}};
        c.check = [](const std::vector<Request>& r, int) {
            EXPECT_EQ(Methods(r), std::vector<std::string>{"DESCRIBE"});
        };
        cases.push_back(c);
        FakeCase d{"RefusedSetup"};
        d.script.replies["DESCRIBE"] = {Describe(VideoSdp())};
        d.script.replies["SETUP"] = {
            {"RTSP/1.0 461 Unsupported Transport\r\nCSeq: {cseq}\r\n", "", "", "", true}};
        d.check = [](const std::vector<Request>& r, int) {
            // A refused SETUP must not be followed by PLAY.
            EXPECT_EQ(Methods(r), (std::vector<std::string>{"DESCRIBE", "SETUP"}));
        };
        cases.push_back(d);
    }
    {
        FakeCase c{"LongSdp"};
        std::string extra;
        // Each line is at least 75 bytes long, so about 66 of them push the description past 5000
        // bytes. The running size at the end of each keeps the lines distinct.
        while (extra.size() < 5000)
            extra += "a=x-padding:" + std::string(60, 'p') + std::to_string(extra.size()) + "\r\n";
        // Dropping the first five characters removes the "v=0" line, which is written ahead of the
        // padding instead. The video section thus stands behind all the padding, and a description
        // cut short would lose it.
        c.script.replies["DESCRIBE"] = {Describe("v=0\r\n" + extra + VideoSdp().substr(5))};
        c.script.stream = {{Interleaved(0, Rtp(1, 1, b)), 0}};
        c.units = {b};
        c.check = [](const std::vector<Request>& r, int port) {
            ASSERT_EQ(Methods(r), (std::vector<std::string>{"DESCRIBE", "SETUP", "PLAY"}));
            // Proves that the control line at the far end was read. Without a Content-Base it is
            // joined to the address of the request.
            EXPECT_EQ(r[1].url, Base(port) + "/trackID=1");
        };
        cases.push_back(c);
    }
    {
        // Video and audio, relative controls joined to a Content-Base with a slash.
        FakeCase c{"VideoAndAudio"};
        const std::string sdp =
            VideoSdp("stream=0") + "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 PCMA/8000\r\na=control:stream=1\r\n";
        c.script.replies["DESCRIBE"] = {Describe(sdp, "Content-Base: rtsp://127.0.0.1:{port}/base/\r\n")};
        // Audio data on channel 2 and its control data on channel 3 surround the one video packet;
        // only the latter may be delivered.
        c.script.stream = {{Interleaved(2, Rtp(1, 1, Bytes(3000, 'a'))) + Interleaved(0, Rtp(1, 1, b)) +
                                Interleaved(3, Bytes(40, 'r')),
                            0}};
        c.units = {b};
        c.check = [](const std::vector<Request>& r, int port) {
            ASSERT_EQ(Methods(r), (std::vector<std::string>{"DESCRIBE", "SETUP", "SETUP", "PLAY"}));
            // The header's address already ends with a slash, so the joined addresses must not get
            // a second one.
            const std::string base = "rtsp://127.0.0.1:" + std::to_string(port) + "/base/";
            EXPECT_EQ(r[0].url, Base(port));
            EXPECT_EQ(r[0].headers.at("Accept"), "application/sdp");
            EXPECT_EQ(r[0].headers.at("User-Agent"), "Velmora rtsp client");
            EXPECT_EQ(r[0].headers.count("Session"), 0u);
            EXPECT_EQ(r[1].url, base + "stream=0");
            EXPECT_EQ(r[1].headers.at("Transport"), "RTP/AVP/TCP;unicast;interleaved=0-1");
            EXPECT_EQ(r[1].headers.count("Session"), 0u);
            EXPECT_EQ(r[2].url, base + "stream=1");
            EXPECT_EQ(r[2].headers.at("Transport"), "RTP/AVP/TCP;unicast;interleaved=2-3");
            // The session comes from the reply to the first SETUP, so the second one is the first
            // request that can carry it, and it does so without the timeout.
            EXPECT_EQ(r[2].headers.at("Session"), "1234ABCD");
            // PLAY addresses the whole presentation, not a single track, and takes the
            // Content-Base for that.
            EXPECT_EQ(r[3].url, base);
            EXPECT_EQ(r[3].headers.at("Range"), "npt=0.0-");
            EXPECT_EQ(r[3].headers.at("Session"), "1234ABCD");
            for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].headers.at("CSeq"), std::to_string(i + 1));
        };
        cases.push_back(c);
    }
    {
        FakeCase c{"AbsoluteControlWithoutSession"};
        // An address that is already absolute must be used as it stands and not be joined to the
        // base.
        c.script.replies["DESCRIBE"] = {Describe(VideoSdp("rtsp://127.0.0.1:{port}/elsewhere/v"))};
        c.script.replies["SETUP"] = {{"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n"}};
        c.script.replies["PLAY"] = {{"RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n"}};
        c.script.stream = {{Interleaved(0, Rtp(1, 1, b)), 0}};
        c.units = {b};
        c.check = [](const std::vector<Request>& r, int port) {
            ASSERT_EQ(Methods(r), (std::vector<std::string>{"DESCRIBE", "SETUP", "PLAY"}));
            EXPECT_EQ(r[1].url, "rtsp://127.0.0.1:" + std::to_string(port) + "/elsewhere/v");
            // The server gave no session in either reply, so the client has to make one up; it is
            // expected in lower-case hexadecimal digits. A missing header would throw here and
            // fail the test.
            const std::string session = r[2].headers.at("Session");
            EXPECT_FALSE(session.empty());
            EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos) << session;
        };
        cases.push_back(c);
    }
    {
        FakeCase c{"ParameterSetsFromTheSdp"};
        // The two sets are separated by a comma and each is base64 on its own. They are expected
        // as the units spelled out below, delivered ahead of the first one from the stream.
        c.script.replies["DESCRIBE"] = {Describe(VideoSdp(
            "trackID=1", "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==\r\n"))};
        c.script.stream = {{Interleaved(0, Rtp(1, 1, b)), 0}};
        // The length is given because the third byte is zero; read as a plain C string the unit
        // would end after two bytes.
        Bytes sps("\x67\x42\x00\x1e\x95\xa8\x28\x0f\x64", 9);
        Bytes pps("\x68\xce\x3c\x80", 4);
        c.units = {sps, pps, b};
        cases.push_back(c);
    }
    {
        FakeCase c{"BasicChallenge"};
        c.basic = true;
        c.user = "user";
        c.password = "pa ss";
        // The first DESCRIBE gets the challenge and the repeated one the description.
        c.script.replies["DESCRIBE"] = {
            {"RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"},
            Describe(VideoSdp())};
        c.script.stream = {{Interleaved(0, Rtp(1, 1, b)), 0}};
        c.units = {b};
        c.check = [](const std::vector<Request>& r, int) {
            ASSERT_EQ(Methods(r), (std::vector<std::string>{"DESCRIBE", "DESCRIBE", "SETUP", "PLAY"}));
            EXPECT_EQ(r[0].headers.count("Authorization"), 0u);
            EXPECT_EQ(r[1].headers.at("CSeq"), "1");
            // From the repeated DESCRIBE on, every request carries the credentials unasked; the
            // space in the password has to survive the encoding.
            for (size_t i = 1; i < r.size(); ++i)
                EXPECT_EQ(r[i].headers.at("Authorization"), "Basic dXNlcjpwYSBzcw==");
        };
        cases.push_back(c);
    }
    {
        // RFC 2617 without qop: the response recomputed here for each request's method.
        FakeCase c{"DigestChallenge"};
        // The challenge separates its parameters with semicolons, leaves the nonce unquoted and
        // has a space inside the quoted realm, so the parser has to cope with all three.
        c.script.replies["DESCRIBE"] = {{"RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: "
                                         "Digest realm=\"cam realm\"; nonce=abc123; stale=FALSE\r\n"},
                                        Describe(VideoSdp(), "Content-Base: {base}/\r\n")};
        c.script.stream = {{Interleaved(0, Rtp(1, 1, b)), 0}};
        c.units = {b};
        c.check = [](const std::vector<Request>& r, int port) {
            ASSERT_EQ(Methods(r), (std::vector<std::string>{"DESCRIBE", "DESCRIBE", "SETUP", "PLAY"}));
            const std::string ha1 = Md5("admin:cam realm:secret");
            for (size_t i = 1; i < r.size(); ++i) {
                // The method goes into the hash, so each request needs a response of its own. The
                // address in it remains the one the client was started with, even for SETUP and
                // despite the Content-Base.
                const std::string response = Md5(ha1 + ":abc123:" + Md5(r[i].method + ":" + Base(port)));
                EXPECT_EQ(r[i].headers.at("Authorization"),
                          "Digest username=\"admin\",realm=\"cam realm\",nonce=\"abc123\",uri=\"" +
                              Base(port) + "\",response=\"" + response + "\"")
                    << r[i].method;
            }
        };
        cases.push_back(c);
    }
    {
        // Basic offered first and Digest second: Digest is chosen (Basic is not allowed here).
        FakeCase c{"BasicThenDigest"};
        // The header appears twice in one reply, so the client must look beyond the first
        // occurrence to find a scheme it may use.
        c.script.replies["DESCRIBE"] = {
            {"RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
             "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\"\r\n"},
            Describe(VideoSdp())};
        c.script.stream = {{Interleaved(0, Rtp(1, 1, b)), 0}};
        c.units = {b};
        c.check = [](const std::vector<Request>& r, int port) {
            ASSERT_EQ(Methods(r), (std::vector<std::string>{"DESCRIBE", "DESCRIBE", "SETUP", "PLAY"}));
            const std::string response =
                Md5(Md5("admin:cam:secret") + ":n0nce:" + Md5("DESCRIBE:" + Base(port)));
            EXPECT_EQ(r[1].headers.at("Authorization"),
                      "Digest username=\"admin\",realm=\"cam\",nonce=\"n0nce\",uri=\"" + Base(port) +
                          "\",response=\"" + response + "\"");
        };
        cases.push_back(c);
    }
    {
        // Unless allowed, a Basic challenge is not answered: the client closes the connection.
        FakeCase c{"BasicChallengeNotAnswered"};
        // The description waits as a second reply, so a client that did answer the challenge would
        // get further and be caught by the check on the methods.
        c.script.replies["DESCRIBE"] = {
            {"RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"},
            Describe(VideoSdp())};
        c.check = [](const std::vector<Request>& r, int) {
            ASSERT_EQ(Methods(r), std::vector<std::string>{"DESCRIBE"});
            EXPECT_EQ(r[0].headers.count("Authorization"), 0u);
        };
        cases.push_back(c);
    }
    {
        // Refused again with the credentials: the client ends the connection (it used to ask
        // again after every refusal, for ever).
        FakeCase c{"EveryDescribeRefused"};
        c.basic = true;
        Reply refuse{"RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"};
        Reply last = refuse;
        last.close = true;
        // More refusals are ready than the client may use up: two requests are expected. One that
        // kept asking would be cut off after the fourth and fail on the count, not hang.
        c.script.replies["DESCRIBE"] = {refuse, refuse, refuse, last};
        c.check = [](const std::vector<Request>& r, int) {
            ASSERT_EQ(Methods(r), std::vector<std::string>(2, "DESCRIBE"));
            EXPECT_EQ(r[0].headers.count("Authorization"), 0u);
            EXPECT_EQ(r[1].headers.at("Authorization"), "Basic YWRtaW46c2VjcmV0");
            for (const Request& q : r) EXPECT_EQ(q.headers.at("CSeq"), "1");
        };
        cases.push_back(c);
    }
    return cases;
}

// Shares the setup of the other peers, so these cases are skipped too where ffmpeg is missing,
// although they stream none of its clips.
class RtspFake : public RtspPeer, public testing::WithParamInterface<FakeCase> {};

TEST_P(RtspFake, Case) {
    const FakeCase& fake = GetParam();
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("script.json"), fake.script.Json());
    zvtest::ChildProcess server;
    const int port =
        server.StartServer({zvtest::Python(), zvtest::SourceDir() + "/tests/support/rtsp_fake_server.py",
                            "--script", dir.File("script.json"), "--log", dir.File("requests")});
    ASSERT_GT(port, 0);
    ClientGuard c;
    c.client->basicAllowed = fake.basic;
    ASSERT_TRUE(c.Start(Base(port), port, fake.user.c_str(), fake.password.c_str()));
    // The server closes the connection once its script is played.
    ASSERT_TRUE(c.collector.WaitStatus(RTSP_STATUS_CLOSED)) << testing::PrintToString(c.collector.Statuses());
    std::vector<Bytes> expected;
    // The units of a case are written without a start code, which the client puts before each one
    // it delivers, so it is added here for the comparison.
    for (const Bytes& u : fake.units) expected.push_back(StartCode() + u);
    std::vector<Bytes> units;
    for (const Unit& u : c.collector.Units()) units.push_back(u.data);
    EXPECT_EQ(Digests(units), Digests(expected));
    // The server must have exited, and without an error, before its log is read; until then the
    // last requests might not be in it.
    EXPECT_EQ(server.Wait(10000), 0);
    if (fake.check) fake.check(ParseRequests(zvtest::ReadFile(dir.File("requests"))), port);
}

// The cases are built while googletest registers its tests, before any fixture is set up, so
// FakeCases() must not rely on the buffers or a running server. Their names become test names and
// must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(Scripted, RtspFake, testing::ValuesIn(FakeCases()),
                         [](const testing::TestParamInfo<FakeCase>& info) { return info.param.name; });

// ---- The SAX parser beside xml.etree ----

// One line per element: depth, local name, attributes (namespace declarations left out), text
// without its leading white space; entities as written.
void Dump(const XmlNode* node, int depth, std::string& out) {
    // Prefixes are cut off on both sides, since the parser keeps names as written while xml.etree
    // replaces the prefix with the namespace address.
    auto local = [](const char* name) {
        const char* colon = strchr(name, ':');
        return std::string(colon ? colon + 1 : name);
    };
    out += std::to_string(depth) + "|" + local(node->name) + "|";
    // Five characters match both the default declaration "xmlns" and prefixed ones such as
    // "xmlns:tt"; xml.etree does not list either among the attributes.
    for (const XmlNode* a = node->firstAttr; a; a = a->next)
        if (strncmp(a->name, "xmlns", 5) != 0) out += local(a->name) + "=" + a->text + ";";
    // Element text is taken by its stored length, not up to a terminator, and an element without
    // text gives an empty field.
    out += "|" + (node->text ? std::string(node->text, size_t(node->length)) : std::string()) + "\n";
    for (const XmlNode* child = node->firstChild; child; child = child->next) Dump(child, depth + 1, out);
}

// Prints the same lines from xml.etree. That library resolves entities while reading, so they are
// escaped again to match text kept as written, and e.text covers only what stands before the first
// child.
const char kEtreeDump[] = R"(
import sys, xml.etree.ElementTree as ET
from xml.sax.saxutils import escape
def local(name): return name.rsplit('}', 1)[-1]
def dump(e, depth):
    attrs = ''.join('%s=%s;' % (local(k), escape(v)) for k, v in e.attrib.items())
    text = (e.text or '').lstrip(' \t\r\n')
    sys.stdout.write('%d|%s|%s|%s\n' % (depth, local(e.tag), attrs, escape(text)))
    for child in e: dump(child, depth + 1)
dump(ET.parse(sys.argv[1]).getroot(), 0)
)";

TEST(HxmlPeer, OnvifRepliesGiveTheStructureOfXmlEtree) {
    const std::string folder = zvtest::SourceDir() + "/tests/Camlink/data/onvif/";
    for (const char* name : {"device_information.xml", "capabilities.xml", "profiles.xml", "stream_uri.xml",
                             "ptz_configuration_options.xml", "fault.xml"}) {
        SCOPED_TRACE(name);
        const zvtest::ProcessResult etree =
            zvtest::RunProcess({zvtest::Python(), "-c", kEtreeDump, folder + name});
        ASSERT_EQ(etree.exitCode, 0) << etree.err;
        // The parser is handed a writable buffer, so each file is read into a fresh string, which
        // also outlives the tree made from it.
        std::string text = zvtest::ReadFile(folder + name);
        XmlNode* top = xxx_hxml_parse(text.data(), int(text.size()));
        ASSERT_NE(top, nullptr);
        std::string ours;
        Dump(top, 0, ours);
        // The dump is a copy of its own, so the tree can be freed before the comparison and is
        // released even when that fails.
        XmlNodeFree(top);
        EXPECT_EQ(ours, etree.out);
    }
}

}  // namespace
