// The stream-server side against ffmpeg serving MPEG-TS over TCP, and the URLs it refuses.
#include "MediaFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace sstest;

namespace {

class LiveStream : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg missing";
        ASSERT_EQ(SSInit(), SS_OK);
        ASSERT_EQ(SSSetExceptionCallback(&Recorder::OnException, &rec), SS_OK);
    }
    void TearDown() override {
        SSUninit();
        server.Stop();
    }

    // Serves the clip once, at its own pace, to the first client, and opens it once ffmpeg listens.
    int OpenServed(const std::string& clip, int& streamType) { return OpenServed(clip, streamType, rec); }
    // MPEG-TS, or Matroska for a clip whose MPEG-4 pictures MPEG-TS does not describe up front.
    int OpenServed(const std::string& clip, int& streamType, Recorder& to, const char* format = "mpegts") {
        ports.emplace_back(std::make_unique<zvtest::HeldPort>());
        const int port = ports.back()->port();
        const std::string url = "tcp://127.0.0.1:" + std::to_string(port);
        EXPECT_TRUE(server.Start(
            {"ffmpeg", "-v", "error", "-re", "-i", clip, "-c", "copy", "-f", format, "-listen", "1", url}));
        if (!server.WaitListening(port)) {
            ADD_FAILURE() << "ffmpeg never listened on " << url;
            return 0;
        }
        int stream = 0;
        if (SSOpen(url.c_str(), &stream, &Recorder::OnPacket, &to, &streamType, 0, 0) == SS_OK) return stream;
        ADD_FAILURE() << "ffmpeg never served " << url;
        return 0;
    }

    zvtest::TempDir dir;
    Recorder rec;
    std::vector<std::unique_ptr<zvtest::HeldPort>> ports;
    zvtest::ChildProcess server;
};

void ExpectHeader(const Delivered& d, int streamType) {
    ASSERT_EQ(d.info.iKind, SS_PACKET_HEADER);
    ASSERT_GE(d.data.size(), sizeof(SS_STREAM_HEADER));
    SS_STREAM_HEADER h;
    std::memcpy(&h, d.data.data(), sizeof h);
    EXPECT_EQ(std::string(h.szMagic, 4), SS_STREAM_HEADER_MAGIC);
    EXPECT_EQ(h.iHeaderSize, static_cast<int>(d.data.size()));
    EXPECT_EQ(h.iVideoType, streamType);
    EXPECT_EQ(h.iWidth, 320);
    EXPECT_EQ(h.iHeight, 240);
    EXPECT_EQ(h.iFrameRate, 25);
    EXPECT_EQ(h.iAudioType, 779);
    ASSERT_GT(h.iVideoExtraSize, 4);
    if (streamType == 17) {  // start codes, not MP4 length prefixes
        const std::string extra = d.data.substr(sizeof h, h.iVideoExtraSize);
        EXPECT_TRUE(extra.rfind(std::string("\0\0\0\1", 4), 0) == 0 ||
                    extra.rfind(std::string("\0\0\1", 3), 0) == 0);
    }
}

std::vector<int> Kinds(const std::vector<Delivered>& packets) {
    std::vector<int> k;
    for (auto& p : packets) k.push_back(p.info.iKind);
    return k;
}

std::vector<int> Kinds(const std::vector<ProbePacket>& packets) {
    std::vector<int> k;
    for (auto& p : packets) k.push_back(p.kind);
    return k;
}

std::vector<int> VideoKinds(const std::vector<int>& kinds) {
    std::vector<int> v;
    for (int k : kinds)
        if (k != SS_PACKET_AUDIO) v.push_back(k);
    return v;
}

