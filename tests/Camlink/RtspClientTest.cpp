// The RTSP client's receive side fed from memory: RTP headers, FU-A reassembly, interleaved
// frames cut anywhere, replies among the frames, and what each reply does to the client.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RtspTestUtil.h"
#include "rtsp/MsgStack.h"

using namespace rtsptest;

namespace {

class RtspFeedTest : public testing::Test {
protected:
    void SetUp() override {
        sys_buf_init();
        client = std::make_unique<RtspClient>();
        collector = std::make_unique<Collector>();
        collector->Attach(client.get());
    }
    int Feed(const Bytes& bytes) { return RtspFeed(client.get(), bytes.data(), int(bytes.size())); }
    // Each delivered unit as its size and md5, so that differences read short.
    std::vector<std::string> Delivered() {
        std::vector<Bytes> out;
        for (const Unit& u : collector->Units()) out.push_back(u.data);
        return Digests(out);
    }
    // Pushes whatever is kept at the buffer end through (frames of 16 bytes or less wait for more).
    void Flush() { Feed(Interleaved(0, Rtp(60000, 1, Nal(1, 40, 99)))); }
    static Bytes Flushed() { return StartCode() + Nal(1, 40, 99); }

    std::unique_ptr<RtspClient> client;
    std::unique_ptr<Collector> collector;
};

struct HeaderCase {
    const char* name;
    Bytes packet;
    Bytes nal;  // empty: dropped
};

TEST_F(RtspFeedTest, RtpHeadersAreReadWhole) {
    const Bytes nal = Nal(5, 300);
    auto with = [&](RtpOptions o) { return Rtp(4660, 0x89ABCDEFu, nal, o); };
    Bytes extensionTooLong = Rtp(1, 1, Bytes(8, 'x'), RtpOptions{0, 0, 0, false});
    extensionTooLong[15] = 9;  // claims 9 words after its header
    Bytes csrcTooMany = Rtp(1, 1, Bytes(40, 'x'));
    csrcTooMany[0] = char(0x8F);  // 15 CSRCs = 72 header bytes
    Bytes padTooMuch = Rtp(1, 1, Bytes(4, 'x'), RtpOptions{0, -1, 8, false});
    padTooMuch[padTooMuch.size() - 1] = 50;
    Bytes padZero = Rtp(1, 1, Bytes(4, 'x'), RtpOptions{0, -1, 3, false});
    padZero[padZero.size() - 1] = 0;
    const HeaderCase cases[] = {
        {"plain", with({}), nal},
        {"two CSRCs", with({2, -1, 0, false}), nal},
        {"fifteen CSRCs", with({15, -1, 0, false}), nal},
        {"empty extension", with({0, 0, 0, false}), nal},
        {"extension of 3 words", with({0, 3, 0, false}), nal},
        {"padding 1", with({0, -1, 1, false}), nal},
        {"padding 200", with({0, -1, 200, false}), nal},
        {"all three", with({3, 2, 7, true}), nal},
        {"13 bytes", Rtp(4660, 0x89ABCDEFu, Bytes(1, char(0x41))), Bytes(1, char(0x41))},
        {"12 bytes", Rtp(1, 1, ""), ""},
        {"11 bytes", Rtp(1, 1, "").substr(0, 11), ""},
        {"CSRCs past the end", csrcTooMany, ""},
        {"extension past the end", extensionTooLong, ""},
        {"padding past the payload", padTooMuch, ""},
        {"padding count 0", padZero, ""},
        {"padding is all", Rtp(1, 1, "", RtpOptions{0, -1, 4, false}), ""},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Feed(Interleaved(0, c.packet));
        Flush();
        const std::vector<Unit> units = collector->Units();
        ASSERT_EQ(units.size(), c.nal.empty() ? 1u : 2u);
        if (!c.nal.empty()) {
            EXPECT_EQ(units[0].data, StartCode() + c.nal);
            EXPECT_EQ(units[0].timeStamp, 0x89ABCDEFu);
            EXPECT_EQ(units[0].sequence, 4660);
        }
        EXPECT_EQ(units.back().data, Flushed());
    }
}

TEST_F(RtspFeedTest, FuAUnits) {
    const Bytes idr = Nal(5, 4000, 1);
    const std::vector<Bytes> f = FuA(idr, 1400);  // three fragments
    ASSERT_EQ(f.size(), 3u);
    Bytes fuStartEnd = f[0];
    fuStartEnd[1] = char(fuStartEnd[1] | 0x40);
    const Bytes other = Nal(1, 2000, 2);
    const std::vector<Bytes> g = FuA(other, 1000);
    Bytes emptyStart{char(0x7C), char(0x85)};
    Bytes emptyEnd{char(0x7C), char(0x45)};
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, Bytes>> packets;
        std::vector<Bytes> units;
    } cases[] = {
        {"three fragments", {{10, f[0]}, {11, f[1]}, {12, f[2]}}, {idr}},
        {"middle without a start", {{11, f[1]}, {12, f[2]}, {20, g[0]}, {21, g[1]}}, {other}},
        {"a new start drops the unit", {{10, f[0]}, {11, f[1]}, {20, g[0]}, {21, g[1]}}, {other}},
        {"a lost fragment drops the unit",
         {{10, f[0]}, {12, f[2]}, {13, f[1]}, {20, g[0]}, {21, g[1]}},
         {other}},
        {"sequence wraps", {{65535, f[0]}, {0, f[1]}, {1, f[2]}}, {idr}},
        {"start and end in one", {{10, fuStartEnd}, {20, g[0]}, {21, g[1]}}, {other}},
        {"no payload", {{10, emptyStart}, {11, emptyEnd}}, {}},
        {"a single unit between", {{10, f[0]}, {11, Nal(1, 30)}, {12, f[1]}, {13, f[2]}}, {Nal(1, 30)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const auto& [sequence, payload] : c.packets) Feed(Interleaved(0, Rtp(sequence, 9000, payload)));
        Flush();
        std::vector<Bytes> expected;
        for (const Bytes& u : c.units) expected.push_back(StartCode() + u);
        expected.push_back(Flushed());
        EXPECT_EQ(Delivered(), Digests(expected));
    }
    // The unit carries the time stamp and sequence number of its last fragment.
    SetUp();
    Feed(Interleaved(0, Rtp(7, 100, f[0])) + Interleaved(0, Rtp(8, 100, f[1])) +
         Interleaved(0, Rtp(9, 100, f[2])));
    Flush();
    ASSERT_EQ(collector->UnitCount(), 2u);
    EXPECT_EQ(collector->Units()[0].sequence, 9);
    EXPECT_EQ(collector->Units()[0].data[4], char(0x65));
}

// A stream with every kind of frame: single units, FU-A units of every size, frames longer than
// the receive buffer, RTCP and audio on their channels, a frame of an unknown channel longer than
// the buffer, and replies among them.
Bytes MixedStream(std::vector<Bytes>* expected) {
    Bytes s;
    uint16_t sequence = 100;
    for (int i = 0; i < 60; ++i) {
        const Bytes single = Nal(1, size_t(20 + i * 37), i);
        s += Interleaved(0, Rtp(sequence++, uint32_t(i * 3600), single));
        expected->push_back(StartCode() + single);
        const Bytes big = Nal(5, size_t(3000 + i * 311), i);
        for (const Bytes& piece : FuA(big, i % 2 ? 1400 : 2500))  // 2500: frames longer than the buffer
            s += Interleaved(0, Rtp(sequence++, uint32_t(i * 3600), piece));
        expected->push_back(StartCode() + big);
        s += Interleaved(1, Bytes(28 + i, char(0x81)));                              // RTCP of the video
        s += Interleaved(2, Rtp(uint16_t(i), 0, Bytes(size_t(200 + 40 * i), 'a')));  // audio
        if (i % 10 == 3) s += Interleaved(5, Bytes(5000, 'u'));
        if (i % 20 == 7) s += "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(i) + "\r\nSession: 1\r\n\r\n";
    }
    return s;
}

TEST_F(RtspFeedTest, FramesCutAnywhereGiveTheSameUnits) {
    std::vector<Bytes> expected;
    const Bytes stream = MixedStream(&expected);
    expected.push_back(Flushed());
    std::mt19937 random(7);
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        SetUp();
        client->audioChannel = 2;
        size_t at = 0;
        while (at < stream.size()) {
            size_t piece = stream.size() - at;  // way 0: all at once
            if (way == 1) piece = 1;
            if (way == 2) piece = std::uniform_int_distribution<size_t>(1, 3000)(random);
            if (way == 3) piece = std::uniform_int_distribution<size_t>(1, 40)(random);
            piece = std::min(piece, stream.size() - at);
            ASSERT_EQ(Feed(stream.substr(at, piece)), 1);
            at += piece;
        }
        Flush();
        EXPECT_EQ(Delivered(), Digests(expected));
    }
}

