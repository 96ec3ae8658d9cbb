#pragma once
// Command targets, message maps, CWnd, CWinThread and CWinApp.
//
// A window procedure call goes AfxWndProc -> CWnd::WindowProc -> OnWndMsg (the message map,
// most derived class first) -> DefWindowProc (the subclassed procedure, else the system's).
// Notifications a control sends its parent (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*, scroll, owner
// draw) are first offered back to the control's own map (reflection). PreTranslateMessage runs
// from the message's window up through its parents; a dialog there applies its dialog keys.
#include <functional>

#include "ZVAfxGdi.h"
#include "ZVAfxString.h"

#include "ZVGuiDialog.h"

class CWnd;
class CDC;
class CScrollBar;
class CMenu;
struct TTTOOLINFOW;
struct SCROLLINFO;

struct AFX_MSGARGS {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};

class CCmdTarget;
// One entry: the message (WM_REFLECT_BASE + n for reflected ones), the notification code and the
// control id range it takes, and the thunk that cracks the arguments and calls the handler; the
// thunk answers whether the message was handled.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;
    UINT nID;
    UINT nLastID;
    BOOL (*pfn)(CCmdTarget* target, AFX_MSGARGS& args);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

constexpr UINT WM_REFLECT_BASE = 0xBC00;
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        [[maybe_unused]] typedef theClass ThisClass;    \
        typedef baseClass TheBaseClass;                 \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                         \
    { 0, 0, 0, 0, nullptr }                                                                       \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

// Builds one entry; the body sees p_ (the object as ThisClass) and a_ (the message).
#define ZVAFX_ENTRY(msg, code, id, lastId, ...)                                                         \
    {static_cast<UINT>(msg), static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(lastId), \
     [](CCmdTarget* t_, AFX_MSGARGS& a_) -> BOOL {                                                      \
         ThisClass* p_ = static_cast<ThisClass*>(t_);                                                   \
         (void)p_;                                                                                      \
         (void)a_;                                                                                      \
         __VA_ARGS__                                                                                    \
     }},

#define ZVAFX_PT() CPoint(GET_X_LPARAM(a_.lParam), GET_Y_LPARAM(a_.lParam))
#define ZVAFX_HWND(x) reinterpret_cast<HWND>(x)

// Window messages.
#define ON_WM_CREATE()                                                                                     \
    ZVAFX_ENTRY(WM_CREATE, 0, 0, 0, a_.result = p_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(a_.lParam)); \
                return TRUE;)
#define ON_WM_DESTROY() ZVAFX_ENTRY(WM_DESTROY, 0, 0, 0, p_->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() ZVAFX_ENTRY(WM_NCDESTROY, 0, 0, 0, p_->OnNcDestroy(); return TRUE;)
#define ON_WM_PAINT() ZVAFX_ENTRY(WM_PAINT, 0, 0, 0, p_->OnPaint(); return TRUE;)
#define ON_WM_ERASEBKGND()                                                                       \
    ZVAFX_ENTRY(WM_ERASEBKGND, 0, 0, 0,                                                          \
                a_.result = p_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(a_.wParam))); \
                return TRUE;)
#define ON_WM_SIZE()                                                                            \
    ZVAFX_ENTRY(WM_SIZE, 0, 0, 0,                                                               \
                p_->OnSize(static_cast<UINT>(a_.wParam), LOWORD(a_.lParam), HIWORD(a_.lParam)); \
                return TRUE;)
#define ON_WM_MOVE() \
    ZVAFX_ENTRY(WM_MOVE, 0, 0, 0, p_->OnMove(GET_X_LPARAM(a_.lParam), GET_Y_LPARAM(a_.lParam)); return TRUE;)
#define ON_WM_TIMER() \
    ZVAFX_ENTRY(WM_TIMER, 0, 0, 0, p_->OnTimer(static_cast<UINT_PTR>(a_.wParam)); return TRUE;)
