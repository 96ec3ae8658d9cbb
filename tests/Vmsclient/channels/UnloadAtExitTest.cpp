// A host ends the SDK from inside a draw of a plug-in's own delivery thread and returns from main once
// the draw has returned, while the plug-in's Unload, slow as a player's that waits for its threads,
// still runs on the thread the SDK left it to. The program exits cleanly: the unload is over before
// the plug-in's own exit-time objects go.
#include <gtest/gtest.h>

#include "zv_test_support.h"

namespace {

TEST(UnloadAtExit, AHostReturningFromMainWhileAPlugInUnloadsExitsCleanly) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    zvtest::TempDir dir;
    const std::string clip = dir.File("clip.mp4");
    ASSERT_EQ(zvtest::FfmpegMade({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "testsrc=duration=10:size=320x240:rate=25", "-c:v", "mpeg4", "-bf", "0", "-g", "25",
                                  "-pix_fmt", "yuv420p", "-y", clip})
                  .exitCode,
              0);
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {UNLOAD_EXIT_CHILD, ZV_TEST_BIN_DIR "/libVmsclient.so", clip}, "",
        {"VPLUG_TEST_OWN_THREAD=1", "VPLUG_TEST_UNLOAD_MS=2500", "HOME=" + dir.path(), "XDG_DATA_HOME=" + dir.path()},
        30000);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("ended 0"), std::string::npos) << r.out << r.err;
}

}  // namespace
