/*
 * Runs a video wall's dialog: it turns the platform's layout text into scaled screens of windows,
 * keeps the selected window, and links the screens with the splicer, the platform and the host.
 * InitMatrixWnd fetches and parses the configuration, which fills m_layout and builds m_screens
 * hidden; ShowMatrixWnd then shows them and starts the splicer. m_layoutLock guards the layout and
 * m_screensLock the screens; where both are needed the layout lock is taken first. Work that must
 * run on the GUI thread arrives as posted messages, whose heap records OnWndMsg takes over and
 * frees.
 */
#include "ZVMatrixMoudle/MatrixWnd/MatrixMainBaseDlg.h"

#include <json/json.h>

#include <algorithm>
#include <map>
#include <memory>

#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "XMLNode.h"
#include "ZVAfxGdi.h"
#include "ZVJson.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixData/MatrixText.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSlaveDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSpliceView.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixStatic.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/WndMessages.h"

namespace ZV_Matrix_Moudle {

namespace {

constexpr COLORREF kScreenBackground = RGB(70, 70, 70);
constexpr COLORREF kFocusFrame = RGB(45, 130, 184);

// Reader and writer guards that leave a null lock alone.
struct ReadGuard {
    explicit ReadGuard(CRWLockObject& lock) : m_guard(&lock, 0) {}
    CAutoRWMutex m_guard;
};
struct WriteGuard {
    explicit WriteGuard(CRWLockObject& lock) : m_guard(&lock, 1) {}
    CAutoRWMutex m_guard;
};

}  // namespace

IMPLEMENT_DYNAMIC(CMatrixMainBaseDlg, CDialog)

CMatrixMainBaseDlg::CMatrixMainBaseDlg()
    : CDialog(IDD_MATRIX_MAIN_BASE), m_pSpliceView(std::make_unique<CMatrixSpliceView>(*this)) {
    RegisterMatrixResources();
}

CMatrixMainBaseDlg::~CMatrixMainBaseDlg() {
    // Not joined: the question RunReconnectAttempt hands over captures only its answer record and
    // the node id, not this dialog, so it may end after the dialog has gone.
    StopPlatformAsker(false);
    // The splice records point at the screens.
    m_pSpliceView.reset();
    for (CMatrixScreen* screen : m_screens) delete screen;
    m_screens.clear();
    // Only a wall that publishes its id clears it, so that destroying another wall leaves the
    // published id alone.
    if (m_bPublishCtrlId) ZV_Live_Moudle::g_nMatrixCtrlID = 0;
}

// ---- creation and configuration ----

int CMatrixMainBaseDlg::InitMainWnd(HWND parent, int wallWndId) {
    RegisterMatrixResources();
    if (!parent || !::IsWindow(parent)) return -1;
    m_nMatrixId = wallWndId;
    // The dialog is created once; a later call with the window already there only fits it to the
    // parent's client area again.
    if (!m_hWnd && !Create(IDD_MATRIX_EMPTY, CWnd::FromHandle(parent))) return -1;
    CRect rc;
    ::GetClientRect(parent, &rc);
    MoveWindow(rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
    ShowWindow(SW_SHOW);
    return 0;
}

BOOL CMatrixMainBaseDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CMatrixInfoMgt::GetInstance()->StartGetMatrixInfo();
    m_pSpliceView->CreateBand();
    // The notice needs m_hWnd, which exists from here on, and has to be set before ShowMatrixWnd
    // asks for an initialisation that may wait for the record.
    m_splicerCtrl.SetInfoNotify(m_hWnd, WM_ZV_MATRIX_SPLICER_INFO);
    return TRUE;
}

void CMatrixMainBaseDlg::InitMatrixWnd(int vmsId) {
    m_nVmsId = vmsId;
    std::string split, channels;
    CMatrixInfoMgt* info = CMatrixInfoMgt::GetInstance();
    // A result other than 1 counts as no configuration. The text is emptied so that
    // OnCreateMarixWnd reports it as missing instead of parsing what the call may have left in it.
    if (info->GetSplitScreenCfg(vmsId, split) != 1) split.clear();
    if (info->GetChnCfg(vmsId, channels) != 1) channels.clear();
    OnCreateMarixWnd(split, channels);
}

void CMatrixMainBaseDlg::SendOcxText(const char* utf8) {
    CLIENT_TRACE(1, "%s", ZV_A(utf8));
    SendOcxJson("OcxMessage", ZV_A(utf8), 0);
}

// The channels are checked first, so with both texts missing the host hears only about the
// channels. The layout is parsed with keepExisting: a wall that already has screens keeps them,
// while its channel configuration is read anew.
void CMatrixMainBaseDlg::OnCreateMarixWnd(const std::string& splitXml, const std::string& channelXml) {
    if (channelXml.empty()) {
        SendOcxText("电视墙未配置解码通道");
        return;
    }
    if (splitXml.empty()) {
        SendOcxText("电视墙未配置分屏");
        return;
    }
    ParseSplitScreenCfg(splitXml, true);
    ParseChannelCfg(channelXml);
}

bool CMatrixMainBaseDlg::ParseSplitScreenCfg(const std::string& xml, bool keepExisting) {
    // Held to the end and taken before the screens lock, as in ShowScreens, RedrawIdleWnds and
    // SeekExitUUID; the opposite order here could deadlock with them.
    WriteGuard layoutGuard(m_layoutLock);
    if (keepExisting) {
        // This guard ends with its block, before the write guard further down asks for the same
        // lock; kept longer, the thread could block itself.
        ReadGuard screensGuard(m_screensLock);
        if (!m_screens.empty()) return false;
    }
    XMLResults results{};
    const XMLNode top = XMLNode::parseString(xml.c_str(), &results);
    if (results.error != eXMLErrorNone) return false;
    const XMLNode num = top.getChildNode("NUM");
    const char* numText = num.isEmpty() ? nullptr : num.getText();
    if (!numText) return false;
    const int count = LeadingInt(numText);

    // SCREEN1 .. SCREEN<count> in order, missing numbers skipped; the children are walked once,
    // since the count is the platform's.
    std::map<int, XMLNode> screens;
    for (int c = 0, children = top.nChildNode(); c < children; ++c) {
        const XMLNode child = top.getChildNode(c);
        int number = 0;
        // emplace keeps the first of two children with the same number, and the map puts them in
        // numerical order whatever their order in the text. With NUM 2, a SCREEN3 is passed over.
        if (NumberedName(child.getName(), "SCREEN", number) && number <= count) screens.emplace(number, child);
    }
    // Marks where this call's entries begin, so that a layout without a usable span can be cut off
    // again without losing entries that were there before.
    const size_t kept = m_layout.size();
    for (const auto& [number, node] : screens) {
        const XMLNode config = node.getChildNode("CONFIG");
        SplitScreenCfg cfg;
        cfg.nScreenId = IntAttribute(config, "SCREENID");
        cfg.nWndNum = IntAttribute(config, "WNDNUM");
        cfg.nDispScreen = cfg.nScreenId;
        cfg.nXBegin = IntAttribute(config, "XBEGIN");
        cfg.nYBegin = IntAttribute(config, "YBEGIN");
        cfg.nXEnd = IntAttribute(config, "XEND");
        cfg.nYEnd = IntAttribute(config, "YEND");
        // Subtracted in 64 bits, since two int coordinates of opposite sign can lie further apart
        // than an int holds: 2000000000 minus -2000000000 is 4000000000.
        if (static_cast<long long>(cfg.nXEnd) - cfg.nXBegin == 1) return false;
        m_layout.push_back(cfg);
    }
    // The layout is scaled by its span: one without width or height cannot be shown.
    if (!m_layout.empty()) {
        int minX = 1000000, maxX = 0, minY = 1000000, maxY = 0;
        for (const SplitScreenCfg& c : m_layout) {
            minX = std::min({minX, c.nXBegin, c.nXEnd}), maxX = std::max({maxX, c.nXBegin, c.nXEnd});
            minY = std::min({minY, c.nYBegin, c.nYEnd}), maxY = std::max({maxY, c.nYBegin, c.nYEnd});
        }
        // A single screen from x 5 to 5 and y 0 to 4 gives minX 5 and maxX 5: there is no width to
        // scale by, so its entry is removed and the host is told.
        if (maxX <= minX || maxY <= minY) {
            m_layout.resize(kept);
            CLIENT_TRACE(1, "%s [%d,%d]x[%d,%d]", ZV_A("电视墙分屏配置无效"), minX, maxX, minY, maxY);
            SendOcxJson("OcxMessage", ZV_A("电视墙分屏配置无效"), 0);
            return false;
        }
    }
    // Exclusive, because CalcScreenRects appends to m_screens here.
    WriteGuard screensGuard(m_screensLock);
    CalcScreenRects(true);
    // The new windows start hidden until ShowMatrixWnd or ShowScreens shows them. The second
    // condition compares the two sizes and not i: with more screens than layout entries the loop
    // does nothing.
    for (size_t i = 0; i < m_screens.size() && m_layout.size() >= m_screens.size(); ++i)
        m_screens[i]->ShowWnds(SW_HIDE);
    return true;
}

bool CMatrixMainBaseDlg::ParseChannelCfg(const std::string& xml) {
    // Emptied before the check, so that an empty text leaves none of the former channels behind.
    m_splitChannelCfg.ClearChnCfg();
    if (xml.empty()) return false;
    return m_splitChannelCfg.ParseChnCfg(xml.c_str()) == 1;
}

// Fits the bounding box of the layout into the client area, then either builds a screen for each
// entry or moves the screen with the same index. The caller holds both locks, the screens lock for
// writing when create is set. m_screens[k] matches m_layout[k] only if m_screens was empty before
// the create.
void CMatrixMainBaseDlg::CalcScreenRects(bool create) {
    int minX = 1000000, maxX = 0, minY = 1000000, maxY = 0;
    for (const SplitScreenCfg& c : m_layout) {
        // Begin and end may come in either order, so both count for the lower and the upper bound.
        minX = std::min({minX, c.nXBegin, c.nXEnd}), maxX = std::max({maxX, c.nXBegin, c.nXEnd});
        minY = std::min({minY, c.nYBegin, c.nYEnd}), maxY = std::max({maxY, c.nYBegin, c.nYEnd});
    }
    CRect client;
    if (m_hWnd) GetClientRect(&client);
    const long long W = client.Width(), H = client.Height();
    // In 64 bits: platform coordinates span the whole int range.
    const long long spanX = static_cast<long long>(maxX) - minX, spanY = static_cast<long long>(maxY) - minY;
    auto scale = [](long long v, long long min, long long size, long long span) {
        // The product comes before the division, which cuts off the fraction: in a client area 800
        // wide over a span of 0 to 4, an edge at 1 lands on 1 * 800 / 4 = 200.
        return static_cast<int>((v - min) * size / span);
    };
    // The span checks keep scale from dividing by 0. An empty layout leaves minX at 1000000 and
    // maxX at 0, and the loop has nothing to do.
    for (size_t k = 0; k < m_layout.size() && spanX > 0 && spanY > 0; ++k) {
        const SplitScreenCfg& c = m_layout[k];
        const int x1 = scale(c.nXBegin, minX, W, spanX);
        const int x2 = scale(c.nXEnd, minX, W, spanX);
        const int y1 = scale(c.nYBegin, minY, H, spanY);
        const int y2 = scale(c.nYEnd, minY, H, spanY);
        int left = std::min(x1, x2), top = std::min(y1, y2);
        // Two pixels are left free to the right and below, and a screen at the wall's left or top
        // edge starts at 3. Edges at 0 and 400 thus give a screen from 3 to 398, and its neighbour
        // starts at 400.
        const int right = std::max(x1, x2) - 2, bottom = std::max(y1, y2) - 2;
        if (left == 0) left = 3;
        if (top == 0) top = 3;
        if (create) {
            auto* screen = new CMatrixScreen(c.nScreenId);
            screen->CreateWnds(this, c.nWndNum, m_nVmsId, m_bShowClientVideo, left, top, right, bottom);
            // m_screens owns the screen from here on, as a plain pointer: DestroyScreens or the
            // destructor deletes it.
            m_screens.push_back(screen);
        } else if (k < m_screens.size()) {
            m_screens[k]->SetRect(left, top, right, bottom);
        }
    }
    // Counts layout entries, not the screens that exist. Selection and splice messages check their
    // screen number against it, and DestroyScreens does not reset it.
    m_nScreenCount = static_cast<int>(m_layout.size());
}

// With create the screens are built from the layout held and stay hidden. Without it the existing
// ones are fitted to the present client size and shown, or kept hidden while m_bPreemptPending is
// set.
void CMatrixMainBaseDlg::ShowScreens(bool create) {
    ReadGuard layoutGuard(m_layoutLock);
    if (create) {
        WriteGuard screensGuard(m_screensLock);
        CalcScreenRects(true);
        for (CMatrixScreen* screen : m_screens) screen->ShowWnds(SW_HIDE);
        return;
    }
    ReadGuard screensGuard(m_screensLock);
    CalcScreenRects(false);
    for (size_t i = 0; i < m_screens.size() && m_layout.size() >= m_screens.size(); ++i)
        m_screens[i]->ShowWnds(m_bPreemptPending ? SW_HIDE : SW_SHOW);
    // The rectangles and windows of spliced screens follow their splices again.
    m_pSpliceView->ReapplySplitesLocked();
}

void CMatrixMainBaseDlg::ShowMatrixWnd() {
    if (m_bPublishCtrlId) ZV_Live_Moudle::g_nMatrixCtrlID = m_nVmsId;
    {
        ReadGuard screensGuard(m_screensLock);
        // Spliced screens are left out, since which of their windows show is decided by their
        // splice.
        for (CMatrixScreen* screen : m_screens)
            if (!m_bPreemptPending && !screen->IsSpliced()) screen->ShowWnds(SW_SHOW);
    }
    // This may only leave a request behind: while the splicer record is still on its way, the
    // notice WM_ZV_MATRIX_SPLICER_INFO brings the call again.
    InitSplicerInfo();
    if (m_hWnd) Invalidate();
}

// Deletes the screens but leaves m_layout as it is, so that ShowScreens(true) can build them again
// without fetching the configuration.
void CMatrixMainBaseDlg::DestroyScreens() {
    // Must come before the deletes, as the splice records hold pointers to these screens.
    m_pSpliceView->ForgetSplites();
    {
        WriteGuard screensGuard(m_screensLock);
        for (CMatrixScreen* screen : m_screens) {
            screen->DestroyWnds();
            delete screen;
        }
        m_screens.clear();
    }
    if (m_hWnd) Invalidate();
}

// ---- windows ----

CMatrixScreen* CMatrixMainBaseDlg::ScreenAt(int screen) {
    // Screen numbers start at 1: number 1 is m_screens[0], while 0 or a number past the end gives
    // null. No lock is taken here; the caller holds the screens lock, or is the GUI thread, which
    // alone changes the vector.
    if (screen < 1 || screen > static_cast<int>(m_screens.size())) return nullptr;
    return m_screens[screen - 1];
}

CMatrixVidoWnd* CMatrixMainBaseDlg::WndAt(int screen, int wnd) {
    CMatrixScreen* s = ScreenAt(screen);
    return s ? s->Wnd(wnd) : nullptr;
}

// Like the getters after it, this holds the screens lock for the call and answers with a neutral
// value (here an empty text) for a screen that does not exist, so callers need no check
// beforehand.
std::string CMatrixMainBaseDlg::GetWndUUID(int screen, int wnd) {
    ReadGuard guard(m_screensLock);
    CMatrixScreen* s = ScreenAt(screen);
    return s ? s->GetWndNodeId(wnd) : std::string();
}

int CMatrixMainBaseDlg::GetWndStreamKind(int screen, int wnd) {
    ReadGuard guard(m_screensLock);
    CMatrixScreen* s = ScreenAt(screen);
    return s ? s->GetWndKind(wnd) : kMatrixKindNone;
}

int CMatrixMainBaseDlg::GetWndOpenState(int screen, int wnd) {
    ReadGuard guard(m_screensLock);
    CMatrixScreen* s = ScreenAt(screen);
    return s ? s->GetWndState(wnd) : MATRIX_WND_NONE;
}

HWND CMatrixMainBaseDlg::GetWndVideoHwnd(int screen, int wnd) {
    ReadGuard guard(m_screensLock);
    CMatrixScreen* s = ScreenAt(screen);
    return s ? s->GetWndPlayHwnd(wnd) : nullptr;
}

std::shared_ptr<SPaneOpening> CMatrixMainBaseDlg::GetWndOpening(int screen, int wnd) {
    return WithWnd(screen, wnd, std::shared_ptr<SPaneOpening>(),
                   [](CMatrixVidoWnd& w) { return w.Opening(); });
}

void CMatrixMainBaseDlg::SetWndOpenAsked(int screen, int wnd, bool asked) {
    WithWnd(screen, wnd, [&](CMatrixVidoWnd& w) { w.SetOpenAsked(asked); });
}

unsigned CMatrixMainBaseDlg::BeginWndCommand(int screen, int wnd) {
    return WithWnd(screen, wnd, 0u, [](CMatrixVidoWnd& w) { return w.BeginCommand(); });
}

void CMatrixMainBaseDlg::EndWndCommand(int screen, int wnd, unsigned command, bool taken) {
    // 0 is the fallback BeginWndCommand passes for a missing window, so there is no command to
    // end.
    if (command == 0) return;
    WithWnd(screen, wnd, [&](CMatrixVidoWnd& w) { w.EndCommand(command, taken); });
}

unsigned CMatrixMainBaseDlg::WndCommandsSent(int screen, int wnd) {
    return WithWnd(screen, wnd, 0u, [](CMatrixVidoWnd& w) { return w.CommandsSent(); });
}

bool CMatrixMainBaseDlg::WndCommandStandsSince(int screen, int wnd, unsigned sent) {
    return WithWnd(screen, wnd, false, [&](CMatrixVidoWnd& w) { return w.CommandStandsSince(sent); });
}

std::optional<unsigned> CMatrixMainBaseDlg::FollowWndNotice(int screen, int wnd, unsigned sent, unsigned starts,
                                                            int state, const std::string& nodeId, int kind,
                                                            bool* showed) {
    return WithWnd(screen, wnd, std::optional<unsigned>(),
                   [&](CMatrixVidoWnd& w) { return w.FollowNotice(sent, starts, state, nodeId, kind, showed); });
}

std::function<int()> CMatrixMainBaseDlg::EndOpenAskedOnAnswer(int screen, int wnd, std::function<int()> send) {
    // The window takes send over and hands one back in the same step. If the lambda does not run,
    // send returns to the caller as it came and can still be called.
    WithWnd(screen, wnd, [&](CMatrixVidoWnd& w) { send = w.EndOpenAskedOnAnswer(std::move(send)); });
    return send;
}

bool CMatrixMainBaseDlg::IsWndOpenAsked(int screen, int wnd) {
    return WithWnd(screen, wnd, false, [](CMatrixVidoWnd& w) { return w.IsOpenAsked(); });
}

int CMatrixMainBaseDlg::CheckWndService(int screen, int wnd) {
    ReadGuard guard(m_screensLock);
    CMatrixScreen* s = ScreenAt(screen);
    // A missing screen or window is answered with 2 before the screen's own online check is asked.
    if (!s || !s->Wnd(wnd)) return 2;
    return s->CheckWndOnline(wnd);
}

void CMatrixMainBaseDlg::SetWndStreamInfo(int screen, int wnd, const std::string& nodeId, int streamKind,
                                          int openState) {
    ReadGuard guard(m_screensLock);
    if (CMatrixScreen* s = ScreenAt(screen)) s->SetWndVideo(wnd, nodeId, openState, streamKind);
}

bool CMatrixMainBaseDlg::ClearWnd(int screen, int wnd) {
    ReadGuard guard(m_screensLock);
    CMatrixScreen* s = ScreenAt(screen);
    return s && s->ClearWnd(wnd);
}

void CMatrixMainBaseDlg::InvalidateWnd(int screen, int wnd) {
    ReadGuard guard(m_screensLock);
    CMatrixScreen* s = ScreenAt(screen);
    if (s && s->IsWndVisible(wnd)) s->InvalidateWnd(wnd);
}

void CMatrixMainBaseDlg::RedrawIdleWnds() {
    ReadGuard layoutGuard(m_layoutLock);
    ReadGuard screensGuard(m_screensLock);
    for (size_t i = 0; i < m_screens.size(); ++i) {
        // A screen beyond the end of the layout counts 0 windows and is passed over, which keeps
        // the index inside m_layout.
        const int wndNum = i < m_layout.size() ? m_layout[i].nWndNum : 0;
        for (int j = 1; j <= wndNum; ++j)
            if (m_screens[i]->IsWndVisible(j) && m_screens[i]->GetWndState(j) == MATRIX_WND_NONE)
                m_screens[i]->InvalidateWnd(j);
    }
}

// Goes by the created windows, not by the number of the present split, so that windows the split
// does not use carry the flag too when a larger split brings them back.
void CMatrixMainBaseDlg::SetWndShowVideo(int value) {
    for (CMatrixScreen* screen : m_screens)
        for (int j = 1; j <= screen->GetCreatedCount(); ++j)
            if (CMatrixStatic* pane = screen->Wnd(j)->GetPane()) pane->m_byShowClientVideo = value ? 1 : 0;
}

int CMatrixMainBaseDlg::RefreshWnd() {
    for (CMatrixScreen* screen : m_screens)
        for (int j = 1; j <= screen->GetCreatedCount(); ++j) {
            CMatrixVidoWnd* wnd = screen->Wnd(j);
            // A window without a pane, or one in the state "none", has no picture to refresh.
            if (wnd->GetPane() && wnd->GetState() != MATRIX_WND_NONE)
                ROZediv_SDK_Refresh(reinterpret_cast<VmsWindowHandle>(wnd->GetPlayHwnd()));
        }
    return 0;
}

bool CMatrixMainBaseDlg::FindScreenByVideoWnd(HWND surface, int* screen) {
    ReadGuard guard(m_screensLock);
    // A null surface never matches; otherwise it would equal a window whose play handle is null.
    // The screen number written out starts at 1, and is skipped if the caller passed no place for
    // it.
    for (size_t i = 0; i < m_screens.size(); ++i)
        for (int j = 1; j <= m_screens[i]->GetWndCount(); ++j)
            if (surface && m_screens[i]->GetWndPlayHwnd(j) == surface) {
                if (screen) *screen = static_cast<int>(i) + 1;
                return true;
            }
    return false;
}

int CMatrixMainBaseDlg::GetScreenWndNum(int screen) {
    ReadGuard guard(m_layoutLock);
    if (screen < 1 || screen > static_cast<int>(m_layout.size())) return 0;
    // The layout's figure, which SetScreenSplit does not change; the number of the present split
    // comes from the screen's GetWndCount.
    return m_layout[screen - 1].nWndNum;
}

int CMatrixMainBaseDlg::GetScreenCount() {
    ReadGuard guard(m_screensLock);
    return static_cast<int>(m_screens.size());
}

int CMatrixMainBaseDlg::CountActiveWnds() {
    ReadGuard guard(m_screensLock);
    int count = 0;
    for (CMatrixScreen* screen : m_screens)
        for (int j = 1; j <= screen->GetCreatedCount(); ++j) {
            const int state = screen->GetWndState(j);
            // A window counts from the moment its video is requested, not only once it is on the
            // wall.
            if (state == MATRIX_WND_REQUESTED || state == MATRIX_WND_ON_WALL) ++count;
        }
    return count;
}

void CMatrixMainBaseDlg::SetScreenSplit(int screen, int count) {
    // The GUI thread is the only writer of the screens; it reads them here without the lock.
    CMatrixScreen* s = ScreenAt(screen);
    if (!s || count == s->GetWndCount()) return;
    const bool reselect = screen == m_nSelScreen;
    // Done before the split, while the window still has the rectangle the frame was drawn around.
    if (reselect && s->IsWndVisible(m_nSelWnd)) EraseFocusFrame(m_nSelScreen, m_nSelWnd);
    s->SplitWndNum(count);
    for (int j = 1; j <= count; ++j)
        if (s->IsWndVisible(j) && s->GetWndState(j) == MATRIX_WND_NONE) s->InvalidateWnd(j);
    // Clamped before the conversion, as a negative count would turn into a huge size_t and end the
    // loop at once. Screens beyond the layout's count stay hidden.
    for (size_t i = static_cast<size_t>(std::max(m_nScreenCount, 0)); i < m_screens.size(); ++i)
        m_screens[i]->ShowWnds(SW_HIDE);
    // The window selected before may not be part of the new split: after going from 4 windows to
    // 1, window 3 is no longer there. Window 1 exists in each split, so it takes the selection.
    if (reselect) OnStnClickDispView(m_nSelScreen, 1);
}

// ---- selection ----

bool CMatrixMainBaseDlg::IsWndVisibleLocked(int screen, int wnd) {
    CMatrixScreen* s = ScreenAt(screen);
    return s && s->IsWndVisible(wnd);
}

void CMatrixMainBaseDlg::OnStnClickDispView(int screen, int wnd) {
    ReadGuard guard(m_screensLock);
    if (m_screens.empty()) {
        CLIENT_TRACE(1, ZV_A("收到点击事件,屏幕[%d],窗口[%d],窗口已释放或未创建"), screen, wnd);
        return;
    }
    if (screen < 1 || screen > m_nScreenCount) {
        SendOcxJson("OcxMessage", ZV_A("已超过当前分屏数，请重新选择"), 0);
        return;
    }
    // Posted and not called, because EraseFocusFrame takes the lock held here. On the GUI thread
    // the message is handled after the new selection has been stored, so a repaint of the old
    // window's edges draws no frame there.
    if (IsWndVisibleLocked(m_nSelScreen, m_nSelWnd)) ::PostMessageW(m_hWnd, WM_ZV_FOCUS_FRAME, m_nSelScreen, m_nSelWnd);
    m_nSelScreen = screen;
    // The window number is stored without a check; DrawFocusFrame draws nothing for a window that
    // is not visible.
    m_nSelWnd = wnd;
    if (IsWndVisibleLocked(screen, wnd)) ::PostMessageW(m_hWnd, WM_ZV_FOCUS_FRAME, screen, wnd);
}

// Looks for a window that already has this node and selects it, asking for a larger split if the
// present one does not reach it. True means found. With selectFirst a miss selects window 1 of
// screen 1, but the result is still false.
bool CMatrixMainBaseDlg::SeekExitUUID(const std::string& nodeId, bool selectFirst) {
    int foundScreen = 0, foundWnd = 0, current = 0;
    {
        // Both guards end with this block, since DealSwitchScreenReq and OnStnClickDispView below
        // take the locks again.
        ReadGuard layoutGuard(m_layoutLock);
        ReadGuard screensGuard(m_screensLock);
        for (size_t i = 0; i < m_screens.size() && !foundScreen; ++i) {
            const int wndNum = i < m_layout.size() ? m_layout[i].nWndNum : 0;
            for (int j = 1; j <= wndNum; ++j) {
                // A window playing a recording of the same node does not count as having its live
                // video open.
                if (m_screens[i]->GetWndNodeId(j) == nodeId && m_screens[i]->GetWndKind(j) != kMatrixKindRecord) {
                    foundScreen = static_cast<int>(i) + 1;
                    foundWnd = j;
                    current = m_screens[i]->GetWndCount();
                    break;
                }
            }
        }
    }
    // The split request and the selection take the locks themselves.
    if (foundScreen) {
        // Found in window 3 while the split shows 1: 3 is above 1 and not above 4, so a split of 4
        // is asked for. For a window number above 4 no split is requested, only the selection is
        // made.
        if (foundWnd > current) {
            if (foundWnd <= 1)
                DealSwitchScreenReq(foundScreen, 1, 0);
            else if (foundWnd <= 4)
                DealSwitchScreenReq(foundScreen, 4, 0);
        }
        OnStnClickDispView(foundScreen, foundWnd);
        CLIENT_TRACE(8, ZV_A("视频已经在屏幕[%d]窗口[%d]打开"), foundScreen, foundWnd);
        return true;
    }
    if (selectFirst) OnStnClickDispView(1, 1);
    return false;
}

// True says that the selection names a screen of the wall, even if its window is hidden and no
// frame was drawn; false says there is no such screen.
bool CMatrixMainBaseDlg::DrawFocusFrame(CDC* pDC) {
    ReadGuard guard(m_screensLock);
    if (m_screens.empty() || m_nSelScreen < 1 || m_nSelScreen > m_nScreenCount) return false;
    CMatrixScreen* s = ScreenAt(m_nSelScreen);
    if (s && s->IsWndVisible(m_nSelWnd)) {
        RECT rc{};
        s->GetWndRect(m_nSelWnd, &rc);
        CPen pen(PS_SOLID, 2, kFocusFrame);
        CPen* oldPen = pDC->SelectObject(&pen);
        // A hollow brush, as Rectangle would otherwise fill the inside and cover the window.
        CGdiObject* oldBrush = pDC->SelectStockObject(NULL_BRUSH);
        pDC->Rectangle(&rc);
        // The old pen goes back first: the local pen is deleted when it leaves this block and must
        // not be selected in the device context then.
        pDC->SelectObject(oldPen);
        if (oldBrush) pDC->SelectObject(oldBrush);
    }
    return true;
}

void CMatrixMainBaseDlg::EraseFocusFrame(int screen, int wnd) {
    RECT r{};
    {
        // The rectangle is copied under the lock, and the lock is gone before the invalidation.
        ReadGuard guard(m_screensLock);
        CMatrixVidoWnd* w = WndAt(screen, wnd);
        if (!w) return;
        r = w->m_rect;
    }
    // Four strips along the edges, so that the picture inside is not repainted. For a window from
    // 100,100 to 300,200 the left strip runs from 98 to 101 across and from 98 to 202 down, which
    // covers the frame's 2 pixel pen on both sides of the edge.
    const RECT strips[] = {{r.left - 2, r.top - 2, r.left + 1, r.bottom + 2},
                           {r.right - 2, r.top - 2, r.right + 2, r.bottom + 2},
                           {r.left - 2, r.top - 2, r.right + 2, r.top + 1},
                           {r.left, r.bottom - 2, r.right, r.bottom + 2}};
    for (const RECT& strip : strips) InvalidateRect(&strip, TRUE);
}

void CMatrixMainBaseDlg::FillScreenBackground(CDC* pDC) {
    ReadGuard guard(m_screensLock);
    for (CMatrixScreen* screen : m_screens) {
        const RECT rc = screen->GetRect();
        pDC->FillSolidRect(&rc, kScreenBackground);
    }
}

void CMatrixMainBaseDlg::PostWndInfo(int screen, int wnd, UINT message, int value, const std::string* node) {
    auto* info = new MatrixWndInfo;
    info->nValue = value;
    info->nScreen = screen;
    info->nWnd = wnd;
    info->nOpenState = GetWndOpenState(screen, wnd);
    info->nStreamKind = GetWndStreamKind(screen, wnd);
    // A node passed in, even an empty one, is reported in place of the one the window holds now.
    info->strNodeId = node ? *node : GetWndUUID(screen, wnd);
    // A successful post hands the record to the handler of the message, which deletes it; without
    // a window, or when the post fails, it is freed here.
    if (!m_hWnd || !::PostMessageW(m_hWnd, message, reinterpret_cast<WPARAM>(info), 0)) delete info;
}

void CMatrixMainBaseDlg::PostSelectedWndInfo(int screen, int wnd) {
    PostWndInfo(screen, wnd, WM_ZV_MATRIX_WND_INFO, 0);
}

// ---- host and registry ----

void CMatrixMainBaseDlg::ReleaseNow() {
    // Set first, so that host texts and platform answers still waiting in the message queue are
    // dropped when their turn comes.
    m_bReleased = true;
    // A question out is left to end by itself: the release does not wait on the platform.
    StopPlatformAsker(false);
    if (m_hWnd) {
        ShowWindow(SW_HIDE);
        EnableWindow(FALSE);
    }
}

void CMatrixMainBaseDlg::TellHost(const std::string& text) {
    if (!m_pHostCallBack || m_bReleased) return;
    const HWND hwnd = m_hWnd;
    // The host's callback belongs on the wall's GUI thread. Another thread posts a copy of the
    // text and returns at once; OnWndMsg frees it and looks at m_bReleased again, as the wall may
    // be released in between. Without a window the callback runs on the calling thread.
    if (hwnd && GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        auto* copy = new std::string(text);
        if (!::PostMessageW(hwnd, WM_ZV_MATRIX_HOST_TEXT, reinterpret_cast<WPARAM>(copy), 0)) delete copy;
        return;
    }
    m_pHostCallBack(text.c_str(), m_pHostUser);
}

void CMatrixMainBaseDlg::SendOcxJson(const std::string& action, const std::string& description, int code) {
    if (!m_pHostCallBack) return;
    Json::Value data(Json::objectValue);
    data["description"] = description;
    TellHost(WriteJsonText(MakeHostMessage(code, m_strOcxId.c_str(), action.c_str(), data)));
}

void CMatrixMainBaseDlg::SetSvrStateCallBackJson(int id, int type, int state, const std::string& name) {
    // Without both the callback and its user pointer nothing happens: the master's state is not
    // noted and no window is closed.
    if (!m_pHostCallBack || !m_pHostUser) return;
    const char* nameText = name.c_str();
    switch (type) {
        case 0:
            m_bMasterOnline = state == 1;
            CLIENT_TRACE(2, state == 1 ? ZV_A("电视墙主服务[%d]上线") : ZV_A("电视墙主服务[%d]下线"), id);
            break;
        case 1:
            CLIENT_TRACE(2, state == 1 ? ZV_A("电视墙从服务[%s]上线") : ZV_A("电视墙从服务[%s]下线"), nameText);
            break;
        case 2:
            CLIENT_TRACE(2, state == 1 ? ZV_A("电视墙解码器[%s]上线") : ZV_A("电视墙解码器[%s]下线"), nameText);
            break;
        default:
            // An unknown type ends here, before videos are closed or anyone is told.
            return;
    }
    // A state other than 1 from the master, a slave or a decoder closes the videos of the wall,
    // before the registry and the host hear of the change.
    if (state != 1) CloseAllWndVideo(0);
    SendWndEvent(7, 0, 0, std::string());
    Json::Value data(Json::objectValue);
    data["nSvrType"] = type;
    data["nState"] = state;
    TellHost(WriteJsonText(MakeHostMessage(0, m_strOcxId.c_str(), "MatrixSvrState", data)));
}

void CMatrixMainBaseDlg::SendWndEvent(int event, int screen, int wnd, const std::string& text) {
    // A released wall's registry may be gone before its delete.
    if (!m_pWndEventCallBack || m_bReleased) return;
    // Lives on the stack for the length of the callback; a receiver that needs the data longer has
    // to copy it.
    MatrixWndEventData data;
    data.nScreen = screen;
    data.nWnd = wnd;
    data.text = text;
    m_pWndEventCallBack(event, &data, m_strOcxId, m_nMatrixId, m_pWndEventUser);
}

// ---- messages ----

BOOL CMatrixMainBaseDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Meaningful only for messages that carry a screen number in wParam. Those with a record there
    // read the pointer themselves, and WM_ZV_MATRIX_CLICK_POINT has its screen in lParam.
    const int screen = static_cast<int>(wParam);
    // Both counts are needed: after DestroyScreens m_nScreenCount still holds the layout's number,
    // say 4, while GetScreenCount gives 0, and a splice command for screen 2 must then do nothing.
    const bool spliceTarget = screen >= 1 && screen <= m_nScreenCount && GetScreenCount() > 0;
    switch (message) {
        case WM_ZV_MATRIX_HOST_TEXT: {
            // Takes the text over at once, so that it is freed even when the host is gone or the
            // wall released.
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wParam));
            if (text && m_pHostCallBack && !m_bReleased) m_pHostCallBack(text->c_str(), m_pHostUser);
            return TRUE;
        }
        case WM_ZV_PANE_REFRESH:
            InvalidateWnd(screen, static_cast<int>(lParam));
            break;
        case WM_ZV_FOCUS_FRAME:
            EraseFocusFrame(screen, static_cast<int>(lParam));
            break;
        case WM_ZV_MATRIX_SVR_STATE:
            if (auto* record = reinterpret_cast<SMatrixSvrState*>(wParam)) {
                SetSvrStateCallBackJson(record->iMasterID, 0, record->iOnLine, std::string());
                delete record;
                RedrawIdleWnds();
            }
            break;
        case WM_ZV_MATRIX_SLAVE_STATE:
            if (auto* record = reinterpret_cast<SMatrixSlaveSvrInfo*>(wParam)) {
                // The name is a fixed array that may be filled to its last byte without a closing
                // zero, so strnlen bounds the read by the array's size.
                SetSvrStateCallBackJson(record->vmdcsid, 1, record->online,
                                        std::string(record->vmdcsname, strnlen(record->vmdcsname, sizeof record->vmdcsname)));
                delete record;
                RedrawIdleWnds();
            }
            break;
        case WM_ZV_MATRIX_DECODER_STATE:
            if (auto* record = reinterpret_cast<SMatrixDecoderInfo*>(wParam)) {
                SetSvrStateCallBackJson(record->dcid, 2, record->online,
                                        std::string(record->dcname, strnlen(record->dcname, sizeof record->dcname)));
                delete record;
                RedrawIdleWnds();
            }
            break;
        case WM_ZV_MATRIX_WND_CLICK:
            OnStnClickDispView(screen, static_cast<int>(lParam));
            PostSelectedWndInfo(screen, static_cast<int>(lParam));
            break;
        case WM_ZV_MATRIX_WND_INFO:
            if (auto* info = reinterpret_cast<MatrixWndInfo*>(wParam)) {
                OnWndInfo(*info);
                delete info;
            }
            break;
        case WM_ZV_MATRIX_RECORD_RESULT:
        case WM_ZV_MATRIX_RECORD_STOPPED:
            if (auto* event = reinterpret_cast<MatrixWndEvent*>(wParam)) {
                OnWndEvent(message, *event);
                delete event;
            }
            break;
        case WM_ZV_MATRIX_RELAYOUT:
            ShowMatrixWnd();
            break;
        case WM_ZV_MATRIX_SPLICER_INFO:
            // The splicer record came after the wall was laid out: its road is chosen now.
            if (m_splicerCtrl.TakeInitWanted()) InitSplicerInfo();
            break;
        case WM_ZV_MATRIX_TEAR_DOWN:
            DestroyScreens();
            break;
        case WM_ZV_MATRIX_CLICK_POINT:
            if (auto* at = reinterpret_cast<POINT*>(wParam)) {
                BeginSpliteDrag(static_cast<int>(lParam), at->x, at->y);
                delete at;
            }
            break;
        case WM_ZV_MATRIX_SPLICE_STOP:
            if (spliceTarget) SpliteStop(screen);
            break;
        case WM_ZV_MATRIX_POWER_ON:
            if (spliceTarget) {
                CLIENT_TRACE(1, ZV_A("**********打开拼接器[%d]**********"), screen);
                m_splicerCtrl.DealOpenSplicer();
            }
            break;
        case WM_ZV_MATRIX_POWER_OFF:
            if (spliceTarget) {
                CLIENT_TRACE(1, ZV_A("**********关闭拼接器[%d]**********"), screen);
                m_splicerCtrl.DealCloseSplicer();
            }
            break;
        case WM_ZV_MATRIX_SPLICE_FULL:
            // The full-screen splice counts from 0 while the message and SpliteStop count from 1:
            // screen 3 goes on as 2.
            if (spliceTarget) SpliteFullScreen(screen - 1);
            break;
        case WM_MOUSEMOVE:
            // GET_X_LPARAM and GET_Y_LPARAM keep the sign, which matters while the mouse is
            // captured: points left of or above the window are negative.
            m_pSpliceView->OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            break;
        case WM_LBUTTONUP:
            m_pSpliceView->OnLButtonUp(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            break;
        case WM_DESTROY:
            m_pSpliceView->DestroyBand();
            break;
        case WM_ZV_RECONNECT_ATTEMPT:
            RunReconnectAttempt(static_cast<unsigned>(wParam));
            break;
        case WM_ZV_PLATFORM_ANSWER:
            RunPlatformAnswers();
            break;
        default:
            break;
    }
    // Apart from the host text, which returns earlier, the messages go on to the base class too,
    // so that message map entries and default handling still see them.
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

