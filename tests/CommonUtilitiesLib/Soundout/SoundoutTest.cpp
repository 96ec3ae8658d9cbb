// Soundout with SDL's disk driver: each port's device writes a raw file, which must hold what
// ffmpeg itself decodes from the same ADTS file once the device's silence around it is trimmed.
#include "Soundout.h"

#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <new>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The next nothrow allocation of a single object fails when asked: Soundout makes its port
// objects with it. Everything else goes to the library's own operator.
namespace {
std::atomic<bool> g_failNextNothrowNew{false};
}

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    if (g_failNextNothrowNew.exchange(false)) return nullptr;
    using Fn = void* (*)(std::size_t, const std::nothrow_t&);
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_ZnwmRKSt9nothrow_t"));
    return next(size, tag);
}

namespace {

struct Clip {
    std::vector<std::string> frames;  // ADTS frames
    std::string path;
};

Clip MakeAdts(const zvtest::TempDir& dir, int rate, int frequency, double seconds) {
    Clip clip;
    clip.path = dir.File("tone" + std::to_string(rate) + "_" + std::to_string(frequency) + ".aac");
    const auto made = zvtest::RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                          "sine=frequency=" + std::to_string(frequency) +
                                              ":sample_rate=" + std::to_string(rate),
                                          "-t", std::to_string(seconds), "-c:a", "aac", "-f", "adts", clip.path});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const std::string all = zvtest::ReadFile(clip.path);
    for (size_t at = 0; at + 7 <= all.size();) {
        const auto* b = reinterpret_cast<const uint8_t*>(all.data() + at);
        const size_t length = (size_t(b[3] & 3) << 11) | (size_t(b[4]) << 3) | (b[5] >> 5);
        if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0 || length < 7 || at + length > all.size()) {
            ADD_FAILURE() << "not an ADTS frame at " << at;
            break;
        }
        clip.frames.push_back(all.substr(at, length));
        at += length;
    }
    return clip;
}

// ffmpeg's own decoding: 16-bit stereo at the device's rate.
std::string FfmpegPcm(const zvtest::TempDir& dir, const Clip& clip, int deviceRate) {
    const std::string out = dir.File("expected.raw");
    const auto run = zvtest::RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", clip.path, "-f", "s16le",
                                         "-ac", "2", "-ar", std::to_string(deviceRate), out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return zvtest::ReadFile(out);
}

// The samples between the first and the last stereo sample that is not silent.
std::string Trim(const std::string& pcm) {
    const size_t n = pcm.size() / 4;
    size_t first = 0, last = n;
    auto silent = [&](size_t i) { return std::memcmp(pcm.data() + i * 4, "\0\0\0\0", 4) == 0; };
    while (first < n && silent(first)) ++first;
    while (last > first && silent(last - 1)) --last;
    return pcm.substr(first * 4, (last - first) * 4);
}

