// The MFC-shaped control classes as the windows of the system use them: subclasses that reflect
// notifications, drag with an image list, check tree items, track rectangles, and the framework's
// tool tips, menus and colour dialog.
#include "ControlTestSupport.h"
#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVAfxCtrl.h"
#include "ZVAfxDlgs.h"
#include "ZVAfxGdi.h"
#include "ZVAfxMenu.h"
#include "ZVAfxTracker.h"

#include <string>
#include <vector>

namespace {

using ctltest::ClickAt;
using ctltest::Pump;
using guitest::GuiTest;

// Lies in the WM_USER range, which is free for private window messages. The list posts it to its
// parent, with the control id in wParam and both rows packed into lParam.
constexpr UINT kRowMoved = WM_USER + 111;

// The framework's tip of the thread: the tool-tip window its top-level window owns.
HWND FindTip(HWND owner) {
    // EnumWindows takes a plain function pointer, so the lambda can capture nothing; the owner to
    // look for and the window found travel through the LPARAM as this struct.
    struct Search {
        HWND owner;
        HWND found;
    } search{owner, nullptr};
    EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            auto* s = reinterpret_cast<Search*>(l);
            wchar_t cls[32] = {};
            GetClassNameW(h, cls, 32);
            if (std::wstring(cls) == TOOLTIPS_CLASSW && GetWindow(h, GW_OWNER) == s->owner) s->found = h;
            // FALSE ends the enumeration at the first match. Without a match `found` stays null,
            // and the IsWindow checks of the tests fail.
            return s->found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A top-level window that keeps the posts and commands it gets.
class CHost : public CWnd {
public:
    BOOL Make(int x, int y, int cx, int cy) {
        return CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_POPUP | WS_VISIBLE, x, y, cx, cy, nullptr,
                        nullptr);
    }
    // What the handlers below saw, for the tests to compare once Pump has delivered the queued
    // messages.
    std::vector<std::pair<UINT, LPARAM>> posts;
    std::vector<UINT> commands;
    std::wstring tipText = L"按钮提示";
    int tipRequests = 0;

protected:
    LRESULT OnRowMoved(WPARAM, LPARAM lParam) {
        posts.emplace_back(kRowMoved, lParam);
        return 0;
    }
    void OnCommandRange(UINT id) { commands.push_back(id); }
    BOOL OnNeedText(UINT, NMHDR* hdr, LRESULT* result) {
        auto* ttt = reinterpret_cast<NMTTDISPINFOW*>(hdr);
        ++tipRequests;
        // szText has 80 places; copying at most 79 characters leaves the last one for the
        // terminator.
        wcsncpy(ttt->szText, tipText.c_str(), 79);
        *result = 0;
        // TRUE tells the framework that the text request is answered, so it looks for no further
        // handler.
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

// The tip range runs from 0 to 0xFFFF because a text request carries the id of the tool it is for,
// and one handler is to answer for whatever child the mouse rests on.
BEGIN_MESSAGE_MAP(CHost, CWnd)
ON_MESSAGE(kRowMoved, &CHost::OnRowMoved)
ON_COMMAND_RANGE(32000, 33000, &CHost::OnCommandRange)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CHost::OnNeedText)
END_MESSAGE_MAP()

// A list that reports row drags to its parent, as the tour editors' list does: the drag starts on
// the list's own LVN_BEGINDRAG, follows with the capture and a drag image, and posts on release.
class CRowDragList : public CListCtrl {
public:
    CImageList images;
    // `source` is the row the drag began on and stays fixed; `target` follows the mouse and is -1
    // while it is over no row. OnLButtonUp compares the two.
    int source = -1, target = -1;
    bool dragging = false;
    int hotAtRelease = -1;

protected:
    void OnBeginDrag(NMHDR* hdr, LRESULT* result) {
        const auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
        source = target = nm->iItem;
        dragging = true;
        // With the capture, moves and the release reach the list even when the mouse has left it;
        // otherwise the drag could be left without an end.
        SetCapture();
        // (16, 16) is the hot spot, the middle of a 32 x 32 image, so the picture hangs centred on
        // the cursor.
        images.BeginDrag(0, CPoint(16, 16));
        CPoint pt;
        ::GetCursorPos(&pt);
        // With a null window the drag image belongs to the whole screen, so its positions are
        // screen coordinates here and in DragMove.
        CImageList::DragEnter(nullptr, pt);
        *result = 0;
    }
    void OnMouseMove(UINT flags, CPoint point) {
        if (!dragging) {
            CListCtrl::OnMouseMove(flags, point);
            return;
        }
        // A copy, because two systems are needed: the drag image moves in screen coordinates,
        // while HitTest below wants the client point.
        CPoint screen = point;
        ClientToScreen(&screen);
        CImageList::DragMove(screen);
        const int row = HitTest(point);
        // The states are touched only when the row changes. The old row loses its highlight first,
        // then the new one gets it; off the rows HitTest gives -1, which clears the old row and
        // leaves no target.
        if (row != target) {
            if (target >= 0) SetItemState(target, 0, LVIS_SELECTED | LVIS_FOCUSED);
            if (row >= 0) {
                SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                SetHotItem(row);
            }
            target = row;
        }
    }
    void OnLButtonUp(UINT flags, CPoint point) {
        if (!dragging) {
            CListCtrl::OnLButtonUp(flags, point);
            return;
        }
        // The flag is cleared before the capture is given up, so a later mouse message is treated
        // as an ordinary one again. The base class does not see the release that ends a drag.
        dragging = false;
        ::ReleaseCapture();
        CImageList::DragLeave(nullptr);
        CImageList::EndDrag();
        hotAtRelease = GetHotItem();
        // A release on the starting row or off the rows posts nothing. Otherwise the target goes
        // into the high word and the source into the low one: from row 1 to row 4 gives (4 << 16)
        // | 1 = 262145. As a posted message it arrives at the next pump, after this handler has
        // returned.
        if (target >= 0 && target != source)
            GetParent()->PostMessage(kRowMoved, GetDlgCtrlID(), (target << 16) | (source & 0xFFFF));
    }
    DECLARE_MESSAGE_MAP()
};

// A list view sends LVN_BEGINDRAG to its parent; the reflection entry lets the list handle it
// itself, so the parent needs no code for the drag.
BEGIN_MESSAGE_MAP(CRowDragList, CListCtrl)
ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CRowDragList::OnBeginDrag)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

class AfxControls : public GuiTest {};

// A list that colours itself by reflected custom draw: a row's background by a table of rows, and
// the cells of its colour column filled with the colour their text names (an empty text means
// white and becomes "16777215").
class CColourList : public CListCtrl {
public:
    int colouredRow = 1;
    COLORREF rowColour = RGB(255, 255, 0);

protected:
    // Custom draw comes in stages, and the result of one asks for the next: the list's prepaint
    // asks for the items, an item's prepaint sets its colours and asks for the subitems, and the
    // subitem stage paints column 1 itself. Without those answers the control would not send the
    // later stages.
    void OnCustomDraw(NMHDR* hdr, LRESULT* result) {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
        *result = CDRF_DODEFAULT;
        switch (cd->nmcd.dwDrawStage) {
            case CDDS_PREPAINT:
                *result = CDRF_NOTIFYITEMDRAW;
                break;
            case CDDS_ITEMPREPAINT:
                cd->clrText = RGB(0, 0, 0);
                cd->clrTextBk =
                    static_cast<int>(cd->nmcd.dwItemSpec) == colouredRow ? rowColour : RGB(255, 255, 255);
                *result = CDRF_NOTIFYSUBITEMDRAW;
                break;
            case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
                // Other columns leave with the CDRF_DODEFAULT set at the top, so the control draws
                // them with the row's colours.
                if (cd->iSubItem != 1) break;
                const int row = static_cast<int>(cd->nmcd.dwItemSpec);
                CString text = GetItemText(row, 1);
                // 16777215 is 0xFFFFFF, white. The value is written back into the cell, so
                // painting changes the list's data; the test reads it there afterwards.
                if (text.IsEmpty()) {
                    SetItemText(row, 1, L"16777215");
                    text = L"16777215";
                }
                // The text is a decimal COLORREF, with red in the lowest byte: 255 is pure red and
                // 65280 (0xFF00) pure green.
                const COLORREF colour = static_cast<COLORREF>(wcstoul(text.GetString(), nullptr, 10));
                CRect cell;
                GetSubItemRect(row, 1, LVIR_BOUNDS, cell);
                HBRUSH b = ::CreateSolidBrush(colour);
                // The fill stays a little inside the cell, so the background remains as a frame
                // around the colour. CDRF_SKIPDEFAULT below then keeps the control from drawing
                // the number over it.
                CRect inner(cell.left + 2, cell.top + 1, cell.right - 1, cell.bottom - 2);
                ::FillRect(cd->nmcd.hdc, &inner, b);
                ::DeleteObject(b);
                *result = CDRF_SKIPDEFAULT;
                break;
            }
            default:
                break;
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CColourList, CListCtrl)
ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CColourList::OnCustomDraw)
END_MESSAGE_MAP()

TEST_F(AfxControls, RowDragWithTheDragImagePostsSourceAndTarget) {
    CHost host;
    ASSERT_TRUE(host.Make(100, 100, 400, 300));
    // Declared after its parent, so it is destroyed first, while the host window still exists.
    CRowDragList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(10, 10, 310, 250), &host, 1166));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    list.InsertColumn(0, L"通道名称", LVCFMT_LEFT, 260);
    for (int i = 0; i < 6; ++i) list.InsertItem(i, (L"通道" + std::to_wstring(i)).c_str());
    // The image size has to fit the hot spot (16, 16) that OnBeginDrag uses; the position checks
    // below count on the same 16.
    ASSERT_TRUE(list.images.Create(32, 32, ILC_COLOR32 | ILC_MASK, 3, 1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.images.Add(::LoadIconW(nullptr, IDI_APPLICATION)), i);
    CRect r1, r4;
    list.GetItemRect(1, &r1, LVIR_BOUNDS);
    list.GetItemRect(4, &r4, LVIR_BOUNDS);
    ctltest::PressAt(list.m_hWnd, 30, r1.CenterPoint().y);
    // The press alone starts no drag: the mouse has to leave the small drag rectangle around the
    // press point, and 12 pixels are enough for that.
    ctltest::MoveTo(list.m_hWnd, 30, r1.CenterPoint().y + 12);
    Pump();
    ASSERT_TRUE(list.dragging) << "LVN_BEGINDRAG reached the list's own map";
    POINT at{};
    HWND dragWindow = ZVGui_GetDragImageWindow(&at);
    ASSERT_TRUE(IsWindow(dragWindow)) << "the drag image shows above the windows";
    const POINT cursor = ctltest::ScreenOf(list.m_hWnd, 30, r1.CenterPoint().y + 12);
    // The window's corner is the cursor minus the hot spot, 16 pixels up and to the left.
    EXPECT_EQ(at.x, cursor.x - 16);
    EXPECT_EQ(at.y, cursor.y - 16);
    EXPECT_EQ(GetWindowLongW(dragWindow, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST),
              static_cast<LONG>(WS_EX_TOPMOST));
    // The mouse passes through the drag image to the list below it.
    ctltest::MoveTo(list.m_hWnd, 30, r4.CenterPoint().y);
    Pump();
    EXPECT_EQ(list.target, 4);
    ZVGui_GetDragImageWindow(&at);
    EXPECT_EQ(at.y, ctltest::ScreenOf(list.m_hWnd, 30, r4.CenterPoint().y).y - 16);
    ctltest::ReleaseAt(list.m_hWnd, 30, r4.CenterPoint().y);
    Pump();
    // DragLeave and EndDrag in the release handler must have taken the image away.
    EXPECT_EQ(ZVGui_GetDragImageWindow(nullptr), nullptr);
    EXPECT_EQ(list.hotAtRelease, 4);
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(host.posts[0].second, (4 << 16) | 1);
    // Row 1 was selected by the press and cleared again by OnMouseMove, so row 4 is the first
    // selected row.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 4);
    POSITION pos = list.GetFirstSelectedItemPosition();
    ASSERT_NE(pos, nullptr);
    // GetNextSelectedItem returns the row and moves `pos` on; null afterwards proves that no
    // second row is selected.
    EXPECT_EQ(list.GetNextSelectedItem(pos), 4);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(list.GetItemText(4, 0), CString(L"通道4"));
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 1);
}