// ---- reconnects of the wall windows ----

CMatrixVidoWnd* CMatrixMainBaseDlg::ReconnectingWndLocked(unsigned run) {
    // Goes by the number of the run and not by a window position, so that a window whose run has
    // ended or been replaced is not found. The caller holds the screens lock.
    for (CMatrixScreen* screen : m_screens)
        for (int j = 1; j <= screen->GetCreatedCount(); ++j)
            if (CMatrixVidoWnd* w = screen->Wnd(j); w && w->ReconnectRun() == run) return w;
    return nullptr;
}

// First half of a reconnect attempt: finds the window, then has the platform asked for the
// stream's address away from the GUI thread. ApplyReconnect is the second half, once the answer is
// back.
void CMatrixMainBaseDlg::RunReconnectAttempt(unsigned run) {
    ReadGuard guard(m_screensLock);
    // A window stopped since had its worker's wait ended by the stop.
    CMatrixVidoWnd* w = ReconnectingWndLocked(run);
    if (!w) return;
    const std::string nodeId = w->ReconnectNode();
    struct SAnswer {
        int rc = 0;
        std::string url;
    };
    // Shared by both steps: the question writes the code and the address, the second step reads
    // them, and the record lives until the last of the two is gone, even if the second never runs.
    auto answer = std::make_shared<SAnswer>();
    const bool asked = AskPlatformThenApply(
        [answer, nodeId] {
            answer->rc = CVideoSDKMgt::GetInstance()->SDK_GetRealVideoURL(nodeId.c_str(), 1, false, 0, 0, answer->url);
        },
        [this, answer, run, nodeId] { ApplyReconnect(run, nodeId, answer->rc, answer->url); });
    // No second step will follow, so the attempt is ended here; otherwise the worker would go on
    // waiting for a result.
    if (!asked) w->EndReconnectAttempt(run, kMatrixReconnectGaveUp);
}

