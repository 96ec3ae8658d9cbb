// CCmdTarget, CWnd (handle maps, creation hook, message maps, reflection, subclassing,
// pre-translation), CWinThread and CWinApp.
#include "ZVAfxDialog.h"

#include "ZVGuiDriver.h"
#include "ZVWin32Base.h"
#include "ZVAfxInternal.h"
#include "ZVWin32CodePage.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// Temporary DCs and GDI objects (ZVAfxGdi.cpp).
void AfxPurgeGdiTemporaries();
bool AfxHasGdiTemporaries();

namespace {

// Window objects attached to handles (any thread may look them up).
struct PermanentMap {
    std::mutex lock;
    std::map<HWND, CWnd*> map;
};

PermanentMap& Permanent() {
    static auto* m = new PermanentMap;
    return *m;
}

// Temporary objects for handles no object is attached to, per thread.
struct TempMaps {
    std::map<HWND, std::unique_ptr<CWnd>> windows;
};
thread_local TempMaps t_temp;

// The message each nested window procedure call handles, for Default() and reflection.
thread_local std::vector<MSG> t_current;
// The object a CWnd::CreateEx of this thread is creating.
thread_local CWnd* t_creating = nullptr;
// Work that waits until no window procedure of this thread runs (AfxCallAfterWindowProcs).
thread_local std::vector<std::function<void()>> t_afterProcs;

void RunAfterWindowProcs() {
    // Work may queue more, or call into windows again: each round takes what is there.
    while (t_current.empty() && !t_afterProcs.empty()) {
        std::vector<std::function<void()>> batch;
        batch.swap(t_afterProcs);
        for (std::function<void()>& fn : batch) fn();
    }
}

void PurgeTemporaries() {
    auto& w = t_temp.windows;
    for (auto it = w.begin(); it != w.end();) {
        it = IsWindow(it->first) ? std::next(it) : w.erase(it);
    }
    AfxPurgeGdiTemporaries();
}

void CreationHook(HWND hwnd, const CREATESTRUCTW*) {
    CWnd* w = t_creating;
    if (!w) return;
    t_creating = nullptr;
    w->Attach(hwnd);
    w->PreSubclassWindow();
    const auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc) w->m_pfnSuper = old;
}

BOOL PreTranslateHook(MSG* msg) {
    // Temporary objects go between messages, never while a handler (and its pointers) is live.
    if (t_current.empty() && (t_temp.windows.size() > 64 || AfxHasGdiTemporaries())) PurgeTemporaries();
    return CWnd::WalkPreTranslateTree(nullptr, msg);
}

LRESULT CallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    t_current.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    LRESULT result = 0;
    try {
        result = wnd->WindowProc(message, wParam, lParam);
    } catch (...) {
        t_current.pop_back();
        throw;
    }
    t_current.pop_back();
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
        // A class that mapped WM_NCDESTROY without calling the base still lets go of the handle.
        wnd->Detach();
    }
    if (t_current.empty() && !t_afterProcs.empty()) RunAfterWindowProcs();
    return result;
}

}  // namespace

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    if (!wnd) return DefWindowProcW(hWnd, nMsg, wParam, lParam);
    return CallWndProc(wnd, hWnd, nMsg, wParam, lParam);
}

BOOL AfxInWindowProc() {
    return t_current.empty() ? FALSE : TRUE;
}

void AfxCallAfterWindowProcs(std::function<void()> fn) {
    if (!fn) return;
    if (t_current.empty()) {
        fn();
        return;
    }
    t_afterProcs.push_back(std::move(fn));
}

void AfxInstallPreTranslateHook() {
    ZVGui_SetPreTranslateHook(&PreTranslateHook);
}

void AfxHookWindowCreate(CWnd* pWnd) {
    AfxInstallPreTranslateHook();
    ZVGui_SetCreateHook(&CreationHook);
    t_creating = pWnd;
}

BOOL AfxUnhookWindowCreate() {
    const bool made = t_creating == nullptr;
    t_creating = nullptr;
    return made ? TRUE : FALSE;
}