#define ZVAFX_MOUSE(msg, fn) \
    ZVAFX_ENTRY(msg, 0, 0, 0, p_->fn(static_cast<UINT>(a_.wParam), ZVAFX_PT()); return TRUE;)
#define ON_WM_LBUTTONDOWN() ZVAFX_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() ZVAFX_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() ZVAFX_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() ZVAFX_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() ZVAFX_MOUSE(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() ZVAFX_MOUSE(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MBUTTONDOWN() ZVAFX_MOUSE(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() ZVAFX_MOUSE(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MOUSEMOVE() ZVAFX_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEHOVER() ZVAFX_MOUSE(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_MOUSELEAVE() ZVAFX_ENTRY(WM_MOUSELEAVE, 0, 0, 0, p_->OnMouseLeave(); return TRUE;)
#define ON_WM_MOUSEWHEEL()                                                                                  \
    ZVAFX_ENTRY(                                                                                            \
        WM_MOUSEWHEEL, 0, 0, 0,                                                                             \
        a_.result = p_->OnMouseWheel(LOWORD(a_.wParam), static_cast<short>(HIWORD(a_.wParam)), ZVAFX_PT()); \
        return TRUE;)
#define ZVAFX_KEY(msg, fn)                                                                                \
    ZVAFX_ENTRY(msg, 0, 0, 0, p_->fn(static_cast<UINT>(a_.wParam), LOWORD(a_.lParam), HIWORD(a_.lParam)); \
                return TRUE;)
#define ON_WM_KEYDOWN() ZVAFX_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() ZVAFX_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() ZVAFX_KEY(WM_CHAR, OnChar)
#define ON_WM_SYSKEYDOWN() ZVAFX_KEY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() ZVAFX_KEY(WM_SYSKEYUP, OnSysKeyUp)
#define ON_WM_SETFOCUS() \
    ZVAFX_ENTRY(WM_SETFOCUS, 0, 0, 0, p_->OnSetFocus(CWnd::FromHandle(ZVAFX_HWND(a_.wParam))); return TRUE;)
#define ON_WM_KILLFOCUS() \
    ZVAFX_ENTRY(WM_KILLFOCUS, 0, 0, 0, p_->OnKillFocus(CWnd::FromHandle(ZVAFX_HWND(a_.wParam))); return TRUE;)
#define ON_WM_SHOWWINDOW()                                                                    \
    ZVAFX_ENTRY(WM_SHOWWINDOW, 0, 0, 0,                                                       \
                p_->OnShowWindow(static_cast<BOOL>(a_.wParam), static_cast<UINT>(a_.lParam)); \
                return TRUE;)
#define ON_WM_WINDOWPOSCHANGED()                                                 \
    ZVAFX_ENTRY(WM_WINDOWPOSCHANGED, 0, 0, 0,                                    \
                p_->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(a_.lParam)); \
                return TRUE;)
#define ON_WM_WINDOWPOSCHANGING()                                                 \
    ZVAFX_ENTRY(WM_WINDOWPOSCHANGING, 0, 0, 0,                                    \
                p_->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(a_.lParam)); \
                return TRUE;)
#define ON_WM_CLOSE() ZVAFX_ENTRY(WM_CLOSE, 0, 0, 0, p_->OnClose(); return TRUE;)
#define ON_WM_NCHITTEST() \
    ZVAFX_ENTRY(WM_NCHITTEST, 0, 0, 0, a_.result = p_->OnNcHitTest(ZVAFX_PT()); return TRUE;)
#define ON_WM_SETCURSOR()                                                                               \
    ZVAFX_ENTRY(WM_SETCURSOR, 0, 0, 0,                                                                  \
                a_.result = p_->OnSetCursor(CWnd::FromHandle(ZVAFX_HWND(a_.wParam)), LOWORD(a_.lParam), \
                                            HIWORD(a_.lParam));                                         \
                return TRUE;)