TEST_F(RtspFeedTest, UnrecognisedBytesEmptyTheBuffer) {
    const Bytes unit = Nal(1, 50);
    // Garbage read on its own: the next frame starts a buffer and is read.
    Feed(Bytes(30, 'g'));
    Feed(Interleaved(0, Rtp(1, 1, unit)));
    // Garbage with a frame behind it in one read: both go.
    Feed(Bytes(30, 'g') + Interleaved(0, Rtp(2, 1, unit)));
    // Garbage behind a frame: the frame is read, the rest goes.
    Feed(Interleaved(0, Rtp(3, 1, unit)) + Bytes(30, 'g') + Interleaved(0, Rtp(4, 1, unit)));
    Flush();
    EXPECT_EQ(Delivered(), Digests({StartCode() + unit, StartCode() + unit, Flushed()}));
}

TEST_F(RtspFeedTest, TooLongAReplyEndsTheConnection) {
    const Bytes head = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 70000\r\n\r\n";
    EXPECT_EQ(Feed(head + Bytes(RTSP_RECV_MAX, 'v')), -1);
}

// SDP of the replies below: video (three attribute lines the client keeps, one it skips) and audio.
const char kSdp[] =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=Session\r\n"
    "t=0 0\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "a=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "a=control:   trackID=2\r\n"
    "m=VIDEO 0 RTP/AVP 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==;profile-level-id=42001e\r\n"
    "a=control:trackID=1\r\n"
    "a=x-codec:H263-2000\r\n";

