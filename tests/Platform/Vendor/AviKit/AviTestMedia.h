#pragma once
// Media for the AVI kit's tests and the libraries over it: clips made by ffmpeg, their access
// units, and ffmpeg's and ffprobe's view of a file (packet and picture digests, key flags, stream
// fields).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace avitest {

// An Annex B H.264 clip of `frames` test-pattern pictures at 25 fps made by libx264 (B-frames on,
// a key frame every 12 pictures); `extra` arguments go to the encoder.
std::string MakeH264Clip(const std::string& dir, const std::string& name, const std::string& size, int frames,
                         const std::vector<std::string>& extra = {});
// Runs ffmpeg with the arguments (input and output included); fails the test when it fails.
void Ffmpeg(const std::vector<std::string>& args);
// The same for arguments whose inputs are lavfi sources only: the file, the last argument, is a
// copy of one made once for the build tree.
void MakeMedia(const std::vector<std::string>& args);
// A 2 s AVI at path: 160x120 H.264 at 25 pictures a second and stereo AAC at 48 kHz.
void MakeAacClip(const std::string& path);

// The access units of an Annex B clip as ffmpeg's parser cuts them, in stream order.
std::vector<std::string> AccessUnits(const std::string& clip);

// MD5 of every packet of the file's first video stream as stored (ffmpeg -c copy -f framemd5).
std::vector<std::string> PacketMd5s(const std::string& path);
// MD5 of every decoded picture of the first video stream (ffmpeg -f framemd5).
std::vector<std::string> PictureMd5s(const std::string& path);
// Key flag of every packet of the first video stream, as ffprobe reads the index.
std::vector<bool> KeyFlags(const std::string& path);
// ffprobe's fields of the file's first video stream ("codec_name", "width", ...); with
// `countFrames`, nb_read_frames is among them.
std::map<std::string, std::string> ProbeVideo(const std::string& path, bool countFrames = false);

// The first video stream's header (strh) and format (strf) as stored in an AVI file.
struct StoredVideoHeader {
    std::string handler;
    uint32_t flags = 0, scale = 0, rate = 0, start = 0, length = 0, suggestedBufferSize = 0, quality = 0,
             sampleSize = 0;
    int16_t frame[4] = {};  // left, top, right, bottom
    uint32_t formatSize = 0;
    int32_t width = 0, height = 0;
    uint16_t planes = 0, bitCount = 0;
    std::string compression;
    uint32_t sizeImage = 0;
};
// False when the file holds no video stream header.
bool ReadVideoHeader(const std::string& path, StoredVideoHeader* header);

// Writes an AVI through the kit's own writer: the pictures one chunk each (the first and every
// twelfth a key frame), `withPictures[i]` as a chunk after picture i, then all of `tail` after the
// last picture in chunks of `chunk` bytes, cut wherever that falls (not at the sound's own
// frames). Fails the test when a write fails.
void WriteAviWithSoundAfter(const std::string& path, const std::vector<std::string>& pictures, int format,
                            int channels, long rate, int bits, const std::vector<std::string>& withPictures,
                            const std::string& tail, size_t chunk);

std::string Md5(const void* data, size_t size);
inline std::string Md5(const std::string& bytes) {
    return Md5(bytes.data(), bytes.size());
}

// Gives the third sound chunk of an AVI file (or the `nth`; or of the kind: "dc" for pictures) the size: "claim"
// writes it in the chunk's header and the index only, "hold" makes the chunk hold that many bytes
// (zeros after its own), "bare" holds them and drops the index, "lie" holds them and leaves the
// index at the old size, "backed" claims them in the chunk's header only and puts that many bytes
// (a hole) at the end of the movie data. False when the file could not be patched.
bool GrowSoundChunk(const std::string& path, const std::string& mode, long long size,
                    const std::string& kind = "wb", int nth = 3);

// Puts `bytes` that are no chunk (stray bytes, as a damaged file has them) right before the third
// sound chunk of an AVI file (the one GrowSoundChunk changes; or the `nth`), or of the kind; the RIFF and movie
// data sizes and the index's later offsets move by their length. `hole` bytes of zeros (a hole)
// follow them. Holes of the file stay holes. False when the file could not be patched.
bool PutStrayBytes(const std::string& path, const std::string& bytes, const std::string& kind = "wb",
                   long long hole = 0, int nth = 3);

}  // namespace avitest
