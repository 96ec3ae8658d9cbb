/*
 * Shared plumbing for the live container tests. HostTexts collects the host notifications, and
 * ParseTexts turns them into comparable lines through a python script. LiveTest resets the SDK
 * double, sets a login and starts collecting before MakeLive builds the container; TearDown undoes
 * this in the opposite order. AdvanceUntil and PumpUntil bridge the manual clock, the GUI message
 * queue and worker threads by polling in short real sleeps, so a condition that never comes true
 * ends in false instead of a hang.
 */
#include "LiveTestSupport.h"

#include <functional>
#include <sstream>
#include <thread>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "HostNotify.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVGuiDriver.h"
#include "zv_test_support.h"

namespace livetest {

HostTexts::HostTexts() {
    SetHostNotifyCallBack(&HostTexts::OnText, this);
}
HostTexts::~HostTexts() {
    // The registered callback holds this object's address, so it is taken out before m_texts and
    // m_lock go away.
    SetHostNotifyCallBack(nullptr, nullptr);
}

void HostTexts::OnText(const char* json, void* user) {
    auto* self = static_cast<HostTexts*>(user);
    std::lock_guard<std::mutex> guard(self->m_lock);
    // A null text is kept as an empty entry, because building a std::string from null is
    // undefined.
    self->m_texts.emplace_back(json ? json : "");
}

std::vector<std::string> HostTexts::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    out.swap(m_texts);
    return out;
}

std::vector<std::string> HostTexts::Parsed() {
    return ParseTexts(Take());
}

std::vector<std::string> ParseTexts(const std::vector<std::string>& texts) {
    std::string input;
    for (const std::string& t : texts) input += t + "\n";
    const zvtest::ProcessResult r =
        zvtest::RunProcess({ZV_PYTHON, ZV_TEST_SOURCE_DIR "/tests/Monidesk/ZVLiveMoudle/notes.py"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every wait is counted in rounds of 2 ms real sleep: about 20 s for the workers to begin waiting,
// 200 ms for pred after the advance, and 5 s at the end. If the workers never wait, it returns
// false with the clock untouched.
bool AdvanceUntil(DWORD ms, const std::function<bool()>& pred, bool pump, const std::vector<HANDLE>& waitedOn) {
    auto settled = [&](int rounds, const std::function<bool()>& done) {
        for (int i = 0; i < rounds; ++i) {
            if (pump) ZVGui_PumpMessages();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    auto waiting = [&] {
        // With an empty list this holds at once, so the advance comes without delay.
        for (HANDLE event : waitedOn)
            if (ZVWin32_ManualClockWaitsOn(event) == 0) return false;
        return true;
    };
    if (!settled(10000, waiting)) return false;
    ZVWin32_AdvanceClock(ms);
    if (settled(100, pred)) return true;
    // Nudging is skipped when waitedOn is given, so the clock then moves by exactly ms.
    for (int nudge = 0; waitedOn.empty() && nudge < 250; ++nudge) {
        ZVWin32_AdvanceClock(1);
        if (settled(25, pred)) return true;
    }
    return settled(2500, pred);
}

void DragMouse(POINT from, POINT to) {
    ZVWin32_AdvanceClock(1000);
    ZVGui_InjectMouseMove(from.x, from.y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, from.x, from.y);
    ZVGui_PumpMessages();
    for (int k = 1; k <= 4; ++k) {
        // Multiplying before dividing makes the fourth move land exactly on the target: from 0 to
        // 10 the moves go to 2, 5, 7 and 10.
        ZVGui_InjectMouseMove(from.x + (to.x - from.x) * k / 4, from.y + (to.y - from.y) * k / 4);
        ZVGui_PumpMessages();
    }
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, to.x, to.y);
    ZVGui_PumpMessages();
}

std::vector<std::string> ModalTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < ZVGui_GetModalLogCount(); ++i) {
        ZVGuiModalRecord r;
        if (ZVGui_GetModalLogEntry(i, &r)) out.push_back(std::string(r.caption) + "|" + r.text);
    }
    return out;
}

void LoadTree() {
    static const char kTree[] = R"({"SubNode":[
  {"ID":"1_2_#_#_99","Name":"P","Type":"DOMAIN","Status":"ONLINE","SubNode":[
    {"ID":"1_3_200_#_100","Name":"D","Type":"VIDEO_DEV","Status":"ONLINE","SubNode":[
      {"ID":"1_3_200_1_101","Name":"Cam","Type":"VIDEO_CHN","Status":"ONLINE","Primary_ID":1},
      {"ID":"1_3_200_2_101","Name":"../..\\x:y*?<>|\"/","Type":"VIDEO_CHN","Status":"ONLINE","Primary_ID":2}]}]}]})";
    vmsfake::SetTreeJson(std::string(kTree));
    CTreeDataHolder* holder = CTreeDataMgt::GetInstance();
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->InitTreeData(), 0);
    // The tree is filled on a thread, so callers may look up channels only after this wait. A
    // failed ASSERT above leaves only this function, not the calling test.
    holder->WaitInitThread();
}