// A tree whose check boxes spread down to the descendants and up to the ancestors, as the shared
// check tree does; its own click handling and its tips over item labels.
class CCheckTree : public CTreeCtrl {
public:
    // OnLButtonDown fills in the item and the hit flags, and OnClick reads the flags later in the
    // same click.
    HTREEITEM lastItem = nullptr;
    UINT lastFlags = 0;
    int clicksSeen = 0;

    // The state is the index of the state image: 0 means no check box, 1 unchecked, 2 mixed and 3
    // checked. The item itself is set first, because SetParentCheck reads it again among its
    // siblings.
    void SetCheckState(int state, HTREEITEM item) {
        SetItemState(item, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK);
        if (state != 0) {
            SetChildCheck(item, state);
            SetParentCheck(item, state);
        }
    }
    void SetChildCheck(HTREEITEM item, int state) {
        // Visits the whole subtree. The state image index sits from bit 12 up, hence the shift by
        // 12; a child without a box (index 0) keeps its state, but its own children are still
        // reached.
        for (HTREEITEM c = GetChildItem(item); c; c = GetNextSiblingItem(c)) {
            if (GetItemState(c, TVIS_STATEIMAGEMASK) >> 12)
                SetItemState(c, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK);
            SetChildCheck(c, state);
        }
    }
    void SetParentCheck(HTREEITEM item, int state) {
        // Climbs one level per pass: `item` becomes the parent just handled, and its siblings are
        // compared next. The climb goes on as long as the siblings with a box agree with `state`;
        // those without one are ignored.
        for (HTREEITEM p = GetParentItem(item); p; item = p, p = GetParentItem(item)) {
            bool same = true;
            for (HTREEITEM s = GetChildItem(p); s; s = GetNextSiblingItem(s)) {
                const int st = static_cast<int>(GetItemState(s, TVIS_STATEIMAGEMASK) >> 12);
                if (st != 0 && st != state) same = false;
            }
            if (!same) {
                // GetParentItem(item) is p itself, so the mixed state goes to p and to the
                // ancestors above it that have a box. Higher levels need no comparison, since a
                // mixed child already makes them mixed.
                for (HTREEITEM a = GetParentItem(item); a; a = GetParentItem(a)) {
                    if (GetItemState(a, TVIS_STATEIMAGEMASK) >> 12)
                        SetItemState(a, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
                }
                return;
            }
            if (GetItemState(p, TVIS_STATEIMAGEMASK) >> 12)
                SetItemState(p, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK);
        }
    }
    INT_PTR OnToolHitTest(CPoint point, TTTOOLINFOW* pTI) const override {
        UINT flags = 0;
        HTREEITEM item = HitTest(point, &flags);
        // Over the icon, the check box or empty space the base class decides; the label tips
        // belong to the label text alone.
        if (!item || !(flags & TVHT_ONITEMLABEL)) return CTreeCtrl::OnToolHitTest(point, pTI);
        GetItemRect(item, &pTI->rect, TRUE);
        pTI->hwnd = m_hWnd;
        // The item handle serves as the tool's id, so moving to another label counts as another
        // tool. The text callback makes the tip ask with TTN_NEEDTEXTW, and OnNeedText turns the
        // id back into the item.
        pTI->uId = reinterpret_cast<UINT_PTR>(item);
        pTI->lpszText = LPSTR_TEXTCALLBACKW;
        return reinterpret_cast<INT_PTR>(item);
    }

protected:
    void OnLButtonDown(UINT flags, CPoint point) {
        HTREEITEM item = HitTest(point, &lastFlags);
        if (item) {
            lastItem = item;
            SelectItem(item);
            // A checked box (3) becomes unchecked (1); an unchecked or mixed one becomes checked
            // (3).
            if (lastFlags & TVHT_ONITEMSTATEICON)
                SetCheckState((GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) == 3 ? 1 : 3, item);
        }
        CTreeCtrl::OnLButtonDown(flags, point);
    }
    // A non-zero answer stops the control's own handling of the click. On the state icon that
    // would be a second toggle after the one in OnLButtonDown.
    void OnClick(NMHDR*, LRESULT* result) {
        ++clicksSeen;
        *result = (lastFlags & TVHT_ONITEMSTATEICON) ? 1 : 0;
    }
    BOOL OnNeedText(UINT, NMHDR* hdr, LRESULT* result) {
        auto* ttt = reinterpret_cast<NMTTDISPINFOW*>(hdr);
        // An id equal to the tree's window handle names the window, not an item, and must not be
        // read as an HTREEITEM.
        if (hdr->idFrom == reinterpret_cast<UINT_PTR>(m_hWnd)) return FALSE;
        const CStringW text = GetItemText(reinterpret_cast<HTREEITEM>(hdr->idFrom));
        wcsncpy(ttt->szText, text.GetString(), 79);
        *result = 0;
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CCheckTree, CTreeCtrl)
ON_WM_LBUTTONDOWN()
ON_NOTIFY_REFLECT(NM_CLICK, &CCheckTree::OnClick)
ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CCheckTree::OnNeedText)
END_MESSAGE_MAP()

TEST_F(AfxControls, CheckTreeStateIconsSpreadAndItsTipsShowTheLabel) {
    CHost host;
    ASSERT_TRUE(host.Make(100, 100, 400, 300));
    SetActiveWindow(host.m_hWnd);
    CCheckTree tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                TVS_CHECKBOXES | TVS_SHOWSELALWAYS,
                            CRect(10, 10, 300, 250), &host, 1168));
    tree.SetItemHeight(20);
    EXPECT_EQ(tree.GetItemHeight(), 20);
    HTREEITEM area = tree.InsertItem(L"区域");
    HTREEITEM dev = tree.InsertItem(L"设备", area);
    HTREEITEM ch1 = tree.InsertItem(L"通道1", dev);
    HTREEITEM ch2 = tree.InsertItem(L"通道2", dev);
    HTREEITEM other = tree.InsertItem(L"其他", area);
    // GetItemRect gives no rectangle for an item under a collapsed parent, so both levels are
    // opened before clickBox measures the labels.
    tree.Expand(area, TVE_EXPAND);
    tree.Expand(dev, TVE_EXPAND);
    auto check = [&](HTREEITEM h) {
        return static_cast<int>(tree.GetItemState(h, TVIS_STATEIMAGEMASK) >> 12);
    };
    // A click on a state icon checks the item, its children, and the parent when all siblings agree.
    auto clickBox = [&](HTREEITEM h) {
        CRect label;
        tree.GetItemRect(h, &label, TRUE);
        // A second on the test's clock separates the clicks; closer together, two of them could
        // count as a double click and miss OnLButtonDown.
        ZVWin32_AdvanceClock(1000);
        // The state icon lies directly left of the label, so 4 pixels before the label's left edge
        // hit the box.
        ClickAt(tree.m_hWnd, label.left - 4, label.CenterPoint().y);
        Pump();
    };
    clickBox(dev);
    EXPECT_EQ(check(dev), 3);
    EXPECT_EQ(check(ch1), 3);
    EXPECT_EQ(check(ch2), 3);
    EXPECT_EQ(check(area), 2) << "a sibling differs: the ancestors show the mixed state";
    EXPECT_EQ(tree.clicksSeen, 1);
    clickBox(other);
    EXPECT_EQ(check(area), 3) << "all children checked: the parent follows";
    // ch1 goes from 3 to 1 while ch2 stays at 3. The siblings differ below dev, so dev and area
    // both turn to 2.
    clickBox(ch1);
    EXPECT_EQ(check(ch1), 1) << "a checked box unchecks, once (NM_CLICK answered 1)";
    EXPECT_EQ(check(dev), 2);
    EXPECT_EQ(check(area), 2);
    EXPECT_EQ(tree.lastItem, ch1);
    EXPECT_EQ(tree.GetSelectedItem(), ch1);
    EXPECT_FALSE(tree.GetCheck(ch1));
    // The base class's own call changes this one item; it does not go through SetCheckState, so
    // nothing spreads to dev or area.
    tree.SetCheck(ch1, TRUE);
    EXPECT_TRUE(tree.GetCheck(ch1));

    // Tips of the framework over item labels: the tree answers with the label.
    tree.EnableToolTips(TRUE);
    CRect label;
    tree.GetItemRect(ch2, &label, TRUE);
    ctltest::MoveTo(tree.m_hWnd, label.left + 3, label.CenterPoint().y);
    Pump();
    ZVWin32_AdvanceClock(500);
    Pump();
    // The tip belongs to the top-level host, not to the tree, although the tree supplied the tool
    // and the text.
    HWND tip = FindTip(host.m_hWnd);
    ASSERT_TRUE(IsWindow(tip));
    EXPECT_TRUE(IsWindowVisible(tip));
    wchar_t text[64] = {};
    GetWindowTextW(tip, text, 64);
    EXPECT_EQ(std::wstring(text), L"通道2");
    // Off the labels the tip goes.
    ctltest::MoveTo(tree.m_hWnd, 280, 230);
    // The point (280, 230) is still inside the tree but below its five rows, which end at 5 x 20 =
    // 100 pixels at most.
    Pump();
    EXPECT_FALSE(IsWindowVisible(tip));
}

