// The player library stand-in: prefixed H.264 frames decoded to as many pictures as ffprobe
// counts, the audio sink's file, and the microphone's blocks of a PCM file and then silence.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Lumaplay.h"
#include "zv_serial_support.h"
#include "zv_test_support.h"

namespace {

uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The access units of an ffmpeg clip, cut by the fake camera's cutter.
std::vector<std::string> ClipFrames(const zvtest::TempDir& dir, int* pictures) {
    const std::string clip = dir.File("clip.h264"), cut = dir.File("frames.bin");
    EXPECT_EQ(
        0, zvtest::RunProcess(
               {"ffmpeg",    "-v",       "error", "-f",       "lavfi",   "-i", "testsrc=size=176x144:rate=25",
                "-frames:v", "20",       "-c:v",  "libx264",  "-bf",     "2",  "-g",
                "8",         "-threads", "1",     "-pix_fmt", "yuv420p", "-f", "h264",
                clip})
               .exitCode);
    *pictures =
        std::stoi(zvtest::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", clip})
                      .out);
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import jyrh_camera as j\n"
        "frames = j.h264_frames(open(sys.argv[2], 'rb').read())\n"
        "open(sys.argv[3], 'wb').write(b''.join(len(f).to_bytes(4, 'little') + f for f in frames))\n";
    EXPECT_EQ(0, zvtest::RunProcess(
                     {zvtest::Python(), "-c", script, zvtest::SourceDir() + "/tests/support", clip, cut})
                     .exitCode);
    const std::string all = zvtest::ReadFile(cut);
    std::vector<std::string> frames;
    for (size_t at = 0; at + 4 <= all.size();) {
        const uint32_t length = U32(all, at);
        frames.push_back(all.substr(at + 4, length));
        at += 4 + length;
    }
    return frames;
}

std::string Prefixed(const std::string& frame, uint32_t stamp) {
    std::string out = "JYRH";
    out.append(reinterpret_cast<const char*>(&stamp), 4);
    out.append(reinterpret_cast<const char*>(&stamp), 4);
    return out + frame;
}

TEST(Lumaplay, PlayersDecodePrefixedFrames) {
    LumaplayTest_Reset();
    zvtest::TempDir dir;
    int pictures = 0;
    const std::vector<std::string> frames = ClipFrames(dir, &pictures);
    ASSERT_EQ(20u, frames.size());
    ASSERT_EQ(20, pictures);

    X_HWND window = reinterpret_cast<X_HWND>(intptr_t(0x7001));
    EXPECT_EQ(-1, X_VideoOpen(30, window, 0)) << "not an H.264 codec";
    LumaplayTest_Fail("X_VideoOpen", 1);
    EXPECT_EQ(-1, X_VideoOpen(X_CODEC_H264, window, 0));
    const int id = X_VideoOpen(X_CODEC_H264, window, 1);
    ASSERT_GE(id, 0);
    const int other = X_VideoOpen(X_CODEC_H264_MAIN, nullptr, 0);
    ASSERT_GE(other, 0);
    EXPECT_NE(id, other);
    int64_t bytes = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string frame = Prefixed(frames[i], uint32_t(i));
        EXPECT_EQ(0, X_VideoInputData(id, frame.data(), int(frame.size())));
        bytes += int64_t(frame.size());
    }
    EXPECT_EQ(-1, X_VideoInputData(id, frames[0].data(), int(frames[0].size()))) << "no prefix";
    EXPECT_EQ(-1, X_VideoInputData(id, "JYRH", 4));
    EXPECT_EQ(-1, X_VideoInputData(id + 100, frames[0].data(), int(frames[0].size())));

    X_TEST_VIDEO video{};
    ASSERT_EQ(1, LumaplayTest_Video(window, 20000, &video));
    EXPECT_EQ(id, video.id);
    EXPECT_EQ(X_CODEC_H264, video.codec);
    EXPECT_EQ(1, video.mode);
    EXPECT_EQ(1, video.open);
    EXPECT_EQ(20, video.frames);
    EXPECT_EQ(bytes, video.bytes);
    EXPECT_EQ(2, video.refused);
    EXPECT_EQ(pictures, video.pictures);
    EXPECT_EQ(176, video.width);
    EXPECT_EQ(144, video.height);
    EXPECT_EQ(0, LumaplayTest_Video(reinterpret_cast<X_HWND>(intptr_t(0x7002)), 0, &video));

