// Voice talk through the capture manager: the player library's microphone reads a sine that ffmpeg
// made, the client SDK's test double keeps every sent buffer, md5sum compares what was sent.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "ZVCaptureAudio/QCaptureAudioMgt.h"
#include "zv_test_support.h"

namespace {

// Polls every 5 ms until the condition holds or the time runs out, 10 seconds by default. The
// condition is tested before the clock, so one that already holds succeeds even with a limit of 0.
bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// md5sum prints 32 hex digits and then the file name. Only the digits are kept, so two files at
// different paths can be compared.
std::string Md5(const std::string& path) {
    const zvtest::ProcessResult r = zvtest::RunProcess({"md5sum", path});
    return r.out.substr(0, 32);
}

class Talk : public ::testing::Test {
protected:
    void SetUp() override {
        vmsfake::Reset();
        m_lumaplay = dlopen(ZV_TEST_BIN_DIR "/zvipc/libLumaplay.so", RTLD_NOW);
        ASSERT_NE(m_lumaplay, nullptr) << dlerror();
        m_reset = reinterpret_cast<void (*)()>(dlsym(m_lumaplay, "LumaplayTest_Reset"));
        m_setText = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(m_lumaplay, "LumaplayTest_SetText"));
        m_fail = reinterpret_cast<void (*)(const char*, int)>(dlsym(m_lumaplay, "LumaplayTest_Fail"));
        ASSERT_TRUE(m_reset && m_setText && m_fail);
        // The library is not unloaded between tests, so its settings would carry over. The reset
        // runs only after all three entry points are known to be there.
        m_reset();
        CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
        // StartTalk is given this key and needs a stream server logged in under it, so the login
        // comes before any talk.
        ASSERT_EQ(sdk->SDK_LoginStreamSvr("u", "p", kKey, "127.0.0.1", 554), 0);
        ASSERT_EQ(m_talks.InitQaptureAudioFrom(std::string(ZV_TEST_BIN_DIR) + "/"), 0);
    }
    void TearDown() override {
        m_talks.UnInit();
        CVideoSDKMgt::GetInstance()->SDK_LogoutStreamSvr(kKey);
        // gtest runs TearDown even when an ASSERT in SetUp failed, so the pointer may still be
        // null here.
        if (m_reset) m_reset();
    }
    // The bytes every talk handle was sent, in order.
    static std::map<long long, std::string> Sent() {
        // Rebuilt from the whole call log each time. The first integer of a send is the talk
        // handle, and the buffers of one handle are joined in call order.
        std::map<long long, std::string> sent;
        for (const vmsfake::Call& c : vmsfake::CallsOf("SSSendVoiceData")) sent[c.ints[0]] += c.record;
        return sent;
    }
    // The SDK's handle for the i-th started talk, which is not the handle StartTalk returns. An
    // index with no such call throws from at().
    static long long SsHandleOfCall(size_t i) { return vmsfake::CallsOf("SSStartVoiceTalk").at(i).out; }

    static constexpr int kKey = 7;
    CQCaptureAudioMgt m_talks;
    void* m_lumaplay = nullptr;
    void (*m_reset)() = nullptr;
    void (*m_setText)(const char*, const char*) = nullptr;
    void (*m_fail)(const char*, int) = nullptr;
    zvtest::TempDir m_dir;
};

TEST(TalkRecord, BytesAtTheirPlaces) {
    const STalkRecord r = CQCaptureAudioMgt::BuildTalkRecord("34020000001320000001-and-more-than-31", 0x01020304);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    int32_t parameter, one;
    std::memcpy(&parameter, bytes + 4, 4);
    std::memcpy(&one, bytes + 140, 4);
    EXPECT_EQ(parameter, 0x01020304);
    EXPECT_EQ(one, 1);
    // The device id is cut to 31 characters: the 20 digits plus the 11 characters "-and-more-t"
    // fill bytes 208 to 238.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 208)), "34020000001320000001-and-more-t");
    for (size_t i = 0; i < sizeof r; ++i) {
        // Byte 239 is not skipped, so the loop also proves the zero that ends the cut id. All
        // bytes outside the three fields must be zero.
        if ((i >= 4 && i < 8) || (i >= 140 && i < 144) || (i >= 208 && i < 239)) continue;
        EXPECT_EQ(bytes[i], 0) << i;
    }
}

