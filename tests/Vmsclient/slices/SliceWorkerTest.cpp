// The slice worker with YV12 pictures made here; ffprobe and ffmpeg read back the JPEG files.
#include "SliceWorker.h"
#include "VmsclientError.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The plug-in's frame record.
struct FrameInfo {
    // The tests set only the size and a rate of 25; stamp and type stay 0, since time stamps reach
    // the worker separately through AddTimeStamp.
    int32_t width, height, stamp, type, frameRate;
};

// Held as int so that values such as 240 stay positive; Yv12 narrows them to char only when it
// writes the planes.
struct Yuv {
    int y, u, v;
};
// BT.601 studio-range primaries.
constexpr Yuv kRed{81, 90, 240};
constexpr Yuv kBlue{41, 240, 110};

// A YV12 picture (luma, then V, then U), upper half one colour, lower half the other.
std::string Yv12(int width, int height, Yuv top, Yuv bottom) {
    // Half sizes round down, so an odd picture gets smaller chroma planes: 7x5 has 35 luma bytes
    // and 3 * 2 = 6 bytes per chroma plane, 47 in all.
    const size_t pixels = size_t(width) * height, chroma = size_t(width / 2) * (height / 2);
    std::string frame(pixels + 2 * chroma, '\0');
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            frame[size_t(row) * width + x] = char(row < height / 2 ? top.y : bottom.y);
    for (int row = 0; row < height / 2; ++row)
        for (int x = 0; x < width / 2; ++x) {
            // One chroma row covers two luma rows, so the colour changes at a quarter of the
            // height. At height 48 that is chroma row 12, which lies under luma row 24.
            const Yuv& c = row < height / 4 ? top : bottom;
            // V goes straight after the luma and U one plane later. Swapping the two offsets would
            // exchange the red and blue differences and break the colour checks.
            frame[pixels + size_t(row) * (width / 2) + x] = char(c.v);
            frame[pixels + chroma + size_t(row) * (width / 2) + x] = char(c.u);
        }
    return frame;
}

// Hands over one picture the way a decoder callback would. The record lives only for this call,
// and many callers pass a temporary frame that is gone once their statement ends, while conversion
// runs on the worker's thread.
void Push(CSliceWorker& worker, const std::string& frame, int width, int height) {
    const FrameInfo info{width, height, 0, 0, 25};
    worker.PushFrame(frame.data(), int(frame.size()), &info);
}

// Polls because slices appear on another thread. The condition is tested before the clock, so one
// that already holds returns true at once, and false means it still failed after the deadline.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Cuts off fractions of a millisecond, so a wait of 2999.9 ms counts as 2999; this matters where
// tests compare with 3000.
int ElapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// "2017-01-13_15-54-26" of t in local time.
std::string LocalText(time_t t) {
    struct tm parts {};
    // The text depends on the machine's time zone, so tests build the expected file names here
    // instead of writing them out.
    localtime_r(&t, &parts);
    char text[64];
    strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &parts);
    return text;
}

// True for folders as well as files, because only the success of stat counts.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

using zvtest::ThreadCount;

