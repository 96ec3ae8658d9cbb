// Playback end to end: Deskhost with the real client core against the platform simulator, whose
// recording URL of channel 1_1_1_1 is a 20 s clip that the VOD stand-in serves with its controls;
// the picture is read back from the window's PNG, the local player plays an ffmpeg-made AVI and a
// download by time is read back by the QRF reader and ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "DeskTree.h"
#include "tests/Monidesk/RelayProbe.h"

namespace record_deskhost {

constexpr const char* kNode = "1_1_1_1_101";
// The clip's creation time is its first stamp; the host's texts are read in the same zone.
constexpr const char* kBegin = "2024-03-01_10:00:00";
constexpr const char* kEnd = "2024-03-01_10:00:20";
constexpr long kBeginSeconds = 1709287200;  // 2024-03-01 10:00:00 UTC

// The stamp of "rec-stamp <id> <index>"; -1 when the answer is not "rec-stamp 0 <n>".
long Stamp(DeskHost& host, int index) {
    const std::string reply = host.Ask("rec-stamp 201 " + std::to_string(index));
    if (reply.rfind("rec-stamp 0 ", 0) != 0) return -1;
    return std::atol(reply.c_str() + 12);
}

// A key of the pane description of "rec-info".
std::string Info(DeskHost& host, int index, const std::string& key) {
    const std::string reply = host.Ask("rec-info 201 " + std::to_string(index));
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {zvtest::Python(), "-c", "import json,sys; print(json.loads(sys.stdin.read())['data'][sys.argv[1]])", key},
        reply.substr(reply.find('{')));
    return r.exitCode == 0 ? r.out.substr(0, r.out.size() - 1) : "?";
}