void LiveTest::SetUp() {
    GuiTest::SetUp();
    ZV_Live_Moudle::RegisterVideoWndTemplates();
    vmsfake::Reset();
    // Any non-null handle counts as a login here; with a null one a request answers
    // VMS_LOGIN_NOT_FOUND.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5000));
    texts = std::make_unique<HostTexts>();
}

// The container goes before its host window. The pointers are cleared, so TearDown can call this
// again after a test already has.
void LiveTest::DropLive() {
    if (live) {
        live->DestoryMonitorWnd();
        live.reset();
    }
    if (host && IsWindow(host)) DestroyWindow(host);
    host = nullptr;
    ZVGui_PumpMessages();
}

void LiveTest::TearDown() {
    DropLive();
    texts.reset();
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    vmsfake::Reset();
    GuiTest::TearDown();
}

// The before hook runs between construction and InitMonitorWnd, for settings that must be there at
// start. The returned pointer stays owned by live. Call DropLive before making a second container,
// since host is overwritten.
ZV_Live_Moudle::CRealPlayDlg* LiveTest::MakeLive(
    int split, int maxPanes, const std::function<void(ZV_Live_Moudle::CRealPlayDlg*)>& before) {
    host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 800, 600);
    live = std::make_unique<ZV_Live_Moudle::CRealPlayDlg>();
    if (before) before(live.get());
    EXPECT_EQ(live->InitMonitorWnd(host, 101, split, maxPanes), 0);
    live->SetOcxParam(R"({"ocxID":"ocx-1"})");
    ZVGui_PumpMessages();
    // Drops the notices of the start-up, so a test sees only its own.
    texts->Take();
    return live.get();
}

int LiveTest::Req(int reqType, int index, const std::string& node, int stream) {
    ZV_Live_Moudle::SLiveVideoReq req;
    req.reqType = reqType;
    req.index = index;
    req.nodeId = node;
    req.streamType = stream;
    return live->ReqVideo(req);
}

int LiveTest::ReqBySS(int index, const std::string& node, int stream, int key, int deviceType) {
    ZV_Live_Moudle::SLiveVideoReq req;
    req.index = index;
    req.nodeId = node;
    req.streamType = stream;
    req.bySS = true;
    req.ssHandle = key;
    req.deviceType = deviceType;
    return live->ReqVideo(req);
}

ZV_Live_Moudle::CRealPlaySubDlg* LiveTest::Playing(int i, const char* node) {
    EXPECT_EQ(Req(0, i, node), 0);
    ZV_Live_Moudle::CRealPlaySubDlg* pane = live->LivePane(i);
    pane->FirstImageFrame();
    ZVGui_PumpMessages();
    return pane;
}

std::string LiveTest::Node(int index) {
    std::string out;
    return live->GetNodeIDByIndex(static_cast<unsigned>(index), out);
}

bool LiveTest::PumpUntil(const std::function<bool()>& pred) {
    for (int i = 0; i < 4000; ++i) {
        ZVGui_PumpMessages();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the final sleep, about 20 s after the start.
    return pred();
}

}  // namespace livetest