#define ON_WM_CTLCOLOR()                                                                       \
    ZVAFX_ENTRY(WM_CTLCOLOR, 0, 0, 0,                                                          \
                a_.result = reinterpret_cast<LRESULT>(p_->OnCtlColor(                          \
                    CDC::FromHandle(reinterpret_cast<HDC>(a_.wParam)),                         \
                    CWnd::FromHandle(ZVAFX_HWND(a_.lParam)), a_.message - WM_CTLCOLORMSGBOX)); \
                return TRUE;)
#define ZVAFX_SCROLL(msg, fn)                                                                            \
    ZVAFX_ENTRY(msg, 0, 0, 0,                                                                            \
                p_->fn(LOWORD(a_.wParam), HIWORD(a_.wParam),                                             \
                       reinterpret_cast<CScrollBar*>(a_.lParam ? CWnd::FromHandle(ZVAFX_HWND(a_.lParam)) \
                                                               : nullptr));                              \
                return TRUE;)
#define ON_WM_HSCROLL() ZVAFX_SCROLL(WM_HSCROLL, OnHScroll)
#define ON_WM_VSCROLL() ZVAFX_SCROLL(WM_VSCROLL, OnVScroll)
#define ON_WM_GETDLGCODE() ZVAFX_ENTRY(WM_GETDLGCODE, 0, 0, 0, a_.result = p_->OnGetDlgCode(); return TRUE;)
#define ON_WM_CAPTURECHANGED()                                                                             \
    ZVAFX_ENTRY(WM_CAPTURECHANGED, 0, 0, 0, p_->OnCaptureChanged(CWnd::FromHandle(ZVAFX_HWND(a_.lParam))); \
                return TRUE;)
#define ON_WM_ACTIVATE()                                                                               \
    ZVAFX_ENTRY(                                                                                       \
        WM_ACTIVATE, 0, 0, 0,                                                                          \
        p_->OnActivate(LOWORD(a_.wParam), CWnd::FromHandle(ZVAFX_HWND(a_.lParam)), HIWORD(a_.wParam)); \
        return TRUE;)
#define ON_WM_MOUSEACTIVATE()                                                                               \
    ZVAFX_ENTRY(WM_MOUSEACTIVATE, 0, 0, 0,                                                                  \
                a_.result = p_->OnMouseActivate(CWnd::FromHandle(ZVAFX_HWND(a_.wParam)), LOWORD(a_.lParam), \
                                                HIWORD(a_.lParam));                                         \
                return TRUE;)
#define ON_WM_SIZING()                                                                           \
    ZVAFX_ENTRY(WM_SIZING, 0, 0, 0,                                                              \
                p_->OnSizing(static_cast<UINT>(a_.wParam), reinterpret_cast<LPRECT>(a_.lParam)); \
                return TRUE;)
#define ON_WM_SYSCOMMAND()                                                                         \
    ZVAFX_ENTRY(WM_SYSCOMMAND, 0, 0, 0, p_->OnSysCommand(static_cast<UINT>(a_.wParam), a_.lParam); \
                return TRUE;)
