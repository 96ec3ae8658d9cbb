#pragma once
// Shared pieces of the Netweave tests: a recorder for callbacks, the Python ZVZov peer, and
// small helpers for sending and waiting.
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

#include <gtest/gtest.h>

#include "CommonStack.h"
#include "zv_test_support.h"

namespace nwtest {

struct Event {
    int channel;
    int event;
    void* source;
    std::string dropped;  // body of the message of event 4
};

struct Message {
    int channel;
    uint32_t kind;
    uint32_t contentType;
    std::string body;
    std::string header;
};

// Collects what the callbacks report; every wait has a generous upper bound against hangs.
class Recorder {
public:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Event> events;
    std::vector<Message> messages;
    // Optional hook run on the delivering worker after the message was recorded.
    std::function<void(const Message&)> onMessage;
    std::function<void(const Event&)> onEvent;

    static void MsgCallback(int channel, const CommonStackMsgInfo* info, const CommonStackMessage* message,
                            void* user) {
        auto* self = static_cast<Recorder*>(user);
        Message m{channel, message->kind, message->contentType, std::string(message->data, message->length),
                  info && info->headerText ? info->headerText : ""};
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->messages.push_back(m);
        }
        self->changed.notify_all();
        if (self->onMessage) self->onMessage(m);
    }

    static void EventCallback(int channel, int event, void* source, void* user) {
        auto* self = static_cast<Recorder*>(user);
        Event e{channel, event, source, ""};
        if (event == COMMONSTACK_EVENT_MESSAGE_DROPPED) {
            auto* dropped = static_cast<const CommonStackMessage*>(source);
            e.dropped.assign(dropped->data, dropped->length);
        }
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->events.push_back(e);
        }
        self->changed.notify_all();
        if (self->onEvent) self->onEvent(e);
    }

    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
    }
    bool WaitMessages(size_t n, int timeoutMs = 20000) {
        return WaitFor([&] { return messages.size() >= n; }, timeoutMs);
    }
    bool WaitEvent(int event, int timeoutMs = 20000) {
        return WaitFor(
            [&] {
                for (const Event& e : events)
                    if (e.event == event) return true;
                return false;
            },
            timeoutMs);
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }
    std::vector<Message> Messages() {
        std::lock_guard<std::mutex> guard(lock);
        return messages;
    }
    size_t CountEvents(int event) {
        std::lock_guard<std::mutex> guard(lock);
        return CountEventsHeld(event);
    }
    // As CountEvents, for a caller that holds `lock` (a WaitFor condition).
    size_t CountEventsHeld(int event) const {
        size_t n = 0;
        for (const Event& e : events) n += e.event == event;
        return n;
    }
};

inline std::string PeerScript() {
    return zvtest::SourceDir() + "/tests/Common/Net/Netweave/peer_zvzov.py";
}

// Starts the Python peer in a server mode; returns its port (0 on failure).
inline int StartPeer(zvtest::ChildProcess& peer, const std::string& mode,
                     const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{zvtest::Python(), "-u", PeerScript(), mode};
    argv.insert(argv.end(), args.begin(), args.end());
    return peer.StartServer(argv);
}

inline int Send(int channel, const std::string& body, uint32_t kind = 0, uint32_t contentType = 3,
                CommonSendDoneCallback done = nullptr, void* user = nullptr) {
    CommonStackMessage m{kind, contentType, const_cast<char*>(body.data()),
                         static_cast<int32_t>(body.size())};
    return CommonStackSendData(channel, &m, 0, done, user, nullptr);
}

// A port on 127.0.0.1 that nothing listens on right now.
inline int UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Polls a condition that no recorder announces, up to the bound.
inline bool Eventually(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// One stack per test, as Vmsclient makes it.
class StackTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = CommonStackInit(0, 104857600);
        ASSERT_NE(stack, nullptr);
    }
    void TearDown() override { CommonStackUninit(stack); }

    CommonClient* NewClient(Recorder& rec) {
        CommonClient* c = CommonStackCreateCommonClient(stack, nullptr, 1);
        c->SetRcvMsgCallback(&Recorder::MsgCallback, &rec);
        c->SetEventCallback(&Recorder::EventCallback, &rec);
        return c;
    }

    CommonStackHandle stack = nullptr;
};

}  // namespace nwtest
