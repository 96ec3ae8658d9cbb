// The avilib shape reading AVI files that ffmpeg made: every frame exactly as stored, key flags
// from the index, the audio between two video chunks, random access and the refusals.
#include "AviKitTestSupport.h"
#include "AviTestMedia.h"
#include "avilib.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

std::string Le32(uint32_t v) {
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// Writes `size` as the sample size of the file's sound stream header (after type, handler, flags,
// priority, language, initial frames, scale, rate, start, length, buffer size and quality).
void SetSoundSampleSize(const std::string& path, uint32_t size) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string head(64 << 10, '\0');
    file.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(file.gcount()));
    const size_t auds = head.find("auds");
    ASSERT_TRUE(auds != std::string::npos && auds >= 8 && head.compare(auds - 8, 4, "strh") == 0);
    file.clear();
    file.seekp(std::streamoff(auds + 44));
    file.write(Le32(size).data(), 4);
    file.close();
    ASSERT_FALSE(file.fail());
}

struct Clip {
    const char* name;
    std::vector<std::string> videoArgs;
    const char* compressor;
    bool noSampleSize = false;  // the sound stream header gives no sample size
};
void PrintTo(const Clip& clip, std::ostream* os) {
    *os << clip.name;
}

class AviKitRead : public ::testing::TestWithParam<Clip> {
protected:
    // 60 pictures with 8 kHz PCM audio; ffmpeg interleaves an audio chunk every few frames.
    std::string MakeAvi() {
        const std::string path = dir_.File("clip.avi");
        std::vector<std::string> args = {"-f",        "lavfi", "-i", "testsrc2=size=352x288:rate=25",
                                         "-f",        "lavfi", "-i", "sine=frequency=440:sample_rate=8000",
                                         "-frames:v", "60"};
        args.insert(args.end(), GetParam().videoArgs.begin(), GetParam().videoArgs.end());
        args.insert(args.end(), {"-c:a", "pcm_s16le", "-shortest", path});
        avitest::MakeMedia(args);
        if (GetParam().noSampleSize) SetSoundSampleSize(path, 0);
        return path;
    }

