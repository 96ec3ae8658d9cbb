#pragma once
// What the exports and the conversion task decide from paths and codecs.
#include <string>

// Reader and writer kinds (CreateFileReader).
enum FileKind {
    FILE_KIND_NONE = -1,
    FILE_KIND_AVI = 0,
    FILE_KIND_QRF = 1,
    FILE_KIND_HIK = 2,
    FILE_KIND_DAHUA = 3,
    FILE_KIND_JYR = 4,
};

// FILE_KIND_QRF or FILE_KIND_AVI by the extension of the file name, in any case; else none.
int GetFileKindByExt(const char* path);
// The writer that takes frames of the codec; none for an unknown codec.
int WriterKindForCodec(int codecId);
// Makes every missing folder of the path's directory part; false on failure.
bool MakeTargetFolder(const char* path);
// True for a path that fits the 256-character buffers (NULL does not).
bool PathFits(const char* path);
