// The test decoder plug-in, loaded from its sub-folder as the client core loads plug-ins, fed by
// the stream library and compared with ffmpeg's own decode.
#include "MediaFixture.h"
#include "VplugInterface.h"
#include "ZVGdi.h"
#include "vplug_test/VplugTestFrame.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <thread>

using namespace sstest;

namespace {

// Holds its own copy of the picture and its description, so the comparison can wait until the
// stream has been closed.
struct Frame {
    std::string yv12;
    VplugFrameInfo info{};
};

// Collects what one plug-in handle produces and serves as the user pointer of the stream, decode
// and draw callbacks. The table and handle are set before the stream opens and are read without
// the lock; the mutex guards the results that the callbacks write.
struct Feed {
    DEVICE_SDK_INTERFACE* table = nullptr;
    VplugHandle handle = VPLUG_INVALID_HANDLE;
    std::mutex mu;
    std::vector<Frame> frames;
    int exFrames = 0;
    int draws = 0;
    std::vector<HWND> drawnWindows;  // the window of each draw callback's DC
    int refused = 0;
    int headerType = -1;  // the stream type the header packet named
};

void OnDecoded(int, const char* frame, int size, const void* frameInfo, const int*, void* user, int) {
    auto* f = static_cast<Feed*>(user);
    std::lock_guard<std::mutex> lock(f->mu);
    f->frames.push_back({std::string(frame, size), *static_cast<const VplugFrameInfo*>(frameInfo)});
}

void OnDecodedEx(int, const char*, int, const void* frameInfo, void* user, int) {
    auto* info = static_cast<const VplugFrameInfo*>(frameInfo);
    auto* f = static_cast<Feed*>(user);
    std::lock_guard<std::mutex> lock(f->mu);
    // Counts a picture only when its description carries a real size, so an empty description
    // shows up as a count that is too low.
    f->exFrames += info->iWidth > 0 && info->iHeight > 0;
}

void OnDraw(VplugWindow, void* dc, void* user) {
    auto* f = static_cast<Feed*>(user);
    std::lock_guard<std::mutex> lock(f->mu);
    ++f->draws;
    // A draw without a DC still counts as a draw but adds no window, which lets a test tell
    // painted callbacks from unpainted ones.
    if (dc) f->drawnWindows.push_back(WindowFromDC(static_cast<HDC>(dc)));
}

// The packet kinds as the channels hand them to a plug-in.
void OnPacket(int, SS_PACKET_INFO info, const char* data, int length, void* user) {
    auto* f = static_cast<Feed*>(user);
    if (info.iKind == SS_PACKET_HEADER && length >= static_cast<int>(sizeof(SS_STREAM_HEADER))) {
        SS_STREAM_HEADER header;
        // The packet is a plain byte buffer with no promise of alignment, so the header is copied
        // out rather than read through a cast pointer. The length check above keeps the copy
        // within the packet.
        std::memcpy(&header, data, sizeof header);
        std::lock_guard<std::mutex> lock(f->mu);
        f->headerType = header.iVideoType;
    }
    // Key frames and other pictures both go in as stream data; only the header and audio have
    // kinds of their own.
    const int type = info.iKind == SS_PACKET_HEADER  ? VPLUG_DATA_HEADER
                     : info.iKind == SS_PACKET_AUDIO ? VPLUG_DATA_AUDIO
                                                     : VPLUG_DATA_STREAM;
    // The feed's mutex must be free here: the plug-in calls back while it handles the input, and
    // those callbacks lock the same mutex. Holding it across this call would deadlock.
    if (!f->table->InputDataBlocking(f->handle, reinterpret_cast<VplugWindow>(0x1234), type, data, length)) {
        std::lock_guard<std::mutex> lock(f->mu);
        ++f->refused;
    }
}

// Loads the plug-in afresh for each test, fills its function table and starts the VOD side that
// will feed it.
class VplugTestPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg missing";
        // RTLD_NOW resolves the plug-in's function symbols at once, so a missing one fails this
        // load rather than a later call. RTLD_LOCAL keeps its symbols from being used by libraries
        // loaded afterwards.
        module = dlopen(ZV_TEST_BIN_DIR "/Vplug_0Test/libVplug_Test.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto get = reinterpret_cast<GetSDKInterfaceFn>(dlsym(module, "GetSDKInterface"));
        ASSERT_NE(get, nullptr);
        // Entries that the plug-in does not fill must read as null; the table test relies on this
        // for Redraw and StartTalk.
        std::memset(&table, 0, sizeof table);
        get(&table);
        ASSERT_EQ(VODSInit(), SS_OK);
    }
    void TearDown() override {
        // The stream library stops first, because a stream still running would call through the
        // table into code that dlclose has unmapped.
        VODSUninit();
        if (module) dlclose(module);
    }

