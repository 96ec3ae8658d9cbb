// The JPEG writer against ffprobe and ffmpeg, which read back what it wrote.
#include "Stillpress.h"
#include "picture_targets.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// "codec_name,width,height" of the file's one picture stream.
std::string Probe(const std::string& path) {
    // The csv=p=0 form leaves out the section name, so a 64 by 48 JPEG reads as "mjpeg,64,48" once
    // the loop below has cut the line end.
    auto r = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_name,width,height", "-of", "csv=p=0", path});
    // ASSERT_EQ needs a function returning void, so a failed run is only recorded here and the
    // caller still gets whatever was printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

// The picture decoded by ffmpeg as packed R, G, B rows, top row first.
std::string DecodeRgb(const std::string& path) {
    // Raw video on standard output has no header or row padding, so a good decode is exactly width
    // * height * 3 bytes.
    auto r =
        zvtest::RunProcess({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Any stat failure counts as absent, and a folder counts as present.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Upper half red, lower half blue, in memory order (first row first).
std::vector<unsigned char> RedOverBlue(int width, int height) {
    // The buffer starts zeroed, so green is never written below and stays 0. Casting width first
    // makes the whole product size_t.
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = y < height / 2 ? 255 : 0;
            p[2] = y < height / 2 ? 0 : 255;
        }
    return rgb;
}

struct Rgb {
    int r, g, b;
};
// No bounds check: the caller compares the buffer's size first. At width 64, pixel (32, 4) starts
// at byte (4 * 64 + 32) * 3 = 864. Without the unsigned char casts, 255 would read as -1 where
// char is signed.
Rgb PixelAt(const std::string& rgb, int width, int x, int y) {
    const size_t at = (size_t(y) * width + x) * 3;
    return {(unsigned char)rgb[at], (unsigned char)rgb[at + 1], (unsigned char)rgb[at + 2]};
}

}  // namespace

TEST(Stillpress, RowOrderFollowsTheFifthArgument) {
    zvtest::TempDir dir;
    const int width = 64, height = 48;
    const auto rgb = RedOverBlue(width, height);
    struct Case {
        int topDown;
        bool redOnTop;
    } cases[] = {{1, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topDown);
        const std::string path = dir.File("rows" + std::to_string(c.topDown) + ".JPG");
        CStillpress writer;
        ASSERT_NE(writer.RGBToJpegFile(path.c_str(), rgb.data(), width, height, c.topDown, 80), 0);
        EXPECT_EQ(Probe(path), "mjpeg,64,48");
        const std::string decoded = DecodeRgb(path);
        ASSERT_EQ(decoded.size(), rgb.size());
        // Rows 4 and 43 lie well inside the halves, which meet at row 24, so blur from the
        // compression at that edge or the border doesn't reach the samples.
        const Rgb top = PixelAt(decoded, width, width / 2, 4);
        const Rgb bottom = PixelAt(decoded, width, width / 2, height - 5);
        const Rgb red = c.redOnTop ? top : bottom;
        const Rgb blue = c.redOnTop ? bottom : top;
        // JPEG is lossy, so the limits leave about 25 levels of slack around 255 and 0.
        EXPECT_GT(red.r, 230);
        EXPECT_LT(red.b, 25);
        EXPECT_LT(blue.r, 25);
        EXPECT_GT(blue.b, 230);
    }
}

// 1x1 and 7x3 don't fill an 8x8 JPEG block, yet the file must state the true size, not a padded
// one. One writer takes all sizes, small to large, so state kept from an earlier picture would
// show.
TEST(Stillpress, OddSizesAndOneObjectForManyFiles) {
    zvtest::TempDir dir;
    CStillpress writer;
    const int sizes[][2] = {{1, 1}, {7, 3}, {176, 144}, {1920, 1080}};
    for (const auto& s : sizes) {
        std::vector<unsigned char> rgb(size_t(s[0]) * s[1] * 3, 128);
        const std::string path = dir.File(std::to_string(s[0]) + "x" + std::to_string(s[1]) + ".JPG");
        ASSERT_NE(writer.RGBToJpegFile(path.c_str(), rgb.data(), s[0], s[1], 1, 80), 0);
        EXPECT_EQ(Probe(path), "mjpeg," + std::to_string(s[0]) + "," + std::to_string(s[1]));
    }
}

TEST(Stillpress, QualityShapesTheFile) {
    zvtest::TempDir dir;
    // Noise, so that the quality decides the size.
    std::vector<unsigned char> rgb(320 * 240 * 3);
    unsigned seed = 1;
    // The fixed seed gives the same noise in every run, and unsigned overflow simply wraps. The
    // top byte is taken because the low bits of such a generator repeat quickly; the first value
    // is 1103527590 >> 24 = 65.
    for (auto& b : rgb) b = (unsigned char)((seed = seed * 1103515245u + 12345u) >> 24);
    CStillpress writer;
    ASSERT_NE(writer.RGBToJpegFile(dir.File("q10.JPG").c_str(), rgb.data(), 320, 240, 1, 10), 0);
    ASSERT_NE(writer.RGBToJpegFile(dir.File("q95.JPG").c_str(), rgb.data(), 320, 240, 1, 95), 0);
    EXPECT_LT(zvtest::ReadFile(dir.File("q10.JPG")).size() * 2, zvtest::ReadFile(dir.File("q95.JPG")).size());
}

TEST(Stillpress, RefusedInputWritesNothing) {
    zvtest::TempDir dir;
    const auto rgb = RedOverBlue(16, 16);
    const std::string path = dir.File("out.JPG");
    struct Case {
        const char* what;
        const char* path;
        const unsigned char* rgb;
        int width, height, quality;
    } cases[] = {
        {"null path", nullptr, rgb.data(), 16, 16, 80},
        {"empty path", "", rgb.data(), 16, 16, 80},
        {"null picture", path.c_str(), nullptr, 16, 16, 80},
        {"zero width", path.c_str(), rgb.data(), 0, 16, 80},
        {"negative height", path.c_str(), rgb.data(), 16, -1, 80},
        {"too wide", path.c_str(), rgb.data(), 70000, 1, 80},
        {"quality 0", path.c_str(), rgb.data(), 16, 16, 0},
        {"quality 101", path.c_str(), rgb.data(), 16, 16, 101},
    };
    CStillpress writer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row spoils one argument. The 70000 wide row exceeds JPEG's 16-bit size limit of
        // 65535, and the buffer holds only 768 bytes, so it must be refused before any pixels are
        // read.
        EXPECT_EQ(writer.RGBToJpegFile(c.path, c.rgb, c.width, c.height, 1, c.quality), 0);
        EXPECT_FALSE(Exists(path));
    }
    // The arguments are valid here; the call fails because the parent folders don't exist.
    const std::string missing = dir.File("no/such/folder.JPG");
    EXPECT_EQ(writer.RGBToJpegFile(missing.c_str(), rgb.data(), 16, 16, 1, 80), 0);
    // The same object still writes after refusals.
    EXPECT_NE(writer.RGBToJpegFile(path.c_str(), rgb.data(), 16, 16, 1, 80), 0);
    EXPECT_EQ(Probe(path), "mjpeg,16,16");
}

// A file at the path stays as it was unless the new picture is complete.
TEST(Stillpress, AFileAtThePathStaysAsItWasUnlessThePictureIsComplete) {
    zvtest::TempDir dir;
    const auto rgb = RedOverBlue(320, 240);
    // Each call uses a fresh writer, and its int result becomes the bool success the helper
    // receives.
    zvtest::ExpectPictureTargetsKept(dir.File("targets"), "shot.JPG", [&](const std::string& p) {
        return CStillpress().RGBToJpegFile(p.c_str(), rgb.data(), 320, 240, 1, 80) != 0;
    });
}
