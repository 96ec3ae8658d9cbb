#pragma once
// The window system's functions under their Win32 names. Text: the W forms take wide text
// (wchar_t is UTF-32 here); the A forms take the ANSI code page and convert. Window procedures run
// on the thread that created the window, with no lock of the window system held.
#include "ZVGuiMessages.h"

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

extern "C" {

// Window classes. Class names are process-wide; a second registration of a name fails with
// ERROR_CLASS_ALREADY_EXISTS.
ZV_GUI_API ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx);
ZV_GUI_API ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
ZV_GUI_API ATOM RegisterClassExA(const WNDCLASSEXA* lpwcx);
ZV_GUI_API BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
ZV_GUI_API BOOL GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, WNDCLASSEXW* lpwcx);
ZV_GUI_API int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
ZV_GUI_API int GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);

// Windows.
ZV_GUI_API HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                                int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                HINSTANCE hInstance, LPVOID lpParam);
ZV_GUI_API HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                                int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                HINSTANCE hInstance, LPVOID lpParam);
// Only the creating thread may destroy a window: from another thread FALSE, ERROR_ACCESS_DENIED.
ZV_GUI_API BOOL DestroyWindow(HWND hWnd);
ZV_GUI_API BOOL IsWindow(HWND hWnd);
ZV_GUI_API BOOL IsWindowVisible(HWND hWnd);
ZV_GUI_API BOOL IsWindowEnabled(HWND hWnd);
ZV_GUI_API BOOL IsChild(HWND hWndParent, HWND hWnd);
ZV_GUI_API BOOL IsIconic(HWND hWnd);
ZV_GUI_API BOOL IsZoomed(HWND hWnd);
ZV_GUI_API BOOL IsWindowUnicode(HWND hWnd);
ZV_GUI_API BOOL ShowWindow(HWND hWnd, int nCmdShow);
ZV_GUI_API BOOL EnableWindow(HWND hWnd, BOOL bEnable);
ZV_GUI_API BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
ZV_GUI_API BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
ZV_GUI_API BOOL BringWindowToTop(HWND hWnd);
ZV_GUI_API BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
ZV_GUI_API BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
ZV_GUI_API BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
ZV_GUI_API BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
ZV_GUI_API BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
ZV_GUI_API BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
ZV_GUI_API int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
// GetParent: the parent of a WS_CHILD window, the owner of a WS_POPUP window, else NULL.
ZV_GUI_API HWND GetParent(HWND hWnd);
// A parent of NULL or the desktop makes the window top-level (placed in screen coordinates);
// the style is not changed, as on Windows.
ZV_GUI_API HWND SetParent(HWND hWndChild, HWND hWndNewParent);
ZV_GUI_API HWND GetAncestor(HWND hwnd, UINT gaFlags);
ZV_GUI_API HWND GetWindow(HWND hWnd, UINT uCmd);
ZV_GUI_API HWND GetTopWindow(HWND hWnd);
ZV_GUI_API HWND GetDesktopWindow();
ZV_GUI_API HWND WindowFromPoint(POINT Point);
ZV_GUI_API HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
ZV_GUI_API BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
ZV_GUI_API BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
ZV_GUI_API DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
ZV_GUI_API LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
ZV_GUI_API LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
ZV_GUI_API LONG GetWindowLongW(HWND hWnd, int nIndex);
ZV_GUI_API LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
ZV_GUI_API BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
ZV_GUI_API BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString);
ZV_GUI_API int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
ZV_GUI_API int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
ZV_GUI_API int GetWindowTextLengthW(HWND hWnd);
ZV_GUI_API int GetWindowTextLengthA(HWND hWnd);
ZV_GUI_API BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
ZV_GUI_API HANDLE GetPropW(HWND hWnd, LPCWSTR lpString);
ZV_GUI_API HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString);
ZV_GUI_API BOOL SetForegroundWindow(HWND hWnd);
ZV_GUI_API HWND GetForegroundWindow();
ZV_GUI_API HWND SetActiveWindow(HWND hWnd);
ZV_GUI_API HWND GetActiveWindow();
// Layered windows: the constant alpha and colour key are kept here; the drawing layer blends.
ZV_GUI_API BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
ZV_GUI_API BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* pcrKey, BYTE* pbAlpha, DWORD* pdwFlags);

