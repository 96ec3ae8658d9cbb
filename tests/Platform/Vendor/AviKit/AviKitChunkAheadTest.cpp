// The look ahead of the AVI reader before the demuxer reads a sound chunk whole: whatever the
// demuxer passes over on its way (empty chunks, palette changes, index and filler chunks, lists,
// headers it does not take where they stand) and after a move, a sound chunk too large to hold is
// refused before it is read, and the memory of the reading process stays far below its size.
#include "AviKitTestSupport.h"
#include "AviTestMedia.h"
#include "avilib.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr long long kMiB = 1 << 20;
// What a sound chunk's header claims; far over what the reader holds whole (64 MiB).
constexpr long long kClaim = 300 * kMiB;

std::string Le32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// One step of a reading: move to the frame (unless -1), then read `frames` frames with all of
// their sound.
struct Step {
    long moveTo;
    long frames;
};

// What a child process saw running the steps on the file: whether it opened, the first error, the
// sound it was handed and how far its memory grew meanwhile.
struct Outcome {
    bool opened = false;
    int error = 0;
    long long soundBytes = 0;
    long long grownKiB = 0;
};

Outcome ReadInChild(const std::string& path, const std::vector<Step>& steps, const std::string& log) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        if (!freopen(log.c_str(), "w", stderr) || setvbuf(stderr, nullptr, _IONBF, 0) != 0) _exit(3);
        Outcome r;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        if (avi_t* avi = AVI_open_input_file(path.c_str(), 1)) {
            r.opened = true;
            std::vector<char> buffer(1 << 21);
            for (const Step& step : steps) {
                if (r.error) break;
                if (step.moveTo >= 0 && AVI_set_video_position(avi, step.moveTo) != 0) {
                    r.error = AVI_errno;
                    break;
                }
                const long frames = step.frames < 0 ? AVI_video_frames(avi) : step.frames;
                for (long i = 0; i < frames && !r.error; ++i) {
                    if (AVI_read_frame(avi, buffer.data(), long(buffer.size()), nullptr) < 0) {
                        r.error = AVI_errno;
                        break;
                    }
                    do {
                        const long n = AVI_read_audio(avi, buffer.data(), long(buffer.size()));
                        if (n < 0) {
                            r.error = AVI_errno;
                            break;
                        }
                        r.soundBytes += n;
                    } while (AVI_audio_pending(avi));
                }
            }
            AVI_close(avi);
        } else {
            r.error = AVI_errno;
        }
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        r.grownKiB = after.ru_maxrss - before.ru_maxrss;
        _exit(write(fds[1], &r, sizeof r) == sizeof r ? 0 : 1);
    }
    close(fds[1]);
    Outcome r;
    EXPECT_EQ(read(fds[0], &r, sizeof r), ssize_t(sizeof r));
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return r;
}

// The file is refused with a read error, the line names the claimed chunk, and the memory of the
// process stays far below it.
void ExpectRefused(const Outcome& r, const std::string& log) {
    EXPECT_EQ(r.error, AVI_ERR_READ) << "opened: " << r.opened << ", sound bytes: " << r.soundBytes;
    EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
    const std::string said = zvtest::ReadFile(log);
    EXPECT_NE(said.find("holds " + std::to_string(kClaim)), std::string::npos) << said;
}

// An AVI of `pictures` pictures at 25 a second, written by the kit's writer, with AAC (as stored,
// one 1024-sample frame of 48 kHz a chunk) stored `lag` pictures late: the sound of a picture's
// time lies after the picture `lag` places on. Every sound chunk holds 301 bytes (odd: each is
// padded).
void WriteSoundStoredLate(const std::string& path, int pictures, int lag) {
    avi_t* out = AVI_open_output_file(path.c_str());
    ASSERT_TRUE(out) << AVI_strerror();
    ASSERT_EQ(AVI_set_video(out, 160, 120, 25, "H264"), 0) << AVI_strerror();
    ASSERT_EQ(AVI_set_audio(out, 2, 48000, 16, 0xFF, 128), 0) << AVI_strerror();
    const std::string sound(301, '\x21');
    int written = 0;
    for (int i = 0; i < pictures; ++i) {
        const std::string picture = std::string("\0\0\0\1\x65", 5) + std::string(200 + i, char('a' + i % 26));
        ASSERT_EQ(AVI_write_frame(out, picture.data(), long(picture.size()), i % 12 == 0), 0)
            << AVI_strerror();
        // The chunks whose time (1024 / 48000 s each) is before the end of picture i - lag.
        while (i >= lag && written * 1024 * 25 < (i + 1 - lag) * 48000) {
            ASSERT_EQ(AVI_write_audio(out, sound.data(), long(sound.size())), 0) << AVI_strerror();
            ++written;
        }
    }
    ASSERT_EQ(AVI_close(out), 0) << AVI_strerror();
}

