#pragma once
// Helpers of the socket tests: waiting with an upper bound, recording handler calls from the
// loop thread, and plain blocking sockets as peers on 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TcpConnectionManage.h"

// Polls until pred holds; the bound only catches hangs.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Every pooled connection back in the pool (what each test must leave behind).
inline bool PoolIsFull() {
    auto* manage = TcpConnectionManage::Instance();
    return WaitUntil([&] { return manage->FreeCount() == manage->PoolSize(); });
}

// What the handlers of one connection saw, in order.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> events;  // "connect <status>", "read", "write <status>", "close"
    std::string data;
    std::vector<TcpConnection*> accepted;
    std::vector<TcpAddress> acceptedPeer;
    std::vector<TcpAddress> acceptedLocal;

    void Add(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    }
    size_t Count(const std::string& e) {
        std::lock_guard<std::mutex> g(lock);
        size_t n = 0;
        for (auto& x : events) n += x == e ? 1 : 0;
        return n;
    }
    bool Has(const std::string& e) { return Count(e) > 0; }
    std::string Data() {
        std::lock_guard<std::mutex> g(lock);
        return data;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> g(lock);
        return events;
    }

    static void OnConnect(TcpConnection*, int status, void* user) {
        static_cast<Recorder*>(user)->Add("connect " + std::to_string(status));
    }
    static void OnRead(TcpConnection*, const char* data, int length, void* user) {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> g(r->lock);
        if (r->events.empty() || r->events.back() != "read") r->events.push_back("read");
        r->data.append(data, length);
    }
    static void OnWriteDone(TcpConnection*, int status, void* user) {
        static_cast<Recorder*>(user)->Add("write " + std::to_string(status));
    }
    static void OnClose(TcpConnection*, void* user) { static_cast<Recorder*>(user)->Add("close"); }
    static void OnAccept(TcpConnection* c, int status, void* user) {
        auto* r = static_cast<Recorder*>(user);
        std::lock_guard<std::mutex> g(r->lock);
        r->events.push_back("accept " + std::to_string(status));
        r->accepted.push_back(c);
        r->acceptedPeer.push_back(c->GetPeerAddress());
        r->acceptedLocal.push_back(c->GetLocalAddress());
    }
};

// A blocking socket on 127.0.0.1.
class RawSocket {
public:
    RawSocket() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {}
    ~RawSocket() { Close(); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    static sockaddr_in Loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }
    // Binds to an ephemeral port; returns it.
    int BindAny() {
        sockaddr_in a = Loopback(0);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return 0;
        socklen_t len = sizeof(a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    bool Listen(int backlog) { return listen(fd_, backlog) == 0; }
    bool Connect(int port) {
        sockaddr_in a = Loopback(port);
        return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    int Accept() { return accept(fd_, nullptr, nullptr); }
    bool Send(const std::string& s) {
        return send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // Reads until n bytes or end of stream; a receive time-out bounds hangs.
    std::string Receive(size_t n, int timeoutMs = 10000) {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        std::string out;
        char buf[4096];
        while (out.size() < n) {
            ssize_t r = recv(fd_, buf, sizeof(buf), 0);
            if (r <= 0) break;
            out.append(buf, r);
        }
        return out;
    }
    // True when the peer closed (end of stream or reset) within the time-out.
    bool PeerClosed(int timeoutMs = 10000) {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        char c;
        ssize_t r = recv(fd_, &c, 1, 0);
        return r == 0 || (r < 0 && errno == ECONNRESET);
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

private:
    int fd_;
};
