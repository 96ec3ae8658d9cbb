// What a conversion does to its target and its source: a target that is the source (by name, by a
// link, by another path) or a folder is refused and the source stays as it was; a conversion that fails
// leaves no target and keeps an earlier file of that name; a writer's audio frames go into the AVI file as
// its audio stream.
#include "AviTestMedia.h"
#include "QrfFormat.h"
#include "avilib.h"
#include "RecasterTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

using namespace rctest;
namespace fs = std::filesystem;

namespace {

// The names in the folder.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

class RecasterTarget : public RecasterFixture {};

TEST_F(RecasterTarget, ATargetThatIsTheSourceIsRefusedAndTheSourceStays) {
    const std::string qrf = Put("clip.qrf", ClipQrf(17));
    const std::string avi = work.File("clip.avi");
    avitest::Ffmpeg({"-r", "25", "-i", rectest::H264Clip(), "-c", "copy", avi});
    ASSERT_EQ(symlink(qrf.c_str(), work.File("link.qrf").c_str()), 0);
    ASSERT_EQ(link(avi.c_str(), work.File("hard.avi").c_str()), 0);
    ASSERT_EQ(mkdir(work.File("sub").c_str(), 0755), 0);
    const std::string qrfMd5 = rectest::Md5(qrf), aviMd5 = rectest::Md5(avi);
    const struct {
        const char* name;
        std::string source, target;
    } cases[] = {
        {"same name", qrf, qrf},
        {"another path", qrf, work.File("sub/../clip.qrf")},
        {"a symbolic link to the source", qrf, work.File("link.qrf")},
        {"the source through a symbolic link", work.File("link.qrf"), qrf},
        {"AVI to itself", avi, avi},
        {"a hard link to the source", avi, work.File("hard.avi")},
        {"a folder", qrf, work.File("folder.avi")},
        {"a folder, from a QRF", avi, work.File("folder.qrf")},
    };
    ASSERT_EQ(mkdir(work.File("folder.avi").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.File("folder.qrf").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Progress> reports;
        EXPECT_EQ(Convert(c.source, c.target, &reports), ZVFV_E_PATH);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(rectest::Md5(qrf), qrfMd5);
        EXPECT_EQ(rectest::Md5(avi), aviMd5);
    }
    EXPECT_EQ(Entries(work.path()), (std::set<std::string>{"clip.qrf", "clip.avi", "link.qrf", "hard.avi",
                                                           "sub", "folder.avi", "folder.qrf"}));
    EXPECT_TRUE(fs::is_empty(work.File("folder.avi")) && fs::is_empty(work.File("folder.qrf")));
    // A file of another name is written as before.
    std::vector<Progress> reports;
    ASSERT_EQ(Convert(qrf, work.File("sub/copy.avi"), &reports), ZVFV_OK);
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(reports.back().error, ZVFV_OK);
    EXPECT_EQ(avitest::PacketMd5s(work.File("sub/copy.avi")).size(), 50u);
}

// Ended by a failure (a damaged frame header half way): no target, no file under another name,
// and a file that had the target's name stays as it was until a conversion reaches its end.
TEST_F(RecasterTarget, AFailedConversionLeavesNoTarget) {
    const std::string source = Put("long.qrf", LongQrf());
    std::string damaged = zvtest::ReadFile(source);
    damaged.replace(damaged.find("MfrQ", 200000), 4, "XXXX");
    const std::string failing = Put("damaged.qrf", damaged);
    ASSERT_EQ(mkdir(work.File("out").c_str(), 0755), 0);
    const std::string earlier = "an earlier file of the target's name";
    for (const char* name : {"c.qrf", "d.avi"}) {
        SCOPED_TRACE(std::string("a damaged source into ") + name);
        const std::string target = work.File(std::string("out/") + name);
        zvtest::WriteFile(target, earlier);
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(failing, target, &reports), ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().error, ZVFV_E_SOURCE);
        EXPECT_EQ(zvtest::ReadFile(target), earlier);
    }
    EXPECT_EQ(Entries(work.File("out")), (std::set<std::string>{"c.qrf", "d.avi"}));
    // A conversion that reaches its end replaces the earlier file.
    const std::string target = work.File("out/c.qrf");
    std::vector<Progress> reports;
    ASSERT_EQ(Convert(source, target, &reports), ZVFV_OK);
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(reports.back().error, ZVFV_OK);
    const rectest::QrfSummary s = rectest::ParseQrf(target);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.frames.size(), 401u);
    EXPECT_EQ(Entries(work.File("out")), (std::set<std::string>{"c.qrf", "d.avi"}));
}