    // The audio bytes that belong to each video frame, from ffprobe's packet positions.
    static std::vector<size_t> AudioPerFrame(const std::string& path) {
        const auto r = zvtest::RunProcess({"ffprobe", "-v", "error", "-show_entries",
                                           "packet=stream_index,pos,size", "-of", "csv=p=0", path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        struct Packet {
            int stream;
            long pos;
            size_t size;
        };
        std::vector<Packet> packets;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            Packet p{};
            char comma;
            std::istringstream fields(line);
            fields >> p.stream >> comma >> p.size >> comma >> p.pos;
            packets.push_back(p);
        }
        std::sort(packets.begin(), packets.end(),
                  [](const Packet& a, const Packet& b) { return a.pos < b.pos; });
        std::vector<size_t> perFrame;
        size_t before = 0;
        for (const Packet& p : packets) {
            if (p.stream == 0) {
                perFrame.push_back(perFrame.empty() ? before : 0);
            } else if (perFrame.empty()) {
                before += p.size;
            } else {
                perFrame.back() += p.size;
            }
        }
        return perFrame;
    }

    zvtest::TempDir dir_;
};

TEST_P(AviKitRead, EveryFrameKeyFlagAndAudioChunkAsStored) {
    const std::string path = MakeAvi();
    const std::vector<std::string> packets = avitest::PacketMd5s(path);
    const std::vector<bool> keys = avitest::KeyFlags(path);
    const std::vector<size_t> audio = AudioPerFrame(path);
    const auto probe = avitest::ProbeVideo(path);

    AviPtr avi(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(avi) << AVI_strerror();
    ASSERT_EQ(AVI_video_frames(avi.get()), static_cast<long>(packets.size()));
    EXPECT_EQ(AVI_video_width(avi.get()), 352);
    EXPECT_EQ(AVI_video_height(avi.get()), 288);
    EXPECT_DOUBLE_EQ(AVI_frame_rate(avi.get()), 25.0);
    EXPECT_STREQ(AVI_video_compressor(avi.get()), GetParam().compressor);
    EXPECT_EQ(probe.at("codec_tag_string"), GetParam().compressor);
    EXPECT_EQ(AVI_audio_channels(avi.get()), 1);
    EXPECT_EQ(AVI_audio_rate(avi.get()), 8000);
    EXPECT_EQ(AVI_audio_bits(avi.get()), 16);
    EXPECT_EQ(AVI_audio_format(avi.get()), 1);

    std::vector<char> frame(1 << 20), sound(1 << 16);
    std::string allAudio;
    for (long i = 0; i < AVI_video_frames(avi.get()); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(AVI_set_video_position(avi.get(), i), 0);
        int key = -1;
        const long n = AVI_read_frame(avi.get(), frame.data(), static_cast<long>(frame.size()), &key);
        ASSERT_GE(n, 0) << AVI_strerror();
        EXPECT_EQ(avitest::Md5(frame.data(), static_cast<size_t>(n)), packets[static_cast<size_t>(i)]);
        EXPECT_EQ(key == 1, keys[static_cast<size_t>(i)]);
        const long a = AVI_read_audio(avi.get(), sound.data(), static_cast<long>(sound.size()));
        ASSERT_GE(a, 0) << AVI_strerror();
        EXPECT_EQ(static_cast<size_t>(a), audio[static_cast<size_t>(i)]);
        allAudio.append(sound.data(), static_cast<size_t>(a));
    }
    // Together the chunks are the whole audio stream, in order.
    const auto md5 = zvtest::RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
    EXPECT_EQ("MD5=" + avitest::Md5(allAudio) + "\n", md5.out);
    // Past the last frame nothing is read.
    EXPECT_EQ(AVI_read_frame(avi.get(), frame.data(), static_cast<long>(frame.size()), nullptr), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_BAD_ARG);
}

TEST_P(AviKitRead, FramesInAnyOrder) {
    const std::string path = MakeAvi();
    const std::vector<std::string> packets = avitest::PacketMd5s(path);
    ASSERT_EQ(packets.size(), 60u);
    AviPtr avi(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(avi);
    std::vector<char> frame(1 << 20);
    // Backwards, far jumps both ways, back to the start, and the same frame twice.
    for (long i : {59L, 58L, 3L, 45L, 0L, 0L, 1L, 40L, 7L, 59L, 12L, 11L}) {
        SCOPED_TRACE(i);
        ASSERT_EQ(AVI_set_video_position(avi.get(), i), 0);
        const long n = AVI_read_frame(avi.get(), frame.data(), static_cast<long>(frame.size()), nullptr);
        ASSERT_GE(n, 0);
        EXPECT_EQ(n, AVI_frame_size(avi.get(), i));
        EXPECT_EQ(avitest::Md5(frame.data(), static_cast<size_t>(n)), packets[static_cast<size_t>(i)]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AviKitRead,
    ::testing::Values(Clip{"H264", {"-c:v", "libx264", "-g", "12"}, "H264"},
                      Clip{"Xvid", {"-c:v", "mpeg4", "-vtag", "XVID", "-g", "12"}, "XVID"},
                      // The demuxer hands such PCM over a chunk at a time, not in blocks.
                      Clip{"H264PcmWithoutSampleSize", {"-c:v", "libx264", "-g", "12"}, "H264", true}),
    [](const auto& info) { return std::string(info.param.name); });

// AAC as ffmpeg stores it (raw frames, the configuration in the stream format) is read as ADTS
// frames, which ffmpeg decodes as an ADTS stream into exactly the AVI file's samples; copied
// through the writer (AAC one frame a chunk) the file decodes into them as well, every packet.
TEST(AviKitReadAac, RawAacIsReadAsAdtsFramesAndCopiesWhole) {
    zvtest::TempDir dir;
    const std::string source = dir.File("aac.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=16000:duration=1.6", "-frames:v", "40", "-c:v",
                     "libx264", "-preset", "ultrafast", "-c:a", "aac", source});
    const auto decode = [](const std::string& path, const char* format) {
        std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error"};
        if (format) args.insert(args.end(), {"-f", format});
        args.insert(args.end(), {"-i", path, "-map", "0:a", "-f", "s16le", "-"});
        const zvtest::ProcessResult r = zvtest::RunProcess(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        return r.out;
    };
    const std::string samples = decode(source, nullptr);
    ASSERT_GT(samples.size(), 40000u);

    const std::string target = dir.File("copy.avi");
    std::string adts;
    {
        AviPtr in(AVI_open_input_file(source.c_str(), 1));
        AviPtr out(AVI_open_output_file(target.c_str()));
        ASSERT_TRUE(in && out) << AVI_strerror();
        EXPECT_EQ(AVI_audio_format(in.get()), 0xFF);
        ASSERT_EQ(AVI_set_video(out.get(), AVI_video_width(in.get()), AVI_video_height(in.get()),
                                AVI_frame_rate(in.get()), AVI_video_compressor(in.get())),
                  0);
        ASSERT_EQ(
            AVI_set_audio(out.get(), AVI_audio_channels(in.get()), AVI_audio_rate(in.get()),
                          AVI_audio_bits(in.get()), AVI_audio_format(in.get()), AVI_audio_mp3rate(in.get())),
            0);
        std::vector<char> buffer(1 << 20);
        for (long i = 0; i < AVI_video_frames(in.get()); ++i) {
            int key = 0;
            const long n = AVI_read_frame(in.get(), buffer.data(), static_cast<long>(buffer.size()), &key);
            ASSERT_GE(n, 0);
            ASSERT_EQ(AVI_write_frame(out.get(), buffer.data(), n, key), 0) << AVI_strerror();
            const long a = AVI_read_audio(in.get(), buffer.data(), static_cast<long>(buffer.size()));
            if (a <= 0) continue;
            adts.append(buffer.data(), static_cast<size_t>(a));
            // One frame a chunk, each with the header's length.
            for (long at = 0; at < a;) {
                ASSERT_EQ(static_cast<uint8_t>(buffer[size_t(at)]), 0xFF);
                const long length = (long(buffer[size_t(at) + 3] & 3) << 11) |
                                    (long(static_cast<uint8_t>(buffer[size_t(at) + 4])) << 3) |
                                    (static_cast<uint8_t>(buffer[size_t(at) + 5]) >> 5);
                ASSERT_GT(length, 7);
                ASSERT_EQ(AVI_write_audio(out.get(), buffer.data() + at, length), 0) << AVI_strerror();
                at += length;
                ASSERT_LE(at, a);
            }
        }
        EXPECT_EQ(AVI_close(out.release()), 0);
    }
    zvtest::WriteFile(dir.File("audio.aac"), adts);
    EXPECT_EQ(decode(dir.File("audio.aac"), "aac"), samples);
    EXPECT_EQ(decode(target, nullptr), samples);
}

TEST(AviKitReadErrors, RefusalsAndBuffers) {
    zvtest::TempDir dir;
    const std::string text = dir.File("text.avi");
    zvtest::WriteFile(text, std::string(4096, 'x'));
    const std::string audioOnly = dir.File("audio.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le", audioOnly});
    struct Case {
        const char* path;
        int error;
    };
    for (const Case& c : {Case{nullptr, AVI_ERR_BAD_ARG}, Case{"/nonexistent/x.avi", AVI_ERR_OPEN},
                          Case{text.c_str(), AVI_ERR_NO_AVI}, Case{audioOnly.c_str(), AVI_ERR_NO_VIDS}}) {
        SCOPED_TRACE(c.path ? c.path : "NULL");
        EXPECT_EQ(AVI_open_input_file(c.path, 1), nullptr);
        EXPECT_EQ(AVI_errno, c.error);
    }

    const std::string path = dir.File("clip.avi");
    avitest::MakeMedia(
        {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v", "5", "-c:v", "libx264", path});
    AviPtr avi(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(avi);
    const long size = AVI_frame_size(avi.get(), 0);
    ASSERT_GT(size, 100);
    // A buffer one byte short reads nothing and keeps the position.
    std::vector<char> frame(static_cast<size_t>(size));
    EXPECT_EQ(AVI_read_frame(avi.get(), frame.data(), size - 1, nullptr), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_BUFFER);
    int key = 0;
    EXPECT_EQ(AVI_read_frame(avi.get(), frame.data(), size, &key), size);
    EXPECT_EQ(key, 1);
    EXPECT_EQ(AVI_set_video_position(avi.get(), 5), -1);
    EXPECT_EQ(AVI_frame_size(avi.get(), -1), -1);
    // Writing calls on an input, and reading calls on an output, are refused.
    EXPECT_EQ(AVI_write_frame(avi.get(), frame.data(), size, 1), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_NOT_PERM);
    AviPtr out(AVI_open_output_file(dir.File("out.avi").c_str()));
    ASSERT_TRUE(out);
    EXPECT_EQ(AVI_video_frames(out.get()), -1);
    EXPECT_EQ(AVI_errno, AVI_ERR_NOT_PERM);
}

// A stream header or index that claims far more frames than the file could hold (billions in a
// few kilobytes) is not believed: a reader that walks the frames one by one must come to their
// end, with the frames the file does hold.
TEST(AviKitReadErrors, AFrameCountPastWhatTheFileHoldsIsNotBelieved) {
    zvtest::TempDir dir;
    const std::string path = dir.File("claims.avi");
    const std::string pictures[] = {std::string("\0\0\0\1\x65", 5) + std::string(200, 'a'),
                                    std::string("\0\0\0\1\x41", 5) + std::string(100, 'b'),
                                    std::string("\0\0\0\1\x41", 5) + std::string(50, 'c')};
    {
        AviPtr out(AVI_open_output_file(path.c_str()));
        ASSERT_TRUE(out);
        ASSERT_EQ(AVI_set_video(out.get(), 160, 120, 25, "H264"), 0);
        for (const std::string& p : pictures)
            ASSERT_EQ(AVI_write_frame(out.get(), p.data(), static_cast<long>(p.size()), &p == pictures), 0);
        ASSERT_EQ(AVI_close(out.release()), 0);
    }
    // The video stream header's length (after its type, handler, flags, priority, language,
    // initial frames, scale, rate and start) says 2^31 - 16 frames.
    std::string bytes = zvtest::ReadFile(path);
    const size_t strh = bytes.find("strh");
    ASSERT_NE(strh, std::string::npos);
    ASSERT_EQ(bytes.compare(strh + 8, 4, "vids"), 0);
    const char length[] = {'\xf0', '\xff', '\xff', '\x7f'};
    bytes.replace(strh + 8 + 32, 4, length, 4);
    zvtest::WriteFile(path, bytes);

    AviPtr in(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(in);
    const long frames = AVI_video_frames(in.get());
    EXPECT_GE(frames, 3);
    EXPECT_LE(frames, static_cast<long>(bytes.size()));
    std::vector<char> buffer(1 << 16);
    std::vector<std::string> read;
    for (long i = 0; i < frames; ++i) {
        const long n = AVI_read_frame(in.get(), buffer.data(), static_cast<long>(buffer.size()), nullptr);
        ASSERT_GE(n, 0);
        if (n > 0) read.emplace_back(buffer.data(), static_cast<size_t>(n));
    }
    EXPECT_EQ(read, std::vector<std::string>(std::begin(pictures), std::end(pictures)));
}


// What a child process saw reading a whole file: the open's result, the sound it was handed and
// how far its memory grew meanwhile. A limit (KiB) bounds the child's address space as ulimit -v;
// a log file takes what the child writes to its standard error.
struct WholeRead {
    bool opened = false;
    int error = 0;
    long long audioBytes = 0;
    long long grownKiB = 0;
};
// `cpuSeconds` bounds the child's processor time (the child is killed past it).
WholeRead ReadWholeInChild(const std::string& path, rlim_t limitKiB = 0, const std::string& log = "",
                           rlim_t cpuSeconds = 0) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    EXPECT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        if (limitKiB) {
            const rlimit limit{limitKiB * 1024, limitKiB * 1024};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        }
        if (cpuSeconds) {
            const rlimit limit{cpuSeconds, cpuSeconds};
            if (setrlimit(RLIMIT_CPU, &limit) != 0) _exit(2);
        }
        if (!log.empty() && (!freopen(log.c_str(), "w", stderr) || setvbuf(stderr, nullptr, _IONBF, 0) != 0)) _exit(3);
        WholeRead r;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        if (avi_t* avi = AVI_open_input_file(path.c_str(), 1)) {
            r.opened = true;
            std::vector<char> buffer(1 << 21);
            for (long i = 0; i < AVI_video_frames(avi); ++i) {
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
                    r.audioBytes += n;
                } while (AVI_audio_pending(avi));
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
    WholeRead r;
    EXPECT_EQ(read(fds[0], &r, sizeof r), ssize_t(sizeof r));
    close(fds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return r;
}

// A sound chunk comes to the reader whole (AAC: one chunk, one frame), and so does a picture
// chunk, so one that claims or holds hundreds of MiB would be memory of that size: such a file is
// refused at its open with a read error, and the memory of the process that opens it stays far
// below the chunk. The same file as ffmpeg made it reads whole: every AAC frame, each with its
// ADTS header.
TEST(AviKitReadErrors, AChunkOfHundredsOfMiBIsRefusedNotHeld) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-c:a", "aac",
                     "-shortest", made});
    const auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                           "packet=size", "-of", "csv=p=0", made});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    long long aacBytes = 0;
    std::istringstream sizes(probe.out);
    for (long long n = 0; sizes >> n;) aacBytes += n ? n + 7 : 0;
    ASSERT_GT(aacBytes, 0);

    const WholeRead whole = ReadWholeInChild(made);
    EXPECT_TRUE(whole.opened) << whole.error;
    EXPECT_EQ(whole.audioBytes, aacBytes);

    constexpr long long kMiB = 1 << 20;
    const struct {
        const char* mode;
        long long size;
        const char* kind;  // "wb": a sound chunk, "dc": a picture chunk
    } rows[] = {{"claim", 400 * kMiB, "wb"},
                {"hold", 300 * kMiB, "wb"},
                {"claim", 300 * kMiB, "dc"},
                {"hold", 300 * kMiB, "dc"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + row.kind);
        const std::string path = dir.File(std::string(row.mode) + row.kind + ".avi");
        std::filesystem::copy_file(made, path);
        ASSERT_TRUE(avitest::GrowSoundChunk(path, row.mode, row.size, row.kind));
        const WholeRead r = ReadWholeInChild(path);
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.error, AVI_ERR_READ);
        EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
        std::filesystem::remove(path);
    }
}

// A large sound or picture chunk the index does not tell of (a file without an index, or one whose
// index gives the chunk its old small size) is met only while reading: the file is still refused
// with a read error, at its open or at the read, never read on as if it ended there, and the memory
// of the process stays far below the chunk.
TEST(AviKitReadErrors, AChunkTheIndexDoesNotTellOfIsRefusedNotHeld) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-c:a", "aac",
                     "-shortest", made});
    constexpr long long kMiB = 1 << 20;
    const struct {
        const char* mode;
        const char* kind;  // "wb": a sound chunk, "dc": a picture chunk
        long long bound;   // what the reader holds whole of such a chunk
    } rows[] = {{"bare", "wb", 64 * kMiB},
                {"lie", "wb", 64 * kMiB},
                {"bare", "dc", 128 * kMiB},
                {"lie", "dc", 128 * kMiB}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " " + row.kind);
        const std::string path = dir.File(std::string(row.mode) + row.kind + ".avi");
        std::filesystem::copy_file(made, path);
        ASSERT_TRUE(avitest::GrowSoundChunk(path, row.mode, 300 * kMiB, row.kind));
        const std::string log = dir.File(std::string(row.mode) + row.kind + ".log");
        const WholeRead r = ReadWholeInChild(path, 0, log);
        EXPECT_EQ(r.error, AVI_ERR_READ) << "opened: " << r.opened << ", sound bytes: " << r.audioBytes;
        EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
        // The refusal names the chunk's kind, its size and the bound, which the failed call does
        // not tell.
        const std::string said = zvtest::ReadFile(log);
        EXPECT_NE(said.find(std::string(row.kind[0] == 'd' ? "picture" : "sound") + " chunk at byte"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(std::to_string(300 * kMiB)), std::string::npos) << said;
        EXPECT_NE(said.find(std::to_string(row.bound)), std::string::npos) << said;
        std::filesystem::remove(path);
    }
}