std::vector<int16_t> Samples(const std::string& pcm) {
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

// What SDL's mixer makes of a sample at a level below its maximum (128).
std::string AtLevel(const std::string& pcm, int level) {
    std::vector<int16_t> s = Samples(pcm);
    for (int16_t& v : s) v = static_cast<int16_t>(v * level / 128);
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// Index of the first differing 16-bit sample, or -1.
long FirstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size()) / 2;
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp(a.data() + i * 2, b.data() + i * 2, 2) != 0) return long(i);
    return a.size() == b.size() ? -1 : long(n);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class SoundoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", dir.File("device.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        ASSERT_EQ(Soundout_Init(), SOUNDOUT_OK);
    }
    void TearDown() override { Soundout_UnInit(); }

    // The raw file the device of the port writes.
    std::string DeviceFile(int port) const { return dir.File("device.raw") + "." + std::to_string(port); }
    std::string Played(int port) const { return Trim(zvtest::ReadFile(DeviceFile(port))); }

    int NewPort() {
        int port = 0;
        EXPECT_EQ(Soundout_GetPort(&port), SOUNDOUT_OK);
        return port;
    }

    static void Feed(int port, const std::vector<std::string>& frames, size_t from = 0, size_t to = SIZE_MAX) {
        for (size_t i = from; i < std::min(to, frames.size()); ++i)
            ASSERT_EQ(Soundout_InputData(port, frames[i].data(), int(frames[i].size())), SOUNDOUT_OK) << i;
    }

    // Plays the clip on a new port at the volume until the device wrote `bytes` of sound; the
    // port is stopped and its trimmed output returned.
    std::string PlayClip(const Clip& clip, int rate, int channels, unsigned volume, size_t bytes) {
        const int port = NewPort();
        EXPECT_EQ(Soundout_SetVolume(port, volume), SOUNDOUT_OK);
        const SoundoutFormat format{SOUNDOUT_CODEC_AAC, rate, channels};
        Feed(port, clip.frames);
        EXPECT_EQ(Soundout_Play(port, &format), SOUNDOUT_OK);
        EXPECT_TRUE(WaitFor([&] { return Played(port).size() >= bytes; })) << Played(port).size() << " of " << bytes;
        Soundout_Stop(port);
        return Played(port);
    }

    zvtest::TempDir dir;
};

// At volume 100 the device plays exactly what ffmpeg decodes, for each rate; a 22050 Hz stream
// announced at 44100 Hz is resampled to twice as many samples per frame and all of them are
// played. The resampler keeps its last few samples (its filter delay) since the stream has no
// end; everything before them equals ffmpeg's resampling.
TEST_F(SoundoutTest, PlaysWhatFfmpegDecodes) {
    const struct {
        int streamRate, deviceRate, channels;
        size_t unflushedSamples;  // at most this many final samples may be missing
    } cases[] = {{44100, 44100, 1, 0}, {22050, 22050, 1, 0}, {22050, 44100, 1, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.streamRate) + " Hz played at " + std::to_string(c.deviceRate));
        const Clip clip = MakeAdts(dir, c.streamRate, 440, 1.0);
        ASSERT_GT(clip.frames.size(), 20u);
        const std::string expected = Trim(FfmpegPcm(dir, clip, c.deviceRate));
        const size_t want = expected.size() - c.unflushedSamples * 4;
        const std::string played = PlayClip(clip, c.deviceRate, c.channels, 100, want);
        ASSERT_GE(played.size(), want);
        ASSERT_LE(played.size(), expected.size());
        EXPECT_EQ(FirstDifference(played, expected.substr(0, played.size())), -1);
    }
}

// Volume 50 mixes at level 64: every sample halved (towards zero), as SDL's mixer does.
TEST_F(SoundoutTest, VolumeFiftyHalvesTheSamples) {
    const Clip clip = MakeAdts(dir, 44100, 1000, 0.5);
    const std::string half = Trim(AtLevel(FfmpegPcm(dir, clip, 44100), 64));
    const std::string played = PlayClip(clip, 44100, 1, 50, half.size());
    EXPECT_EQ(played.size(), half.size());
    EXPECT_EQ(FirstDifference(played, half), -1);
}