// The NAL units of an Annex B stream (4-byte start codes), each with its start code.
std::vector<std::string> NalUnits(const std::string& stream) {
    const std::string code("\0\0\0\1", 4);
    std::vector<std::string> units;
    for (size_t at = stream.find(code); at != std::string::npos;) {
        const size_t next = stream.find(code, at + 4);
        units.push_back(stream.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return units;
}

// Mode bits and contents of a file, to tell that it was left as it was.
struct FileState {
    mode_t mode = 0;
    std::string md5;
    bool operator==(const FileState&) const = default;
};
void PrintTo(const FileState& f, std::ostream* os) {
    *os << std::oct << f.mode << std::dec << " " << f.md5;
}
FileState StateOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {st.st_mode & 07777, rectest::Md5(path)};
}

// Recordings whose frames hold no picture the target's writer can take (H.265 by ffmpeg, junk)
// end with a failure: no file is written, and an earlier file of the target's name stays as it
// was, mode included. One that does reach its end keeps the earlier file's mode.
TEST_F(RecasterTarget, AConversionThatWritesNoPictureFailsAndKeepsTheEarlierFile) {
    const std::string hevc = work.File("clip.hevc");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "30", "-c:v",
                     "libx265", "-x265-params", "log-level=none", "-f", "hevc", hevc});
    const std::vector<std::string> hevcUnits = NalUnits(zvtest::ReadFile(hevc));
    ASSERT_GT(hevcUnits.size(), 30u);
    std::vector<rectest::SynthFrame> h265, junk;
    for (size_t i = 0; i < hevcUnits.size(); ++i)
        h265.push_back({qrf::kFrameVideo, i < 4, uint32_t(1000 + i / 25), hevcUnits[i]});
    for (uint32_t i = 0; i < 60; ++i)
        junk.push_back(
            {qrf::kFrameVideo, i % 25 == 0, 1000 + i / 25, std::string(300 + i, char('a' + i % 26))});

    // The earlier file: an H.264 AVI by ffmpeg, readable only by its owner.
    const std::string earlier = work.File("earlier.avi");
    avitest::Ffmpeg({"-r", "25", "-i", rectest::H264Clip(), "-c", "copy", earlier});
    ASSERT_EQ(chmod(earlier.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(work.File("out").c_str(), 0755), 0);
    const std::string target = work.File("out/target.avi");
    const struct {
        const char* name;
        std::vector<rectest::SynthFrame> frames;
        uint32_t codec;
    } cases[] = {
        {"H.265 as the camera maker's stream", h265, 4105},
        {"junk as the camera maker's stream", junk, 4105},
        {"H.265 as H.264", h265, 17},
        {"junk as H.264", junk, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::system(("cp -p " + earlier + " " + target).c_str()), 0);
        const FileState before = StateOf(target);
        const std::string source = Put("source.qrf", rectest::BuildQrf(c.frames, true, c.codec));
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(source, target, &reports), ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports.back().error, ZVFV_OK);
        EXPECT_EQ(StateOf(target), before);
        EXPECT_EQ(Entries(work.File("out")), std::set<std::string>{"target.avi"});
    }

    // A conversion that reaches its end replaces the file and keeps its mode.
    std::vector<Progress> reports;
    ASSERT_EQ(Convert(Put("clip.qrf", ClipQrf(4105)), target, &reports), ZVFV_OK);
    EXPECT_EQ(reports.back().percent, 100);
    EXPECT_EQ(reports.back().error, ZVFV_OK);
    EXPECT_EQ(StateOf(target).mode, 0600u);
    EXPECT_EQ(avitest::PacketMd5s(target).size(), 50u);
}

// The writer of direct use: given no picture it fails and an earlier file stays; a target that
// is a folder is refused; names up to the folder's limit are written (the temporary name fits
// it too); the target keeps the mode an earlier file of its name had.
TEST_F(RecasterTarget, TheWriterRefusesEmptyAndFolderTargetsAndKeepsNamesAndModes) {
    const std::vector<rectest::AccessUnit> units =
        rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
    ASSERT_EQ(units.size(), 50u);
    const std::string earlier = "an earlier file";
    auto write = [&](const std::string& path, int pictures, int audio, int* closed) {
        CIFileReader* writer = nullptr;
        const int opened = ZVFV_WriteOpen(path.c_str(), 17, &writer);
        if (opened != ZVFV_OK) return opened;
        for (int i = 0; i < audio; ++i) {
            const ZVFV_FRAME_INFO info{ZVFV_FRAME_AUDIO, 5121, 0, 0, 0, 0, 0};
            std::string pcm(640, '\x11');
            EXPECT_EQ(
                ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(pcm.data()), int(pcm.size()), &info),
                ZVFV_OK);
        }
        for (int i = 0; i < pictures; ++i) {
            const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, 17, 160, 120, 25, units[size_t(i)].key ? 1 : 0, 0};
            std::string unit = units[size_t(i)].bytes;
            EXPECT_EQ(ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(unit.data()), int(unit.size()),
                                      &info),
                      ZVFV_OK);
        }
        *closed = ZVFV_WriteClose(writer);
        return opened;
    };
    const struct {
        const char* name;
        int pictures, audio;
    } empty[] = {{"nothing", 0, 0}, {"only audio", 0, 30}};
    for (const auto& c : empty) {
        SCOPED_TRACE(c.name);
        const std::string target = Put("earlier.avi", earlier);
        int closed = -1;
        ASSERT_EQ(write(target, c.pictures, c.audio, &closed), ZVFV_OK);
        EXPECT_NE(closed, ZVFV_OK);
        EXPECT_EQ(zvtest::ReadFile(target), earlier);
    }
    ASSERT_EQ(mkdir(work.File("folder.avi").c_str(), 0755), 0);
    int closed = -1;
    EXPECT_EQ(write(work.File("folder.avi"), 10, 0, &closed), ZVFV_E_PATH);
    EXPECT_TRUE(fs::is_directory(work.File("folder.avi")));
    EXPECT_TRUE(fs::is_empty(work.File("folder.avi")));

    // Names as long as the folder takes, given relative to the working folder.
    for (size_t length : {size_t{233}, size_t{254}}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".avi";
        closed = -1;
        ASSERT_EQ(write(name, 25, 0, &closed), ZVFV_OK);
        EXPECT_EQ(closed, ZVFV_OK);
        EXPECT_EQ(avitest::PacketMd5s(work.File(name)).size(), 25u);
    }

    const std::string owned = Put("owned.avi", earlier);
    ASSERT_EQ(chmod(owned.c_str(), 0600), 0);
    ASSERT_EQ(write(owned, 25, 0, &closed), ZVFV_OK);
    EXPECT_EQ(closed, ZVFV_OK);
    EXPECT_EQ(StateOf(owned).mode, 0600u);
    EXPECT_EQ(avitest::PacketMd5s(owned).size(), 25u);
}

