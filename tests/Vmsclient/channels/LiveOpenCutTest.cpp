// A live open held by a relay that takes the connection and never answers (the stream library gives
// it its full open time-out): the window's close and the SDK's end from another host thread cut that
// open short instead of waiting for it. The open answers a failure, the relay sees its connection go,
// and after the end no thread of the library is left.
#include "ROZediv_SDK.h"
#include "channels/VideoChannel.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ChannelTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Library time a close or an end may take; the stream library waits 10 s for a silent relay.
constexpr int kAnswerMs = 5000;
constexpr int kNoAnswer = -12345;

// Accepts every connection and holds it without a byte; says "accepted" and "closed" per connection.
constexpr const char* kSilentRelay = R"(
import select, socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    ready, _, _ = select.select([s] + held, [], [])
    for c in ready:
        if c is s:
            held.append(s.accept()[0])
            print("accepted", flush=True)
        elif not c.recv(4096):
            held.remove(c)
            c.close()
            print("closed", flush=True)
)";

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void NoDraw(VmsWindowHandle, void*, void*) {}

class LiveOpenCut : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zvtest::TempDir;
        setenv("XDG_DATA_HOME", s_dir->path().c_str(), 1);
        setenv("HOME", s_dir->path().c_str(), 1);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_NE(Vms(), nullptr) << dlerror(); }

    static zvtest::TempDir* s_dir;
};
zvtest::TempDir* LiveOpenCut::s_dir = nullptr;

TEST_F(LiveOpenCut, TheWindowsCloseAndTheEndCutAnOpenHeldByASilentRelay) {
    const VmsWindowHandle window = Window(41);
    const struct {
        const char* name;
        std::function<int()> cut;
        bool ends;
    } rows[] = {
        {"the window's close", [&] { return VMS(ROZediv_SDK_CloseRealVideo)(window); }, false},
        {"the SDK's end", [] { return VMS(ROZediv_SDK_UnInit)(); }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The network loop stays from the first end on: counted after one.
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        ASSERT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
        const int threadsBefore = zvtest::ThreadCount();
        ASSERT_EQ(VMS(ROZediv_SDK_Init)(), 0);
        zvtest::ChildProcess relay;
        const int port = relay.StartServer({"/usr/bin/python3", "-c", kSilentRelay});
        ASSERT_GT(port, 0);
        const std::string url = "tcp://127.0.0.1:" + std::to_string(port);

        std::atomic<int> answer{kNoAnswer};
        auto play = VMS(ROZediv_SDK_PlayRealVideo);
        std::thread opener([&] { answer = play(window, url.c_str(), &NoDraw, nullptr); });
        std::string line;
        const bool held = relay.ReadLine(line, zvtest::kPeerStartMs) && line == "accepted";
        EXPECT_TRUE(held) << line;

        const auto start = Clock::now();
        EXPECT_EQ(row.cut(), 0);
        EXPECT_LT(MsSince(start), kAnswerMs) << "the cut waited for the open";
        const auto cut = Clock::now();
        EXPECT_TRUE(WaitFor([&] { return answer.load() != kNoAnswer; }, kAnswerMs)) << "the open was not cut";
        EXPECT_LT(MsSince(cut), kAnswerMs);
        opener.join();
        EXPECT_EQ(answer.load(), VMSCLIENT::CHANNEL_OPEN_FAILED);
        // The stream the open began is closed: the relay sees its connection go.
        if (held) {
            EXPECT_TRUE(relay.ReadLine(line, kAnswerMs) && line == "closed") << line;
        }

        if (!row.ends) {
            EXPECT_EQ(VMS(ROZediv_SDK_UnInit)(), 0);
        }
        EXPECT_TRUE(WaitFor([&] { return zvtest::ThreadCount() <= threadsBefore; }, kAnswerMs))
            << zvtest::ThreadCount() << " threads, " << threadsBefore << " before";
        relay.Stop();
    }
}

}  // namespace
