// The player library stand-in: prefixed H.264 frames decoded to as many pictures as ffprobe
// counts, the pictures drawn into the player's window and its regions' windows, the audio sink's
// file, and the microphone's blocks of a PCM file and then silence.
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
#include "PlayWindow.h"
#include "ZVServerSDK.h"
#include "zv_serial_support.h"
#include "zv_test_support.h"

namespace {

// Copies the bytes because the offset may be unaligned. The caller makes sure that four bytes are
// there; the value is in host byte order.
uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The access units of an ffmpeg clip, cut by the fake camera's cutter.
std::vector<std::string> ClipFrames(const zvtest::TempDir& dir, int* pictures) {
    // Makes a 20-picture clip with B-frames and hands back two separate views of it: the frames as
    // the camera's cutter splits them, and in pictures the number that ffprobe decodes. The test
    // compares both with 20.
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
    // The cutter is Python code, so its frames come back through a file, each one behind a
    // four-byte little-endian length that U32 can read.
    const std::string script =
        "import sys; sys.path.insert(0, sys.argv[1]); import jyrh_camera as j\n"
        "frames = j.h264_frames(open(sys.argv[2], 'rb').read())\n"
        "open(sys.argv[3], 'wb').write(b''.join(len(f).to_bytes(4, 'little') + f for f in frames))\n";
    EXPECT_EQ(0, zvtest::RunProcess(
                     {zvtest::Python(), "-c", script, zvtest::SourceDir() + "/tests/support", clip, cut})
                     .exitCode);
    const std::string all = zvtest::ReadFile(cut);
    std::vector<std::string> frames;
    // Steps over length and frame together: a 300-byte frame at offset 0 puts the next length at
    // 304. Fewer than four bytes left over end the loop.
    for (size_t at = 0; at + 4 <= all.size();) {
        const uint32_t length = U32(all, at);
        frames.push_back(all.substr(at + 4, length));
        at += 4 + length;
    }
    return frames;
}

// Builds the 12-byte prefix, the tag "JYRH" and the stamp twice, and puts the frame right after
// it.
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

    // A made-up handle and no real window. It serves here to look the player up and to recognise
    // it in the call log.
    X_HWND window = reinterpret_cast<X_HWND>(intptr_t(0x7001));
    EXPECT_EQ(-1, X_VideoOpen(30, window, 0)) << "not an H.264 codec";
    // The failure set here is used up by the next open, so the same codec is refused once and
    // accepted right after.
    LumaplayTest_Fail("X_VideoOpen", 1);
    EXPECT_EQ(-1, X_VideoOpen(X_CODEC_H264, window, 0));
    const int id = X_VideoOpen(X_CODEC_H264, window, 1);
    ASSERT_GE(id, 0);
    const int other = X_VideoOpen(X_CODEC_H264_MAIN, nullptr, 0);
    ASSERT_GE(other, 0);
    EXPECT_NE(id, other);
    // Adds up the prefixed sizes, so the player's byte count has to include the 12 bytes before
    // each frame.
    int64_t bytes = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::string frame = Prefixed(frames[i], uint32_t(i));
        EXPECT_EQ(0, X_VideoInputData(id, frame.data(), int(frame.size())));
        bytes += int64_t(frame.size());
    }
    // This input and the bare "JYRH" below are the two that the player must count as refused. The
    // one after them goes to an unknown id and does not count here.
    EXPECT_EQ(-1, X_VideoInputData(id, "not a frame", 11)) << "no prefix, no start code";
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
    // Compared with ffprobe's count, so pictures still held back for B-frame reordering must have
    // come out as well.
    EXPECT_EQ(pictures, video.pictures);
    EXPECT_EQ(176, video.width);
    EXPECT_EQ(144, video.height);
    // A handle that no player was opened with gives 0.
    EXPECT_EQ(0, LumaplayTest_Video(reinterpret_cast<X_HWND>(intptr_t(0x7002)), 0, &video));

    EXPECT_EQ(0, X_VideoClose(id));
    // The second close of the same id must fail, which shows that the first one really ended the
    // player.
    EXPECT_EQ(-1, X_VideoClose(id));
    EXPECT_EQ(0, X_VideoClose(other));
    // The record of a closed player can still be read through its window, now with open at 0.
    ASSERT_EQ(1, LumaplayTest_Video(window, 0, &video));
    EXPECT_EQ(0, video.open);
    X_TEST_TOTALS totals{};
    LumaplayTest_Totals(&totals);
    EXPECT_EQ(0, totals.openPlayers);
    // The second player was fed nothing and the refused inputs are left out, so the total equals
    // the first player's 20 frames.
    EXPECT_EQ(20, totals.frames);
    char calls[512];
    LumaplayTest_Calls(calls, sizeof calls);
    // The log shows the codec as a number and the window in hex, so this line pins the exact
    // arguments of the successful open.
    EXPECT_NE(nullptr, strstr(calls, "X_VideoOpen(29,0x7001,1)\n"));
    EXPECT_NE(nullptr, strstr(calls, ("X_VideoClose(" + std::to_string(id) + ")\n").c_str()));
}

