#pragma once
// Stand-in for the maker's closed JPEG writer, over libjpeg-turbo.
#include <cstddef>

#define STILLPRESS_API __attribute__((visibility("default")))

class STILLPRESS_API CStillpress {
public:
    CStillpress();
    ~CStillpress();
    CStillpress(const CStillpress&) = delete;
    CStillpress& operator=(const CStillpress&) = delete;

    // Writes width x height pixels of 3 bytes (R, G, B), rows packed without padding, as a JPEG
    // file. topDown nonzero: the first row is the top one; 0: bottom-up, as a Windows DIB.
    // quality 1 to 100. Nonzero on success; on failure no file is left behind, and a file that was
    // at the path stays as it was. A path that names no regular file the caller may write (a
    // folder, a FIFO, a write-protected file) is refused.
    // One object serves one thread at a time.
    int RGBToJpegFile(const char* path, const unsigned char* rgb, int width, int height, int topDown,
                      int quality);

private:
    void* m_encoder;
};