// Messages. PostMessage to a dead handle returns FALSE with ERROR_INVALID_WINDOW_HANDLE, so the
// sender frees its payload. A SendMessage to a window of another thread waits for that thread
// as on Windows (and is counted); the waiting thread still serves sends made to it.
ZV_GUI_API LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Retrieval order: sends from other threads (served, not returned), posts, input, WM_QUIT,
// WM_PAINT, WM_TIMER.
ZV_GUI_API BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
ZV_GUI_API BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
ZV_GUI_API BOOL WaitMessage();
ZV_GUI_API BOOL TranslateMessage(const MSG* lpMsg);
ZV_GUI_API LRESULT DispatchMessageW(const MSG* lpMsg);
ZV_GUI_API void PostQuitMessage(int nExitCode);
ZV_GUI_API LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ZV_GUI_API LONG GetMessageTime();
ZV_GUI_API DWORD GetMessagePos();
ZV_GUI_API BOOL InSendMessage();
// Not of Win32: TRUE when thread threadId waits in a SendMessage that the calling thread serves,
// directly or through threads that in turn wait on it (its wait for that thread would never end).
ZV_GUI_API BOOL ZVGuiSendWaitsOn(DWORD threadId);
ZV_GUI_API UINT RegisterWindowMessageW(LPCWSTR lpString);
ZV_GUI_API UINT RegisterWindowMessageA(LPCSTR lpString);

// Timers follow the clock of GetTickCount (the manual clock in tests); at most one WM_TIMER of a
// timer is pending, as on Windows.
ZV_GUI_API UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
ZV_GUI_API BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Painting.
ZV_GUI_API BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
ZV_GUI_API BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
ZV_GUI_API BOOL UpdateWindow(HWND hWnd);
ZV_GUI_API BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
ZV_GUI_API BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
ZV_GUI_API HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
ZV_GUI_API BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

// Input state.
ZV_GUI_API HWND SetCapture(HWND hWnd);
ZV_GUI_API BOOL ReleaseCapture();
ZV_GUI_API HWND GetCapture();
ZV_GUI_API HWND SetFocus(HWND hWnd);
ZV_GUI_API HWND GetFocus();
ZV_GUI_API SHORT GetKeyState(int nVirtKey);
ZV_GUI_API SHORT GetAsyncKeyState(int vKey);
ZV_GUI_API BOOL GetCursorPos(LPPOINT lpPoint);
ZV_GUI_API BOOL SetCursorPos(int X, int Y);
ZV_GUI_API BOOL ClipCursor(const RECT* lpRect);
ZV_GUI_API BOOL GetClipCursor(LPRECT lpRect);
ZV_GUI_API HCURSOR SetCursor(HCURSOR hCursor);
ZV_GUI_API HCURSOR GetCursor();
ZV_GUI_API int ShowCursor(BOOL bShow);
// Standard cursors and icons by integer id give fixed non-NULL handles; other resources are the
// drawing layer's.
ZV_GUI_API HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
ZV_GUI_API HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
ZV_GUI_API HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
ZV_GUI_API BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
ZV_GUI_API BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
// 500 ms; a second press counts as a double click inside a 4 x 4 px box centred on the first.
ZV_GUI_API UINT GetDoubleClickTime();

// Desktop metrics: screen 1920 x 1080 unless a test or the presenter sets it, 96 DPI.
ZV_GUI_API int GetSystemMetrics(int nIndex);
ZV_GUI_API BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

// Message boxes never block: the modal responder logs them and answers (see ZVGuiDriver.h).
ZV_GUI_API int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
ZV_GUI_API int MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
ZV_GUI_API BOOL MessageBeep(UINT uType);

}  // extern "C"