// Chunks the demuxer passes over, right before a sound chunk whose header claims kClaim (backed by
// a hole at the end of the movie data; the index keeps its old size): the demuxer reads on past
// them to that chunk in the same read, so the look ahead must too. The same bytes before the
// chunk as stored leave the file reading whole, as the demuxer reads it.
TEST(AviKitChunkAhead, ASoundChunkBehindWhatTheDemuxerPassesOverIsRefused) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeAacClip(made);
    const struct {
        const char* what;
        std::string before;  // put right before the sound chunk
        int nth;             // which sound chunk of the file
    } rows[] = {
        {"an empty sound chunk", "01wb" + Le32(0), 3},
        {"an empty picture chunk", "00dc" + Le32(0), 3},
        // Its count says one entry (4 bytes after the 4 of first entry, count and flags); its
        // length says 12: the demuxer reads on after the entry, the length runs into the next
        // header.
        {"a palette change shorter than its length says",
         "00pc" + Le32(12) + std::string("\0\1\0\0\0\0\0\0", 8), 3},
        // A length of 1: the demuxer still reads first entry, count (no entries) and flags, which
        // are the pad byte and the first bytes of a filler chunk that covers the sound chunk's
        // header; it looks on from inside that chunk's header.
        {"a palette change shorter than 4 bytes",
         "00pc" + Le32(1) + std::string("\1\0", 2) + "JUNK" + Le32(8), 3},
        // Its length runs past the file: the demuxer takes it for stray bytes; a list's type
        // would be the first 4 bytes of the next header.
        {"a list whose length runs past the file", "LIST" + Le32(0xFFFFFFF0u), 3},
        // The demuxer passes over a filler chunk by its length, without a pad byte.
        {"a filler chunk of odd length", "JUNK" + Le32(1) + "x", 3},
        {"an index chunk of odd length", "ix01" + Le32(3) + "xyz", 3},
        {"an OpenDML index chunk", "indx" + Le32(12) + "00dc" + Le32(4) + "abcd", 3},
        // Its own size, whatever its length says.
        {"a stream's time code chunk", "00wc" + Le32(0) + std::string(56, '\0'), 3},
        // Past the first two bytes of where it looks, the demuxer takes only the type letters a
        // stream had (once it had them five times): not these.
        {"a header with other type letters among stray bytes",
         "\xff\xff"
         "01xy" +
             Le32(4) + "abcd",
         12},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        {
            // As stored before the chunk, the bytes leave the file readable.
            const std::string path = dir.File("plain.avi");
            std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
            ASSERT_TRUE(avitest::PutStrayBytes(path, row.before, "wb", 0, row.nth));
            const Outcome r = ReadInChild(path, {{-1, -1}}, dir.File("plain.log"));
            EXPECT_TRUE(r.opened);
            EXPECT_EQ(r.error, 0);
            EXPECT_GT(r.soundBytes, 0);
        }
        const std::string path = dir.File("grown.avi");
        std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(avitest::GrowSoundChunk(path, "backed", kClaim, "wb", row.nth));
        ASSERT_TRUE(avitest::PutStrayBytes(path, row.before, "wb", 0, row.nth));
        const std::string log = dir.File("grown.log");
        ExpectRefused(ReadInChild(path, {{-1, -1}}, log), log);
    }
}

// A sound chunk's header among stray bytes whose length runs past the end of the file is taken
// by the demuxer for more stray bytes: the file reads whole, whatever the header claims.
TEST(AviKitChunkAhead, AClaimPastTheEndOfTheFileIsNoChunk) {
    zvtest::TempDir dir;
    const std::string path = dir.File("made.avi");
    avitest::MakeAacClip(path);
    ASSERT_TRUE(avitest::PutStrayBytes(path, "01wb" + Le32(uint32_t(kClaim)), "wb", 0, 3));
    const Outcome r = ReadInChild(path, {{-1, -1}}, dir.File("read.log"));
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.error, 0);
    EXPECT_GT(r.soundBytes, 0);
}

// After a move back the demuxer drops, inside one read, the chunks of each stream that lie before
// where that stream's sound or picture of the time starts; with sound stored late that is every
// sound chunk between the picture it lands on and the next. A sound chunk too large to hold among
// them is refused, not read whole and dropped. The same moves on the file as written read whole.
TEST(AviKitChunkAhead, ASoundChunkTheDemuxerDropsAfterAMoveIsRefused) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    WriteSoundStoredLate(made, 60, 6);
    // Far on (past what is reached by reading on), then back to a picture whose sound is stored
    // after the large chunk: the fourth sound chunk, the second after picture 7.
    const std::vector<Step> steps = {{45, 2}, {8, 3}};
    const Outcome plain = ReadInChild(made, steps, dir.File("plain.log"));
    EXPECT_TRUE(plain.opened);
    EXPECT_EQ(plain.error, 0);
    EXPECT_GT(plain.soundBytes, 0);

    const std::string path = dir.File("grown.avi");
    std::filesystem::copy_file(made, path);
    ASSERT_TRUE(avitest::GrowSoundChunk(path, "backed", kClaim, "wb", 4));
    const std::string log = dir.File("grown.log");
    ExpectRefused(ReadInChild(path, steps, log), log);
}