TEST_F(AfxControls, FrameworkTipsOverChildWindowsAskTheirParent) {
    CHost host;
    ASSERT_TRUE(host.Make(100, 100, 400, 300));
    SetActiveWindow(host.m_hWnd);
    CButton button;
    ASSERT_TRUE(button.Create(L"OK", WS_CHILD | WS_VISIBLE, CRect(20, 20, 100, 50), &host, 1267));
    // The tips are enabled on the parent: the button is the tool, and the host is asked for the
    // text.
    host.EnableToolTips(TRUE);
    ctltest::MoveTo(button.m_hWnd, 10, 10);
    Pump();
    // 499 ms and then 1 ms more pin the delay to exactly 500 ms. The tip window exists before that
    // but stays hidden.
    ZVWin32_AdvanceClock(499);
    Pump();
    HWND tip = FindTip(host.m_hWnd);
    ASSERT_TRUE(IsWindow(tip));
    EXPECT_FALSE(IsWindowVisible(tip));
    ZVWin32_AdvanceClock(1);
    Pump();
    EXPECT_TRUE(IsWindowVisible(tip));
    // The text is asked for once per showing, not again on each pump.
    EXPECT_EQ(host.tipRequests, 1);
    wchar_t text[64] = {};
    GetWindowTextW(tip, text, 64);
    EXPECT_EQ(std::wstring(text), L"按钮提示");
    ctltest::MoveTo(host.m_hWnd, 300, 250);
    Pump();
    EXPECT_FALSE(IsWindowVisible(tip)) << "hidden on leave";
}

