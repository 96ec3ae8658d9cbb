#pragma once
// Small concrete windows over the video-window framework (the real ones come with the live and
// playback views), a host window to put them in, and the fixture that runs each test on the
// window system's manual clock with the client SDK's test double logged in.
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "VmsclientFake.h"
#include "ZVAfx.h"
#include "ZVJson.h"

#include <json/json.h>
#include "common_ui/VideoPlayBaseDlg.h"
#include "common_ui/VideoPlayStatic.h"
#include "common_ui/VideoPlaySubBaseDlg.h"
#include "zv_serial_support.h"

namespace uitest {

using ZV_Common_Ui::CVideoPlayBaseDlg;
using ZV_Common_Ui::CVideoPlayStatic;
using ZV_Common_Ui::CVideoPlaySubBaseDlg;

constexpr UINT kPaneTemplate = 9001;

// A surface that keeps the framework messages it receives and counts its overlay draws.
class TestSurface : public CVideoPlayStatic {
public:
    void DrawOverlay(HDC) override { ++overlays; }
    using CVideoPlayStatic::FailureText;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    struct Got {
        UINT message;
        WPARAM wParam;
    };
    std::vector<Got> got;
    std::atomic<int> overlays{0};  // counted on the player's thread
};

// A pane whose surface lets the mouse through to it; a double click on it goes to the container.
class TestPane : public CVideoPlaySubBaseDlg {
public:
    explicit TestPane(bool replay = false) : CVideoPlaySubBaseDlg(kPaneTemplate), m_replay(replay) {}
    void OnPaneHook() override {}
    void CreateVideoStatic() override;
    int IsReplaySubDlg() override { return m_replay ? 1 : 0; }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    TestSurface* Surface() { return static_cast<TestSurface*>(m_pSurface); }
    void SetPlaying(const std::string& nodeId, int reqType = 0);
    int refreshes = 0;
    int closeRequests = 0;

private:
    bool m_replay;
};

// A container of maxPanes test panes, made in the host as the live window's creation routine does.
class TestContainer : public CVideoPlayBaseDlg {
public:
    void CreateSubDlg(int count) override;
    bool IsSubDlgReady(int count) override;
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    bool Init(CWnd* host, int split, int maxPanes);
    TestPane* Pane(int index) { return static_cast<TestPane*>(GetSubDlg(index)); }
    // Pane index's rectangle in container coordinates; empty when hidden.
    CRect PaneRect(int index);
    int prompts = 0;
};

// The host window: a frameless top-level window of the given size at (left, top).
class Host {
public:
    Host(int left, int top, int width, int height);
    ~Host();
    CWnd* wnd() { return &m_wnd; }
    HWND hwnd() const { return m_wnd.m_hWnd; }

private:
    CWnd m_wnd;
};

class UiTest : public guitest::GuiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A host with a container in it (deleted by TearDown).
    TestContainer* MakeContainer(int width, int height, int split = 4, int maxPanes = 32);
    std::unique_ptr<Host> host;
    std::unique_ptr<TestContainer> container;
};

// Runs the python reference on the cases (one JSON object per line); one answer per case.
std::vector<std::string> RunReference(const std::vector<std::string>& cases);
Json::Value ParseJson(const std::string& text);

typedef std::vector<std::array<int, 4>> RectList;  // x, y, cx, cy
// The reference's "rects".
RectList RectsOf(const Json::Value& answer);
// Panes 1..count as the container shows them (an empty rectangle for a hidden pane).
RectList ShownRects(TestContainer* c, int count);
// Panes count+1..maxPanes that are visible.
std::vector<int> VisibleBeyond(TestContainer* c, int count);

using zvtest::FromHex;
using zvtest::ToHex;

}  // namespace uitest
