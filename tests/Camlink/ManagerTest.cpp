// The session managers on their own: first-in-first-out slot numbers, the slot guard, device ids
// of registered cameras and the age limit of their queued messages.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ZVWin32.h"
#include "jyrh/JyrhPackets.h"
#include "session/CCMDClient4G.h"
#include "session/CCMDServer.h"
#include "session/CCMDServer4G.h"
#include "session/SlotGuard.h"

namespace {

// Slots come in order, a freed one only after every other free slot; freeing a slot not in use
// changes nothing.
TEST(SessionManager, SlotsFirstInFirstOut) {
    auto server = std::make_unique<CCMDServer>();
    std::vector<int> taken;
    for (int i = 0; i < 3; ++i) taken.push_back(server->AllocSlot());
    EXPECT_EQ((std::vector<int>{0, 1, 2}), taken);
    EXPECT_EQ(1, server->FreeSlot(1));
    EXPECT_EQ(3, server->AllocSlot());
    for (int slot : {1, -1, 1000, 500}) EXPECT_EQ(-1, server->FreeSlot(slot)) << slot;
    EXPECT_EQ((std::vector<int>{0, 2, 3}), server->UsedSlots());
    std::vector<int> rest;
    for (int slot; (slot = server->AllocSlot()) >= 0;) rest.push_back(slot);
    ASSERT_EQ(size_t(CServer::kSlots - 3), rest.size());
    EXPECT_EQ(4, rest.front());
    EXPECT_EQ(999, rest[rest.size() - 2]);
    EXPECT_EQ(1, rest.back()) << "the freed slot comes last";
    EXPECT_EQ(-1, server->AllocSlot());
    // Each slot's session knows its slot and handle.
    CSlotReader reader(*server, 7);
    ASSERT_NE(nullptr, reader.Session());
    EXPECT_EQ(7, reader.Session()->DeviceHandle());
    EXPECT_EQ(7 * 65536 + 5, reader.Session()->StreamHandle(5));
}

// A writer waits for the readers inside; while it waits no new reader enters, a trying reader
// gives up at once, and a waiting reader enters once the writer left.
TEST(SessionManager, SlotGuardLetsAWaitingWriterIn) {
    SlotGuard guard;
    guard.ReaderEnter();
    guard.ReaderEnter();
    std::atomic<int> writerIn{0}, readerIn{0};
    std::thread writer([&] {
        guard.WriterEnter();
        writerIn = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(0, readerIn.load());
        guard.WriterLeave();
    });
    // The writer is waiting once a trying reader is turned away.
    for (int i = 0; i < 2000 && guard.TryReaderEnter(); ++i) {
        guard.ReaderLeave();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(guard.TryReaderEnter());
    std::thread reader([&] {
        guard.ReaderEnter();
        readerIn = 1;
        guard.ReaderLeave();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, writerIn.load());
    guard.ReaderLeave();
    EXPECT_EQ(0, writerIn.load());
    guard.ReaderLeave();
    writer.join();
    reader.join();
    EXPECT_EQ(1, writerIn.load());
    EXPECT_EQ(1, readerIn.load());
    EXPECT_TRUE(guard.TryReaderEnter());
    guard.ReaderLeave();
}

std::string RegisterPacket(const std::string& id) {
    char packet[kJyrhRegisterMinSize] = {};
    JyrhWriteHeader(packet, sizeof packet, JYRH_MSG_REGISTER);
    memcpy(packet + 16, id.data(), std::min<size_t>(id.size(), kJyrhDeviceIdSize));
    return std::string(packet, sizeof packet);
}

struct Registrations {
    std::vector<std::string> heard;
    static void On(const char* id, int32_t state, void* user) {
        static_cast<Registrations*>(user)->heard.push_back(std::string(id) + ":" + std::to_string(state));
    }
};

// A registration names the session by the first 32 characters of an id; one that waited more
// than 5000 ms for its check is dropped unheard.
TEST(SessionManager, RegisteredIds) {
    auto server = std::make_unique<CCMDServer4G>();
    Registrations registrations;
    server->SetRegisterCallBack(&Registrations::On, &registrations);
    const int a = server->AllocSlot(), b = server->AllocSlot();
    ASSERT_EQ(0, a);
    const std::string id = "CAM-0123456789-0123456789-ABCDEF";  // 32 characters
    const std::string stale = RegisterPacket("STALE-ID-00000000000000000000000");
    {
        CSlotReader reader(*server, b);
        auto* session = static_cast<CCMDClient4G*>(reader.Session());
        ASSERT_EQ(0, session->QueuePostData(JYRH_MSG_REGISTER, int(stale.size()), stale.data()));
        ZVWin32_SetTickOffset(5001);
        EXPECT_FALSE(session->DealPostData());
        ZVWin32_SetTickOffset(0);
        EXPECT_EQ("", session->DeviceId());
        const std::string packet = RegisterPacket(id);
        ASSERT_EQ(0, session->QueuePostData(JYRH_MSG_REGISTER, int(packet.size()), packet.data()));
        EXPECT_FALSE(session->DealPostData());
        EXPECT_EQ(id, session->DeviceId());
    }
    EXPECT_EQ(std::vector<std::string>{id + ":1"}, registrations.heard);
    EXPECT_EQ(b, server->FindByDeviceId((id + "-and-more").c_str()));
    EXPECT_EQ(b, server->FindByDeviceId(id.c_str(), a, true));
    EXPECT_EQ(-1, server->FindByDeviceId(id.c_str(), b));
    EXPECT_EQ(-1, server->FindByDeviceId(id.c_str(), -1, false, true)) << "no connection: not live";
    EXPECT_EQ(-1, server->FindByDeviceId(id.substr(0, 31).c_str()));
}

}  // namespace