// CCmdTarget.

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CCmdTarget::DispatchEntry(UINT lookup, UINT code, UINT id, AFX_MSGARGS& args) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
            if (e->nMessage != lookup || e->nCode != code) continue;
            if (lookup == WM_COMMAND || lookup == WM_NOTIFY) {
                if (id < e->nID || id > e->nLastID) continue;
            }
            if (e->pfn(this, args)) return TRUE;
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void*, void*) {
    AFX_MSGARGS args{WM_COMMAND, MAKEWPARAM(nID, nCode), 0, 0};
    if (const MSG* m = CWnd::GetCurrentMessage(); m && m->message == WM_COMMAND) args.lParam = m->lParam;
    return DispatchEntry(WM_COMMAND, static_cast<UINT>(nCode), nID, args);
}

// CWnd.

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

// Owner draw, colours and scroll bars of controls go back to them (reflection) by default.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
ON_WM_DRAWITEM()
ON_WM_MEASUREITEM()
ON_WM_CTLCOLOR()
ON_WM_HSCROLL()
ON_WM_VSCROLL()
END_MESSAGE_MAP()

const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::CWnd() = default;

CWnd::CWnd(HWND hWnd) : m_hWnd(hWnd) {}

CWnd::~CWnd() {
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // Destroying the object of a live window: the window goes too, as in MFC.
        HWND h = m_hWnd;
        if (IsWindow(h) && GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) {
            ::DestroyWindow(h);
        }
        if (FromHandlePermanent(h) == this) Detach();
    }
}

CWnd::operator HWND() const {
    const CWnd* self = this;
    return self ? m_hWnd : nullptr;
}

HWND CWnd::GetSafeHwnd() const {
    const CWnd* self = this;
    return self ? m_hWnd : nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd) return nullptr;
    PermanentMap& p = Permanent();
    std::lock_guard<std::mutex> lock(p.lock);
    auto it = p.map.find(hWnd);
    return it == p.map.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* w = FromHandlePermanent(hWnd)) return w;
    auto& slot = t_temp.windows[hWnd];
    if (!slot) slot = std::make_unique<CWnd>(hWnd);
    return slot.get();
}

BOOL CWnd::Attach(HWND hWndNew) {
    if (!hWndNew || m_hWnd) return FALSE;
    PermanentMap& p = Permanent();
    std::lock_guard<std::mutex> lock(p.lock);
    if (p.map.count(hWndNew)) return FALSE;
    p.map[hWndNew] = this;
    m_hWnd = hWndNew;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        PermanentMap& p = Permanent();
        std::lock_guard<std::mutex> lock(p.lock);
        auto it = p.map.find(h);
        if (it != p.map.end() && it->second == this) p.map.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
    PreSubclassWindow();
    const auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND ctl = pParent ? ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)) : nullptr;
    return ctl ? SubclassWindow(ctl) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper) SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

LPCWSTR AfxRegisterWndClassW(UINT style, HCURSOR cursor, HBRUSH brush, HICON icon) {
    static std::mutex lock;
    static auto* names = new std::set<std::wstring>;
    wchar_t name[96];
    swprintf(name, 96, L"Afx:%x:%lx:%lx:%lx", style, reinterpret_cast<unsigned long>(cursor),
             reinterpret_cast<unsigned long>(brush), reinterpret_cast<unsigned long>(icon));
    std::lock_guard<std::mutex> guard(lock);
    auto it = names->find(name);
    if (it != names->end()) return it->c_str();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hCursor = cursor;
    wc.hbrBackground = brush;
    wc.hIcon = icon;
    wc.lpszClassName = name;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    return names->insert(name).first->c_str();
}