// Whatever lies before a sound chunk too large to hold, the chunk is refused before the demuxer
// reads it: stray bytes that the demuxer passes over to reach the chunk, or a chunk header that
// claims far more than the index while the next sound chunk is near. The file fails with a read
// error (at its open or at the read), the line names the chunk's size, and the memory of the
// process stays far below the chunk. The same stray bytes before a chunk of a usual size cost
// nothing: the file reads whole.
TEST(AviKitReadErrors, ASoundChunkTooLargeIsRefusedBeforeItIsReadWhateverLiesBeforeIt) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeAacClip(made);
    const WholeRead clean = ReadWholeInChild(made);
    ASSERT_TRUE(clean.opened) << clean.error;
    ASSERT_GT(clean.audioBytes, 0);
    const std::string stray("\x00\xff\x07", 3);
    {
        const std::string path = dir.File("stray.avi");
        std::filesystem::copy_file(made, path);
        ASSERT_TRUE(avitest::PutStrayBytes(path, stray));
        const WholeRead r = ReadWholeInChild(path);
        EXPECT_TRUE(r.opened) << r.error;
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.audioBytes, clean.audioBytes);
    }

    constexpr long long kMiB = 1 << 20;
    const struct {
        const char* mode;  // how GrowSoundChunk makes the chunk large
        bool stray;        // stray bytes right before it
    } rows[] = {{"bare", true}, {"lie", true}, {"backed", false}, {"backed", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + (row.stray ? " after stray bytes" : ""));
        const std::string path = dir.File(std::string(row.mode) + ".avi");
        std::filesystem::copy_file(made, path);
        ASSERT_TRUE(avitest::GrowSoundChunk(path, row.mode, 300 * kMiB));
        if (row.stray) {
            ASSERT_TRUE(avitest::PutStrayBytes(path, stray));
        }
        const std::string log = dir.File(std::string(row.mode) + ".log");
        const WholeRead r = ReadWholeInChild(path, 0, log);
        EXPECT_EQ(r.error, AVI_ERR_READ) << "opened: " << r.opened << ", sound bytes: " << r.audioBytes;
        EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
        const std::string said = zvtest::ReadFile(log);
        EXPECT_NE(said.find(std::to_string(300 * kMiB)), std::string::npos) << said;
        std::filesystem::remove(path);
    }
}

// The header of a sound chunk too large to hold is refused before the chunk is read however the
// demuxer comes to it: with type letters that are no letters (the demuxer takes any two bytes
// below 128 in a header right where it stands), after a palette change of the picture stream
// (which the demuxer takes in passing, then reads on), 8 bytes after a stray "RIFF" (which the
// demuxer passes over byte by byte, not as a list), or with a length that ends one byte past the
// file (which the demuxer still takes). The index keeps the chunk's old size.
TEST(AviKitReadErrors, ASoundChunkTooLargeIsRefusedBeforeItIsReadHoweverTheDemuxerComesToIt) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeAacClip(made);
    constexpr long long kMiB = 1 << 20;
    constexpr long long kClaim = 300 * kMiB;
    const auto le32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
    };
    const struct {
        const char* what;
        std::string before;  // bytes put right before the chunk
        const char* type;    // the chunk's two type letters
        bool pastEnd;        // its length ends one byte past the file, which the demuxer still takes
    } rows[] = {
        {"type letters that are no letters", "", "w1", false},
        {"type bytes below blanks", "", "\x01\x01", false},
        {"a palette change before it", "00pc" + le32(8) + std::string("\x00\x01\x00\x00\x01\x02\x03\x00", 8), "wb",
         false},
        {"a stray RIFF before it", "RIFF" + le32(256), "wb", false},
        {"a length one byte past the file", "", "wb", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = dir.File("grown.avi");
        std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(avitest::GrowSoundChunk(path, "backed", kClaim));
        {
            // The grown chunk is the one whose header claims kClaim: its type letters follow the
            // stream number.
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            std::string head(4 << 20, '\0');
            file.read(head.data(), std::streamsize(head.size()));
            head.resize(size_t(file.gcount()));
            const size_t at = head.find("01wb" + le32(uint32_t(kClaim)));
            ASSERT_NE(at, std::string::npos);
            file.clear();
            file.seekp(std::streamoff(at + 2));
            file.write(row.type, 2);
            if (row.pastEnd) {
                const auto fileSize = std::filesystem::file_size(path);
                file.write(le32(uint32_t(fileSize + 1 - (at + 8))).data(), 4);
            }
            ASSERT_TRUE(file.good());
        }
        if (!row.before.empty()) {
            ASSERT_TRUE(avitest::PutStrayBytes(path, row.before));
        }
        const std::string log = dir.File("grown.log");
        const WholeRead r = ReadWholeInChild(path, 0, log);
        EXPECT_EQ(r.error, AVI_ERR_READ) << "opened: " << r.opened << ", sound bytes: " << r.audioBytes;
        EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
        const std::string said = zvtest::ReadFile(log);
        EXPECT_NE(said.find(std::to_string(64 * kMiB)), std::string::npos) << said;
    }
}

