#include "common_ui/VideoPlayBaseDlg.h"

#include <json/json.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "HostNotify.h"
#include "ZVAfxGdi.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVJson.h"
#include "Vmsclient/VmsclientError.h"
#include "common_ui/UiResource.h"
#include "common_ui/VideoPlayStatic.h"
#include "common_ui/VideoPlaySubBaseDlg.h"
#include "common_ui/WndMessages.h"

namespace ZV_Common_Ui {

namespace {

constexpr int kFrameWidth = 2;
constexpr COLORREF kGapColor = RGB(10, 10, 10);
constexpr COLORREF kFocusColor = RGB(45, 130, 184);
constexpr int kPtzZoomIn = 3;
constexpr int kPtzZoomOut = 4;

int64_t IntMember(const Json::Value& object, const char* key) {
    int v = 0;
    return JsonMemberInt(object, key, v) ? v : 0;
}

int ClampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// A boolean member; numbers count as jsoncpp reads them, anything else as false.
bool BoolMember(const Json::Value& object, const char* key) {
    const Json::Value* m = JsonFind(object, key);
    return m && (m->isBool() || m->isNumeric()) && m->asBool();
}

Json::Value RectJson(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    Json::Value r(Json::objectValue);
    r["x"] = Json::Int64(left);
    r["y"] = Json::Int64(top);
    r["width"] = Json::Int64(right - left);
    r["height"] = Json::Int64(bottom - top);
    return r;
}

}  // namespace

IMPLEMENT_DYNAMIC(CVideoPlayBaseDlg, CDialog)

BEGIN_MESSAGE_MAP(CVideoPlayBaseDlg, CDialog)
ON_WM_WINDOWPOSCHANGED()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CVideoPlayBaseDlg::CVideoPlayBaseDlg() : CDialog(IDD_VIDEOPLAY_BASE) {
    RegisterUiTemplates();
}

CVideoPlayBaseDlg::~CVideoPlayBaseDlg() {
    // Readers on other threads see an empty vector from here on; the panes go outside the lock,
    // since destroying their windows sends messages.
    std::vector<CVideoPlaySubBaseDlg*> panes;
    {
        CAutoRWMutex guard(&m_paneLock, 1);
        panes.swap(m_vecPanes);
    }
    for (CVideoPlaySubBaseDlg* pane : panes) delete pane;
    delete m_pDragImages;
}

// ---- panes ----

CVideoPlaySubBaseDlg* CVideoPlayBaseDlg::PaneAt(int index) {
    if (index < 1 || index > m_nMaxPanes) return nullptr;
    CAutoRWMutex guard(&m_paneLock, 0);
    return static_cast<size_t>(index) < m_vecPanes.size() ? m_vecPanes[static_cast<size_t>(index)] : nullptr;
}

CVideoPlaySubBaseDlg* CVideoPlayBaseDlg::GetSubDlg(int index) {
    return PaneAt(index);
}

bool CVideoPlayBaseDlg::PaneVisible(int index) {
    CVideoPlaySubBaseDlg* pane = PaneAt(index);
    return pane && pane->GetSafeHwnd() && pane->IsWindowVisible();
}

void CVideoPlayBaseDlg::ShowPane(int index, bool clearFlags) {
    SetPaneShown(index, true, clearFlags);
}

void CVideoPlayBaseDlg::HidePane(int index, bool clearFlags) {
    SetPaneShown(index, false, clearFlags);
}

void CVideoPlayBaseDlg::SetPaneShown(int index, bool show, bool clearFlags) {
    CVideoPlaySubBaseDlg* pane = PaneAt(index);
    if (!pane || !pane->GetSafeHwnd()) return;
    if (clearFlags) {
        pane->m_bSplite = 0;
        pane->m_nLayoutExtra = 0;
    }
    const bool wasShown = (pane->GetStyle() & WS_VISIBLE) != 0;
    pane->ShowWindow(show ? SW_SHOWNORMAL : SW_HIDE);
    if (show) {
        pane->PlaceAROverlay();
        // A replay window hidden with its pane comes back with it (once: a relayout of shown
        // panes leaves it where the user put it).
        if (!wasShown && pane->IsWindowVisible() && !m_bModeLeft) pane->ShowInstantReplayWnd();
    } else {
        // A hidden pane's popups go with it, whichever layout hid it.
        pane->HideAROverlay();
        pane->HideInstantReplay();
    }
}

void CVideoPlayBaseDlg::MovePane(int index, const PaneRect& r) {
    CVideoPlaySubBaseDlg* pane = PaneAt(index);
    if (pane && pane->GetSafeHwnd()) pane->MoveWindow(r.x, r.y, r.cx, r.cy, TRUE);
}

CRect CVideoPlayBaseDlg::PaneRectInContainer(int index) {
    CVideoPlaySubBaseDlg* pane = PaneAt(index);
    CRect r;
    if (!pane || !pane->GetSafeHwnd()) return r;
    pane->GetWindowRect(&r);
    ScreenToClient(&r);
    return r;
}

void CVideoPlayBaseDlg::LayoutShown(const std::vector<PaneRect>& rects) {
    for (size_t k = 0; k < rects.size(); ++k) MovePane(static_cast<int>(k) + 1, rects[k]);
}

void CVideoPlayBaseDlg::FocusFocusedSurface() {
    CVideoPlaySubBaseDlg* pane = PaneAt(m_nFocusIndex);
    if (pane && pane->m_pSurface && pane->m_pSurface->GetSafeHwnd()) pane->m_pSurface->SetFocus();
}

// ---- layout ----

int CVideoPlayBaseDlg::ChangeDispSplit(int count) {
    if (count == -1) {
        ExitFullScreen();
        return 0;
    }
    if (count > m_nMaxPanes || !IsSubDlgReady(count)) return 0;
    SetFocus();
    DrawFocusFrame(m_nFocusIndex, kFrameWidth);
    CRect rc;
    GetClientRect(&rc);
    if (count == 0) {
        // Entering again from full screen would place the window from its full-screen rectangle.
        if (!IsFullScreen()) EnterFullScreen(false);
        return 0;
    }
    const std::vector<PaneRect> rects = LayoutFixed(rc.Width(), rc.Height(), count);
    if (rects.empty()) return 0;
    // Only a split that is shown replaces the host's rectangles: a refused count leaves them, and
    // what the queries and the next relayout make of them, as they are.
    m_bLayerActive = false;
    LayoutShown(rects);
    // A split asked for inside full screen keeps the window in full screen (mode 3 showing one
    // pane stays 3, a grid becomes 2), so that Esc can still leave it.
    if (count == 1) {
        if (!IsFullScreen()) m_nDispMode = DISP_ENLARGED;
    } else if (m_nDispMode == DISP_FULL_ENLARGED) {
        m_nDispMode = DISP_FULL_SPLIT;
    } else if (m_nDispMode != DISP_FULL_SPLIT) {
        m_nDispMode = DISP_SPLIT;
    }
    for (int i = 1; i <= count; ++i) ShowPane(i);
    for (int i = count + 1; i <= m_nMaxPanes; ++i) HidePane(i);
    if (count < m_nFocusIndex) m_nFocusIndex = 1;
    DrawFocusFrame(m_nFocusIndex, kFrameWidth);
    m_nSplitCount = count;
    Invalidate();
    FocusFocusedSurface();
    return 0;
}

int CVideoPlayBaseDlg::CustomDispSplit(int rows, int cols) {
    if (rows < 1 || rows > 9 || cols < 1 || cols > 9) return 0;
    const int count = rows * cols;
    if (count > m_nMaxPanes || !IsSubDlgReady(count)) return 0;
    if (m_nDispMode == DISP_FULL_ENLARGED && m_nSplitCount == kCustomSplit && !m_bLayerActive &&
        rows == m_nCustomRows && cols == m_nCustomCols)
        return 0;
    // As for the fixed splits: the host's rectangles give way only to a grid that is shown.
    m_bLayerActive = false;
    m_nCustomRows = rows;
    m_nCustomCols = cols;
    if (m_pHostWnd && m_pHostWnd->GetSafeHwnd()) m_pHostWnd->SetFocus();
    DrawFocusFrame(m_nFocusIndex, kFrameWidth);
    CRect rc;
    GetClientRect(&rc);
    LayoutShown(LayoutGrid(rc.Width(), rc.Height(), rows, cols));
    if (m_nDispMode == DISP_FULL_ENLARGED) {
        m_nDispMode = DISP_FULL_SPLIT;
    } else if (m_nDispMode != DISP_FULL_SPLIT) {
        m_nDispMode = DISP_SPLIT;
    }
    for (int i = 1; i <= count; ++i) ShowPane(i);
    for (int i = count + 1; i <= m_nMaxPanes; ++i) HidePane(i);
    if (m_nFocusIndex > count) m_nFocusIndex = 1;
    DrawFocusFrame(m_nFocusIndex, kFrameWidth);
    m_nSplitCount = kCustomSplit;
    Invalidate();
    FocusFocusedSurface();
    return 0;
}

int CVideoPlayBaseDlg::DispWndByLayer(const char* json) {
    Json::Value root;
    if (!ReadJsonText(json, root)) return 1;
    const Json::Value* args = JsonFind(root, "arguments");
    int mode = 0;
    if (!args || !args->isObject() || !JsonMemberInt(*args, "dispMode", mode)) return 1;
    switch (mode) {
        case 0: {
            int count = 0;
            return JsonMemberInt(*args, "nDispNum", count) ? ChangeDispSplit(count) : 0;
        }
        case 1: {
            // The request's "column" is the grid's row count and "row" its column count.
            int column = 0, row = 0;
            if (!JsonMemberInt(*args, "column", column) || !JsonMemberInt(*args, "row", row)) return 1;
            return CustomDispSplit(column, row);
        }
        case 2: {
            LayerLayout previous = std::move(m_layerLayout);
            m_layerLayout = LayerLayout{};
            const Json::Value* info = JsonFind(*args, "userDispInfo");
            if (info && info->isObject()) {
                const Json::Value* full = JsonFind(*info, "fullRect");
                if (full && full->isObject()) {
                    const int64_t x = IntMember(*full, "x"), y = IntMember(*full, "y");
                    m_layerLayout.fullLeft = ClampInt(x);
                    m_layerLayout.fullTop = ClampInt(y);
                    m_layerLayout.fullRight = ClampInt(x + IntMember(*full, "width"));
                    m_layerLayout.fullBottom = ClampInt(y + IntMember(*full, "height"));
                }
                const Json::Value* rects = JsonFind(*info, "spliteRectArry");
                if (rects && rects->isArray()) {
                    for (const Json::Value& e : *rects) {
                        const int64_t x = IntMember(e, "x"), y = IntMember(e, "y");
                        m_layerLayout.rects.push_back(
                            LayerRect{ClampInt(x), ClampInt(y), ClampInt(x + IntMember(e, "width")),
                                      ClampInt(y + IntMember(e, "height")),
                                      static_cast<uint8_t>(BoolMember(e, "bSplite"))});
                    }
                }
            }
            // A layout that does not fit is refused: the one shown stays in place, so that the
            // layout queries keep describing the screen.
            if (ApplyLayerLayout() != 0) {
                m_layerLayout = std::move(previous);
                return 1;
            }
            return 0;
        }
        default:
            return 0;
    }
}

int CVideoPlayBaseDlg::ApplyLayerLayout() {
    const size_t n = m_layerLayout.rects.size();
    if (n > static_cast<size_t>(m_nMaxPanes) || !IsSubDlgReady(static_cast<int>(n))) return 1;
    // A reference rectangle without width or height cannot be scaled.
    if (m_layerLayout.fullRight == m_layerLayout.fullLeft ||
        m_layerLayout.fullBottom == m_layerLayout.fullTop)
        return 1;
    m_bLayerActive = true;
    SetFocus();
    DrawFocusFrame(m_nFocusIndex, kFrameWidth);
    CRect rc;
    GetClientRect(&rc);
    const std::vector<PaneRect> rects = LayoutLayer(rc.Width(), rc.Height(), m_layerLayout);
    for (size_t k = 0; k < rects.size(); ++k) {
        const int index = static_cast<int>(k) + 1;
        MovePane(index, rects[k]);
        if (CVideoPlaySubBaseDlg* pane = PaneAt(index)) pane->m_bSplite = m_layerLayout.rects[k].bSplite;
    }
    const int count = static_cast<int>(n);
    for (int i = count + 1; i <= m_nMaxPanes; ++i) HidePane(i);
    // Shown with the rectangles' flags kept.
    for (int i = 1; i <= count; ++i) ShowPane(i, false);
    DrawFocusFrame(m_nFocusIndex, kFrameWidth);
    return 0;
}

void CVideoPlayBaseDlg::RelayoutPanes() {
    GetClientRect(&m_rcClient);
    if (m_nDispMode == DISP_ENLARGED || m_nDispMode == DISP_FULL_ENLARGED) {
        // One pane is enlarged in both modes, also when it was enlarged inside full screen.
        MovePane(m_nFocusIndex, PaneRect{2, 2, m_rcClient.Width() - 4, m_rcClient.Height() - 4});
    } else if (m_nSplitCount == kCustomSplit) {
        if (m_bLayerActive) {
            ApplyLayerLayout();
        } else {
            CustomDispSplit(m_nCustomRows, m_nCustomCols);
        }
    } else if (m_bLayerActive) {
        ApplyLayerLayout();
    } else {
        ChangeDispSplit(m_nSplitCount);
    }
    Invalidate();
}

void CVideoPlayBaseDlg::OnWindowPosChanged(WINDOWPOS* lpwndpos) {
    CDialog::OnWindowPosChanged(lpwndpos);
    RelayoutPanes();
}

// ---- display modes ----

void CVideoPlayBaseDlg::EnterFullScreen(bool fromDblClick) {
    m_nPrevDispMode = m_nDispMode;
    m_nDispMode = (fromDblClick || m_nDispMode == DISP_ENLARGED) ? DISP_FULL_ENLARGED : DISP_FULL_SPLIT;
    CRect host;
    if (m_pHostWnd && m_pHostWnd->GetSafeHwnd()) m_pHostWnd->GetWindowRect(&host);
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    // The whole monitor, whatever bars the work area leaves out: moving by the work area's offset
    // would leave a band at the far edge uncovered.
    const int x = host.left - client.left;
    const int y = host.top - client.top;
    const int cx = host.right - client.right + GetSystemMetrics(SM_CXSCREEN);
    const int cy = host.bottom - client.bottom + GetSystemMetrics(SM_CYSCREEN);
    m_nFullScreenX = x;
    m_nFullScreenY = y;
    m_nFullScreenCx = cx;
    m_nFullScreenCy = cy;
    SetParent(CWnd::GetDesktopWindow());
    SetWindowPos(&CWnd::wndTopMost, x, y, cx, cy, SWP_SHOWWINDOW);
    Invalidate();
}

void CVideoPlayBaseDlg::ExitFullScreen() {
    if (!IsFullScreen()) return;
    m_nPrevDispMode = m_nDispMode;
    m_nDispMode = m_nDispMode == DISP_FULL_ENLARGED ? DISP_ENLARGED : DISP_SPLIT;
    if (m_pHostWnd && m_pHostWnd->GetSafeHwnd()) {
        SetParent(m_pHostWnd);
        m_pHostWnd->GetClientRect(&m_rcRestore);
    }
    MoveWindow(&m_rcRestore);
}

void CVideoPlayBaseDlg::OnPaneDblClick(int index) {
    if (index < 1 || index > m_nMaxPanes) return;
    m_nFocusIndex = index;
    CRect rc;
    GetClientRect(&rc);
    auto enlarge = [&] {
        for (int i = 1; i <= m_nMaxPanes; ++i) {
            CVideoPlaySubBaseDlg* pane = PaneAt(i);
            if (!pane || !pane->GetSafeHwnd()) continue;
            if (i == index) {
                pane->MoveWindow(2, 2, rc.Width() - 4, rc.Height() - 4, TRUE);
                continue;
            }
            pane->ShowWindow(SW_HIDE);
            pane->HideAROverlay();
            pane->HideInstantReplay();
        }
    };
    switch (m_nDispMode) {
        case DISP_SPLIT:
            Invalidate();
            enlarge();
            m_nPrevDispMode = DISP_SPLIT;
            m_nDispMode = DISP_ENLARGED;
            break;
        case DISP_ENLARGED:
            EnterFullScreen(true);
            break;
        case DISP_FULL_SPLIT:
            enlarge();
            m_nPrevDispMode = DISP_FULL_SPLIT;
            m_nDispMode = DISP_FULL_ENLARGED;
            break;
        case DISP_FULL_ENLARGED:
            if (m_nPrevDispMode == DISP_ENLARGED) {
                // Back in the host as the split view: the move lays the split out again. Mode 0
                // with one pane enlarged would tell the host of a split it does not see, and the
                // next resize would bring the split back anyway.
                m_nPrevDispMode = DISP_FULL_ENLARGED;
                m_nDispMode = DISP_SPLIT;
                if (m_pHostWnd && m_pHostWnd->GetSafeHwnd()) {
                    SetParent(m_pHostWnd);
                    m_pHostWnd->GetClientRect(&m_rcRestore);
                }
                MoveWindow(&m_rcRestore);
                Invalidate();
            } else if (m_nPrevDispMode == DISP_FULL_SPLIT) {
                m_nPrevDispMode = DISP_FULL_ENLARGED;
                m_nDispMode = DISP_FULL_SPLIT;
                if (m_bLayerActive) {
                    ApplyLayerLayout();
                } else if (m_nSplitCount == kCustomSplit) {
                    m_bLayerActive = false;
                    CustomDispSplit(m_nCustomRows, m_nCustomCols);
                } else {
                    ChangeDispSplit(m_nSplitCount);
                }
            }
            break;
        default:
            break;
    }
    DrawFocusFrame(m_nFocusIndex, kFrameWidth);
}

// ---- focus, swap, drag ----

void CVideoPlayBaseDlg::SetFocusIndex(int index, int /*notify*/) {
    if (index < 1 || index > m_nMaxPanes) return;
    if (PaneVisible(m_nFocusIndex))
        PostMessage(WM_ZV_FOCUS_FRAME, static_cast<WPARAM>(m_nFocusIndex), kFrameWidth);
    m_nFocusIndex = index;
    if (PaneVisible(index)) PostMessage(WM_ZV_FOCUS_FRAME, static_cast<WPARAM>(index), kFrameWidth);
}

void CVideoPlayBaseDlg::DrawFocusFrame(int index, int w) {
    if (index < 1 || index > m_nMaxPanes || !GetSafeHwnd()) return;
    CVideoPlaySubBaseDlg* pane = PaneAt(index);
    if (!pane || !pane->GetSafeHwnd()) return;
    const CRect r = PaneRectInContainer(index);
    const CRect bands[] = {CRect(r.left - w, r.top - w, r.left, r.bottom + w),
                           CRect(r.right, r.top - w, r.right + w, r.bottom + w),
                           CRect(r.left, r.top - w, r.right, r.top),
                           CRect(r.left, r.bottom, r.right, r.bottom + w)};
    for (const CRect& band : bands) InvalidateRect(&band, FALSE);
}

void CVideoPlayBaseDlg::SwapPane(int index) {
    const int focus = m_nFocusIndex;
    if (index == focus || index < 1 || index > m_nMaxPanes || focus < 1 || focus > m_nMaxPanes) return;
    if (!PaneVisible(index) || !PaneVisible(focus)) return;
    CVideoPlaySubBaseDlg* moved = PaneAt(index);
    CVideoPlaySubBaseDlg* focused = PaneAt(focus);
    const CRect at = PaneRectInContainer(index);
    const CRect from = PaneRectInContainer(focus);
    moved->MoveWindow(&from, TRUE);
    focused->MoveWindow(&at, TRUE);
    for (CVideoPlaySubBaseDlg* pane : {moved, focused}) {
        pane->HideToolBarIfOutside(1);
        pane->HideAROverlay();
    }
    {
        CAutoRWMutex guard(&m_paneLock, 1);
        std::swap(m_vecPanes[static_cast<size_t>(index)], m_vecPanes[static_cast<size_t>(focus)]);
        for (int i : {index, focus}) {
            CVideoPlaySubBaseDlg* pane = m_vecPanes[static_cast<size_t>(i)];
            pane->m_nPaneIndex = i;
            if (pane->m_pSurface) pane->m_pSurface->m_nPaneIndex = i;
        }
    }
    if (focused->m_pSurface && focused->m_pSurface->GetSafeHwnd()) focused->m_pSurface->Invalidate();
    SetFocusIndex(index, 0);
}

void CVideoPlayBaseDlg::TrackDragOverPane(int sourceIndex, POINT screenPoint) {
    int over = 0;
    for (int i = 1; i <= m_nMaxPanes && !over; ++i) {
        if (!PaneVisible(i)) continue;
        CRect r;
        PaneAt(i)->GetWindowRect(&r);
        if (r.PtInRect(screenPoint)) over = i;
    }
    if (!over) over = m_nFocusIndex;
    int image = -1;
    if (over == sourceIndex) {
        image = 0;
    } else if (over != m_nFocusIndex) {
        image = 1;
    }
    if (image >= 0) {
        m_nDragImage = image;
        if (m_pDragImages) m_pDragImages->SetDragCursorImage(image, CPoint(0, 0));
    }
    m_nFocusIndex = over;
}

int CVideoPlayBaseDlg::SetWindowStyle(int style) {
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        if (CVideoPlaySubBaseDlg* pane = PaneAt(i)) pane->SetToolBarEnable(style);
    }
    return 0;
}

