// The JYRH exchanges and the media path against the fake camera of tests/support, over the
// network service: the camera asserts the login's fields at their offsets and records what it
// sent, which the frames joined here must match.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CameraTestUtil.h"
#include "Camlink.h"
#include "CamlinkLog.h"
#include "ZVWin32.h"
#include "jyrh/CJyrhFrameJoiner.h"
#include "jyrh/CJyrhLink.h"
#include "jyrh/CJyrhStreamBuffer.h"
#include "jyrh/JyrhPackets.h"
#include "net/NetService.h"

using namespace NetServiceLib;
using camtest::Field;
using camtest::FieldInt;

namespace {

// The unsigned pointer keeps bytes from 0x80 up from becoming negative indexes. The high half
// comes first, so 0xA1 gives "a1".
std::string Hex(const void* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// The digest comes from the md5sum tool, whose output begins with 32 hex digits followed by the
// file name; hence the cut at 32. Each call writes a file and starts a process.
std::string Md5Hex(const std::string& bytes) {
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("frame"), bytes);
    return zvtest::RunProcess({"md5sum", dir.File("frame")}).out.substr(0, 32);
}

struct Frame {
    int channel;
    std::string bytes;  // prefix + payload
    uint32_t type;
};

// What a session does with the two connections, reduced to the protocol: command packets go to
// the reply table or are kept, media fragments are joined per channel.
class TestSession : public IJyrhPacketSink {
public:
    // The callback is set before the service starts and before any connection exists, so no event
    // can miss it. The link watches m_closed as its only end flag; the second one is left null.
    TestSession() : m_cmdBuffer(CJyrhStreamBuffer::KIND_COMMAND, 655360) {
        m_service = CreateNetService();
        m_service->SetCallback(this, &TestSession::OnChannelEvent);
        m_service->StartLight();
        m_link.SetEndFlags(&m_closed, nullptr);
    }
    // The service is deleted in the body, before the members its callback uses (buffers, joiners,
    // lock) are destroyed.
    ~TestSession() { delete m_service; }

    // The link gets the channel only when the connection succeeds. OnChannelEvent recognises
    // command data by comparing with the link's channel, so replies count only from then on.
    int Dial(int port) {
        ISocketChannel* channel = nullptr;
        const int result =
            m_service->Connect("127.0.0.1", uint16_t(port), nullptr, 0, NET_TYPE_TCP, &channel);
        if (result == NET_OK) m_link.SetChannel(channel);
        return result;
    }
    // The media connection goes to the port after the command port and is tied to the login by
    // sending its session key. m_media is set before the bind is sent, so media that follows the
    // bind is already recognised by OnChannelEvent.
    bool DialMedia(int port, uint32_t key) {
        ISocketChannel* channel = nullptr;
        if (m_service->Connect("127.0.0.1", uint16_t(port + 1), nullptr, 0, NET_TYPE_TCP, &channel) != NET_OK)
            return false;
        m_media = channel;
        char bind[kJyrhMediaBindSize];
        JyrhBuildMediaBind(key, bind);
        return channel->Send(bind, sizeof bind) == NET_OK;
    }
    // This has to run before the stream is switched on: a joiner without a buffer completes no
    // frame, so early fragments would be lost.
    void StartChannel(int channel) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_joiners[channel].Allocate(channel == 3 ? kJyrhChannel3FrameBuffer : kJyrhVideoFrameBuffer);
    }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }
    // Returns as soon as at least count frames are there, or false after 20 seconds. The predicate
    // is checked under the lock, so frames that came before the call count too.
    bool WaitFrames(size_t count) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_frames.size() >= count; });
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    bool WaitMessages(size_t count) {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20),
                                  [&] { return m_messages.size() >= count; });
    }

    CJyrhLink& link() { return m_link; }
    // A value other than zero ends the link's waits; a thread that sets it must also call
    // WakeWaiters to rouse a caller already asleep.
    std::atomic<int> m_closed{0};

