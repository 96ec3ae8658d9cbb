/*
 * Builds H.264 and AVI test files with ffmpeg, avilib and two embedded Python scripts, and reads
 * files back through ffprobe, ffmpeg's framemd5 output or the raw header bytes. Direct ffmpeg and
 * ffprobe calls go through Run, which records a test failure on a non-zero exit code, and Lines
 * cuts their output into the rows that the readers parse. Clips made from generated sources go
 * through MakeMedia and its cache instead. The two patchers rewrite a finished AVI under its own
 * path, so the file must be written and closed before they run.
 */
#include "AviTestMedia.h"

#include "avilib.h"
#include "zv_test_support.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

namespace avitest {
namespace {

// With -nostdin ffmpeg leaves the test runner's input alone, and the error log level keeps stderr
// down to what Run prints when a command fails.
const std::vector<std::string> kQuiet = {"-nostdin", "-hide_banner", "-loglevel", "error"};

// A failed command is recorded with EXPECT, so the caller still gets whatever was printed, perhaps
// nothing, and goes on. ASSERT cannot be used here because it returns without a value.
std::string Run(std::vector<std::string> argv) {
    const zvtest::ProcessResult r = zvtest::RunProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.err;
    return r.out;
}

// Empty lines are dropped, which is what lets the callers read line[0] without a check.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Hashes the first video stream. With copy the packets are hashed as stored; without it ffmpeg
// decodes first and the hashes are of raw pictures.
std::vector<std::string> FrameMd5Column(const std::string& path, bool copy) {
    std::vector<std::string> argv = {"ffmpeg"};
    argv.insert(argv.end(), kQuiet.begin(), kQuiet.end());
    argv.insert(argv.end(), {"-i", path, "-map", "0:v:0"});
    if (copy) argv.insert(argv.end(), {"-c", "copy"});
    argv.insert(argv.end(), {"-f", "framemd5", "-"});
    std::vector<std::string> md5s;
    // Lines starting with '#' are framemd5's header. In a row such as "0, 3, 3, 1, 28800, 9e10..."
    // the hash follows the last comma and one space, hence the + 2.
    for (const std::string& line : Lines(Run(argv)))
        if (line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 2));
    return md5s;
}

}  // namespace

// The -y is needed because ffmpeg, barred from asking by -nostdin, would otherwise refuse to write
// over an existing file.
void Ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg"};
    argv.insert(argv.end(), kQuiet.begin(), kQuiet.end());
    argv.push_back("-y");
    argv.insert(argv.end(), args.begin(), args.end());
    Run(argv);
}

void MakeMedia(const std::vector<std::string>& args) {
    std::string error;
    // The last argument is the output path and is split off, so what is left describes the content
    // apart from where it goes. The list must not be empty.
    const std::vector<std::string> made(args.begin(), args.end() - 1);
    EXPECT_TRUE(zvtest::CopyCachedMedia(made, args.back(), &error)) << args.back() << ": " << error;
}

std::string MakeH264Clip(const std::string& dir, const std::string& name, const std::string& size, int frames,
                         const std::vector<std::string>& extra) {
    const std::string path = dir + "/" + name + ".h264";
    std::vector<std::string> args = {"-f",        "lavfi",
                                     "-i",        "testsrc2=size=" + size + ":rate=25",
                                     "-frames:v", std::to_string(frames),
                                     "-c:v",      "libx264",
                                     "-preset",   "veryfast",
                                     "-g",        "12"};
    // The extra arguments come after the defaults because ffmpeg takes the last value of a
    // repeated option: an extra "-g", "5" replaces the 12. The path has to stay last for
    // MakeMedia.
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-f", "h264", path});
    MakeMedia(args);
    return path;
}

// ffprobe reports where each packet lies in the raw stream, and the units are cut from the file's
// own bytes at those places, so start codes stay in them.
std::vector<std::string> AccessUnits(const std::string& clip) {
    const std::string bytes = zvtest::ReadFile(clip);
    std::vector<std::string> units;
    for (const std::string& line : Lines(Run({"ffprobe", "-v", "error", "-f", "h264", "-show_entries",
                                              "packet=pos,size", "-of", "csv=p=0", clip}))) {
        // "size,pos"
        const size_t comma = line.find(',');
        // ffprobe prints fields in its own order, not in the order asked for. A line "700,1200"
        // therefore means 700 bytes starting at offset 1200.
        const size_t size = std::stoul(line.substr(0, comma));
        const size_t pos = std::stoul(line.substr(comma + 1));
        EXPECT_LE(pos + size, bytes.size());
        units.push_back(bytes.substr(pos, size));
    }
    return units;
}