    // Streams the whole clip through the plug-in handle, as a recording the VOD side downloads.
    void Play(const std::string& clip, Feed& feed, int expectedType) {
        Recorder rec;
        // Each call registers its own recorder, so an end reported for an earlier clip cannot
        // satisfy the wait below.
        ASSERT_EQ(VODSSetExceptionCallback(&Recorder::OnException, &rec), SS_OK);
        ASSERT_TRUE(table.IsSupported(expectedType));
        int stream = 0;
        ASSERT_EQ(VODSOpen(clip.c_str(), VODS_MODE_DOWNLOAD, &stream, &OnPacket, &feed, nullptr), SS_OK);
        const VODS_PLAY_CTRL play{VODS_CTRL_PLAY, 0, 0};
        ASSERT_EQ(VODSPlayCtrl(stream, &play), SS_OK);  // a recording opens paused
        // The first exception, normally the end of the data, finishes the wait. Pictures are
        // counted right after the close, which relies on the blocking input having decoded each
        // packet before it returned.
        ASSERT_TRUE(rec.WaitFor([&] { return !rec.Exceptions().empty(); }));
        ASSERT_EQ(VODSClose(stream), SS_OK);
        std::lock_guard<std::mutex> lock(feed.mu);
        EXPECT_EQ(feed.headerType, expectedType);
    }

    void* module = nullptr;
    DEVICE_SDK_INTERFACE table;
    zvtest::TempDir dir;
};

TEST_F(VplugTestPlugin, FillsTheTableItDecodes) {
    EXPECT_EQ(table.typeCode, 99);
    // 17 and 16 are the stream types that the H.264 and MPEG-4 clips of the next test carry.
    EXPECT_TRUE(table.IsSupported(17));
    EXPECT_TRUE(table.IsSupported(16));
    EXPECT_FALSE(table.IsSupported(4105));
    EXPECT_FALSE(table.IsSupported(779));
    for (void* entry :
         {(void*)table.OpenPlay, (void*)table.OpenDecode, (void*)table.SetDecodeCallback,
          (void*)table.InputDataBlocking, (void*)table.InputData, (void*)table.Close, (void*)table.Snapshot,
          (void*)table.SetDecodeCallbackEx, (void*)table.MarkClosing, (void*)table.GetPictureSize, (void*)table.Unload})
        EXPECT_NE(entry, nullptr);
    EXPECT_EQ(table.Redraw, nullptr);
    EXPECT_EQ(table.StartTalk, nullptr);
}