LPCSTR AfxRegisterWndClassA(UINT style, HCURSOR cursor, HBRUSH brush, HICON icon) {
    static std::mutex lock;
    static auto* names = new std::set<std::string>;
    LPCWSTR wide = AfxRegisterWndClassW(style, cursor, brush, icon);
    if (!wide) return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    return names->insert(ZVWideToAnsi(wide)).first->c_str();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClassW(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x,
                    int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    if (m_hWnd) return FALSE;
    CREATESTRUCT cs{lpParam, AfxGetInstanceHandle(),     nIDorHMenu,     hWndParent,    nHeight,  nWidth, y,
                    x,       static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    AfxHookWindowCreate(this);
    HWND h = CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                             cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    AfxUnhookWindowCreate();
    if (!h) {
        if (m_hWnd && !IsWindow(m_hWnd)) Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    const std::wstring cls = IS_INTRESOURCE(lpszClassName) ? std::wstring() : zvafx::Wide(lpszClassName);
    const std::wstring name = zvafx::Wide(lpszWindowName);
    LPCWSTR clsName = !lpszClassName                  ? nullptr
                      : IS_INTRESOURCE(lpszClassName) ? reinterpret_cast<LPCWSTR>(lpszClassName)
                                                      : cls.c_str();
    return CreateEx(dwExStyle, clsName, lpszWindowName ? name.c_str() : nullptr, dwStyle, x, y, nWidth,
                    nHeight, hWndParent, nIDorHMenu, lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, zvafx::HwndOf(pParentWnd),
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, zvafx::HwndOf(pParentWnd),
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(nID)), lpParam);
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, void*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, void*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

void CWnd::PreSubclassWindow() {}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    BOOL handled = FALSE;
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            result = 1;
            handled = TRUE;
        }
    } else if (message == WM_NOTIFY) {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr && hdr->hwndFrom && OnNotify(wParam, lParam, &result)) handled = TRUE;
    } else {
        // The WM_CTLCOLOR* family meets ON_WM_CTLCOLOR.
        const UINT lookup =
            (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ? WM_CTLCOLOR : message;
        AFX_MSGARGS args{message, wParam, lParam, 0};
        if (DispatchEntry(lookup, 0, 0, args)) {
            result = args.result;
            handled = TRUE;
        }
    }
    if (handled && pResult) *pResult = result;
    return handled;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

const MSG* CWnd::GetCurrentMessage() {
    return t_current.empty() ? nullptr : &t_current.back();
}

LRESULT CWnd::Default() {
    const MSG* m = GetCurrentMessage();
    if (!m) return 0;
    const MSG copy = *m;
    return DefWindowProc(copy.message, copy.wParam, copy.lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT nID = LOWORD(wParam);
    const HWND ctl = reinterpret_cast<HWND>(lParam);
    const int nCode = HIWORD(wParam);
    if (ctl && ctl != m_hWnd && ReflectLastMsg(ctl)) return TRUE;
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (ReflectLastMsg(hdr->hwndFrom, pResult)) return TRUE;
    // The id the maps match is the sender's control id, as in MFC (a tool tip names its tool by
    // idFrom, and its own id is 0).
    const UINT id = static_cast<UINT>(static_cast<WORD>(::GetDlgCtrlID(hdr->hwndFrom)));
    AFX_MSGARGS args{WM_NOTIFY, static_cast<WPARAM>(hdr->idFrom), lParam, 0};
    if (DispatchEntry(WM_NOTIFY, hdr->code, id, args)) {
        if (pResult) *pResult = args.result;
        return TRUE;
    }
    return FALSE;
}

BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult) {
    CWnd* child = FromHandlePermanent(hWndChild);
    if (!child) return FALSE;
    return child->SendChildNotifyLastMsg(pResult);
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult) {
    const MSG* m = GetCurrentMessage();
    if (!m) return FALSE;
    const MSG copy = *m;
    return OnChildNotify(copy.message, copy.wParam, copy.lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    AFX_MSGARGS args{message, wParam, lParam, 0};
    BOOL handled = FALSE;
    switch (message) {
        case WM_COMMAND:
            handled = DispatchEntry(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0, args);
            break;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            args.lParam = lParam;
            // Reflected notifications ignore the id: the control is the sender.
            for (const AFX_MSGMAP* map = GetMessageMap(); map && !handled;
                 map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
                for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
                    if (e->nMessage == WM_REFLECT_BASE + WM_NOTIFY && e->nCode == hdr->code &&
                        e->pfn(this, args)) {
                        handled = TRUE;
                        break;
                    }
                }
            }
            break;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
            handled = DispatchEntry(WM_REFLECT_BASE + message, 0, 0, args);
            break;
        default:
            if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)
                handled = DispatchEntry(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, args);
            break;
    }
    if (handled && pResult) *pResult = args.result;
    return handled;
}

BOOL CWnd::PreTranslateMessage(MSG* pMsg) {
    if (m_bToolTips) FilterToolTipMessage(pMsg);
    return FALSE;
}

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(pMsg)) return TRUE;
        if (h == hWndStop) break;
    }
    return FALSE;
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::SetParent(CWnd* pWndNewParent) {
    return FromHandle(::SetParent(m_hWnd, zvafx::HwndOf(pWndNewParent)));
}

CWnd* CWnd::GetOwner() const {
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER));
}

void CWnd::SetOwner(CWnd* pOwnerWnd) {
    SetWindowLongPtrW(m_hWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(zvafx::HwndOf(pOwnerWnd)));
}