// Two ports play at once, each on its own device. Port B plays the first half of its clip, port A
// ends, and B plays the second half: B's output is its whole clip with a pause between the halves.
TEST_F(SoundoutTest, EndingOnePortLeavesTheOtherPlaying) {
    const Clip a = MakeAdts(dir, 44100, 440, 1.0), b = MakeAdts(dir, 22050, 660, 2.0);
    const std::string expectedB = Trim(FfmpegPcm(dir, b, 22050));
    const int portA = NewPort(), portB = NewPort();
    const SoundoutFormat formatA{SOUNDOUT_CODEC_AAC, 44100, 1}, formatB{SOUNDOUT_CODEC_AAC, 22050, 1};
    for (int port : {portA, portB}) ASSERT_EQ(Soundout_SetVolume(port, 100), SOUNDOUT_OK);
    Feed(portA, a.frames);
    const size_t halfB = b.frames.size() / 2;
    Feed(portB, b.frames, 0, halfB);
    ASSERT_EQ(Soundout_Play(portA, &formatA), SOUNDOUT_OK);
    ASSERT_EQ(Soundout_Play(portB, &formatB), SOUNDOUT_OK);
    // B has played (about) its first half: all but the frame the decoder still holds back.
    ASSERT_TRUE(WaitFor([&] { return Played(portA).size() > 4096 && Played(portB).size() >= (halfB - 2) * 4096; }));
    Soundout_FreePort(portA);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // B's device runs on, idle
    Feed(portB, b.frames, halfB);
    // The pause: the longest run of silent samples; the sound before and after it.
    auto split = [](const std::string& played, std::string& first, std::string& second) {
        size_t gapStart = 0, gapEnd = 0;
        for (size_t i = 0; i < played.size() / 4;) {
            size_t j = i;
            while (j < played.size() / 4 && std::memcmp(played.data() + j * 4, "\0\0\0\0", 4) == 0) ++j;
            if (j - i > gapEnd - gapStart) gapStart = i, gapEnd = j;
            i = j + 1;
        }
        first = played.substr(0, gapStart * 4);
        second = played.substr(gapEnd * 4);
        return gapEnd - gapStart;
    };
    std::string first, second;
    // Nothing is missing but silent samples at the edges of the pause.
    EXPECT_TRUE(WaitFor([&] {
        split(Played(portB), first, second);
        return first.size() + second.size() + 16 >= expectedB.size();
    })) << first.size() + second.size() << " of " << expectedB.size();
    Soundout_Stop(portB);
    const size_t gap = split(Played(portB), first, second);
    ASSERT_GT(gap, 1024u) << "no pause between the halves";
    ASSERT_LE(first.size() + second.size(), expectedB.size());
    EXPECT_EQ(FirstDifference(first, expectedB.substr(0, first.size())), -1);
    EXPECT_EQ(FirstDifference(second, expectedB.substr(expectedB.size() - second.size())), -1);
}

