/*
 * Gives the records tests a log folder, a QRF reader and writer, H.264 input and two command-line
 * helpers. The log and the clip live in one shared temporary folder, which is created on first use
 * and stays for the process. Most of the work is done by child programs: ffmpeg makes the video, a
 * Python script turns a QRF file into JSON, and ParseQrf copies that JSON into a QrfSummary.
 * BuildQrf writes the same format directly from memory, so a reader can be tested without the
 * recorder. MakeH264 and SplitAccessUnits belong together, because the splitter finds pictures by
 * the delimiters the encoder is told to write.
 */
#include "RecordsTestSupport.h"

#include "QrfFormat.h"
#include "SdkLog.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace rectest {

namespace {
// Kept for the whole run and removed with its content when the test program ends.
zvtest::TempDir& SharedDir() {
    static zvtest::TempDir dir;
    return dir;
}
}  // namespace

// Callers need not coordinate: the first call opens the log and later ones return at once.
void OpenTestLog() {
    static bool opened = false;
    if (opened) return;
    OpenSdkLog(SharedDir().File("log").c_str(), 0, 1);
    // Registered after the folder was made: the log closes before the folder goes.
    std::atexit(CloseSdkLog);
    opened = true;
}

std::string LogText() {
    std::string all;
    // The folder is passed as $0, so spaces or quotes in its path cannot break the command. The
    // two globs read files one folder down and files directly in log; complaints about unmatched
    // globs or folders are thrown away, and no log at all gives an empty string.
    auto r =
        zvtest::RunProcess({"sh", "-c", "cat \"$0\"/log/*/* \"$0\"/log/* 2>/dev/null", SharedDir().path()});
    return r.out;
}

QrfSummary ParseQrf(const std::string& path, const std::string& videoOut) {
    QrfSummary s;
    std::vector<std::string> argv = {zvtest::Python(),
                                     zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", path};
    if (!videoOut.empty()) argv.push_back(videoOut);
    auto r = zvtest::RunProcess(argv);
    if (r.exitCode != 0) {
        s.error = r.err;
        return s;
    }
    Json::Value root;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    // On malformed output the reader puts its message into s.error, and ok stays false.
    if (!reader->parse(r.out.data(), r.out.data() + r.out.size(), &root, &s.error)) return s;
    // A stream is an array read by position, with the codec at 1 and the frame rate at 4. Only the
    // first stream is taken.
    if (root["streams"].size() > 0) {
        s.codec = root["streams"][0][1].asUInt();
        s.frameRate = root["streams"][0][4].asInt();
    }
    for (const auto& f : root["frames"]) {
        s.frames.push_back({f["type"].asInt(), f["key"].asInt() != 0, f["len"].asUInt(), f["time"].asUInt(),
                            f["offset"].asUInt64()});
    }
    // Null means the file has no index. An empty array still sets hasIndex and leaves the index
    // list empty.
    s.hasIndex = !root["index"].isNull();
    for (const auto& e : root["index"]) s.index.push_back({e[0].asUInt(), e[1].asUInt()});
    s.size = root["size"].asUInt64();
    s.ok = true;
    return s;
}

bool MakeH264(const std::string& path, int frames, int gop, int bframes) {
    // The fastest preset makes no B-frames.
    const char* preset = bframes > 0 ? "veryfast" : "ultrafast";
    std::string error;
    // aud=1 must stay: SplitAccessUnits cuts at those delimiters and would return nothing without
    // them.
    const bool made = zvtest::CopyCachedMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v",
                                               std::to_string(frames), "-c:v", "libx264", "-preset", preset, "-g",
                                               std::to_string(gop), "-bf", std::to_string(bframes), "-x264-params",
                                               "aud=1", "-pix_fmt", "yuv420p", "-f", "h264"},
                                              path, &error);
    // ADD_FAILURE does not end the test, so callers must look at the result.
    if (!made) ADD_FAILURE() << "ffmpeg: " << error;
    return made;
}

