// What a conversion does to its target and its source: a target that is the source (by name, by a
// link, by another path) is refused and the source stays as it was; a conversion that fails leaves
// no target and keeps an earlier file of that name; a writer's audio frames go into the AVI file
// as its audio stream.
#include "AviTestMedia.h"
#include "QrfFormat.h"
#include "RecasterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Progress> reports;
        EXPECT_EQ(Convert(c.source, c.target, &reports), ZVFV_E_PATH);
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(rectest::Md5(qrf), qrfMd5);
        EXPECT_EQ(rectest::Md5(avi), aviMd5);
    }
    EXPECT_EQ(Entries(work.path()), (std::set<std::string>{"clip.qrf", "clip.avi", "link.qrf", "hard.avi", "sub"}));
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

// Audio frames given to the AVI writer, before the first picture or among the pictures, become
// the file's audio stream: AAC with its ADTS header's rate and channels, other audio as 16-bit
// PCM at 8 kHz.
TEST_F(RecasterTarget, AudioFramesGoIntoTheAviFileAsItsAudioStream) {
    const std::string aac = work.File("tone.aac");
    avitest::Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=2", "-ac", "1", "-c:a",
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
