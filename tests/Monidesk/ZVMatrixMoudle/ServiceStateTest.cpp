// The wall's service-state store: master, slave and decoder pushes and the lookups of the wall
// windows.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"

namespace {

// Pushes master, slave and decoder records into the service-state store and reads them back as
// short texts that join a state and a name, so one comparison covers both. The builders make the
// records and the fixture clears the store around each test, because all tests share the one
// object GetInstance returns. A slave or decoder reads online only while the master is online, so
// a test that expects such an answer must push the master too. The last test runs the same pushes
// and lookups from several threads and checks what is left after they end.
SMatrixSvrState Master(int id, int state) {
    return SMatrixSvrState{id, state};
}

SMatrixSlaveSvrInfo Slave(int id, const char* name, int state) {
    SMatrixSlaveSvrInfo slave{};
    // strncpy writes no terminator when the name is as long as the field, so readers of the record
    // have to stop at the field's size.
    strncpy(slave.vmdcsname, name, sizeof slave.vmdcsname);
    slave.vmsid = 6;
    slave.vmdcsid = id;
    slave.online = state;
    return slave;
}

// The record names its slave by text and sets no slave id, so the slave's name is what links a
// decoder to it.
SMatrixDecoderInfo Decoder(int id, const char* name, const char* slaveName, int state) {
    SMatrixDecoderInfo decoder{};
    strncpy(decoder.dcname, name, sizeof decoder.dcname);
    strncpy(decoder.dcip, "10.0.0.9", sizeof decoder.dcip);
    strncpy(decoder.vmdcsname, slaveName, sizeof decoder.vmdcsname);
    decoder.dcid = id;
    decoder.online = state;
    return decoder;
}

class ServiceState : public ::testing::Test {
protected:
    // Clearing on both sides keeps a test free of what ran before it in the process and leaves
    // nothing for what runs after.
    void SetUp() override { store->ClearState(); }
    void TearDown() override { store->ClearState(); }

    // "state name" of a slave; the name is "?" when the lookup left it alone.
    std::string SlaveText(int id) {
        std::string name = "?";
        const int state = store->GetSlaveState(id, name);
        return std::to_string(state) + " " + name;
    }
    // A decoder that is known but offline reads "0 decoder-1", while one that is unknown or hidden
    // reads "0 " with nothing after the space. The text therefore tells the two kinds of 0 apart.
    std::string DecoderText(int slave, int decoder) {
        std::string name = "?";
        const int state = store->GetDecoderState(slave, decoder, name);
        return std::to_string(state) + " " + name;
    }