void CVideoPlayBaseDlg::OnSysLock() {
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        CVideoPlaySubBaseDlg* pane = PaneAt(i);
        if (!pane) continue;
        // The close popups and the tool bar.
        if (pane->m_bHoverShown) pane->HideToolBarIfOutside(1);
        if (pane->m_bAROn) pane->HideAROverlay();
    }
}

// ---- queries ----

int CVideoPlayBaseDlg::FindPaneByPlayHandle(HWND handle) {
    if (!handle) return 0;
    CAutoRWMutex guard(&m_paneLock, 0);
    const size_t last = std::min(m_vecPanes.size(), static_cast<size_t>(std::max(m_nMaxPanes, 0)) + 1);
    for (size_t i = 1; i < last; ++i) {
        const CVideoPlaySubBaseDlg* pane = m_vecPanes[i];
        if (pane && pane->m_pSurface && pane->m_pSurface->GetSafeHwnd() == handle) return static_cast<int>(i);
    }
    return 0;
}

void CVideoPlayBaseDlg::GetPlayingPanes(std::set<int>& out) {
    CAutoRWMutex guard(&m_paneLock, 0);
    const size_t last = std::min(m_vecPanes.size(), static_cast<size_t>(std::max(m_nMaxPanes, 0)) + 1);
    for (size_t i = 1; i < last; ++i) {
        CVideoPlaySubBaseDlg* pane = m_vecPanes[i];
        if (pane && pane->m_pSurface && pane->m_pSurface->GetSafeHwnd() && pane->GetSafeHwnd() &&
            pane->IsWindowVisible())
            out.insert(static_cast<int>(i));
    }
}