// The sine goes to the talk whole and in order; two talks share one capture and the last stop
// closes it.
TEST_F(Talk, TheMicrophoneReachesEveryTalk) {
    const std::string pcm = m_dir.File("sine.pcm");
    const zvtest::ProcessResult made =
        zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=8000:duration=1", "-ar", "8000", "-ac", "1", "-f",
                            "s16le", pcm});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string sine = zvtest::ReadFile(pcm);
    // One second at 8000 samples, one channel and 2 bytes per sample makes 16000 bytes.
    ASSERT_EQ(sine.size(), 16000u);
    // The file has to be set before the first StartTalk, because that call starts the capture.
    m_setText("captureFile", pcm.c_str());

    const int first = m_talks.StartTalk(kKey, "dev-1", 5);
    ASSERT_GE(first, 1);
    EXPECT_TRUE(m_talks.CaptureRunning());
    EXPECT_EQ(m_talks.StartTalk(kKey, "dev-1", 5), -1) << "one talk per device";
    const int second = m_talks.StartTalk(kKey, "dev-2", 6);
    ASSERT_GE(second, 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(m_talks.TalkCount(), 2);
    const auto starts = vmsfake::CallsOf("SSStartVoiceTalk");
    ASSERT_EQ(starts.size(), 2u);
    const STalkRecord want = CQCaptureAudioMgt::BuildTalkRecord("dev-1", 5);
    EXPECT_EQ(starts[0].record, std::string(reinterpret_cast<const char*>(&want), 272));

    const long long ss1 = SsHandleOfCall(0);
    // Indexing the map with a handle that has no sends yet gives an empty string, so the wait
    // simply goes on.
    ASSERT_TRUE(WaitFor([&] { return Sent()[ss1].size() >= sine.size(); }));
    m_talks.StopTalk(first);
    EXPECT_TRUE(m_talks.CaptureRunning()) << "the second talk keeps the capture";
    // More than 16000 bytes may have arrived by now, so only the length of the sine is compared.
    const std::string heard = Sent()[ss1].substr(0, sine.size());
    zvtest::WriteFile(m_dir.File("heard.pcm"), heard);
    EXPECT_EQ(Md5(m_dir.File("heard.pcm")), Md5(pcm));
    // Every buffer went to both talks: the second talk heard the same sound from its start on.
    const std::string second_heard = Sent()[SsHandleOfCall(1)];
    ASSERT_FALSE(second_heard.empty());
    // The second talk joined later, so its sound may begin anywhere in the sine. Up to 640 bytes
    // are looked for, which is 320 samples or 40 ms. An empty string would be found anywhere,
    // hence the check before.
    EXPECT_NE(sine.find(second_heard.substr(0, std::min<size_t>(second_heard.size(), 640))), std::string::npos);

    m_talks.StopTalk(second);
    EXPECT_FALSE(m_talks.CaptureRunning());
    EXPECT_EQ(vmsfake::CallsOf("SSStopTalk").size(), 2u);
    const size_t sends = vmsfake::CallsOf("SSSendVoiceData").size();
    // Gives a late buffer time to show up; the count was taken after the last StopTalk had
    // returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(vmsfake::CallsOf("SSSendVoiceData").size(), sends) << "nothing is sent after the last stop";
    EXPECT_EQ(m_talks.StopTalk(first), 0) << "an unknown handle";
}

TEST_F(Talk, FailuresLeaveNoTalk) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int key;
        // How many SDK talks must be stopped again. Only the last case gets as far as a started
        // SDK talk before the capture fails, so only there is one stop expected.
        int ssStops;
    } cases[] = {
        {"no stream server under the key", [] {}, kKey + 1, 0},
        {"the stream server refuses", [] { vmsfake::QueueResult("SSStartVoiceTalk", 10043); }, kKey, 0},
        {"the capture does not open", [this] { m_fail("X_AudioCaptureOpen", 1); }, kKey, 1},
    };
    for (const Case& c : cases) {
        // Clears the call log, so the stops counted below belong to this case alone.
        vmsfake::Reset();
        c.arrange();
        EXPECT_EQ(m_talks.StartTalk(c.key, "dev", 1), -1) << c.what;
        EXPECT_EQ(m_talks.TalkCount(), 0) << c.what;
        EXPECT_FALSE(m_talks.CaptureRunning()) << c.what;
        EXPECT_EQ(vmsfake::CallsOf("SSStopTalk").size(), size_t(c.ssStops)) << c.what;
    }
    // This manager never loaded the player library, so StartTalk fails although the key is logged
    // in.
    CQCaptureAudioMgt unloaded;
    EXPECT_EQ(unloaded.StartTalk(kKey, "dev", 1), -1);
}

// Stopping while buffers flow returns (the capture is closed outside the talk table's lock), and
// the handles wrap to 1 after 65535, skipping one still in use.
TEST_F(Talk, StopDuringCallbacksAndHandleWrap) {
    std::atomic<int> inSend{0};
    // The 2 ms sleep keeps each send busy longer, which makes it likelier that StopTalk meets one
    // in progress.
    vmsfake::SetHook("SSSendVoiceData", [&] {
        ++inSend;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (int round = 0; round < 5; ++round) {
        const int handle = m_talks.StartTalk(kKey, "dev", 1);
        ASSERT_GE(handle, 1);
        // The counter runs on over the rounds: round 0 waits for at least 1 send, round 4 for at
        // least 5 in total.
        ASSERT_TRUE(WaitFor([&] { return inSend.load() > round; }));
        EXPECT_EQ(m_talks.StopTalk(handle), 0);
        EXPECT_FALSE(m_talks.CaptureRunning());
    }
    // The hook refers to the local counter, so it must be gone before the test returns. The long
    // loop below also runs without the sleeps.
    vmsfake::SetHook("SSSendVoiceData", nullptr);

    const int kept = m_talks.StartTalk(kKey, "kept", 1);
    ASSERT_GE(kept, 1);
    int last = kept;
    int seenOne = 0;
    // There are 65535 handles and one is held, so 65536 starts are enough to pass the wrap. The
    // kept talk also holds the capture open while the other one comes and goes.
    for (int i = 0; i < 65536; ++i) {
        const int h = m_talks.StartTalk(kKey, "cycling", 1);
        ASSERT_GE(h, 1);
        ASSERT_LE(h, 65535);
        ASSERT_NE(h, kept) << "a live handle is skipped";
        if (h == 1) ++seenOne;
        if (last == 65535) {
            // After 65535 comes 1, or 2 when the kept talk holds 1.
            EXPECT_EQ(h, kept == 1 ? 2 : 1);
        }
        last = h;
        m_talks.StopTalk(h);
    }
    EXPECT_GE(seenOne, 1);
}

}  // namespace
