#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "TcpClient.h"
#include "TcpConnectionManage.h"
#include "TcpServer.h"
#include "TcpTestUtil.h"

namespace {

// Takes every free pooled connection for the length of a scope.
struct PoolHog {
    // Only the address matters: it identifies the holder to Acquire, and the value is not used.
    int owner = 0;
    std::vector<TcpConnection*> taken;
    PoolHog() {
        while (TcpConnection* c = TcpConnectionManage::Instance()->Acquire(&owner, false)) taken.push_back(c);
    }
    // Callers wait with PoolIsFull after this scope instead of reading the free count once.
    ~PoolHog() {
        for (auto* c : taken) TcpConnectionManage::Instance()->ReleaseConnection(c);
    }
};

// Port 0 lets the kernel pick a free port, which tests read back through GetListenPort. The
// handlers are set before Start, so that even the first connection is recorded. The checks are
// EXPECT because gtest's ASSERT macros need a function returning void. The recorder must outlive
// the returned server.
std::unique_ptr<TcpServer> StartServer(Recorder& r, TcpReadHandler read = Recorder::OnRead) {
    auto server = std::make_unique<TcpServer>("127.0.0.1", 0, "test");
    server->SetAcceptHandler(Recorder::OnAccept, &r);
    server->SetReadHandler(read, &r);
    server->SetWriteDoneHandler(Recorder::OnWriteDone, &r);
    server->SetCloseHandler(Recorder::OnClose, &r);
    EXPECT_EQ(server->Start(), TCP_SERVER_LISTENING);
    EXPECT_GT(server->GetListenPort(), 0);
    return server;
}

// Only prepares the client; each test calls Connect itself, after any time-out or bind address it
// wants to set. An address such as "localhost" still gives a valid client and fails later, in
// Connect.
std::unique_ptr<TcpClient> MakeClient(Recorder& r, const char* ip, int port) {
    auto client = std::make_unique<TcpClient>(ip, port);
    EXPECT_TRUE(client->IsValid());
    client->SetConnectHandler(Recorder::OnConnect, &r);
    client->SetReadHandler(Recorder::OnRead, &r);
    client->SetWriteDoneHandler(Recorder::OnWriteDone, &r);
    client->SetCloseHandler(Recorder::OnClose, &r);
    return client;
}

TEST(TcpConnectionManage, PoolReadyOnceAndReused) {
    TcpConnectionManage* manage = TcpConnectionManage::Instance();
    ASSERT_NE(manage, nullptr);
    EXPECT_EQ(TcpConnectionManage::Instance(), manage);
    // The pool arithmetic in the next test depends on this size.
    EXPECT_EQ(manage->PoolSize(), 3000);
    EXPECT_TRUE(PoolIsFull());
}

// Ten connections are taken and one is given back, which leaves 9 held and 2991 free. The second
// loop must then collect exactly those 2991.
TEST(TcpConnectionManage, AcquireRoundRobinUntilFull) {
    TcpConnectionManage* manage = TcpConnectionManage::Instance();
    ASSERT_TRUE(PoolIsFull());
    int owner = 0;
    std::vector<TcpConnection*> first;
    for (int i = 0; i < 10; ++i) first.push_back(manage->Acquire(&owner, false));
    manage->ReleaseConnection(first[3]);
    // The count is polled, since a released connection need not be free by the time
    // ReleaseConnection returns.
    ASSERT_TRUE(WaitUntil([&] { return manage->FreeCount() == 3000 - 9; }));

    // The search starts behind the last connection taken, so the one given back comes last.
    std::vector<TcpConnection*> rest;
    while (TcpConnection* c = manage->Acquire(&owner, false)) rest.push_back(c);
    ASSERT_EQ(rest.size(), 3000u - 9);
    EXPECT_NE(rest.front(), first[3]);
    EXPECT_EQ(rest.back(), first[3]);
    EXPECT_EQ(manage->Acquire(&owner, false), nullptr);
    // 9 still held from the first round plus 2991 from the second.
    EXPECT_EQ(manage->HeldCount(&owner), 3000);

    // Index 3 was released earlier and then acquired again as the last entry of rest, so the loop
    // over rest gives it back. Releasing it here too would return it twice.
    for (size_t i = 0; i < first.size(); ++i)
        if (i != 3) manage->ReleaseConnection(first[i]);
    for (auto* c : rest) manage->ReleaseConnection(c);
    EXPECT_TRUE(PoolIsFull());
}

TEST(TcpServer, AcceptReadThenCloseInOrder) {
    Recorder r;
    auto server = StartServer(r);
    {
        RawSocket peer;
        ASSERT_TRUE(peer.Connect(server->GetListenPort()));
        ASSERT_TRUE(peer.Send("hello"));
    }  // sends and closes at once
    ASSERT_TRUE(WaitUntil([&] { return r.Has("close"); }));
    // The list can be exact because the Recorder folds consecutive reads into one "read" event,
    // however many pieces the five bytes arrive in.
    EXPECT_EQ(r.Events(), (std::vector<std::string>{"accept 0", "read", "close"}));
    EXPECT_EQ(r.Data(), "hello");
    // These vectors are read without the lock. The wait above has already seen "close" under it,
    // and the accept that filled them came earlier.
    EXPECT_STREQ(r.acceptedPeer[0].ip, "127.0.0.1");
    EXPECT_EQ(r.acceptedLocal[0].port, server->GetListenPort());
    server.reset();
    EXPECT_TRUE(PoolIsFull());
}

// StartServer registers the same recorder for each handler, so user can be passed straight on to
// OnRead. Recording comes first, so the data is in the recorder before the echo can reach the
// client.
void EchoRead(TcpConnection* c, const char* data, int length, void* user) {
    Recorder::OnRead(c, data, length, user);
    c->Write(data, length);  // on the loop thread: written at once
}

TEST(TcpServer, EchoesToOurClientAndDestroyClosesIt) {
    // Separate recorders, because both ends report events of the same names.
    Recorder serverSide, clientSide;
    auto server = StartServer(serverSide, EchoRead);
    auto client = MakeClient(clientSide, "127.0.0.1", server->GetListenPort());
    ASSERT_EQ(client->Connect(), TCP_CONNECT_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return clientSide.Has("connect 0"); }));
    EXPECT_TRUE(client->GetConnection()->IsConnected());
    // A second Connect is answered by its return value alone and does not disturb the open
    // connection.
    EXPECT_EQ(client->Connect(), TCP_CONNECT_ALREADY_CONNECTED);
    EXPECT_EQ(client->GetConnection()->GetPeerAddress().port, server->GetListenPort());

    client->GetConnection()->Write("ping", 4);
    ASSERT_TRUE(WaitUntil([&] { return clientSide.Data() == "ping" && clientSide.Has("write 0"); }));
    ASSERT_TRUE(WaitUntil([&] { return serverSide.Has("write 0"); }));

    // Destroying the server closes the accepted side; its close handler has run by then.
    server.reset();
    EXPECT_EQ(serverSide.Count("close"), 1u);
    ASSERT_TRUE(WaitUntil([&] { return clientSide.Has("close"); }));
    EXPECT_FALSE(client->GetConnection()->IsConnected());

    // The same pooled connection connects again; nothing listens now.
    ASSERT_EQ(client->Connect(), TCP_CONNECT_STARTED);
    // A failed connect reports the negated errno, for example "connect -111" on x86 Linux.
    ASSERT_TRUE(WaitUntil([&] { return clientSide.Has("connect " + std::to_string(-ECONNREFUSED)); }));
    // Still the one close from the server's end: a connect that fails adds none.
    EXPECT_EQ(clientSide.Count("close"), 1u);
    client.reset();
    EXPECT_TRUE(PoolIsFull());
}