// An owner-drawn button paints through DrawItem with its state.
class COwnerButton : public CButton {
public:
    std::vector<UINT> states;
    void DrawItem(LPDRAWITEMSTRUCT dis) override { states.push_back(dis->itemState); }
};

TEST_F(AfxControls, OwnerDrawnButtonDrawsWithItsState) {
    CHost host;
    ASSERT_TRUE(host.Make(100, 100, 300, 200));
    COwnerButton button;
    // A button with BS_OWNERDRAW sends WM_DRAWITEM to its parent; the framework passes it back to
    // the button, where DrawItem records the state.
    ASSERT_TRUE(button.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 90, 40), &host, 1));
    // UpdateWindow paints at once if a part is invalid, so `states` is filled before the checks
    // read it.
    button.UpdateWindow();
    ASSERT_FALSE(button.states.empty());
    EXPECT_EQ(button.states.back(), 0u);
    ctltest::PressAt(button.m_hWnd, 5, 5);
    Pump();
    button.UpdateWindow();
    EXPECT_EQ(button.states.back(), ODS_SELECTED | ODS_FOCUS);
    ctltest::ReleaseAt(button.m_hWnd, 5, 5);
    Pump();
    button.EnableWindow(FALSE);
    button.UpdateWindow();
    // The single bit is compared, because the button may keep others, such as the focus left by
    // the press.
    EXPECT_EQ(button.states.back() & ODS_DISABLED, ODS_DISABLED);
}