private:
    // The service passes back the pointer given to SetCallback, from which the session is
    // recovered. Data is sorted by connection, because each one needs its own buffer: a packet may
    // be split over several events, and mixing the two streams would break the framing. Data from
    // a channel that is neither of the two is ignored.
    static int OnChannelEvent(ISocketChannel* channel, void* user, int event, const char* data, int length) {
        auto* self = static_cast<TestSession*>(user);
        if (event != NET_EVENT_DATA) return 0;
        if (channel == self->m_media) {
            MediaSink sink{self};
            self->m_mediaBuffer.Input(data, size_t(length), &sink);
        } else if (channel == self->m_link.Channel()) {
            self->m_cmdBuffer.Input(data, size_t(length), self);
        }
        return 0;
    }

    // Command connection.
    void OnJyrhPacket(const char* packet, uint32_t length) override {
        // A packet starts with the four magic bytes, the length at offset 4 and the code at offset
        // 8. The code decides the way: 20002001, the answer to a stream switch, goes to the reply
        // table where the caller waits, while 3003 is kept as a message.
        const uint32_t code = JyrhReadU32(packet + 8);
        if (JyrhIsStoredReply(code, true)) {
            m_link.StoreReply(int(length), int(code), packet);
            return;
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // The length is passed along because packets contain zero bytes, at which a plain C string
        // would end.
        m_messages.emplace_back(packet, length);
        m_changed.notify_all();
    }

    // The session's own OnJyrhPacket already serves the command connection, so media packets need
    // a second sink object that forwards to OnMedia.
    struct MediaSink : IJyrhPacketSink {
        explicit MediaSink(TestSession* s) : session(s) {}
        void OnJyrhPacket(const char* packet, uint32_t length) override { session->OnMedia(packet, length); }
        TestSession* session;
    };

    void OnMedia(const char* packet, uint32_t length) {
        // The code can be read first because the cutter hands on no packet shorter than its
        // 12-byte header. The length test must come before the channel byte at offset 13 is read.
        if (JyrhReadU32(packet + 8) != JYRH_MSG_MEDIA || length < uint32_t(kJyrhMediaHeaderSize)) return;
        const int channel = static_cast<unsigned char>(packet[13]);
        std::lock_guard<std::mutex> guard(m_lock);
        // For a channel that was never started this creates a joiner without a buffer, which takes
        // the fragment and reports no frame.
        CJyrhFrameJoiner& joiner = m_joiners[channel];
        if (joiner.AddLive(packet, length)) {
            // The frame is copied out before Reset, since Frame points into the joiner's own
            // buffer, which the next fragments fill again.
            m_frames.push_back({channel, std::string(joiner.Frame(), joiner.Length()), joiner.FrameType()});
            joiner.Reset();
            m_changed.notify_all();
        }
    }

    INetService* m_service;
    CJyrhLink m_link;
    // Atomic because DialMedia writes it from the test's thread while the callback may be reading
    // it.
    std::atomic<ISocketChannel*> m_media{nullptr};
    CJyrhStreamBuffer m_cmdBuffer;
    CJyrhStreamBuffer m_mediaBuffer{CJyrhStreamBuffer::KIND_MEDIA, 1048576};
    // Guards the joiners, the frames and the messages; m_changed is notified whenever a frame or a
    // message is added.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, CJyrhFrameJoiner> m_joiners;
    std::vector<Frame> m_frames;
    std::vector<std::string> m_messages;
};

// The record is zeroed first, so copying at most size - 1 characters leaves user and password
// terminated. The password is converted from UTF-8 to the ANSI code page before it goes in. The
// three option values must agree with kLoginOptions.
NET_DEVICE_LOGIN_INFO LoginRecord(int port, const std::string& user, const std::string& passwordUtf8) {
    NET_DEVICE_LOGIN_INFO info{};
    strcpy(info.address, "127.0.0.1");
    info.port = uint16_t(port);
    strncpy(info.user, user.c_str(), sizeof info.user - 1);
    strncpy(info.password, ZVUtf8ToAnsi(passwordUtf8).c_str(), sizeof info.password - 1);
    info.optionWord = 0xA1B2C3D4;
    info.option16 = 0x1234;
    info.option8 = 0x56;
    return info;
}

// The camera checks the login against these values, so they mirror LoginRecord and the 45000
// passed to SendLogin; a change on one side needs the same change on the other.
const std::vector<std::string> kLoginOptions = {"--user",        "admin",      "--password",        "密码12",
                                                "--option-word", "0xA1B2C3D4", "--option16",        "0x1234",
                                                "--option8",     "0x56",       "--receive-timeout", "45000"};