    // Borrowed, not owned: a test resets the store through ClearState and must not delete it.
    CMatrixServiceMange* store = CMatrixServiceMange::GetInstance();
};

TEST_F(ServiceState, NothingIsOnlineBeforeAnyPush) {
    EXPECT_EQ(store->GetMasterState(), 0);
    EXPECT_EQ(SlaveText(11), "0 ?");
    EXPECT_EQ(DecoderText(11, 101), "0 ") << "the decoder lookup empties the name first";
}

TEST_F(ServiceState, ASlaveKnownWhileTheMasterIsOfflineReadsOfflineUntilTheMasterComes) {
    store->UpdateSlaveState(Slave(11, "slave-11", 1));
    store->UpdateDecoderState(Decoder(101, "decoder-1", "slave-11", 1));
    EXPECT_EQ(SlaveText(11), "0 ?");
    EXPECT_EQ(DecoderText(11, 101), "0 ");
    // Nothing is pushed again after this, so the online answers below show that the earlier
    // records were stored and only hidden by the missing master.
    store->UpdateMasterState(Master(6, 1));
    EXPECT_EQ(store->GetMasterID(), 6);
    EXPECT_EQ(SlaveText(11), "1 slave-11");
    EXPECT_EQ(DecoderText(11, 101), "1 decoder-1");
    EXPECT_EQ(DecoderText(12, 101), "0 ") << "an unknown slave";
    EXPECT_EQ(DecoderText(11, 102), "0 ") << "an unknown decoder";
}

TEST_F(ServiceState, ASlaveGoingOfflineDropsItsDecodersAndStaysKnown) {
    store->UpdateMasterState(Master(6, 1));
    store->UpdateSlaveState(Slave(11, "slave-11", 1));
    store->UpdateSlaveState(Slave(12, "slave-12", 1));
    store->UpdateDecoderState(Decoder(101, "decoder-1", "slave-11", 1));
    store->UpdateDecoderState(Decoder(102, "decoder-2", "slave-11", 1));
    store->UpdateDecoderState(Decoder(201, "decoder-3", "slave-12", 1));
    // Found by id alone, whichever slave is asked for.
    EXPECT_EQ(DecoderText(12, 101), "1 decoder-1");

    // The decoders go by the name pushed, not the one stored.
    store->UpdateSlaveState(Slave(11, "renamed", 0));
    EXPECT_EQ(SlaveText(11), "0 slave-11") << "a known slave keeps its first name";
    // Asked through slave 12 because slave 11 is now offline and would hide the decoder even if it
    // were still stored.
    EXPECT_EQ(DecoderText(12, 101), "1 decoder-1");
    // This time the pushed name matches the one the decoders were stored with, so 101 and 102 go,
    // although slave 11 was already offline.
    store->UpdateSlaveState(Slave(11, "slave-11", 0));
    // Slave 11 has to be online again, or the "0 " answers below could mean hidden instead of
    // dropped.
    store->UpdateSlaveState(Slave(11, "renamed", 1));
    EXPECT_EQ(SlaveText(11), "1 slave-11");
    EXPECT_EQ(DecoderText(11, 101), "0 ") << "dropped with its slave";
    EXPECT_EQ(DecoderText(11, 102), "0 ");
    EXPECT_EQ(DecoderText(12, 201), "1 decoder-3") << "another slave's decoder stays";
    // A slave that is offline hides its decoders from the lookup.
    store->UpdateDecoderState(Decoder(101, "decoder-1", "slave-11", 1));
    store->UpdateSlaveState(Slave(12, "slave-12", 0));
    EXPECT_EQ(DecoderText(12, 101), "0 ");
    EXPECT_EQ(DecoderText(11, 101), "1 decoder-1");
}

TEST_F(ServiceState, AKnownDecoderTakesOnlyTheNewState) {
    store->UpdateMasterState(Master(6, 1));
    store->UpdateSlaveState(Slave(11, "slave-11", 1));
    store->UpdateDecoderState(Decoder(101, "decoder-1", "slave-11", 1));
    // Of this push only the 0 is taken; both the decoder's name and its slave's name stay as first
    // stored.
    store->UpdateDecoderState(Decoder(101, "other-name", "slave-99", 0));
    EXPECT_EQ(DecoderText(11, 101), "0 decoder-1");
    // The slave name it was stored with still decides what a slave's offline push drops.
    store->UpdateSlaveState(Slave(99, "slave-99", 0));
    // Had slave-99 replaced the stored slave name, the offline push above would have dropped
    // decoder 101, and this push would have stored it afresh with an empty name. Reading decoder-1
    // rules that out.
    store->UpdateDecoderState(Decoder(101, "", "", 1));
    EXPECT_EQ(DecoderText(11, 101), "1 decoder-1");
}

TEST_F(ServiceState, AMasterGoingOfflineForgetsEverything) {
    store->UpdateMasterState(Master(6, 1));
    store->UpdateSlaveState(Slave(11, "slave-11", 1));
    store->UpdateDecoderState(Decoder(101, "decoder-1", "slave-11", 1));
    // The id differs from the stored 6, yet the store takes the new id and still clears its slaves
    // and decoders.
    store->UpdateMasterState(Master(7, 0));
    EXPECT_EQ(store->GetMasterID(), 7);
    EXPECT_EQ(store->GetMasterState(), 0);
    // With the master back online, a 0 below can only mean that the record is gone.
    store->UpdateMasterState(Master(6, 1));
    EXPECT_EQ(SlaveText(11), "0 ?") << "the slave is gone, the caller's name untouched";
    EXPECT_EQ(DecoderText(11, 101), "0 ");
}

TEST_F(ServiceState, NamesFillingTheirWholeFieldAreReadWithinIt) {
    store->UpdateMasterState(Master(6, 1));
    SMatrixSlaveSvrInfo slave = Slave(11, "", 1);
    // Leaves no terminator in the field, so a lookup that read up to a zero byte would run past
    // its 128 characters.
    memset(slave.vmdcsname, 'a', sizeof slave.vmdcsname);
    store->UpdateSlaveState(slave);
    EXPECT_EQ(SlaveText(11), "1 " + std::string(128, 'a'));
}

TEST_F(ServiceState, PushesAndReadsFromSeveralThreads) {
    // Each writer owns a slave and its decoders; the master is shared. The pushes that take things
    // offline (a master offline clears the whole store) all come before the latch, so what the
    // store holds after the join is each writer's last push.
    constexpr int kWriters = 3, kRounds = 300, kOfflineRounds = 200, kDecoders = 7;
    auto slaveName = [](int t) { return "slave" + std::to_string(t); };
    // Each writer gets its own block of ten ids, of which it uses seven: writer 1 in round 9
    // pushes 100 + 10 + 2 = 112. Blocks would overlap if kDecoders went above 10.
    auto decoderId = [](int t, int i) { return 100 + 10 * t + i % kDecoders; };
    // The state flips after each full pass over the decoders: rounds 0 to 6 push 0, rounds 7 to 13
    // push 1.
    auto decoderState = [](int i) { return i / kDecoders % 2; };
    std::latch offlineDone(kWriters);
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([&, t] {
            const std::string name = slaveName(t);
            for (int i = 0; i < kRounds; ++i) {
                // Each writer arrives exactly once, which matches the latch's count; a writer that
                // never got here would leave the others waiting for good.
                if (i == kOfflineRounds) offlineDone.arrive_and_wait();
                const bool early = i < kOfflineRounds;
                store->UpdateMasterState(Master(6, early && (i + t) % 5 == 0 ? 0 : 1));
                store->UpdateSlaveState(Slave(10 + t, name.c_str(), early && i % 3 == 0 ? 0 : 1));
                // Another writer's offline master may wipe this record in the early rounds. The
                // 100 rounds after the latch push every decoder at least 14 times, so each is
                // stored again by the end.
                store->UpdateDecoderState(
                    Decoder(decoderId(t, i), ("decoder" + std::to_string(t)).c_str(), name.c_str(), decoderState(i)));
            }
        });
    }
    // The reader checks no values, since they depend on timing; it is there to run lookups against
    // the pushes. It stays out of the latch, which counts writers only.
    threads.emplace_back([this] {
        for (int i = 0; i < 900; ++i) {
            std::string name;
            store->GetSlaveState(10 + i % 3, name);
            store->GetDecoderState(10 + i % 3, 100 + i % 7, name);
            store->GetMasterState();
        }
    });
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(store->GetMasterState(), 1);
    EXPECT_EQ(store->GetMasterID(), 6);
    for (int t = 0; t < kWriters; ++t) {
        EXPECT_EQ(SlaveText(10 + t), "1 " + slaveName(t));
        // For decoder 0 the last round is 299 - 299 % 7 = 294, and 294 / 7 = 42 is even, so it
        // ends at 0. For decoder 6 it is 293, and 41 is odd, so it ends at 1.
        for (int k = 0; k < kDecoders; ++k) {
            // The last round that pushed this decoder.
            const int last = kRounds - 1 - (kRounds - 1 - k) % kDecoders;
            EXPECT_EQ(DecoderText(10 + t, decoderId(t, k)),
                      std::to_string(decoderState(last)) + " decoder" + std::to_string(t))
                << "writer " << t << ", decoder " << k;
        }
    }
}

}  // namespace