// "codec_name,width,height" of the file's picture stream.
std::string Probe(const std::string& path) {
    // With p=0 the csv writer leaves out the section name, so the output is just "mjpeg,64,48" and
    // a line end, which is trimmed below to allow a plain comparison.
    auto r = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height", "-of", "csv=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

// The picture decoded by ffmpeg as packed R, G, B, top row first.
std::string DecodeRgb(const std::string& path) {
    auto r =
        zvtest::RunProcess({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // A non-fatal check, because GoogleTest's ASSERT macros return without a value and can't be
    // used in a function that returns a string.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Checks one pixel in each half, an eighth of the height from the outer edge. At height 48 these
// are rows 6 and 41, well away from the border at row 24 where JPEG and scaling mix the colours.
void ExpectRedOverBlue(const std::string& path, int width, int height) {
    SCOPED_TRACE(path);
    const std::string rgb = DecodeRgb(path);
    // Must be fatal: the lookups below index the string directly and would run past its end if
    // decoding gave too little. It leaves only this helper, and the calling test goes on.
    ASSERT_EQ(rgb.size(), size_t(width) * height * 3);
    // The cast to unsigned char comes first, as a plain char may be signed and would turn 255 into
    // -1.
    auto at = [&](int x, int y, int c) { return int((unsigned char)rgb[(size_t(y) * width + x) * 3 + c]); };
    const int x = width / 2, top = height / 8, bottom = height - 1 - height / 8;
    // The limits leave 35 levels of room at either end, since JPEG and the colour conversion don't
    // return exactly 255 or 0.
    EXPECT_GT(at(x, top, 0), 220);
    EXPECT_LT(at(x, top, 1), 35);
    EXPECT_LT(at(x, top, 2), 35);
    EXPECT_LT(at(x, bottom, 0), 35);
    EXPECT_LT(at(x, bottom, 1), 35);
    EXPECT_GT(at(x, bottom, 2), 220);
}

// Wraps GetPage so that the returned vector holds just the delivered entries. The buffer has at
// least one entry, so its pointer is valid even for size 0, and a count left at -1 gives an empty
// page.
std::vector<SliceEntry> Page(CSliceWorker& worker, int first, int size, int* result) {
    std::vector<SliceEntry> out(size > 0 ? size_t(size) : 1);
    int count = -1;
    *result = worker.GetPage(first, size, out.data(), &count);
    out.resize(count > 0 ? size_t(count) : 0);
    return out;
}

// GoogleTest builds a new fixture for each test, so every test begins with its own folder and a
// worker that hasn't been started.
class SliceWorkerTest : public ::testing::Test {
protected:
    std::string Prefix() const { return dir.path() + "/slices/"; }
    // Pushes n small pictures, each after its time stamp, and waits until each became a slice.
    void AddSlices(int n, uint32_t firstTime = 1484294066) {
        // Waiting for each slice before the next push keeps the queue short, so no frame is
        // dropped however large n is. The worker must already be started, or the first wait times
        // out.
        for (int i = 0; i < n; ++i) {
            const int before = worker.SliceCount();
            worker.AddTimeStamp(firstTime + uint32_t(i));
            Push(worker, Yv12(16, 16, kRed, kBlue), 16, 16);
            ASSERT_TRUE(WaitFor([&] { return worker.SliceCount() == before + 1; }));
        }
    }

    // Declared before the worker on purpose: members are destroyed in reverse order, so the worker
    // is gone before the folder it writes to.
    zvtest::TempDir dir;
    CSliceWorker worker;
};

TEST_F(SliceWorkerTest, FirstSliceIsNamedByPrefixNumberAndTime) {
    const uint32_t t = 1484294066;
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    worker.AddTimeStamp(t);
    Push(worker, Yv12(64, 48, kRed, kBlue), 64, 48);
    ASSERT_TRUE(WaitFor([&] { return worker.SliceCount() == 1; }));
    // With the stream ended, the request for five entries below returns the single slice at once
    // instead of waiting for four more.
    worker.SetStreamEnded(true);

    int result = 0;
    const auto page = Page(worker, 1, 5, &result);
    EXPECT_EQ(result, 10032);
    ASSERT_EQ(page.size(), 1u);
    // File numbers count from 0 while page indexes count from 1, so the slice with index 1 is the
    // file starting "0_".
    const std::string base = Prefix() + "0_" + LocalText(t);
    EXPECT_EQ(page[0].index, 1);
    EXPECT_EQ(uint32_t(page[0].timeStamp), t);
    EXPECT_EQ(std::string(page[0].path), base + "_small.JPG");

    EXPECT_EQ(Probe(base + ".JPG"), "mjpeg,64,48");
    // The small picture is 176x144 whatever the source size, so the proportions may change: 64x48
    // is 4:3, 176x144 is 11:9.
    EXPECT_EQ(Probe(base + "_small.JPG"), "mjpeg,176,144");
    ExpectRedOverBlue(base + ".JPG", 64, 48);
    ExpectRedOverBlue(base + "_small.JPG", 176, 144);
    worker.Stop(true);
}

TEST_F(SliceWorkerTest, ColoursAgreeWithFfmpegsConversion) {
    // Smooth ramps in all three planes, so that JPEG's loss stays small.
    const int width = 320, height = 240;
    // Both sides are even, so a quarter of the pixels is exactly one chroma plane: 160 * 120 =
    // 19200.
    const size_t pixels = size_t(width) * height, chroma = pixels / 4;
    std::string yv12(pixels + 2 * chroma, '\0'), i420(yv12.size(), '\0');
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) yv12[size_t(row) * width + x] = char(16 + x * 219 / width);
    for (int row = 0; row < height / 2; ++row)
        for (int x = 0; x < width / 2; ++x) {
            const size_t at = size_t(row) * (width / 2) + x;
            // The ramps stay in studio range: luma runs from 16 to 234, V from 16 to 238 and U
            // from 240 down to 18. V varies by row and U by column, so exchanged planes would
            // show.
            yv12[pixels + at] = char(16 + row * 224 / (height / 2));         // V
            yv12[pixels + chroma + at] = char(240 - x * 224 / (width / 2));  // U
        }
    std::copy(yv12.begin(), yv12.begin() + pixels, i420.begin());
    // ffmpeg's yuv420p expects U before V, the reverse of YV12, so the reference input needs the
    // two planes swapped.
    std::copy(yv12.begin() + pixels + chroma, yv12.end(), i420.begin() + pixels);  // U first
    std::copy(yv12.begin() + pixels, yv12.begin() + pixels + chroma, i420.begin() + pixels + chroma);
    zvtest::WriteFile(dir.File("frame.yuv"), i420);
    auto ref =
        zvtest::RunProcess({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "320x240",
                            "-i", dir.File("frame.yuv"), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(ref.exitCode, 0) << ref.err;
    ASSERT_EQ(ref.out.size(), pixels * 3);

    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    Push(worker, yv12, width, height);
    ASSERT_TRUE(WaitFor([&] { return worker.SliceCount() == 1; }));
    // No time stamp was added, so the file name carries the text of time 0.
    const std::string ours = DecodeRgb(Prefix() + "0_" + LocalText(0) + ".JPG");
    ASSERT_EQ(ours.size(), ref.out.size());
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        sum += std::abs(int((unsigned char)ours[i]) - int((unsigned char)ref.out[i]));
    // An average over all channel bytes, because JPEG may move single pixels further than the
    // conversion itself does.
    EXPECT_LT(sum / double(ours.size()), 4.0);
}

TEST_F(SliceWorkerTest, ConversionMatchesFfmpegWithinTwoPerChannel) {
    // The conversion itself, before JPEG: full-range ramps, then random pictures.
    const int width = 64, height = 48;
    const size_t pixels = size_t(width) * height, chroma = pixels / 4;
    std::vector<std::string> frames;
    std::string ramps(pixels + 2 * chroma, '\0');
    // Since 7 is odd, any 256 bytes in a row take every value from 0 to 255 once, including values
    // outside the studio range, which test the clamping.
    for (size_t i = 0; i < ramps.size(); ++i) ramps[i] = char(i * 7 % 256);
    frames.push_back(ramps);
    // A fixed seed makes the random pictures the same on each run with the same C library, so a
    // failure can be repeated.
    srand(7);
    for (int k = 0; k < 2; ++k) {
        std::string random(ramps.size(), '\0');
        for (char& c : random) c = char(rand() % 256);
        frames.push_back(random);
    }
    for (const std::string& yv12 : frames) {
        std::string i420(yv12.substr(0, pixels));
        i420 += yv12.substr(pixels + chroma, chroma);  // U
        i420 += yv12.substr(pixels, chroma);           // V
        zvtest::WriteFile(dir.File("frame.yuv"), i420);
        auto ref = zvtest::RunProcess({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                                       "64x48", "-i", dir.File("frame.yuv"), "-f", "rawvideo", "-pix_fmt",
                                       "rgb24", "-"});
        ASSERT_EQ(ref.exitCode, 0) << ref.err;
        ASSERT_EQ(ref.out.size(), pixels * 3);
        std::string ours(pixels * 3, '\0');
        // Called straight on the test's thread; the worker is never started here, so neither queue
        // nor JPEG takes part in the result.
        worker.ToRgb(reinterpret_cast<const uint8_t*>(yv12.data()), width, height,
                     reinterpret_cast<uint8_t*>(ours.data()));
        // Here the largest difference counts, not the average, so one badly clamped pixel fails
        // the test.
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(int((unsigned char)ours[i]) - int((unsigned char)ref.out[i])));
        EXPECT_LE(worst, 2);
    }
}

TEST_F(SliceWorkerTest, OnlyPicturesThatFitTheBuffersAreConverted) {
    // Each refused row breaks one thing at a time: -64x48 comes with the full 4608 bytes of a
    // 64x48 picture, and the row with kBufferSize + 1 has a valid size but one byte too many.
    struct Case {
        int width, height;
        size_t length;  // 0: the picture's own size
        bool converted;
    } cases[] = {
        {1920, 1080, 0, true},
        {2560, 1440, 0, false},
        {1080, 1920, 0, true},
        {-64, 48, 64 * 48 * 3 / 2, false},
        {64, 0, 64 * 3 / 2, false},
        {64, 48, CSliceWorker::kBufferSize + 1, false},
        {7, 5, 0, true},  // odd sizes stay inside the planes
    };
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    uint32_t t = 1484294066;
    int slices = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::string frame;
        if (c.length)
            frame.assign(c.length, char(128));
        else
            frame = Yv12(c.width, c.height, kRed, kBlue);
        // Picture and marker each get their own time stamp, so after both pushes the picture's is
        // t - 1 and the marker's is t.
        worker.AddTimeStamp(++t);
        Push(worker, frame, c.width, c.height);
        // A marker behind it: once it is a slice, the picture before it was handled.
        worker.AddTimeStamp(++t);
        Push(worker, Yv12(16, 16, kRed, kBlue), 16, 16);
        // A converted picture adds two slices with its marker, a refused one only the marker.
        // After the first three rows the total is 2, 3 and then 5.
        slices += c.converted ? 2 : 1;
        ASSERT_TRUE(WaitFor([&] { return worker.SliceCount() == slices; }));
        if (!c.converted) continue;
        int result = 0;
        // The marker is the newest slice, so the picture under test is the one before it: with 5
        // slices, index 4.
        const auto page = Page(worker, slices - 1, 1, &result);
        ASSERT_EQ(page.size(), 1u);
        EXPECT_EQ(uint32_t(page[0].timeStamp), t - 1);
        std::string picture = page[0].path;
        // "_small.JPG" has 10 characters; replacing them with ".JPG" gives the path of the
        // full-size picture.
        picture.replace(picture.size() - 10, 10, ".JPG");
        EXPECT_EQ(Probe(picture), "mjpeg," + std::to_string(c.width) + "," + std::to_string(c.height));
        EXPECT_EQ(Probe(page[0].path), "mjpeg,176,144");
    }
}

TEST_F(SliceWorkerTest, TwentySixthQueuedFrameDropsTheOldest) {
    // Before Start no thread takes frames, so all 26 wait in the queue.
    std::vector<uint32_t> times;
    for (int i = 0; i < 26; ++i) {
        // Times one minute apart let each slice be traced back to the frame it came from.
        times.push_back(1500000000u + 60u * uint32_t(i));
        worker.AddTimeStamp(times.back());
        Push(worker, Yv12(16, 16, kRed, kBlue), 16, 16);
    }
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    ASSERT_TRUE(WaitFor([&] { return worker.SliceCount() == 25; }));
    worker.SetStreamEnded(true);
    int result = 0;
    const auto page = Page(worker, 1, 30, &result);
    EXPECT_EQ(result, 10032);
    ASSERT_EQ(page.size(), 25u);
    for (size_t i = 0; i < page.size(); ++i) {
        EXPECT_EQ(page[i].index, int(i + 1));
        // The dropped frame took its time stamp with it. The first entry therefore has times[1],
        // 1500000060; if only the picture had gone, every later slice would carry the time of the
        // frame before it.
        EXPECT_EQ(uint32_t(page[i].timeStamp), times[i + 1]);
    }
}

TEST_F(SliceWorkerTest, PictureWithoutTimeStampGetsZero) {
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    worker.AddTimeStamp(1484294066);
    Push(worker, Yv12(16, 16, kRed, kBlue), 16, 16);
    Push(worker, Yv12(16, 16, kRed, kBlue), 16, 16);  // no second time stamp
    ASSERT_TRUE(WaitFor([&] { return worker.SliceCount() == 2; }));
    int result = 0;
    const auto page = Page(worker, 2, 1, &result);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].timeStamp, 0);
    // The second picture doesn't reuse the first one's time: both the entry and the file name fall
    // back to 0, and the number 1 still keeps the name unique.
    EXPECT_EQ(std::string(page[0].path), Prefix() + "1_" + LocalText(0) + "_small.JPG");
}

TEST_F(SliceWorkerTest, PagesOfWrittenSlices) {
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    SliceEntry entry{};
    int count = 0;
    // Indexes start at 1, so 0 and negative values are refused, as is a missing entry buffer.
    // GetPage is called directly because Page always supplies a buffer.
    EXPECT_EQ(worker.GetPage(0, 5, &entry, &count), 10013);
    EXPECT_EQ(worker.GetPage(-3, 5, &entry, &count), 10013);
    EXPECT_EQ(worker.GetPage(1, 5, nullptr, &count), 10013);

    AddSlices(5);
    int result = -1;
    auto begin = Clock::now();
    auto page = Page(worker, 1, 5, &result);
    EXPECT_LT(ElapsedMs(begin), 1000);  // a full page does not wait
    EXPECT_EQ(result, 0);
    ASSERT_EQ(page.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(page[i].index, i + 1);

    // A page that ends exactly at the newest slice, index 5, is full as well.
    page = Page(worker, 4, 2, &result);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].index, 4);
    EXPECT_EQ(page[1].index, 5);
}