#define ON_WM_DRAWITEM()                                                                                    \
    ZVAFX_ENTRY(WM_DRAWITEM, 0, 0, 0,                                                                       \
                p_->OnDrawItem(static_cast<int>(a_.wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(a_.lParam)); \
                a_.result = TRUE; return TRUE;)
#define ON_WM_MEASUREITEM()                                                                               \
    ZVAFX_ENTRY(                                                                                          \
        WM_MEASUREITEM, 0, 0, 0,                                                                          \
        p_->OnMeasureItem(static_cast<int>(a_.wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(a_.lParam)); \
        a_.result = TRUE; return TRUE;)
#define ON_WM_CONTEXTMENU()                                                             \
    ZVAFX_ENTRY(WM_CONTEXTMENU, 0, 0, 0,                                                \
                p_->OnContextMenu(CWnd::FromHandle(ZVAFX_HWND(a_.wParam)), ZVAFX_PT()); \
                return TRUE;)
#define ON_WM_GETMINMAXINFO()                                                                             \
    ZVAFX_ENTRY(WM_GETMINMAXINFO, 0, 0, 0, p_->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(a_.lParam)); \
                return TRUE;)
#define ON_WM_NCLBUTTONDOWN()                                                                             \
    ZVAFX_ENTRY(WM_NCLBUTTONDOWN, 0, 0, 0, p_->OnNcLButtonDown(static_cast<UINT>(a_.wParam), ZVAFX_PT()); \
                return TRUE;)
#define ON_WM_NCLBUTTONDBLCLK()                                                  \
    ZVAFX_ENTRY(WM_NCLBUTTONDBLCLK, 0, 0, 0,                                     \
                p_->OnNcLButtonDblClk(static_cast<UINT>(a_.wParam), ZVAFX_PT()); \
                return TRUE;)
#define ON_WM_NCMOUSEMOVE()                                                                           \
    ZVAFX_ENTRY(WM_NCMOUSEMOVE, 0, 0, 0, p_->OnNcMouseMove(static_cast<UINT>(a_.wParam), ZVAFX_PT()); \
                return TRUE;)
#define ON_WM_ENABLE() \
    ZVAFX_ENTRY(WM_ENABLE, 0, 0, 0, p_->OnEnable(static_cast<BOOL>(a_.wParam)); return TRUE;)

// Any message, by number: LRESULT handler(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn) \
    ZVAFX_ENTRY(message, 0, 0, 0, a_.result = (p_->*(memberFxn))(a_.wParam, a_.lParam); return TRUE;)

// Commands and control notifications.
#define ON_COMMAND(id, memberFxn) ZVAFX_ENTRY(WM_COMMAND, 0, id, id, (p_->*(memberFxn))(); return TRUE;)
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    ZVAFX_ENTRY(WM_COMMAND, 0, id, idLast, (p_->*(memberFxn))(LOWORD(a_.wParam)); return TRUE;)
#define ON_CONTROL(code, id, memberFxn) \
    ZVAFX_ENTRY(WM_COMMAND, code, id, id, (p_->*(memberFxn))(); return TRUE;)
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) \
    ZVAFX_ENTRY(WM_COMMAND, code, id, idLast, (p_->*(memberFxn))(LOWORD(a_.wParam)); return TRUE;)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)

// WM_NOTIFY: void handler(NMHDR*, LRESULT*); the _EX forms answer whether they handled it.
#define ON_NOTIFY(code, id, memberFxn)                                               \
    ZVAFX_ENTRY(WM_NOTIFY, code, id, id,                                             \
                (p_->*(memberFxn))(reinterpret_cast<NMHDR*>(a_.lParam), &a_.result); \
                return TRUE;)
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn)                                               \
    ZVAFX_ENTRY(WM_NOTIFY, code, id, idLast,                                                       \
                (p_->*(memberFxn))(static_cast<UINT>(reinterpret_cast<NMHDR*>(a_.lParam)->idFrom), \
                                   reinterpret_cast<NMHDR*>(a_.lParam), &a_.result);               \
                return TRUE;)
#define ON_NOTIFY_EX(code, id, memberFxn)                                                                 \
    ZVAFX_ENTRY(WM_NOTIFY, code, id, id,                                                                  \
                return (p_->*(memberFxn))(static_cast<UINT>(reinterpret_cast<NMHDR*>(a_.lParam)->idFrom), \
                                          reinterpret_cast<NMHDR*>(a_.lParam), &a_.result);)
#define ON_NOTIFY_EX_RANGE(code, id, idLast, memberFxn)                                                   \
    ZVAFX_ENTRY(WM_NOTIFY, code, id, idLast,                                                              \
                return (p_->*(memberFxn))(static_cast<UINT>(reinterpret_cast<NMHDR*>(a_.lParam)->idFrom), \
                                          reinterpret_cast<NMHDR*>(a_.lParam), &a_.result);)

// Reflected notifications, handled by the control that sent them.
#define ON_NOTIFY_REFLECT(code, memberFxn)                                           \
    ZVAFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0,                             \
                (p_->*(memberFxn))(reinterpret_cast<NMHDR*>(a_.lParam), &a_.result); \
                return TRUE;)
