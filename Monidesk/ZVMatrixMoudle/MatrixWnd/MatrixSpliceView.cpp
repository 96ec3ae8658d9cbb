/*
 * Turns a rubber-band drag, a full-screen request or a remembered splice into one enlarged display
 * screen, and undoes it again. The mouse handlers keep a band in screen coordinates,
 * CalcBandSplice turns it into start, end and covered screen numbers, and StartAndMerge asks the
 * splicer control first and changes the wall after it has agreed. MergeScreens adds a record to
 * m_splites, keyed by the display screen, and RestoreScreens uses and removes it. The screen list
 * is read under the wall's m_screensLock, while the splicer is asked with that lock released.
 * Screen numbers in SpliteScreenParam are 0-based, but the dialog's calls take 1-based ones.
 */
#include "ZVMatrixMoudle/MatrixWnd/MatrixSpliceView.h"

#include <algorithm>
#include <list>

#include "MonideskError.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixMainBaseDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/RectWnd.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Matrix_Moudle {

namespace {

// The strict comparisons keep neighbours apart: spans 0..100 and 100..200 share an edge, but 100 <
// 100 fails, so they do not overlap.
bool BandOverlaps(const RECT& a, const RECT& b) {
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

// The right and bottom edges are excluded, so x = 100 between screens 0..100 and 100..200 belongs
// to the second alone.
bool BandHolds(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A band without width or without height counts as empty: a level drag from (100, 50) to (400, 50)
// selects nothing.
bool BandIsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

}  // namespace

// dragStart is a position in the vector, while start, end and members go out as numbers counted
// from 0. With screens 1 to 6 in two rows of three, a drag from position 0 released on screen 5
// covers 1, 2, 4 and 5 and gives start 0, hidden {1, 3, 4}, end 4. After BAND_ABORTED or
// BAND_NOTHING param may be partly filled and must not be used.
BandOutcome CalcBandSplice(const RECT& band, int dragStart, const std::vector<BandScreen>& screens,
                           POINT release, SpliteScreenParam& param) {
    if (BandIsEmpty(band) || dragStart < 0 || dragStart >= static_cast<int>(screens.size()))
        return BAND_INVALID;
    param = SpliteScreenParam{};
    param.start = dragStart;
    // -1 means that the release point has not been found on a covered screen yet.
    param.end = -1;
    param.show = dragStart;
    for (int i = 0; i < static_cast<int>(screens.size()); ++i) {
        // The start screen is the display screen here, so it is left out of the members; otherwise
        // a band within it alone would look like a splice.
        if (i == dragStart || !BandOverlaps(screens[i].rect, band)) continue;
        if (screens[i].bSpliced) return BAND_ABORTED;
        param.hidden.push_back(screens[i].nScreenId - 1);
        if (BandHolds(screens[i].rect, release)) param.end = screens[i].nScreenId - 1;
    }
    // A release in a gap between screens, or back on the start screen, leaves the end at -1 and
    // selects nothing, even when other screens are covered.
    return !param.hidden.empty() && param.end >= 0 ? BAND_SPLICE : BAND_NOTHING;
}

// An empty member list passes, while a count of 0 fails on the start number.
bool IsSpliceInRange(const SpliteScreenParam& param, int count) {
    auto in = [count](int n) { return n >= 0 && n < count; };
    return in(param.start) && in(param.end) && in(param.show) &&
           std::all_of(param.hidden.begin(), param.hidden.end(), in);
}

CMatrixSpliceView::CMatrixSpliceView(CMatrixMainBaseDlg& wall) : m_wall(wall) {}

// The records are freed without touching the screens they point at, and no merged screen is
// restored.
CMatrixSpliceView::~CMatrixSpliceView() {
    ForgetSplites();
    DestroyBand();
}

void CMatrixSpliceView::CreateBand() {
    if (m_pBand || !m_wall.m_hWnd) return;
    m_pBand = new ZV_Common_Ui::CRectWnd;
    if (!m_pBand->Create(CRect(0, 0, 1, 1), &m_wall)) {
        CLIENT_TRACE(1, "%s", "rubber band not created");
        // A band that could not be created leaves m_pBand null. The drag still works then, since
        // OnMouseMove keeps the rectangle without a band window.
        delete m_pBand;
        m_pBand = nullptr;
        return;
    }
    m_pBand->ShowWindow(SW_HIDE);
}

void CMatrixSpliceView::DestroyBand() {
    if (!m_pBand) return;
    // The window may have been destroyed already, for example with its parent, while the object
    // still has to be deleted.
    if (m_pBand->m_hWnd) m_pBand->DestroyWindow();
    delete m_pBand;
    m_pBand = nullptr;
}

HWND CMatrixSpliceView::BandWnd() const {
    return m_pBand ? m_pBand->m_hWnd : nullptr;
}

// Has to run before the screens are deleted or replaced, as both the map keys and the records hold
// plain pointers to them. A drag under way is dropped too, because its start number refers to the
// same screens.
void CMatrixSpliceView::ForgetSplites() {
    for (auto& [display, record] : m_splites) delete record;
    m_splites.clear();
    m_bDragging = false;
}

// ---- the drag ----

void CMatrixSpliceView::BeginSpliteDrag(int screen, int x, int y) {
    // Only an offline master stops the drag here; the other results of the check let it go on.
    if (m_wall.CheckWndService(screen, 1) == MD_MATRIX_MASTER_OFFLINE) return;
    if (!m_wall.m_splicerCtrl.HasSplicerInfo()) return;
    {
        CAutoRWMutex guard(&m_wall.m_screensLock, 0);
        if (screen < 1 || screen > static_cast<int>(m_wall.m_screens.size())) return;
        // A screen that is already part of a splice cannot start another. CalcBandSplice applies
        // the same rule to the other screens under the band.
        if (m_wall.m_screens[screen - 1]->IsSpliced()) return;
    }
    m_nDragScreen = screen - 1;
    m_bDragging = true;
    m_dragStart = POINT{x, y};
    // A click without a move leaves no band of an earlier drag behind.
    m_bandRect = RECT{};
    if (!m_wall.m_hWnd) return;
    ::SetCapture(m_wall.m_hWnd);
    RECT clip{};
    ::GetClientRect(m_wall.m_hWnd, &clip);
    // ClipCursor works in screen coordinates, so both corners are converted: a client area of 800
    // by 600 at (100, 50) becomes 100, 50 to 900, 650. The cursor stays confined there until
    // OnLButtonUp lifts the clip.
    POINT corners[2] = {{clip.left, clip.top}, {clip.right, clip.bottom}};
    for (POINT& c : corners) ::ClientToScreen(m_wall.m_hWnd, &c);
    clip = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    ::ClipCursor(&clip);
}

void CMatrixSpliceView::OnMouseMove(POINT client) {
    if (!m_bDragging) return;
    POINT p = client;
    ::ClientToScreen(m_wall.m_hWnd, &p);
    // Minimum and maximum put the corners in order for a drag in any direction: from (500, 400) to
    // (200, 300) the band is 200, 300 to 500, 400. It is stored before the band window is tested,
    // as the splice is worked out from this rectangle.
    m_bandRect = RECT{std::min(m_dragStart.x, p.x), std::min(m_dragStart.y, p.y),
                      std::max(m_dragStart.x, p.x), std::max(m_dragStart.y, p.y)};
    if (!m_pBand || !m_pBand->m_hWnd) return;
    m_pBand->MoveWindow(&m_bandRect);
    m_pBand->ShowWindow(SW_SHOW);
    m_pBand->Invalidate();
}

// The clip and the capture are released before the drag is tested, so the mouse is freed even when
// no drag is running.
void CMatrixSpliceView::OnLButtonUp(POINT client) {
    ::ClipCursor(nullptr);
    if (::GetCapture() == m_wall.m_hWnd) ::ReleaseCapture();
    if (!m_bDragging) return;
    if (m_pBand && m_pBand->m_hWnd) {
        m_pBand->ShowWindow(SW_HIDE);
        // Back to its idle size, so that the next drag does not start with the old band's
        // rectangle.
        m_pBand->MoveWindow(0, 0, 1, 1);
    }
    POINT p = client;
    ::ClientToScreen(m_wall.m_hWnd, &p);
    // The covered screens come from the band of the last mouse move, the end screen from this
    // release point.
    CalcOverLayDispView(p.x, p.y);
    m_bDragging = false;
}

// Copies the screens' rectangles and flags under the lock and decides on the copy, so the lock is
// free again when StartAndMerge asks the splicer and takes it anew.
int CMatrixSpliceView::CalcOverLayDispView(int x, int y) {
    std::vector<BandScreen> screens;
    {
        CAutoRWMutex guard(&m_wall.m_screensLock, 0);
        for (CMatrixScreen* screen : m_wall.m_screens) {
            BandScreen b;
            b.nScreenId = screen->GetScreenId();
            RECT r = screen->GetRect();
            POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
            for (POINT& c : corners) ::ClientToScreen(m_wall.m_hWnd, &c);
            b.rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
            b.bSpliced = screen->IsSpliced();
            screens.push_back(b);
        }
    }
    SpliteScreenParam param;
    // The count of configured screens bounds the start, as the screens beyond it are not shown.
    const int count = std::min(m_wall.m_nScreenCount, static_cast<int>(screens.size()));
    // With 6 screens and 4 configured ones, positions 0 to 3 remain. A negative count is raised to
    // 0 first, as the cast would turn it into a huge size.
    screens.resize(static_cast<size_t>(std::max(count, 0)));
    switch (CalcBandSplice(m_bandRect, m_nDragScreen, screens, POINT{x, y}, param)) {
        case BAND_INVALID:
            return 1;
        case BAND_SPLICE:
            break;
        // Nothing covered and a band over an existing splice both end here; neither is reported as
        // a failure.
        default:
            return 0;
    }
    const int r = StartAndMerge(param, false);
    if (r != 0)
        CLIENT_TRACE(1, ZV_A("**********开始拼接失败,开始屏幕[%d],结束屏幕[%d],错误码[%d]**********"),
                     param.start, param.end, r);
    return r;
}

// ---- merge and restore ----

void CMatrixSpliceView::EraseSelectionFrame() {
    bool visible = false;
    {
        CAutoRWMutex guard(&m_wall.m_screensLock, 0);
        const int s = m_wall.m_nSelScreen;
        // The selection is 1-based, so 0 or a number beyond the wall counts as not visible and
        // nothing is erased.
        visible = s >= 1 && s <= static_cast<int>(m_wall.m_screens.size()) &&
                  m_wall.m_screens[s - 1]->IsWndVisible(m_wall.m_nSelWnd);
    }
    if (visible) m_wall.EraseFocusFrame(m_wall.m_nSelScreen, m_wall.m_nSelWnd);
}

// The numbers are checked before the splicer is asked, and a refusal returns before the wall is
// changed, so a failure leaves nothing to undo. A result of 0 does not prove a merge, since
// MergeScreens skips a display screen that already has a record; InitSplicerInfo therefore asks
// Shows as well.
int CMatrixSpliceView::StartAndMerge(const SpliteScreenParam& param, bool alreadyDone) {
    if (!IsSpliceInRange(param, m_wall.GetScreenCount())) {
        CLIENT_TRACE(1, ZV_A("拼接屏幕编号无效,开始屏幕[%d],结束屏幕[%d],显示屏幕[%d],覆盖屏幕数[%d]"),
                     param.start, param.end, param.show, static_cast<int>(param.hidden.size()));
        return SPLICER_CTRL_FAILED;
    }
    if (!alreadyDone) {
        const int r = m_wall.m_splicerCtrl.DealStartSplite(param);
        if (r != 0) return r;
    }
    // Erased while the screens still have their old rectangles; the merge may hide or resize the
    // selected window.
    EraseSelectionFrame();
    MergeScreens(param);
    m_wall.OnStnClickDispView(param.show + 1, 1);
    return 0;
}

void CMatrixSpliceView::MergeScreens(const SpliteScreenParam& param) {
    CAutoRWMutex guard(&m_wall.m_screensLock, 0);
    const std::vector<CMatrixScreen*>& screens = m_wall.m_screens;
    // Checked again under the lock, as the count that StartAndMerge used was read before it.
    if (!IsSpliceInRange(param, static_cast<int>(screens.size()))) return;
    CMatrixScreen* S = screens[param.start];
    CMatrixScreen* E = screens[param.end];
    CMatrixScreen* D = screens[param.show];
    // A second record for the same display would replace the first pointer without freeing it, and
    // would save the enlarged rectangle as the screen's own.
    if (m_splites.count(D)) return;
    auto* record = new SpliteRecord;
    record->nStart = param.start;
    record->nEnd = param.end;
    record->pDisplay = D;
    for (int index : param.hidden) {
        CMatrixScreen* member = screens[index];
        member->ShowWnds(SW_HIDE);
        member->SetSpliced(true);
        record->members.push_back(member);
    }
    // Has to follow the loop: a full-screen splice lists the display screen among its members, so
    // the loop has just hidden it.
    D->SetSpliced(true);
    D->ShowWnds(SW_SHOW);
    record->savedRect = D->GetRect();
    // Both rectangles are copied before SetRect, as the display may itself be the start or end
    // screen. Start 0, 0 to 400, 300 and end 400, 300 to 800, 600 give a display of 0, 0 to 800,
    // 600.
    const RECT s = S->GetRect(), e = E->GetRect();
    D->SetRect(std::min(s.left, e.left), std::min(s.top, e.top), std::max(s.right, e.right),
               std::max(s.bottom, e.bottom));
    m_splites[D] = record;
}

void CMatrixSpliceView::ReapplySplitesLocked() {
    const std::vector<CMatrixScreen*>& screens = m_wall.m_screens;
    const int count = static_cast<int>(screens.size());
    for (auto& [D, record] : m_splites) {
        // A record whose start or end is no longer on the wall is kept but not laid out.
        if (record->nStart < 0 || record->nStart >= count || record->nEnd < 0 || record->nEnd >= count)
            continue;
        for (CMatrixScreen* member : record->members)
            if (member != D) member->ShowWnds(SW_HIDE);
        // This relies on the layout having just given the display its own rectangle. Without a
        // fresh layout the enlarged one would be saved and the restore would change nothing.
        record->savedRect = D->GetRect();
        const RECT s = screens[record->nStart]->GetRect(), e = screens[record->nEnd]->GetRect();
        D->SetRect(std::min(s.left, e.left), std::min(s.top, e.top), std::max(s.right, e.right),
                   std::max(s.bottom, e.bottom));
    }
}

// The counterpart of MergeScreens: gives back the saved rectangle, shows the members and drops the
// record. It returns 1 and changes nothing when the display screen has no record. The splicer is
// not asked here; SpliteStop does that first.
int CMatrixSpliceView::RestoreScreens(const SpliteScreenParam& param) {
    const int wndNum = m_wall.GetScreenWndNum(param.show + 1);
    CAutoRWMutex guard(&m_wall.m_screensLock, 0);
    if (param.show < 0 || param.show >= static_cast<int>(m_wall.m_screens.size())) return 1;
    CMatrixScreen* D = m_wall.m_screens[param.show];
    auto found = m_splites.find(D);
    if (found == m_splites.end()) return 1;
    SpliteRecord* record = found->second;
    const RECT& r = record->savedRect;
    D->SetRect(r.left, r.top, r.right, r.bottom);
    for (int j = 1; j <= wndNum; ++j)
        if (D->IsWndVisible(j) && D->GetWndState(j) == MATRIX_WND_NONE) D->InvalidateWnd(j);
    D->SetSpliced(false);
    for (CMatrixScreen* member : record->members) {
        member->ShowWnds(SW_SHOW);
        member->SetSpliced(false);
    }
    delete record;
    m_splites.erase(found);
    return 0;
}

// ---- splice operations ----

bool CMatrixSpliceView::Shows(const SpliteScreenParam& param) {
    CAutoRWMutex guard(&m_wall.m_screensLock, 0);
    if (param.show < 0 || param.show >= static_cast<int>(m_wall.m_screens.size())) return false;
    const auto found = m_splites.find(m_wall.m_screens[param.show]);
    // Display, start and end identify a splice; the members are not compared.
    return found != m_splites.end() && found->second->nStart == param.start && found->second->nEnd == param.end;
}

int CMatrixSpliceView::ApplySpliteRecord(const SpliteScreenParam& param, bool alreadyDone) {
    return StartAndMerge(param, alreadyDone);
}

// Rebuilds the request from the record, asks the splicer to stop, and restores the wall only if it
// agreed. The number must be that of the display screen: a merely covered screen is no key of the
// map and gives 1.
int CMatrixSpliceView::SpliteStop(int screen) {
    SpliteScreenParam param;
    {
        CAutoRWMutex guard(&m_wall.m_screensLock, 0);
        if (screen < 1 || screen > static_cast<int>(m_wall.m_screens.size())) return 1;
        CMatrixScreen* D = m_wall.m_screens[screen - 1];
        auto found = m_splites.find(D);
        if (found == m_splites.end()) return 1;
        param.start = found->second->nStart;
        param.end = found->second->nEnd;
        param.show = D->GetScreenId() - 1;
        for (CMatrixScreen* member : found->second->members)
            param.hidden.push_back(member->GetScreenId() - 1);
    }
    // The lock is released by now, so RestoreScreens looks the record up again instead of getting
    // it from here.
    int r = m_wall.m_splicerCtrl.DealStopSplite(param);
    if (r != 0) {
        CLIENT_TRACE(1, ZV_A("**********取消拼接W失败,开始屏幕[%d],结束屏幕[%d],错误码[%d]**********"),
                     param.start, param.end, r);
        return r;
    }
    EraseSelectionFrame();
    r = RestoreScreens(param);
    if (r != 0) {
        CLIENT_TRACE(1, ZV_A("恢复拼接前的屏幕状态失败,开始窗口[%d],结束窗口[%d],错误码[%d]\n"), param.start,
                     param.end, r);
        return r;
    }
    m_wall.OnStnClickDispView(param.show + 1, 1);
    return 0;
}

int CMatrixSpliceView::SpliteFullScreen(int displayIndex) {
    // A full-screen splice covers every screen of the layout, so no other splice may be active.
    if (!m_splites.empty()) {
        const std::wstring text = ZVUtf8ToWide("请先停止所有的拼接屏幕");
        const std::wstring caption = ZVUtf8ToWide("提示");
        ZV_Common_Ui::LibraryMessageBox(m_wall.m_hWnd, text.c_str(), caption.c_str(), MB_OK);
        return 1;
    }
    SpliteScreenParam param;
    // Start values for the search: screen ids 1 to 6 give smallest 1 and largest 6, hence start 0
    // and end 5. An empty layout returns 0 without a splice.
    int smallest = 1000, largest = 0;
    {
        CAutoRWMutex guard(&m_wall.m_layoutLock, 0);
        if (m_wall.m_layout.empty()) return 0;
        for (const SplitScreenCfg& cfg : m_wall.m_layout) {
            smallest = std::min(smallest, cfg.nScreenId);
            largest = std::max(largest, cfg.nScreenId);
            param.hidden.push_back(cfg.nScreenId - 1);
        }
    }
    param.start = smallest - 1;
    param.end = largest - 1;
    param.show = displayIndex;
    const int r = StartAndMerge(param, false);
    if (r != 0)
        CLIENT_TRACE(
            1, ZV_A("**********拼接到全屏失败,开始屏幕[%d],结束屏幕[%d],显示屏幕[%d],错误码[%d]**********"),
            param.start, param.end, displayIndex, r);
    return r;
}

int CMatrixSpliceView::InitSplicerInfo() {
    const int r = m_wall.m_splicerCtrl.InitSplicerCtrl();
    if (r != 0) {
        CLIENT_TRACE(1, ZV_A("初始化拼接模块失败!,错误码[%d]"), r);
        return r;
    }
    std::list<SpliteScreenParam> last;
    m_wall.m_splicerCtrl.GetSpliteList(last);
    if (last.empty()) return 0;
    // Only the splices the wall shows stay active: the operator could stop no other, and the
    // release would store it again for the next session. A repeated one counts once.
    std::list<SpliteScreenParam> shown;
    for (const SpliteScreenParam& param : last) {
        const auto same = [&](const SpliteScreenParam& s) {
            return s.start == param.start && s.end == param.end && s.show == param.show;
        };
        // alreadyDone is true, so the wall is merged without asking the splicer again. If (start
        // 0, end 1, show 0) is remembered twice and (0, 3, 0) once, the first merges, the second
        // is dropped as a repeat, and the third fails Shows because display 0 already runs from 0
        // to 1.
        if (ApplySpliteRecord(param, true) == 0 && Shows(param) &&
            std::none_of(shown.begin(), shown.end(), same)) {
            shown.push_back(param);
        }
    }
    m_wall.m_splicerCtrl.KeepSplites(shown);
    CLIENT_TRACE(1, "%s", ZV_A("同步最后一次拼接结果!"));
    return 0;
}

}  // namespace ZV_Matrix_Moudle