int CVideoPlayBaseDlg::GetDispWndInfo(int index, char** out) {
    if (!out) return VMS_BAD_ARGUMENT;
    if (index > m_nMaxPanes) return MD_BAD_SPLIT;
    if (index < 1) index = m_nFocusIndex;
    std::string nodeId, attribute;
    int dispStatus = SURFACE_IDLE, localRecord = 0, reqType = VIDEO_REQ_NONE, lockStatus = 0;
    {
        CAutoRWMutex guard(&m_paneLock, 0);
        CVideoPlaySubBaseDlg* pane =
            static_cast<size_t>(index) < m_vecPanes.size() ? m_vecPanes[static_cast<size_t>(index)] : nullptr;
        if (pane) {
            {
                CAutoMutex lock(&pane->m_info.m_lock);
                nodeId = pane->m_info.nodeId;
                localRecord = pane->m_info.nLocalRecord;
                reqType = pane->m_info.videoReqType;
                lockStatus = pane->m_info.lockStatus;
            }
            attribute = pane->GetWndAttribute();
            if (pane->m_pSurface) dispStatus = pane->m_pSurface->GetState();
        }
    }
    Json::Value data(Json::objectValue);
    data["nIndex"] = index;
    data["szNodeID"] = nodeId;
    data["dispStatus"] = dispStatus;
    data["localRecord"] = localRecord;
    data["videoReqType"] = reqType;
    data["szWndAttribute"] = attribute;
    data["nLockStatus"] = lockStatus;
    const std::string text = WriteJsonText(MakeHostMessage(0, nullptr, "GetLiveDispWndInfo", data));
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (!copy) return VMS_BAD_ARGUMENT;
    memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return 0;
}

