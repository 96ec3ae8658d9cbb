/*
 * Makes the media the vendor tests feed in and the reference values they compare with, by running
 * ffmpeg and ffprobe as child processes and parsing their text output. A tool that fails is
 * reported as a test failure on the spot, so callers need not check again for the cause. Small
 * converters bring headers, times, digests and picture layouts into the form being compared. The
 * fake device is a child process whose printed lines are read back one by one as events.
 */
#include "VendorMedia.h"

#include "ZVMD5.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sstream>

namespace vendortest {

std::string MakeH264(const zvtest::TempDir& dir, const std::string& name, int width, int height, int frames) {
    const std::string path = dir.File(name);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto r = zvtest::RunProcess({"ffmpeg",    "-v",
                                 "error",     "-y",
                                 "-f",        "lavfi",
                                 "-i",        "testsrc2=size=" + size + ":rate=25",
                                 "-frames:v", std::to_string(frames),
                                 "-c:v",      "libx264",
                                 "-preset",   "veryfast",
                                 "-g",        "12",
                                 "-bf",       "2",
                                 "-pix_fmt",  "yuv420p",
                                 "-f",        "h264",
                                 path});
    if (r.exitCode != 0) {
        ADD_FAILURE() << "ffmpeg could not make " << name << ": " << r.err;
        return {};
    }
    return path;
}

std::vector<std::string> FrameMd5s(const std::string& path) {
    auto r = zvtest::RunProcess(
        {"ffmpeg", "-v", "error", "-i", path, "-f", "framemd5", "-pix_fmt", "yuv420p", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> md5s;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t comma = line.rfind(',');
        // The digest is the last field of a framemd5 line; adding 2 steps over the comma and the
        // space after it.
        if (comma != std::string::npos) md5s.push_back(line.substr(comma + 2));
    }
    return md5s;
}

std::vector<bool> ProbeKeyFlags(const std::string& path) {
    auto r = zvtest::RunProcess(
        {"ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=flags", "-of", "csv=p=0", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<bool> keys;
    std::istringstream in(r.out);
    // ffprobe prints one flags field per packet and puts K first for a key packet, so the first
    // character decides.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) keys.push_back(line[0] == 'K');
    return keys;
}

std::string MakePcm(const zvtest::TempDir& dir, const std::string& name, int seconds) {
    const std::string path = dir.File(name);
    auto r = zvtest::RunProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(seconds),
                                 "-f", "s16le", "-ac", "1", "-ar", "8000", path});
    if (r.exitCode != 0) ADD_FAILURE() << "ffmpeg could not make " << name << ": " << r.err;
    return path;
}

std::string StreamHeader(int width, int height, int frameRate) {
    // Zeroed first, so the fields not set below go out as zeros and equal arguments give equal
    // bytes.
    VENDOR_STREAM_HEADER h{};
    std::memcpy(h.magic, VENDOR_STREAM_MAGIC, 4);
    h.version = 1;
    h.videoCodec = 17;
    h.width = width;
    h.height = height;
    h.frameRate = frameRate;
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

// struct tm counts years from 1900 and months from 0, so March 2024 goes in as 124 and 2. Passing
// isdst as 0 or 1 picks one of the two passes through the hour that repeats when summer time ends.
int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second, int isdst) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = isdst;
    return std::mktime(&t);
}

std::string Md5Hex(const void* data, size_t size) {
    unsigned char digest[16];
    ZVMD5Sum(static_cast<const unsigned char*>(data), static_cast<unsigned int>(size), digest);
    // Each snprintf writes two digits and a terminator, which the next pair overwrites; the last
    // terminator lands at index 32, hence 33 bytes.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::string Yv12ToI420(const char* picture, int width, int height) {
    // A 4x2 picture has 8 luma bytes and 2 for each chroma plane: V at 8, U at 10. The output
    // takes the plane at 10 before the one at 8.
    const size_t luma = static_cast<size_t>(width) * height, quarter = luma / 4;
    std::string out(picture, luma);
    out.append(picture + luma + quarter, quarter);
    out.append(picture + luma, quarter);
    return out;
}

FakeDevice::FakeDevice(const std::string& user, const std::string& password) {
    port_ = process_.StartServer(
        {zvtest::Python(), VENDOR_DEVICE_SCRIPT, "--user", user, "--password", password});
    if (port_ <= 0) ADD_FAILURE() << "the fake device did not start";
}

std::string FakeDevice::NextEvent(int timeoutMs) {
    std::string line;
    return process_.ReadLine(line, timeoutMs) ? line : std::string();
}

bool FakeDevice::WaitEvent(const std::string& text, int timeoutMs) {
    // One deadline covers the whole wait, so a stream of other events cannot extend it. Lines read
    // and skipped here are consumed, and a later wait will not see them.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return false;
        const std::string line = NextEvent(static_cast<int>(left));
        if (line == text) return true;
        // NextEvent gives an empty string when it read no line, which ends the wait.
        if (line.empty()) return false;
    }
}

}  // namespace vendortest
