// Netweave against python3's standard library: a ZVZov writer and parser, and an asyncio
// server that answers every frame.
#include <gtest/gtest.h>

#include <thread>

#include "CodecTestUtil.h"
#include "TcpClient.h"
#include "TcpTestUtil.h"
#include "ZVZovCodec.h"
#include "zv_test_support.h"

namespace {

// Builds the path from the source directory, so the tests find the script whatever directory they
// are run from.
std::string PeerScript() {
    return zvtest::SourceDir() + "/tests/Common/Net/Netweave/zvzov_peer.py";
}

// Creates a fresh encoder for each call, so no pending output carries over from one frame to the
// next. Body and header come back as one string, copied before FreeOutput. A refused message
// yields an empty string rather than a failure, which the callers would notice only as a missing
// frame.
std::string Encode(uint32_t kind, uint32_t type, const std::string& body) {
    CommonStackEncoder* e = ZVZovEncoderCreate(1 << 24, nullptr);
    CommonStackMessage m{kind, type, const_cast<char*>(body.data()), static_cast<int32_t>(body.size())};
    std::string out;
    if (e->Encode(e, &m, 0) == 0) {
        CommonStackMessage* o = e->Take(e);
        out.assign(o->data, o->length);
        e->FreeOutput(e, o);
    }
    e->Destroy(e);
    return out;
}

TEST(ZVZovPeer, PythonFramesDecodeAtEverySplit) {
    zvtest::TempDir dir;
    auto run = zvtest::RunProcess({zvtest::Python(), PeerScript(), "frames", dir.File("frames.bin")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Msg> expected = ParseMessageLines(run.out);
    // ParseMessageLines stops at the first line it cannot read, so a garbled listing would just
    // shorten the expectation. The fixed count catches that.
    ASSERT_EQ(expected.size(), 9u);
    const std::string stream = zvtest::ReadFile(dir.File("frames.bin"));

    // Both ends are included: split 0 feeds an empty chunk first, and split stream.size() feeds
    // one last. Nothing is drained between the two feeds, so the decoder has to queue completed
    // messages.
    for (size_t split = 0; split <= stream.size(); ++split) {
        Decoder d;
        ASSERT_EQ(d.Feed(stream.substr(0, split)), 0) << split;
        ASSERT_EQ(d.Feed(stream.substr(split)), 0) << split;
        ASSERT_EQ(d.Drain(), expected) << "split at " << split;
    }
    // Several frames per chunk, and chunks that end anywhere.
    for (size_t step : {1, 7, 100, 289, 1000}) {
        Decoder d;
        std::vector<Msg> got;
        for (size_t i = 0; i < stream.size(); i += step) {
            ASSERT_EQ(d.Feed(stream.substr(i, step)), 0);
            auto part = d.Drain();
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, expected) << "chunks of " << step;
    }
}

TEST(ZVZovPeer, PythonParserReadsOurOutputByteExact) {
    // The fourth body holds a NUL and a blank line of its own. Its explicit length of 6 keeps the
    // bytes after the NUL.
    const std::vector<Msg> sent = {
        {0, 3, "{\"CommandID\":101}"},
        {1, 2, "<r/>"},
        {0, 1, "text"},
        {1, 0, std::string("\0\r\n\r\n\xff", 6)},
        {7, 9, "odd kind and type"},
        {0, 3, ""},
        {1, 0, std::string(70000, 'z')},
    };
    std::string stream;
    // All frames go back to back into one file, so a reader can find the boundaries only through
    // Content-Length.
    for (const Msg& m : sent) stream += Encode(m.kind, m.contentType, m.body);
    zvtest::TempDir dir;
    zvtest::WriteFile(dir.File("ours.bin"), stream);
    auto run = zvtest::RunProcess({zvtest::Python(), PeerScript(), "parse", dir.File("ours.bin")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<Msg> expected = sent;
    expected[4] = {0, 0, "odd kind and type"};  // written as REQUEST and application/binary
    EXPECT_EQ(ParseMessageLines(run.out), expected);
}

// Runs the script as a server for each test. A test's client is a local of its body and is gone
// before TearDown, which is what lets the pool fill up again there.
class PythonServer : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = server_.StartServer({zvtest::Python(), PeerScript(), "server"});
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        server_.Stop();
        EXPECT_TRUE(PoolIsFull());
    }
    zvtest::ChildProcess server_;
    int port_ = 0;
};

// Decodes what the connection has received so far.
std::vector<Msg> Responses(Recorder& r) {
    // Decodes the whole recording from the start on every call, so polling consumes nothing. A
    // frame still incomplete at the end is simply left out until a later call.
    Decoder d(1 << 24);
    d.Feed(r.Data());
    return d.Drain();
}

TEST_F(PythonServer, TenWritesFromAWorkerArriveInOrder) {
    // Declared before the client, so it is destroyed after it: the handlers hold a raw pointer to
    // the recorder.
    Recorder r;
    TcpClient client("127.0.0.1", port_);
    ASSERT_TRUE(client.IsValid());
    client.SetConnectHandler(Recorder::OnConnect, &r);
    client.SetReadHandler(Recorder::OnRead, &r);
    client.SetWriteDoneHandler(Recorder::OnWriteDone, &r);
    client.SetCloseHandler(Recorder::OnClose, &r);
    ASSERT_EQ(client.Connect(), TCP_CONNECT_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return r.Has("connect 0"); }));

    std::vector<Msg> expected;
    for (int i = 0; i < 10; ++i) {
        // One large body makes the answer arrive over several reads.
        std::string body = "message " + std::to_string(i) + (i == 4 ? std::string(300000, 'L') : "");
        expected.push_back({1, static_cast<uint32_t>(i % 4), body});
    }
    std::thread worker([&] {
        for (int i = 0; i < 10; ++i) {
            std::string frame = Encode(0, expected[i].contentType, expected[i].body);
            client.GetConnection()->Write(frame.data(), static_cast<int>(frame.size()));
        }
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return Responses(r).size() == 10; }));
    EXPECT_EQ(Responses(r), expected);
    EXPECT_EQ(r.Count("write 0"), 10u);

    // Closed by us: the close handler runs once, then the same connection connects again.
    client.Close();
    ASSERT_TRUE(WaitUntil([&] { return r.Has("close"); }));
    ASSERT_EQ(client.Connect(), TCP_CONNECT_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return r.Count("connect 0") == 2; }));
    std::string frame = Encode(0, 3, "{}");
    client.GetConnection()->Write(frame.data(), static_cast<int>(frame.size()));
    // The recorder keeps the first connection's bytes. Those ended on a frame boundary, so the new
    // answer decodes as message 11 after the earlier ten.
    ASSERT_TRUE(WaitUntil([&] { return Responses(r).size() == 11; }));
    EXPECT_EQ(Responses(r).back(), (Msg{1, 3, "{}"}));

    // The server going away is an end of stream: one more close, no read error.
    server_.Stop();
    // The first close came from client.Close() above, the second comes from the server's end.
    ASSERT_TRUE(WaitUntil([&] { return r.Count("close") == 2; }));
    EXPECT_FALSE(client.GetConnection()->IsConnected());
}

}  // namespace