TEST(Lumaplay, AudioSink) {
    LumaplayTest_Reset();
    zvtest::TempDir dir;
    // The file is named before the open, so that the sink has its target when the first data
    // comes.
    LumaplayTest_SetText("audioFile", dir.File("played.pcm").c_str());
    const X_AUDIO_FORMAT format{0, 0, 8000, 16, 16000};
    const int id = X_AudioOpen(format);
    ASSERT_GE(id, 0);
    EXPECT_EQ(0, X_AudioInputData(id, "abcd", 4));
    EXPECT_EQ(0, X_AudioInputData(id, "ef", 2));
    EXPECT_EQ(-1, X_AudioInputData(id, nullptr, 2));
    // No sink has this id; its "gh" must not turn up in the file.
    EXPECT_EQ(-1, X_AudioInputData(id + 1, "gh", 2));
    EXPECT_EQ(0, X_AudioClose(id));
    EXPECT_EQ(-1, X_AudioInputData(id, "ij", 2));
    EXPECT_EQ(-1, X_AudioClose(id));
    // The two accepted blocks stand end to end. Nothing from the refused calls, before or after
    // the close, is among them.
    EXPECT_EQ("abcdef", zvtest::ReadFile(dir.File("played.pcm")));
    LumaplayTest_Fail("X_AudioOpen", 1);
    EXPECT_EQ(-1, X_AudioOpen(format));
}

// Collects the blocks of one capture. The callback fills it and the test waits on it, with lock
// guarding the blocks and the id; closeResult is atomic because the test reads it without the
// lock.
struct Heard {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> blocks;
    int closeAfter = -1;  // the callback closes its own capture after this many blocks
    int id = -1;
    // Starts at 1, which is neither the 0 of a good close nor the -1 of a failed one, so an
    // untouched value can be told apart.
    std::atomic<int> closeResult{1};

