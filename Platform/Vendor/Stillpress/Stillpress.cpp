/*
 * Compresses an RGB picture to JPEG in memory with libjpeg-turbo, then writes the finished bytes
 * to a file. Arguments are checked before the encoder is created or the file system touched, and
 * each failure is logged to stderr and returned as 0. The compressor handle is created by the
 * first picture that needs it, reused by later ones and released with the object.
 */
#include "Stillpress.h"

#include "MediaTarget.h"

#include <turbojpeg.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// Declared separately to carry the format attribute, which lets the compiler check arguments
// against the format string.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[Stillpress] %s\n", line);
}

}  // namespace

CStillpress::CStillpress() : m_encoder(nullptr) {}

CStillpress::~CStillpress() {
    if (m_encoder) tjDestroy(static_cast<tjhandle>(m_encoder));
}

int CStillpress::RGBToJpegFile(const char* path, const unsigned char* rgb, int width, int height, int topDown,
                               int quality) {
    if (!path || !*path || !rgb) {
        Log("null path or picture");
        return 0;
    }
    // libjpeg's own limit is 65500 per side; the row pitch must also fit an int.
    if (width <= 0 || height <= 0 || width > 65500 || height > 65500) {
        Log("picture size %d x %d refused", width, height);
        return 0;
    }
    if (quality < 1 || quality > 100) {
        Log("quality %d refused", quality);
        return 0;
    }
    if (!m_encoder) {
        // A failed creation leaves the member null, so the next picture tries again.
        m_encoder = tjInitCompress();
        if (!m_encoder) {
            Log("no encoder: %s", tjGetErrorStr2(nullptr));
            return 0;
        }
    }
    tjhandle encoder = static_cast<tjhandle>(m_encoder);
    // Starting from null makes TurboJPEG allocate the output itself, so each return from here on
    // must pass the buffer to tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    int flags = topDown ? 0 : TJFLAG_BOTTOMUP;
    // The pitch is three bytes per pixel without padding; at the widest picture allowed it is
    // 65500 * 3 = 196500.
    if (tjCompress2(encoder, rgb, width, width * 3, height, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_420, quality,
                    flags) != 0) {
        Log("encoding %d x %d failed: %s", width, height, tjGetErrorStr2(encoder));
        tjFree(jpeg);
        return 0;
    }
    // Written beside the path under a temporary name that takes the path's name once complete: a
    // file there stays as it was until then, and after any failure.
    media::TargetFile target;
    FILE* file = target.Begin(path) ? std::fopen(target.Path().c_str(), "wb") : nullptr;
    if (!file) {
        Log("cannot create '%s'", path);
        tjFree(jpeg);
        return 0;
    }
    bool written = std::fwrite(jpeg, 1, jpegSize, file) == jpegSize;
    // fclose stands first so that the file is closed even after a short write. It also flushes
    // buffered bytes, so a full disk may show up only here.
    written = (std::fclose(file) == 0) && written;
    tjFree(jpeg);
    // Commit is reached only when all bytes were written and the file closed without error.
    if (!written || !target.Commit()) {
        Log("cannot write '%s'", path);
        return 0;
    }
    return 1;
}
