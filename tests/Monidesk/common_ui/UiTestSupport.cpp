/*
 * Builds small video panes in a host window and compares their layout with a python reference.
 * MakeContainer creates the host and then the container, whose Init creates the dialog;
 * OnInitDialog fills it with panes, and CreateVideoStatic gives a pane its surface. The OnWndMsg
 * overrides record or count and then pass the message to the base class. Panes are numbered from
 * 1, so slot 0 of m_vecPanes stays null. RunReference and RectsOf give the expected rectangles,
 * ShownRects and VisibleBeyond the actual state.
 */
#include "UiTestSupport.h"

#include <mutex>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"
#include "zv_test_support.h"

namespace uitest {

namespace {

// SetUp calls this for each test, but the template is registered once per process. It must exist
// before CreateSubDlg creates a pane from it.
void RegisterPaneTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        static const ZVDLGTEMPLATE pane{DS_SETFONT | WS_CHILD, 0, 0,       0, 100, 60, L"",
                                        L"MS Shell Dlg",       8, nullptr, 0};
        AfxRegisterDialogTemplate(kPaneTemplate, pane);
    });
}

}  // namespace

BOOL TestSurface::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_ZV_KEY_SHIFTDOWN || message == WM_ZV_KEY_RELEASE) got.push_back(Got{message, wParam});
    return CVideoPlayStatic::OnWndMsg(message, wParam, lParam, pResult);
}

void TestPane::CreateVideoStatic() {
    auto* surface = new TestSurface;
    surface->Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), this,
                    static_cast<UINT>(m_nPaneIndex * 4 + 80000));
    m_pSurface = surface;
}

BOOL TestPane::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_LBUTTONDBLCLK && m_pContainer) m_pContainer->OnPaneDblClick(m_nPaneIndex);
    if (message == WM_ZV_PANE_REFRESH) ++refreshes;
    // A close message with a zero lParam is not counted.
    if (message == WM_ZV_CLOSE_PANE && lParam) ++closeRequests;
    return CVideoPlaySubBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

// Puts the pane into the playing state without a player. The surface must already exist. The lock
// covers just the info fields and is released before SetState, so the surface is not called with
// it held.
void TestPane::SetPlaying(const std::string& nodeId, int reqType) {
    {
        CAutoMutex guard(&m_info.m_lock);
        m_info.nodeId = nodeId;
        m_info.playState = 2;
        m_info.videoReqType = reqType;
    }
    m_pSurface->SetState(ZV_Common_Ui::SURFACE_PLAYING);
}

void TestContainer::CreateSubDlg(int count) {
    // One slot more than panes, so that a pane's number is its index.
    std::vector<CVideoPlaySubBaseDlg*> panes(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 1; i <= count; ++i) {
        auto* pane = new TestPane;
        pane->m_nPaneIndex = i;
        pane->Create(kPaneTemplate, this);
        panes[static_cast<size_t>(i)] = pane;
    }
    // Taken only for the swap: creating windows dispatches messages, and their handlers may need
    // this lock.
    CAutoRWMutex guard(&m_paneLock, 1);
    m_vecPanes.swap(panes);
}

bool TestContainer::IsSubDlgReady(int count) {
    if (count > m_nMaxPanes) return false;
    CAutoRWMutex guard(&m_paneLock, 0);
    for (int i = 1; i <= count; ++i) {
        if (static_cast<size_t>(i) >= m_vecPanes.size() || !m_vecPanes[static_cast<size_t>(i)]) return false;
    }
    return true;
}

BOOL TestContainer::OnInitDialog() {
    CVideoPlayBaseDlg::OnInitDialog();
    CreateSubDlg(m_nMaxPanes);
    return TRUE;
}

BOOL TestContainer::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_ZV_CUSTOM_SPLIT_PROMPT) ++prompts;
    return CVideoPlayBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

