// Fifty dialled sessions opened, streamed, checked and closed from ten threads at once against
// one fake camera, while another thread looks at the slots: the sanitizer builds run it for
// races, leaks and use after free.
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SessionTestUtil.h"
#include "zv_serial_support.h"
#include "session/Managers.h"

namespace {

// Passed as the stream's user pointer, so it must outlive the stream. The count is atomic because
// callbacks raise it while the thread that opened the session polls it.
struct Counter {
    std::atomic<int> frames{0};
    static void OnFrame(int32_t, const char*, int32_t length, JYRH_FRAME_INFO*, void* user) {
        if (length > 0) ++static_cast<Counter*>(user)->frames;
    }
};

TEST(SessionRace, FiftySessionsOpenStreamAndClose) {
    // Ten threads with five sessions each give the fifty at once; two rounds make 100 opens in
    // total.
    constexpr int kThreads = 10, kPerThread = 5, kRounds = 2;
    const int before = zvtest::SettledThreadCount();
    camtest::FakeCamera camera;
    ASSERT_TRUE(camera.Start(
        camtest::CameraOptions({"--multi", "--frames-on-start", "8", "--frame-sizes", "700,2900"})));
    CCMDServer& server = TheCMDServer();
    camtest::ShortenIntervals(server, 0);
    server.SetCheckIntervalMs(50);
    ASSERT_EQ(0, server.Start());

    std::atomic<bool> done{false};
    std::atomic<int> failures{0}, opened{0};
    // Slots come and go while this loop runs, so a number from UsedSlots() may be free by the time
    // the reader takes it; hence the null check on each session.
    std::thread watcher([&] {
        std::mt19937 random(7);
        while (!done) {
            for (int slot : server.UsedSlots()) {
                CSlotReader reader(server, slot);
                if (reader.Session()) reader.Session()->IsOnline();
            }
            // Numbers 0 to 59 reach past the fifty sessions, so free slots are probed too. The
            // fixed seed repeats the same sequence of numbers in each run.
            CSlotReader reader(server, int(random() % 60));
            if (reader.Session()) reader.Session()->ChannelRequested(0);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Declared per round: every opened slot is closed below before the counters go out
                // of scope.
                Counter counters[kPerThread];
                int slots[kPerThread];
                for (int i = 0; i < kPerThread; ++i) {
                    slots[i] = camtest::OpenDirect(server, camera.port(), nullptr);
                    if (slots[i] < 0) {
                        ++failures;
                        continue;
                    }
                    ++opened;
                    // Neighbouring sessions alternate channels: t = 3, i = 1 gives 4 % 2 = 0, so
                    // channel 0; i = 2 gives channel 5. The StopStream call below must use the
                    // same formula.
                    const int channel = (t + i) % 2 ? 5 : 0;
                    if (camtest::WithSession(server, slots[i], [&](CCMDClient* s) {
                            return s->StartStream(channel, nullptr, &Counter::OnFrame, &counters[i]);
                        }) != 0)
                        ++failures;
                }
                for (int i = 0; i < kPerThread; ++i) {
                    if (slots[i] < 0) continue;
                    if (!camtest::WaitFor([&] { return counters[i].frames > 0; })) ++failures;
                    // Odd sessions stop their stream first; even ones are closed with it still on,
                    // so both ways of ending run side by side.
                    if (i % 2)
                        camtest::WithSession(server, slots[i], [&](CCMDClient* s) {
                            return s->StopStream((t + i) % 2 ? 5 : 0);
                        });
                    if (server.CloseSlot(slots[i]) != slots[i]) ++failures;
                }
            }
        });
    }
    // The workers finish first, so the watcher keeps reading slots through the last close.
    for (std::thread& t : threads) t.join();
    done = true;
    watcher.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(kThreads * kPerThread * kRounds, opened.load());
    EXPECT_TRUE(server.UsedSlots().empty());
    // One login per open, 10 * 5 * 2 = 100: a session that had logged in again would raise the
    // count.
    EXPECT_EQ(size_t(kThreads * kPerThread * kRounds), camera.Records("login").size());
    server.Stop();
    camtest::DefaultIntervals(server);
    EXPECT_TRUE(zvtest::ThreadCountComesBackTo(before));
}

}  // namespace
