// Registers the window classes of the controls.
#include "ZVGuiControlsInternal.h"

namespace zvgui {

void NotifyParent(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

void RegisterControlClasses() {
    struct Entry {
        LPCWSTR name;
        WNDPROC proc;
        UINT style;
        int extra;
        LPCWSTR cursor;
    };
    const Entry entries[] = {
        {L"BUTTON", ButtonProc, CS_DBLCLKS | CS_PARENTDC, 2 * static_cast<int>(sizeof(LONG_PTR)), IDC_ARROW},
        {L"EDIT", EditProc, CS_DBLCLKS | CS_PARENTDC, 4 * static_cast<int>(sizeof(LONG_PTR)), IDC_IBEAM},
        {L"STATIC", StaticProc, CS_DBLCLKS | CS_PARENTDC, 2 * static_cast<int>(sizeof(LONG_PTR)), IDC_ARROW},
    };
    for (const Entry& e : entries) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = e.style;
        wc.lpfnWndProc = e.proc;
        wc.cbWndExtra = e.extra;
        wc.hCursor = LoadCursorW(nullptr, e.cursor);
        wc.lpszClassName = e.name;
        RegisterClassExW(&wc);
    }
}

}  // namespace zvgui