TEST_F(SliceWorkerTest, EndedStreamReturnsWhatExists) {
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    AddSlices(3);
    worker.SetStreamEnded(true);
    // With three slices, a page from 3 has one entry, while pages from 4, just past the end, and
    // from 9 are empty. All give the same result code, so an empty page is no error here.
    struct Case {
        int first, size;
        size_t count;
    } cases[] = {{1, 5, 3}, {3, 5, 1}, {4, 5, 0}, {9, 5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        int result = 0;
        const auto begin = Clock::now();
        const auto page = Page(worker, c.first, c.size, &result);
        EXPECT_LT(ElapsedMs(begin), 1000);
        EXPECT_EQ(result, 10032);
        EXPECT_EQ(page.size(), c.count);
    }
}

// Pictures still queued when the stream ends become slices, and a page asked for then waits for
// them instead of answering that slicing is over without them. Queued before the worker starts, so
// that none is a slice yet when the page is asked for.
TEST_F(SliceWorkerTest, PicturesQueuedWhenTheStreamEndsStillComeInThePage) {
    struct Case {
        int first;
        size_t count;
    } cases[] = {{1, 3}, {3, 1}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // A new worker per case starts numbering at 1 again and has all three pictures still
        // queued. The last case asks for index 4, which never comes, and must end with an empty
        // page.
        CSliceWorker fresh;
        for (int i = 0; i < 3; ++i) {
            fresh.AddTimeStamp(1484294066u + uint32_t(i));
            Push(fresh, Yv12(16, 16, kRed, kBlue), 16, 16);
        }
        ASSERT_TRUE(fresh.Start(Prefix().c_str()));
        fresh.SetStreamEnded(true);
        int result = 0;
        const auto page = Page(fresh, c.first, 5, &result);
        EXPECT_EQ(result, VMS_SLICE_FINISHED);
        ASSERT_EQ(page.size(), c.count);
        for (size_t i = 0; i < page.size(); ++i) EXPECT_EQ(page[i].index, c.first + int(i));
        fresh.Stop(true);
    }
}

// A page asked for before its slices exist waits, and wakes as soon as its last slice is written or
// the stream ends, before its own three seconds run out. Whether a page woke is told by that alone:
// a page whose wait ran out took three seconds or more. On a busy machine the worker can take longer
// to write a slice than the page waits, or the stream can end before the page looks; such a try
// shows no waking, and the next one tries again.
TEST_F(SliceWorkerTest, WaitingPageWakesWhenItFillsOrTheStreamEnds) {
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    AddSlices(1);  // the first picture also sets up the worker's scaler and buffers
    constexpr int kTries = 10;
    uint32_t nextTime = 1484294067;
    bool woke = false;
    // The frame is queued just before its page is asked for: the page waits for the worker alone.
    for (int i = 0; i < kTries && !woke; ++i) {
        SCOPED_TRACE("fill, try " + std::to_string(i));
        const int slices = worker.SliceCount();
        worker.AddTimeStamp(nextTime++);
        Push(worker, Yv12(16, 16, kRed, kBlue), 16, 16);
        // If the slice was already there before the page was asked for, the page had nothing to
        // wait for and a quick answer proves nothing.
        const bool waits = worker.SliceCount() == slices;
        int result = -1;
        const auto begin = Clock::now();
        const auto page = Page(worker, slices + 1, 1, &result);
        const int waited = ElapsedMs(begin);
        EXPECT_EQ(result, 0);
        if (page.empty()) {
            EXPECT_GE(waited, 3000) << "a page came back short before its wait ran out";
            // Lets the late slice arrive before the next try reads SliceCount; otherwise that try
            // would ask for an index already on its way.
            ASSERT_TRUE(WaitFor([&] { return worker.SliceCount() == slices + 1; }));
            continue;
        }
        ASSERT_EQ(page.size(), 1u);
        EXPECT_EQ(page[0].index, slices + 1);
        woke = waits && waited < 3000;
    }
    EXPECT_TRUE(woke) << "no waiting page woke when its slice was written";

    // Every time stamp has its slice; the stream ends while a page waits for more.
    woke = false;
    for (int i = 0; i < kTries && !woke; ++i) {
        SCOPED_TRACE("end, try " + std::to_string(i));
        // Clears the end flag that the previous try's thread had set, so that this page has a
        // reason to wait.
        worker.SetStreamEnded(false);
        const int slices = worker.SliceCount();
        // Ends the stream from a second thread, because this one is blocked inside GetPage. The
        // 100 ms give the page time to begin waiting.
        std::thread packets([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            worker.SetStreamEnded(true);
        });
        int result = -1;
        const auto begin = Clock::now();
        // Asks for five more entries than exist, so the page can't fill and only the stream's end
        // or the timeout can release it.
        const auto page = Page(worker, 1, slices + 5, &result);
        const int waited = ElapsedMs(begin);
        // Joined before any check, since destroying a thread that is still joinable would
        // terminate the whole test program.
        packets.join();
        EXPECT_EQ(page.size(), size_t(slices));
        if (result == 0) {
            EXPECT_GE(waited, 3000) << "a page came back before the stream ended or its wait ran out";
            continue;
        }
        EXPECT_EQ(result, VMS_SLICE_FINISHED);
        woke = waited < 3000;
    }
    EXPECT_TRUE(woke) << "no waiting page woke when the stream ended";
}

TEST_F(SliceWorkerTest, IncompletePageComesAfterThreeSeconds) {
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    AddSlices(2);
    int result = -1;
    const auto begin = Clock::now();
    const auto page = Page(worker, 1, 5, &result);
    const int waited = ElapsedMs(begin);
    // The bounds leave 100 ms below and 1.5 s above the three seconds for timer differences and a
    // loaded machine.
    EXPECT_GE(waited, 2900);
    EXPECT_LT(waited, 4500);
    // A timeout alone isn't the end: the result stays 0 and the two existing slices are returned,
    // so the caller can ask again.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(page.size(), 2u);
}

TEST_F(SliceWorkerTest, StopDeletesOnlyItsOwnPicturesAndRestartsNumbering) {
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    zvtest::WriteFile(Prefix() + "keep.txt", "mine");
    ASSERT_EQ(mkdir((Prefix() + "sub").c_str(), 0755), 0);
    // Named like a slice but in a subfolder, so deleting by name pattern through the folder tree
    // would be caught.
    zvtest::WriteFile(Prefix() + "sub/0_old.JPG", "mine too");
    AddSlices(2);
    int result = 0;
    const auto page = Page(worker, 1, 2, &result);
    ASSERT_EQ(page.size(), 2u);
    std::vector<std::string> written;
    for (const auto& e : page) {
        std::string small = e.path;
        // The small path is stored before replace changes the string in place; the next line then
        // stores the full-size path, so both files of each slice are checked.
        written.push_back(small);
        written.push_back(small.replace(small.size() - 10, 10, ".JPG"));
    }
    for (const auto& f : written) ASSERT_TRUE(Exists(f)) << f;

    // Without joining, Stop still deletes the pictures and sets the count to 0, but the thread
    // lives on and IsRunning stays true.
    worker.Stop(false);
    for (const auto& f : written) EXPECT_FALSE(Exists(f)) << f;
    EXPECT_EQ(zvtest::ReadFile(Prefix() + "keep.txt"), "mine");
    EXPECT_EQ(zvtest::ReadFile(Prefix() + "sub/0_old.JPG"), "mine too");
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_EQ(worker.SliceCount(), 0);

    // Numbering and time stamps start again; the thread was kept.
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    AddSlices(1, 1600000000);
    const auto again = Page(worker, 1, 1, &result);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].index, 1);
    EXPECT_EQ(std::string(again[0].path), Prefix() + "0_" + LocalText(1600000000) + "_small.JPG");
    worker.Stop(true);
    EXPECT_FALSE(Exists(again[0].path));
    EXPECT_TRUE(Exists(Prefix() + "keep.txt"));
}