bool TestContainer::Init(CWnd* host, int split, int maxPanes) {
    // Both values are set before Create, because OnInitDialog runs inside it and reads m_nMaxPanes
    // to make the panes.
    m_nMaxPanes = maxPanes;
    m_nSplitCount = split;
    if (!Create(ZV_Common_Ui::IDD_VIDEOPLAY_BASE, host)) return false;
    m_pHostWnd = host;
    host->GetClientRect(&m_rcRestore);
    MoveWindow(&m_rcRestore);
    ShowWindow(SW_SHOW);
    return true;
}

// Returns an empty rectangle for a missing or hidden pane. GetWindowRect gives screen coordinates,
// hence the conversion.
CRect TestContainer::PaneRect(int index) {
    CVideoPlaySubBaseDlg* pane = GetSubDlg(index);
    CRect r;
    if (!pane || !pane->IsWindowVisible()) return r;
    pane->GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
}

Host::Host(int left, int top, int width, int height) {
    m_wnd.Attach(guitest::MakeWindow(WS_POPUP | WS_VISIBLE, left, top, width, height));
}

Host::~Host() {
    // Detached first, so that m_wnd no longer holds the handle when the window goes; a test may
    // have destroyed it already.
    const HWND h = m_wnd.Detach();
    if (IsWindow(h)) DestroyWindow(h);
}

void UiTest::SetUp() {
    GuiTest::SetUp();
    RegisterPaneTemplate();
    vmsfake::Reset();
    // The handle is a mere token and points to no object.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5000));
}

void UiTest::TearDown() {
    // The container is a child of the host's window, so it goes first.
    container.reset();
    host.reset();
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    vmsfake::Reset();
    GuiTest::TearDown();
}

TestContainer* UiTest::MakeContainer(int width, int height, int split, int maxPanes) {
    host = std::make_unique<Host>(100, 50, width, height);
    container = std::make_unique<TestContainer>();
    // EXPECT, since ASSERT cannot be used in a function that returns a value. The fixture keeps
    // ownership of the result.
    EXPECT_TRUE(container->Init(host->wnd(), split, maxPanes));
    ZVGui_PumpMessages();
    return container.get();
}

std::vector<std::string> RunReference(const std::vector<std::string>& cases) {
    std::string input;
    // A case must not contain a line break, or it would be read as two.
    for (const std::string& c : cases) input += c + "\n";
    const zvtest::ProcessResult r = zvtest::RunProcess(
        {zvtest::Python(), zvtest::SourceDir() + "/tests/Monidesk/common_ui/split_reference.py"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> answers;
    size_t start = 0;
    // Takes complete lines only; an unterminated last line is dropped and shows up in the size
    // check.
    for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
        answers.push_back(r.out.substr(start, nl - start));
    EXPECT_EQ(answers.size(), cases.size());
    return answers;
}

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(ReadJsonText(text.c_str(), v)) << text;
    return v;
}

RectList RectsOf(const Json::Value& answer) {
    RectList out;
    for (const Json::Value& r : answer["rects"])
        out.push_back({r[0u].asInt(), r[1u].asInt(), r[2u].asInt(), r[3u].asInt()});
    return out;
}

RectList ShownRects(TestContainer* c, int count) {
    RectList out;
    for (int i = 1; i <= count; ++i) {
        const CRect r = c->PaneRect(i);
        // Width and height instead of right and bottom, to match RectsOf.
        out.push_back({r.left, r.top, r.Width(), r.Height()});
    }
    return out;
}

std::vector<int> VisibleBeyond(TestContainer* c, int count) {
    std::vector<int> out;
    // With count 4 and 32 panes this looks at 5 to 32; an empty result means the rest are hidden.
    for (int i = count + 1; i <= c->m_nMaxPanes; ++i) {
        if (c->GetSubDlg(i) && c->GetSubDlg(i)->IsWindowVisible()) out.push_back(i);
    }
    return out;
}

}  // namespace uitest