// A refused sound chunk is named in the log by the place of its header, AAC's and that of PCM
// whose stream header gives no sample size (which the demuxer hands over a chunk at a time too).
TEST(AviKitReadErrors, ARefusedSoundChunkIsNamedByItsHeader) {
    zvtest::TempDir dir;
    constexpr long long kClaim = 100 << 20;
    for (const std::string codec : {"aac", "pcm_s16le"}) {
        SCOPED_TRACE(codec);
        const std::string path = dir.File(codec + ".avi");
        avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=8000:duration=2", "-c:v", "libx264", "-c:a", codec,
                         "-shortest", path});
        ASSERT_TRUE(avitest::GrowSoundChunk(path, "backed", kClaim));
        std::ifstream file(path, std::ios::binary);
        std::string head(1 << 20, '\0');
        file.read(head.data(), std::streamsize(head.size()));
        head.resize(size_t(file.gcount()));
        const size_t at = head.find("01wb" + Le32(uint32_t(kClaim)));
        ASSERT_NE(at, std::string::npos);
        if (codec != "aac") SetSoundSampleSize(path, 0);
        const std::string log = dir.File(codec + ".log");
        const WholeRead r = ReadWholeInChild(path, 0, log);
        EXPECT_EQ(r.error, AVI_ERR_READ) << "opened: " << r.opened;
        const std::string said = zvtest::ReadFile(log);
        EXPECT_NE(said.find("sound chunk at byte " + std::to_string(at) + " holds " + std::to_string(kClaim)),
                  std::string::npos)
            << said;
    }
}

// The demuxer hands PCM over a chunk at a time when the sound stream header gives no sample size,
// and in blocks when it gives one (a size other than the block's is taken for the block's): a chunk
// too large to hold is refused before it is read only where it would come whole. Either way the
// memory of the process stays far below the chunk, and with a sample size the chunk reads whole.
TEST(AviKitReadErrors, PcmChunksTooLargeToHoldAreRefusedOnlyWhereTheyComeWhole) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=8000:duration=2", "-c:v", "libx264", "-c:a", "pcm_s16le",
                     "-shortest", made});
    constexpr long long kMiB = 1 << 20;
    constexpr long long kClaim = 80 * kMiB;
    const struct {
        uint32_t sampleSize;
        bool refused;
    } rows[] = {{0, true}, {1, false}, {2, false}, {6, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE("sample size " + std::to_string(row.sampleSize));
        const std::string path = dir.File("grown.avi");
        std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(avitest::GrowSoundChunk(path, "backed", kClaim));
        SetSoundSampleSize(path, row.sampleSize);
        const std::string log = dir.File("grown.log");
        const WholeRead r = ReadWholeInChild(path, 0, log);
        if (row.refused) {
            EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
            EXPECT_EQ(r.error, AVI_ERR_READ) << "opened: " << r.opened << ", sound bytes: " << r.audioBytes;
            const std::string said = zvtest::ReadFile(log);
            EXPECT_NE(said.find(std::to_string(kClaim)), std::string::npos) << said;
        } else {
#if !defined(__SANITIZE_ADDRESS__)
            // (An address sanitizer keeps the pieces read and freed in its quarantine.)
            EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
#endif
            EXPECT_TRUE(r.opened);
            EXPECT_EQ(r.error, 0);
            EXPECT_GE(r.audioBytes, kClaim);
        }
    }
}

// An index chunk of the sound stream in the movie data ("01ix") is passed over by the demuxer
// however long it is, so a file with one of 70 MiB reads whole, as without it, and so does one
// with the index chunk the other way round ("ix01"). A sound chunk too large to hold after such an
// index chunk is still refused before it is read.
TEST(AviKitReadErrors, AnIndexChunkOfTheSoundStreamIsPassedOverHoweverLong) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeAacClip(made);
    const WholeRead clean = ReadWholeInChild(made);
    ASSERT_TRUE(clean.opened) << clean.error;
    ASSERT_GT(clean.audioBytes, 0);
    const auto copied = [](const std::string& path) {
        const auto r = zvtest::RunProcess(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-c", "copy", "-f", "framemd5", "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.substr(r.out.find("\n0,"));  // the packets, not the file's name
    };
    const std::string packets = copied(made);

    constexpr long long kMiB = 1 << 20;
    constexpr uint32_t kIndex = 70 * kMiB;
    const struct {
        const char* id;
        uint32_t length;
        long long grow;  // the sound chunk after it claims this much (0: as stored)
    } rows[] = {{"01ix", kIndex, 0}, {"ix01", kIndex, 0}, {"01ix", kIndex, 300 * kMiB}, {"01ix", 16, 300 * kMiB}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " of " + std::to_string(row.length) + " bytes, then a sound chunk of " +
                     std::to_string(row.grow));
        const std::string path = dir.File("index.avi");
        std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing);
        if (row.grow) {
            ASSERT_TRUE(avitest::GrowSoundChunk(path, "backed", row.grow));
        }
        ASSERT_TRUE(avitest::PutStrayBytes(path, row.id + Le32(row.length), "wb", row.length));
        const std::string log = dir.File("index.log");
        const WholeRead r = ReadWholeInChild(path, 0, log);
        EXPECT_LT(r.grownKiB * 1024, 64 * kMiB);
        if (row.grow) {
            EXPECT_EQ(r.error, AVI_ERR_READ) << "opened: " << r.opened << ", sound bytes: " << r.audioBytes;
            const std::string said = zvtest::ReadFile(log);
            EXPECT_NE(said.find("holds " + std::to_string(row.grow)), std::string::npos) << said;
        } else {
            EXPECT_EQ(copied(path), packets);  // the demuxer passes over the index chunk
            EXPECT_TRUE(r.opened) << r.error;
            EXPECT_EQ(r.error, 0);
            EXPECT_EQ(r.audioBytes, clean.audioBytes);
        }
    }
}

// Rewrites the movie data of an AVI file: the chunks of stream 02 go, and `count` chunks of 2
// bytes of that stream take their place after the sixth picture, each in the index; the index's
// other entries keep their flags.
constexpr const char* kPutChunkRun = R"(
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
d = open(path, 'rb').read()
m = d.index(b'LIST', 12)
while d[m + 8:m + 12] != b'movi':
    m = d.index(b'LIST', m + 4)
movi_end = m + 8 + struct.unpack_from('<I', d, m + 4)[0]
i = d.index(b'idx1', movi_end)
flags = {}
for e in range(i + 8, i + 8 + struct.unpack_from('<I', d, i + 4)[0], 16):
    flags[struct.unpack_from('<I', d, e + 8)[0]] = struct.unpack_from('<I', d, e + 4)[0]
chunks, p = [], m + 12
while p + 8 <= movi_end:
    cid, n = d[p:p + 4], struct.unpack_from('<I', d, p + 4)[0]
    if cid[:2] != b'02':
        chunks.append((cid, d[p + 8:p + 8 + n], flags.get(p - (m + 8), 0x10)))
    p += 8 + n + (n & 1)
pictures = [k for k, c in enumerate(chunks) if c[0][2:] == b'dc']
at = pictures[5] + 1
chunks[at:at] = [(b'02wb', b'\xff\xf1', 0x10)] * count
body, index = bytearray(), bytearray()
for cid, data, flag in chunks:
    index += cid + struct.pack('<III', flag, len(body) + 4, len(data))
    body += cid + struct.pack('<I', len(data)) + data + b'\0' * (len(data) & 1)