    // The block is copied at once into a string. The close runs with the lock held and from inside
    // the callback, so it must not wait for the callback to finish. Testing for equality makes it
    // happen at one block count and not again.
    static void On(const char* data, int length, void* user) {
        auto* self = static_cast<Heard*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->blocks.emplace_back(data, size_t(length));
        if (int(self->blocks.size()) == self->closeAfter) self->closeResult = X_AudioCaptureClose(self->id);
        self->changed.notify_all();
    }
    // The count is checked before sleeping and after each wake-up, so blocks that came earlier are
    // not missed. Gives false after 20 seconds.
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
    // The values run from 1 to 251 and are never zero, so file data cannot be taken for silence.
    // The period of 251 does not divide the block sizes, so a lost or repeated block shifts the
    // pattern and shows.
    for (int i = 0; i < 1000; ++i) pcm += char(i % 251 + 1);
    zvtest::WriteFile(dir.File("mic.pcm"), pcm);
    LumaplayTest_SetText("captureFile", dir.File("mic.pcm").c_str());
    // Taken before the first capture opens, as the number that the thread count must return to
    // once they are closed.
    const int threads = zvtest::SettledThreadCount();
    struct Case {
        X_AUDIO_FORMAT format;
        size_t block;
    };
    // 40 ms at 8000 samples a second is 320 samples, or 640 bytes at 16 bits; at 16000 it is 1280
    // bytes. The all-zero format has to fall back to 640.
    for (const Case& c : {Case{{0, 1, 8000, 16, 16000}, 640}, Case{{0, 0, 16000, 16, 32000}, 1280},
                          Case{{0, 0, 0, 0, 0}, 640}}) {
        SCOPED_TRACE(c.block);
        Heard heard;
        const int id = X_AudioCaptureOpen(c.format, &Heard::On, &heard);
        ASSERT_GE(id, 0);
        // Four blocks are at least 2560 bytes, well past the 1000 of the file, so both the file
        // and the silence are covered.
        ASSERT_TRUE(heard.Wait(4));
        EXPECT_EQ(0, X_AudioCaptureClose(id));
        EXPECT_EQ(-1, X_AudioCaptureClose(id));
        std::string all;
        // Read without the lock, which relies on no callback running once the close has returned.
        for (auto& block : heard.blocks) {
            EXPECT_EQ(c.block, block.size());
            all += block;
        }
        // The file ends inside a block, 360 bytes into the second one at 640 bytes a block. The
        // rest of that block has to be zeros too, as the next check shows.
        EXPECT_EQ(pcm, all.substr(0, pcm.size()));
        EXPECT_EQ(std::string::npos, all.find_first_not_of('\0', pcm.size()));
    }
    EXPECT_TRUE(zvtest::ThreadCountComesBackTo(threads));

    Heard closing;
    closing.closeAfter = 2;
    {
        // The callback takes the same lock, so it waits until the id is stored. Without this a
        // quick second block could try to close id -1.
        std::lock_guard<std::mutex> guard(closing.lock);
        closing.id = X_AudioCaptureOpen(X_AUDIO_FORMAT{0, 0, 8000, 16, 16000}, &Heard::On, &closing);
    }
    ASSERT_GE(closing.id, 0);
    ASSERT_TRUE(closing.Wait(2));
    // The capture closed from its own callback ends by itself.
    EXPECT_TRUE(zvtest::ThreadCountComesBackTo(threads));
    EXPECT_EQ(0, closing.closeResult.load());
    // Checked after the thread count has settled, so a third block would have had its chance to
    // arrive.
    EXPECT_EQ(2u, closing.blocks.size());
    X_TEST_TOTALS totals{};
    LumaplayTest_Totals(&totals);
    // The captures closed by the test and the one closed from its callback must all be gone from
    // the count.
    EXPECT_EQ(0, totals.openCaptures);
}


// ---- drawing ------------------------------------------------------------------------------------

using vendortest::PlayWindow;

// What a player's draw callback saw; it paints the overlay mark on every DC, and may close its
// own player.
struct Drawn {
    std::mutex lock;
    int draws = 0;
    std::vector<HWND> windows;  // the window of each DC
    int closeId = -1;           // closed from the first draw when set
    // Stays 1 until the close made in the callback has returned, which lets a test poll for 0.
    int closeResult = 1;