void CMatrixMainBaseDlg::ApplyReconnect(unsigned run, const std::string& nodeId, int rc, const std::string& url) {
    ReadGuard guard(m_screensLock);
    CMatrixVidoWnd* w = ReconnectingWndLocked(run);
    // A late answer for a window closed, given another video or gone opens nothing.
    if (!w) return;
    // The node is compared as well as the run, because the window may have been given another
    // video while the platform was asked. Without a pane to play in, the attempt ends as given up;
    // a failed question passes its own code on to the waiting worker.
    HWND pane = w->WantsReconnect(run, nodeId) ? w->GetPlayHwnd() : nullptr;
    if (!pane)
        w->EndReconnectAttempt(run, kMatrixReconnectGaveUp);
    else if (rc == 0)
        w->OpenOnReconnectThread(run, pane, url);  // a silent stream peer holds that thread, not this one
    else
        w->EndReconnectAttempt(run, rc);
}

// ---- the platform asker ----

bool CMatrixMainBaseDlg::AskPlatformThenApply(std::function<void()> ask, std::function<void()> apply) {
    // False tells the caller that its apply step will not come, so it must settle whatever waits
    // for the answer itself, as RunReconnectAttempt does.
    if (m_bReleased || !m_hWnd) return false;
    return m_asker.Ask(m_hWnd, std::move(ask), std::move(apply));
}

