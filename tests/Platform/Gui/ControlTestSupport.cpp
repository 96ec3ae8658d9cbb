/*
 * Gives control tests a parent window that records the notifications it receives, and helpers that
 * drive the mouse and keyboard. The window procedure finds its NoteParent through the window's
 * user data, stores a note, and then lets an optional handler answer before the default procedure
 * does. A test typically injects input in a control's client coordinates, pumps, and compares the
 * recorded sequence with the expected one.
 */
#include "ControlTestSupport.h"

#include <cstdio>
#include <mutex>

namespace ctltest {

namespace {

// Notification codes count downwards from LVN_FIRST as unsigned values. LVN_FIRST is -100, so -100
// to -198 pass: LVN_ITEMCHANGED (-101) does, NM_CLICK (-2) does not.
bool IsListCode(UINT code) {
    return code <= LVN_FIRST && code > LVN_FIRST - 99u;
}
bool IsTreeCode(UINT code) {
    return code <= TVN_FIRST && code > TVN_FIRST - 99u;
}

void Record(NoteParent* p, HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    Note n;
    n.to = h;
    n.message = msg;
    n.lParam = lParam;
    switch (msg) {
        case WM_COMMAND:
            n.code = HIWORD(wParam);
            n.id = LOWORD(wParam);
            n.from = reinterpret_cast<HWND>(lParam);
            break;
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr->code == NM_CUSTOMDRAW) return;  // painting, not the control's story
            n.code = hdr->code;
            n.id = hdr->idFrom;
            n.from = hdr->hwndFrom;
            // A key notification carries a different, smaller structure, so it must not be read as
            // NMLISTVIEW.
            if (IsListCode(n.code) && n.code != LVN_KEYDOWN) {
                const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
                n.item = nm->iItem;
                n.sub = nm->iSubItem;
                n.oldState = nm->uOldState;
                n.newState = nm->uNewState;
                n.changed = nm->uChanged;
                n.pt = nm->ptAction;
                // Replaces the address of the notification structure, which need not outlive the
                // call, with the item's own value.
                n.lParam = nm->lParam;
            } else if (n.code == LVN_KEYDOWN || n.code == TVN_KEYDOWN) {
                // List and tree key structures share one layout, so one cast serves both. This
                // branch must precede the tree branch, which would read the key code as item data.
                n.key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey;
            } else if (IsTreeCode(n.code)) {
                const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lParam);
                n.action = nm->action;
                n.treeOld = nm->itemOld.hItem;
                n.treeNew = nm->itemNew.hItem;
                n.pt = nm->ptDrag;
            } else if ((n.code == NM_CLICK || n.code == NM_DBLCLK || n.code == NM_RCLICK ||
                        n.code == NM_RDBLCLK) &&
                       n.from) {
                // These codes are shared by many controls, and the item fields exist just for list
                // views. The class name is checked before the cast.
                wchar_t cls[32] = {};
                GetClassNameW(n.from, cls, 32);
                if (std::wstring(cls) == WC_LISTVIEWW) {
                    const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
                    n.item = nm->iItem;
                    n.sub = nm->iSubItem;
                    n.pt = nm->ptAction;
                }
            }
            break;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            n.code = LOWORD(wParam);
            n.item = HIWORD(wParam);
            n.from = reinterpret_cast<HWND>(lParam);
            break;
        case WM_CONTEXTMENU:
            n.from = reinterpret_cast<HWND>(wParam);
            // The macros keep the sign, so a menu opened from the keyboard is recorded as -1,-1.
            n.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            break;
        case WM_ENTERMENULOOP:
        case WM_EXITMENULOOP:
        case WM_INITMENUPOPUP:
            break;
        default:
            return;
    }
    p->notes.push_back(n);
}

LRESULT CALLBACK NoteProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* p = reinterpret_cast<NoteParent*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (p) {
        // Recording comes before the handler, so messages that the handler answers are noted too.
        Record(p, h, msg, wParam, lParam);
        if (p->handler) {
            bool handled = false;
            const LRESULT r = p->handler(msg, wParam, lParam, &handled);
            if (handled) return r;
        }
    }
    return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