// A slider whose thumb jumps to the clicked point, as the playback panes' slider does.
class CJumpSlider : public CSliderCtrl {
public:
    int dragging = 0;

protected:
    // Maps the point to the range by its share of the channel's width. The integer division cuts
    // off: with a range of 0 to 100 and a channel of 200 pixels, 101 pixels from its left edge
    // still give 50.
    int PosAt(CPoint point) {
        CRect channel;
        GetChannelRect(&channel);
        return (point.x - channel.left) * (GetRangeMax() - GetRangeMin()) / (channel.right - channel.left);
    }
    void OnLButtonDown(UINT flags, CPoint point) {
        // The base class goes first, since its own reaction to a press on the channel may move the
        // thumb by a page; SetPos then has the last word.
        CSliderCtrl::OnLButtonDown(flags, point);
        dragging = 1;
        SetPos(PosAt(point));
    }
    void OnLButtonUp(UINT flags, CPoint point) {
        // Set before the base class is called: that call sends NM_RELEASEDCAPTURE, and the owner
        // reads the position during the notification.
        SetPos(PosAt(point));
        dragging = 0;
        CSliderCtrl::OnLButtonUp(flags, point);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CJumpSlider, CSliderCtrl)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

class CSliderHost : public CHost {
public:
    std::vector<int> releasedAt;
    CJumpSlider* slider = nullptr;

protected:
    // Reads the position while the notification runs, so it records what an owner would see at
    // that moment. `slider` has to be set before the first release.
    void OnReleased(NMHDR*, LRESULT*) { releasedAt.push_back(slider->GetPos()); }
    DECLARE_MESSAGE_MAP()
};

// 1106 must be the id the slider is created with. Messages without an entry here go on to CHost's
// map.
BEGIN_MESSAGE_MAP(CSliderHost, CHost)
ON_NOTIFY(NM_RELEASEDCAPTURE, 1106, &CSliderHost::OnReleased)
END_MESSAGE_MAP()

TEST_F(AfxControls, JumpSliderSetsThePositionAtThePressAndTheOwnerSeesIt) {
    CSliderHost host;
    ASSERT_TRUE(host.Make(100, 100, 400, 200));
    CJumpSlider slider;
    host.slider = &slider;
    ASSERT_TRUE(
        slider.Create(WS_CHILD | WS_VISIBLE | TBS_BOTH | TBS_NOTICKS, CRect(0, 100, 300, 120), &host, 1106));
    slider.SetRange(0, 100);
    CRect channel;
    slider.GetChannelRect(&channel);
    const int mid = channel.left + channel.Width() / 2;
    ctltest::PressAt(slider.m_hWnd, mid, 10);
    Pump();
    EXPECT_EQ(slider.GetPos(), 50) << "a press in the middle of the channel sets 50 at once";
    EXPECT_EQ(slider.dragging, 1);
    // Adding 99 rounds the pixel up, because PosAt rounds down. With a channel of 203 pixels, 162
    // pixels would give 79, while the rounded-up 163 give 80.
    const int at80 = channel.left + (channel.Width() * 80 + 99) / 100;
    ctltest::ReleaseAt(slider.m_hWnd, at80, 10);
    Pump();
    EXPECT_EQ(slider.dragging, 0);
    ASSERT_EQ(host.releasedAt.size(), 1u);
    EXPECT_EQ(host.releasedAt[0], 80) << "NM_RELEASEDCAPTURE finds the thumb at the release point";
}

TEST_F(AfxControls, ComboEditDateAndTimeWrappersTakeBothWidths) {
    CHost host;
    ASSERT_TRUE(host.Make(100, 100, 400, 300));
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 160, 210), &host, 1034));
    EXPECT_EQ(combo.AddString(L"屏幕1"), 0);
    // The literal is split before the 2, which would otherwise be read as a further digit of the
    // hex escape \xBB.
    EXPECT_EQ(combo.AddString("\xC6\xC1\xC4\xBB"
                              "2"),
              1);  // 屏幕2 in GBK
    combo.SetItemData(1, 42);
    EXPECT_EQ(combo.GetCurSel(), -1);
    // GetItemData returns an unsigned, pointer-sized value; the cast to int makes its error answer
    // comparable with -1.
    EXPECT_EQ(static_cast<int>(combo.GetItemData(combo.GetCurSel())), -1) << "no selection answers -1";
    // -1 starts the search at the first entry; the answer is the index of the match, which is now
    // selected.
    EXPECT_EQ(combo.SelectString(-1, L"屏幕2"), 1);
    CStringW w;
    CStringA a;
    combo.GetLBText(1, w);
    combo.GetLBText(1, a);
    EXPECT_EQ(w, CStringW(L"屏幕2"));
    EXPECT_EQ(a, CStringA("\xC6\xC1\xC4\xBB"
                          "2"));
    EXPECT_EQ(combo.GetItemData(combo.GetCurSel()), 42u);
    combo.ShowDropDown(TRUE);
    EXPECT_TRUE(combo.GetDroppedState());
    combo.ShowDropDown(FALSE);

    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(10, 40, 160, 90), &host, 1027));
    edit.SetWindowText(L"第一行\r\n第二行");
    EXPECT_EQ(edit.GetLineCount(), 2);
    // The first line has 3 characters and its line end \r\n 2, so the second starts at index 5.
    // LineLength below takes such a character index, not a line number.
    EXPECT_EQ(edit.LineIndex(1), 5);
    EXPECT_EQ(edit.LineLength(5), 3);
    // From 0 to -1 selects the whole text, so ReplaceSel leaves nothing of the old two lines.
    edit.SetSel(0, -1);
    edit.ReplaceSel("abc");
    CStringW text;
    edit.GetWindowText(text);
    EXPECT_EQ(text, CStringW(L"abc"));

    CDateTimeCtrl time;
    ASSERT_TRUE(time.Create(WS_CHILD | WS_VISIBLE | DTS_TIMEFORMAT, CRect(10, 100, 130, 122), &host, 4662));
    time.SetFormat("HH:mm:ss");
    // The fields are year, month, day of week, day, hour, minute, second and milliseconds, so the
    // time is 08:05:09 on 7 May 2013.
    SYSTEMTIME st{2013, 5, 0, 7, 8, 5, 9, 0};
    EXPECT_TRUE(time.SetTime(&st));
    CStringW shown;
    time.GetWindowText(shown);
    EXPECT_EQ(shown, CStringW(L"08:05:09"));
    SYSTEMTIME back{};
    EXPECT_EQ(time.GetTime(&back), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(back.wMinute, 5);
}