int CVideoPlayBaseDlg::GetVideoScreenInfo(char* buf, unsigned int len) {
    Json::Value data(Json::objectValue);
    if (m_bLayerActive) {
        const LayerLayout& l = m_layerLayout;
        data["dispMode"] = 2;
        data["nDispNum"] = static_cast<Json::UInt64>(l.rects.size());
        Json::Value info(Json::objectValue);
        info["fullRect"] = RectJson(l.fullLeft, l.fullTop, l.fullRight, l.fullBottom);
        Json::Value rects(Json::arrayValue);
        for (const LayerRect& r : l.rects) {
            Json::Value e = RectJson(r.left, r.top, r.right, r.bottom);
            e["bSplite"] = r.bSplite != 0;
            rects.append(e);
        }
        info["spliteRectArry"] = rects;
        data["userDispInfo"] = info;
    } else if (m_nSplitCount == kCustomSplit) {
        data["dispMode"] = 1;
        data["row"] = m_nCustomRows;
        data["column"] = m_nCustomCols;
        data["nDispNum"] = m_nCustomRows * m_nCustomCols;
    } else {
        data["dispMode"] = 0;
        data["nDispNum"] = m_nSplitCount;
    }
    const std::string text = WriteJsonText(MakeHostMessage(0, nullptr, "GetVideoScreenInfo", data));
    if (!buf || text.size() >= len) return 1;
    memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

void CVideoPlayBaseDlg::NotifyDblClickDisp(std::string ocxId) {
    if (m_nDispMode != DISP_SPLIT && m_nDispMode != DISP_ENLARGED) return;
    Json::Value data(Json::objectValue);
    data["nCurDispSplit"] = m_nDispMode == DISP_ENLARGED ? 1 : m_nSplitCount;
    SendHostMessage(0, ocxId.c_str(), "DBClickCurWndDisp", data);
}

std::string& CVideoPlayBaseDlg::GetNodeIDByIndex(unsigned int index, std::string& out) {
    out.clear();
    if (index < 1 || index > static_cast<unsigned int>(std::max(m_nMaxPanes, 0))) return out;
    CAutoRWMutex guard(&m_paneLock, 0);
    if (index < m_vecPanes.size() && m_vecPanes[index]) out = m_vecPanes[index]->m_info.GetNodeID();
    return out;
}

// ---- pane data ----

void CVideoPlayBaseDlg::SetPaneChannelAbility(const char* json, int index) {
    int flag = 0;
    if (json) {
        Json::Value root;
        if (!ReadJsonText(json, root)) return;
        const Json::Value* abilities = JsonFind(root, "chnAbility");
        if (abilities && abilities->isArray() && !abilities->empty()) {
            const Json::Value* options = JsonFind((*abilities)[0u], "optList");
            std::string text;
            if (options && options->isArray() && !options->empty() &&
                JsonMemberString((*options)[0u], "optAbility", text))
                flag = strtoll(text.c_str(), nullptr, 10) != 0;
        }
    }
    if (index < 1 || index > m_nMaxPanes) return;
    CAutoRWMutex guard(&m_paneLock, 0);
    if (static_cast<size_t>(index) >= m_vecPanes.size() || !m_vecPanes[static_cast<size_t>(index)]) return;
    SDispWndInfo& info = m_vecPanes[static_cast<size_t>(index)]->m_info;
    CAutoMutex lock(&info.m_lock);
    info.channelAbility = flag;
}

void CVideoPlayBaseDlg::SetPaneARAbility(const char* json, int index) {
    Json::Value root;
    int ability = 0;
    if (!ReadJsonText(json, root) || !JsonMemberInt(root, "REALTIME_AUGMENT_REALITY", ability)) return;
    CVideoPlaySubBaseDlg* pane = PaneAt(index);
    if (pane && pane->m_pSurface) pane->m_pSurface->m_nARAbility = ability;
}

// ---- keys ----

int CVideoPlayBaseDlg::OnKeyMessage(int key, int message) {
    CVideoPlaySubBaseDlg* focused = PaneAt(m_nFocusIndex);
    CVideoPlayStatic* surface = focused ? focused->m_pSurface : nullptr;
    auto postToSurface = [surface](UINT msg, WPARAM wParam) {
        if (surface && surface->GetSafeHwnd()) surface->PostMessage(msg, wParam, 0);
    };
    auto shiftApplies = [this, surface] {
        return m_nSysLock == 0 && surface && surface->GetState() == SURFACE_PLAYING;
    };
    auto ptz = [this](int action, int command) {
        std::string nodeId;
        GetNodeIDByIndex(static_cast<unsigned int>(m_nFocusIndex), nodeId);
        if (!nodeId.empty())
            CVideoSDKMgt::GetInstance()->SDK_PTZControl(nodeId.c_str(), action, command, 7, "");
    };
    const bool down = message == WM_KEYDOWN;
    if (!down && message != WM_KEYUP) return 0;
    switch (key) {
        case VK_ESCAPE:
            if (!down) break;
            if (IsFullScreen()) {
                ExitFullScreen();
            } else {
                postToSurface(WM_ZV_KEY_RELEASE, 0);
            }
            break;
        case VK_SHIFT:
            if (shiftApplies()) postToSurface(down ? WM_ZV_KEY_SHIFTDOWN : WM_ZV_KEY_RELEASE, down ? 0 : 1);
            break;
        case VK_ADD:
        case VK_OEM_PLUS:
            ptz(down ? 1 : 0, kPtzZoomIn);
            break;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            ptz(down ? 1 : 0, kPtzZoomOut);
            break;
        default:
            break;
    }
    return 0;
}

BOOL CVideoPlayBaseDlg::PreTranslateMessage(MSG* pMsg) {
    // Enter, Esc and Space never close the container.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CVideoPlayBaseDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const bool paneIndex = wParam >= 1 && wParam <= static_cast<WPARAM>(std::max(m_nMaxPanes, 0));
    switch (message) {
        case WM_ZV_PANE_REFRESH:
            if (paneIndex) {
                CVideoPlaySubBaseDlg* pane = PaneAt(static_cast<int>(wParam));
                if (pane && pane->GetSafeHwnd()) pane->PostMessage(WM_ZV_PANE_REFRESH, 0, 0);
            }
            break;
        case WM_ZV_FOCUS_FRAME:
            if (paneIndex)
                DrawFocusFrame(static_cast<int>(wParam), static_cast<int>(std::clamp<LPARAM>(lParam, 0, 64)));
            break;
        case WM_ZV_SWAP_PANE:
            if (paneIndex) SwapPane(static_cast<int>(wParam));
            break;
        case WM_ZV_CUSTOM_SPLIT_REQ:
            if (!m_bCustomSelecting) SendMessage(WM_ZV_CUSTOM_SPLIT_PROMPT, 0, 0);
            break;
        case WM_ZV_PANE_CLICKED:
            if (paneIndex) SetFocusIndex(static_cast<int>(wParam), 1);
            break;
        default:
            break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

BOOL CVideoPlayBaseDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_pDragImages) {
        m_pDragImages = new CImageList;
        m_pDragImages->Create(32, 32, ILC_COLOR32, 2, 2);
        m_pDragImages->Add(LoadUiIcon(IDI_DRAG_SELF));   // image 0: over the dragged pane
        m_pDragImages->Add(LoadUiIcon(IDI_DRAG_OTHER));  // image 1: over another pane
    }
    return TRUE;
}

// ---- painting ----

void CVideoPlayBaseDlg::PaintBackground(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, kGapColor);
    if (m_nSplitCount > 1) PaintFocusFrame(pDC);
}

