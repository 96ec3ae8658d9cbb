#pragma once
// The live container on the headless window system and the client SDK's test double: a host
// window, the container made as the registry makes it, and the host notifications as python's
// json module reads them.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "VmsclientFake.h"
#include "ZVLiveMoudle/RealPlayDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"

namespace livetest {

// Keeps every host notification text while it lives.
class HostTexts {
public:
    HostTexts();
    ~HostTexts();
    std::vector<std::string> Take();
    // The texts read by python's json module: "action|code|nIndex|szNodeID|key=value..." each.
    std::vector<std::string> Parsed();

private:
    static void OnText(const char* json, void* user);
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// Lines of python's reading of the texts.
std::vector<std::string> ParseTexts(const std::vector<std::string>& texts);

// Advances the manual clock by ms, then waits (bounded) for pred. With waitedOn given, the advance
// comes only once a timed wait is running on the clock on each of those events (the workers the
// test drives have begun their waits). Without it a worker that entered its wait just after an
// advance ends it a little later, so the clock is nudged on 1 ms at a time (at most 250 ms) while
// pred does not hold. pump runs the GUI thread's messages when set.
bool AdvanceUntil(DWORD ms, const std::function<bool()>& pred, bool pump = false,
                  const std::vector<HANDLE>& waitedOn = {});

// The message boxes shown since the modal log was last cleared, "caption|text" each.
std::vector<std::string> ModalTexts();

// A left-button drag in four moves, a second after the last press (no double click).
void DragMouse(POINT from, POINT to);

// Loads the process-wide tree cache with channels kCam ("Cam") and kOther (a hostile name)
// through the SDK's test double.
void LoadTree();
inline constexpr char kCam[] = "1_3_200_1_101";
inline constexpr char kOther[] = "1_3_200_2_101";

class LiveTest : public guitest::GuiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A 4-split container of maxPanes panes in an 800 x 600 host.
    ZV_Live_Moudle::CRealPlayDlg* MakeLive(
        int split = 4, int maxPanes = 9,
        const std::function<void(ZV_Live_Moudle::CRealPlayDlg*)>& before = {});
    // Destroys the container and its host.
    void DropLive();
    // A type-0 host request without ability texts.
    int Req(int reqType, int index, const std::string& node, int stream = 1);
    // A request through the stream server logged in under key.
    int ReqBySS(int index, const std::string& node, int stream, int key, int deviceType);
    // Pane i plays node, its first frame seen.
    ZV_Live_Moudle::CRealPlaySubDlg* Playing(int i, const char* node);
    int ReqType(int index) { return live->GetPaneReqType(index); }
    int Status(int index) { return live->GetPaneDispStatus(index); }
    std::string Node(int index);
    HWND Handle(int index) { return live->GetDispHwnd(index); }
    // Pumps the GUI thread until pred holds (bounded).
    bool PumpUntil(const std::function<bool()>& pred);

    HWND host = nullptr;
    std::unique_ptr<ZV_Live_Moudle::CRealPlayDlg> live;
    std::unique_ptr<HostTexts> texts;
};

}  // namespace livetest