// Audio frames given to the AVI writer, before the first picture or among the pictures, become
// the file's audio stream: AAC with its ADTS header's rate and channels, other audio as 16-bit
// PCM at 8 kHz.
TEST_F(RecasterTarget, AudioFramesGoIntoTheAviFileAsItsAudioStream) {
    const std::string aac = work.File("tone.aac");
    avitest::MakeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=2", "-ac", "1", "-c:a",
                     "aac", "-f", "adts", aac});
    // ADTS frames: each header gives its frame's length.
    const std::string adts = zvtest::ReadFile(aac);
    std::vector<std::string> aacFrames;
    for (size_t at = 0; at + 7 <= adts.size();) {
        const size_t length = (size_t(uint8_t(adts[at + 3]) & 3) << 11) | (size_t(uint8_t(adts[at + 4])) << 3) |
                              (uint8_t(adts[at + 5]) >> 5);
        ASSERT_GT(length, 7u);
        aacFrames.push_back(adts.substr(at, length));
        at += length;
    }
    ASSERT_GT(aacFrames.size(), 20u);
    const std::vector<rectest::AccessUnit> units = rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
    const std::string pcm(640, '\x11');
    const struct {
        const char* name;
        int codec;
        std::vector<std::string> audio;
        bool audioFirst;
        const char* codecName;
        const char* rate;
    } cases[] = {
        {"AAC among the pictures", 779, aacFrames, false, "aac", "16000"},
        {"AAC before the pictures", 779, aacFrames, true, "aac", "16000"},
        {"other audio", 5121, std::vector<std::string>(20, pcm), false, "pcm_s16le", "8000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = work.File("sound.avi");
        CIFileReader* writer = nullptr;
        ASSERT_EQ(ZVFV_WriteOpen(target.c_str(), 17, &writer), ZVFV_OK);
        size_t audio = 0;
        auto putAudio = [&] {
            const ZVFV_FRAME_INFO info{ZVFV_FRAME_AUDIO, c.codec, 0, 0, 0, 0, 0};
            std::string frame = c.audio[audio++];
            EXPECT_EQ(ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(frame.data()), int(frame.size()), &info),
                      ZVFV_OK);
        };
        if (c.audioFirst) putAudio();
        for (size_t i = 0; i < units.size(); ++i) {
            const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, 17, 160, 120, 25, units[i].key ? 1 : 0, 0};
            std::string unit = units[i].bytes;
            EXPECT_EQ(ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(unit.data()), int(unit.size()), &info),
                      ZVFV_OK);
            if (i % 3 == 2 && audio < c.audio.size()) putAudio();
        }
        ASSERT_EQ(ZVFV_WriteClose(writer), ZVFV_OK);
        const auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                                               "stream=codec_type,codec_name,sample_rate,channels,nb_read_packets",
                                               "-of", "compact=p=0:nk=1", target});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.out, std::string("h264|video|50\n") + c.codecName + "|audio|" + c.rate + "|1|" +
                                 std::to_string(audio) + "\n");
        EXPECT_EQ(avitest::PacketMd5s(target).size(), 50u);
    }
}

}  // namespace

namespace {

// The sound of the source, decoded to signed 16 bits; a QRF's audio frames are read as the raw
// audio of the given format (ffmpeg's -f).
std::string DecodedSound(const std::string& path, const char* qrfFormat = nullptr, const char* rate = nullptr,
                         const char* channels = nullptr) {
    if (!qrfFormat) return zvtest::DecodeAudio16(path).samples;
    const std::string bytes = zvtest::ReadFile(path);
    std::string sound;
    for (size_t at = sizeof(qrf::QrfFileHeader) + sizeof(qrf::QrfStreamDesc); at + sizeof(qrf::QrfFrameHeader) <= bytes.size();) {
        qrf::QrfFrameHeader h;
        std::memcpy(&h, bytes.data() + at, sizeof h);
        if (h.marker != qrf::kFrameMarker) break;
        if (qrf::FrameType(h.word) == qrf::kFrameAudio) sound += bytes.substr(at + sizeof h, qrf::FrameLength(h.word));
        at += sizeof h + qrf::FrameLength(h.word);
    }
    zvtest::WriteFile(path + ".sound", sound);
    return zvtest::DecodeAudio16(path + ".sound", qrfFormat, rate, channels).samples;
}

// An AVI source's sound goes on with its pictures: into an AVI target in its own format, into a
// QRF target as its audio frames (PCM as it is, AAC as ADTS frames); either decodes to the
// source's sound, sample for sample.
TEST_F(RecasterTarget, AnAviSourcesSoundGoesIntoTheTarget) {
    const std::string pcmSource = work.File("pcm.avi"), aacSource = work.File("aac.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=16000:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
                        "-bf", "0", "-c:a", "pcm_s16le", pcmSource});
    avitest::MakeAacClip(aacSource);
    // Fifty of its hundred frames dropped (empty chunks, as ffmpeg writes them for a gap in the
    // pictures' times): an AVI target keeps them, and the sound stays under its pictures.
    const std::string droppedSource = work.File("dropped.avi");
    avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=8000:duration=4", "-vf", "select='not(between(n,25,74))'",
                        "-fps_mode", "passthrough", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0",
                        "-c:a", "pcm_s16le", droppedSource});
    ASSERT_EQ(avitest::ProbeVideo(droppedSource).at("nb_frames"), "100");
    // Its first second's frames dropped, empty chunks before the first picture, each with its
    // sound: the first picture stays a second after the sound's start.
    const std::string leadingSource = work.File("leading.avi");
    {
        const std::vector<rectest::AccessUnit> units =
            rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
        ASSERT_EQ(units.size(), 50u);
        avi_t* out = AVI_open_output_file(leadingSource.c_str());
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(AVI_set_video(out, 160, 120, 25, "H264"), 0);
        ASSERT_EQ(AVI_set_audio(out, 1, 8000, 16, 1, 0), 0);
        std::string sound(640, '\0');
        for (size_t i = 0; i < 75; ++i) {
            const std::string picture = i < 25 ? std::string() : units[i - 25].bytes;
            ASSERT_EQ(AVI_write_frame(out, picture.data(), long(picture.size()), i >= 25 && units[i - 25].key), 0);
            for (size_t k = 0; k < sound.size(); k += 2) sound[k] = char(i * 7 + k);  // no two chunks alike
            ASSERT_EQ(AVI_write_audio(out, sound.data(), long(sound.size())), 0);
        }
        ASSERT_EQ(AVI_close(out), 0);
    }
    ASSERT_EQ(avitest::ProbeVideo(leadingSource).at("nb_frames"), "75");
    // The last picture's time (ffmpeg tells the first picture's as 0 whatever is dropped before it).
    auto lastPictureTime = [](const std::string& path) {
        const auto r = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                           "packet=dts_time", "-of", "csv=p=0", path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const size_t end = r.out.find_last_not_of('\n');
        if (end == std::string::npos) return std::string();
        const size_t start = r.out.rfind('\n', end) + 1;  // 0 for a single line
        return r.out.substr(start, end + 1 - start);
    };
    ASSERT_EQ(lastPictureTime(leadingSource), "2.960000");
    const struct {
        const char* name;
        std::string source;
        const char* qrfFormat;
        const char *rate, *channels;
    } cases[] = {{"PCM at 16 kHz", pcmSource, "s16le", "16000", "1"},
                 {"stereo AAC", aacSource, "aac", nullptr, nullptr},
                 {"PCM under dropped frames", droppedSource, "s16le", "8000", "1"},
                 {"PCM under leading dropped frames", leadingSource, "s16le", "8000", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sound = DecodedSound(c.source);
        ASSERT_GT(sound.size(), 16000u);
        const std::string avi = work.File("sound.avi");
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(c.source, avi, &reports), ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        ASSERT_EQ(reports.back().error, ZVFV_OK);
        EXPECT_TRUE(DecodedSound(avi) == sound) << "the AVI target's sound differs";
        EXPECT_EQ(avitest::PacketMd5s(avi), avitest::PacketMd5s(c.source));
        EXPECT_EQ(avitest::ProbeVideo(avi).at("nb_frames"), avitest::ProbeVideo(c.source).at("nb_frames"));
        EXPECT_EQ(lastPictureTime(avi), lastPictureTime(c.source));

        const std::string qrfFile = work.File("sound.qrf");
        reports.clear();
        ASSERT_EQ(Convert(c.source, qrfFile, &reports), ZVFV_OK);
        ASSERT_EQ(reports.back().error, ZVFV_OK);
        EXPECT_TRUE(DecodedSound(qrfFile, c.qrfFormat, c.rate, c.channels) == sound) << "the QRF target's sound differs";
    }
}