std::vector<std::string> PacketMd5s(const std::string& path) {
    return FrameMd5Column(path, true);
}
std::vector<std::string> PictureMd5s(const std::string& path) {
    return FrameMd5Column(path, false);
}

// The flags column starts with 'K' for a key packet and with '_' for others, so the first
// character is enough.
std::vector<bool> KeyFlags(const std::string& path) {
    std::vector<bool> flags;
    for (const std::string& line : Lines(Run({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                              "-show_entries", "packet=flags", "-of", "csv=p=0", path})))
        flags.push_back(line[0] == 'K');
    return flags;
}

std::map<std::string, std::string> ProbeVideo(const std::string& path, bool countFrames) {
    // The nw=1 option drops the section wrapper lines, which leaves one key=value pair a line.
    std::vector<std::string> argv = {"ffprobe",       "-v",  "error",       "-select_streams", "v:0",
                                     "-show_streams", "-of", "default=nw=1"};
    if (countFrames) argv.push_back("-count_frames");
    argv.push_back(path);
    std::map<std::string, std::string> fields;
    for (const std::string& line : Lines(Run(argv))) {
        // The split is at the first '=', so a value may itself contain that sign. If a key comes
        // twice, the later value stays.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// Searches the first 64 KiB for a stream header of type "vids" and reads the fields at their fixed
// AVI offsets. The integers are copied in host byte order, which matches the file on a
// little-endian machine.
bool ReadVideoHeader(const std::string& path, StoredVideoHeader* h) {
    const std::string bytes = zvtest::ReadFile(path).substr(0, 65536);
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const auto u16 = [&](size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    for (size_t at = bytes.find("strh"); at != std::string::npos; at = bytes.find("strh", at + 4)) {
        // Asks for 112 bytes from the tag on: 8 of chunk header, 56 of strh, 8 of the next chunk
        // header and 40 of the bitmap header. Sound streams have a strh too and are passed over by
        // their type.
        if (at + 8 + 56 + 8 + 40 > bytes.size() || bytes.compare(at + 8, 4, "vids") != 0) continue;
        const size_t d = at + 8;
        h->handler = bytes.substr(d + 4, 4);
        h->flags = u32(d + 8);
        h->scale = u32(d + 20);
        h->rate = u32(d + 24);
        h->start = u32(d + 28);
        h->length = u32(d + 32);
        h->suggestedBufferSize = u32(d + 36);
        h->quality = u32(d + 40);
        h->sampleSize = u32(d + 44);
        for (int i = 0; i < 4; ++i) h->frame[i] = static_cast<int16_t>(u16(d + 48 + 2 * i));
        // The format chunk is found through the size stored in strh, not a fixed 56. With a stored
        // 56 it starts 64 bytes after the "strh" tag. If another chunk stands there the result is
        // false, though the strh fields of h are already filled.
        const size_t f = at + 8 + u32(at + 4);
        if (bytes.compare(f, 4, "strf") != 0) return false;
        const size_t b = f + 8;
        h->formatSize = u32(b);
        h->width = static_cast<int32_t>(u32(b + 4));
        h->height = static_cast<int32_t>(u32(b + 8));
        h->planes = u16(b + 12);
        h->bitCount = u16(b + 14);
        h->compression = bytes.substr(b + 16, 4);
        h->sizeImage = u32(b + 20);
        return true;
    }
    return false;
}

std::string Md5(const void* data, size_t size) {
    uint8_t digest[16];
    av_md5_sum(digest, static_cast<const uint8_t*>(data), size);
    // Holds 32 digits and the terminator. Each snprintf writes two digits and a null that the next
    // one overwrites; the last null ends the string.
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

void WriteAviWithSoundAfter(const std::string& path, const std::vector<std::string>& pictures, int format,
                            int channels, long rate, int bits, const std::vector<std::string>& withPictures,
                            const std::string& tail, size_t chunk) {
    avi_t* out = AVI_open_output_file(path.c_str());
    // ASSERT leaves this function only, so after a failed open the calling test goes on without a
    // file.
    ASSERT_TRUE(out) << AVI_strerror();
    EXPECT_EQ(AVI_set_video(out, 160, 120, 25, "H264"), 0) << AVI_strerror();
    EXPECT_EQ(AVI_set_audio(out, channels, rate, bits, format, 0), 0) << AVI_strerror();
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Pictures 0, 12, 24 and so on are marked as key frames, the same spacing as the -g 12 of
        // MakeH264Clip.
        EXPECT_EQ(AVI_write_frame(out, pictures[i].data(), long(pictures[i].size()), i % 12 == 0), 0)
            << AVI_strerror();
        // The list may be shorter than the pictures; the later pictures then have no sound chunk
        // after them.
        if (i < withPictures.size()) {
            EXPECT_EQ(AVI_write_audio(out, withPictures[i].data(), long(withPictures[i].size())), 0) << AVI_strerror();
        }
    }
    // A tail of 2500 bytes with a chunk of 1000 is written as 1000, 1000 and 500. An empty tail
    // writes nothing, and chunk must be above zero for the loop to advance.
    for (size_t at = 0; at < tail.size(); at += chunk) {
        EXPECT_EQ(AVI_write_audio(out, tail.data() + at, long(std::min(chunk, tail.size() - at))), 0)
            << AVI_strerror();
    }
    EXPECT_EQ(AVI_close(out), 0) << AVI_strerror();
}

void MakeAacClip(const std::string& path) {
    MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-c:a", "aac", "-ac", "2",
               "-shortest", path});
}

namespace {
// Walks the chunks from offset 12 to the movi list, then to the nth non-empty chunk whose id ends
// in the given kind; odd sizes count one pad byte. Growing a 400-byte chunk to 1001 adds 602
// bytes, and the RIFF size, the movi size and the later index offsets rise by that much. Index
// offsets are expected to count from the "movi" tag. With "claim" and "backed" the chunk's bytes
// stay as they are, and "backed" adds a JUNK chunk after the movie data and raises both sizes to
// cover it.
constexpr const char* kGrowSoundChunk = R"(
import struct, sys
path, mode, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
d = open(path, 'rb').read()
p = 12
while True:
    cid, n = d[p:p + 4], struct.unpack_from('<I', d, p + 4)[0]
    if cid == b'LIST' and d[p + 8:p + 12] == b'movi':
        break
    p += 8 + n + (n & 1)
movi, end = p + 8, p + 8 + n
q, seen = p + 12, 0
while q < end:
    cid, n = d[q:q + 4], struct.unpack_from('<I', d, q + 4)[0]
    if cid[2:] == sys.argv[4].encode() and n > 0:
        seen += 1
        if seen == int(sys.argv[5]):
            break
    q += 8 + n + (n & 1)
old = n + (n & 1)
holds = mode not in ('claim', 'backed')
grow = size + (size & 1) - old if holds else 0
# 'backed': the header's claim is backed by a hole at the end of the movie data, the index kept.
backing = size + (size & 1) + 8 if mode == 'backed' else 0
head = bytearray(d[:q])
for at in (4, p + 4):
    struct.pack_into('<I', head, at, struct.unpack_from('<I', head, at)[0] + grow + backing)
rest = bytearray(d[q + 8 + old:])
i = rest.find(b'idx1')
count = struct.unpack_from('<I', rest, i + 4)[0] // 16
for e in range(count):
    at = i + 8 + 16 * e
    offset = struct.unpack_from('<I', rest, at + 8)[0]
    if offset == q - movi:
        if mode not in ('lie', 'backed'):
            struct.pack_into('<I', rest, at + 12, size)
    elif offset > q - movi:
        struct.pack_into('<I', rest, at + 8, offset + grow)
with open(path, 'wb') as out:
    out.write(head)
    out.write(cid + struct.pack('<I', size))
    out.write(d[q + 8:q + 8 + old] if not holds else d[q + 8:q + 8 + n])
    if holds:
        left = size + (size & 1) - n
        while left > 0:
            out.write(bytes(min(left, 1 << 20)))
            left -= 1 << 20
    if mode == 'bare':
        rest[i:i + 4] = b'JUNK'
    if backing:
        out.write(rest[:i])
        out.write(b'JUNK' + struct.pack('<I', size + (size & 1)))
        out.seek(size + (size & 1), 1)
        rest = rest[i:]
    out.write(rest)
)";
}  // namespace