TEST(TcpServer, DestroyClosesEveryPeer) {
    Recorder r;
    auto server = StartServer(r);
    RawSocket a, b;
    ASSERT_TRUE(a.Connect(server->GetListenPort()));
    ASSERT_TRUE(b.Connect(server->GetListenPort()));
    // A peer's connect succeeds as soon as the kernel has queued it, possibly before the server
    // has accepted it. Without this wait the server could be destroyed with a peer still in the
    // queue, and the two closes expected below would not both be reported.
    ASSERT_TRUE(WaitUntil([&] { return r.Count("accept 0") == 2; }));
    server.reset();
    EXPECT_EQ(r.Count("close"), 2u);
    EXPECT_TRUE(a.PeerClosed());
    EXPECT_TRUE(b.PeerClosed());
    EXPECT_TRUE(PoolIsFull());
}

TEST(TcpServer, NoFreeConnectionClosesTheIncomingOne) {
    Recorder r;
    auto server = StartServer(r);
    {
        // Declared before the peer, so the peer's socket is closed before the connections return
        // to the pool.
        PoolHog hog;
        RawSocket peer;
        // The kernel completes this connect by itself. Only afterwards does the server find no
        // pooled connection and close the socket, and the accept handler is not told about it.
        ASSERT_TRUE(peer.Connect(server->GetListenPort()));
        EXPECT_TRUE(peer.PeerClosed());
        EXPECT_TRUE(r.Events().empty());
    }
    // The listener goes on accepting once connections are free again.
    ASSERT_TRUE(PoolIsFull());
    RawSocket peer;
    ASSERT_TRUE(peer.Connect(server->GetListenPort()));
    EXPECT_TRUE(WaitUntil([&] { return r.Has("accept 0"); }));
    server.reset();
    EXPECT_TRUE(PoolIsFull());
}

