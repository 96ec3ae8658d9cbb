/*
 * Picks the reader kind from a path's extension and the writer kind from a codec number, and
 * prepares and checks target paths. The functions keep no state and do not look into the files
 * themselves.
 */
#include "FileKind.h"

#include "Recaster.h"
#include "VplugInterface.h"
#include "ZVOSUtil.h"

#include <cctype>
#include <cstring>

int GetFileKindByExt(const char* path) {
    if (!path) return FILE_KIND_NONE;
    std::string name = path;
    // The folders are cut off first, so that a dot in one is not taken for an extension:
    // "/a.qrf/clip" has none.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return FILE_KIND_NONE;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "qrf") return FILE_KIND_QRF;
    if (ext == "avi") return FILE_KIND_AVI;
    return FILE_KIND_NONE;
}

int WriterKindForCodec(int codecId) {
    switch (codecId) {
        case STREAM_MPEG4:
        case STREAM_H264:
        case STREAM_SAVC:
        case STREAM_RAW_I420:
            return FILE_KIND_AVI;
        default:
            break;
    }
    if (codecId >= STREAM_HIK_FIRST && codecId <= STREAM_HIK_LAST) return FILE_KIND_HIK;
    if (codecId >= STREAM_DAHUA_FIRST && codecId <= STREAM_DAHUA_LAST) return FILE_KIND_DAHUA;
    if (codecId >= STREAM_MAKER_FIRST && codecId <= STREAM_MAKER_LAST) return FILE_KIND_JYR;
    return FILE_KIND_NONE;
}

bool MakeTargetFolder(const char* path) {
    if (!path) return false;
    const std::string p = path;
    // Before the last backslash; without one (or with it first), before the last slash.
    size_t cut = p.rfind('\\');
    if (cut == std::string::npos || cut == 0) cut = p.rfind('/');
    // "a/b\c.avi" needs the folder "a/b"; "/c.avi" cuts at 0 and "c.avi" has no separator, so
    // neither needs one made.
    if (cut == std::string::npos || cut == 0) return true;
    const int rc = ZVRecursiveMakeDir(p.substr(0, cut).c_str());
    return rc == 0 || rc == -2;
}

bool PathFits(const char* path) {
    // The terminator needs a place too: with 256, a path of 255 characters fits and one of 256
    // does not.
    return path && strnlen(path, ZVFV_MAX_PATH) < ZVFV_MAX_PATH;
}
