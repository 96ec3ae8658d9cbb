// Feeds arbitrary bytes, in pieces whose sizes come from the input, to the command connection of
// a dialled and of a registered session, with every stream, the device audio and a recording
// transfer started and every callback set: the packets reach the message handlers, the frame
// joiners and their delivery, and the registered session's queued messages (registrations
// included) are handled as its connection check does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "StubChannel.h"
#include "jyrh/JyrhPackets.h"
#include "session/CCMDClient.h"
#include "session/CCMDClient4G.h"
#include "session/CCMDServer.h"
#include "session/CCMDServer4G.h"

namespace {

// A connection whose device accepts every switch at once: its reply comes back through the
// session's reception.
class AcceptingChannel : public StubChannel {
public:
    CClient* session = nullptr;
    int Send(const char* data, int length) override {
        if (length < kJyrhHeaderSize || !session) return 0;
        const uint32_t code = JyrhReadU32(data + 8);
        int size = 0;
        if (code == JYRH_CMD_STREAM) size = kJyrhStreamReplySize;
        if (code == JYRH_CMD_RECORD) size = kJyrhRecordReplySize;
        if (size) {
            char reply[64] = {};
            JyrhWriteHeader(reply, uint32_t(size), JyrhReplyCode(code));
            session->InputCmdData(reply, size);
        }
        return 0;
    }
};

uint32_t g_sum = 0;

void OnFrame(int32_t, const char* frame, int32_t length, JYRH_FRAME_INFO* info, void*) {
    if (length > 0) g_sum += uint8_t(frame[length - 1]) + info->frameType;
}
void OnAudio(int32_t, const char* audio, int32_t length, int32_t, void*) {
    if (length > 0) g_sum += uint8_t(audio[0]);
}
void OnRecord(int32_t, const char* frame, int32_t length, JYRH_FRAME_INFO* info, void*) {
    if (length > 0) g_sum += uint8_t(frame[0]) + info->timeStamp1;
}
void OnStatus(int32_t, uint32_t event, uint32_t value, void*) {
    g_sum += event ^ value;
}
void OnMessage(int32_t, NET_DEVICE_MSG message, void*) {
    g_sum += message.bytes[31];
}
void OnPost(int32_t, int32_t code, const char* payload, int32_t length, void*) {
    g_sum += uint32_t(code) + (length > 0 ? uint8_t(payload[length - 1]) : 0);
}
void OnLog(const char* packet, void*) {
    g_sum += JyrhReadU32(packet + 4);
}
void OnList(NET_RECORD_ENTRY entry, uint32_t word, uint32_t index, void*) {
    g_sum += entry.bytes[18] + word + index;
}
void OnRegister(const char* id, int32_t state, void*) {
    g_sum += uint8_t(id[0]) + uint32_t(state);
}

// One manager of each kind and a session in each, set up once.
struct Sessions {
    CCMDServer direct;
    CCMDServer4G registering;
    AcceptingChannel directChannel;
    AcceptingChannel channel4G;
    int directSlot;
    int slot4G;

    Sessions() {
        registering.SetRegisterCallBack(&OnRegister, nullptr);
        directSlot = direct.AllocSlot();
        slot4G = registering.AllocSlot();
        // A second registered camera whose id the input may try to take.
        const int other = registering.AllocSlot();
        {
            CSlotReader reader(registering, other);
            char packet[kJyrhRegisterMinSize] = {};
            JyrhWriteHeader(packet, sizeof packet, JYRH_MSG_REGISTER);
            memcpy(packet + 16, "FUZZ-CAMERA-0000000000000000000A", kJyrhDeviceIdSize);
            auto* session = static_cast<CCMDClient4G*>(reader.Session());
            session->QueuePostData(JYRH_MSG_REGISTER, sizeof packet, packet);
            session->DealPostData();
        }
        Prepare(direct, directSlot, directChannel, false);
        Prepare(registering, slot4G, channel4G, true);
    }

    static void Prepare(CServer& server, int slot, AcceptingChannel& channel, bool registered) {
        CSlotReader reader(server, slot);
        CClient* session = reader.Session();
        if (registered) {
            channel.session = session;
            auto* camera = static_cast<CCMDClient4G*>(session);
            camera->Attach(&channel, "127.0.0.1");
            // Registered on its connection: until then the connection takes nothing else.
            char packet[kJyrhRegisterMinSize] = {};
            JyrhWriteHeader(packet, sizeof packet, JYRH_MSG_REGISTER);
            memcpy(packet + 16, "FUZZ-CAMERA-0000000000000000000B", kJyrhDeviceIdSize);
            camera->InputCmdData(packet, sizeof packet);
            camera->DealPostData();
        }
        session->Login(nullptr, nullptr, &OnMessage, nullptr, &OnStatus, nullptr);
        session->SetPostMsgCallBack(&OnPost, nullptr);
        session->SetRecordListCallBack(&OnList, nullptr);
        if (!registered) return;
        for (int c : {0, 1, 3, 4, 5, 6}) session->StartStream(c, nullptr, &OnFrame, nullptr);
        session->StartAudio(false, &OnAudio, nullptr);
        uint8_t query[kJyrhRecordQuerySize] = {};
        session->StartGetRecord(query, &OnRecord, nullptr, nullptr);
        uint8_t logQuery[kJyrhSyslogQuerySize] = {};
        session->GetSysLog(logQuery, &OnLog, nullptr);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Sessions* sessions = new Sessions;
    if (size < 1) return 0;
    const uint32_t seed = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    for (int kind = 0; kind < 2; ++kind) {
        CServer& server = kind ? static_cast<CServer&>(sessions->registering) : sessions->direct;
        CSlotReader reader(server, kind ? sessions->slot4G : sessions->directSlot);
        CClient* session = reader.Session();
        uint32_t state = seed * 2654435761u + 1;
        for (size_t at = 0; at < length;) {
            state = state * 1103515245u + 12345u;
            const size_t piece = std::min(length - at, size_t(1 + (state >> 16) % 2000));
            session->InputCmdData(bytes + at, int(piece));
            at += piece;
        }
        if (kind) {
            auto* registered = static_cast<CCMDClient4G*>(session);
            registered->DealPostData();
            // A registration from the input names the session until the next input.
            const std::string id = registered->DeviceId();
            if (!id.empty() && sessions->registering.FindByDeviceId(id.c_str()) < 0) abort();
        }
    }
    return 0;
}