TEST(TcpServer, StartFailures) {
    RawSocket busy;
    int port = busy.BindAny();
    ASSERT_GT(port, 0);
    // The port is bound and listening for the whole test, so the server's own bind on it has to
    // fail.
    ASSERT_TRUE(busy.Listen(1));
    Recorder r;
    {
        TcpServer server("127.0.0.1", port, "busy");
        server.SetAcceptHandler(Recorder::OnAccept, &r);
        EXPECT_EQ(server.Start(), TCP_SERVER_BIND_FAILED);
        EXPECT_EQ(server.GetListenPort(), 0);
    }
    {
        // A host name is not resolved: the address has to be numeric, and a name is reported as a
        // failed bind.
        TcpServer server("localhost", 0, "name");
        server.SetAcceptHandler(Recorder::OnAccept, &r);
        EXPECT_EQ(server.Start(), TCP_SERVER_BIND_FAILED);
    }
    {
        TcpServer server("127.0.0.1", 0, "twice");
        server.SetAcceptHandler(Recorder::OnAccept, &r);
        ASSERT_EQ(server.Start(), TCP_SERVER_LISTENING);
        int first = server.GetListenPort();
        // Starting a listening server again reports success and keeps the same port.
        EXPECT_EQ(server.Start(), TCP_SERVER_LISTENING);
        EXPECT_EQ(server.GetListenPort(), first);
    }
    {
        TcpServer never("127.0.0.1", 0, nullptr);  // never set up: destroyed at once
    }
}

TEST(TcpServer, ConcurrentStartsOneListensOneIsRefused) {
    Recorder r;
    TcpServer server("127.0.0.1", 0, "race");
    server.SetAcceptHandler(Recorder::OnAccept, &r);
    // With the loop held up, whichever Start comes first waits for it; the other finds a
    // start in progress.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Blocks the loop thread until release is set. The callback refers to locals of this test, so
    // it has to finish before they go out of scope; joining the threads, one of which waits for
    // the loop, ensures that.
    TcpConnectionManage::Instance()->Post([&] {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return release; });
    });
    // -1 marks a Start that has not returned yet.
    std::atomic<int> results[2] = {-1, -1};
    std::thread a([&] { results[0] = server.Start(); });
    std::thread b([&] { results[1] = server.Start(); });
    // EXPECT rather than ASSERT: returning here would destroy two joinable threads, which
    // terminates the process, and would leave the loop waiting on dead locals.
    EXPECT_TRUE(WaitUntil([&] {
        return results[0] == TCP_SERVER_ALREADY_STARTING || results[1] == TCP_SERVER_ALREADY_STARTING;
    }));
    {
        // Setting the flag under the mutex keeps the loop from missing the wake-up between its
        // check and its wait.
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    // Either thread may win, so the sum is compared instead of the single results.
    EXPECT_EQ(results[0] + results[1], TCP_SERVER_LISTENING + TCP_SERVER_ALREADY_STARTING);
    EXPECT_GT(server.GetListenPort(), 0);
}

TEST(TcpClient, ClosedPortFailsFastAndCanRetry) {
    RawSocket bound;  // holds the port so nothing else listens there
    int port = bound.BindAny();
    ASSERT_GT(port, 0);
    Recorder r;
    auto client = MakeClient(r, "127.0.0.1", port);
    const std::string refused = "connect " + std::to_string(-ECONNREFUSED);
    // The second round shows that a refused attempt leaves the client able to connect again. The
    // count tells the new report from the first one.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_EQ(client->Connect(), TCP_CONNECT_STARTED);
        ASSERT_TRUE(WaitUntil([&] { return r.Count(refused) == static_cast<size_t>(attempt); }));
    }
    EXPECT_FALSE(client->GetConnection()->IsConnected());
    EXPECT_FALSE(r.Has("close"));
    client.reset();
    EXPECT_TRUE(PoolIsFull());
}

