/*
 * Runs the playback window set against a fake client SDK. SetUp gives the test a private data
 * folder and a login handle, MakeSet builds the window set in a host window, and StartFile starts
 * one pane. MakeSet and StartFile pump messages and then empty the collected host texts, so a
 * later read returns what the test's own next steps caused. TearDown takes the windows down before
 * the fake and the folder they may use.
 */
#include "RecordTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <json/json.h>
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVGuiDriver.h"
#include "ZVJson.h"
#include "MonideskBase/ClientTrace.h"

namespace recordtest {

std::string Summary(const std::string& json) {
    Json::Value v;
    if (!ReadJsonText(json.c_str(), v) || !v.isObject()) return "BAD";
    std::string out = v["action"].asString() + "|" + (v.isMember("code") ? v["code"].asString() : "-");
    if (!v.isMember("data")) return out + "|nodata";
    const Json::Value& d = v["data"];
    for (const std::string& key : d.getMemberNames()) {
        const Json::Value& x = d[key];
        // toStyledString ends with a newline, so a number 5 arrives as "5" plus a line break;
        // trimming here keeps the summary "key=5" on one line.
        out += "|" + key + "=" + (x.isString() ? x.asString() : x.toStyledString());
        while (!out.empty() && out.back() == '\n') out.pop_back();
    }
    return out;
}

std::vector<std::string> Summaries(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(Summary(t));
    return out;
}

void RecordTest::SetUp() {
    GuiTest::SetUp();
    data = std::make_unique<zvtest::TempDir>();
    const char* home = getenv("XDG_DATA_HOME");
    // Kept apart from the value because an unset variable and an empty one both save as "", yet
    // TearDown must unset the first and set the second.
    hadDataHome = home != nullptr;
    savedDataHome = home ? home : "";
    setenv("XDG_DATA_HOME", data->path().c_str(), 1);
    vmsfake::Reset();
    CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5000));
    texts = std::make_unique<livetest::HostTexts>();
}

void RecordTest::TearDown() {
    if (set) {
        set->CloseAllReplayVideo();
        if (set->m_hWnd) set->DestroyWindow();
        set.reset();
    }
    if (host && IsWindow(host)) DestroyWindow(host);
    host = nullptr;
    ZVGui_PumpMessages();
    texts.reset();
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    vmsfake::Reset();
    if (hadDataHome)
        setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // The folder goes after XDG_DATA_HOME has stopped pointing at it.
    data.reset();
    GuiTest::TearDown();
}

CRecordPlaybackDlg* RecordTest::MakeSet(int split, int maxPanes) {
    host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 600);
    set = std::make_unique<CRecordPlaybackDlg>();
    EXPECT_EQ(set->InitReplayWnd(host, split, maxPanes), 0);
    set->SetOcxParam(R"({"ocxID":"ocx-1"})");
    ZVGui_PumpMessages();
    texts->Take();
    return set.get();
}

int RecordTest::StartFile(int index, const std::string& fileId, int storageType, const char* begin,
                          const char* end) {
    const int rc = set->ReplayByFile(fileId.c_str(), kNode, storageType, begin, end, 0, 1, index);
    ZVGui_PumpMessages();
    texts->Take();
    return rc;
}

std::string RecordTest::Traced() {
    return zvtest::ReadFile(ClientTraceFallbackPath());
}

bool RecordTest::Pump(const std::function<bool()>& pred) {
    // With 2 ms of sleep a round, this waits at least 4 seconds before giving up; the check after
    // the loop catches a change during the last sleep.
    for (int i = 0; i < 2000; ++i) {
        ZVGui_PumpMessages();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return pred();
}

}  // namespace recordtest