out = bytearray(d[:m]) + b'LIST' + struct.pack('<I', 4 + len(body)) + b'movi' + body
out += b'idx1' + struct.pack('<I', len(index)) + index
struct.pack_into('<I', out, 4, len(out) - 8)
open(path, 'wb').write(out)
)";

// A long run of tiny chunks of a stream the reader does not hand over (a second sound track),
// indexed, so that the demuxer goes back and forth between the run and the other streams: the
// look ahead before each read walks each chunk header about once, not the rest of the run for
// every chunk of it. The read is bounded in processor time (a linear read takes well under a
// second without sanitizers; walking the rest of the run each time takes over a minute), and the
// sound comes whole.
TEST(AviKitReadErrors, ARunOfChunksOfAnotherStreamIsWalkedOnce) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=2", "-map", "0:v", "-map", "1:a", "-map", "1:a",
                     "-c:v", "libx264", "-c:a", "aac", "-ac", "2", "-shortest", made});
    const WholeRead clean = ReadWholeInChild(made);
    ASSERT_TRUE(clean.opened) << clean.error;
    ASSERT_GT(clean.audioBytes, 0);
    const auto patched = zvtest::RunProcess({"/usr/bin/python3", "-c", kPutChunkRun, made, "64000"});
    ASSERT_EQ(patched.exitCode, 0) << patched.err;
    const WholeRead r = ReadWholeInChild(made, 0, "", 30);
    EXPECT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.audioBytes, clean.audioBytes);
}

// A picture chunk too large for the memory there is (900 MiB under a limit of about 680 MiB) is a
// read or memory error, at the open of a file without an index (which is counted by reading it)
// and at the read of one with an index, never the end of the file with the frames after it empty.
TEST(AviKitReadErrors, AChunkTooLargeForMemoryIsAnErrorNotTheEnd) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address space limit";
#endif
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-c:a", "aac",
                     "-shortest", made});
    for (const char* mode : {"bare", "lie"}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.File(std::string(mode) + ".avi");
        std::filesystem::copy_file(made, path);
        ASSERT_TRUE(avitest::GrowSoundChunk(path, mode, 900LL << 20, "dc"));
        const WholeRead r = ReadWholeInChild(path, 700000);
        EXPECT_TRUE(r.error == AVI_ERR_NO_MEM || r.error == AVI_ERR_READ)
            << "error " << r.error << ", opened: " << r.opened;
        std::filesystem::remove(path);
    }
}

// Sound far longer than a picture's share (all of a recording's sound after its last picture) is
// read in pieces of about a MiB: the position stays at the last frame while pieces are left, the
// pieces in order make the whole audio stream, and the frame is read again whole after a seek.
TEST(AviKitReadLongAudio, SoundPastTheLastPictureComesInPiecesInOrder) {
    zvtest::TempDir dir;
    const std::string path = dir.File("long.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=0.2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libx264", "-preset",
                     "ultrafast", "-ac", "2", "-c:a", "pcm_s16le", path});
    const auto md5 = zvtest::RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
    ASSERT_EQ(md5.exitCode, 0);

    AviPtr in(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(in) << AVI_strerror();
    const long frames = AVI_video_frames(in.get());
    ASSERT_EQ(frames, 5);
    std::vector<char> buffer(8 << 20);
    std::string all, lastFrame;
    int lastPieces = 0;
    for (long i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(AVI_read_frame(in.get(), buffer.data(), static_cast<long>(buffer.size()), nullptr), 0);
        do {
            const long size = AVI_read_audio(in.get(), nullptr, 0);
            const long a = AVI_read_audio(in.get(), buffer.data(), static_cast<long>(buffer.size()));
            ASSERT_EQ(a, size);
            ASSERT_LE(a, 2 << 20);
            all.append(buffer.data(), static_cast<size_t>(a));
            if (i == frames - 1) {
                lastFrame.append(buffer.data(), static_cast<size_t>(a));
                ++lastPieces;
            }
        } while (AVI_audio_pending(in.get()));
    }
    EXPECT_EQ("MD5=" + avitest::Md5(all) + "\n", md5.out);
    EXPECT_GE(lastPieces, 2);
    EXPECT_GT(lastFrame.size(), 3u << 19);

    // Back to the last frame, whose pieces were all read, and again after its first piece: its
    // audio from the first piece on.
    ASSERT_EQ(AVI_set_video_position(in.get(), frames - 1), 0);
    ASSERT_GT(AVI_read_audio(in.get(), buffer.data(), static_cast<long>(buffer.size())), 0);
    ASSERT_EQ(AVI_audio_pending(in.get()), 1);
    ASSERT_EQ(AVI_set_video_position(in.get(), frames - 1), 0);
    std::string again;
    do {
        const long a = AVI_read_audio(in.get(), buffer.data(), static_cast<long>(buffer.size()));
        ASSERT_GT(a, 0);
        again.append(buffer.data(), static_cast<size_t>(a));
    } while (AVI_audio_pending(in.get()));
    EXPECT_TRUE(again == lastFrame) << again.size() << " bytes against " << lastFrame.size();
}

// The audio position is the audio's own: pictures read between the pieces of one frame's audio (one
// audio read a picture, or the pictures a frame ahead) leave the audio going on where it was, and
// all of it comes once, in order, as ffmpeg copies it.
TEST(AviKitReadLongAudio, PicturesReadBetweenPiecesDoNotMoveTheAudio) {
    zvtest::TempDir dir;
    const std::string path = dir.File("sparse.avi");
    // A picture every ten seconds under 48 kHz stereo: about 1.9 MB of sound a picture.
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=1/10:duration=30", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=30", "-ac", "2", "-c:v", "libx264",
                     "-preset", "ultrafast", "-c:a", "pcm_s16le", path});
    const auto md5 = zvtest::RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
    ASSERT_EQ(md5.exitCode, 0);

    for (const int ahead : {0, 1}) {
        SCOPED_TRACE(ahead ? "pictures a frame ahead" : "one audio read a picture");
        AviPtr in(AVI_open_input_file(path.c_str(), 1));
        ASSERT_TRUE(in) << AVI_strerror();
        const long frames = AVI_video_frames(in.get());
        ASSERT_GE(frames, 3);
        std::vector<char> buffer(4 << 20);
        std::string all;
        long pictures = 0;
        for (int i = 0; i < ahead; ++i, ++pictures)
            ASSERT_GE(AVI_read_frame(in.get(), buffer.data(), long(buffer.size()), nullptr), 0);
        // Bounded: the fault read the same piece over and over.
        for (int call = 0; call < 64; ++call) {
            if (pictures < frames) {
                ASSERT_GE(AVI_read_frame(in.get(), buffer.data(), long(buffer.size()), nullptr), 0);
                ++pictures;
            }
            const long a = AVI_read_audio(in.get(), buffer.data(), long(buffer.size()));
            ASSERT_GE(a, 0) << AVI_strerror();
            ASSERT_LE(a, 2 << 20);
            all.append(buffer.data(), size_t(a));
        }
        EXPECT_EQ("MD5=" + avitest::Md5(all) + "\n", md5.out) << all.size() << " bytes";
    }
}

