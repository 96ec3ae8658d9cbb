/*
 * Turns YV12 pictures into JPEG. WriteJpegFile converts to RGB through libswscale and passes the
 * result to the JPEG writer, which works on a path. EncodeJpeg therefore goes through a temporary
 * file to get the bytes in memory.
 */
#include "JpegOut.h"

#include "Stillpress.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace zvkit {

namespace {

constexpr int kQuality = 85;

bool ToRgb(const uint8_t* yv12, int width, int height, std::vector<uint8_t>& rgb) {
    if (!yv12 || width <= 0 || height <= 0) return false;
    // Chroma sizes round up for odd dimensions: 5x3 has 3x2 chroma planes, so V starts at byte 15
    // and U at 21.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const size_t luma = static_cast<size_t>(width) * height;
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return false;
    rgb.resize(luma * 3);
    // YV12 holds V before U.
    const uint8_t* src[4] = {yv12, yv12 + luma + static_cast<size_t>(cw) * ch, yv12 + luma, nullptr};
    const int srcStride[4] = {width, cw, cw, 0};
    uint8_t* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {width * 3, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, height, dst, dstStride);
    sws_freeContext(sws);
    return true;
}

}  // namespace

bool WriteJpegFile(const char* path, const uint8_t* yv12, int width, int height) {
    std::vector<uint8_t> rgb;
    if (!path || !ToRgb(yv12, width, height, rgb)) return false;
    CStillpress writer;
    return writer.RGBToJpegFile(path, rgb.data(), width, height, 1, kQuality) != 0;
}

// On a failed write out keeps its old content.
bool EncodeJpeg(const uint8_t* yv12, int width, int height, std::vector<uint8_t>& out) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvsnapXXXXXX";
    // mkstemp replaces the X's in place and creates the file, which reserves a unique name; the
    // writer then opens it by path.
    const int fd = mkstemp(path.data());
    if (fd < 0) return false;
    close(fd);
    bool ok = WriteJpegFile(path.c_str(), yv12, width, height);
    if (ok) {
        std::ifstream in(path, std::ios::binary);
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ok = !out.empty();
    }
    // Runs after success and failure alike, so no temporary file stays behind.
    unlink(path.c_str());
    return ok;
}

}  // namespace zvkit