// Both codecs, each served once over TCP: the header, every picture in order and the sound, then one
// end exception.
TEST_F(LiveStream, ServedStreamsDeliverHeaderThenEveryPacketThenOneEndException) {
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int streamType;
        const char* format;
    } cases[] = {
        {"h264.mp4", {"-c:v", "libx264", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac"}, 17, "mpegts"},
        {"mpeg4.mkv", {"-c:v", "mpeg4", "-g", "12", "-c:a", "aac"}, 16, "matroska"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder local;
        ASSERT_EQ(SSSetExceptionCallback(&Recorder::OnException, &local), SS_OK);
        const std::string clip = MakeClip(dir, c.name, 2, c.codec);
        int type = 0;
        const int stream = OpenServed(clip, type, local, c.format);
        ASSERT_GT(stream, 0);
        EXPECT_EQ(type, c.streamType);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(local.PacketCount(), 0u) << "nothing flows before SSPlay";
        ASSERT_EQ(SSPlay(stream), SS_OK);
        ASSERT_TRUE(local.WaitFor([&] { return !local.Exceptions().empty(); }, 20000));
        auto all = local.Packets();
        ASSERT_FALSE(all.empty());
        ExpectHeader(all[0], c.streamType);
        auto media = Media(all);
        // MPEG-TS interleaves sound and picture its own way: compare the picture sequence and counts.
        const auto got = Kinds(media);
        const auto want = Kinds(ProbePackets(clip));
        EXPECT_EQ(VideoKinds(got), VideoKinds(want));
        EXPECT_EQ(std::count(got.begin(), got.end(), SS_PACKET_AUDIO),
                  std::count(want.begin(), want.end(), SS_PACKET_AUDIO));
        for (size_t i = 0; i < media.size(); ++i) {
            EXPECT_EQ(media[i].stream, stream);
            EXPECT_EQ(media[i].info.iSequence, static_cast<int>(i));
            EXPECT_EQ(media[i].info.iStreamType, c.streamType);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(local.Exceptions().size(), 1u);
        EXPECT_EQ(local.Exceptions()[0].first, SS_EXCEPTION_STREAM_LOST);
        EXPECT_EQ(local.ExceptionStreams(), std::vector<int>{stream});
        EXPECT_EQ(SSClose(stream), SS_OK);
        server.Stop();
    }
}

// A live URL names a network stream: a file, or any other protocol FFmpeg knows, does not open on
// the live side (the VOD side plays recording files). Logged URLs leave out the user information.
TEST_F(LiveStream, OnlyNetworkStreamsOpenAndLoggedUrlsHoldNoPassword) {
    const std::string clip = MakeH264Clip(dir, 1);
    zvtest::ChildProcess web;
    const int webPort = web.StartServer({zvtest::Python(), "-c",
                                         "import http.server, functools, sys\n"
                                         "h = functools.partial(http.server.SimpleHTTPRequestHandler, "
                                         "directory=sys.argv[1])\n"
                                         "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), h)\n"
                                         "print(s.server_address[1], flush=True)\n"
                                         "s.serve_forever()\n",
                                         dir.path()});
    ASSERT_GT(webPort, 0);
    const std::string name = clip.substr(clip.rfind('/') + 1);
    const std::string refused[] = {
        clip,
        "file:" + clip,
        "concat:" + clip + "|" + clip,
        "subfile,,start,0,end,0,,:" + clip,
        "http://127.0.0.1:" + std::to_string(webPort) + "/" + name,
    };
    for (const std::string& url : refused) {
        int stream = 0, type = 0;
        EXPECT_EQ(SSOpen(url.c_str(), &stream, &Recorder::OnPacket, &rec, &type, 0, 0), SS_ERR_OPEN) << url;
        EXPECT_EQ(SSOpenEx(url.c_str(), &stream, &Recorder::OnPacket, &rec, &type, 0, 0), SS_ERR_OPEN) << url;
    }
    // The VOD side plays the file, and nothing else of these.
    ASSERT_EQ(VODSInit(), SS_OK);
    int stream = 0;
    ASSERT_EQ(VODSOpen(clip.c_str(), VODS_MODE_PLAYBACK, &stream, &Recorder::OnPacket, &rec, nullptr), SS_OK);
    EXPECT_EQ(VODSClose(stream), SS_OK);
    for (size_t i = 2; i < std::size(refused); ++i) {
        EXPECT_EQ(VODSOpen(refused[i].c_str(), VODS_MODE_PLAYBACK, &stream, &Recorder::OnPacket, &rec, nullptr),
                  SS_ERR_OPEN)
            << refused[i];
    }
    VODSUninit();

    // A password with '/' or '#' unencoded: FFmpeg takes the address for one of 127.0.0.1 without
    // user information; the log masks all up to the last '@' all the same.
    const zvtest::HeldPort closed;  // refuses: the open fails without waiting for a time-out
    const std::string port = std::to_string(closed.port());
    for (const std::string& user : {std::string("viewer:s3cret@"), "127.0.0.1:" + port + "/s3cret@",
                                    "127.0.0.1:" + port + "#s3cret@"}) {
        SCOPED_TRACE(user);
        testing::internal::CaptureStderr();
        int type = 0;
        EXPECT_EQ(SSOpen(("rtsp://" + user + "127.0.0.1:" + port + "/live").c_str(), &stream, &Recorder::OnPacket,
                         &rec, &type, 0, 0),
                  SS_ERR_OPEN);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
        EXPECT_NE(log.find("rtsp://******@127.0.0.1:" + port + "/live"), std::string::npos) << log;
    }
    web.Stop();
}

TEST_F(LiveStream, KilledServerRaisesExactlyOneException) {
    // Long enough that the server is gone well before its end however slowly the kill comes.
    const std::string clip = MakeH264Clip(dir, 10);
    int type = 0;
    const int stream = OpenServed(clip, type);
    ASSERT_GT(stream, 0);
    ASSERT_EQ(SSPlay(stream), SS_OK);
    ASSERT_TRUE(rec.WaitFor([&] { return rec.VideoCount() >= 5; }));
    server.Stop();
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.Exceptions().empty(); }, 15000));
    const size_t packets = rec.PacketCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rec.Exceptions().size(), 1u);
    EXPECT_EQ(rec.ExceptionStreams(), std::vector<int>{stream});
    EXPECT_EQ(rec.PacketCount(), packets) << "no packet after the loss";
    EXPECT_LT(rec.VideoCount(), ProbePackets(clip).size()) << "the loss came before the end";
    EXPECT_EQ(SSClose(stream), SS_OK);
}