// Sound whose chunks do not stand alone (ADPCM's blocks, MP3's frames a chunk) is left out of an
// AVI source's conversion: the target holds its pictures only.
TEST_F(RecasterTarget, AnAviSourcesSoundThatDoesNotPassThroughIsLeftOut) {
    struct Case {
        const char* name;
        const char* encoder;
        const char* rate;
        const char* channels;
    };
    std::vector<Case> cases = {{"IMA ADPCM", "adpcm_ima_wav", "8000", "1"}};
    if (zvtest::FfmpegHasEncoder("libmp3lame")) cases.push_back({"MP3", "libmp3lame", "22050", "2"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = work.File("source.avi");
        avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
                            std::string("sine=frequency=440:sample_rate=") + c.rate + ":duration=3", "-ac",
                            c.channels, "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0", "-c:a",
                            c.encoder, "-ar", c.rate, source});
        const std::string avi = work.File("sound.avi");
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(source, avi, &reports), ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        ASSERT_EQ(reports.back().error, ZVFV_OK);
        const auto probe = zvtest::RunProcess(
            {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", avi});
        ASSERT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.out, "video\n");
        EXPECT_EQ(avitest::PacketMd5s(avi), avitest::PacketMd5s(source));
        EXPECT_EQ(avitest::ProbeVideo(avi).at("nb_frames"), avitest::ProbeVideo(source).at("nb_frames"));

        const std::string qrfFile = work.File("sound.qrf");
        reports.clear();
        ASSERT_EQ(Convert(source, qrfFile, &reports), ZVFV_OK);
        ASSERT_EQ(reports.back().error, ZVFV_OK);
        const std::string bytes = zvtest::ReadFile(qrfFile);
        int pictures = 0, audio = 0;
        for (size_t at = sizeof(qrf::QrfFileHeader) + sizeof(qrf::QrfStreamDesc); at + sizeof(qrf::QrfFrameHeader) <= bytes.size();) {
            qrf::QrfFrameHeader h;
            std::memcpy(&h, bytes.data() + at, sizeof h);
            if (h.marker != qrf::kFrameMarker) break;
            pictures += qrf::FrameType(h.word) == qrf::kFrameVideo;
            audio += qrf::FrameType(h.word) == qrf::kFrameAudio;
            at += sizeof h + qrf::FrameLength(h.word);
        }
        EXPECT_EQ(size_t(pictures), avitest::PacketMd5s(source).size());
        EXPECT_EQ(audio, 0);
    }
}

}  // namespace

namespace {

// The camera makers' writers, given no picture (nothing, sound only, junk as pictures), fail with
// ZVFV_E_SOURCE as every writer does, and an earlier file of the target's name stays.
TEST_F(RecasterTarget, TheMakersWritersRefuseAnOutputWithoutAPicture) {
    const std::string earlier = work.File("earlier.avi");
    avitest::Ffmpeg({"-r", "25", "-i", rectest::H264Clip(), "-c", "copy", earlier});
    const std::string before = rectest::Md5(earlier);
    const struct {
        const char* name;
        int codec;
        std::string header;
        int junkError;  // the first maker's transform refuses junk as it is written
    } makers[] = {{"second maker", 5121, "", ZVFV_E_SOURCE},
                  {"first maker", 4865, VendorHeader(160, 120), ZVFV_E_WRITE}};
    for (const auto& m : makers) {
        SCOPED_TRACE(m.name);
        for (const bool fed : {false, true}) {
            SCOPED_TRACE(fed ? "sound only" : "nothing");
            CIFileReader* writer = nullptr;
            ASSERT_EQ(ZVFV_WriteOpen(earlier.c_str(), m.codec, &writer), ZVFV_OK);
            if (fed && !m.header.empty()) {
                const ZVFV_FRAME_INFO info{ZVFV_FRAME_HEADER, m.codec, 0, 0, 0, 0, 0};
                std::string header = m.header;
                EXPECT_EQ(ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(header.data()),
                                          int(header.size()), &info),
                          ZVFV_OK);
            }
            for (int i = 0; fed && i < 30; ++i) {
                const ZVFV_FRAME_INFO info{ZVFV_FRAME_AUDIO, m.codec, 0, 0, 0, 0, 0};
                std::string pcm(640, '\x11');
                ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(pcm.data()), int(pcm.size()), &info);
            }
            EXPECT_EQ(ZVFV_WriteClose(writer), ZVFV_E_SOURCE);
            EXPECT_EQ(rectest::Md5(earlier), before);
        }

