// Feeds arbitrary bytes, in pieces whose sizes come from the input, to the JYRH stream cutter of
// a command and a media connection. Every packet goes where a session sends it: replies into the
// reply table and through the exchange that awaits them, messages to their readers, media
// fragments to a live and a recording frame joiner. The packets cut must not depend on the pieces.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StubChannel.h"
#include "jyrh/CJyrhFrameJoiner.h"
#include "jyrh/CJyrhLink.h"
#include "jyrh/CJyrhStreamBuffer.h"
#include "jyrh/JyrhPackets.h"
#include "net/NetService.h"

namespace {

// The command connection of the exchanges: each request is answered by the packet being handled.
class AnsweringChannel : public StubChannel {
public:
    CJyrhLink* link = nullptr;
    std::string answer;
    int Send(const char*, int) override {
        if (answer.size() >= 12)
            link->StoreReply(int(answer.size()), int(JyrhReadU32(answer.data() + 8)), answer.data());
        return 0;
    }
};

void RecordEntry(const uint8_t* entry, uint32_t, uint32_t, void* user) {
    *static_cast<uint32_t*>(user) += entry[0] + entry[18];
}

// The frame buffers are allocated once: a session starts with them emptied.
CJyrhFrameJoiner& LiveJoiner() {
    static CJyrhFrameJoiner* joiner = [] {
        auto* j = new CJyrhFrameJoiner;
        j->Allocate(kJyrhChannel3FrameBuffer);
        return j;
    }();
    return *joiner;
}

CJyrhFrameJoiner& RecordJoiner() {
    static CJyrhFrameJoiner* joiner = [] {
        auto* j = new CJyrhFrameJoiner;
        j->Allocate(kJyrhRecordFrameBuffer);
        return j;
    }();
    return *joiner;
}

struct Session : IJyrhPacketSink {
    CJyrhLink link;
    AnsweringChannel channel;
    CJyrhFrameJoiner& live = LiveJoiner();
    CJyrhFrameJoiner& record = RecordJoiner();
    std::vector<std::string> cut;
    uint32_t sum = 0;

    Session() {
        channel.link = &link;
        link.SetChannel(&channel);
        link.SetReplyTimeoutMs(0);
        live.Reset();
        record.Reset();
    }

    void OnJyrhPacket(const char* packet, uint32_t length) override {
        cut.emplace_back(packet, length);
        const uint32_t code = JyrhReadU32(packet + 8);
        const int n = int(length);
        uint32_t a = 0, b = 0;
        uint8_t payload[kJyrhEventPayloadSize];
        char id[kJyrhDeviceIdSize + 1];
        if (code == JYRH_MSG_MEDIA) {
            if (live.AddLive(packet, length)) {
                sum += uint8_t(live.Frame()[live.Length() - 1]);
                live.Reset();
            }
            if (record.AddRecord(packet, length)) record.Reset();
        } else if (code == JYRH_MSG_STATUS) {
            if (JyrhReadStatus(packet, n, &a, &b)) sum += a + b;
        } else if (code == JYRH_MSG_EVENT) {
            if (JyrhReadEvent(packet, n, payload)) sum += payload[31];
        } else if (code == JYRH_MSG_REGISTER) {
            if (JyrhReadRegister(packet, n, id)) sum += uint8_t(id[31]);
        } else if (code == JYRH_MSG_RECORD_LIST) {
            JyrhReadRecordList(packet, n, &RecordEntry, &sum);
        } else if (JyrhIsStoredReply(code, true)) {
            channel.answer.assign(packet, length);
            NET_DEVICE_INFO info;
            JyrhLoginResult login;
            std::vector<char> reply(64);
            int replyLength = 0;
            switch (code) {
                case 10002000:
                    link.SendLogin(NET_DEVICE_LOGIN_INFO{}, 30000, &login, &info);
                    break;
                case 20002001:
                    link.StreamSwitch(1, true);
                    break;
                case 20002027:
                    link.TalkSwitch(true);
                    break;
                case 20002028:
                    link.RecordSwitch(true, nullptr, &a, &b);
                    break;
                case 30002008:
                    link.UpgradeStart(1, 2, &a);
                    break;
                default:
                    link.TransConfig(code - 1000, nullptr, 0, reply.data(), int(reply.size()), &replyLength);
                    break;
            }
            // Whatever the exchange left behind (a reply too long for it, or another code).
            char drain[2048];
            link.WaitReply(int(code), drain, sizeof drain);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: piece sizes. Then the stream.
    const uint32_t seed = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    static CJyrhStreamBuffer wholeBuffer(CJyrhStreamBuffer::KIND_COMMAND, 1 << 20);
    static CJyrhStreamBuffer splitBuffer(CJyrhStreamBuffer::KIND_MEDIA, 1 << 20);
    static CJyrhStreamBuffer smallBuffer(CJyrhStreamBuffer::KIND_MEDIA, 256);
    wholeBuffer.Clear();
    splitBuffer.Clear();
    smallBuffer.Clear();

    Session whole;
    wholeBuffer.Input(bytes, length, &whole);

    Session split;
    uint32_t state = seed * 2654435761u + 1;
    for (size_t at = 0; at < length;) {
        state = state * 1103515245u + 12345u;
        const size_t piece = std::min(length - at, size_t(1 + (state >> 16) % 97));
        splitBuffer.Input(bytes + at, piece, &split);
        at += piece;
    }
    if (whole.cut != split.cut) abort();

    // A small media buffer overflows: it must stay within itself.
    Session small;
    for (size_t at = 0; at < length; at += 100)
        smallBuffer.Input(bytes + at, std::min<size_t>(100, length - at), &small);
    if (smallBuffer.Fill() > 256) abort();
    return 0;
}