// Login with every field where the camera expects it, the device information copied out, a
// heartbeat, two streams whose frames arrive through garbage, zero- and short-length headers and
// split writes, joined md5-equal with their prefix; then the streams go off.
TEST(JyrhCamera, LoginHeartbeatAndStreams) {
    camtest::FakeCamera camera;
    std::vector<std::string> options = kLoginOptions;
    options.insert(options.end(),
                   {"--frames-on-start", "6", "--frame-sizes", "5000,120000,1,9000,70000", "--garbage-every",
                    "3", "--zero-every", "5", "--short-every", "7", "--split", "3000", "--fragment", "1400"});
    ASSERT_TRUE(camera.Start(options));
    zvtest::TempDir logs;
    // The log is opened before the session exists, so that the framing errors met along the way
    // are in it when it is read at the end.
    ASSERT_EQ(1, CamlinkLogOpen((logs.path() + "/CamlinkLOG").c_str()));
    TestSession session;
    ASSERT_EQ(NET_OK, session.Dial(camera.port()));
    JyrhLoginResult login;
    NET_DEVICE_INFO info;
    // The filler makes bytes that SendLogin fails to write stand out; zeros could match zeros in
    // the reply by chance.
    memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(0,
              session.link().SendLogin(LoginRecord(camera.port(), "admin", "密码12"), 45000, &login, &info));
    auto logins = camera.Records("login");
    ASSERT_EQ(1u, logins.size());
    EXPECT_EQ("[]", Field(logins[0], "errors"));
    EXPECT_EQ(0x5A5A1234u, login.sessionKey);
    EXPECT_TRUE(login.ispModel);
    const std::string reply = Field(logins[0], "reply_hex");
    ASSERT_EQ(548u * 2, reply.size());
    // Offsets are doubled because the reply is hex text: byte 136 starts at character 272. The 288
    // bytes of info are three pieces of the reply: 225 bytes from 136, 4 bytes from 440 to
    // position 225, and 59 bytes from 423 to position 229. The last piece covers 423 to 481, so
    // the four bytes at 440 appear twice.
    EXPECT_EQ(reply.substr(136 * 2, 225 * 2), Hex(info.bytes, 225));
    EXPECT_EQ(reply.substr(440 * 2, 4 * 2), Hex(info.bytes + 225, 4));
    EXPECT_EQ(reply.substr(423 * 2, 59 * 2), Hex(info.bytes + 229, 59));

    ASSERT_EQ(0, session.link().SendHeartbeat());
    // A sent heartbeat need not have been read by the camera yet, so its records are polled.
    // Length 12 means a header without payload.
    EXPECT_TRUE(camera.WaitRecords("packet", [](const auto& r) {
        for (auto& line : r)
            if (FieldInt(line, "code") == JYRH_CMD_HEARTBEAT && FieldInt(line, "length") == 12) return true;
        return false;
    }));

    // The bind needs the session key from the login reply, so the media connection can only follow
    // the login.
    ASSERT_TRUE(session.DialMedia(camera.port(), login.sessionKey));
    ASSERT_TRUE(camera.WaitRecords("bind", [](const auto& r) { return !r.empty(); }));
    EXPECT_EQ("true", Field(camera.Records("bind")[0], "ok"));
    // Both joiners get their buffers before the switches, because frames may arrive before the
    // switch's reply does.
    session.StartChannel(0);
    session.StartChannel(5);
    ASSERT_EQ(0, session.link().StreamSwitch(0, true));
    ASSERT_EQ(0, session.link().StreamSwitch(5, true));
    ASSERT_TRUE(camera.WaitRecords("frames_done", [](const auto& r) { return r.size() == 2; }));
    for (auto& done : camera.Records("frames_done")) EXPECT_EQ(6, FieldInt(done, "count"));
    // Two channels with six frames each.
    ASSERT_TRUE(session.WaitFrames(12));
    EXPECT_FALSE(camera.Records("junk").size() > 0);  // the camera read clean commands

    auto sent = camera.Records("frame");
    auto joined = session.Frames();
    ASSERT_EQ(sent.size(), joined.size());
    // Frames of the two channels may interleave, so the order is compared within each channel.
    for (int channel : {0, 5}) {
        std::vector<std::string> mine;
        for (auto& line : sent)
            if (FieldInt(line, "channel") == channel) mine.push_back(line);
        std::vector<Frame> ours;
        for (auto& f : joined)
            if (f.channel == channel) ours.push_back(f);
        ASSERT_EQ(mine.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const Frame& f = ours[i];
            ASSERT_GE(f.bytes.size(), 12u);
            // Each joined frame begins with a 12-byte prefix: the magic and the two time stamps.
            // It is copied out because the bytes of a string are not aligned for the struct. The
            // camera's length and md5 cover the payload alone, hence the 12 taken off below.
            JYRH_FRAME_PREFIX prefix;
            memcpy(&prefix, f.bytes.data(), sizeof prefix);
            EXPECT_EQ(0, memcmp(prefix.magic, "JYRH", 4));
            EXPECT_EQ(uint32_t(FieldInt(mine[i], "ts1")), prefix.timeStamp1);
            EXPECT_EQ(uint32_t(FieldInt(mine[i], "ts2")), prefix.timeStamp2);
            EXPECT_EQ(uint32_t(FieldInt(mine[i], "type")), f.type);
            EXPECT_EQ(size_t(FieldInt(mine[i], "length")), f.bytes.size() - 12);
            EXPECT_EQ(Field(mine[i], "md5"), Md5Hex(f.bytes.substr(12)))
                << "channel " << channel << " frame " << i;
        }
    }

    ASSERT_EQ(0, session.link().StreamSwitch(0, false));
    ASSERT_EQ(0, session.link().StreamSwitch(5, false));
    auto streams = camera.Records("stream");
    // Two records from switching on and two from switching off, in the order of the calls, so
    // indexes 2 and 3 are the off requests for channels 0 and 5.
    ASSERT_EQ(4u, streams.size());
    EXPECT_EQ("0", Field(streams[2], "on"));
    EXPECT_EQ("5", Field(streams[3], "channel"));

    // The garbage was logged, in the ANSI code page; the password never was.
    const std::string log = zvtest::ReadFile(CamlinkLogFile());
    CamlinkLogClose();
    EXPECT_NE(std::string::npos, log.find(ZVUtf8ToAnsi("####媒体包头出错 ！")));
    EXPECT_EQ(std::string::npos, log.find(ZVUtf8ToAnsi("密码12")));
}