        std::vector<rectest::SynthFrame> junk;
        if (!m.header.empty()) junk.push_back({qrf::kFrameStreamHeader, false, 1000, m.header});
        for (uint32_t i = 0; i < 50; ++i)
            junk.push_back(
                {qrf::kFrameVideo, i % 25 == 0, 1000 + i / 25, std::string(300 + i, char('a' + i % 26))});
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(Put("junk.qrf", rectest::BuildQrf(junk, true, uint32_t(m.codec))), earlier, &reports),
                  ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().error, m.junkError);
        EXPECT_EQ(rectest::Md5(earlier), before);
        EXPECT_EQ(Entries(work.path()), (std::set<std::string>{"earlier.avi", "junk.qrf"}));
    }
}

// Runs the call in a child whose files may not grow past the limit (a full disk); its exit status
// is the call's result, or -1 when the child did not end by itself.
int WithFileLimit(rlim_t limit, const std::function<int()>& call) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        _exit(call() & 0x7F);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A full disk ends a conversion at its first failed write: the end tells that write's failure,
// not what the reader met later in the source (a damaged frame), and an earlier file stays.
TEST_F(RecasterTarget, AFullDiskEndsTheConversionAtTheFirstFailedWrite) {
    std::string damaged = LongQrf();
    damaged.replace(damaged.find("MfrQ", 600000), 4, "XXXX");
    const std::string source = Put("damaged.qrf", damaged);
    for (const char* name : {"c.qrf", "d.avi"}) {
        SCOPED_TRACE(name);
        const std::string target = work.File(name);
        zvtest::WriteFile(target, "an earlier file");
        const int error = WithFileLimit(60000, [&] {
            std::vector<Progress> reports;
            if (Convert(source, target, &reports) != ZVFV_OK || reports.empty()) return 100;
            return reports.back().error;
        });
        EXPECT_EQ(error, ZVFV_E_WRITE);
        EXPECT_EQ(zvtest::ReadFile(target), "an earlier file");
    }
}

}  // namespace

namespace {

struct StreamTiming {
    std::string rate;     // r_frame_rate
    std::string average;  // avg_frame_rate: the header's rate and scale
    double duration = 0;
    int frames = 0;
};

StreamTiming VideoTiming(const std::string& path) {
    const auto probe = zvtest::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=r_frame_rate,avg_frame_rate,duration,nb_frames", "-of", "compact=p=0:nk=1",
                                           path});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    StreamTiming t;
    std::istringstream in(probe.out);
    std::string duration, frames;
    std::getline(in, t.rate, '|');
    std::getline(in, t.average, '|');
    std::getline(in, duration, '|');
    std::getline(in, frames);
    t.duration = std::atof(duration.c_str());
    t.frames = std::atoi(frames.c_str());
    return t;
}

// The video of path holds `frames` pictures at `average` (avg_frame_rate, "50/1") a second, lasting
// as long as they do, within a frame.
void ExpectEvenPictures(const std::string& path, const std::string& average, int frames, int perSecond) {
    const StreamTiming got = VideoTiming(path);
    EXPECT_EQ(got.average, average);
    EXPECT_EQ(got.frames, frames);
    EXPECT_NEAR(got.duration, double(frames) / perSecond, 1.0 / perSecond);
}

double RateOf(const std::string& fraction) {
    const size_t slash = fraction.find('/');
    return slash == std::string::npos ? 0 : std::atof(fraction.c_str()) / std::atof(fraction.c_str() + slash + 1);
}