#define ON_NOTIFY_REFLECT_EX(code, memberFxn)            \
    ZVAFX_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, \
                return (p_->*(memberFxn))(reinterpret_cast<NMHDR*>(a_.lParam), &a_.result);)
#define ON_CONTROL_REFLECT(code, memberFxn) \
    ZVAFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, (p_->*(memberFxn))(); return TRUE;)
#define ON_CONTROL_REFLECT_EX(code, memberFxn) \
    ZVAFX_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, return (p_->*(memberFxn))();)
#define ON_WM_CTLCOLOR_REFLECT()                                                                         \
    ZVAFX_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                                  \
                a_.result = reinterpret_cast<LRESULT>(p_->CtlColor(                                      \
                    CDC::FromHandle(reinterpret_cast<HDC>(a_.wParam)), a_.message - WM_CTLCOLORMSGBOX)); \
                return a_.result != 0;)
#define ON_WM_HSCROLL_REFLECT()                                                                           \
    ZVAFX_ENTRY(WM_REFLECT_BASE + WM_HSCROLL, 0, 0, 0, p_->HScroll(LOWORD(a_.wParam), HIWORD(a_.wParam)); \
                return TRUE;)
#define ON_WM_VSCROLL_REFLECT()                                                                           \
    ZVAFX_ENTRY(WM_REFLECT_BASE + WM_VSCROLL, 0, 0, 0, p_->VScroll(LOWORD(a_.wParam), HIWORD(a_.wParam)); \
                return TRUE;)

class ZV_AFX_API CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    // Commands (WM_COMMAND) through the message maps; nCode is the notification code.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Runs the first entry of the maps that matches; TRUE when one handled it.
    BOOL DispatchEntry(UINT lookup, UINT code, UINT id, AFX_MSGARGS& args);
};

class ZV_AFX_API CWnd : public CCmdTarget {
    DECLARE_DYNCREATE(CWnd)
public:
    CWnd();
    explicit CWnd(HWND hWnd);
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    // Both are callable through a NULL pointer (giving NULL), as MFC code does.
    operator HWND() const;
    HWND GetSafeHwnd() const;
    BOOL operator==(const CWnd& other) const { return other.m_hWnd == m_hWnd; }
    BOOL operator!=(const CWnd& other) const { return other.m_hWnd != m_hWnd; }

    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;

    // Handle maps: the object attached to a window, or a temporary one (FromHandle).
    static CWnd* FromHandle(HWND hWnd);
    static CWnd* FromHandlePermanent(HWND hWnd);
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Creation. A NULL class name takes the library's plain window class.
    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                          int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                          LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                  const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();

    // The chain of a message.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // The default processing of the message being handled now.
    LRESULT Default();
    static const MSG* GetCurrentMessage();
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
    static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL SendChildNotifyLastMsg(LRESULT* pResult = nullptr);