// The command connection skips stray bytes, zero-length and short-length headers and still hands
// on the packets between them, also when they arrive a byte at a time.
TEST(JyrhCamera, CommandStreamResynchronises) {
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start());
    TestSession session;
    ASSERT_EQ(NET_OK, session.Dial(camera.port()));
    // Wait for the camera to take the connection: a heartbeat shows in its record.
    ASSERT_EQ(0, session.link().SendHeartbeat());
    ASSERT_TRUE(camera.WaitRecords("packet", [](const auto& r) { return !r.empty(); }));
    const std::string zero = "4a5952480000000000000000";         // JYRH, length 0
    const std::string shortLength = "4a59524805000000bb0b0000";  // JYRH, length 5
    // Length 0x18 is 24: 12 header bytes and 12 of payload. The code 0x0bbb is 3003. Bytes 14 to
    // 17 are 00 00 02 00, which read as a little-endian number give 0x00020000.
    const std::string status =
        "4a59524818000000bb0b0000"
        "0100000002000300"
        "aabbccdd";
    // The first write ends after five bytes of the status packet, inside its length field; the
    // next one begins with the other 19. So the cutter has to keep a broken-off header across
    // writes.
    ASSERT_TRUE(camera.Command("send cmd 0102" + zero + status.substr(0, 10)));
    ASSERT_TRUE(camera.Command("send cmd " + status.substr(10) + shortLength + "ffff" + status));
    // Sixty-four hex digits make 32 bytes of 0x77. With the two status packets this is the third
    // message.
    ASSERT_TRUE(camera.Command("packet cmd 3018 " + std::string(64, '7')));
    ASSERT_TRUE(session.WaitMessages(3));
    auto messages = session.Messages();
    ASSERT_EQ(3u, messages.size());
    uint32_t event = 0, value = 0;
    for (int i : {0, 1}) {
        ASSERT_TRUE(JyrhReadStatus(messages[i].data(), int(messages[i].size()), &event, &value));
        EXPECT_EQ(0x00020000u, event);  // the u32 at 14 overlaps the one at 12
        EXPECT_EQ(1u, value);
    }
    uint8_t payload[kJyrhEventPayloadSize];
    ASSERT_TRUE(JyrhReadEvent(messages[2].data(), int(messages[2].size()), payload));
    EXPECT_EQ(0x77, payload[31]);
}