// The arguments reach the script by position, as text, in the order path, mode, size, kind, nth. A
// script that fails both records a test failure and gives false.
bool GrowSoundChunk(const std::string& path, const std::string& mode, long long size, const std::string& kind,
                    int nth) {
    const auto patched = zvtest::RunProcess(
        {"/usr/bin/python3", "-c", kGrowSoundChunk, path, mode, std::to_string(size), kind, std::to_string(nth)});
    EXPECT_EQ(patched.exitCode, 0) << patched.err;
    return patched.exitCode == 0;
}

namespace {
// Reads the file through seeks (it may hold hundreds of MiB, much of it a hole) and writes it
// again with the bytes put in; blocks of zeros are skipped over so that a hole stays one.
constexpr const char* kPutStrayBytes = R"(
import os, struct, sys
path, stray, kind, hole, nth = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3].encode(), int(sys.argv[4]), int(sys.argv[5])
grow = len(stray) + hole
f = open(path, 'rb')
def at(p, n):
    f.seek(p)
    return f.read(n)
def u32(p):
    return struct.unpack('<I', at(p, 4))[0]
p = 12
while not (at(p, 4) == b'LIST' and at(p + 8, 4) == b'movi'):
    n = u32(p + 4)
    p += 8 + n + (n & 1)