TEST_F(SliceWorkerTest, StopWithJoinLeavesNoThreadAndStartWorksAgain) {
    // Taken before Start, so the later comparisons show that the worker's thread has really gone
    // and not just that a flag was cleared.
    const int before = ThreadCount();
    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    EXPECT_TRUE(worker.IsRunning());
    AddSlices(1);
    worker.Stop(true);
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(ThreadCount(), before);

    ASSERT_TRUE(worker.Start(Prefix().c_str()));
    EXPECT_TRUE(worker.IsRunning());
    AddSlices(1);
    worker.Stop(true);
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(SliceWorkerTest, DestructionStopsABusyThread) {
    const int before = ThreadCount();
    {
        // The inner block ends the worker's life with no call to Stop. Up to ten frames of 3110400
        // bytes may still be queued or in work, and the destructor has to end the thread all the
        // same.
        CSliceWorker busy;
        ASSERT_TRUE(busy.Start(Prefix().c_str()));
        const std::string frame = Yv12(1920, 1080, kRed, kBlue);
        for (int i = 0; i < 10; ++i) Push(busy, frame, 1920, 1080);
    }
    EXPECT_EQ(ThreadCount(), before);
}

TEST_F(SliceWorkerTest, StartRefusesPrefixesWithoutAFolder) {
    // A plain file where a folder would be needed makes "plain/sub/" impossible to create,
    // whatever rights the test runs with.
    zvtest::WriteFile(dir.File("plain"), "x");
    EXPECT_FALSE(worker.Start(nullptr));
    EXPECT_FALSE(worker.Start(""));
    EXPECT_FALSE(worker.Start((dir.File("plain") + "/sub/").c_str()));
    EXPECT_FALSE(worker.IsRunning());

    // Separators from outside may be either kind.
    const std::string mixed = dir.path() + "\\win\\";
    ASSERT_TRUE(worker.Start(mixed.c_str()));
    // The worker keeps the prefix with forward slashes only, and the paths it returns in pages are
    // built the same way.
    EXPECT_EQ(worker.Prefix(), dir.path() + "/win/");
    AddSlices(1);
    int result = 0;
    const auto page = Page(worker, 1, 1, &result);
    ASSERT_EQ(page.size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this is a test for how the
    // path starts.
    EXPECT_EQ(std::string(page[0].path).rfind(dir.path() + "/win/0_", 0), 0u);
    EXPECT_TRUE(Exists(page[0].path));
}

}  // namespace