// Replies the session must refuse or never gets, against the camera.
TEST(JyrhCamera, RefusedAndMissingReplies) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int expected;
    };
    // The accepted login reply has exactly 548 bytes, so 547 and 549 test both sides. The reply of
    // 2000 bytes gives another error because it does not even fit the buffer the login waits with.
    const std::vector<Case> cases = {
        {"login reply of 547 bytes", {"--login-length", "547"}, JYRH_ERR_REPLY_LENGTH},
        {"login reply of 549 bytes", {"--login-length", "549"}, JYRH_ERR_REPLY_LENGTH},
        {"login refused by the device", {"--login-status", "-4"}, -4},
        {"login unanswered", {"--silent", "10001000"}, JYRH_ERR_TIMEOUT},
        {"login reply longer than the wait buffer", {"--login-length", "2000"}, JYRH_ERR_REPLY_TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camtest::FakeCamera camera;
        std::vector<std::string> options = kLoginOptions;
        options.insert(options.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(camera.Start(options));
        TestSession session;
        // Kept short, as the unanswered login has to wait it out in full.
        session.link().SetReplyTimeoutMs(300);
        ASSERT_EQ(NET_OK, session.Dial(camera.port()));
        EXPECT_EQ(c.expected, session.link().SendLogin(LoginRecord(camera.port(), "admin", "密码12"), 45000,
                                                       nullptr, nullptr));
    }
}

// A closing session ends its waits at once, well before the reply time-out.
TEST(JyrhCamera, CloseEndsTheWait) {
    // The silenced code is the stream request, so the StreamSwitch below never gets its reply.
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start({"--silent", "20001001"}));
    TestSession session;
    session.link().SetReplyTimeoutMs(600000);
    ASSERT_EQ(NET_OK, session.Dial(camera.port()));
    // The request in the camera's records shows that StreamSwitch has been sent. The flag is set
    // before the wake-up; the other way round, the waiter could look, find nothing changed and
    // sleep on.
    std::thread closer([&] {
        camera.WaitRecords("stream", [](const auto& r) { return !r.empty(); });
        session.m_closed = 1;
        session.link().WakeWaiters();
    });
    // A wait ended by closing returns the same code as one that ran out of time.
    EXPECT_EQ(JYRH_ERR_TIMEOUT, session.link().StreamSwitch(1, true));
    closer.join();
}

// The generic exchange echoes through the camera; a reply larger than the caller's buffer is -307.
TEST(JyrhCamera, TransConfig) {
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start());
    TestSession session;
    ASSERT_EQ(NET_OK, session.Dial(camera.port()));
    // The caller leaves the first 12 bytes free for the header. The reply has a status word after
    // its header, so the echoed data starts at 16 there.
    std::string request(12 + 20000, '\0');
    // The pattern repeats only every 256 bytes, so a piece put in the wrong place shows: shifted
    // by 8000 bytes, for instance, it is 64 steps out.
    for (size_t i = 12; i < request.size(); ++i) request[i] = char(i * 13);
    std::vector<char> reply(30000);
    int replyLength = -1;
    ASSERT_EQ(0, session.link().TransConfig(JYRH_CMD_CONFIG, request.data(), int(request.size()),
                                            reply.data(), int(reply.size()), &replyLength));
    ASSERT_EQ(16 + 20000, replyLength);
    EXPECT_EQ(JYRH_CMD_CONFIG + 1000, JyrhReadU32(reply.data() + 8));
    EXPECT_EQ(0, memcmp(reply.data() + 16, request.data() + 12, 20000));
    EXPECT_EQ(JYRH_ERR_REPLY_BUFFER, session.link().TransConfig(JYRH_CMD_PTZ_QUERY, request.data(), 40,
                                                                reply.data(), 20, &replyLength));
    // With no request data and no reply buffer the exchange still works and only its status is
    // returned.
    EXPECT_EQ(0, session.link().TransConfig(JYRH_CMD_AR_XML, nullptr, 0, nullptr, -1, nullptr));
}

}  // namespace