TEST_F(VplugTestPlugin, DecodedPicturesAreFfmpegsDecodeInYv12) {
    // One case opens with a window value and a draw callback, the other only decodes; the latter
    // must therefore report no draws. The H.264 clip is made without B-frames, so decoding order
    // and display order agree.
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int streamType;
        bool window;
    } cases[] = {
        {"h264.mp4",
         {"-c:v", "libx264", "-bf", "0", "-g", "12", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         17,
         true},
        {"mpeg4.mkv", {"-c:v", "mpeg4", "-g", "12", "-c:a", "aac"}, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = MakeClip(dir, c.name, 2, c.codec);
        Feed feed;
        feed.table = &table;
        VplugOpenOptions options{&OnDraw, &feed, 0};
        feed.handle =
            c.window ? table.OpenPlay(reinterpret_cast<VplugWindow>(0x1234), &options) : table.OpenDecode();
        ASSERT_NE(feed.handle, -1);
        // Both callbacks are set before the stream starts, otherwise the first pictures would be
        // missing from the counts.
        ASSERT_TRUE(table.SetDecodeCallback(feed.handle, &OnDecoded, &feed));
        ASSERT_TRUE(table.SetDecodeCallbackEx(feed.handle, &OnDecodedEx, &feed));
        Play(clip, feed, c.streamType);

        // The passthrough mode writes each decoded picture once; a constant-rate mode could repeat
        // or drop some and shift the comparison.
        auto raw = zvtest::RunProcess({"ffmpeg", "-v", "error", "-i", clip, "-fps_mode", "passthrough", "-f",
                                       "rawvideo", "-pix_fmt", "yuv420p", "-"});
        ASSERT_EQ(raw.exitCode, 0) << raw.err;
        // One picture takes 76800 + 2 * 19200 = 115200 bytes, and 2 s at 25 fps make the 50
        // pictures expected below.
        const size_t ySize = 320 * 240, cSize = 160 * 120, frameSize = ySize + 2 * cSize;
        ASSERT_EQ(raw.out.size() % frameSize, 0u);
        const size_t count = raw.out.size() / frameSize;
        ASSERT_EQ(count, 50u);
        // The stream is closed: nothing writes the feed any more.
        std::unique_lock<std::mutex> lock(feed.mu);
        EXPECT_EQ(feed.refused, 0);
        ASSERT_EQ(feed.frames.size(), count);
        EXPECT_EQ(feed.exFrames, static_cast<int>(count));
        EXPECT_EQ(feed.draws, c.window ? static_cast<int>(count) : 0);
        for (size_t i = 0; i < count; ++i) {
            const Frame& f = feed.frames[i];
            ASSERT_EQ(f.info.iWidth, 320);
            ASSERT_EQ(f.info.iHeight, 240);
            EXPECT_EQ(f.info.iType, VPLUG_FRAME_YV12);
            EXPECT_EQ(f.info.iFrameNum, static_cast<int>(i));
            ASSERT_EQ(f.yv12.size(), frameSize);
            const char* ref = raw.out.data() + i * frameSize;
            EXPECT_EQ(std::memcmp(f.yv12.data(), ref, ySize), 0) << "Y of picture " << i;
            // The chroma planes are in opposite order: YV12 has V before U, ffmpeg's yuv420p has U
            // before V. V thus starts at byte 76800 of the plug-in's picture and at 96000 of the
            // reference, and U the other way round.
            EXPECT_EQ(std::memcmp(f.yv12.data() + ySize, ref + ySize + cSize, cSize), 0)
                << "V of picture " << i;
            EXPECT_EQ(std::memcmp(f.yv12.data() + ySize + cSize, ref + ySize, cSize), 0)
                << "U of picture " << i;
        }
        lock.unlock();  // the plug-in takes its own lock, then ours in the callbacks
        int w = 0, h = 0;
        EXPECT_TRUE(table.GetPictureSize(feed.handle, &w, &h));
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        EXPECT_TRUE(table.Close(feed.handle));
        // The handle is gone after the first close, so a second one has to report failure.
        EXPECT_FALSE(table.Close(feed.handle));
    }
}

// Paints nothing itself, and the class has no background brush, so the colours read back from the
// pane come from the plug-in's painting.
LRESULT CALLBACK PaneProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(VplugTestPlugin, PaintsEachPictureOverItsWindowsClientArea) {
    const std::string clip = dir.File("blue.mp4");
    const std::string video = "color=c=blue:size=320x240:rate=25:duration=1";
    const std::string audio = "sine=frequency=440:duration=1";
    auto made = zvtest::RunProcess(
        {"ffmpeg", "-v",   "error",   "-y",  "-f", "lavfi",    "-i",      video,  "-f",  "lavfi",     "-i",
         audio,    "-c:v", "libx264", "-bf", "0",  "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &PaneProc;
    wc.lpszClassName = L"VplugTestPane";
    RegisterClassExW(&wc);
    // Not the picture's size nor its aspect: the picture is scaled to fill it.
    HWND pane = CreateWindowExW(0, L"VplugTestPane", L"", WS_POPUP | WS_VISIBLE, 0, 0, 203, 77, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(pane, nullptr);
    // A hidden window gets no picture; its draw callbacks still come, without a DC.
    HWND hidden = CreateWindowExW(0, L"VplugTestPane", L"", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(hidden, nullptr);
    Feed unseen;
    unseen.table = &table;
    VplugOpenOptions hiddenOptions{&OnDraw, &unseen, 0};
    unseen.handle = table.OpenPlay(reinterpret_cast<VplugWindow>(hidden), &hiddenOptions);
    ASSERT_NE(unseen.handle, -1);
    Play(clip, unseen, 17);
    {
        std::lock_guard<std::mutex> lock(unseen.mu);
        // 1 s at 25 fps gives 25 pictures, each with its draw callback even though nothing is
        // visible.
        EXPECT_EQ(unseen.draws, 25);
        EXPECT_TRUE(unseen.drawnWindows.empty());
    }
    // The handle is closed before its window is destroyed, so the plug-in is not left with a
    // window that no longer exists.
    EXPECT_TRUE(table.Close(unseen.handle));
    EXPECT_TRUE(DestroyWindow(hidden));
    Feed feed;
    feed.table = &table;
    VplugOpenOptions options{&OnDraw, &feed, 0};
    feed.handle = table.OpenPlay(reinterpret_cast<VplugWindow>(pane), &options);
    ASSERT_NE(feed.handle, -1);
    Play(clip, feed, 17);
    {
        std::lock_guard<std::mutex> lock(feed.mu);
        EXPECT_EQ(feed.draws, 25);
        // OnDraw stores a window only for a non-null DC, so 25 entries mean that no draw came
        // without one.
        ASSERT_EQ(feed.drawnWindows.size(), 25u) << "each draw callback gets the painted DC";
        for (HWND w : feed.drawnWindows) EXPECT_EQ(w, pane);
    }
    HDC dc = GetDC(pane);
    ASSERT_NE(dc, nullptr);
    // The borderless popup has a client area of 203 by 77. The points are its first pixel, its
    // middle and its last pixel, so a picture that was not stretched to the far corner would fail
    // at 202,76.
    for (POINT p : {POINT{0, 0}, POINT{101, 38}, POINT{202, 76}}) {
        const COLORREF c = GetPixel(dc, p.x, p.y);
        SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
        // Pure blue is 0,0,255, but the conversion to YUV and the lossy encoding shift it a
        // little; 24 steps are allowed per channel, hence 231 for blue.
        EXPECT_LE(GetRValue(c), 24);
        EXPECT_LE(GetGValue(c), 24);
        EXPECT_GE(GetBValue(c), 231);
    }
    ReleaseDC(pane, dc);
    EXPECT_TRUE(table.Close(feed.handle));
    EXPECT_TRUE(DestroyWindow(pane));
}

TEST_F(VplugTestPlugin, SnapshotIsAJpegOfTheLastPicture) {
    const std::string clip = MakeH264Clip(dir, 2);
    Feed feed;
    feed.table = &table;
    // Opened with neither window nor draw callback: a snapshot has to work from the decoded
    // picture alone.
    feed.handle = table.OpenPlay(nullptr, nullptr);
    ASSERT_NE(feed.handle, -1);
    const std::string early = dir.File("early.jpg");
    EXPECT_FALSE(table.Snapshot(feed.handle, early.c_str())) << "no picture yet";
    Play(clip, feed, 17);
    const std::string path = dir.File("snap.jpg");
    ASSERT_TRUE(table.Snapshot(feed.handle, path.c_str()));
    auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-show_entries",
                                     "stream=codec_name,width,height", "-of", "csv=p=0", path});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    // ffprobe names the codec of a JPEG file mjpeg; the size must be that of the clip.
    EXPECT_EQ(probe.out, "mjpeg,320,240\n");
    // A picture is available by now, so this refusal comes from the folder that does not exist.
    EXPECT_FALSE(table.Snapshot(feed.handle, dir.File("no/such/folder.jpg").c_str()));
    table.Close(feed.handle);
}

TEST_F(VplugTestPlugin, BadInputIsRefusedWithoutHarm) {
    const VplugHandle handle = table.OpenDecode();
    ASSERT_NE(handle, -1);
    const char junk[64] = {1, 2, 3};
    EXPECT_FALSE(table.InputData(handle, VPLUG_DATA_STREAM, junk, sizeof junk, nullptr, nullptr))
        << "before a header";
    EXPECT_FALSE(table.InputData(handle, VPLUG_DATA_HEADER, junk, sizeof junk, nullptr, nullptr))
        << "bad magic";
    SS_STREAM_HEADER h{};
    // The magic is right from here on, so the refusals that follow have to come from the other
    // fields.
    std::memcpy(h.szMagic, SS_STREAM_HEADER_MAGIC, 4);
    h.iVideoType = 17;
    // 1 << 30 asks for 1073741824 extra bytes while the call passes just the size of the
    // structure.
    h.iVideoExtraSize = 1 << 30;  // claims more than it holds
    h.iHeaderSize = sizeof h;
    EXPECT_FALSE(table.InputData(handle, VPLUG_DATA_HEADER, reinterpret_cast<const char*>(&h), sizeof h,
                                 nullptr, nullptr));
    // The size is put right again so that the stream type, which IsSupported refuses as well, is
    // the one thing wrong.
    h.iVideoExtraSize = 0;
    h.iVideoType = 4105;
    EXPECT_FALSE(table.InputData(handle, VPLUG_DATA_HEADER, reinterpret_cast<const char*>(&h), sizeof h,
                                 nullptr, nullptr));
    EXPECT_FALSE(table.InputData(handle, VPLUG_DATA_STREAM, nullptr, 10, nullptr, nullptr));
    EXPECT_TRUE(table.MarkClosing(handle));
    // With a supported type and no extra bytes claimed, the mark set above is what must make the
    // plug-in refuse this header.
    h.iVideoType = 17;
    EXPECT_FALSE(table.InputData(handle, VPLUG_DATA_HEADER, reinterpret_cast<const char*>(&h), sizeof h,
                                 nullptr, nullptr))
        << "a closing handle takes nothing";
    EXPECT_TRUE(table.Close(handle));
    // The number now names a closed handle; input and snapshot must fail on it rather than reach
    // freed state.
    EXPECT_FALSE(table.InputData(handle, VPLUG_DATA_STREAM, junk, sizeof junk, nullptr, nullptr));
    EXPECT_FALSE(table.Snapshot(handle, dir.File("x.jpg").c_str()));
}

}  // namespace