class CMenuHost : public CHost {};

TEST_F(AfxControls, MenusLoadTrackAndTheCommandReachesTheMessageMap) {
    static const ZVMENUITEMTEMPLATE items[] = {
        {MF_STRING, 32775, L"关闭视频", nullptr, 0},
        {MF_STRING, 32777, L"抓图", nullptr, 0},
    };
    static const ZVMENUITEMTEMPLATE bar[] = {{MF_POPUP, 0, L"MENU_MATRIXDISP", items, 2}};
    ASSERT_TRUE(ZVGui_RegisterMenuTemplate(ZVGuiThisModule(), 146, bar, 1));
    CHost host;
    ASSERT_TRUE(host.Make(100, 100, 300, 200));
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(146));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup, menu.GetSubMenu(0)) << "one temporary object per handle";
    // With the first entry greyed, the script below has to pass over it and choose 32777.
    popup->EnableMenuItem(32775, MF_BYCOMMAND | MF_GRAYED);
    struct Pick {
        // Stands in for the user: it is called while the menu is open and returns the id of the
        // first entry that is not greyed, or 0 for no choice.
        static int CALLBACK Run(const ZVGuiModalInfo* info, void*) {
            for (int i = 0; i < info->itemCount; ++i) {
                if (!(info->items[i].flags & MF_GRAYED)) return static_cast<int>(info->items[i].id);
            }
            return 0;
        }
    };
    ZVGui_SetModalScript(&Pick::Run, nullptr);
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_LEFTBUTTON, 200, 150, &host));
    // The chosen command reaches the host through the message queue, so it has to be pumped before
    // `commands` is compared.
    Pump();
    // Removed again, so that it cannot answer a menu or dialog of a later test.
    ZVGui_SetModalScript(nullptr, nullptr);
    EXPECT_EQ(host.commands, (std::vector<UINT>{32777}));
    CStringW name;
    popup->GetMenuString(32777, name, MF_BYCOMMAND);
    EXPECT_EQ(name, CStringW(L"抓图"));
    // The handle is copied first, because the popup object should not be used once its menu is
    // gone. Destroying the bar destroys its submenus too, which IsMenu confirms.
    const HMENU h = popup->m_hMenu;
    menu.DestroyMenu();
    EXPECT_FALSE(IsMenu(h));
}

TEST_F(AfxControls, ImageListTakesMaskedBitmapsAndDrawsIntoADc) {
    // A strip of two 8 x 8 images on a magenta key: a green square, then a blue one.
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
    CBitmap strip;
    ASSERT_TRUE(strip.CreateCompatibleBitmap(&mem, 16, 8));
    CBitmap* old = mem.SelectObject(&strip);
    mem.FillSolidRect(0, 0, 16, 8, RGB(255, 0, 255));
    mem.FillSolidRect(2, 2, 4, 4, RGB(0, 200, 0));
    mem.FillSolidRect(10, 2, 4, 4, RGB(0, 0, 200));
    // A bitmap can be selected into one device context at a time, so the strip is taken out before
    // the image list reads it.
    mem.SelectObject(old);
    CImageList images;
    ASSERT_TRUE(images.Create(8, 8, ILC_COLOR32 | ILC_MASK, 2, 2));
    // Add returns the index of the first new image; the 16 pixels of width make two images of 8.
    EXPECT_EQ(images.Add(&strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(images.GetImageCount(), 2);

    CBitmap canvas;
    ASSERT_TRUE(canvas.CreateCompatibleBitmap(&mem, 20, 10));
    old = mem.SelectObject(&canvas);
    mem.FillSolidRect(0, 0, 20, 10, RGB(255, 255, 255));
    EXPECT_TRUE(images.Draw(&mem, 0, CPoint(0, 0), ILD_TRANSPARENT));
    EXPECT_TRUE(images.Draw(&mem, 1, CPoint(10, 0), ILD_NORMAL));
    EXPECT_EQ(mem.GetPixel(3, 3), RGB(0, 200, 0));
    EXPECT_EQ(mem.GetPixel(0, 0), RGB(255, 255, 255)) << "the key colour is transparent";
    // In the second image the square covers 2 to 5, so drawn at x = 10 it covers 12 to 15, and 13
    // lies inside.
    EXPECT_EQ(mem.GetPixel(13, 3), RGB(0, 0, 200));
    EXPECT_EQ(mem.GetPixel(10, 0), RGB(255, 255, 255));
    // Selected images are blended with the highlight colour.
    EXPECT_TRUE(images.Draw(&mem, 1, CPoint(10, 0), ILD_SELECTED));
    EXPECT_NE(mem.GetPixel(13, 3), RGB(0, 0, 200));
    // The canvas is destroyed before the context, and a bitmap that is still selected cannot be
    // deleted.
    mem.SelectObject(old);
}

TEST_F(AfxControls, ReflectedCustomDrawColoursRowsAndFillsColourCells) {
    CHost host;
    ASSERT_TRUE(host.Make(100, 100, 300, 200));
    CColourList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 280, 180), &host, 1200));
    list.InsertColumn(0, L"Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, L"Colour", LVCFMT_LEFT, 80);
    list.InsertItem(0, L"red");
    list.SetItemText(0, 1, L"255");  // RGB(255, 0, 0)
    list.InsertItem(1, L"yellow row");
    list.SetItemText(1, 1, L"65280");  // RGB(0, 255, 0)
    list.InsertItem(2, L"empty");
    // Paints now, so the pixels can be read back and the empty cell of the third row has been
    // filled in.
    list.UpdateWindow();
    CRect name0, cell0, cell1, cell2, name1;
    list.GetSubItemRect(0, 1, LVIR_BOUNDS, cell0);
    list.GetSubItemRect(1, 1, LVIR_BOUNDS, cell1);
    list.GetSubItemRect(2, 1, LVIR_BOUNDS, cell2);
    list.GetItemRect(1, name1, LVIR_LABEL);
    HDC dc = ::GetDC(list.m_hWnd);
    EXPECT_EQ(::GetPixel(dc, cell0.CenterPoint().x, cell0.CenterPoint().y), RGB(255, 0, 0));
    EXPECT_EQ(::GetPixel(dc, cell1.CenterPoint().x, cell1.CenterPoint().y), RGB(0, 255, 0));
    EXPECT_EQ(::GetPixel(dc, cell2.CenterPoint().x, cell2.CenterPoint().y), RGB(255, 255, 255));
    // Close to the right edge and the top of the label, where no text covers the background.
    EXPECT_EQ(::GetPixel(dc, name1.right - 2, name1.top + 1), RGB(255, 255, 0)) << "the row's background";
    ::ReleaseDC(list.m_hWnd, dc);
    EXPECT_EQ(list.GetItemText(2, 1), CString(L"16777215"));
}