    // Tree and state.
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* pWndNewParent);
    CWnd* GetOwner() const;
    void SetOwner(CWnd* pOwnerWnd);
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int nID) const;
    void GetDlgItem(int nID, HWND* phWnd) const;
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int nID);
    CWnd* GetWindow(UINT nCmd) const;
    CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const;
    CWnd* GetTopWindow() const;
    CWnd* ChildWindowFromPoint(POINT point) const;
    static CWnd* WindowFromPoint(POINT point);
    static CWnd* GetDesktopWindow();
    static CWnd* GetFocus();
    static CWnd* GetCapture();
    static CWnd* GetActiveWindow();
    static CWnd* GetForegroundWindow();
    BOOL IsChild(const CWnd* pWnd) const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void BringWindowToTop();
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const;
    void MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const;
    CWnd* SetFocus();
    CWnd* SetCapture();
    CWnd* SetActiveWindow();
    BOOL SetForegroundWindow();
    BOOL IsIconic() const { return FALSE; }
    BOOL IsZoomed() const { return FALSE; }

    // Texts.
    void SetWindowText(LPCWSTR lpszString);
    void SetWindowText(LPCSTR lpszString);
    int GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const;
    int GetWindowText(LPSTR lpszStringBuf, int nMaxCount) const;
    void GetWindowText(CStringW& rString) const;
    void GetWindowText(CStringA& rString) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, LPCWSTR lpszString);
    void SetDlgItemText(int nID, LPCSTR lpszString);
    int GetDlgItemText(int nID, CStringW& rString) const;
    int GetDlgItemText(int nID, CStringA& rString) const;
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;
    LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    CWnd* GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const;
    int MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption = nullptr, UINT nType = MB_OK);
    int MessageBox(LPCSTR lpszText, LPCSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // Tool tips of the framework: with them enabled, the mouse over the window asks OnToolHitTest
    // for the tool under it (default: a child window, its text by TTN_NEEDTEXT to this window) and
    // a tip of the thread shows it.
    BOOL EnableToolTips(BOOL bEnable = TRUE);
    virtual INT_PTR OnToolHitTest(CPoint point, TTTOOLINFOW* pTI) const;
    void FilterToolTipMessage(MSG* pMsg);
    static void CancelToolTips(BOOL bKeys = FALSE);

    // The window's own scroll bars (SB_HORZ, SB_VERT) and scrolling.
    int SetScrollPos(int nBar, int nPos, BOOL bRedraw = TRUE);
    int GetScrollPos(int nBar) const;
    void SetScrollRange(int nBar, int nMinPos, int nMaxPos, BOOL bRedraw = TRUE);
    void GetScrollRange(int nBar, int* lpMinPos, int* lpMaxPos) const;
    BOOL SetScrollInfo(int nBar, SCROLLINFO* lpScrollInfo, BOOL bRedraw = TRUE);
    BOOL GetScrollInfo(int nBar, SCROLLINFO* lpScrollInfo, UINT nMask = 0x17);
    int GetScrollLimit(int nBar);
    void ShowScrollBar(UINT nBar, BOOL bShow = TRUE);
    BOOL EnableScrollBar(int nSBFlags, UINT nArrowFlags = 0);
    void ScrollWindow(int xAmount, int yAmount, LPCRECT lpRect = nullptr, LPCRECT lpClipRect = nullptr);
    int ScrollWindowEx(int dx, int dy, LPCRECT lpRectScroll, LPCRECT lpRectClip, HRGN hrgnUpdate,
                       LPRECT lpRectUpdate, UINT flags);

    // Messages, timers, painting.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void ValidateRect(LPCRECT lpRect);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, HRGN hrgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    void SetRedraw(BOOL bRedraw = TRUE);
    // DCs: temporary objects of the calling thread.
    CDC* GetDC();
    CDC* GetWindowDC();
    int ReleaseDC(CDC* pDC);
    CDC* BeginPaint(LPPAINTSTRUCT lpPaint);
    void EndPaint(LPPAINTSTRUCT lpPaint);
    // The window owns the region from then on.
    int SetWindowRgn(HRGN hRgn, BOOL bRedraw);
    int GetWindowRgn(HRGN hRgn) const;
    BOOL SetLayeredWindowAttributes(COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
    BOOL UpdateLayeredWindow(CDC* pDCDst, POINT* pptDst, SIZE* psize, CDC* pDCSrc, POINT* pptSrc,
                             COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags);
    // WM_SETFONT / WM_GETFONT.
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    virtual void DoDataExchange(class CDataExchange* pDX);

protected:
    // Default handlers: each runs the default processing of its message.
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnMButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnMButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos);
    afx_msg void OnWindowPosChanging(WINDOWPOS* lpwndpos);
    afx_msg void OnClose();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg UINT OnGetDlgCode();
    afx_msg void OnCaptureChanged(CWnd* pWnd);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message);
    afx_msg void OnSizing(UINT fwSide, LPRECT pRect);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonDblClk(UINT nHitTest, CPoint point);
    afx_msg void OnNcMouseMove(UINT nHitTest, CPoint point);
    afx_msg void OnEnable(BOOL bEnable);

    DECLARE_MESSAGE_MAP()

