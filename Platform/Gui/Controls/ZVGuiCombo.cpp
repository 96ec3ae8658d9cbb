// Combo boxes: drop-down (an edit child, id 1001) and drop-down list. The items, the selection,
// the dropped list (a topmost popup of class "ComboLBox" below the box, the box holding the
// mouse while it is open), keys, type-ahead and the CBN_* notifications.
#include "ZVGuiControlsInternal.h"
#include "ZVGuiControlsPaint.h"
#include "ZVGuiInternal.h"

#include "ZVWin32Base.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace zvgui {

namespace {

// Runs a combo box from a ComboModel that takes the box's messages in Proc, while the edit child
// and the dropped list have procedures that lead back to the same model. Arrow keys, type-ahead
// and clicks on a row end in SelectByUser, which moves cur_, updates the edit and tells the
// parent; CB_SETCURSEL and CB_SELECTSTRING set cur_ without that notice. Drop shows the list and
// takes the mouse capture, and HideList gives both up. A notification may let the parent destroy
// the box, so code that goes on after one checks Dead() first.
constexpr int kEditId = 1001;

LRESULT CALLBACK ComboEditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);

// The state of one combo box. cur_ is -1 or an index below Count(), and code that inserts, deletes
// or clears items must adjust it to keep that true. style_ keeps the creation flags, as the
// window's own style loses its scroll bar bits.
class ComboModel : public ControlModel {
public:
    ComboModel(HWND h, const CREATESTRUCTW* cs) : ControlModel(h) {
        style_ = cs ? static_cast<DWORD>(cs->style) : CBS_DROPDOWNLIST;
        droppedHeight_ = cs ? cs->cy : 100;
        // A combo's scroll bar styles are its dropped list's.
        listScroll_ = (style_ & WS_VSCROLL) != 0;
        SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(style_ & ~(WS_VSCROLL | WS_HSCROLL)));
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Keys and focus of the edit child, seen before the edit handles them.
    bool EditFilter(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void Paint();
    void PaintList(HWND list);
    void OnListScroll(UINT code, int pos);

private:
    struct Item {
        std::wstring text;
        LPARAM data = 0;
    };

    // The low two bits give the kind: CBS_SIMPLE (1) and CBS_DROPDOWN (2) both get an edit child,
    // CBS_DROPDOWNLIST (3) does not.
    bool HasEdit() const { return (style_ & 3) != CBS_DROPDOWNLIST; }
    int ItemHeight() const { return itemHeight_ > 0 ? itemHeight_ : FontHeight(font_) + 3; }
    int FieldHeight() const { return FontHeight(font_) + 5; }
    int ClosedHeight() const { return FieldHeight() + 4; }
    // The button lies 2 pixels inside the right edge. With a client width of 100 and a scroll bar
    // width of 17 it spans x 81 to 98; the max calls keep a tiny box from giving negative
    // coordinates.
    RECT ButtonRect() const {
        RECT r{};
        GetClientRect(hwnd, &r);
        const int bw = GetSystemMetrics(SM_CXVSCROLL);
        return RECT{std::max(0, static_cast<int>(r.right) - 2 - bw), 2,
                    std::max(0, static_cast<int>(r.right) - 2), std::max(2, static_cast<int>(r.bottom) - 2)};
    }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    void Layout();
    void SetEditText(const std::wstring& text);
    std::wstring Text() const;
    int Find(int start, const std::wstring& text, bool exact) const;
    int Insert(int index, const std::wstring& text);
    // Selection by the user: the edit follows; CBN_SELCHANGE when it changed.
    void SelectByUser(int index);
    void Drop();
    // Closes the list: ok sends CBN_SELENDOK, else CBN_SELENDCANCEL; then CBN_CLOSEUP.
    void CloseUp(bool ok);
    void HideList();
    // The dropped list in screen coordinates; the item under a screen point (-1 none).
    RECT ListScreenRect() const;
    int ItemAtScreen(POINT pt) const;
    void EnsureListVisible(int index);
    int ListRows() const;
    // The first row the dropped list shows; the list's scroll bar follows.
    void SetTop(int top);
    bool KeyDown(UINT vk, bool alt);
    void TypeAhead(wchar_t ch);
    void OnMouse(UINT msg, POINT client);
    void Notify(UINT code) { NotifyParent(hwnd, code); }

    DWORD style_;
    // Height of box and list together, as last asked for; the box itself stays ClosedHeight()
    // high.
    int droppedHeight_;
    int droppedWidth_ = 0;
    int itemHeight_ = 0;
    std::vector<Item> items_;
    int cur_ = -1;
    // The row highlighted in the open list. It follows the mouse and may differ from cur_ until a
    // row is picked.
    int hot_ = -1;
    int top_ = 0;
    HWND edit_ = nullptr;
    // Created by the first Drop, then hidden and shown again until WM_DESTROY.
    HWND list_ = nullptr;
    HFONT font_ = nullptr;
    bool dropped_ = false;
    int limit_ = 0;
    std::wstring typed_;
    DWORD typedAt_ = 0;
    bool extendedUi_ = false;
    bool settingText_ = false;
    bool listScroll_ = false;
};

// Fits the edit between the left edge and the button. With the button at x 81 the edit starts at 3
// and is 77 wide, so it ends at 80, one pixel short of the button.
void ComboModel::Layout() {
    if (!edit_) return;
    RECT r{};
    GetClientRect(hwnd, &r);
    const RECT b = ButtonRect();
    MoveWindow(edit_, 3, 3, std::max(0, static_cast<int>(b.left) - 4),
               std::max(0, static_cast<int>(r.bottom) - 6), TRUE);
}

// The edit sends EN_UPDATE and EN_CHANGE while WM_SETTEXT is still running, so settingText_ must
// be set around the call; without it the EN_CHANGE branch would reset cur_ to -1 just after a
// selection. With no edit, only the repaint is left, which shows the text of cur_.
void ComboModel::SetEditText(const std::wstring& text) {
    if (edit_) {
        // The edit's own change notes are not the user's editing.
        settingText_ = true;
        SendMessageW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(edit_, EM_SETSEL, 0, -1);
        settingText_ = false;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

std::wstring ComboModel::Text() const {
    if (edit_) {
        const int len = GetWindowTextLengthW(edit_);
        std::wstring s(static_cast<size_t>(len) + 1, L'\0');
        s.resize(static_cast<size_t>(std::max(0, GetWindowTextW(edit_, s.data(), len + 1))));
        return s;
    }
    return Valid(cur_) ? items_[static_cast<size_t>(cur_)].text : std::wstring();
}

// Returns the first match or CB_ERR. The item at start is tried last: with 4 items and start 2 the
// order is 3, 0, 1, 2. A start out of range counts as the top, and a start on the last item gives
// first == n, which the modulo turns into 0.
int ComboModel::Find(int start, const std::wstring& text, bool exact) const {
    const int n = Count();
    if (n == 0) return static_cast<int>(CB_ERR);
    // The search starts after start (-1: from the top) and wraps.
    const int first = (start < -1 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        const std::wstring& t = items_[static_cast<size_t>(i)].text;
        if (exact ? EqualsNoCase(t, text) : StartsWithNoCase(t, text)) return i;
    }
    return static_cast<int>(CB_ERR);
}

// Returns the index where the item ended up. A negative index means the end or, with CBS_SORT, the
// place before the first item that does not compare less, so a new equal text lands ahead of the
// old one. The scan relies on the items being in order already.
int ComboModel::Insert(int index, const std::wstring& text) {
    if (style_ & CBS_SORT && index < 0) {
        index = 0;
        while (index < Count() && CompareNoCase(items_[static_cast<size_t>(index)].text, text) < 0) ++index;
    }
    if (index < 0 || index > Count()) index = Count();
    items_.insert(items_.begin() + index, Item{text, 0});
    // An item put at or before the current one pushes it down: inserting at 1 with cur_ 1 makes
    // cur_ 2, and the same text stays selected.
    if (cur_ >= index) ++cur_;
    if (dropped_) InvalidateRect(list_, nullptr, TRUE);
    return index;
}

// An invalid or unchanged index ends here, so an arrow key at either end of the list sends
// nothing. The notification goes last, when cur_, the edit and the list already agree.
void ComboModel::SelectByUser(int index) {
    if (!Valid(index) || index == cur_) return;
    cur_ = index;
    hot_ = index;
    SetEditText(items_[static_cast<size_t>(index)].text);
    if (dropped_) {
        EnsureListVisible(index);
        InvalidateRect(list_, nullptr, TRUE);
    }
    Notify(CBN_SELCHANGE);
}

// Worked out afresh from the box's position and the item count. With a dropped height of 200, a
// closed height of 25 and rows of 19, (200 - 25) / 19 allows 9 rows; 5 items then make a list 5 *
// 19 + 2 = 97 high, the 2 being its border. An empty list still gets one row.
RECT ComboModel::ListScreenRect() const {
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    const int shown =
        std::max(1, std::min(Count(), std::max(1, (droppedHeight_ - ClosedHeight()) / ItemHeight())));
    const int width = std::max(static_cast<int>(wr.right - wr.left), droppedWidth_);
    RECT r{wr.left, wr.bottom, wr.left + width, wr.bottom + shown * ItemHeight() + 2};
    // Above the box when the screen has no room below, as on Windows.
    if (r.bottom > GetSystemMetrics(SM_CYSCREEN) && wr.top - (r.bottom - r.top) >= 0)
        OffsetRect(&r, 0, wr.top - r.bottom);
    return r;
}

// The border and, when the list window has one, the scroll bar are taken off first, so neither
// counts as a row. With top_ 3, rows of 19 and a point 40 below the first row's top, 40 / 19 is 2
// and the item is 5. Space below the last item gives -1.
int ComboModel::ItemAtScreen(POINT pt) const {
    if (!dropped_) return -1;
    RECT r = ListScreenRect();
    InflateRect(&r, -1, -1);
    if (list_ && (GetWindowLongW(list_, GWL_STYLE) & WS_VSCROLL)) r.right -= GetSystemMetrics(SM_CXVSCROLL);
    if (!PtInRect(&r, pt)) return -1;
    const int i = top_ + (pt.y - r.top) / ItemHeight();
    return Valid(i) ? i : -1;
}

// Undoes the sum in ListScreenRect: a height of 97, less 2 for the border, holds 5 rows of 19.
int ComboModel::ListRows() const {
    const RECT r = ListScreenRect();
    return std::max(1, (static_cast<int>(r.bottom - r.top) - 2) / ItemHeight());
}

// Scrolls no further than needed. With 5 rows showing from 0, item 7 makes the top 7 - 5 + 1 = 3,
// which puts it on the last row.
void ComboModel::EnsureListVisible(int index) {
    const int rows = ListRows();
    int top = top_;
    if (index < top) top = index;
    if (index >= top + rows) top = index - rows + 1;
    SetTop(top);
}

void ComboModel::SetTop(int top) {
    const int rows = ListRows();
    // Keeps the last page full: 12 items with 5 rows allow a top of 0 to 7, and a list shorter
    // than a page gives 0.
    top_ = std::clamp(top, 0, std::max(0, Count() - rows));
    if (!list_ || !dropped_) return;
    if (listScroll_) {
        // The range ends at the last index and the page is the row count, so with 12 items and 5
        // rows the thumb stops at 11 - 5 + 1 = 7, the same limit as the clamp.
        SCROLLINFO si{sizeof(si),
                      SIF_RANGE | SIF_PAGE | SIF_POS,
                      0,
                      std::max(0, Count() - 1),
                      static_cast<UINT>(rows),
                      top_,
                      0};
        SetScrollInfo(list_, SB_VERT, &si, TRUE);
    }
    InvalidateRect(list_, nullptr, TRUE);
}

void ComboModel::OnListScroll(UINT code, int pos) {
    int top = top_;
    if (ScrollTarget(code, top_, 1, ListRows(), pos, &top)) SetTop(top);
}

void ComboModel::Drop() {
    if (dropped_) return;
    // The parent hears first so that it can fill the list in its handler; the size worked out
    // below then counts the new items. It may also destroy the box, hence the check that follows.
    Notify(CBN_DROPDOWN);
    if (Dead() || !IsWindow(hwnd)) return;
    dropped_ = true;
    hot_ = cur_;
    top_ = 0;
    const RECT r = ListScreenRect();
    if (!list_) {
        list_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"ComboLBox", nullptr,
                                WS_POPUP | WS_BORDER, r.left, r.top, r.right - r.left, r.bottom - r.top, hwnd,
                                nullptr, nullptr, nullptr);
        // ComboListProc finds the model through this slot. It is still null for messages sent
        // during creation, which is why that procedure tests it.
        if (list_) SetWindowLongPtrW(list_, 0, reinterpret_cast<LONG_PTR>(this));
    }
    if (list_) {
        SetWindowPos(list_, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE);
        SetTop(0);
        if (Valid(cur_)) EnsureListVisible(cur_);
    }
    if (GetFocus() != hwnd && GetFocus() != edit_) SetFocus(edit_ ? edit_ : hwnd);
    // With the capture, mouse messages over the list come to the box, where OnMouse tracks the
    // rows and closes the list on a press elsewhere.
    SetCapture(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// dropped_ is cleared first: ReleaseCapture sends WM_CAPTURECHANGED, and with dropped_ still true
// that branch would run CloseUp(false) in the middle of a normal close and tell the parent of a
// cancel.
void ComboModel::HideList() {
    dropped_ = false;
    if (list_) ShowWindow(list_, SW_HIDE);
    if (GetCapture() == hwnd) ReleaseCapture();
    InvalidateRect(hwnd, nullptr, TRUE);
}

void ComboModel::CloseUp(bool ok) {
    if (!dropped_) return;
    // The list is hidden before the parent hears of the end, as the end may move the focus.
    HideList();
    Notify(ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (Dead()) return;
    Notify(CBN_CLOSEUP);
}

// Returns true when the key is used up; false lets the caller pass it to the edit or to
// DefWindowProcW. Keys that open or close the list come first, then movement, which only works out
// an index and leaves the rest to SelectByUser.
bool ComboModel::KeyDown(UINT vk, bool alt) {
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        if (dropped_) {
            CloseUp(true);
        } else {
            Drop();
        }
        return true;
    }
    if (dropped_ && (vk == VK_RETURN || vk == VK_ESCAPE)) {
        CloseUp(vk == VK_RETURN);
        return true;
    }
    if (alt) return false;
    const int n = Count();
    if (n == 0) return vk == VK_UP || vk == VK_DOWN;
    // A page is the visible rows when open and a single item when closed. With cur_ 3 and 5 rows,
    // Page Down goes to 8, or to the last item if that comes sooner.
    const int rows =
        dropped_ ? std::max(1, (static_cast<int>(ListScreenRect().bottom - ListScreenRect().top) - 2) /
                                   ItemHeight())
                 : 1;
    int next = cur_;
    switch (vk) {
        case VK_UP:
            next = cur_ < 0 ? 0 : std::max(0, cur_ - 1);
            break;
        case VK_DOWN:
            next = cur_ < 0 ? 0 : std::min(n - 1, cur_ + 1);
            break;
        case VK_PRIOR:
            next = std::max(0, cur_ - rows);
            break;
        case VK_NEXT:
            // cur_ may be -1, so it is raised to 0 before the page is added.
            next = std::min(n - 1, std::max(0, cur_) + rows);
            break;
        case VK_HOME:
            if (HasEdit() && !dropped_) return false;
            next = 0;
            break;
        case VK_END:
            if (HasEdit() && !dropped_) return false;
            next = n - 1;
            break;
        default:
            return false;
    }
    SelectByUser(next);
    return true;
}

void ComboModel::TypeAhead(wchar_t ch) {
    const DWORD now = GetTickCount();
    // Unsigned subtraction holds across the wrap of GetTickCount: from 0xFFFFFFF0 to 0x10 is 0x20,
    // or 32 ms.
    if (now - typedAt_ > kTypeAheadMs) typed_.clear();
    typedAt_ = now;
    // The same letter again steps through the items that start with it.
    if (typed_.size() == 1 && typed_[0] == ch) {
        // typed_ stays one letter long, so each further press searches again from the item after
        // cur_ and wraps at the end.
        const int i = Find(cur_, typed_, false);
        if (i != CB_ERR) SelectByUser(i);
        return;
    }
    typed_ += ch;
    // A new search starts after the current item; a longer prefix may stay on it.
    const bool stay =
        typed_.size() > 1 && Valid(cur_) && StartsWithNoCase(items_[static_cast<size_t>(cur_)].text, typed_);
    // If b has landed on Bath, a following a makes "ba" and stays there, while a following e makes
    // "be" and searches on to Berlin.
    const int i = stay ? cur_ : Find(cur_, typed_, false);
    if (i == CB_ERR) {
        MessageBeep(0);
        return;
    }
    if (i != cur_) SelectByUser(i);
}

// Under capture, points over the list still arrive in the box's client coordinates, so each is
// also turned into screen coordinates, in which the list's rectangle is given.
void ComboModel::OnMouse(UINT msg, POINT client) {
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    const bool onBox = PtInRect(&wr, screen) != FALSE;
    const RECT button = ButtonRect();
    const bool onButton = PtInRect(&button, client) != FALSE;
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
        if (!dropped_) {
            // With an edit, only the button opens the list; without one, a press anywhere on the
            // box does.
            if (!HasEdit() || onButton) {
                if (GetFocus() != hwnd && GetFocus() != edit_) SetFocus(edit_ ? edit_ : hwnd);
                if (Dead()) return;
                Drop();
            }
            return;
        }
        const RECT lr = ListScreenRect();
        if (PtInRect(&lr, screen)) {
            // The list's scroll bar scrolls it; a row is picked by the release.
            RECT bar = lr;
            InflateRect(&bar, -1, -1);
            bar.left = bar.right - GetSystemMetrics(SM_CXVSCROLL);
            if (list_ && (GetWindowLongW(list_, GWL_STYLE) & WS_VSCROLL) && PtInRect(&bar, screen) &&
                CtlHooks().scrollBarPress)
                CtlHooks().scrollBarPress(list_, HTVSCROLL, screen);
            return;
        }
        if (onBox && !onButton && HasEdit()) {
            CloseUp(false);
            return;
        }
        CloseUp(false);
        return;
    }
    if (msg == WM_MOUSEMOVE) {
        const int i = ItemAtScreen(screen);
        if (dropped_ && i >= 0 && i != hot_) {
            hot_ = i;
            InvalidateRect(list_, nullptr, TRUE);
        }
        return;
    }
    if (msg == WM_LBUTTONUP && dropped_) {
        // The release of the click that opened the list normally falls on the box, where
        // ItemAtScreen gives -1, so the list stays open. Dragging from the box to a row and
        // letting go there picks it in one movement.
        const int i = ItemAtScreen(screen);
        if (i >= 0) {
            SelectByUser(i);
            if (Dead()) return;
            CloseUp(true);
        }
    }
}

LRESULT ComboModel::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE: {
            if (HasEdit()) {
                RECT r{};
                GetClientRect(hwnd, &r);
                DWORD es = WS_CHILD | WS_VISIBLE;
                if (style_ & CBS_AUTOHSCROLL) es |= ES_AUTOHSCROLL;
                if (style_ & CBS_UPPERCASE) es |= ES_UPPERCASE;
                if (style_ & CBS_LOWERCASE) es |= ES_LOWERCASE;
                edit_ = CreateWindowExW(0, L"EDIT", nullptr, es, 3, 3, 10, 10, hwnd,
                                        reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr,
                                        nullptr);
                // From here on ComboEditProc sees the edit's messages first and hands on to
                // EditProc what the model does not use.
                if (edit_) SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboEditProc));
            }
            RECT wr{};
            GetWindowRect(hwnd, &wr);
            // The height asked for is the height with the list dropped; the box keeps its own.
            SetWindowPos(hwnd, nullptr, 0, 0, wr.right - wr.left, droppedHeight_,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            Layout();
            return 0;
        }
        // A new height is taken as the height with the list open. Asking for 200 stores 200 in
        // droppedHeight_ and, with a font 16 high, makes the window 25 high. WM_CREATE relies on
        // this to bring the new box to its closed height.
        case WM_WINDOWPOSCHANGING: {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (wp && !(wp->flags & SWP_NOSIZE)) {
                droppedHeight_ = wp->cy;
                wp->cy = ClosedHeight();
            }
            return 0;
        }
        case WM_SIZE:
            Layout();
            return 0;
        case WM_DESTROY:
            // The list holds a raw pointer to this model, so it must not outlive the box.
            if (list_) {
                DestroyWindow(list_);
                list_ = nullptr;
            }
            return 0;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            if (edit_) SendMessageW(edit_, WM_SETFONT, wParam, lParam);
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_GETDLGCODE:
            // An open list claims all keys, so that Enter and Esc close it and do not press a
            // dialog's default or cancel button.
            return DLGC_WANTARROWS | DLGC_WANTCHARS | (dropped_ ? DLGC_WANTALLKEYS : 0);
        case WM_SETFOCUS:
            // The edit's EN_SETFOCUS, handled below, then sends CBN_SETFOCUS, so this path sends
            // none itself.
            if (edit_) {
                SetFocus(edit_);
                return 0;
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            Notify(CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS: {
            const HWND to = reinterpret_cast<HWND>(wParam);
            if (to && (to == edit_ || to == hwnd)) return 0;
            if (dropped_) CloseUp(false);
            if (Dead()) return 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            if (!edit_) Notify(CBN_KILLFOCUS);
            return 0;
        }
        case WM_COMMAND:
            if (edit_ && reinterpret_cast<HWND>(lParam) == edit_) {
                switch (HIWORD(wParam)) {
                    case EN_SETFOCUS:
                        Notify(CBN_SETFOCUS);
                        break;
                    // The message does not say where the focus went, so GetFocus is asked. A move
                    // to the box itself comes straight back to the edit and is not reported.
                    case EN_KILLFOCUS: {
                        const HWND to = GetFocus();
                        if (to == hwnd) break;
                        if (dropped_) CloseUp(false);
                        if (!Dead()) Notify(CBN_KILLFOCUS);
                        break;
                    }
                    case EN_UPDATE:
                        if (!settingText_) Notify(CBN_EDITUPDATE);
                        break;
                    case EN_CHANGE:
                        if (settingText_) break;
                        // Typing leaves no current item until one is chosen again.
                        cur_ = -1;
                        Notify(CBN_EDITCHANGE);
                        break;
                    default:
                        break;
                }
            }
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (KeyDown(static_cast<UINT>(wParam), msg == WM_SYSKEYDOWN)) return 0;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_CHAR:
            if (!edit_ && wParam >= 0x20) TypeAhead(static_cast<wchar_t>(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
        case WM_MOUSEMOVE:
            OnMouse(msg, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_MOUSEWHEEL:
            if (dropped_) {
                const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
                // One notch is 120 and moves 3 rows, so a delta of -240 goes six rows down. A
                // closed box steps its selection like an arrow key.
                SetTop(top_ - delta / WHEEL_DELTA * 3);
            } else {
                KeyDown(GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? VK_UP : VK_DOWN, false);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Another window has taken the mouse, so the list can no longer follow it and closes
            // as a cancel. The release in HideList finds dropped_ already false.
            if (dropped_ && reinterpret_cast<HWND>(lParam) != hwnd) CloseUp(false);
            return 0;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            // The edit's colours are the parent's to give.
            return GetParent(hwnd) ? SendMessageW(GetParent(hwnd), msg, wParam, lParam) : 0;
        case WM_ENABLE:
            if (edit_) EnableWindow(edit_, static_cast<BOOL>(wParam));
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_SETTEXT: {
            const std::wstring text =
                reinterpret_cast<LPCWSTR>(lParam) ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            if (edit_) {
                SetEditText(text);
                return TRUE;
            }
            // Without an edit the text can only name a whole item; no match gives CB_ERR and
            // leaves the selection as it was.
            const int i = Find(-1, text, true);
            if (i == CB_ERR) return CB_ERR;
            cur_ = i;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case WM_GETTEXT:
            return CopyOut(Text(), reinterpret_cast<void*>(lParam), static_cast<int>(wParam), false);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(Text().size());
        case CB_ADDSTRING:
            return Insert(-1, ArgText(reinterpret_cast<const void*>(lParam), false));
        case CB_INSERTSTRING:
            // A negative index becomes Count() and not -1, so the sorting in Insert is passed by
            // and the item goes to the end.
            return Insert(
                static_cast<int>(static_cast<LONG_PTR>(wParam)) < 0 ? Count() : static_cast<int>(wParam),
                ArgText(reinterpret_cast<const void*>(lParam), false));
        case CB_DELETESTRING: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i)) return CB_ERR;
            items_.erase(items_.begin() + i);
            // Items after the deleted one move up, so a later cur_ moves with them; deleting the
            // current item leaves none selected. No CBN_SELCHANGE is sent.
            if (cur_ == i) {
                cur_ = -1;
            } else if (cur_ > i) {
                --cur_;
            }
            if (dropped_) InvalidateRect(list_, nullptr, TRUE);
            InvalidateRect(hwnd, nullptr, TRUE);
            return Count();
        }
        case CB_RESETCONTENT:
            items_.clear();
            cur_ = hot_ = -1;
            top_ = 0;
            if (edit_) SetEditText(L"");
            InvalidateRect(hwnd, nullptr, TRUE);
            if (dropped_) InvalidateRect(list_, nullptr, TRUE);
            return CB_OKAY;
        case CB_GETCOUNT:
            return Count();
        case CB_GETCURSEL:
            return cur_;
        case CB_SETCURSEL: {
            const int i = static_cast<int>(static_cast<LONG_PTR>(wParam));
            // An index out of range, -1 included, clears the selection and the edit, and the
            // answer is CB_ERR although the clearing worked.
            cur_ = Valid(i) ? i : -1;
            hot_ = cur_;
            SetEditText(Valid(i) ? items_[static_cast<size_t>(i)].text : std::wstring());
            if (dropped_ && Valid(i)) EnsureListVisible(i);
            return Valid(i) ? i : CB_ERR;
        }
        case CB_GETLBTEXT: {
            const int i = static_cast<int>(wParam);
            if (!Valid(i) || !lParam) return CB_ERR;
            const std::wstring& t = items_[static_cast<size_t>(i)].text;
            // The caller's buffer must hold the text and a terminator. CB_GETLBTEXTLEN leaves the
            // terminator out, so a length of 5 needs room for 6.
            std::copy(t.begin(), t.end(), reinterpret_cast<wchar_t*>(lParam));
            reinterpret_cast<wchar_t*>(lParam)[t.size()] = 0;
            return static_cast<LRESULT>(t.size());
        }
        case CB_GETLBTEXTLEN:
            return Valid(static_cast<int>(wParam)) ? static_cast<LRESULT>(items_[wParam].text.size())
                                                   : CB_ERR;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            return Find(static_cast<int>(static_cast<LONG_PTR>(wParam)),
                        ArgText(reinterpret_cast<const void*>(lParam), false), msg == CB_FINDSTRINGEXACT);
        case CB_SELECTSTRING: {
            const int i = Find(static_cast<int>(static_cast<LONG_PTR>(wParam)),
                               ArgText(reinterpret_cast<const void*>(lParam), false), false);
            if (i == CB_ERR) return CB_ERR;
            cur_ = hot_ = i;
            SetEditText(items_[static_cast<size_t>(i)].text);
            return i;
        }
        case CB_GETITEMDATA:
            return Valid(static_cast<int>(wParam)) ? items_[wParam].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!Valid(static_cast<int>(wParam))) return CB_ERR;
            items_[wParam].data = lParam;
            return TRUE;
        case CB_SHOWDROPDOWN:
            if (wParam) {
                Drop();
            } else if (dropped_) {
                // HideList is called directly, so the parent gets CBN_CLOSEUP with no CBN_SELENDOK
                // or CBN_SELENDCANCEL before it.
                HideList();
                Notify(CBN_CLOSEUP);
            }
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return dropped_ ? TRUE : FALSE;
        case CB_GETDROPPEDCONTROLRECT: {
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return CB_ERR;
            GetWindowRect(hwnd, r);
            r->bottom = r->top + std::max(droppedHeight_, ClosedHeight());
            return TRUE;
        }
        case CB_SETITEMHEIGHT:
            if (static_cast<int>(static_cast<LONG_PTR>(wParam)) < 0) return CB_OKAY;
            itemHeight_ = static_cast<int>(lParam);
            return CB_OKAY;
        case CB_GETITEMHEIGHT:
            return static_cast<int>(static_cast<LONG_PTR>(wParam)) < 0 ? FieldHeight() : ItemHeight();
        case CB_SETDROPPEDWIDTH:
            droppedWidth_ = static_cast<int>(wParam);
            return droppedWidth_;
        case CB_GETDROPPEDWIDTH: {
            RECT wr{};
            GetWindowRect(hwnd, &wr);
            return std::max(static_cast<int>(wr.right - wr.left), droppedWidth_);
        }
        case CB_SETEXTENDEDUI:
            extendedUi_ = wParam != 0;
            return CB_OKAY;
        case CB_GETEXTENDEDUI:
            return extendedUi_ ? TRUE : FALSE;
        case CB_GETTOPINDEX:
            return top_;
        case CB_SETTOPINDEX:
            if (!Valid(static_cast<int>(wParam))) return CB_ERR;
            // SetTop clamps the index: with 12 items and 5 rows, asking for 10 gives 7.
            SetTop(static_cast<int>(wParam));
            return CB_OKAY;
        case CB_LIMITTEXT:
            limit_ = static_cast<int>(wParam);
            if (edit_) SendMessageW(edit_, EM_LIMITTEXT, wParam, 0);
            return TRUE;
        case CB_GETEDITSEL:
            if (!edit_) return CB_ERR;
            return SendMessageW(edit_, EM_GETSEL, wParam, lParam);
        case CB_SETEDITSEL:
            if (!edit_) return CB_ERR;
            // Both ends are sign-extended from 16 bits, so 0xFFFF reaches EM_SETSEL as -1, and the
            // pair 0 and 0xFFFF selects the whole text.
            SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(lParam))),
                         static_cast<SHORT>(HIWORD(lParam)));
            return TRUE;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void ComboModel::Paint() {
    PaintScope paint(hwnd);
    HDC dc = paint.dc();
    RECT rc{};
    GetClientRect(hwnd, &rc);
    const bool enabled = IsWindowEnabled(hwnd) != FALSE;
    // Handlers of the WM_CTLCOLOR* messages set the text colour on the dc, so GetTextColor has to
    // come after this call.
    HBRUSH brush = CtlColor(hwnd, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    const COLORREF ink = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    RECT edge = rc;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &edge, brush);
    RECT button = ButtonRect();
    DrawFrameControl(
        dc, &button, DFC_SCROLL,
        DFCS_SCROLLCOMBOBOX | (dropped_ ? DFCS_PUSHED | DFCS_FLAT : 0) | (enabled ? 0 : DFCS_INACTIVE));
    if (HasEdit()) return;  // the edit child shows the text
    RECT field{edge.left + 1, edge.top + 1, button.left - 1, edge.bottom - 1};
    FontScope font(dc, font_);
    const std::wstring text = Valid(cur_) ? items_[static_cast<size_t>(cur_)].text : std::wstring();
    const bool focused = GetFocus() == hwnd;
    RECT textBox{field.left + 2, field.top, field.right - 1, field.bottom};
    if (focused) {
        Fill(dc, field, GetSysColor(COLOR_HIGHLIGHT));
        PaintText(dc, text, textBox, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                  GetSysColor(COLOR_HIGHLIGHTTEXT));
        DrawFocusRect(dc, &field);
    } else {
        PaintText(dc, text, textBox, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, ink);
    }
}

void ComboModel::PaintList(HWND list) {
    PaintScope paint(list);
    HDC dc = paint.dc();
    RECT rc{};
    GetClientRect(list, &rc);
    HBRUSH brush = CtlColor(hwnd, dc, WM_CTLCOLORLISTBOX);
    const COLORREF ink = GetTextColor(dc);
    FillRect(dc, &rc, brush);
    FontScope font(dc, font_);
    const int h = ItemHeight();
    // Stops at the last item or the lower edge, so a last row may be cut off. The highlight goes
    // by hot_, not cur_.
    for (int i = top_, y = 0; i < Count() && y < rc.bottom; ++i, y += h) {
        RECT row{0, y, rc.right, y + h};
        const bool hot = i == hot_;
        if (hot) Fill(dc, row, GetSysColor(COLOR_HIGHLIGHT));
        RECT textBox{row.left + 2, row.top, row.right - 2, row.bottom};
        PaintText(dc, items_[static_cast<size_t>(i)].text, textBox,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                  hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ink);
        if (hot) DrawFocusRect(dc, &row);
    }
}

// True means the message is used up and result is the answer; false sends it on to the edit. Left,
// Right, Home and End are not taken here, so the edit keeps them for its caret.
bool ComboModel::EditFilter(UINT msg, WPARAM wParam, LPARAM, LRESULT* result) {
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            const UINT vk = static_cast<UINT>(wParam);
            const bool alt = msg == WM_SYSKEYDOWN;
            if (vk == VK_UP || vk == VK_DOWN || vk == VK_F4 || vk == VK_PRIOR || vk == VK_NEXT ||
                (dropped_ && (vk == VK_RETURN || vk == VK_ESCAPE))) {
                *result = 0;
                return KeyDown(vk, alt);
            }
            return false;
        }
        // dropped_ cannot be tested here, as the key down that came before has already closed the
        // list; both characters are therefore kept from the edit in either state.
        case WM_CHAR:
            // Enter and Esc of an open list were its keys.
            if (wParam == '\r' || wParam == 0x1B) {
                *result = 0;
                return true;
            }
            return false;
        case WM_GETDLGCODE:
            *result = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS | (dropped_ ? DLGC_WANTALLKEYS : 0);
            return true;
        default:
            return false;
    }
}

LRESULT CALLBACK ComboEditProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (auto* m = static_cast<ComboModel*>(ModelOf(GetParent(h)))) {
        LRESULT r = 0;
        if (m->EditFilter(msg, wParam, lParam, &r)) return r;
    }
    return EditProc(h, msg, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ModelProc<ComboModel>(h, msg, wParam, lParam);
}

// The dropped list: drawn from its combo's model; the mouse reaches the combo, which holds it.
LRESULT CALLBACK ComboListProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        // Activating the list would take the focus from the box or its edit, and losing the focus
        // closes the list.
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_NCHITTEST:
            return HTCLIENT;
        case WM_PAINT:
            if (auto* m = reinterpret_cast<ComboModel*>(GetWindowLongPtrW(h, 0))) {
                m->PaintList(h);
                return 0;
            }
            return DefWindowProcW(h, msg, wParam, lParam);
        case WM_VSCROLL:
            if (auto* m = reinterpret_cast<ComboModel*>(GetWindowLongPtrW(h, 0)))
                m->OnListScroll(LOWORD(wParam), static_cast<int>(static_cast<short>(HIWORD(wParam))));
            return 0;
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

}  // namespace zvgui