    EXPECT_EQ(0, X_VideoClose(id));
    EXPECT_EQ(-1, X_VideoClose(id));
    EXPECT_EQ(0, X_VideoClose(other));
    ASSERT_EQ(1, LumaplayTest_Video(window, 0, &video));
    EXPECT_EQ(0, video.open);
    X_TEST_TOTALS totals{};
    LumaplayTest_Totals(&totals);
    EXPECT_EQ(0, totals.openPlayers);
    EXPECT_EQ(20, totals.frames);
    char calls[512];
    LumaplayTest_Calls(calls, sizeof calls);
    EXPECT_NE(nullptr, strstr(calls, "X_VideoOpen(29,0x7001,1)\n"));
    EXPECT_NE(nullptr, strstr(calls, ("X_VideoClose(" + std::to_string(id) + ")\n").c_str()));
}

TEST(Lumaplay, AudioSink) {
    LumaplayTest_Reset();
    zvtest::TempDir dir;
    LumaplayTest_SetText("audioFile", dir.File("played.pcm").c_str());
    const X_AUDIO_FORMAT format{0, 0, 8000, 16, 16000};
    const int id = X_AudioOpen(format);
    ASSERT_GE(id, 0);
    EXPECT_EQ(0, X_AudioInputData(id, "abcd", 4));
    EXPECT_EQ(0, X_AudioInputData(id, "ef", 2));
    EXPECT_EQ(-1, X_AudioInputData(id, nullptr, 2));
    EXPECT_EQ(-1, X_AudioInputData(id + 1, "gh", 2));
    EXPECT_EQ(0, X_AudioClose(id));
    EXPECT_EQ(-1, X_AudioInputData(id, "ij", 2));
    EXPECT_EQ(-1, X_AudioClose(id));
    EXPECT_EQ("abcdef", zvtest::ReadFile(dir.File("played.pcm")));
    LumaplayTest_Fail("X_AudioOpen", 1);
    EXPECT_EQ(-1, X_AudioOpen(format));
}

struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> blocks;
    int closeAfter = -1;  // the callback closes its own capture after this many blocks
    int id = -1;
    std::atomic<int> closeResult{1};

    static void On(const char* data, int length, void* user) {
        auto* self = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->blocks.emplace_back(data, size_t(length));
        if (int(self->blocks.size()) == self->closeAfter) self->closeResult = X_AudioCaptureClose(self->id);
        self->changed.notify_all();
    }
    bool Wait(size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] { return blocks.size() >= count; });
    }
};

// Blocks of 40 ms of the format (640 bytes when it gives no rate): the file, then silence. A
// capture closed from its own callback ends after that block.
TEST(Lumaplay, MicrophoneReadsTheFileThenSilence) {
    LumaplayTest_Reset();
    zvtest::TempDir dir;
    std::string pcm;
    for (int i = 0; i < 1000; ++i) pcm += char(i % 251 + 1);
    zvtest::WriteFile(dir.File("mic.pcm"), pcm);
    LumaplayTest_SetText("captureFile", dir.File("mic.pcm").c_str());
    const int threads = zvtest::SettledThreadCount();
    struct Case {
        X_AUDIO_FORMAT format;
        size_t block;
    };
    for (const Case& c : {Case{{0, 1, 8000, 16, 16000}, 640}, Case{{0, 0, 16000, 16, 32000}, 1280},
                          Case{{0, 0, 0, 0, 0}, 640}}) {
        SCOPED_TRACE(c.block);
        Heard heard;
        const int id = X_AudioCaptureOpen(c.format, &Heard::On, &heard);
        ASSERT_GE(id, 0);
        ASSERT_TRUE(heard.Wait(4));
        EXPECT_EQ(0, X_AudioCaptureClose(id));
        EXPECT_EQ(-1, X_AudioCaptureClose(id));
        std::string all;
        for (auto& block : heard.blocks) {
            EXPECT_EQ(c.block, block.size());
            all += block;
        }
        EXPECT_EQ(pcm, all.substr(0, pcm.size()));
        EXPECT_EQ(std::string::npos, all.find_first_not_of('\0', pcm.size()));
    }
    EXPECT_TRUE(zvtest::ThreadCountComesBackTo(threads));

    Heard closing;
    closing.closeAfter = 2;
    {
        std::lock_guard<std::mutex> guard(closing.lock);
        closing.id = X_AudioCaptureOpen(X_AUDIO_FORMAT{0, 0, 8000, 16, 16000}, &Heard::On, &closing);
    }
    ASSERT_GE(closing.id, 0);
    ASSERT_TRUE(closing.Wait(2));
    // The capture closed from its own callback ends by itself.
    EXPECT_TRUE(zvtest::ThreadCountComesBackTo(threads));
    EXPECT_EQ(0, closing.closeResult.load());
    EXPECT_EQ(2u, closing.blocks.size());
    X_TEST_TOTALS totals{};
    LumaplayTest_Totals(&totals);
    EXPECT_EQ(0, totals.openCaptures);
}

}  // namespace