Bytes Reply(int status, const std::string& headers, const std::string& body = "") {
    Bytes r = "RTSP/1.0 " + std::to_string(status) + " X\r\nCSeq: 1\r\n" + headers;
    if (!body.empty())
        r += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

TEST_F(RtspFeedTest, RepliesDriveTheHandshake) {
    client->state = RTSP_STATE_DESCRIBE;
    strcpy(client->baseUrl, "rtsp://127.0.0.1:554/live");
    Feed(Reply(200, "Content-Base: rtsp://127.0.0.1:554/live/\r\nSession: ab12 ;timeout=60\r\n", kSdp));
    EXPECT_EQ(client->state, RTSP_STATE_SETUP_VIDEO);
    EXPECT_STREQ(client->baseUrl, "rtsp://127.0.0.1:554/live/");
    EXPECT_STREQ(client->sessionId, "ab12");
    EXPECT_STREQ(client->videoControl, "trackID=1");
    EXPECT_STREQ(client->audioControl, "trackID=2");
    ASSERT_EQ(client->videoAttrCount, 4);
    EXPECT_STREQ(client->videoAttrs[0], "c=IN IP4 0.0.0.0");
    EXPECT_STREQ(client->videoAttrs[3], "a=x-codec:H263-1998");
    ASSERT_EQ(client->audioAttrCount, 2);
    EXPECT_STREQ(client->audioAttrs[1], "a=control:   trackID=2");

    Feed(Reply(500, ""));  // other replies change nothing
    EXPECT_EQ(client->state, RTSP_STATE_SETUP_VIDEO);
    Feed("SETUP rtsp://x RTSP/1.0\r\nCSeq: 5\r\n\r\n");  // not a reply
    EXPECT_EQ(client->state, RTSP_STATE_SETUP_VIDEO);
    Feed(Reply(200, "Session: other\r\n"));
    EXPECT_EQ(client->state, RTSP_STATE_SETUP_AUDIO);
    EXPECT_EQ(client->audioChannel, 2);
    EXPECT_STREQ(client->sessionId, "ab12");
    Feed(Reply(200, ""));
    EXPECT_EQ(client->state, RTSP_STATE_PLAY);
    EXPECT_EQ(collector->UnitCount(), 0u);
    Feed(Reply(200, "Range: npt=0.000-\r\n"));
    EXPECT_EQ(client->state, RTSP_STATE_PLAYING);
    EXPECT_EQ(collector->Statuses(), std::vector<int>{RTSP_STATUS_CONNECTED});
    // The parameter sets of the SDP, first part first, with time stamp and sequence number 0.
    const std::vector<Unit> units = collector->Units();
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(Hex(units[0].data), "000000016742001e95a8280f64");
    EXPECT_EQ(Hex(units[1].data), "0000000168ce3c80");
    EXPECT_EQ(units[0].timeStamp, 0u);
    EXPECT_EQ(units[1].sequence, 0);
}

TEST_F(RtspFeedTest, SessionIdsAndControls) {
    // Video only, no session anywhere: one is made up of hex digits; PLAY follows the video SETUP.
    client->state = RTSP_STATE_DESCRIBE;
    strcpy(client->baseUrl, "rtsp://h/x");
    Feed(Reply(200, "", "v=0\r\nm=video 0 RTP/AVP 96\r\na=control:rtsp://h/x/abs\r\n"));
    EXPECT_STREQ(client->videoControl, "rtsp://h/x/abs");
    EXPECT_STREQ(client->audioControl, "");
    EXPECT_STREQ(client->sessionId, "");
    Feed(Reply(200, ""));
    EXPECT_EQ(client->state, RTSP_STATE_PLAY);
    const std::string session = client->sessionId;
    EXPECT_FALSE(session.empty());
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos) << session;

    // No video control: the stream waits in state 2.
    SetUp();
    client->state = RTSP_STATE_DESCRIBE;
    Feed(Reply(200, "", "v=0\r\nm=audio 0 RTP/AVP 0\r\na=control:a\r\n"));
    EXPECT_EQ(client->state, RTSP_STATE_SETUP_VIDEO);
    EXPECT_STREQ(client->videoControl, "");

    // At most 16 attribute lines are kept; the control may come after them.
    SetUp();
    client->state = RTSP_STATE_DESCRIBE;
    std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\n";
    for (int i = 0; i < 20; ++i) sdp += "a=x" + std::to_string(i) + ":1\r\n";
    sdp += "a=control:late\r\nm=audio 0 RTP/AVP 0\r\n";
    Feed(Reply(200, "", sdp));
    EXPECT_EQ(client->videoAttrCount, RTSP_SDP_LINES);
    EXPECT_STREQ(client->videoAttrs[15], "a=x15:1");
    EXPECT_STREQ(client->videoControl, "late");
}