public:
    WNDPROC m_pfnSuper = nullptr;  // the procedure a subclassed window had
    BOOL m_bToolTips = FALSE;      // EnableToolTips
};

ZV_AFX_API LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// A window class of the library's own, registered once per set of attributes.
ZV_AFX_API LPCWSTR AfxRegisterWndClassW(UINT nClassStyle, HCURSOR hCursor = nullptr,
                                        HBRUSH hbrBackground = nullptr, HICON hIcon = nullptr);
ZV_AFX_API LPCSTR AfxRegisterWndClassA(UINT nClassStyle, HCURSOR hCursor = nullptr,
                                       HBRUSH hbrBackground = nullptr, HICON hIcon = nullptr);
inline LPCTSTR AfxRegisterWndClass(UINT style, HCURSOR cursor = nullptr, HBRUSH brush = nullptr,
                                   HICON icon = nullptr) {
#if defined(_UNICODE) || defined(UNICODE)
    return AfxRegisterWndClassW(style, cursor, brush, icon);
#else
    return AfxRegisterWndClassA(style, cursor, brush, icon);
#endif
}

class ZV_AFX_API CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread();
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The MFC walk: from the message's window up through its parents.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // One message: its pre-translation, then translation and dispatch; FALSE on WM_QUIT.
    virtual BOOL PumpMessage();
    virtual int Run();
    CWnd* m_pMainWnd = nullptr;
    DWORD m_nThreadID = 0;
};

// One per library: each module's CWinApp is its own (AfxGetApp answers the caller's module).
class ZV_AFX_API CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr) : CWinApp(ZVGuiThisModule(), lpszAppName) {}
    explicit CWinApp(LPCSTR lpszAppName) : CWinApp(ZVGuiThisModule(), CStringW(lpszAppName).GetString()) {}
    CWinApp(HINSTANCE module, LPCWSTR lpszAppName);
    ~CWinApp() override;
    BOOL InitInstance() override;
    int ExitInstance() override;
    HINSTANCE m_hInstance;
    std::wstring m_appName;
    // The application object of a module, or NULL.
    static CWinApp* ForModule(HINSTANCE module);
};

inline CWinApp* AfxGetApp() {
    return CWinApp::ForModule(ZVGuiThisModule());
}
inline CWnd* AfxGetMainWnd() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}
inline HINSTANCE AfxGetInstanceHandle() {
    return ZVGuiThisModule();
}
inline HINSTANCE AfxGetResourceHandle() {
    return ZVGuiThisModule();
}
// A message box captioned with the application's name and owned by its main window.
ZV_AFX_API int AfxMessageBoxFor(CWinApp* app, LPCWSTR lpszText, UINT nType);
inline int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT = 0) {
    return AfxMessageBoxFor(AfxGetApp(), lpszText, nType);
}
inline int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT = 0) {
    return AfxMessageBoxFor(AfxGetApp(), lpszText ? CStringW(lpszText).GetString() : nullptr, nType);
}
// Attaches the object to the next window the calling thread creates (before its first message)
// and subclasses that window; Unhook answers whether the window was made.
ZV_AFX_API void AfxHookWindowCreate(CWnd* pWnd);
ZV_AFX_API BOOL AfxUnhookWindowCreate();
// Installs the MFC pre-translation (the walk of CWnd::WalkPreTranslateTree) as the calling
// thread's pump hook; done by every window creation through CWnd.
ZV_AFX_API void AfxInstallPreTranslateHook();
// Whether a CWnd's window procedure runs on the calling thread (one of its handlers is on the
// stack).
ZV_AFX_API BOOL AfxInWindowProc();
// Runs fn on the calling thread once no CWnd window procedure runs on it any more: at once when
// none does, else right after the outermost one returns (a "delete later": an object released
// from inside its own handler goes after that handler has unwound).
ZV_AFX_API void AfxCallAfterWindowProcs(std::function<void()> fn);
