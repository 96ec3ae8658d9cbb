// The JYRH pieces on their own: cutting a byte stream, the reply table and the exchanges over a
// scripted connection, joining fragments, and the packets' layouts.
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CamlinkLog.h"
#include "StubChannel.h"
#include "jyrh/CJyrhFrameJoiner.h"
#include "jyrh/CJyrhLink.h"
#include "jyrh/CJyrhStreamBuffer.h"
#include "jyrh/JyrhPackets.h"
#include "net/NetService.h"
#include "zv_test_support.h"

namespace {

// A length other than 0 goes into the header as it is, so a packet can claim a wrong size. Since 0
// stands for the true size, headers with a zero length are put together by hand in the tests.
std::string Packet(uint32_t code, const std::string& payload, uint32_t length = 0) {
    std::string p(12, '\0');
    JyrhWriteHeader(p.data(), length ? length : uint32_t(12 + payload.size()), code);
    return p + payload;
}

// The lowest flag bit marks the last fragment and the type sits above it: type 2 on a last
// fragment gives 5. The length includes the 24 header bytes. The default time stamps 7 and 9 are
// the ones JoinTable expects in the finished frames.
std::string Media(int channel, int seq, bool last, int type, const std::string& payload, uint32_t ts1 = 7,
                  uint32_t ts2 = 9) {
    JYRH_MEDIA_HEADER h{};
    memcpy(h.header.magic, "JYRH", 4);
    h.header.length = uint32_t(24 + payload.size());
    h.header.code = JYRH_MSG_MEDIA;
    h.flags = uint8_t((type << 1) | (last ? 1 : 0));
    h.channel = uint8_t(channel);
    h.sequence = uint16_t(seq);
    h.timeStamp1 = ts1;
    h.timeStamp2 = ts2;
    return std::string(reinterpret_cast<const char*>(&h), sizeof h) + payload;
}

// Copies each packet, so the list stays valid whatever the buffer does afterwards.
struct Collect : IJyrhPacketSink {
    std::vector<std::string> packets;
    void OnJyrhPacket(const char* packet, uint32_t length) override { packets.emplace_back(packet, length); }
};

// Every way the cutter is fed: the packets it hands on, in order, and what it keeps buffered.
TEST(JyrhStream, CutsAndResynchronises) {
    const std::string a = Packet(3003, std::string(8, 'a'));
    const std::string b = Packet(3019, "bb");
    const std::string big = Packet(3019, std::string(9000, 'z'));
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
        size_t left;  // bytes still buffered
        CJyrhStreamBuffer::Kind kind = CJyrhStreamBuffer::KIND_COMMAND;
    };
    // Forty bytes without the magic leave three, because they might begin a magic whose rest is
    // still to come. A length of 70000 can never be met in a buffer of 65536, so that header is
    // given up. In the garbage row the magic at offset 3 has a huge length, and its twelve bytes
    // reach three bytes into the real packet; the packet is still found only because a rejected
    // header is not skipped whole.
    const std::vector<Case> cases = {
        {"two packets", a + b, {a, b}, 0},
        {"stray bytes before a packet", "\x01\x02" + a, {a}, 0},
        {"zero-length header", Packet(3003, "", 0).substr(0, 4) + std::string(8, '\0') + a, {a}, 0},
        {"zero-length header on media",
         std::string("JYRH") + std::string(8, '\0') + a,
         {a},
         0,
         CJyrhStreamBuffer::KIND_MEDIA},
        {"short length", Packet(3003, "", 5) + b, {b}, 0},
        {"length beyond the buffer", Packet(3003, "", 70000) + b, {b}, 0},
        {"magic inside garbage", "JYRJYRH" + std::string(5, '\x7f') + a, {a}, 0},
        {"incomplete packet waits", a + b.substr(0, 13), {a}, 13},
        {"garbage without magic keeps three bytes", std::string(40, 'q'), {}, 3},
        {"big packet", big, {big}, 0},
        {"header alone", Packet(1, ""), {Packet(1, "")}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and a byte at a time: the same packets.
        for (size_t piece : {c.bytes.size(), size_t(1), size_t(7)}) {
            // Each way of feeding starts with an empty buffer, so nothing left over from the
            // previous one can help or harm it.
            CJyrhStreamBuffer buffer(c.kind, 65536);
            Collect sink;
            for (size_t at = 0; at < c.bytes.size(); at += piece)
                ASSERT_TRUE(buffer.Input(c.bytes.data() + at, std::min(piece, c.bytes.size() - at), &sink));
            EXPECT_EQ(c.expected, sink.packets);
            // Fed whole; in pieces, garbage is cut away whenever twelve bytes are there.
            if (piece == c.bytes.size()) {
                EXPECT_EQ(c.left, buffer.Fill());
            }
        }
    }
}

// Bytes that would not fit empty the buffer first; then the stream goes on at the next magic.
TEST(JyrhStream, OverflowEmptiesTheBuffer) {
    // The first 50 bytes belong to a packet of 52 and stay buffered. The next 32 would make 82,
    // more than the 64 that fit.
    CJyrhStreamBuffer buffer(CJyrhStreamBuffer::KIND_MEDIA, 64);
    Collect sink;
    const std::string partial = Packet(3002, std::string(40, 'p')).substr(0, 50);
    ASSERT_TRUE(buffer.Input(partial.data(), partial.size(), &sink));
    const std::string next = Packet(3002, std::string(20, 'n'));
    // False reports the overflow, not the loss of the new bytes: the unfinished packet is dropped
    // and the one just fed is still handed on.
    EXPECT_FALSE(buffer.Input(next.data(), next.size(), &sink));
    EXPECT_EQ(std::vector<std::string>{next}, sink.packets);
    // Input larger than the whole buffer must not leave it filled beyond its capacity.
    const std::string huge(200, 'h');
    EXPECT_FALSE(buffer.Input(huge.data(), huge.size(), &sink));
    EXPECT_LE(buffer.Fill(), 64u);
}

// A run of framing errors is logged as it starts (a zero-length header with its hex dump) and
// once more with its count as it ends, not once per header: 655 KB of zero-length headers made
// 98 MB of log.
TEST(JyrhStream, ErrorRunsAreLoggedOnce) {
    zvtest::TempDir logs;
    ASSERT_EQ(1, CamlinkLogOpen(logs.path().c_str()));
    const std::string zero = std::string("JYRH") + std::string(8, '\0');
    const std::string a = Packet(3003, std::string(8, 'a'));
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += zero;  // 240 KB
    bytes += a;
    // Of these three short headers the first is logged by itself, which leaves a count of 2 for
    // the closing line.
    for (int i = 0; i < 3; ++i) bytes += Packet(3003, "", 5);
    bytes += a;
    CJyrhStreamBuffer buffer(CJyrhStreamBuffer::KIND_COMMAND, 655360);
    Collect sink;
    // 8192 is no multiple of 12, so headers are also split between two calls; a run has to survive
    // the end of a call.
    for (size_t at = 0; at < bytes.size(); at += 8192)
        buffer.Input(bytes.data() + at, std::min<size_t>(8192, bytes.size() - at), &sink);
    EXPECT_EQ(std::vector<std::string>({a, a}), sink.packets);
    const std::string log = zvtest::ReadFile(CamlinkLogFile());
    CamlinkLogClose();
    EXPECT_LT(log.size(), 8192u);
    // One line with its count for each run: the zero-length headers, then the short ones.
    const size_t first = log.find(" more framing errors");
    ASSERT_NE(first, std::string::npos) << log.substr(0, 2000);
    // The number is read from just behind the last "####" before the phrase. The first of the
    // 20000 headers has its own line, so at least 19999 remain for the count.
    EXPECT_GE(atoi(log.substr(log.rfind("####", first) + 4).c_str()), 19999);
    EXPECT_NE(log.find("####2 more framing errors", first + 1), std::string::npos) << log;
}

// A connection whose sends are scripted: each packet sent may be answered by storing replies.
class ScriptedChannel : public StubChannel {
public:
    std::vector<std::string> sent;
    std::function<void(const std::string&)> answer;
    // What Send returns; the piece is recorded and answered in either case.
    int result = 0;
    int Send(const char* data, int length) override {
        sent.emplace_back(data, size_t(length));
        if (answer) answer(sent.back());
        return result;
    }
};

// A reply carries the code of its request plus 1000 and the device's status at offset 12. For the
// request 20001001 the reply is 20002001.
std::string Reply(uint32_t request, int32_t status, int length) {
    std::string r(size_t(length), '\0');
    JyrhWriteHeader(r.data(), uint32_t(length), request + 1000);
    memcpy(r.data() + 12, &status, 4);
    return r;
}

// The reply table and the exchanges: what is stored before or in answer to a request, and what
// the waiting caller gets.
TEST(JyrhReplies, EdgeTable) {
    struct Case {
        const char* name;
        std::function<void(CJyrhLink&)> before;                      // replies already stored
        std::function<void(CJyrhLink&, const std::string&)> answer;  // to each piece sent
        std::function<int(CJyrhLink&)> run;
        int expected;
        // Zero for most rows, because a reply handed to its waiter leaves the table.
        int leftInTable = 0;
    };
    // The code is taken from the packet's own header, as a session does with packets it receives.
    auto store = [](CJyrhLink& link, const std::string& packet) {
        link.StoreReply(int(packet.size()), int(JyrhReadU32(packet.data() + 8)), packet.data());
    };
    // Size 0 stands for a null buffer. The vector has at least four bytes, so the row with size 3
    // passes a valid pointer and is refused for its size alone.
    auto wait = [](int code, int size) {
        return [code, size](CJyrhLink& link) {
            std::vector<char> buffer(size_t(std::max(size, 4)));
            return link.WaitReply(code, size > 0 ? buffer.data() : nullptr, size);
        };
    };
    // In the first row the result 30 is the length of the second reply, and the empty table
    // afterwards shows that both used one entry. A reply too long for WaitReply stays in the
    // table, whereas one too long for the caller's buffer in TransConfig has already been taken
    // out. Device statuses such as 17 or 5 are returned unchanged, so callers must not take every
    // value above zero for a length.
    const std::vector<Case> cases = {
        {"a later reply of a code replaces the earlier",
         [&](CJyrhLink& l) {
             store(l, Reply(JYRH_CMD_STREAM, 1, 18));
             store(l, Reply(JYRH_CMD_STREAM, 2, 30));
         },
         nullptr, wait(20002001, 1024), 30},
        {"the eleventh unclaimed code lands in the first entry",
         [&](CJyrhLink& l) {
             // The codes run from 40002000 to 40002010 and the lengths from 16 to 26, so a length
             // tells which reply was found. Ten entries fill the table and the eleventh code has
             // to displace one.
             for (int i = 0; i < 11; ++i) store(l, Reply(40001000 + uint32_t(i), 0, 16 + i));
         },
         nullptr,
         [](CJyrhLink& l) {
             char buffer[64];
             // 40002000 was overwritten by 40002010, which now answers in its place.
             const int gone = l.WaitReply(40002000, buffer, sizeof buffer);
             const int last = l.WaitReply(40002010, buffer, sizeof buffer);
             // 26 is the length of the eleventh reply. Taking it leaves nine of the ten entries.
             return gone == JYRH_ERR_TIMEOUT && last == 26 ? 0 : -1;
         },
         0, 9},
        {"a reply longer than the buffer stays",
         [&](CJyrhLink& l) { store(l, Reply(JYRH_CMD_STREAM, 0, 2000)); }, nullptr, wait(20002001, 1024),
         JYRH_ERR_REPLY_TOO_LONG, 1},
        {"no reply in time", nullptr, nullptr, wait(20002001, 1024), JYRH_ERR_TIMEOUT},
        {"code 0", nullptr, nullptr, wait(0, 1024), JYRH_ERR_BAD_ARGUMENTS},
        {"no buffer", nullptr, nullptr, wait(20002001, 0), JYRH_ERR_BAD_ARGUMENTS},
        {"size under 4", nullptr, nullptr, wait(20002001, 3), JYRH_ERR_BAD_ARGUMENTS},
        {"stream switch done", nullptr,
         [&](CJyrhLink& l, const std::string&) { store(l, Reply(JYRH_CMD_STREAM, 0, 18)); },
         [](CJyrhLink& l) { return l.StreamSwitch(3, true); }, 0},
        {"stream reply of 17 bytes", nullptr,
         [&](CJyrhLink& l, const std::string&) { store(l, Reply(JYRH_CMD_STREAM, 0, 17)); },
         [](CJyrhLink& l) { return l.StreamSwitch(3, true); }, JYRH_ERR_REPLY_LENGTH},
        {"device status passes through", nullptr,
         [&](CJyrhLink& l, const std::string&) { store(l, Reply(JYRH_CMD_STREAM, 17, 18)); },
         [](CJyrhLink& l) { return l.StreamSwitch(3, false); }, 17},
        {"talk status of 5 is done", nullptr,
         [&](CJyrhLink& l, const std::string&) { store(l, Reply(JYRH_CMD_TALK, 5, 81)); },
         [](CJyrhLink& l) { return l.TalkSwitch(true); }, 5},
        {"login reply of 549 bytes", nullptr,
         [&](CJyrhLink& l, const std::string&) { store(l, Reply(JYRH_CMD_LOGIN, 0, 549)); },
         [](CJyrhLink& l) { return l.SendLogin(NET_DEVICE_LOGIN_INFO{}, 30000, nullptr, nullptr); },
         JYRH_ERR_REPLY_LENGTH},
        {"upgrade start hands out its word", nullptr,
         [&](CJyrhLink& l, const std::string&) {
             std::string r = Reply(JYRH_CMD_UPGRADE_START, 0, 28);
             // The word handed out is the last four bytes of the 28, at offset 24.
             r[24] = 0x44;
             store(l, r);
         },
         [](CJyrhLink& l) {
             uint32_t value = 0;
             return l.UpgradeStart(1, 2, &value) == 0 ? int(value) : -1;
         },
         0x44},
        {"record switch hands out two words", nullptr,
         [&](CJyrhLink& l, const std::string&) {
             std::string r = Reply(JYRH_CMD_RECORD, 0, 24);
             // The two words follow the status, at offsets 16 and 20.
             r[16] = 1;
             r[20] = 2;
             store(l, r);
         },
         [](CJyrhLink& l) {
             uint32_t a = 0, b = 0;
             // Both words are packed into one number, so swapped words would give 21 in place of
             // 12.
             return l.RecordSwitch(true, nullptr, &a, &b) == 0 ? int(a * 10 + b) : -1;
         },
         12},
        {"generic reply over the caller's buffer", nullptr,
         [&](CJyrhLink& l, const std::string&) { store(l, Reply(40001107, 0, 100)); },
         [](CJyrhLink& l) {
             char reply[50];
             int length = -1;
             return l.TransConfig(40001107, nullptr, 0, reply, 50, &length);
         },
         JYRH_ERR_REPLY_BUFFER},
        {"generic reply without its status word", nullptr,
         [&](CJyrhLink& l, const std::string&) { store(l, Reply(40001107, 0, 12)); },
         [](CJyrhLink& l) { return l.TransConfig(40001107, nullptr, 0, nullptr, 0, nullptr); },
         JYRH_ERR_REPLY_LENGTH},
        {"generic negative status empties the out length", nullptr,
         [&](CJyrhLink& l, const std::string&) { store(l, Reply(40001107, -9, 40)); },
         [](CJyrhLink& l) {
             // Starts at a value that is not zero, so the 0 checked below must have been written
             // by the call.
             int length = 77;
             const int r = l.TransConfig(40001107, nullptr, 0, nullptr, 0, &length);
             return r == -9 && length == 0 ? 0 : -1;
         },
         0},
        {"generic request over 64 KiB", nullptr, nullptr,
         [](CJyrhLink& l) {
             // Nothing answers in this row, so a request that was sent would end in the time-out;
             // the argument error shows that it was refused before any waiting.
             std::string big(70000, 'x');
             return l.TransConfig(40001107, big.data(), int(big.size()), nullptr, 0, nullptr);
         },
         JYRH_ERR_BAD_ARGUMENTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJyrhLink link;
        ScriptedChannel channel;
        link.SetChannel(&channel);
        // The rows that expect a time-out have to sit through this, so it is short.
        link.SetReplyTimeoutMs(50);
        if (c.answer) channel.answer = [&](const std::string& p) { c.answer(link, p); };
        // Replies stored here are in the table before the exchange begins; those from the answer
        // arrive while it is sending.
        if (c.before) c.before(link);
        EXPECT_EQ(c.expected, c.run(link));
        EXPECT_EQ(c.leftInTable, link.Replies().Count());
    }
}

// A closed session or a stopped manager ends the wait, whichever comes; a stored reply wakes the
// waiter without the time-out.
TEST(JyrhReplies, WaitEndsOnCloseStopAndReply) {
    // 0 closes the session, 1 stops the manager and 2 stores a reply.
    for (int which : {0, 1, 2}) {
        CJyrhLink link;
        std::atomic<int> closed{0}, stopped{0};
        link.SetEndFlags(&closed, &stopped);
        // Ten minutes, so a wait that misses its wake-up shows as a hanging test and cannot pass
        // by running out.
        link.SetReplyTimeoutMs(600000);
        std::thread other([&] {
            // Gives the main thread time to fall asleep in WaitReply. The expected result is the
            // same if it has not, since the wait then finds the flag or the reply at its start.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (which == 0) closed = 1;
            if (which == 1) stopped = 1;
            if (which == 2) {
                const std::string r = Reply(JYRH_CMD_STREAM, 0, 18);
                link.StoreReply(18, 20002001, r.data());
            }
            link.WakeWaiters();
        });
        char buffer[64];
        // The reply's length comes back on success; both end flags give the time-out code.
        EXPECT_EQ(which == 2 ? 18 : JYRH_ERR_TIMEOUT, link.WaitReply(20002001, buffer, sizeof buffer));
        other.join();
    }
}

TEST(JyrhReplies, SendChunked) {
    CJyrhLink link;
    EXPECT_EQ(JYRH_ERR_NO_CONNECTION, link.SendChunked(10, "0123456789"));
    ScriptedChannel channel;
    link.SetChannel(&channel);
    std::string big(20000, 'b');
    // 20000 bytes go out as 8000, 8000 and 4000.
    EXPECT_EQ(0, link.SendChunked(int(big.size()), big.data()));
    ASSERT_EQ(3u, channel.sent.size());
    EXPECT_EQ(8000u, channel.sent[0].size());
    EXPECT_EQ(4000u, channel.sent[2].size());
    channel.result = NetServiceLib::NET_ERR_NOT_OPEN;
    channel.sent.clear();
    // The error of the failed pieces is still returned after the remaining ones have been sent.
    EXPECT_EQ(NetServiceLib::NET_ERR_NOT_OPEN, link.SendChunked(int(big.size()), big.data()));
    EXPECT_EQ(3u, channel.sent.size());  // a failed piece does not stop the next ones
    // Upgrade data: 2900 bytes as 1400, 1400 and 100; nothing as one empty piece.
    channel.result = 0;
    channel.sent.clear();
    std::string file(2900, 'u');
    EXPECT_EQ(0, link.UpgradeData(0xABCD, file.data(), int(file.size())));
    ASSERT_EQ(3u, channel.sent.size());
    // Each piece of upgrade data is a packet of its own with 16 bytes in front: the header and the
    // caller's word at offset 12. So 1400 bytes make 1416 and the last 100 make 116, which is also
    // the length in that header.
    EXPECT_EQ(1416u, channel.sent[0].size());
    EXPECT_EQ(116u, channel.sent[2].size());
    EXPECT_EQ(JYRH_MSG_UPGRADE_DATA, JyrhReadU32(channel.sent[2].data() + 8));
    EXPECT_EQ(116u, JyrhReadU32(channel.sent[2].data() + 4));
    EXPECT_EQ(0xABCDu, JyrhReadU32(channel.sent[2].data() + 12));
    channel.sent.clear();
    // A null pointer is accepted when the length is 0.
    EXPECT_EQ(0, link.UpgradeData(1, nullptr, 0));
    ASSERT_EQ(1u, channel.sent.size());
    EXPECT_EQ(16u, channel.sent[0].size());
}

// Joining fragments of live and recording channels.
TEST(JyrhFrames, JoinTable) {
    struct Case {
        const char* name;
        // Chooses AddRecord or AddLive, which differ when a new sequence number arrives before the
        // frame is finished, and in the prefix they write.
        bool record;
        std::vector<std::string> fragments;
        std::vector<std::string> frames;  // payloads of the frames completed, in order
    };
    // In the 1 MiB row 1048560 bytes are held and 100 more would pass 1048576. Only that fragment
    // is dropped; the frame stays open, and the last byte completes it with 1048561 bytes of
    // payload.
    const std::vector<Case> cases = {
        {"one fragment", false, {Media(0, 1, true, 2, "abc")}, {"abc"}},
        {"three fragments",
         false,
         {Media(0, 1, false, 2, "ab"), Media(0, 1, false, 2, "cd"), Media(0, 1, true, 2, "e")},
         {"abcde"}},
        {"a new sequence drops the unfinished frame",
         false,
         {Media(0, 1, false, 1, "old"), Media(0, 2, false, 1, "ne"), Media(0, 2, true, 1, "w")},
         {"new"}},
        {"recording: another sequence is dropped, the frame kept",
         true,
         {Media(53, 1, false, 1, "ke"), Media(53, 2, false, 1, "xx"), Media(53, 1, true, 1, "pt")},
         {"kept"}},
        {"empty last fragment completes a started frame",
         false,
         {Media(0, 4, false, 0, "x"), Media(0, 4, true, 0, "")},
         {"x"}},
        {"a lone empty last fragment makes an empty frame", false, {Media(0, 4, true, 0, "")}, {""}},
        {"a fragment past 1 MiB is dropped",
         false,
         {Media(0, 5, false, 0, std::string(1048560, 'm')), Media(0, 5, false, 0, std::string(100, 'x')),
          Media(0, 5, true, 0, "e")},
         {std::string(1048560, 'm') + "e"}},
        {"a packet shorter than a media header", false, {Packet(3002, "short")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CJyrhFrameJoiner joiner;
        ASSERT_TRUE(joiner.Allocate(kJyrhChannel3FrameBuffer));
        std::vector<std::string> frames;
        for (const std::string& f : c.fragments) {
            const bool done = c.record ? joiner.AddRecord(f.data(), uint32_t(f.size()))
                                       : joiner.AddLive(f.data(), uint32_t(f.size()));
            // Until the last fragment is in there is no frame to look at.
            if (!done) continue;
            ASSERT_GE(joiner.Length(), 12u);
            if (c.record) {
                JYRH_FRAME_INFO info;
                // A recorded frame begins with its type and time stamp where a live one has the
                // magic. Both prefixes take 12 bytes, so the payload starts at the same place.
                memcpy(&info, joiner.Frame(), sizeof info);
                EXPECT_EQ(1u, info.frameType);
                EXPECT_EQ(7u, info.timeStamp1);
            } else {
                EXPECT_EQ(0, memcmp(joiner.Frame(), "JYRH", 4));
                // The second time stamp, 9 by default in Media, sits at offset 8 of the live
                // prefix.
                EXPECT_EQ(9u, JyrhReadU32(joiner.Frame() + 8));
            }
            frames.emplace_back(joiner.Frame() + 12, joiner.Length() - 12);
            // Needed before the next fragment, so that the finished frame is not continued.
            joiner.Reset();
        }
        EXPECT_EQ(c.frames, frames);
    }
    CJyrhFrameJoiner stopped;  // no buffer: the stream was not started
    const std::string f = Media(4, 1, true, 0, "x");
    EXPECT_FALSE(stopped.AddLive(f.data(), uint32_t(f.size())));
}

// Layouts of the requests, and the readers' minimum lengths.
TEST(JyrhPackets, LayoutsAndReaders) {
    char stream[kJyrhStreamSize];
    JyrhBuildStream(6, true, stream);
    // The length 0x1b is 27. Strings are built with explicit sizes here because the zero bytes
    // would otherwise end them.
    EXPECT_EQ(std::string("JYRH\x1b\0\0\0", 8), std::string(stream, 8));
    EXPECT_EQ(JYRH_CMD_STREAM, JyrhReadU32(stream + 8));
    // The channel is at offset 13 and the on switch at 14; the rest of the 27 bytes is zero.
    EXPECT_EQ(std::string("\0\x06\x01", 3), std::string(stream + 12, 3));
    EXPECT_EQ(std::string(12, '\0'), std::string(stream + 15, 12));

    uint8_t query[kJyrhSyslogQuerySize];
    // Starting at 1 keeps zero out of the query, so copied bytes cannot be confused with the
    // filler behind them.
    for (int i = 0; i < kJyrhSyslogQuerySize; ++i) query[i] = uint8_t(i + 1);
    char syslog[kJyrhSyslogSize];
    JyrhBuildSyslog(query, syslog);
    // 12 header bytes, 35 of query and 20 of zeros.
    EXPECT_EQ(67u, JyrhReadU32(syslog + 4));
    EXPECT_EQ(0, memcmp(syslog + 12, query, 35));
    EXPECT_EQ(std::string(20, '\0'), std::string(syslog + 47, 20));

    char bind[kJyrhMediaBindSize];
    JyrhBuildMediaBind(0x01020304, bind);
    EXPECT_EQ(0x01020304u, JyrhReadU32(bind + 12));

    // The largest audio block makes a packet of 65535 bytes, the most a 16-bit length can express.
    // One byte more is refused with -1.
    std::vector<char> talk(70000);
    std::string audio(kJyrhTalkDataMax, 'a');
    EXPECT_EQ(65535, JyrhBuildTalkData(audio.data(), int(audio.size()), talk.data()));
    audio += 'a';
    EXPECT_EQ(-1, JyrhBuildTalkData(audio.data(), int(audio.size()), talk.data()));  // never wrapped

    uint32_t event = 0, value = 0;
    // Eighteen bytes are the least a status needs, because the number at offset 14 ends at 17.
    // With one byte less the reader refuses.
    const std::string status = Packet(3003, std::string("\x01\0\0\0\x02\0", 6));
    EXPECT_TRUE(JyrhReadStatus(status.data(), int(status.size()), &event, &value));
    EXPECT_EQ(0x00020000u, event);
    EXPECT_EQ(1u, value);
    EXPECT_FALSE(JyrhReadStatus(status.data(), 17, &event, &value));
    uint8_t payload[32];
    // The reader needs 44 bytes, 12 of header and 32 of payload. The string behind the pointer
    // holds only 18, so this call relies on the length being checked before anything is read.
    EXPECT_FALSE(JyrhReadEvent(status.data(), 43, payload));
    // Room for the 32 characters of the id and a terminator. They lie at offsets 16 to 47, so 48
    // bytes are the minimum and the tail after them is ignored.
    char id[33];
    const std::string reg = Packet(3022, std::string(4, 'r') + std::string(32, 'I') + "tail");
    EXPECT_TRUE(JyrhReadRegister(reg.data(), int(reg.size()), id));
    EXPECT_EQ(std::string(32, 'I'), id);
    EXPECT_FALSE(JyrhReadRegister(reg.data(), 47, id));

    // Record list: two entries ending at index 10 give 9 and 10.
    std::string list = Packet(3005, std::string("\x05\0\0\0\x0a\0\0\0", 8) + std::string(38, 'e'));
    // 12 header bytes, two words, and two entries of 19 bytes each.
    ASSERT_EQ(58u, list.size());
    std::vector<uint32_t> indexes;
    // The second word is the index of the last entry, so the first of the two gets 10 - 2 + 1 = 9.
    // The first word is passed unchanged with each entry.
    EXPECT_EQ(2, JyrhReadRecordList(
                     list.data(), int(list.size()),
                     [](const uint8_t*, uint32_t word, uint32_t index, void* user) {
                         EXPECT_EQ(5u, word);
                         static_cast<std::vector<uint32_t>*>(user)->push_back(index);
                     },
                     &indexes));
    EXPECT_EQ((std::vector<uint32_t>{9, 10}), indexes);
    // 38 bytes leave 18 after the first 20, one short of an entry. With nothing to report, the
    // null callback is not called.
    EXPECT_EQ(0, JyrhReadRecordList(list.data(), 38, nullptr, nullptr));

    // The second argument only matters for some codes: 30002022 counts as a reply with true, the
    // value the camera test's session passes, and not with false. The media code 3002 is no reply
    // even with true.
    EXPECT_TRUE(JyrhIsStoredReply(10002000, false));
    EXPECT_TRUE(JyrhIsStoredReply(40005555, false));
    EXPECT_TRUE(JyrhIsStoredReply(30002022, true));
    EXPECT_FALSE(JyrhIsStoredReply(30002022, false));
    EXPECT_FALSE(JyrhIsStoredReply(3002, true));
}

// Login texts: GBK at their offsets, cut to 16 bytes without splitting a character.
TEST(JyrhPackets, LoginTexts) {
    NET_DEVICE_LOGIN_INFO info{};
    // 16 ASCII bytes then more: cut at 16.
    strcpy(info.user, "abcdefghijklmnop");
    // 15 ASCII bytes and one GBK character (2 bytes): the character does not fit.
    memcpy(info.password, "123456789012345\xc3\xdc", 17);
    // A fixed date makes the result independent of the clock. tm counts years from 1900 and months
    // from 0, while the packet holds 2024 and month 2.
    tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 1;
    local.tm_mday = 29;
    char login[kJyrhLoginSize];
    JyrhBuildLogin(info, 30000, local, login);
    // Each text field has 17 bytes, 16 for the text and a final zero; the user starts at 14 and
    // the password at 31.
    EXPECT_EQ(std::string("abcdefghijklmnop\0", 17), std::string(login + 14, 17));
    // The sixteenth byte is zero, not 0xc3, since half a character would be unreadable on the
    // other side.
    EXPECT_EQ(std::string("123456789012345\0\0", 17), std::string(login + 31, 17));
    EXPECT_EQ(2024u, JyrhReadU16(login + 52));
    EXPECT_EQ(2, login[54]);
    EXPECT_EQ(29, login[55]);
    EXPECT_EQ(30000u, JyrhReadU32(login + 62));
}

}  // namespace