TEST_F(RtspFeedTest, ChallengesChooseTheScheme) {
    struct Case {
        const char* header;
        int scheme;
        const char* realm;
        const char* nonce;
    } cases[] = {
        {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n", RTSP_SCHEME_DIGEST, "cam", "n1"},
        {"WWW-Authenticate: DIGEST nonce=abc;realm=r2\r\n", RTSP_SCHEME_DIGEST, "r2", "abc"},
        {"WWW-Authenticate: Digest realm=\"cam\"\r\n", RTSP_SCHEME_BASIC, "", ""},
        {"WWW-Authenticate: Basic realm=\"cam\"\r\n", RTSP_SCHEME_BASIC, "", ""},
        {"", RTSP_SCHEME_BASIC, "", ""},
        // Digest whenever a challenge offers it: in a later header, or later in one header.
        {"WWW-Authenticate: Basic realm=\"b\"\r\nWWW-Authenticate: Digest realm=\"d\", nonce=\"n\"\r\n",
         RTSP_SCHEME_DIGEST, "d", "n"},
        {"WWW-Authenticate: Basic realm=\"b\", Digest realm=\"d\", nonce=\"n\"\r\n", RTSP_SCHEME_DIGEST, "d",
         "n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        SetUp();
        client->state = RTSP_STATE_DESCRIBE;
        strcpy(client->baseUrl, "rtsp://h/x");
        Feed(Reply(401, c.header));
        EXPECT_EQ(client->state, RTSP_STATE_DESCRIBE);
        EXPECT_TRUE(client->flags & RTSP_FLAG_AUTH);
        EXPECT_EQ(int((client->flags >> RTSP_AUTH_SCHEME_SHIFT) & 3), c.scheme);
        EXPECT_STREQ(client->authRealm, c.realm);
        EXPECT_STREQ(client->authNonce, c.nonce);
        EXPECT_STREQ(client->authUri, c.scheme == RTSP_SCHEME_DIGEST ? "rtsp://h/x" : "");
    }
}

TEST_F(RtspFeedTest, ALongReplyCompletesThroughAGrownBuffer) {
    client->state = RTSP_STATE_DESCRIBE;
    std::string sdp = "v=0\r\n";
    while (sdp.size() < 5000) sdp += "a=tool:padding line " + std::to_string(sdp.size()) + "\r\n";
    sdp += "m=video 0 RTP/AVP 96\r\na=control:stream=0\r\n";
    const Bytes reply = Reply(200, "", sdp);
    for (size_t at = 0; at < reply.size(); at += 1000) Feed(reply.substr(at, 1000));
    EXPECT_EQ(client->state, RTSP_STATE_SETUP_VIDEO);
    EXPECT_STREQ(client->videoControl, "stream=0");
    // Frames go on behind it.
    Feed(Interleaved(0, Rtp(1, 1, Nal(1, 20))));
    Flush();
    EXPECT_EQ(collector->UnitCount(), 2u);
}

TEST(RtspStart, RefusesInputsOverTheLimits) {
    const std::string longUrl = "rtsp://h/" + std::string(247, 'u');
    struct Case {
        std::string url, host, user, password;
        int port;
    } cases[] = {
        {longUrl, "127.0.0.1", "u", "p", 554},
        {"rtsp://h/x", std::string(32, 'h'), "u", "p", 554},
        {"rtsp://h/x", "127.0.0.1", std::string(64, 'u'), "p", 554},
        {"rtsp://h/x", "127.0.0.1", "u", std::string(32, 'p'), 554},
        {"rtsp://h/x", "127.0.0.1", "u", "p", 0},
    };
    for (const Case& c : cases) {
        RtspClient* client = new RtspClient;
        EXPECT_FALSE(
            RtspStart(client, c.url.c_str(), c.host.c_str(), c.port, c.user.c_str(), c.password.c_str()));
        EXPECT_EQ(client->running.load(), 0);
        RtspStopAndFree(client);
    }
}

}  // namespace