TEST_F(AfxControls, ColourDialogDefaultsToOkWithItsInitialColour) {
    CColorDialog dlg(RGB(43, 181, 255));
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetColor(), RGB(43, 181, 255));
    // Without an initial colour the dialog starts from black.
    CColorDialog black;
    EXPECT_EQ(black.DoModal(), IDOK);
    EXPECT_EQ(black.GetColor(), RGB(0, 0, 0));
}

TEST_F(AfxControls, FontDialogStartsFromItsFontAndAnswersInBothWidths) {
    LOGFONTW lf{};
    lf.lfHeight = -16;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = TRUE;
    ZVSetFaceName(&lf, L"微软雅黑");
    CFontDialog dlg(&lf, CF_EFFECTS | CF_SCREENFONTS);
    dlg.m_cf.rgbColors = RGB(0, 128, 255);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.GetFaceName(), CString(L"微软雅黑"));
    // The size is in tenths of a point: 16 pixels at 96 dpi are 16 x 72 / 96 = 12 points, so 120.
    EXPECT_EQ(dlg.GetSize(), 120);
    EXPECT_EQ(dlg.GetColor(), RGB(0, 128, 255));
    EXPECT_TRUE(dlg.IsBold());
    EXPECT_TRUE(dlg.IsItalic());
    EXPECT_FALSE(dlg.IsUnderline());
    LOGFONTA a{};
    dlg.GetCurrentFont(&a);
    EXPECT_EQ(a.lfHeight, -16);
    // The narrow structure holds the face name in the ANSI code page; the round trip through
    // CStringA must give the same characters back.
    EXPECT_EQ(CString(CStringA(a.lfFaceName)), CString(L"微软雅黑"));
    // Without a font it starts from the default GUI font.
    CFontDialog plain;
    EXPECT_EQ(plain.DoModal(), IDOK);
    LOGFONTW gui{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(gui), &gui);
    LOGFONTW got{};
    plain.GetCurrentFont(&got);
    EXPECT_EQ(got.lfHeight, gui.lfHeight);
    EXPECT_EQ(plain.GetFaceName(), CString(L"MS Shell Dlg"));
}