    static void On(void*, void* dc, void* user) {
        auto* self = static_cast<Drawn*>(user);
        // Painted before the lock is taken, so a test reading the counters does not wait for the
        // drawing.
        vendortest::DrawMark(dc);
        int close = -1;
        {
            std::lock_guard<std::mutex> guard(self->lock);
            ++self->draws;
            self->windows.push_back(WindowFromDC(static_cast<HDC>(dc)));
            // Takes the id out and leaves -1 behind in one step under the lock, so later draws
            // find nothing to close.
            std::swap(close, self->closeId);
        }
        if (close >= 0) {
            // Called after the lock is released, so the test can still read the counters while the
            // close is under way. The lock is taken again just to store the result.
            const int result = X_VideoClose(close);
            std::lock_guard<std::mutex> guard(self->lock);
            self->closeResult = result;
        }
    }
    int Draws() {
        std::lock_guard<std::mutex> guard(lock);
        return draws;
    }
};

// The quarters clip, 320 x 240, as access units.
std::vector<std::string> QuarterUnits(const zvtest::TempDir& dir, int frames) {
    return vendortest::AccessUnits(zvtest::ReadFile(vendortest::MakeQuarters(dir, "quarters.h264", 320, 240, frames)));
}

std::string ServerHeader() {
    SS_STREAM_HEADER h{};
    // The magic is copied as four plain bytes without a terminator, and the fields not set here
    // stay zero from the initialiser.
    std::memcpy(h.szMagic, SS_STREAM_HEADER_MAGIC, 4);
    h.iHeaderSize = sizeof h;
    h.iVideoType = 17;
    h.iWidth = 320;
    h.iHeight = 240;
    h.iFrameRate = 25;
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

TEST(LumaplayDraw, PicturesFillTheWindowAndEachRegionWithTheOverlayOnTop) {
    LumaplayTest_Reset();
    zvtest::TempDir dir;
    const std::vector<std::string> units = QuarterUnits(dir, 10);
    ASSERT_EQ(units.size(), 10u);
    // The third window is created hidden. It gets the same region as the visible zoom window, so
    // visibility is what separates the two results.
    PlayWindow window(200, 150), zoom(100, 80), hidden(100, 80, false);
    const int id = X_VideoOpen(X_CODEC_H264, window.Handle(), 1);
    ASSERT_GE(id, 0);
    Drawn drawn;
    ASSERT_EQ(1, X_SetDrawFun(id, &Drawn::On, &drawn));
    // The picture is 320 wide, so 160 to 320 over the full height is its right half, stretched to
    // the region window's 100 x 80.
    X_RECT right{160, 0, 320, 240};
    ASSERT_EQ(1, X_SetDisplayRegion(id, 1, &right, zoom.Handle(), 1));
    ASSERT_EQ(1, X_SetDisplayRegion(id, 2, &right, hidden.Handle(), 1));
    // A missing rectangle is refused when a region is switched on, yet accepted further down where
    // the last argument is 0 and the region is switched off.
    EXPECT_EQ(0, X_SetDisplayRegion(id, 3, nullptr, zoom.Handle(), 1)) << "no rectangle";
    EXPECT_EQ(0, X_SetDisplayRegion(id, 16, &right, zoom.Handle(), 1)) << "no such region";
    // The stream server's header and its plain access units, as Vplug_Cam passes them on.
    const std::string header = ServerHeader();
    // The header is accepted as input but adds no picture: the draw count below is still 10, one
    // for each access unit.
    EXPECT_EQ(0, X_VideoInputData(id, header.data(), int(header.size())));
    for (const std::string& unit : units) EXPECT_EQ(0, X_VideoInputData(id, unit.data(), int(unit.size())));
    // The pixels and the draw count are read after this, because input that was accepted need not
    // have been drawn yet.
    ASSERT_EQ(1, LumaplayTest_Drain(id, 20000));

    EXPECT_TRUE(vendortest::ShowsQuartersAndMark(window));
    // The region's window shows the right half: lime over yellow, and no mark of its own.
    const std::vector<vendortest::Rgb> half = zoom.Pixels({{25, 20}, {75, 20}, {25, 60}, {75, 60}, {8, 8}});
    ASSERT_EQ(half.size(), 5u);
    // Points 0, 1 and 4 lie in the upper part and must have the colour of quarter 1; points 2 and
    // 3 below must have that of quarter 3.
    for (int i : {0, 1, 4}) EXPECT_TRUE(vendortest::Near(half[i], vendortest::kQuarters[1])) << i;
    for (int i : {2, 3}) EXPECT_TRUE(vendortest::Near(half[i], vendortest::kQuarters[3])) << i;
    // A hidden window gets nothing.
    const std::vector<vendortest::Rgb> none = hidden.Pixels({{50, 40}});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(vendortest::Near(none[0], vendortest::kQuarters[1]));
    {
        std::lock_guard<std::mutex> guard(drawn.lock);
        // One call for each picture, all on the player's main window. Drawing into the region
        // windows must not add calls.
        EXPECT_EQ(drawn.draws, 10);
        for (HWND w : drawn.windows) EXPECT_EQ(w, window.Hwnd());
    }
    // Switched off, the region's window keeps its last picture and gets no more.
    ASSERT_EQ(1, X_SetDisplayRegion(id, 1, nullptr, nullptr, 0));
    EXPECT_EQ(0, X_VideoClose(id));

    // A decode-only player draws nothing and calls no draw callback.
    const int decodeOnly = X_VideoOpen(X_CODEC_H264, nullptr, 1);
    ASSERT_GE(decodeOnly, 0);
    Drawn none2;
    X_SetDrawFun(decodeOnly, &Drawn::On, &none2);
    // Atomic because the decode callback may run on another thread than the test.
    std::atomic<int> decoded{0};
    // The lambda captures nothing, so it can be passed as a plain function pointer; the counter
    // reaches it through the user argument.
    X_SetDecCallBack(
        decodeOnly, [](int, const char*, int, const void*, void* user, int) { ++*static_cast<std::atomic<int>*>(user); },
        &decoded);
    for (const std::string& unit : units) X_VideoInputData(decodeOnly, unit.data(), int(unit.size()));
    ASSERT_EQ(1, LumaplayTest_Drain(decodeOnly, 20000));
    // Shows that the pictures were decoded, so the zero draws checked next come from the missing
    // window and not from missing input.
    EXPECT_EQ(decoded.load(), 10);
    EXPECT_EQ(none2.Draws(), 0);
    EXPECT_EQ(0, X_VideoClose(decodeOnly));
}

// A window that is hidden, has no area or has ended gets no picture and no draw callback.
TEST(LumaplayDraw, WindowsThatCannotShowAPictureAreSkipped) {
    LumaplayTest_Reset();
    zvtest::TempDir dir;
    const std::vector<std::string> units = QuarterUnits(dir, 5);
    // Each case has one thing that prevents drawing, while the other properties are those of a
    // window that could show a picture.
    struct Case {
        const char* what;
        int width, height;
        bool visible, destroyed;
    } cases[] = {
        {"hidden", 100, 80, false, false},
        {"no area", 0, 0, true, false},
        {"ended", 100, 80, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayWindow window(c.width, c.height, c.visible);
        const int id = X_VideoOpen(X_CODEC_H264, window.Handle(), 1);
        ASSERT_GE(id, 0);
        Drawn drawn;
        X_SetDrawFun(id, &Drawn::On, &drawn);
        // Done after the player was opened on the window and before any input, so each picture
        // meets a window that is already gone.
        if (c.destroyed) window.Destroy();
        for (const std::string& unit : units) X_VideoInputData(id, unit.data(), int(unit.size()));
        ASSERT_EQ(1, LumaplayTest_Drain(id, 20000));
        X_TEST_VIDEO video{};
        ASSERT_EQ(1, LumaplayTest_Video(window.Handle(), 0, &video));
        // Decoding must reach all five pictures even though none can be shown. The player is still
        // found through the handle of an ended window.
        EXPECT_EQ(video.pictures, 5);
        EXPECT_EQ(drawn.Draws(), 0);
        EXPECT_EQ(0, X_VideoClose(id));
    }
}

// The window ends while its player draws into it: the player goes on decoding, draws nothing more
// and never waits for the window's thread. Run under the sanitizers, this is the race of a pane
// closed while its video plays.
TEST(LumaplayDraw, AWindowEndingWhileItsPlayerDrawsIsLeftAlone) {
    LumaplayTest_Reset();
    zvtest::TempDir dir;
    const std::vector<std::string> units = QuarterUnits(dir, 10);
    PlayWindow window(160, 120);
    const int id = X_VideoOpen(X_CODEC_H264, window.Handle(), 1);
    ASSERT_GE(id, 0);
    Drawn drawn;
    X_SetDrawFun(id, &Drawn::On, &drawn);
    std::atomic<bool> stop{false};
    std::atomic<int> fed{0};
    std::thread feeder([&] {
        // Feeds the ten units round and round, because the test needs a stream that outlasts the
        // window. The short sleep keeps the input from piling up.
        for (size_t i = 0; !stop; i = (i + 1) % units.size()) {
            if (X_VideoInputData(id, units[i].data(), int(units[i].size())) == 0) ++fed;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // One deadline of 20 seconds serves both waiting loops, so time spent on the first is missing
    // from the second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (drawn.Draws() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Five draws prove that the player was really drawing before the window is ended under it.
    ASSERT_GE(drawn.Draws(), 5);
    window.Destroy();
    // A picture may be on its way into the window as it ends; after it, none.
    X_TEST_VIDEO video{};
    ASSERT_EQ(1, LumaplayTest_Video(window.Handle(), 0, &video));
    // Both counts are taken after the window has ended, as the base for the checks below.
    const int64_t picturesAtEnd = video.pictures;
    const int drawsAtEnd = drawn.Draws();
    // Waiting for ten more pictures gives a wrong draw the chance to happen; without it the draw
    // check could pass just because nothing was decoded.
    while (video.pictures < picturesAtEnd + 10 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        LumaplayTest_Video(window.Handle(), 0, &video);
    }
    // The feeder is stopped and joined before the player is closed, so no input runs against a
    // closed id or against locals that are going away.
    stop = true;
    feeder.join();
    EXPECT_GE(video.pictures, picturesAtEnd + 10) << "decoding goes on";
    // One more draw is allowed for a callback that had already begun when the count was read.
    EXPECT_LE(drawn.Draws(), drawsAtEnd + 1);
    EXPECT_EQ(0, X_VideoClose(id));
}

// A draw callback that closes its own player: the close returns at once and no picture follows.
TEST(LumaplayDraw, ADrawCallbackMayCloseItsOwnPlayer) {
    LumaplayTest_Reset();
    zvtest::TempDir dir;
    const std::vector<std::string> units = QuarterUnits(dir, 10);
    PlayWindow window(160, 120);
    const int id = X_VideoOpen(X_CODEC_H264, window.Handle(), 1);
    ASSERT_GE(id, 0);
    Drawn drawn;
    // Set before the callback is registered and before any input, so the first draw finds the id.
    drawn.closeId = id;
    X_SetDrawFun(id, &Drawn::On, &drawn);
    // The results are ignored on purpose: the player may close itself in the middle of this loop,
    // and later inputs are then refused.
    for (const std::string& unit : units) X_VideoInputData(id, unit.data(), int(unit.size()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            // Held for one look at a time and released before the sleep, because the callback
            // needs the same lock to store its result.
            std::lock_guard<std::mutex> guard(drawn.lock);
            if (drawn.closeResult == 0) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the close from the callback";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // From here on the id is unknown, so further input is refused just as for a player closed by
    // the test.
    EXPECT_EQ(-1, X_VideoInputData(id, units[0].data(), int(units[0].size())));
    // Leaves time for a late draw to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(drawn.Draws(), 1);
    // The callback's close was the real one, so closing again must fail.
    EXPECT_EQ(-1, X_VideoClose(id));
}

}  // namespace