// Long audio is cut into pieces that each end on whole units of the sound even where its chunks do
// not: whole sample frames of PCM, whole ADTS frames of AAC (each piece starts with a header, as
// the frame's audio does). The pieces in order are the sound as written.
TEST(AviKitReadLongAudio, PiecesEndOnWholeSampleFramesAndAdtsFrames) {
    zvtest::TempDir dir;
    const std::vector<std::string> pictures =
        avitest::AccessUnits(avitest::MakeH264Clip(dir.path(), "pictures.h264", "160x120", 10, {"-bf", "0"}));
    ASSERT_EQ(pictures.size(), 10u);
    std::string pcm(3 << 20, '\0');
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(i * 7 + i / 251);
    avitest::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=40", "-ac", "2", "-c:a",
                     "aac", "-b:a", "256k", "-f", "adts", dir.File("sound.aac")});
    const std::string adts = zvtest::ReadFile(dir.File("sound.aac"));
    ASSERT_GT(adts.size(), 1u << 20);
    auto adtsLength = [](const std::string& s, size_t at) {
        return (size_t(uint8_t(s[at + 3]) & 3) << 11) | (size_t(uint8_t(s[at + 4])) << 3) | (uint8_t(s[at + 5]) >> 5);
    };

    struct Case {
        const char* name;
        int format, channels, bits;
        const std::string& sound;
        size_t chunk;
    };
    for (const Case& c : {Case{"pcm", 1, 2, 16, pcm, 1002}, Case{"adts", 0xFF, 2, 0, adts, 4000}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".avi");
        // A unit with each picture (a PCM frame's share, one ADTS frame), the rest after the last.
        std::vector<std::string> withPictures;
        size_t at = 0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            const size_t n = c.format == 1 ? 7680 : adtsLength(c.sound, at);
            withPictures.push_back(c.sound.substr(at, n));
            at += n;
        }
        avitest::WriteAviWithSoundAfter(path, pictures, c.format, c.channels, 48000, c.bits, withPictures,
                                        c.sound.substr(at), c.chunk);
        AviPtr in(AVI_open_input_file(path.c_str(), 1));
        ASSERT_TRUE(in) << AVI_strerror();
        std::vector<char> buffer(4 << 20);
        std::string all;
        int pieces = 0;
        for (long i = 0; i < AVI_video_frames(in.get()); ++i) {
            ASSERT_GE(AVI_read_frame(in.get(), buffer.data(), long(buffer.size()), nullptr), 0);
            for (int inFrame = 0;; ++inFrame) {
                const long a = AVI_read_audio(in.get(), buffer.data(), long(buffer.size()));
                ASSERT_GE(a, 0) << AVI_strerror();
                const std::string piece(buffer.data(), size_t(a));
                const bool more = AVI_audio_pending(in.get());
                all += piece;
                if (!more && inFrame == 0) break;
                ++pieces;
                SCOPED_TRACE("frame " + std::to_string(i) + " piece " + std::to_string(inFrame));
                if (c.format == 1) {
                    if (more) {
                        EXPECT_EQ(piece.size() % 4, 0u);
                    }
                } else {
                    ASSERT_GE(piece.size(), 7u);
                    EXPECT_EQ(uint8_t(piece[0]), 0xFF);
                    size_t at = 0;
                    while (at + 7 <= piece.size() && uint8_t(piece[at]) == 0xFF) at += adtsLength(piece, at);
                    if (more) {
                        EXPECT_EQ(at, piece.size()) << "not whole ADTS frames";
                    }
                }
                if (!more) break;
            }
        }
        EXPECT_GE(pieces, 2);
        EXPECT_TRUE(all == c.sound) << all.size() << " bytes against " << c.sound.size();
    }
}


// ADTS sound with damaged frames (every fortieth cut short, as a recording that lost bytes has it)
// still comes in pieces of about a MiB, not in one piece per run of intact frames: each piece but a
// frame's last holds at least half a MiB, and the pieces in order are the sound as written.
TEST(AviKitReadLongAudio, DamagedAdtsStillComesInPiecesOfAboutAMiB) {
    zvtest::TempDir dir;
    const std::vector<std::string> pictures =
        avitest::AccessUnits(avitest::MakeH264Clip(dir.path(), "pictures.h264", "160x120", 2, {"-bf", "0"}));
    avitest::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=120", "-ac", "2", "-c:a",
                     "aac", "-b:a", "256k", "-f", "adts", dir.File("sound.aac")});
    const std::string adts = zvtest::ReadFile(dir.File("sound.aac"));
    std::string damaged;
    size_t frames = 0;
    for (size_t at = 0; at + 7 <= adts.size(); ++frames) {
        const size_t n = (size_t(uint8_t(adts[at + 3]) & 3) << 11) | (size_t(uint8_t(adts[at + 4])) << 3) |
                         (uint8_t(adts[at + 5]) >> 5);
        damaged += adts.substr(at, frames % 40 == 39 ? n / 2 : n);
        at += n;
    }
    ASSERT_GT(damaged.size(), 3u << 20);

    const std::string path = dir.File("damaged.avi");
    avitest::WriteAviWithSoundAfter(path, pictures, 0xFF, 2, 48000, 0, {"", ""}, damaged, 4000);
    AviPtr in(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(in) << AVI_strerror();
    ASSERT_EQ(AVI_video_frames(in.get()), 2);
    std::vector<char> buffer(4 << 20);
    std::string all;
    int pieces = 0;
    for (long i = 0; i < 2; ++i) {
        ASSERT_GE(AVI_read_frame(in.get(), buffer.data(), long(buffer.size()), nullptr), 0);
        // Bounded: the fault made thousands of small pieces.
        for (int inFrame = 0; inFrame < 64; ++inFrame) {
            const long a = AVI_read_audio(in.get(), buffer.data(), long(buffer.size()));
            ASSERT_GE(a, 0) << AVI_strerror();
            all.append(buffer.data(), size_t(a));
            if (!AVI_audio_pending(in.get())) break;
            ++pieces;
            EXPECT_GE(a, 1 << 19) << "frame " << i << " piece " << inFrame;
        }
    }
    EXPECT_GE(pieces, 2);
    EXPECT_TRUE(all == damaged) << all.size() << " bytes against " << damaged.size();
}


// Sound stored before the first picture is the first frame's, and comes in pieces of about a MiB
// like any frame's long sound, also with the first picture read between its pieces; the pieces in
// order are the sound as ffmpeg copies it. The file keeps its pictures' sound after them, and runs
// less than two seconds of sound ahead of its first picture: the demuxer reads it in file order
// (high-rate sound makes that more than a MiB).
TEST(AviKitReadLongAudio, SoundBeforeTheFirstPictureComesInPieces) {
    zvtest::TempDir dir;
    const std::vector<std::string> pictures =
        avitest::AccessUnits(avitest::MakeH264Clip(dir.path(), "pictures.h264", "160x120", 5, {"-bf", "0"}));
    ASSERT_EQ(pictures.size(), 5u);
    // Eight channels of 32-bit PCM at 48 kHz: 1.5 s ahead of the first picture, then a picture's
    // share after each.
    const size_t perSecond = 48000 * 8 * 4, share = perSecond / 25, ahead = perSecond * 3 / 2;
    std::string pcm(ahead + 5 * share, '\0');
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(i * 7 + i / 251);
    const std::string path = dir.File("first.avi");
    {
        AviPtr out(AVI_open_output_file(path.c_str()));
        ASSERT_TRUE(out);
        ASSERT_EQ(AVI_set_video(out.get(), 160, 120, 25, "H264"), 0);
        ASSERT_EQ(AVI_set_audio(out.get(), 8, 48000, 32, 1, 0), 0);
        ASSERT_EQ(AVI_write_audio(out.get(), pcm.data(), long(ahead)), 0);
        for (size_t i = 0; i < pictures.size(); ++i) {
            ASSERT_EQ(AVI_write_frame(out.get(), pictures[i].data(), long(pictures[i].size()), i == 0), 0);
            ASSERT_EQ(AVI_write_audio(out.get(), pcm.data() + ahead + i * share, long(share)), 0);
        }
        ASSERT_EQ(AVI_close(out.release()), 0);
    }
    const auto md5 = zvtest::RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
    ASSERT_EQ(md5.exitCode, 0) << md5.err;
    ASSERT_EQ(md5.out, "MD5=" + avitest::Md5(pcm) + "\n");

    for (const bool between : {false, true}) {
        SCOPED_TRACE(between ? "the first picture read between pieces" : "the first picture read first");
        AviPtr in(AVI_open_input_file(path.c_str(), 1));
        ASSERT_TRUE(in) << AVI_strerror();
        ASSERT_EQ(AVI_video_frames(in.get()), 5);
        std::vector<char> buffer(8 << 20);
        std::string all;
        int firstPieces = 0;
        for (long i = 0; i < 5; ++i) {
            if (!between || i > 0) {
                ASSERT_EQ(AVI_read_frame(in.get(), buffer.data(), long(buffer.size()), nullptr),
                          long(pictures[size_t(i)].size()));
            }
            for (int inFrame = 0; inFrame < 64; ++inFrame) {
                const long a = AVI_read_audio(in.get(), buffer.data(), long(buffer.size()));
                ASSERT_GE(a, 0) << AVI_strerror();
                EXPECT_LE(a, 3 << 19) << "frame " << i << " piece " << inFrame;
                all.append(buffer.data(), size_t(a));
                if (i == 0) ++firstPieces;
                if (between && i == 0 && inFrame == 0) {
                    ASSERT_EQ(AVI_read_frame(in.get(), buffer.data(), long(buffer.size()), nullptr),
                              long(pictures[0].size()));
                }
                if (!AVI_audio_pending(in.get())) break;
            }
        }
        EXPECT_GE(firstPieces, 2);
        EXPECT_TRUE(all == pcm) << all.size() << " bytes against " << pcm.size();
    }
}