TEST_F(LiveStream, NoCallbackAfterCloseFromAnotherThreadOrFromTheCallback) {
    const std::string clip = MakeH264Clip(dir, 3);
    // From another thread, while the callback is busy.
    {
        std::atomic<bool> closing{false};
        std::atomic<bool> closed{false};
        std::atomic<int> late{0};
        std::atomic<int> calls{0};
        Recorder r;
        // The tenth callback holds the stream until the close has begun, then stays busy a while
        // longer, so the close always meets a running callback however loaded the machine is.
        r.onPacket = [&](const Delivered&) {
            if (++calls == 10) {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!closing && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (closed) ++late;
        };
        int type = 0;
        const int stream = OpenServed(clip, type, r);
        ASSERT_GT(stream, 0);
        ASSERT_EQ(SSPlay(stream), SS_OK);
        const bool reached = r.WaitFor([&] { return calls.load() >= 10; });
        closing = true;
        ASSERT_TRUE(reached);
        ASSERT_EQ(SSClose(stream), SS_OK);
        closed = true;
        const size_t n = r.PacketCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(late, 0);
        EXPECT_EQ(r.PacketCount(), n);
        EXPECT_LT(n, ProbePackets(clip).size()) << "closed before the end";
        EXPECT_TRUE(rec.Exceptions().empty()) << "a closed stream raises nothing";
        EXPECT_EQ(SSClose(stream), SS_ERR_HANDLE);
        server.Stop();
    }
    // From inside the packet callback: returns at once, and that callback is the last. The very
    // first callback (the header) may come before SSPlay has returned.
    for (const bool atHeader : {true, false}) {
        SCOPED_TRACE(atHeader ? "header" : "fourth picture");
        Recorder r;
        std::atomic<int> stream{0};
        std::atomic<int> closeResult{-1};
        r.onPacket = [&](const Delivered& d) {
            if (atHeader ? d.info.iKind == SS_PACKET_HEADER
                         : d.info.iKind != SS_PACKET_HEADER && d.info.iSequence == 3)
                closeResult = SSClose(stream);
        };
        int type = 0;
        const int handle = OpenServed(clip, type, r);
        ASSERT_GT(handle, 0);
        stream = handle;
        ASSERT_EQ(SSPlay(handle), SS_OK);
        ASSERT_TRUE(r.WaitFor([&] { return closeResult == SS_OK; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto all = r.Packets();
        ASSERT_FALSE(all.empty());
        if (atHeader) {
            EXPECT_EQ(all.size(), 1u) << "nothing after the header";
        } else {
            EXPECT_EQ(Media(all).back().info.iSequence, 3);
        }
        server.Stop();
    }
}

TEST_F(LiveStream, BadCallsGetClearCodes) {
    int stream = 0, type = 0;
    const std::string missing = dir.File("missing.mp4");
    EXPECT_EQ(SSOpen(missing.c_str(), &stream, &Recorder::OnPacket, &rec, &type, 0, 0), SS_ERR_OPEN);
    const std::string junk = dir.File("junk.mp4");
    zvtest::WriteFile(junk, std::string(4096, '\x5a'));
    EXPECT_EQ(SSOpen(junk.c_str(), &stream, &Recorder::OnPacket, &rec, &type, 0, 0), SS_ERR_OPEN);
    EXPECT_EQ(SSOpen(nullptr, &stream, &Recorder::OnPacket, &rec, &type, 0, 0), SS_ERR_ARGUMENT);
    EXPECT_EQ(SSOpen("x", &stream, nullptr, &rec, &type, 0, 0), SS_ERR_ARGUMENT);
    EXPECT_EQ(SSPlay(12345), SS_ERR_HANDLE);
    EXPECT_EQ(SSClose(12345), SS_ERR_HANDLE);
    // A refused connection fails at once rather than waiting for the time-out.
    const zvtest::HeldPort closed;
    const std::string refused = "tcp://127.0.0.1:" + std::to_string(closed.port());
    EXPECT_EQ(SSOpen(refused.c_str(), &stream, &Recorder::OnPacket, &rec, &type, 0, 0), SS_ERR_OPEN);

    const std::string clip = MakeH264Clip(dir, 2);
    stream = OpenServed(clip, type);
    ASSERT_GT(stream, 0);
    EXPECT_EQ(VODSClose(stream), SS_ERR_HANDLE) << "a live stream is not the VOD side's";
    VODS_PLAY_CTRL play{VODS_CTRL_PLAY, 0, 0};
    EXPECT_EQ(VODSPlayCtrl(stream, &play), SS_ERR_HANDLE);
    EXPECT_EQ(SSPlay(stream), SS_OK);
    EXPECT_EQ(SSPlay(stream), SS_ERR_STATE);
    // Uninit closes what is open; the side then refuses until initialised again.
    EXPECT_EQ(SSUninit(), SS_OK);
    EXPECT_EQ(SSClose(stream), SS_ERR_HANDLE);
    EXPECT_EQ(SSOpen("tcp://127.0.0.1:1", &stream, &Recorder::OnPacket, &rec, &type, 0, 0), SS_ERR_NOT_INIT);
}

}  // namespace
