#pragma once
// Shared pieces of the records tests: the SDK log in a temporary folder, the python QRF reader,
// an H.264 clip made by ffmpeg, and synthetic QRF files.
#include "RecordFileWriter.h"
#include "zv_test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rectest {

void OpenTestLog();
std::string LogText();

struct QrfFrame {
    int type = 0;
    bool key = false;
    uint32_t length = 0;
    uint32_t time = 0;
    uint64_t offset = 0;
};
struct QrfSummary {
    bool ok = false;
    std::string error;
    int frameRate = 0;
    uint32_t codec = 0;
    std::vector<QrfFrame> frames;
    bool hasIndex = false;
    std::vector<std::pair<uint32_t, uint32_t>> index;
    uint64_t size = 0;
};
// Parses a file with tests/Vmsclient/records/qrf_parse.py; video payloads go to videoOut.
QrfSummary ParseQrf(const std::string& path, const std::string& videoOut = "");

// One access unit of an Annex-B stream.
struct AccessUnit {
    std::string bytes;
    bool key = false;
};
// A 2-second 25 fps libx264 clip of 160x120 made once per process: the raw .h264 file path.
const std::string& H264Clip();
// A raw .h264 file of the test pattern at 160x120 and 25 fps by libx264, an access-unit delimiter
// before each picture: `frames` pictures, a key frame every `gop`, up to `bframes` B-frames in a
// row. False (and a failure) when ffmpeg could not make it.
bool MakeH264(const std::string& path, int frames, int gop, int bframes);
// Splits an Annex-B stream with access-unit delimiters into its access units.
std::vector<AccessUnit> SplitAccessUnits(const std::string& annexB);

// A frame of a synthetic QRF file.
struct SynthFrame {
    uint32_t type;
    bool key;
    uint32_t time;
    std::string payload;
};
// Header (one video stream of the codec) and frames; with an index when withIndex.
std::string BuildQrf(const std::vector<SynthFrame>& frames, bool withIndex, uint32_t codec = 17);

std::string Md5(const std::string& path);
std::string Sqlite(const std::string& db, const std::string& sql);

}  // namespace rectest
