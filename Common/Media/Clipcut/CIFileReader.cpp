/*
 * Turns a path's extension into a file kind and a kind into a new reader, which the caller
 * deletes, and passes frames to the callback.
 */
#include "CIFileReader.h"

#include "CAVIReader.h"
#include "CQRFReader.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

int GetFileKind(const char* path) {
    const char* dot = path ? strrchr(path, '.') : nullptr;
    if (!dot) return CLIP_KIND_NONE;
    std::string ext(dot);
    // A byte above 127 may be a negative char, for which tolower is undefined.
    for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
    if (ext == ".qrf") return CLIP_KIND_QRF;
    if (ext == ".avi") return CLIP_KIND_AVI;
    return CLIP_KIND_NONE;
}

CIFileReader::~CIFileReader() {
    // Derived members are already destroyed here, so a loop that uses them must be stopped in the
    // derived destructor.
    StopThread();
}

void CIFileReader::Deliver(unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error) {
    if (callback) callback(this, data, length, info, percent, error, user);
}

CIFileReader* CreateFileReader(int kind) {
    switch (kind) {
        case CLIP_KIND_QRF:
            return new (std::nothrow) CQRFReader;
        case CLIP_KIND_AVI:
        case CLIP_KIND_AVI_OTHER:
            return new (std::nothrow) CAVIReader;
        default:
            return nullptr;
    }
}