void CVideoPlayBaseDlg::PaintFocusFrame(CDC* pDC) {
    if (!PaneVisible(m_nFocusIndex)) return;
    const CRect r = PaneRectInContainer(m_nFocusIndex);
    CPen pen(PS_SOLID, kFrameWidth, kFocusColor);
    CPen* oldPen = pDC->SelectObject(&pen);
    CGdiObject* oldBrush = pDC->SelectStockObject(NULL_BRUSH);
    // The panes cover the inside.
    pDC->Rectangle(r.left - 1, r.top - 1, r.right + 2, r.bottom + 2);
    pDC->SelectObject(oldBrush);
    pDC->SelectObject(oldPen);
}

void CVideoPlayBaseDlg::OnPaint() {
    CPaintDC dc(this);
    PaintBackground(&dc);
}

BOOL CVideoPlayBaseDlg::OnEraseBkgnd(CDC* pDC) {
    PaintBackground(pDC);
    return TRUE;
}

// ---- the mouse on the container itself ----

void CVideoPlayBaseDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    m_ptMouseDown = point;
    ClientToScreen(&m_ptMouseDown);
    m_bMouseDown = true;
    SetCapture();
    CRect rc;
    GetClientRect(&rc);
    ClientToScreen(&rc);
    ClipCursor(&rc);
    CDialog::OnLButtonDown(nFlags, point);
}

void CVideoPlayBaseDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    m_bMouseDown = false;
    ReleaseCapture();
    ClipCursor(nullptr);
    CDialog::OnLButtonUp(nFlags, point);
}

void CVideoPlayBaseDlg::OnMouseMove(UINT nFlags, CPoint point) {
    CDialog::OnMouseMove(nFlags, point);
}

}  // namespace ZV_Common_Ui