// A listener whose accept queue is full drops new SYNs, so a connect there never completes.
struct SilentServer {
    // Both sockets are members, so the filler keeps its place in the queue as long as the object
    // lives. Nothing ever accepts it.
    RawSocket listener, filler;
    int port = 0;
    SilentServer() {
        port = listener.BindAny();
        // On Linux a backlog of 0 still holds one completed connection, and the filler takes that
        // place.
        listener.Listen(0);
        filler.Connect(port);
    }
};

TEST(TcpClient, UnansweredConnectTimesOut) {
    SilentServer silent;
    ASSERT_GT(silent.port, 0);
    Recorder r;
    auto client = MakeClient(r, "127.0.0.1", silent.port);
    // Far shorter than the kernel's own SYN retries, which would otherwise decide when the attempt
    // ends.
    client->SetConnectTimeout(200);
    ASSERT_EQ(client->Connect(), TCP_CONNECT_STARTED);
    EXPECT_EQ(client->Connect(), TCP_CONNECT_IN_PROGRESS);
    const std::string timedOut = "connect " + std::to_string(-ETIMEDOUT);
    ASSERT_TRUE(WaitUntil([&] { return r.Has(timedOut); }));
    // One event in total: neither the time-out nor the refused second Connect adds a close or
    // another report.
    EXPECT_EQ(r.Events().size(), 1u);
    // Ready for another attempt on a fresh socket.
    ASSERT_EQ(client->Connect(), TCP_CONNECT_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return r.Count(timedOut) == 2; }));
    client.reset();
    EXPECT_TRUE(PoolIsFull());
}

TEST(TcpClient, DestroyedWhileConnectingReturnsItsConnection) {
    SilentServer silent;
    Recorder r;
    auto client = MakeClient(r, "127.0.0.1", silent.port);
    client->SetConnectTimeout(200);
    ASSERT_EQ(client->Connect(), TCP_CONNECT_STARTED);
    client.reset();
    // The wait allows ten seconds against a connect time-out of 200 ms. Checking the events only
    // after it gives a late callback the chance to show up.
    EXPECT_TRUE(PoolIsFull());
    EXPECT_TRUE(r.Events().empty());  // nothing reaches a destroyed client
}

TEST(TcpClient, RefusedConnectsLeaveItReusable) {
    Recorder r;
    {
        // A host name is refused inside Connect itself. The second call must give the same answer,
        // so the first left no half-started attempt behind.
        auto client = MakeClient(r, "localhost", 80);
        EXPECT_EQ(client->Connect(), TCP_CONNECT_NOT_STARTED);
        EXPECT_EQ(client->Connect(), TCP_CONNECT_NOT_STARTED);
        // Nothing is written and nothing is reported while not connected.
        client->GetConnection()->Write("x", 1);
    }
    {
        RawSocket bound;
        int port = bound.BindAny();
        auto client = MakeClient(r, "127.0.0.1", port);
        client->SetBindAddress("192.0.2.1", 0);  // not an address of this host
        EXPECT_EQ(client->Connect(), TCP_CONNECT_BIND_FAILED);
        EXPECT_EQ(client->Connect(), TCP_CONNECT_BIND_FAILED);
    }
    // Both kinds of failure are told by the return value only; the connect handler stays silent.
    EXPECT_TRUE(r.Events().empty());
    EXPECT_TRUE(PoolIsFull());
}

TEST(TcpClient, BoundLocalAddressIsUsed) {
    Recorder serverSide, clientSide;
    auto server = StartServer(serverSide);
    auto client = MakeClient(clientSide, "127.0.0.1", server->GetListenPort());
    // Port 0 fixes the address only and leaves the port to the kernel, which is why the test reads
    // it back below.
    EXPECT_TRUE(client->SetBindAddress("127.0.0.1", 0));
    ASSERT_EQ(client->Connect(), TCP_CONNECT_STARTED);
    // acceptedPeer[0] exists only once the server has recorded its accept, so waiting for the
    // client alone would not be enough.
    ASSERT_TRUE(WaitUntil([&] { return clientSide.Has("connect 0") && serverSide.Has("accept 0"); }));
    TcpAddress local = client->GetConnection()->GetLocalAddress();
    EXPECT_STREQ(local.ip, "127.0.0.1");
    EXPECT_EQ(serverSide.acceptedPeer[0].port, local.port);
    client->Close();
    ASSERT_TRUE(WaitUntil([&] { return clientSide.Has("close") && serverSide.Has("close"); }));
    client.reset();
    server.reset();
    EXPECT_TRUE(PoolIsFull());
}

}  // namespace