movi, end = p + 8, p + 8 + u32(p + 4)
q, seen = p + 12, 0
while q < end:
    cid, n = at(q, 4), u32(q + 4)
    if cid[2:] == kind and n > 0:
        seen += 1
        if seen == nth:
            break
    q += 8 + n + (n & 1)
idx = end + (end & 1)
index = at(idx, 8)
entries = []
if index[:4] == b'idx1':
    body = bytearray(at(idx + 8, struct.unpack_from('<I', index, 4)[0]))
    for e in range(len(body) // 16):
        offset = struct.unpack_from('<I', body, 16 * e + 8)[0]
        if offset >= q - movi:
            struct.pack_into('<I', body, 16 * e + 8, offset + grow)
    entries = [(idx + 8, bytes(body))]
size = os.path.getsize(path)
tmp = path + '.stray'
with open(tmp, 'wb') as out:
    def copy(start, stop):
        zero = bytes(1 << 20)
        while start < stop:
            block = at(start, min(1 << 20, stop - start))
            if block == zero[:len(block)]:
                out.seek(len(block), 1)
            else:
                out.write(block)
            start += len(block)
    head = bytearray(at(0, q))
    for field in (4, p + 4):
        struct.pack_into('<I', head, field, struct.unpack_from('<I', head, field)[0] + grow)
    out.write(head)
    out.write(stray)
    out.seek(hole, 1)
    done = q
    for start, body in entries:
        copy(done, start)
        out.write(body)
        done = start + len(body)
    copy(done, size)
    out.truncate()
os.replace(tmp, path)
)";
}  // namespace

// The new bytes go before the chosen chunk, so the index entry of that chunk moves as well as the
// later ones: 3 stray bytes and a hole of 5 shift them by 8. No padding is added for an odd
// length. The script writes a temporary file beside the original and then renames it over the
// original.
bool PutStrayBytes(const std::string& path, const std::string& bytes, const std::string& kind, long long hole,
                   int nth) {
    std::string hex;
    // Sent as hex because a command-line argument cannot hold a zero byte. Reading through
    // unsigned char keeps 0xff as "ff" instead of a sign-extended "ffffffff".
    for (unsigned char c : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    const auto patched = zvtest::RunProcess({"/usr/bin/python3", "-c", kPutStrayBytes, path, hex, kind,
                                             std::to_string(hole), std::to_string(nth)});
    EXPECT_EQ(patched.exitCode, 0) << patched.err;
    return patched.exitCode == 0;
}

}  // namespace avitest