TEST(MonideskRecordDeskhost, ARecordingPlaysIsControlledSoughtAndDownloaded) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a 20 s clip played, sought and downloaded in real time, too slow under a sanitizer; runs in the plain build";
#endif
    if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    setenv("TZ", "UTC", 1);
    setenv("VPLUG_TEST_MAKER_DECODE", "1", 1);  // the test plug-in decodes H.264 recordings
    DeskTree tree;
    const std::string data = tree.DataFolder();
    const std::string clip = data + "/clip.mp4";
    zvtest::ProcessResult made = zvtest::FfmpegMade(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=20:size=320x240:rate=25", "-c:v",
         "libx264", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-metadata",
         "creation_time=2024-03-01T10:00:00Z", clip});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string avi = data + "/local.avi";
    made = zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "testsrc=duration=3:size=320x240:rate=25", "-c:v", "mpeg4", "-bf", "0", avi});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string scenario = data + "/scenario.json";
    zvtest::WriteFile(scenario, "{\"record_urls\": {\"#_#_1_1_#\": \"" + clip + "\"}}");
    zvtest::ChildProcess sim;
    const int port =
        relayprobe::StartPeer(sim, {zvtest::Python(), zvtest::SourceDir() + "/tests/support/bms_simulator.py",
                                    "--devices", "2", "--scenario", scenario});
    ASSERT_GT(port, 0);

    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 1");
    EXPECT_EQ(host.Ask("login 127.0.0.1 " + std::to_string(port) + " admin pw 0"), "login 0");
    ASSERT_EQ(host.Ask("rec-open 1 4"), "rec-open 201");
    ASSERT_EQ(host.Ask(std::string("rec-time 201 ") + kNode + " " + kBegin + " " + kEnd + " " + kBegin + " 1"),
              "rec-time 0");
    ASSERT_EQ(host.Ask("wait FirstImageFrame 30"), "wait FirstImageFrame ok");

    // The test pattern's bars: many colours across the pane.
    const std::string png = data + "/playback.png";
    std::set<std::string> colours;
    for (int attempt = 0; attempt < 20 && colours.size() < 5; ++attempt) {
        host.Ask("wait none 0.2");
        ASSERT_EQ(host.Ask("png " + png), "png ok " + png);
        colours.clear();
        for (const std::string& c : relayprobe::Pixels(png, {{70, 150}, {210, 150}, {350, 150}, {490, 150}, {630, 150},
                                                  {770, 150}, {910, 150}}))
            colours.insert(c);
    }
    EXPECT_GE(colours.size(), 5u) << "the pane shows no picture";
    // Kept for people to look at after the run.
    const std::string kept = std::string(ZV_TEST_BUILD_DIR) + "/test-data/monidesk";
    zvtest::RunProcess({"mkdir", "-p", kept});
    zvtest::RunProcess({"cp", png, kept + "/playback.png"});

    // Faster x2, x4 and back, each through the host's control.
    for (const char* step : {"2", "2", "3", "3"})
        EXPECT_EQ(host.Ask(std::string("rec-ctrl 201 ") + step + " 0 1"), "rec-ctrl 0");
    EXPECT_EQ(Info(host, 1, "nCurPlaySpeed"), "1");
    EXPECT_EQ(host.Ask("rec-ctrl 201 2 0 1"), "rec-ctrl 0");
    EXPECT_EQ(Info(host, 1, "nCurPlaySpeed"), "2");
    EXPECT_EQ(host.Ask("rec-ctrl 201 3 0 1"), "rec-ctrl 0");
    // Pause: the stamp holds.
    EXPECT_EQ(host.Ask("rec-ctrl 201 1 0 1"), "rec-ctrl 0");
    host.Ask("wait none 0.5");
    const long paused = Stamp(host, 1);
    host.Ask("wait none 1.5");
    EXPECT_EQ(Stamp(host, 1), paused);
    EXPECT_GE(paused, kBeginSeconds);
    // One frame forward.
    EXPECT_EQ(host.Ask("rec-ctrl 201 4 0 1"), "rec-ctrl 0");
    EXPECT_EQ(Info(host, 1, "dispStatus"), "8");
    host.Ask("wait none 0.5");
    const long stepped = Stamp(host, 1);
    EXPECT_GE(stepped, paused);
    EXPECT_LE(stepped, paused + 1);

    // The slider pressed and let go at its middle: the stamp lands mid-clip within a key-frame interval.
    EXPECT_EQ(host.Ask("rec-ctrl 201 0 0 1"), "rec-ctrl 0");  // resume
    const std::string slid = host.Ask("rec-slider 500 300 50");
    ASSERT_EQ(slid.rfind("rec-slider ", 0), 0u) << slid;
    const int position = std::atoi(slid.c_str() + 11);
    EXPECT_GE(position, 45) << slid;
    EXPECT_LE(position, 55) << slid;
    long mid = -1;
    for (int i = 0; i < 20 && (mid < kBeginSeconds + 9 || mid > kBeginSeconds + 12); ++i) {
        host.Ask("wait none 0.1");
        mid = Stamp(host, 1);
    }
    EXPECT_GE(mid, kBeginSeconds + 9);
    EXPECT_LE(mid, kBeginSeconds + 12);

    // Faster to the end: "RecordPlayFinsh", and the pane is idle again.
    EXPECT_EQ(host.Ask("rec-ctrl 201 2 0 1"), "rec-ctrl 0");
    EXPECT_EQ(host.Ask("rec-ctrl 201 2 0 1"), "rec-ctrl 0");
    EXPECT_EQ(host.Ask("wait RecordPlayFinsh 30"), "wait RecordPlayFinsh ok");
    EXPECT_EQ(Info(host, 1, "dispStatus"), "0");

    // A local AVI plays to its end: the notice follows the last position.
    EXPECT_EQ(host.Ask("rec-local 201 " + avi + " 1"), "rec-local 0");
    EXPECT_EQ(host.Ask("wait OcxMessage 30"), "wait OcxMessage ok");
    EXPECT_EQ(Info(host, 1, "nRecordType"), "1000");

    // A download by time: progress to 100, then the file holds the clip's pictures.
    const std::string qrf = data + "/dl/rec.qrf";
    EXPECT_EQ(host.Ask(std::string("rec-dl-time ") + kNode + " " + kBegin + " " + kEnd + " -1 " + qrf),
              "rec-dl-time 0");
    EXPECT_EQ(host.Ask("wait DownloadRecordFileByTime 10"), "wait DownloadRecordFileByTime ok");
    std::string progress;
    for (int i = 0; i < 150 && progress != "rec-dl-progress 0 100"; ++i) {
        host.Ask("wait none 0.2");
        progress = host.Ask("rec-dl-progress 1");
    }
    EXPECT_EQ(progress, "rec-dl-progress 0 100");
    EXPECT_EQ(host.Ask("rec-dl-stop 1 2024-03-01_10:00:20"), "rec-dl-stop 0");
    const std::string video = data + "/dl.h264";
    const zvtest::ProcessResult parsed = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Vmsclient/records/qrf_parse.py", qrf, video});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    const zvtest::ProcessResult probe =
        zvtest::RunProcess({"ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-show_entries",
                            "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", video});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out, "h264,320,240,500\n");

    EXPECT_EQ(host.Ask("rec-close 201"), "rec-close 0");
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
    sim.Stop();
}

}  // namespace record_deskhost
