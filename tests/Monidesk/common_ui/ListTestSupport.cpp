#include "ListTestSupport.h"

#include "common_ui/WndMessages.h"

namespace listtest {

Host::Host(int x, int y, int cx, int cy) {
    CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_POPUP | WS_VISIBLE, x, y, cx, cy, nullptr, nullptr);
    ::SetActiveWindow(m_hWnd);
}

Host::~Host() {
    if (::IsWindow(m_hWnd)) DestroyWindow();
}

std::vector<Post> Host::PostsOf(UINT message) const {
    std::vector<Post> out;
    for (const Post& p : posts) {
        if (p.message == message) out.push_back(p);
    }
    return out;
}

LRESULT Host::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ZV_LIST_ROW_MOVED:
        case WM_ZV_LIST_FILL_DRAG:
        case WM_ZV_COMBO_CELL_COMMIT:
        case WM_ZV_EDIT_CELL_COMMIT:
            posts.push_back(Post{message, wParam, lParam});
            return 0;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr->code != LVN_ENDLABELEDITW) break;
            const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
            EndEdit e{hdr->hwndFrom,
                      hdr->idFrom,
                      info->item.mask,
                      info->item.iItem,
                      info->item.iSubItem,
                      info->item.pszText != nullptr,
                      info->item.pszText ? std::wstring(info->item.pszText) : std::wstring(),
                      info->item.cchTextMax,
                      -1};
            if (writeEndEdits && e.hasText)
                ::SendMessage(hdr->hwndFrom, LVM_SETITEMTEXTW, static_cast<WPARAM>(e.row),
                              reinterpret_cast<LPARAM>(&info->item));
            e.listAnswer = CWnd::WindowProc(message, wParam, lParam);
            endEdits.push_back(e);
            return e.listAnswer;
        }
        default:
            break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

void ListTest::SetUp() {
    guitest::GuiTest::SetUp();
    while (CursorCount() > 0) ShowCursor(FALSE);
    while (CursorCount() < 0) ShowCursor(TRUE);
}

CRect CellRect(CListCtrl& list, int row, int col) {
    CRect r;
    list.GetSubItemRect(row, col, LVIR_BOUNDS, r);
    if (col == 0) r.right = r.left + list.GetColumnWidth(0);
    return r;
}

CPoint CellCentre(CListCtrl& list, int row, int col) {
    return CellRect(list, row, col).CenterPoint();
}

void ClickCell(CListCtrl& list, int row, int col) {
    const CPoint p = CellCentre(list, row, col);
    ctltest::ClickAt(list.m_hWnd, p.x, p.y);
    ctltest::Pump();
}

void DoubleClickAt(CListCtrl& list, CPoint point) {
    ctltest::ClickAt(list.m_hWnd, point.x, point.y);
    ZVWin32_AdvanceClock(50);
    ctltest::ClickAt(list.m_hWnd, point.x, point.y);
    ctltest::Pump();
}

std::vector<HWND> ChildrenWithId(CWnd& list, UINT id) {
    std::vector<HWND> out;
    for (HWND h = ::GetWindow(list.m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (static_cast<UINT>(::GetDlgCtrlID(h)) == id && ::IsWindowVisible(h)) out.push_back(h);
    }
    return out;
}

std::wstring WindowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    s.resize(static_cast<size_t>(GetWindowTextW(h, s.data(), n + 1)));
    return s;
}

int CursorCount() {
    const int n = ShowCursor(TRUE) - 1;
    ShowCursor(FALSE);
    return n;
}

RECT ScreenRect() {
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace listtest