// A sound chunk cut short by the end of the file (its length one byte past it, which the demuxer
// still takes) is no sign that the demuxer reads sound in pieces: a sound chunk too large to hold
// is still refused before it is read, after the reader met the cut chunk and went back to the
// start.
TEST(AviKitChunkAhead, ASoundChunkCutByTheEndLeavesTheLookAheadOn) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    WriteSoundStoredLate(made, 40, 2);
    // A sound chunk after the index, which the demuxer reads on to after the last picture.
    const auto cut = [](const std::string& path) {
        std::ofstream file(path, std::ios::binary | std::ios::app);
        file << "01wb" << Le32(101) << std::string(100, '\x21');
        return file.good();
    };
    const std::vector<Step> steps = {{39, 1}, {0, -1}};
    {
        const std::string path = dir.File("plain.avi");
        std::filesystem::copy_file(made, path);
        ASSERT_TRUE(cut(path));
        const Outcome r = ReadInChild(path, steps, dir.File("plain.log"));
        EXPECT_TRUE(r.opened);
        EXPECT_EQ(r.error, 0);
        EXPECT_GT(r.soundBytes, 0);
    }
    const std::string path = dir.File("grown.avi");
    std::filesystem::copy_file(made, path);
    ASSERT_TRUE(avitest::GrowSoundChunk(path, "backed", kClaim));
    ASSERT_TRUE(cut(path));
    const std::string log = dir.File("grown.log");
    ExpectRefused(ReadInChild(path, steps, log), log);
}

// Writes an AVI of 20 pictures, the sound the reader takes and a second sound it drops, with an
// index. Read by the demuxer through the index: "flag" interleaves the chunks and sets the main
// header's must-use-index flag, "layout" stores all pictures, then all sound, then the second
// sound; the third chunk of the second sound claims `big` bytes in its header and index alike
// (backed by a hole). Read in order: "stray-dc" and "stray-junk" put two stray bytes before the
// ninth chunk of the second sound, which holds a picture chunk's or a filler chunk's header among
// its data, and right after it a sound chunk that claims `big` bytes in its header only (backed by
// a hole in a filler chunk at the end of the movie data). "stray-first" puts two stray bytes before
// the first chunk, a picture whose data holds a sound chunk's header claiming `big` bytes (backed
// by a hole in a filler chunk at the end of the movie data). With big 0 nothing claims more.
constexpr const char* kDroppedStream = R"(
import struct, sys
path, how, big = sys.argv[1], sys.argv[2], int(sys.argv[3])
def u32(v): return struct.pack('<I', v)
def chunk(cid, data): return cid + u32(len(data)) + data + (b'\0' if len(data) & 1 else b'')
def lst(t, body): return b'LIST' + u32(len(body) + 4) + t + body
def strh(kind, handler, scale, rate, length):
    return chunk(b'strh', kind + handler + u32(0) * 3 + u32(scale) + u32(rate) + u32(0) + u32(length) + u32(0)
                 + u32(0xFFFFFFFF) + u32(0) + b'\0' * 8)
bih = struct.pack('<IiiHHIIiiII', 40, 160, 120, 1, 24, struct.unpack('<I', b'H264')[0], 160 * 120 * 3, 0, 0, 0, 0)
wf = struct.pack('<HHIIHHH', 0xFF, 2, 48000, 48000, 1, 16, 2) + b'\x11\x90'
strls = [lst(b'strl', strh(b'vids', b'H264', 1, 25, 20) + chunk(b'strf', bih))]
strls += [lst(b'strl', strh(b'auds', b'\0' * 4, 1024, 48000, 0) + chunk(b'strf', wf))] * 2
inner = {'stray-dc': b'00dc' + u32(4) + b'abcd', 'stray-junk': b'JUNK' + u32(120)}.get(how)
second = [b'\x66' * 100] * 20
first = how == 'stray-first'
if inner:
    second[8] = b'\x55' * 40 + inner + b'\x55' * 40
runs = [[(b'00dc', b'\0\0\0\1\x65' + bytes([65 + i]) * (200 + 2 * i)) for i in range(20)],
        [(b'01wb', bytes([0x21 + i]) * 300) for i in range(20)], [(b'02wb', d) for d in second]]