// Moves of the reading position, from a file read once in order: after each move the pictures and
// the sound are the ones stored from that picture on, exactly the chunks the in-order read gave.
// Steps: "sN" moves both positions to picture N, "f" reads a picture, "a" reads a frame's sound,
// "rN" reads N pictures each with its sound.
struct MoveCase {
    const char* name;
    const char* steps;
};

struct InOrder {
    std::vector<std::string> pictures, sound;
};

// Every picture and every frame's sound (all of its pieces) of a fresh handle, in order.
InOrder ReadInOrder(const std::string& path) {
    InOrder read;
    AviPtr avi(AVI_open_input_file(path.c_str(), 1));
    EXPECT_TRUE(avi) << AVI_strerror();
    if (!avi) return read;
    std::vector<char> buffer(4 << 20);
    for (long i = 0; i < AVI_video_frames(avi.get()); ++i) {
        const long n = AVI_read_frame(avi.get(), buffer.data(), long(buffer.size()), nullptr);
        EXPECT_GE(n, 0) << AVI_strerror();
        read.pictures.emplace_back(buffer.data(), size_t(std::max(n, 0L)));
        std::string sound;
        do {
            const long a = AVI_read_audio(avi.get(), buffer.data(), long(buffer.size()));
            EXPECT_GE(a, 0) << AVI_strerror();
            if (a <= 0) break;
            sound.append(buffer.data(), size_t(a));
        } while (AVI_audio_pending(avi.get()));
        read.sound.push_back(sound);
    }
    return read;
}