// A rate that is not a whole number stays what it was: an AVI keeps it exactly (its scale and
// rate), a QRF as its rate byte and the decimal digits of its fraction byte, and an AVI made from
// that QRF has the rate the players read from it. The duration follows: within a frame. A rate the
// byte cannot hold is written as 0, and an AVI made from that QRF has the rate its time stamps tell.
TEST_F(RecasterTarget, ConversionsKeepTheFrameRateThatIsNotAWholeNumber) {
    // 3000 pictures at the rate (its stream's own): three seconds or more at 1000 a second or less,
    // for the time stamps (whole seconds) to tell it.
    auto longClip = [&](const char* rate) {
        const std::string clip = work.File("long.h264");
        avitest::MakeMedia({"-f", "lavfi", "-i", std::string("testsrc=size=64x48:rate=") + rate, "-frames:v", "3000",
                            "-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-f", "h264", clip});
        return clip;
    };
    const struct {
        const char* rate;         // the source AVI's
        const char* qrfAviRate;   // avg_frame_rate of the AVI made from the QRF
        uint8_t rateByte, fractionByte;
        int pictures = 50;
    } cases[] = {
        {"30000/1001", "2997/100", 29, 97},
        {"25/2", "25/2", 12, 5},
        {"24000/1001", "1199/50", 23, 98},
        {"25/1", "25/1", 25, 0},
        // Slower than one picture a second: a QRF's rate byte cannot say it and says nothing; the
        // pictures' time stamps tell it.
        {"1/2", "1/2", 0, 0},
        // More than the byte holds (300 would wrap to 44).
        {"300/1", "300/1", 0, 0, 3000},
        {"600/1", "600/1", 0, 0, 3000},
        {"1000/1", "1000/1", 0, 0, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string source = work.File("source.avi");
        std::filesystem::remove(source);
        avitest::Ffmpeg({"-r", c.rate, "-i", c.pictures == 50 ? rectest::H264Clip() : longClip(c.rate), "-c", "copy", source});
        ASSERT_EQ(VideoTiming(source).rate, c.rate);

        const std::string avi = work.File("target.avi");
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(source, avi, &reports), ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        ASSERT_EQ(reports.back().error, ZVFV_OK);
        const StreamTiming got = VideoTiming(avi);
        EXPECT_EQ(got.rate, c.rate);
        EXPECT_EQ(got.average, c.rate);
        EXPECT_EQ(got.frames, c.pictures);
        EXPECT_NEAR(got.duration, c.pictures / RateOf(c.rate), 1 / RateOf(c.rate));

        const std::string qrfFile = work.File("target.qrf");
        reports.clear();
        ASSERT_EQ(Convert(source, qrfFile, &reports), ZVFV_OK);
        ASSERT_EQ(reports.back().error, ZVFV_OK);
        const std::string bytes = zvtest::ReadFile(qrfFile);
        const size_t desc = sizeof(qrf::QrfFileHeader);
        ASSERT_GT(bytes.size(), desc + sizeof(qrf::QrfStreamDesc));
        EXPECT_EQ(uint8_t(bytes[desc + offsetof(qrf::QrfStreamDesc, frameRate)]), c.rateByte);
        EXPECT_EQ(uint8_t(bytes[desc + offsetof(qrf::QrfStreamDesc, frameRateFraction)]), c.fractionByte);

        const std::string back = work.File("back.avi");
        reports.clear();
        ASSERT_EQ(Convert(qrfFile, back, &reports), ZVFV_OK);
        ASSERT_EQ(reports.back().error, ZVFV_OK);
        EXPECT_EQ(VideoTiming(back).average, c.qrfAviRate);
    }
}

// A recording cut short ends in a frame whose payload runs past the end of the file: that frame is
// not a picture, and its time stamp (whatever its header says) is no part of the rate a QRF whose
// rate byte says nothing gets from its stamps. 1500 pictures at 300 a second make an AVI of 300.
TEST_F(RecasterTarget, AQrfCutInItsLastFrameKeepsTheRateOfItsTimeStamps) {
    const std::vector<rectest::AccessUnit> units =
        rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
    ASSERT_EQ(units.size(), 50u);
    std::vector<rectest::SynthFrame> frames;
    for (size_t i = 0; i < 1500; ++i)
        frames.push_back({qrf::kFrameVideo, units[i % 50].key, uint32_t(1000 + i / 300), units[i % 50].bytes});
    std::string whole = rectest::BuildQrf(frames, false);
    whole[sizeof(qrf::QrfFileHeader) + offsetof(qrf::QrfStreamDesc, frameRate)] = 0;
    const struct {
        const char* name;
        uint32_t stamp;  // the cut frame's
    } cases[] = {
        {"a stamp before the last picture's", 1002},
        {"a stamp far after the last picture's", 1100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cut = whole;
        const qrf::QrfFrameHeader h{qrf::kFrameMarker, qrf::FrameWord(qrf::kFrameVideo, false, 4000), c.stamp};
        cut.append(reinterpret_cast<const char*>(&h), sizeof h);
        cut += units[1].bytes.substr(0, 100);
        const std::string avi = work.File("cut.avi");
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(Put("cut.qrf", cut), avi, &reports), ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().error, ZVFV_OK);
        ExpectEvenPictures(avi, "300/1", 1500, 300);
    }
}

// A recording may hold frames without data: such an empty frame is no picture and no end. Every
// picture around it is converted and the conversion reports its 100, also when the empty frame is
// the first, or comes where the read passes a new percent (a run as long as a hundredth of the file
// passes one); nor does it count for the rate where the time stamps tell it (a rate byte of 0).
// 150 pictures at 50 a second.
TEST_F(RecasterTarget, EmptyFramesInAQrfArePassedOverAndEveryPictureIsConverted) {
    const std::vector<rectest::AccessUnit> units =
        rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
    ASSERT_EQ(units.size(), 50u);
    std::vector<rectest::SynthFrame> pictures;
    size_t bytes = 0;
    for (size_t i = 0; i < 150; ++i) {
        pictures.push_back({qrf::kFrameVideo, units[i % 50].key, uint32_t(1000 + i / 50), units[i % 50].bytes});
        bytes += sizeof(qrf::QrfFrameHeader) + units[i % 50].bytes.size();
    }
    const size_t run = bytes / 100 / sizeof(qrf::QrfFrameHeader) + 2;
    const struct {
        const char* name;
        size_t at;     // before this picture
        size_t count;  // empty frames
        bool afterEach;  // else one run
        char rateByte;
    } cases[] = {
        {"an empty first frame", 0, 1, false, 50},
        {"a run of empty frames after the 16th picture", 16, run, false, 50},
        {"a run of empty frames before the last picture", 149, run, false, 50},
        {"a run of empty frames after the 16th picture, the rate from the stamps", 16, run, false, 0},
        {"an empty frame after each picture, the rate from the stamps", 0, 1, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rectest::SynthFrame> frames;
        if (c.afterEach) {
            for (const rectest::SynthFrame& p : pictures) {
                frames.push_back(p);
                frames.push_back({qrf::kFrameVideo, false, p.time, ""});
            }
        } else {
            frames = pictures;
            frames.insert(frames.begin() + std::ptrdiff_t(c.at), c.count,
                          rectest::SynthFrame{qrf::kFrameVideo, false, pictures[c.at].time, ""});
        }
        std::string whole = rectest::BuildQrf(frames, true);
        whole[sizeof(qrf::QrfFileHeader) + offsetof(qrf::QrfStreamDesc, frameRate)] = c.rateByte;
        const std::string source = Put("empty.qrf", whole);
        for (const char* name : {"empty.avi", "empty-out.qrf"}) {
            SCOPED_TRACE(name);
            const std::string target = work.File(name);
            std::vector<Progress> reports;
            ASSERT_EQ(Convert(source, target, &reports), ZVFV_OK);
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back().percent, 100);
            EXPECT_EQ(reports.back().error, ZVFV_OK);
            std::string avi = target;
            if (avi.ends_with(".qrf")) {
                // The QRF target read back by the converter itself: an AVI of its pictures.
                avi = work.File("back.avi");
                reports.clear();
                ASSERT_EQ(Convert(target, avi, &reports), ZVFV_OK);
                ASSERT_FALSE(reports.empty());
                EXPECT_EQ(reports.back().error, ZVFV_OK);
            }
            ExpectEvenPictures(avi, "50/1", 150, 50);
        }
    }
}

// A recording still written while it is converted: the conversion takes the pictures the file held
// when it began, and the rate their time stamps tell, not the stamps of frames the file gained
// since, nor bytes it gained that are no frame. The file grows as soon as the conversion has
// started. 1500 pictures at 300 a second make an AVI of 300.
TEST_F(RecasterTarget, AQrfThatGrowsWhileItIsConvertedKeepsThePicturesAndTheRateItHeld) {
    const std::vector<rectest::AccessUnit> units =
        rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
    ASSERT_EQ(units.size(), 50u);
    std::vector<rectest::SynthFrame> frames;
    for (size_t i = 0; i < 1500; ++i)
        frames.push_back({qrf::kFrameVideo, units[i % 50].key, uint32_t(1000 + i / 300), units[i % 50].bytes});
    std::string held = rectest::BuildQrf(frames, false);
    held[sizeof(qrf::QrfFileHeader) + offsetof(qrf::QrfStreamDesc, frameRate)] = 0;
    const std::string last = units[1].bytes;
    const qrf::QrfFrameHeader h{qrf::kFrameMarker, qrf::FrameWord(qrf::kFrameVideo, false, uint32_t(last.size())),
                                1100};
    const std::string cutFrame = std::string(reinterpret_cast<const char*>(&h), sizeof h) + last.substr(0, last.size() / 2);
    const struct {
        const char* name;
        std::string whole;   // at the start
        std::string gained;  // appended once the conversion has started
    } cases[] = {
        {"a last frame cut by the end, whose stamp is far later, completed", held + cutFrame,
         last.substr(last.size() / 2)},
        {"zeros after the last whole frame", held, std::string(4096, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = Put("growing.qrf", c.whole);
        const std::string avi = work.File("growing.avi");
        ProgressLog log;
        const ZVFV_CONVERT_PARAM param{source.c_str(), avi.c_str(), nullptr};
        CConvertTask* task = nullptr;
        ASSERT_EQ(ZVFV_Start(&param, &ProgressLog::Callback, &log, &task), ZVFV_OK);
        {
            std::ofstream grow(source, std::ios::binary | std::ios::app);
            grow << c.gained;
        }
        EXPECT_TRUE(log.WaitEnd());
        EXPECT_EQ(ZVFV_Stop(task), ZVFV_OK);
        const std::vector<Progress> reports = log.Reports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().percent, 100);
        EXPECT_EQ(reports.back().error, ZVFV_OK);
        ExpectEvenPictures(avi, "300/1", 1500, 300);
    }
}

// A time stamp that goes back starts the measure of the rate again; when the pictures after it are
// too few to tell one (fewer than two changes of stamp), the rate of those before it stands. QRF
// files whose rate byte says nothing, of pictures at 50 a second.
TEST_F(RecasterTarget, AQrfStampedBackNearItsEndKeepsTheRateOfThePicturesBefore) {
    const std::vector<rectest::AccessUnit> units =
        rectest::SplitAccessUnits(zvtest::ReadFile(rectest::H264Clip()));
    ASSERT_EQ(units.size(), 50u);
    const struct {
        const char* name;
        int pictures;
        int backAt;       // the first picture stamped back
        uint32_t back;    // by this many seconds
    } cases[] = {
        {"the last picture stamped with the first second", 151, 150, 3},
        {"the clock set back 3 s at the last 60 pictures", 250, 190, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rectest::SynthFrame> frames;
        for (int i = 0; i < c.pictures; ++i)
            frames.push_back({qrf::kFrameVideo, units[size_t(i) % 50].key,
                              uint32_t(1000 + i / 50) - (i >= c.backAt ? c.back : 0), units[size_t(i) % 50].bytes});
        std::string whole = rectest::BuildQrf(frames, true);
        whole[sizeof(qrf::QrfFileHeader) + offsetof(qrf::QrfStreamDesc, frameRate)] = 0;
        const std::string avi = work.File("back.avi");
        std::vector<Progress> reports;
        ASSERT_EQ(Convert(Put("back.qrf", whole), avi, &reports), ZVFV_OK);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().error, ZVFV_OK);
        ExpectEvenPictures(avi, "50/1", c.pictures, 50);
    }
}

}  // namespace

namespace {

// The avih header's microseconds a frame; 0 when the file has none.
uint32_t MicrosecondsPerFrame(const std::string& path) {
    const std::string bytes = zvtest::ReadFile(path);
    const size_t at = bytes.find("avih");
    if (at == std::string::npos || at + 12 > bytes.size()) return 0;
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at + 8, sizeof value);
    return value;
}

// Pictures handed to the writer carry a whole-number rate; their time stamps tell the exact one,
// which the AVI file gets in its headers at close: snapped to the usual fractions, measured
// otherwise. Time stamps in whole seconds (as the QRF reader gives them, from a start within a
// second) or milliseconds; stamps that never change, or that jump forward (a gap in the
// recording) so that they disagree with the rate given, keep it; a clock set back starts the
// measure again, unless the pictures after it are too few to tell a rate.
TEST_F(RecasterTarget, TheWriterTakesTheExactRateFromThePicturesTimeStamps) {
    const struct {
        const char* name;
        int num, den;        // the pictures' true rate
        int given;           // the records' frameRate
        uint32_t perSecond;  // time stamp units a second; 0: one stamp throughout
        const char* want;    // the file's rate (avg_frame_rate and r_frame_rate)
        int64_t jumpMs = 0;  // the source's clock moves by this much at the picture jumpAt
        int jumpAt = 100;    // counted back from the last picture when negative
    } cases[] = {
        {"29.97 in whole seconds", 30000, 1001, 29, 1, "30000/1001"},
        {"12.5 in whole seconds", 25, 2, 12, 1, "25/2"},
        {"25 in whole seconds", 25, 1, 25, 1, "25/1"},
        {"23.976 in milliseconds, rounded up", 24000, 1001, 24, 1000, "24000/1001"},
        {"29.97 in milliseconds, rounded up", 30000, 1001, 30, 1000, "30000/1001"},
        {"15.2 in milliseconds", 76, 5, 15, 1000, "76/5"},
        {"29.97 without time stamps", 30000, 1001, 30, 0, "30/1"},
        {"29.97 in milliseconds, clock set back", 30000, 1001, 29, 1000, "30000/1001", -60000},
        {"25 in whole seconds with a gap", 25, 1, 25, 1, "25/1", 3000},
        // The pictures after it tell nothing: those before it do.
        {"29.97 in whole seconds, clock set back 20 pictures before the end", 30000, 1001, 29, 1, "30000/1001",
         -60000, -20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rate = std::to_string(c.num) + "/" + std::to_string(c.den);
        const std::string clip = work.File("clip.h264");
        std::filesystem::remove(clip);
        avitest::MakeMedia({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=" + rate, "-t", "10", "-c:v", "libx264",
                         "-preset", "ultrafast", "-bf", "0", "-g", "25", "-f", "h264", clip});
        const std::vector<std::string> units = avitest::AccessUnits(clip);
        ASSERT_GE(units.size(), size_t(10 * c.num / c.den));

        const std::string target = work.File("out.avi");
        CIFileReader* writer = nullptr;
        ASSERT_EQ(ZVFV_WriteOpen(target.c_str(), 17, &writer), ZVFV_OK);
        for (size_t i = 0; i < units.size(); ++i) {
            // The source's clock started 0.4 s into a second.
            const size_t jumpAt = c.jumpAt >= 0 ? size_t(c.jumpAt) : units.size() - size_t(-c.jumpAt);
            const int64_t ms = 100000400 + int64_t(i) * 1000 * c.den / c.num + (i >= jumpAt ? c.jumpMs : 0);
            const uint32_t stamp = c.perSecond == 0 ? 1700000000u
                                   : c.perSecond == 1 ? uint32_t(1700000000 + ms / 1000)
                                                      : uint32_t(ms);
            const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, 17, 176, 144, c.given, i % 25 == 0, stamp};
            std::string unit = units[i];
            ASSERT_EQ(ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(unit.data()), int(unit.size()), &info),
                      ZVFV_OK);
        }
        ASSERT_EQ(ZVFV_WriteClose(writer), ZVFV_OK);

        const StreamTiming got = VideoTiming(target);
        EXPECT_EQ(got.average, c.want);
        // ffprobe guesses r_frame_rate among multiples of 1/12 and the 1001 rates.
        if (c.num * 12 % c.den == 0 || c.den == 1001) {
            EXPECT_EQ(got.rate, c.want);
        }
        EXPECT_EQ(got.frames, int(units.size()));
        const double want = RateOf(c.want);
        EXPECT_EQ(MicrosecondsPerFrame(target), uint32_t(1000000 / want));
        if (c.perSecond != 0 && c.jumpMs == 0) {
            EXPECT_NEAR(got.duration, 10, 1 / want);
        }
    }
}

}  // namespace