const std::string& H264Clip() {
    static std::string path;
    if (!path.empty()) return path;
    const std::string out = SharedDir().File("clip.h264");
    // 50 pictures at 25 fps last 2 seconds. The path is kept only on success, so after a failure
    // the caller gets an empty string and the next call tries again.
    if (MakeH264(out, 50, 10, 0)) path = out;
    return path;
}

// A unit runs from its delimiter up to the next one or the end of the stream. Bytes before the
// first delimiter are dropped.
std::vector<AccessUnit> SplitAccessUnits(const std::string& s) {
    // Positions of start codes (3 or 4 bytes) and the NAL types behind them.
    std::vector<AccessUnit> units;
    size_t auStart = std::string::npos;
    bool key = false;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0) continue;
        size_t codeLen = 0;
        if (s[i + 2] == 1)
            codeLen = 3;
        else if (s[i + 2] == 0 && i + 4 < s.size() && s[i + 3] == 1)
            codeLen = 4;
        if (!codeLen) continue;
        // The low five bits hold the type: 0x65 gives 5, an IDR slice, which marks the unit as
        // key.
        const int nalType = uint8_t(s[i + codeLen]) & 0x1F;
        if (nalType == 9) {  // access-unit delimiter: a new unit begins here
            if (auStart != std::string::npos) units.push_back({s.substr(auStart, i - auStart), key});
            auStart = i;
            key = false;
        }
        if (nalType == 5) key = true;
        // Together with the loop's own step this passes the start code and the NAL header byte, so
        // the tail of a 4-byte code is not found again as a 3-byte one.
        i += codeLen;
    }
    if (auStart != std::string::npos) units.push_back({s.substr(auStart), key});
    return units;
}

std::string BuildQrf(const std::vector<SynthFrame>& frames, bool withIndex, uint32_t codec) {
    using namespace qrf;
    // The 40 bytes are the file header followed by the stream description at byte 24.
    std::string out(40, '\0');
    QrfFileHeader fh{kFileMagic, 40, 1, 1, {'2', '0', '2', '4'}};
    QrfStreamDesc sd{kStreamVideo, codec, 0, 0, 25, 0, 0};
    memcpy(out.data(), &fh, sizeof fh);
    memcpy(out.data() + 24, &sd, sizeof sd);
    std::string entries;
    for (const SynthFrame& f : frames) {
        if (f.type == kFrameVideo && f.key) {
            // Taken before the frame is appended, so the entry points at the frame's header; a key
            // frame that comes first gets offset 40.
            QrfIndexEntry e{f.time, uint32_t(out.size())};
            entries.append(reinterpret_cast<const char*>(&e), sizeof e);
        }
        QrfFrameHeader h{kFrameMarker, FrameWord(f.type, f.key, uint32_t(f.payload.size())), f.time};
        out.append(reinterpret_cast<const char*>(&h), sizeof h);
        out += f.payload;
    }
    if (withIndex && !entries.empty()) {
        // The 12 extra bytes are the four-letter tag and the trailer around the entries.
        QrfFrameHeader h{kFrameMarker, FrameWord(kFrameIndex, false, uint32_t(entries.size() + 12)), 0};
        out.append(reinterpret_cast<const char*>(&h), sizeof h);
        // Taken after the index frame's header and before the tag, so the trailer points at the
        // tag itself.
        QrfIndexTrailer tr{uint32_t(out.size()), kIndexEnd};
        out += "qibg";
        out += entries;
        out.append(reinterpret_cast<const char*>(&tr), sizeof tr);
    }
    return out;
}

std::string Md5(const std::string& path) {
    auto r = zvtest::RunProcess({"md5sum", path});
    // md5sum prints the 32 hex digits first and the file name after them.
    return r.out.substr(0, 32);
}

std::string Sqlite(const std::string& db, const std::string& sql) {
    auto r = zvtest::RunProcess({"sqlite3", db}, sql);
    // EXPECT lets the caller still receive whatever was printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

}  // namespace rectest