if first:
    runs[0][0] = (b'00dc', runs[0][0][1] + b'01wb' + u32(big) + b'\x55' * 8)
order = sum(runs, []) if how == 'layout' else [runs[k][i] for i in range(20) for k in range(3)]
flags = 0x10 | (0x20 if how == 'flag' else 0)
avih = chunk(b'avih', u32(40000) + u32(0) * 2 + u32(flags) + u32(20) + u32(0) + u32(3) + u32(0) + u32(160)
             + u32(120) + b'\0' * 16)
hdrl = lst(b'hdrl', avih + b''.join(strls))
movi = 12 + len(hdrl) + 8
out, index, seen, pos = [], b'', 0, movi + 4
def put(item):
    global pos
    out.append(item)
    pos += item if isinstance(item, int) else len(item)
if first:
    put(b'xy')
for cid, data in order:
    seen += cid == b'02wb'
    if big and not inner and not first and cid == b'02wb' and seen == 3:
        index += cid + u32(0x10) + u32(pos - movi) + u32(big)
        put(cid + u32(big))
        put(big)
        continue
    if inner and cid == b'02wb' and seen == 9:
        put(b'xy')
    index += cid + u32(0x10) + u32(pos - movi) + u32(len(data))
    put(chunk(cid, data))
    if big and inner and cid == b'02wb' and seen == 9:
        put(b'01wb' + u32(big))
if big and (inner or first):
    put(b'JUNK' + u32(big))
    put(big)
tail = chunk(b'idx1', index)
with open(path, 'wb') as f:
    f.write(b'RIFF' + u32(pos + len(tail) - 8) + b'AVI ' + hdrl + b'LIST' + u32(pos - movi) + b'movi')
    for item in out:
        if isinstance(item, int): f.seek(item, 1)
        else: f.write(item)
    f.write(tail)
)";

// What the demuxer takes of a stream the reader drops hides no chunk too large to hold: read by
// the index, it takes that stream's chunks whole too; read in order, it passes over a chunk of that
// stream by its length where the chunk's type letters are the stream's own, even after stray
// bytes, whatever headers stand among its data. Such a chunk is refused before it is read, and the
// same file without it reads whole.
TEST(AviKitChunkAhead, WhatTheDemuxerTakesOfADroppedStreamHidesNoLargeChunk) {
    zvtest::TempDir dir;
    for (const char* how : {"flag", "layout", "stray-dc", "stray-junk"}) {
        SCOPED_TRACE(how);
        const std::string plainPath = dir.File(std::string(how) + "-plain.avi");
        ASSERT_EQ(
            zvtest::RunProcess({"/usr/bin/python3", "-c", kDroppedStream, plainPath, how, "0"}).exitCode, 0);
        const Outcome plain = ReadInChild(plainPath, {{-1, -1}}, dir.File(std::string(how) + "-plain.log"));
        EXPECT_TRUE(plain.opened);
        EXPECT_EQ(plain.error, 0);
        EXPECT_GT(plain.soundBytes, 0);

        const std::string path = dir.File(std::string(how) + ".avi");
        ASSERT_EQ(
            zvtest::RunProcess({"/usr/bin/python3", "-c", kDroppedStream, path, how, std::to_string(kClaim)})
                .exitCode,
            0);
        const std::string log = dir.File(std::string(how) + ".log");
        ExpectRefused(ReadInChild(path, {{-1, -1}}, log), log);
    }
}

// At the open nothing is known of the type letters the demuxer takes, but a demuxer new to a
// stream takes a chunk of it with any letters: after stray bytes at the start it takes the first
// picture chunk whole, and a sound chunk's header among that picture's data is no chunk to it.
// The file reads whole, as it does without the claim.
TEST(AviKitChunkAhead, AHeaderAmongTheFirstPicturesDataAfterStrayBytesIsNoChunk) {
    zvtest::TempDir dir;
    for (const long long big : {0LL, kClaim}) {
        SCOPED_TRACE(big);
        const std::string path = dir.File("first-" + std::to_string(big) + ".avi");
        ASSERT_EQ(zvtest::RunProcess(
                      {"/usr/bin/python3", "-c", kDroppedStream, path, "stray-first", std::to_string(big)})
                      .exitCode,
                  0);
        const std::string log = dir.File("first-" + std::to_string(big) + ".log");
        const Outcome r = ReadInChild(path, {{-1, -1}, {0, -1}}, log);
        EXPECT_TRUE(r.opened);
        EXPECT_EQ(r.error, 0) << zvtest::ReadFile(log);
        EXPECT_GT(r.soundBytes, 0);
        EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
    }
}

}  // namespace
