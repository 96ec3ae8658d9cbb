#pragma once
// Snapshots of the player stand-ins: a YV12 picture as a JPEG file or JPEG bytes, written by the
// platform's JPEG writer.
#include <cstdint>
#include <vector>

namespace zvkit {

bool WriteJpegFile(const char* path, const uint8_t* yv12, int width, int height);
bool EncodeJpeg(const uint8_t* yv12, int width, int height, std::vector<uint8_t>& out);

}  // namespace zvkit