namespace {

// The writer of the camera maker's own stream kinds (Avimux) takes the rate from the stream's SPS,
// whose timing is exact (time_scale over twice num_units_in_tick): 29.97 stays 30000/1001, not 30.
TEST_F(RecasterTarget, TheStreamTransformWriterKeepsTheSpsRate) {
    for (const char* rate : {"30000/1001", "25/2", "24000/1001", "25/1"}) {
        SCOPED_TRACE(rate);
        const std::string clip = work.File("clip.h264");
        std::filesystem::remove(clip);
        avitest::MakeMedia({"-f", "lavfi", "-i", std::string("testsrc2=size=176x144:rate=") + rate, "-t", "4", "-c:v",
                         "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "25", "-f", "h264", clip});
        const std::vector<std::string> units = avitest::AccessUnits(clip);
        const std::string target = work.File("camera.avi");
        CIFileReader* writer = nullptr;
        ASSERT_EQ(ZVFV_WriteOpen(target.c_str(), 4105, &writer), ZVFV_OK);
        for (size_t i = 0; i < units.size(); ++i) {
            const ZVFV_FRAME_INFO info{ZVFV_FRAME_VIDEO, 4105, 176, 144, int(RateOf(rate)), i % 25 == 0, 0};
            std::string unit = units[i];
            ASSERT_EQ(ZVFV_WriteInput(writer, reinterpret_cast<unsigned char*>(unit.data()), int(unit.size()), &info),
                      ZVFV_OK);
        }
        ASSERT_EQ(ZVFV_WriteClose(writer), ZVFV_OK);
        const StreamTiming got = VideoTiming(target);
        EXPECT_EQ(got.average, rate);
        EXPECT_EQ(got.rate, rate);
        EXPECT_EQ(got.frames, int(units.size()));
        EXPECT_NEAR(got.duration, 4, 1 / RateOf(rate));
    }
}

}  // namespace
