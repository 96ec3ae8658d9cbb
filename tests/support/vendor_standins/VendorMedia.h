#pragma once
// Media for the vendor tests: H.264 elementary streams made by ffmpeg's libx264, what ffmpeg and
// ffprobe say of them, the stand-ins' stream header, and the fake device.
#include "VendorStreamHeader.h"
#include "zv_test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vendortest {

// An Annex B H.264 stream of `frames` test pictures, a key frame every 12, with B-frames.
// Fails the test (and returns "") when ffmpeg does not make it.
std::string MakeH264(const zvtest::TempDir& dir, const std::string& name, int width, int height, int frames);
// ffmpeg -f framemd5 -pix_fmt yuv420p of the stream: one md5 per picture, in output order.
std::vector<std::string> FrameMd5s(const std::string& path);
// ffprobe -show_packets of the stream: the key flag of every packet, in order.
std::vector<bool> ProbeKeyFlags(const std::string& path);
// Raw 16-bit 8 kHz mono PCM of a tone, `seconds` long.
std::string MakePcm(const zvtest::TempDir& dir, const std::string& name, int seconds);

// The stand-ins' 40-byte stream header of an H.264 stream.
std::string StreamHeader(int width, int height, int frameRate);

// Epoch seconds of a local date and time; isdst as struct tm takes it (-1: as the zone has it).
int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second, int isdst = -1);

// md5 of the bytes, as lower-case hex.
std::string Md5Hex(const void* data, size_t size);
// YV12 (Y, V, U) to I420 (Y, U, V) of an even-sized picture.
std::string Yv12ToI420(const char* picture, int width, int height);

// The fake device of the network stand-ins (vendor_device.py) with its accepted login.
class FakeDevice {
public:
    FakeDevice(const std::string& user, const std::string& password);
    int Port() const { return port_; }
    // The next event line the device printed ("login 1 admin", "talk 1 start", ...); "" on time-out.
    std::string NextEvent(int timeoutMs = 10000);
    // Waits for an event line equal to the text, skipping others; false on time-out.
    bool WaitEvent(const std::string& text, int timeoutMs = 10000);

private:
    zvtest::ChildProcess process_;
    int port_ = 0;
};

}  // namespace vendortest