// Width-neutral names, chosen by overload on the text type (so both ANSI and Unicode libraries
// link against the same functions).
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    return SendMessageW(h, m, w, l);
}
inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    return PostMessageW(h, m, w, l);
}
inline BOOL SendNotifyMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    return SendNotifyMessageW(h, m, w, l);
}
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) {
    return PostThreadMessageW(t, m, w, l);
}
inline BOOL GetMessage(LPMSG m, HWND h, UINT a, UINT b) {
    return GetMessageW(m, h, a, b);
}
inline BOOL PeekMessage(LPMSG m, HWND h, UINT a, UINT b, UINT r) {
    return PeekMessageW(m, h, a, b, r);
}
inline LRESULT DispatchMessage(const MSG* m) {
    return DispatchMessageW(m);
}
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}
inline LRESULT CallWindowProc(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l) {
    return CallWindowProcW(p, h, m, w, l);
}
inline LONG_PTR GetWindowLongPtr(HWND h, int i) {
    return GetWindowLongPtrW(h, i);
}
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v) {
    return SetWindowLongPtrW(h, i, v);
}
inline LONG GetWindowLong(HWND h, int i) {
    return GetWindowLongW(h, i);
}
inline LONG SetWindowLong(HWND h, int i, LONG v) {
    return SetWindowLongW(h, i, v);
}
inline ATOM RegisterClassEx(const WNDCLASSEXW* c) {
    return RegisterClassExW(c);
}
inline ATOM RegisterClassEx(const WNDCLASSEXA* c) {
    return RegisterClassExA(c);
}
inline ATOM RegisterClass(const WNDCLASSW* c) {
    return RegisterClassW(c);
}
inline HWND CreateWindowEx(DWORD ex, LPCWSTR c, LPCWSTR n, DWORD s, int x, int y, int w, int h, HWND p,
                           HMENU m, HINSTANCE i, LPVOID v) {
    return CreateWindowExW(ex, c, n, s, x, y, w, h, p, m, i, v);
}
inline HWND CreateWindowEx(DWORD ex, LPCSTR c, LPCSTR n, DWORD s, int x, int y, int w, int h, HWND p, HMENU m,
                           HINSTANCE i, LPVOID v) {
    return CreateWindowExA(ex, c, n, s, x, y, w, h, p, m, i, v);
}
inline BOOL SetWindowText(HWND h, LPCWSTR s) {
    return SetWindowTextW(h, s);
}
inline BOOL SetWindowText(HWND h, LPCSTR s) {
    return SetWindowTextA(h, s);
}
inline int GetWindowText(HWND h, LPWSTR s, int n) {
    return GetWindowTextW(h, s, n);
}
inline int GetWindowText(HWND h, LPSTR s, int n) {
    return GetWindowTextA(h, s, n);
}
inline int MessageBox(HWND h, LPCWSTR t, LPCWSTR c, UINT u) {
    return MessageBoxW(h, t, c, u);
}
inline int MessageBox(HWND h, LPCSTR t, LPCSTR c, UINT u) {
    return MessageBoxA(h, t, c, u);
}
inline HCURSOR LoadCursor(HINSTANCE i, LPCWSTR n) {
    return LoadCursorW(i, n);
}
inline HCURSOR LoadCursor(HINSTANCE i, LPCSTR n) {
    return LoadCursorA(i, n);
}
inline HICON LoadIcon(HINSTANCE i, LPCWSTR n) {
    return LoadIconW(i, n);
}
inline BOOL SystemParametersInfo(UINT a, UINT p, PVOID v, UINT w) {
    return SystemParametersInfoW(a, p, v, w);
}
inline UINT RegisterWindowMessage(LPCWSTR s) {
    return RegisterWindowMessageW(s);
}
inline UINT RegisterWindowMessage(LPCSTR s) {
    return RegisterWindowMessageA(s);
}
inline BOOL SetProp(HWND h, LPCWSTR s, HANDLE d) {
    return SetPropW(h, s, d);
}
inline HANDLE GetProp(HWND h, LPCWSTR s) {
    return GetPropW(h, s);
}
inline HANDLE RemoveProp(HWND h, LPCWSTR s) {
    return RemovePropW(h, s);
}

// Rectangle and point helpers.
extern "C" {
ZV_GUI_API BOOL SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
ZV_GUI_API BOOL SetRectEmpty(LPRECT lprc);
ZV_GUI_API BOOL CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
ZV_GUI_API BOOL IsRectEmpty(const RECT* lprc);
ZV_GUI_API BOOL PtInRect(const RECT* lprc, POINT pt);
ZV_GUI_API BOOL OffsetRect(LPRECT lprc, int dx, int dy);
ZV_GUI_API BOOL InflateRect(LPRECT lprc, int dx, int dy);
ZV_GUI_API BOOL IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
ZV_GUI_API BOOL UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
ZV_GUI_API BOOL EqualRect(const RECT* lprc1, const RECT* lprc2);
}