NoteParent::NoteParent(int x, int y, int cx, int cy, DWORD style) {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = NoteProc;
        wc.style = CS_DBLCLKS;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = L"GuiTestNoteParent";
        RegisterClassExW(&wc);
    });
    hwnd = CreateWindowExW(0, L"GuiTestNoteParent", L"", style, x, y, cx, cy, nullptr, nullptr, nullptr,
                           nullptr);
    // Set after creation, so messages sent while the window is being created are not recorded. The
    // object must stay at this address while the window lives.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NoteParent::~NoteParent() {
    if (IsWindow(hwnd)) {
        // DestroyWindow sends messages at once; clearing the pointer first keeps them away from an
        // object that is being destroyed.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
    }
}

std::vector<ZVGuiNote> NoteParent::Sequence(HWND from) const {
    std::vector<ZVGuiNote> out;
    for (const Note& n : notes) {
        // A null sender means no filter.
        if (!from || n.from == from) out.push_back(ZVGuiNote{n.message, n.code});
    }
    return out;
}

std::vector<Note> NoteParent::Only(UINT message, UINT code) const {
    std::vector<Note> out;
    for (const Note& n : notes) {
        if (n.message == message && n.code == code) out.push_back(n);
    }
    return out;
}

std::string Describe(const std::vector<ZVGuiNote>& notes) {
    std::string s;
    char buf[48];
    for (const ZVGuiNote& n : notes) {
        // The code is printed as signed, so a click notification followed by a button click reads
        // "0x4E/-2 0x111/0".
        snprintf(buf, sizeof(buf), "%s0x%X/%d", s.empty() ? "" : " ", n.message, static_cast<int>(n.code));
        s += buf;
    }
    return s;
}

::testing::AssertionResult SameOrder(const std::vector<ZVGuiNote>& expected,
                                     const std::vector<ZVGuiNote>& actual) {
    // Comparing the sizes first keeps the loop from indexing past the shorter list.
    bool same = expected.size() == actual.size();
    for (size_t i = 0; same && i < expected.size(); ++i) {
        same = expected[i].message == actual[i].message && expected[i].code == actual[i].code;
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "expected [" << Describe(expected) << "] got [" << Describe(actual) << "]";
}

POINT ScreenOf(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
}

void ClickAt(HWND hwnd, int x, int y) {
    const POINT p = ScreenOf(hwnd, x, y);
    ZVGui_InjectClick(p.x, p.y);
}

void PressAt(HWND hwnd, int x, int y, UINT button) {
    const POINT p = ScreenOf(hwnd, x, y);
    // Moves the pointer there before pressing. The button stays down until ReleaseAt, so a drag is
    // PressAt, MoveTo, ReleaseAt.
    ZVGui_InjectMouseMove(p.x, p.y);
    ZVGui_InjectMouseButton(button, TRUE, p.x, p.y);
}

void MoveTo(HWND hwnd, int x, int y) {
    const POINT p = ScreenOf(hwnd, x, y);
    ZVGui_InjectMouseMove(p.x, p.y);
}

void ReleaseAt(HWND hwnd, int x, int y, UINT button) {
    const POINT p = ScreenOf(hwnd, x, y);
    ZVGui_InjectMouseButton(button, FALSE, p.x, p.y);
}

void Key(UINT vk) {
    ZVGui_InjectKey(vk, TRUE);
    ZVGui_InjectKey(vk, FALSE);
}

void Hold(UINT vk, bool down) {
    // The key stays down until a second call with false, which lets a modifier span several
    // clicks.
    ZVGui_InjectKey(vk, down ? TRUE : FALSE);
}

void Pump() {
    ZVGui_PumpMessages();
}

std::wstring TextOf(HWND h) {
    wchar_t buf[256] = {};
    // Longer text is cut to 255 characters plus the terminator.
    GetWindowTextW(h, buf, 256);
    return buf;
}

}  // namespace ctltest