void RunMoves(const std::string& path, const InOrder& expected, const MoveCase& c) {
    SCOPED_TRACE(c.name);
    AviPtr avi(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(avi) << AVI_strerror();
    std::vector<char> buffer(4 << 20);
    size_t video = 0, audio = 0;
    const auto picture = [&] {
        const long n = AVI_read_frame(avi.get(), buffer.data(), long(buffer.size()), nullptr);
        ASSERT_GE(n, 0) << AVI_strerror();
        ASSERT_LT(video, expected.pictures.size());
        EXPECT_TRUE(std::string(buffer.data(), size_t(n)) == expected.pictures[video]) << "picture " << video;
        ++video;
    };
    const auto sound = [&] {
        std::string got;
        do {
            const long a = AVI_read_audio(avi.get(), buffer.data(), long(buffer.size()));
            ASSERT_GE(a, 0) << AVI_strerror();
            if (a == 0) break;
            got.append(buffer.data(), size_t(a));
        } while (AVI_audio_pending(avi.get()));
        ASSERT_LT(audio, expected.sound.size());
        EXPECT_TRUE(got == expected.sound[audio])
            << "sound of frame " << audio << ": " << got.size() << " bytes against " << expected.sound[audio].size();
        ++audio;
    };
    std::istringstream steps(c.steps);
    for (std::string step; steps >> step;) {
        SCOPED_TRACE(step);
        const long n = step.size() > 1 ? std::stol(step.substr(1)) : 0;
        if (step[0] == 's') {
            ASSERT_EQ(AVI_set_video_position(avi.get(), n), 0);
            video = audio = size_t(n);
        } else if (step[0] == 'f') {
            picture();
        } else if (step[0] == 'a') {
            sound();
        } else {
            for (long i = 0; i < n; ++i) {
                picture();
                sound();
            }
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
}

const MoveCase kMoves[] = {
    {"back to the first picture", "r20 s0 r3"},
    {"back to a middle picture", "r30 s10 r3"},
    {"back to the picture just read", "r16 s15 r2"},
    {"again the frame whose sound was read", "s12 f a s12 a f"},
    {"pictures ahead of the sound", "f f f a a a r2"},
    {"pictures ahead from a middle picture", "s10 f f a a r2"},
    {"pictures far ahead of the sound", "s8 f f f f f f a a a a a a r2"},
    {"pictures further ahead of the sound than is kept for it",
     "s2 f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f f "
     "a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a r2"},
    {"sound ahead of the pictures", "s20 a a f f r2"},
    {"sound ahead of the pictures from an early picture", "s3 a a f a a f r8"},
    {"forward within reach", "s5 r1 s12 r2"},
    {"forward far", "s2 r1 s50 r2 s1 r1"},
    {"the last picture and back", "s59 r1 s58 r1"},
};

struct MoveClip {
    const char* name;
    std::vector<std::string> soundInput, codecArgs, pictureInput = {};
};
void PrintTo(const MoveClip& clip, std::ostream* os) {
    *os << clip.name;
}

class AviKitReadMoves : public ::testing::TestWithParam<MoveClip> {};

TEST_P(AviKitReadMoves, SoundAfterAMoveIsTheChunksStoredAfterThePicture) {
    zvtest::TempDir dir;
    const std::string path = dir.File("moves.avi");
    std::vector<std::string> args = GetParam().pictureInput;
    args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25"});
    args.insert(args.end(), GetParam().soundInput.begin(), GetParam().soundInput.end());
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-frames:v", "60"});
    args.insert(args.end(), GetParam().codecArgs.begin(), GetParam().codecArgs.end());
    args.insert(args.end(), {"-shortest", path});
    avitest::MakeMedia(args);

    const InOrder expected = ReadInOrder(path);
    ASSERT_GE(expected.pictures.size(), 60u);
    // Most frames have sound of their own, so that a lost or repeated chunk shows.
    EXPECT_GE(std::count_if(expected.sound.begin(), expected.sound.end(), [](const auto& s) { return !s.empty(); }),
              40);
    const auto md5 = zvtest::RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
    std::string all;
    for (const auto& s : expected.sound) all += s;
    if (std::string(GetParam().name) == "Pcm") {
        EXPECT_EQ("MD5=" + avitest::Md5(all) + "\n", md5.out);
    }

    for (const MoveCase& c : kMoves) RunMoves(path, expected, c);
}

const std::vector<std::string> kH264Aac = {"-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-c:a", "aac"};
const std::vector<std::string> kMjpegPcm = {"-c:v", "mjpeg", "-c:a", "pcm_s16le"};
const std::vector<std::string> kLater = {"-itsoffset", "0.3"};

INSTANTIATE_TEST_SUITE_P(
    Sound, AviKitReadMoves,
    ::testing::Values(
        MoveClip{"Aac", {}, kH264Aac},
        MoveClip{"Pcm", {}, kMjpegPcm},
        // Sound stored later than its time, and ahead of the first picture.
        MoveClip{"AacLate", kLater, kH264Aac},
        MoveClip{"PcmLate", kLater, kMjpegPcm},
        MoveClip{"AacEarly", {}, kH264Aac, kLater},
        MoveClip{"PcmEarly", {}, kMjpegPcm, kLater},
        // Late sound under dropped pictures (empty chunks).
        MoveClip{"AacDropped",
                 kLater,
                 {"-vf", "select='not(between(mod(n\\,10)\\,3\\,5))'", "-fps_mode", "passthrough", "-c:v",
                  "libx264", "-preset", "ultrafast", "-g", "12", "-c:a", "aac"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Stores every sound chunk of an AVI after its last picture ("last") or before its first ("first"),
// in their order, and moves the index entries with them: the same chunks, no longer interleaved.
constexpr const char* kSoundApart = R"(
import struct, sys
path, where = sys.argv[1], sys.argv[2]
d = bytearray(open(path, 'rb').read())
p = 12
while True:
    cid, n = d[p:p + 4], struct.unpack_from('<I', d, p + 4)[0]
    if cid == b'LIST' and d[p + 8:p + 12] == b'movi':
        break
    p += 8 + n + (n & 1)
movi, end = p + 8, p + 8 + n
chunks, q = [], p + 12
while q < end:
    n = struct.unpack_from('<I', d, q + 4)[0]
    chunks.append((q, bytes(d[q:q + 8 + n + (n & 1)])))
    q += 8 + n + (n & 1)
pictures = [c for c in chunks if c[1][2:4] != b'wb']
sound = [c for c in chunks if c[1][2:4] == b'wb']
order = pictures + sound if where == 'last' else sound + pictures
moved, q = {}, p + 12
for old, data in order:
    moved[old - movi] = q - movi
    d[q:q + len(data)] = data
    q += len(data)
i = d.find(b'idx1', end)
count = struct.unpack_from('<I', d, i + 4)[0] // 16
entries = [bytearray(d[i + 8 + 16 * e:i + 24 + 16 * e]) for e in range(count)]
for entry in entries:
    struct.pack_into('<I', entry, 8, moved[struct.unpack_from('<I', entry, 8)[0]])
entries.sort(key=lambda entry: struct.unpack_from('<I', entry, 8)[0])  # in file order, as written
d[i + 8:i + 8 + 16 * count] = b''.join(entries)
open(path, 'wb').write(d)
)";

// A file whose sound is stored apart: its chunks lie past the last picture (soundLast) or before
// the first; its pictures and each picture's sound are the interleaved file's, all its sound is
// what ffmpeg copies from it, and the moves land as in the interleaved file.
void CheckSoundByTime(const std::string& path, bool soundLast, const InOrder& interleaved) {
    const auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pos",
                                           "-of", "csv=p=0", path});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    long long pictures[2] = {-1, -1}, sound[2] = {-1, -1};  // first and last position of each
    std::istringstream packets(probe.out);
    for (std::string line; std::getline(packets, line);) {
        int stream = -1;
        long long pos = -1;
        char comma = 0;
        std::istringstream(line) >> stream >> comma >> pos;
        long long* range = stream == 0 ? pictures : stream == 1 ? sound : nullptr;
        if (!range || pos < 0) continue;
        if (range[0] < 0 || pos < range[0]) range[0] = pos;
        range[1] = std::max(range[1], pos);
    }
    ASSERT_GE(pictures[0], 0);
    ASSERT_GE(sound[0], 0);
    if (soundLast) {
        ASSERT_GT(sound[0], pictures[1]);
    } else {
        ASSERT_LT(sound[1], pictures[0]);
    }

    const InOrder apart = ReadInOrder(path);
    EXPECT_TRUE(apart.pictures == interleaved.pictures);
    ASSERT_EQ(apart.sound.size(), interleaved.sound.size());
    for (size_t i = 0; i < apart.sound.size(); ++i)
        EXPECT_TRUE(apart.sound[i] == interleaved.sound[i])
            << "picture " << i << ": " << apart.sound[i].size() << " bytes against " << interleaved.sound[i].size();
    std::string all;
    for (const auto& s : apart.sound) all += s;
    const auto md5 = zvtest::RunProcess(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
    ASSERT_EQ(md5.exitCode, 0) << md5.err;
    EXPECT_EQ("MD5=" + avitest::Md5(all) + "\n", md5.out);
    for (const MoveCase& c : kMoves) RunMoves(path, interleaved, c);
}

// A file whose sound is all stored after its last picture, or all before its first, reads as not
// interleaved: its sound comes by time, each picture with the sound it has in the same file
// interleaved (as ffmpeg made it), which is the sound a player plays under it. In total that is
// the whole sound as ffmpeg copies it from the file, and moves land on the same sound as in the
// interleaved file.
TEST(AviKitReadNonInterleaved, SoundStoredApartFromThePicturesComesByTime) {
    zvtest::TempDir dir;
    const std::string made = dir.File("made.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100", "-frames:v", "60", "-c:v", "mjpeg", "-c:a",
                     "pcm_s16le", "-shortest", made});
    const InOrder interleaved = ReadInOrder(made);
    ASSERT_EQ(interleaved.pictures.size(), 60u);
    for (const char* where : {"last", "first"}) {
        SCOPED_TRACE(where);
        const std::string apart = dir.File(std::string(where) + ".avi");
        std::filesystem::copy_file(made, apart);
        const auto moved = zvtest::RunProcess({"/usr/bin/python3", "-c", kSoundApart, apart, where});
        ASSERT_EQ(moved.exitCode, 0) << moved.err;
        ASSERT_EQ(std::filesystem::file_size(made), std::filesystem::file_size(apart));
        CheckSoundByTime(apart, std::string(where) == "last", interleaved);
    }
}

// A move far into a long file goes to the picture through the index: it reads about what lies from
// the picture on, not the file up to it.
TEST(AviKitReadMovesLong, AMoveReadsFromThePictureNotFromTheStart) {
    zvtest::TempDir dir;
    const std::string path = dir.File("long.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "mjpeg", "-c:a", "pcm_s16le", path});
    const long long size = static_cast<long long>(std::filesystem::file_size(path));
    const InOrder expected = ReadInOrder(path);
    ASSERT_GE(expected.pictures.size(), 1400u);
    AviPtr avi(AVI_open_input_file(path.c_str(), 1));
    ASSERT_TRUE(avi) << AVI_strerror();
    std::vector<char> buffer(4 << 20);
    for (const long to : {1400L, 700L, 1450L}) {
        SCOPED_TRACE(to);
        const long long before = zvtest::BytesRead();
        ASSERT_EQ(AVI_set_video_position(avi.get(), to), 0);
        const long n = AVI_read_frame(avi.get(), buffer.data(), long(buffer.size()), nullptr);
        ASSERT_GE(n, 0) << AVI_strerror();
        EXPECT_TRUE(std::string(buffer.data(), size_t(n)) == expected.pictures[size_t(to)]);
        const long a = AVI_read_audio(avi.get(), buffer.data(), long(buffer.size()));
        ASSERT_GE(a, 0) << AVI_strerror();
        EXPECT_TRUE(std::string(buffer.data(), size_t(a)) == expected.sound[size_t(to)]);
        EXPECT_LT(zvtest::BytesRead() - before, size / 10) << "bytes read for one move, of " << size;
    }
}

// Sound of more than a piece before the first picture is read by a second reader of the file; the
// moves land on the same chunks with it as without it.
TEST(AviKitReadMovesLongPreroll, SoundBeforeTheFirstPictureAfterAMove) {
    zvtest::TempDir dir;
    const std::vector<std::string> pictures =
        avitest::AccessUnits(avitest::MakeH264Clip(dir.path(), "pictures.h264", "160x120", 8, {"-bf", "0"}));
    ASSERT_EQ(pictures.size(), 8u);
    const size_t perSecond = 48000 * 8 * 4, share = perSecond / 25, ahead = perSecond * 3 / 2;
    std::string pcm(ahead + pictures.size() * share, '\0');
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(i * 7 + i / 251);
    const std::string path = dir.File("first.avi");
    {
        AviPtr out(AVI_open_output_file(path.c_str()));
        ASSERT_TRUE(out);
        ASSERT_EQ(AVI_set_video(out.get(), 160, 120, 25, "H264"), 0);
        ASSERT_EQ(AVI_set_audio(out.get(), 8, 48000, 32, 1, 0), 0);
        ASSERT_EQ(AVI_write_audio(out.get(), pcm.data(), long(ahead)), 0);
        for (size_t i = 0; i < pictures.size(); ++i) {
            ASSERT_EQ(AVI_write_frame(out.get(), pictures[i].data(), long(pictures[i].size()), i == 0), 0);
            ASSERT_EQ(AVI_write_audio(out.get(), pcm.data() + ahead + i * share, long(share)), 0);
        }
        ASSERT_EQ(AVI_close(out.release()), 0);
    }
    const InOrder expected = ReadInOrder(path);
    ASSERT_EQ(expected.pictures.size(), pictures.size());
    ASSERT_EQ(expected.sound[0], pcm.substr(0, ahead + share));
    for (const MoveCase& c : {MoveCase{"back to the first picture", "r3 s0 r3"},
                              MoveCase{"pictures ahead of the sound", "f f f a a a r2"},
                              MoveCase{"back to a middle picture", "r6 s3 r2 s0 a f"},
                              MoveCase{"the first sound after a later picture", "s5 r1 s0 a a f f"}})
        RunMoves(path, expected, c);
}

}  // namespace