void CMatrixMainBaseDlg::RunPlatformAnswers() {
    // Passed as a function and not as a value, so that the flag can be read afresh for each
    // answer: applying one may release the wall.
    m_asker.RunAnswers([this] { return m_bReleased.load(); });
}

void CMatrixMainBaseDlg::StopPlatformAsker(bool join) {
    m_asker.Stop(join);
}

// ---- splicing ----

void CMatrixMainBaseDlg::BeginSpliteDrag(int screen, int x, int y) {
    m_pSpliceView->BeginSpliteDrag(screen, x, y);
}

int CMatrixMainBaseDlg::SpliteStop(int screen) {
    return m_pSpliceView->SpliteStop(screen);
}

int CMatrixMainBaseDlg::SpliteFullScreen(int screenIndex) {
    return m_pSpliceView->SpliteFullScreen(screenIndex);
}

int CMatrixMainBaseDlg::InitSplicerInfo() {
    return m_pSpliceView->InitSplicerInfo();
}

int CMatrixMainBaseDlg::ApplySpliteRecord(const SpliteScreenParam& param, bool alreadyDone) {
    return m_pSpliceView->ApplySpliteRecord(param, alreadyDone);
}

}  // namespace ZV_Matrix_Moudle

// ---- the push chooser's entry points ----

int InitMainWnd(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, HWND parent, int matrixId) {
    return wall ? wall->InitMainWnd(parent, matrixId) : -1;
}

// Despite the parameter's name the number becomes m_nVmsId, under which the configuration is
// fetched; m_nMatrixId is set by InitMainWnd.
void InitMatrixWnd(int matrixId, ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall) {
    if (wall) wall->InitMatrixWnd(matrixId);
}

void SetWndShowVideo(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, int flag) {
    if (wall) wall->SetWndShowVideo(flag);
}

void SetPushNodeID(ZV_Matrix_Moudle::CMatrixMainBaseDlg* wall, const char* nodeId) {
    // Only a CMatrixSlaveDlg takes a push node. The cast gives null for another kind of wall and
    // for a null pointer, and the call then does nothing; a null node id is passed on as empty
    // text.
    if (auto* slave = dynamic_cast<ZV_Matrix_Moudle::CMatrixSlaveDlg*>(wall))
        slave->SetPushNodeID(nodeId ? nodeId : "", false);
}

int GetLastLayoutMatrixId() {
    // The m_nVmsId of the publishing wall shown last, or 0 after a publishing wall was destroyed.
    return ZV_Live_Moudle::g_nMatrixCtrlID.load();
}