// A window whose press runs a tracker over its rectangle, as the picture viewer's text box does.
class CTrackerWnd : public CHost {
public:
    CRectTracker tracker{CRect(50, 50, 250, 110), CRectTracker::solidLine | CRectTracker::resizeInside};
    BOOL changed = FALSE;
    CRect before;

protected:
    void OnLButtonDown(UINT, CPoint point) {
        before = tracker.m_rect;
        // Track runs its own message loop and returns when the button is released or Esc is
        // pressed, so `changed` is final once the handler ends. FALSE forbids turning the
        // rectangle inside out.
        changed = tracker.Track(this, point, FALSE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTrackerWnd, CHost)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

TEST_F(AfxControls, TrackerHitTestsAndResizeByAHandle) {
    // 9 is the sum of solidLine (1) and resizeInside (8).
    CRectTracker t(CRect(50, 50, 250, 110), 9);
    EXPECT_EQ(t.m_nStyle, CRectTracker::solidLine | CRectTracker::resizeInside);
    struct Hit {
        CPoint pt;
        int expected;
    };
    // Handles are m_nHandleSize squares inside the border (the border is one pixel outside the rect).
    const Hit hits[] = {
        {{49, 49}, CRectTracker::hitTopLeft},       {{250, 49}, CRectTracker::hitTopRight},
        {{250, 110}, CRectTracker::hitBottomRight}, {{49, 110}, CRectTracker::hitBottomLeft},
        {{150, 49}, CRectTracker::hitTop},          {{250, 80}, CRectTracker::hitRight},
        {{150, 110}, CRectTracker::hitBottom},      {{49, 80}, CRectTracker::hitLeft},
        {{120, 80}, CRectTracker::hitMiddle},       {{30, 30}, CRectTracker::hitNothing},
        {{260, 80}, CRectTracker::hitNothing},
    };
    for (const Hit& h : hits) EXPECT_EQ(t.HitTest(h.pt), h.expected) << h.pt.x << "," << h.pt.y;
    // A small rectangle keeps its corners only.
    CRectTracker small(CRect(0, 0, 12, 12), 9);
    // The low four bits stand for the corners, the high four for the handles in the middle of the
    // sides.
    EXPECT_EQ(small.GetHandleMask(), 0x0Fu);
    EXPECT_EQ(t.GetHandleMask(), 0xFFu);

    CTrackerWnd w;
    ASSERT_TRUE(w.Make(100, 100, 400, 300));
    struct Case {
        const char* name;
        CPoint from, to;
        bool escape;
        CRect expected;
        BOOL changed;
    };
    // The rows build on one another, since the tracker keeps its rectangle. The second moves the
    // corner by (-10, -20), from 50, 50 to 40, 30. The third would pass the right edge and stops 8
    // pixels before it, at 300 - 8 = 292. The fourth shifts everything by (-100, -20), so 292
    // becomes 192 and 30 becomes 10.
    const Case cases[] = {
        {"bottom-right handle", {250, 110}, {300, 150}, false, CRect(50, 50, 300, 150), TRUE},
        {"top-left handle", {49, 49}, {39, 29}, false, CRect(40, 30, 300, 150), TRUE},
        {"left handle past the right edge keeps the minimum width",
         {39, 90},
         {400, 90},
         false,
         CRect(292, 30, 300, 150),
         TRUE},
        {"the middle moves it", {296, 100}, {196, 80}, false, CRect(192, 10, 200, 130), TRUE},
        {"Esc puts it back", {196, 80}, {10, 10}, true, CRect(192, 10, 200, 130), FALSE},
        {"a press that does not move changes nothing",
         {196, 80},
         {196, 80},
         false,
         CRect(192, 10, 200, 130),
         FALSE},
    };
    for (const Case& c : cases) {
        ctltest::PressAt(w.m_hWnd, c.from.x, c.from.y);
        ctltest::MoveTo(w.m_hWnd, c.to.x, c.to.y);
        // Pressed after the move and before the release, so there is a change to take back.
        if (c.escape) ctltest::Key(VK_ESCAPE);
        ctltest::ReleaseAt(w.m_hWnd, c.to.x, c.to.y);
        Pump();
        EXPECT_EQ(w.changed, c.changed) << c.name;
        EXPECT_EQ(w.tracker.m_rect, c.expected) << c.name;
        ZVWin32_AdvanceClock(1000);
        Pump();
    }
    // A drag that ended by Esc or without a move must have given up the mouse capture too.
    EXPECT_EQ(GetCapture(), nullptr);
    // A rubber band from a press to the release.
    CRectTracker band;
    ctltest::MoveTo(w.m_hWnd, 140, 60);
    // The release is queued before the call, because TrackRubberBand does not return until it sees
    // one and the test cannot act meanwhile.
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, ctltest::ScreenOf(w.m_hWnd, 140, 60).x,
                            ctltest::ScreenOf(w.m_hWnd, 140, 60).y);
    EXPECT_TRUE(band.TrackRubberBand(&w, CPoint(20, 20), FALSE));
    EXPECT_EQ(band.m_rect, CRect(20, 20, 140, 60));
}

TEST_F(AfxControls, TrackerDrawsBorderAndHandlesAndItsDragFeedbackLeavesNoTrace) {
    CTrackerWnd w;
    ASSERT_TRUE(w.Make(100, 100, 400, 300));
    HDC hdc = ::GetDC(w.m_hWnd);
    CDC* dc = CDC::FromHandle(hdc);
    const CRect all(0, 0, 400, 300);
    ::FillRect(hdc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    w.tracker.Draw(dc);
    struct Px {
        const char* what;
        int x, y;
        COLORREF expected;
    };
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    // The border runs at 49 and at 250 and 110, just outside the rectangle. The handles lie within
    // it: the one at the right covers 247 at half height, 80.
    const Px drawn[] = {
        {"border one pixel outside the rectangle", 150, 49, black},
        {"border at the right", 250, 80, black},
        {"top-left handle inside the border", 51, 51, black},
        {"middle handle at the right", 247, 80, black},
        {"inside stays untouched", 150, 80, white},
        {"outside stays untouched", 150, 47, white},
    };
    for (const Px& p : drawn) EXPECT_EQ(::GetPixel(hdc, p.x, p.y), p.expected) << p.what;
    // While the bottom-right handle is dragged a dotted frame follows; it is gone afterwards.
    struct Feedback : CRectTracker {
        using CRectTracker::CRectTracker;
        int drawn = 0;
        bool seen = false;
        void DrawTrackerRect(LPCRECT r, CWnd* clip, CDC* pDC, CWnd* wnd) override {
            CRectTracker::DrawTrackerRect(r, clip, pDC, wnd);
            // The frame is drawn by inverting pixels, so a second call with the same rectangle
            // removes it. The odd calls show the frame and the even ones erase it, which is why
            // the pixels are read after odd calls.
            if (++drawn % 2 == 1) {
                const COLORREF a = ::GetPixel(pDC->GetSafeHdc(), r->left + 10, r->bottom - 1);
                // In a dotted line neighbouring pixels alternate, so one of the two has to differ
                // from the white ground.
                const COLORREF b = ::GetPixel(pDC->GetSafeHdc(), r->left + 11, r->bottom - 1);
                seen = seen || a != RGB(255, 255, 255) || b != RGB(255, 255, 255);
            }
        }
    } tracker(CRect(50, 50, 250, 110), 9);
    std::vector<COLORREF> before;
    // Row 150 is where the lower edge of the final frame falls, as its bottom is 151. The odd step
    // of 3 reaches even and odd columns, so a leftover of the dotted pattern would show.
    for (int x = 40; x < 320; x += 3) before.push_back(::GetPixel(hdc, x, 150));
    ctltest::MoveTo(w.m_hWnd, 300, 151);
    const POINT up = ctltest::ScreenOf(w.m_hWnd, 300, 151);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, up.x, up.y);
    // The press point is on the bottom-right handle and the release 50 to the right and 41 down,
    // so that corner goes from 250, 110 to 300, 151.
    EXPECT_TRUE(tracker.Track(&w, CPoint(250, 110)));
    EXPECT_EQ(tracker.m_rect, CRect(50, 50, 300, 151));
    EXPECT_TRUE(tracker.seen) << "the frame showed during the drag";
    // An even count means that each drawn frame had its erasing call.
    EXPECT_EQ(tracker.drawn % 2, 0) << "and was taken away";
    std::vector<COLORREF> after;
    for (int x = 40; x < 320; x += 3) after.push_back(::GetPixel(hdc, x, 150));
    EXPECT_EQ(after, before);
    ::ReleaseDC(w.m_hWnd, hdc);
}

}  // namespace