CWnd* CWnd::GetTopLevelParent() const {
    return FromHandle(::GetAncestor(m_hWnd, GA_ROOT));
}

CWnd* CWnd::GetDlgItem(int nID) const {
    return FromHandle(::GetDlgItem(m_hWnd, nID));
}

void CWnd::GetDlgItem(int nID, HWND* phWnd) const {
    if (phWnd) *phWnd = ::GetDlgItem(m_hWnd, nID);
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

int CWnd::SetDlgCtrlID(int nID) {
    return static_cast<int>(SetWindowLongPtrW(m_hWnd, GWLP_ID, nID));
}

CWnd* CWnd::GetWindow(UINT nCmd) const {
    return FromHandle(::GetWindow(m_hWnd, nCmd));
}

CWnd* CWnd::GetNextWindow(UINT nFlag) const {
    return FromHandle(::GetWindow(m_hWnd, nFlag));
}

CWnd* CWnd::GetTopWindow() const {
    return FromHandle(::GetTopWindow(m_hWnd));
}

CWnd* CWnd::ChildWindowFromPoint(POINT point) const {
    return FromHandle(::ChildWindowFromPoint(m_hWnd, point));
}

CWnd* CWnd::WindowFromPoint(POINT point) {
    return FromHandle(::WindowFromPoint(point));
}

CWnd* CWnd::GetDesktopWindow() {
    return FromHandle(::GetDesktopWindow());
}

CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}

CWnd* CWnd::GetCapture() {
    return FromHandle(::GetCapture());
}

CWnd* CWnd::GetActiveWindow() {
    return FromHandle(::GetActiveWindow());
}

CWnd* CWnd::GetForegroundWindow() {
    return FromHandle(::GetForegroundWindow());
}

BOOL CWnd::IsChild(const CWnd* pWnd) const {
    return ::IsChild(m_hWnd, zvafx::HwndOf(pWnd));
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    const DWORD style = GetStyle();
    const DWORD next = (style & ~dwRemove) | dwAdd;
    if (style == next) return FALSE;
    SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    const DWORD style = GetExStyle();
    const DWORD next = (style & ~dwRemove) | dwAdd;
    if (style == next) return FALSE;
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
    if (nFlags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    return ::ShowWindow(m_hWnd, nCmdShow);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    return ::EnableWindow(m_hWnd, bEnable);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT r, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->GetSafeHwnd() : nullptr, x, y, cx, cy,
                          nFlags);
}

void CWnd::BringWindowToTop() {
    ::BringWindowToTop(m_hWnd);
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    RECT me{}, area{};
    ::GetWindowRect(m_hWnd, &me);
    HWND around = pAlternateOwner           ? pAlternateOwner->m_hWnd
                  : (GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd)
                                            : ::GetWindow(m_hWnd, GW_OWNER);
    if (around) {
        ::GetWindowRect(around, &area);
    } else {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    }
    POINT p{area.left + ((area.right - area.left) - (me.right - me.left)) / 2,
            area.top + ((area.bottom - area.top) - (me.bottom - me.top)) / 2};
    if (GetStyle() & WS_CHILD) ::ScreenToClient(::GetParent(m_hWnd), &p);
    ::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowRect(LPRECT lpRect) const {
    ::GetWindowRect(m_hWnd, lpRect);
}

void CWnd::GetClientRect(LPRECT lpRect) const {
    ::GetClientRect(m_hWnd, lpRect);
}

void CWnd::ClientToScreen(LPPOINT p) const {
    ::ClientToScreen(m_hWnd, p);
}

void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}

void CWnd::ScreenToClient(LPPOINT p) const {
    ::ScreenToClient(m_hWnd, p);
}

void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}

void CWnd::MapWindowPoints(CWnd* pwndTo, LPPOINT p, UINT n) const {
    ::MapWindowPoints(m_hWnd, zvafx::HwndOf(pwndTo), p, n);
}

void CWnd::MapWindowPoints(CWnd* pwndTo, LPRECT r) const {
    ::MapWindowPoints(m_hWnd, zvafx::HwndOf(pwndTo), reinterpret_cast<LPPOINT>(r), 2);
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}

CWnd* CWnd::SetActiveWindow() {
    return FromHandle(::SetActiveWindow(m_hWnd));
}

BOOL CWnd::SetForegroundWindow() {
    return ::SetForegroundWindow(m_hWnd);
}

