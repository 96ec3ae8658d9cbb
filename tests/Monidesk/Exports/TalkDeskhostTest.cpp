// Voice talk end to end: Deskhost with the real client core and the stream server stand-in, whose
// talk peer echoes what it is sent. The microphone of the player library in the module folder
// reads a sine that ffmpeg made; the echo comes back through the talk-audio plug-in, whose player
// library writes what it is given to a file; md5sum compares the two.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "DeskTree.h"

namespace talk_deskhost {

long long FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Md5(const std::string& path) {
    const zvtest::ProcessResult r = zvtest::RunProcess({"md5sum", path});
    return r.out.substr(0, 32);
}

TEST(MonideskTalkDeskhost, TheEchoOfATalkIsTheMicrophonesSoundByteForByte) {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    DeskTree tree(std::vector<std::string>{});  // the player library's microphone (zvipc) is in
    const std::string data = tree.DataFolder();
    const std::string sine = data + "/sine.raw";
    const zvtest::ProcessResult made =
        zvtest::FfmpegMade({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.2",
                            "-ar", "8000", "-ac", "1", "-f", "s16le", sine});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const long long sineBytes = FileSize(sine);
    ASSERT_GT(sineBytes, 16000);
    zvtest::WriteFile(tree.Folder() + "ZVServerSDK.json",
                      R"({"stream": {"servers": [{"address": "127.0.0.1", "port": 6000, "user": "ss", "password": "pw"}]}})");
    const std::string echoed = data + "/echo.raw";

    DeskHost host(tree, data + "/notify.log");
    EXPECT_EQ(host.Ask("init"), "init 0");
    EXPECT_EQ(host.Ask("vendor-text zvipc/libLumaplay.so captureFile " + sine), "vendor-text ok");
    EXPECT_EQ(host.Ask("vendor-text Vplug_Render/libRavenplay.so audioFile " + echoed), "vendor-text ok");
    EXPECT_EQ(host.Ask("ss-login 7 127.0.0.1 6000 ss pw"), "ss-login 0");
    EXPECT_EQ(host.Ask("talk-start 9 34020000001320000001 0"), "talk-start -1") << "no server under key 9";

    const std::string started = host.Ask("talk-start 7 34020000001320000001 0");
    ASSERT_EQ(started.rfind("talk-start ", 0), 0u) << started;
    const int talk = std::stoi(started.substr(11));
    ASSERT_GT(talk, 0) << started;
    EXPECT_EQ(host.Ask("talk-start 7 34020000001320000001 0"), "talk-start -1") << "one talk a device";
    // The file, then silence in 40 ms blocks until the talk stops.
    ASSERT_TRUE(WaitFor([&] { return FileSize(echoed) >= sineBytes + 640; }, 20000)) << FileSize(echoed);
    EXPECT_EQ(host.Ask("talk-stop " + std::to_string(talk)), "talk-stop 0");
    EXPECT_EQ(host.Ask("talk-stop " + std::to_string(talk)), "talk-stop 0") << "an unknown handle is no fault";

    const std::string all = zvtest::ReadFile(echoed);
    ASSERT_GE(static_cast<long long>(all.size()), sineBytes);
    const std::string head = data + "/echo_head.raw";
    zvtest::WriteFile(head, all.substr(0, static_cast<size_t>(sineBytes)));
    EXPECT_EQ(Md5(head), Md5(sine));
    EXPECT_EQ(all.find_first_not_of('\0', static_cast<size_t>(sineBytes)), std::string::npos)
        << "only silence after the file";
    // Nothing comes back once the talk is stopped.
    const long long after = FileSize(echoed);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(FileSize(echoed), after);
    EXPECT_EQ(host.Ask("uninit"), "uninit 0");
    EXPECT_EQ(host.Quit(), 0);
}

}  // namespace talk_deskhost