// The results of the exports at their edges, on ports that never play.
TEST_F(SoundoutTest, Edges) {
    const int first = NewPort();
    const int second = NewPort();
    EXPECT_EQ(second, first + 1);
    Soundout_FreePort(first);
    EXPECT_GT(NewPort(), second) << "port numbers are never reused";
    const int freed = first;

    int volume = 0;
    bool finished = false;
    const SoundoutFormat aac{SOUNDOUT_CODEC_AAC, 44100, 2}, mpeg4{16, 44100, 2};
    const char block[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        int result, expected;
    };
    const Case cases[] = {
        {"Play on a freed port", Soundout_Play(freed, &aac), SOUNDOUT_ERR_ARGUMENT},
        {"Play without a format", Soundout_Play(second, nullptr), SOUNDOUT_ERR_ARGUMENT},
        {"Play codec 16", Soundout_Play(second, &mpeg4), SOUNDOUT_ERR_DECODER},
        {"InputData on a freed port", Soundout_InputData(freed, block, 4), SOUNDOUT_ERR_ARGUMENT},
        {"InputData without data", Soundout_InputData(second, nullptr, 4), SOUNDOUT_ERR_ARGUMENT},
        {"InputData of nothing", Soundout_InputData(second, block, 0), SOUNDOUT_ERR_ARGUMENT},
        {"GetVolume on a freed port", Soundout_GetVolume(freed, &volume), SOUNDOUT_ERR_ARGUMENT},
        {"GetVolume without out", Soundout_GetVolume(second, nullptr), SOUNDOUT_ERR_ARGUMENT},
        {"SetVolume on a freed port", Soundout_SetVolume(freed, 10), SOUNDOUT_ERR_ARGUMENT},
        {"IsFinish on a freed port", Soundout_IsFinish(freed, &finished), SOUNDOUT_ERR_ARGUMENT},
        {"GetPort without out", Soundout_GetPort(nullptr), SOUNDOUT_ERR_ARGUMENT},
        {"GetPort without memory", (g_failNextNothrowNew = true, Soundout_GetPort(&volume)), SOUNDOUT_ERR_NO_MEMORY},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    Soundout_FreePort(freed);  // ignored
    Soundout_Stop(freed);      // ignored

    EXPECT_EQ(Soundout_GetVolume(second, &volume), SOUNDOUT_OK);
    EXPECT_EQ(volume, 50) << "initial volume";
    for (unsigned v : {100u, 0u, 1u}) {
        EXPECT_EQ(Soundout_SetVolume(second, v), SOUNDOUT_OK) << v;
        EXPECT_EQ(Soundout_GetVolume(second, &volume), SOUNDOUT_OK);
        EXPECT_EQ(volume, int(v));
    }
    EXPECT_EQ(Soundout_SetVolume(second, 101), SOUNDOUT_ERR_ARGUMENT);
    EXPECT_EQ(Soundout_GetVolume(second, &volume), SOUNDOUT_OK);
    EXPECT_EQ(volume, 1) << "101 keeps the old volume";

    ASSERT_EQ(Soundout_IsFinish(second, &finished), SOUNDOUT_OK);
    EXPECT_TRUE(finished) << "a fresh port";
    for (int i = 0; i < SOUNDOUT_MAX_QUEUED; ++i)
        ASSERT_EQ(Soundout_InputData(second, block, 4), SOUNDOUT_OK) << i;
    EXPECT_EQ(Soundout_InputData(second, block, 4), SOUNDOUT_ERR_QUEUE_FULL) << "the 100,001st block";
    ASSERT_EQ(Soundout_IsFinish(second, &finished), SOUNDOUT_OK);
    EXPECT_FALSE(finished);
    Soundout_Stop(second);
    ASSERT_EQ(Soundout_IsFinish(second, &finished), SOUNDOUT_OK);
    EXPECT_TRUE(finished) << "Stop drops the queue";
    EXPECT_EQ(Soundout_InputData(second, block, 4), SOUNDOUT_OK);
}

// Play on a playing port starts it again from its next blocks; the port plays them whole.
TEST_F(SoundoutTest, PlayAgainRestartsThePort) {
    const Clip clip = MakeAdts(dir, 44100, 440, 0.5);
    const std::string expected = Trim(FfmpegPcm(dir, clip, 44100));
    const int port = NewPort();
    ASSERT_EQ(Soundout_SetVolume(port, 100), SOUNDOUT_OK);
    const SoundoutFormat format{SOUNDOUT_CODEC_AAC, 44100, 1};
    ASSERT_EQ(Soundout_Play(port, &format), SOUNDOUT_OK);
    ASSERT_EQ(Soundout_Play(port, &format), SOUNDOUT_OK);
    Feed(port, clip.frames);
    ASSERT_TRUE(WaitFor([&] { return Played(port).size() >= expected.size(); }));
    Soundout_Stop(port);
    EXPECT_EQ(FirstDifference(Played(port), expected), -1);
}

// Ports taken, played, fed, turned and stopped from several threads at once.
TEST_F(SoundoutTest, PortsFromSeveralThreads) {
    const Clip clip = MakeAdts(dir, 22050, 440, 0.3);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                int port = 0;
                if (Soundout_GetPort(&port) != SOUNDOUT_OK) ++failures;
                const SoundoutFormat format{SOUNDOUT_CODEC_AAC, 22050, 1};
                if (Soundout_Play(port, &format) != SOUNDOUT_OK) ++failures;
                for (const std::string& f : clip.frames)
                    if (Soundout_InputData(port, f.data(), int(f.size())) != SOUNDOUT_OK) ++failures;
                Soundout_SetVolume(port, unsigned(30 + t * 10));
                bool finished = false;
                WaitFor([&] { return Soundout_IsFinish(port, &finished) == SOUNDOUT_OK && finished; }, 20000);
                if (round == 1)
                    Soundout_Stop(port);
                Soundout_FreePort(port);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