void CWnd::SetWindowText(LPCWSTR s) {
    ::SetWindowTextW(m_hWnd, s);
}

void CWnd::SetWindowText(LPCSTR s) {
    ::SetWindowTextA(m_hWnd, s);
}

int CWnd::GetWindowText(LPWSTR buf, int max) const {
    return ::GetWindowTextW(m_hWnd, buf, max);
}

int CWnd::GetWindowText(LPSTR buf, int max) const {
    return ::GetWindowTextA(m_hWnd, buf, max);
}

void CWnd::GetWindowText(CStringW& s) const {
    const int len = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, s.GetBufferSetLength(len + 1), len + 1);
    s.ReleaseBuffer();
}

void CWnd::GetWindowText(CStringA& s) const {
    CStringW wide;
    GetWindowText(wide);
    s = wide;
}

int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthW(m_hWnd);
}

void CWnd::SetDlgItemText(int nID, LPCWSTR s) {
    ::SetDlgItemTextW(m_hWnd, nID, s);
}

void CWnd::SetDlgItemText(int nID, LPCSTR s) {
    ::SetDlgItemTextA(m_hWnd, nID, s);
}

int CWnd::GetDlgItemText(int nID, CStringW& s) const {
    s.Empty();
    if (CWnd* ctl = GetDlgItem(nID)) ctl->GetWindowText(s);
    return s.GetLength();
}

int CWnd::GetDlgItemText(int nID, CStringA& s) const {
    CStringW wide;
    GetDlgItemText(nID, wide);
    s = wide;
    return s.GetLength();
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
    ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned);
}

UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
    return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
    ::CheckDlgButton(m_hWnd, nIDButton, nCheck);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
    return ::IsDlgButtonChecked(m_hWnd, nIDButton);
}

LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious) const {
    return FromHandle(::GetNextDlgTabItem(m_hWnd, zvafx::HwndOf(pWndCtl), bPrevious));
}

int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
    if (!caption) {
        CWinApp* app = CWinApp::ForModule(nullptr);
        return ::MessageBoxW(m_hWnd, text, app ? app->m_appName.c_str() : L"", type);
    }
    return ::MessageBoxW(m_hWnd, text, caption, type);
}

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    const std::wstring t = zvafx::Wide(text);
    const std::wstring c = zvafx::Wide(caption);
    return MessageBox(text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, type);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep) {
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        ::SendMessageW(c, message, wParam, lParam);
        if (bDeep && ::GetWindow(c, GW_CHILD))
            FromHandle(c)->SendMessageToDescendants(message, wParam, lParam, TRUE);
    }
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    return ::KillTimer(m_hWnd, nIDEvent);
}

void CWnd::Invalidate(BOOL bErase) {
    ::InvalidateRect(m_hWnd, nullptr, bErase);
}

void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) {
    ::InvalidateRect(m_hWnd, lpRect, bErase);
}

void CWnd::ValidateRect(LPCRECT lpRect) {
    ::ValidateRect(m_hWnd, lpRect);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, HRGN hrgnUpdate, UINT flags) {
    return ::RedrawWindow(m_hWnd, lpRectUpdate, hrgnUpdate, flags);
}

void CWnd::SetRedraw(BOOL bRedraw) {
    ::SendMessageW(m_hWnd, WM_SETREDRAW, bRedraw, 0);
}

CDC* CWnd::GetDC() {
    return CDC::FromHandle(::GetDC(m_hWnd));
}

CDC* CWnd::GetWindowDC() {
    return CDC::FromHandle(::GetWindowDC(m_hWnd));
}

int CWnd::ReleaseDC(CDC* pDC) {
    return pDC ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0;
}

CDC* CWnd::BeginPaint(LPPAINTSTRUCT ps) {
    return CDC::FromHandle(::BeginPaint(m_hWnd, ps));
}

void CWnd::EndPaint(LPPAINTSTRUCT ps) {
    ::EndPaint(m_hWnd, ps);
}

int CWnd::SetWindowRgn(HRGN hRgn, BOOL bRedraw) {
    return ::SetWindowRgn(m_hWnd, hRgn, bRedraw);
}

int CWnd::GetWindowRgn(HRGN hRgn) const {
    return ::GetWindowRgn(m_hWnd, hRgn);
}

BOOL CWnd::SetLayeredWindowAttributes(COLORREF crKey, BYTE bAlpha, DWORD dwFlags) {
    return ::SetLayeredWindowAttributes(m_hWnd, crKey, bAlpha, dwFlags);
}

BOOL CWnd::UpdateLayeredWindow(CDC* pDCDst, POINT* pptDst, SIZE* psize, CDC* pDCSrc, POINT* pptSrc,
                               COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags) {
    return ::UpdateLayeredWindow(m_hWnd, pDCDst ? pDCDst->m_hDC : nullptr, pptDst, psize,
                                 pDCSrc ? pDCSrc->m_hDC : nullptr, pptSrc, crKey, pblend, dwFlags);
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}

CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (CUserException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

// Default handlers.
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcDestroy() {
    Default();
    HWND h = m_hWnd;
    if (m_pfnSuper && IsWindow(h)) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();  // may delete this
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnMButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseHover(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseLeave() {
    Default();
}
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnWindowPosChanged(WINDOWPOS*) {
    Default();
}
void CWnd::OnWindowPosChanging(WINDOWPOS*) {
    Default();
}
void CWnd::OnClose() {
    Default();
}
LRESULT CWnd::OnNcHitTest(CPoint) {
    return Default();
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
    LRESULT result = 0;
    if (pWnd && ReflectLastMsg(pWnd->m_hWnd, &result)) return reinterpret_cast<HBRUSH>(result);
    return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnHScroll(UINT, UINT, CScrollBar* pScrollBar) {
    if (pScrollBar && ReflectLastMsg(reinterpret_cast<CWnd*>(pScrollBar)->m_hWnd)) return;
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar* pScrollBar) {
    if (pScrollBar && ReflectLastMsg(reinterpret_cast<CWnd*>(pScrollBar)->m_hWnd)) return;
    Default();
}
UINT CWnd::OnGetDlgCode() {
    return static_cast<UINT>(Default());
}
void CWnd::OnCaptureChanged(CWnd*) {
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) {
    return static_cast<int>(Default());
}
void CWnd::OnSizing(UINT, LPRECT) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (lpDrawItemStruct && ReflectLastMsg(lpDrawItemStruct->hwndItem)) return;
    Default();
}
void CWnd::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT) {
    if (nIDCtl && ReflectLastMsg(::GetDlgItem(m_hWnd, nIDCtl))) return;
    Default();
}
void CWnd::OnContextMenu(CWnd*, CPoint) {
    Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}
void CWnd::OnNcLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnNcLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnNcMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnEnable(BOOL) {
    Default();
}

// CWinThread and CWinApp.

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinThread::CWinThread() : m_nThreadID(GetCurrentThreadId()) {}

BOOL CWinThread::InitInstance() {
    return FALSE;
}

int CWinThread::ExitInstance() {
    return 0;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    return CWnd::WalkPreTranslateTree(nullptr, pMsg);
}

BOOL CWinThread::PumpMessage() {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) return FALSE;
    if (!PreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return TRUE;
}

int CWinThread::Run() {
    while (PumpMessage()) {
    }
    return ExitInstance();
}

namespace {

struct AppRegistry {
    std::mutex lock;
    std::map<HINSTANCE, CWinApp*> apps;
};

AppRegistry& Apps() {
    static auto* r = new AppRegistry;
    return *r;
}

}  // namespace

CWinApp::CWinApp(HINSTANCE module, LPCWSTR lpszAppName)
    : m_hInstance(module), m_appName(lpszAppName ? lpszAppName : L"") {
    AppRegistry& r = Apps();
    std::lock_guard<std::mutex> lock(r.lock);
    r.apps[module] = this;
}

CWinApp::~CWinApp() {
    AppRegistry& r = Apps();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.apps.find(m_hInstance);
    if (it != r.apps.end() && it->second == this) r.apps.erase(it);
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

CWinApp* CWinApp::ForModule(HINSTANCE module) {
    AppRegistry& r = Apps();
    std::lock_guard<std::mutex> lock(r.lock);
    if (!module) return r.apps.empty() ? nullptr : r.apps.begin()->second;
    auto it = r.apps.find(module);
    return it == r.apps.end() ? nullptr : it->second;
}

int AfxMessageBoxFor(CWinApp* app, LPCWSTR text, UINT type) {
    HWND owner = app && app->m_pMainWnd ? app->m_pMainWnd->GetSafeHwnd() : ::GetActiveWindow();
    return ::MessageBoxW(owner, text, app ? app->m_appName.c_str() : L"", type);
}
