// Injected input, resolved when a thread pumps: capture, hit test, clip, double clicks, mouse
// tracking, caption drags, focus, activation and the key state.
#include "ZVGuiInternal.h"

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstdlib>

namespace zvgui {

namespace {

// Turns injected mouse, wheel, key and text events into window messages, and keeps the capture,
// focus, activation, cursor and tracking state that the Win32 calls here read and change. An
// injection stamps a RawInput and appends it to the shared raw queue. A pumping thread later takes
// one event through ResolveRawInput, which hands it to another thread's queue or resolves it into
// the target queue's input. All of this state sits under the one lock in S(), which must be
// released before a message is sent. Handlers can change anything meanwhile, so windows are looked
// up again by handle afterwards.
constexpr DWORD kDoubleClickMs = 500;
constexpr int kDoubleClickHalf = 2;  // a 4 x 4 px box centred on the first press
// The pointer may drift this many pixels either way from the hover point before the hover time
// starts again.
constexpr int kHoverHalf = 2;

// Needs the lock. Right and bottom edges are exclusive: on a 1920 wide screen x = 1920 becomes
// 1919. The clip rectangle is applied after the screen.
POINT Clamp(POINT pt) {
    const InputState& in = S().input;
    const Desktop& d = S().screen;
    pt.x = std::clamp<LONG>(pt.x, 0, d.cx - 1);
    pt.y = std::clamp<LONG>(pt.y, 0, d.cy - 1);
    if (in.clipped) {
        // The max keeps the upper bound from falling below the lower one when the clip is empty,
        // which std::clamp does not allow.
        pt.x = std::clamp<LONG>(pt.x, in.clip.left, std::max(in.clip.left, in.clip.right - 1));
        pt.y = std::clamp<LONG>(pt.y, in.clip.top, std::max(in.clip.top, in.clip.bottom - 1));
    }
    return pt;
}

// Climbs to the top-level window, which may be w itself. NULL when w is NULL or a parent on the
// way is gone.
Wnd* Root(Wnd* w) {
    while (w && !IsTopLevel(w)) w = Get(w->parent);
    return w;
}

// Queues a resolved message for the thread owning the target; the lock must be held. Only the last
// entry is compared, so a move after a button press stays behind it and the order of moves and
// clicks survives.
void PushInput(Wnd* target, const MSG& m) {
    auto& input = target->queue->input;
    if (m.message == WM_MOUSEMOVE && !input.empty() && input.back().message == WM_MOUSEMOVE &&
        input.back().hwnd == m.hwnd) {
        input.back() = m;  // moves merge
    } else {
        input.push_back(m);
    }
    Wake(target->queue);
}

// Get drops stale handles, so keys fall back to the active window once the focus window has been
// destroyed.
Wnd* KeyTarget() {
    InputState& in = S().input;
    if (Wnd* f = Get(in.focus)) return f;
    return Get(in.active);
}

// The thread that resolves an event: the one owning the window it will most likely reach.
DWORD ResolverThread(const RawInput& ev) {
    InputState& in = S().input;
    if (ev.kind == RawInput::kKey || ev.kind == RawInput::kChar || ev.kind == RawInput::kWheel) {
        Wnd* t = KeyTarget();
        return t ? t->threadId : 0;
    }
    // Drag before capture before hit test, the same precedence that ResolveMouse applies.
    if (Wnd* d = Get(in.dragHwnd)) return d->threadId;
    if (Wnd* c = Get(in.capture)) return c->threadId;
    // Goes by geometry alone: asking windows with WM_NCHITTEST would mean releasing the lock.
    // ResolveMouse makes the real test, so a transparent window can still pass the event to one
    // below it.
    const std::vector<HWND> cands = CandidatesAt(Clamp(ev.pt));
    for (HWND h : cands) {
        if (!h) break;
        if (Wnd* w = Get(h)) return w->threadId;
    }
    // 0 means no owner was found; the thread that took the event then resolves it itself.
    return 0;
}

// Posts while the lock is already held. A window being destroyed gets nothing.
void PostLocked(Wnd* w, UINT msg, WPARAM wp, LPARAM lp) {
    if (!w || w->closing) return;
    w->queue->posted.push_back(MSG{w->hwnd, msg, wp, lp, GetTickCount(), S().input.cursor});
    Wake(w->queue);
}

// Updates the key table, then queues the key or character message for the keyboard target. Runs
// wholly under the lock, as nothing is sent.
void ResolveKey(const RawInput& ev) {
    InputState& in = S().input;
    if (ev.kind == RawInput::kKey) {
        const UINT vk = ev.button & 0xFF;
        // Read before the table changes, because both the sided key and its general key are set
        // from it, and bit 30 of lParam reports it.
        const bool prev = (in.keys[vk] & 0x80) != 0;
        auto set = [&](UINT k) {
            if (ev.down) {
                // The toggle bit flips on a fresh press only, not on a repeat. From 0x00 a press
                // gives 0x81, a repeat keeps 0x81, the release leaves 0x01, and the next press
                // gives 0x80.
                in.keys[k] = static_cast<BYTE>(0x80 | ((in.keys[k] & 1) ^ (prev ? 0 : 1)));
            } else {
                in.keys[k] &= static_cast<BYTE>(~0x80);
            }
        };
        set(vk);
        // A left or right modifier also marks the general key, which the Alt and Ctrl tests below
        // and callers of GetKeyState(VK_SHIFT) look at.
        if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
        if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
        if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
        Wnd* t = KeyTarget();
        // The key table is already up to date here, so the key state stays right even when no
        // window can take the message.
        if (!t) return;
        const bool alt = in.keys[VK_MENU] & 0x80;
        const bool ctrl = in.keys[VK_CONTROL] & 0x80;
        // Alt alone makes a system key; Ctrl+Alt stays an ordinary key. F10 counts as a system key
        // without Alt.
        const bool sys = (alt && !ctrl) || vk == VK_F10;
        const UINT msg = ev.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        // The low word is a repeat count of 1, bit 29 says Alt is down, bit 30 that the key was
        // down before, bit 31 that it is being released. A first press with Alt held gives
        // 0x20000001, its repeat 0x60000001, and a release without Alt 0xC0000001.
        DWORD lp = 1;
        if (alt) lp |= 1u << 29;
        if (ev.down) {
            if (prev) lp |= 1u << 30;
        } else {
            lp |= (1u << 30) | (1u << 31);
        }
        PushInput(t, MSG{t->hwnd, msg, vk, static_cast<LPARAM>(lp), static_cast<DWORD>(ev.time), in.cursor});
        return;
    }
    Wnd* t = KeyTarget();
    if (!t) return;
    PushInput(t, MSG{t->hwnd, WM_CHAR, ev.ch, 1, static_cast<DWORD>(ev.time), in.cursor});
}

// Relies on the down, up and double-click messages of a button having consecutive values:
// VK_RBUTTON with which = 1 gives 0x0204 + 1 = 0x0205, WM_RBUTTONUP.
UINT ButtonMessage(UINT button, int which) {
    // which: 0 down, 1 up, 2 double click
    const UINT base = button == VK_RBUTTON   ? WM_RBUTTONDOWN
                      : button == VK_MBUTTON ? WM_MBUTTONDOWN
                                             : WM_LBUTTONDOWN;
    return base + static_cast<UINT>(which);
}

// Entered and left with lk locked, but unlocks it around every send. The steps run in a fixed
// order: cursor and button state, caption drag, wheel, target and hit code, leave and hover
// tracking, then the message. An early return leaves the cursor and button state updated.
void ResolveMouse(std::unique_lock<std::mutex>& lk, RawInput ev) {
    State& s = S();
    InputState& in = s.input;
    const DWORD me = GetCurrentThreadId();
    const POINT pt = Clamp(ev.pt);
    in.cursor = pt;
    if (ev.kind == RawInput::kButton) {
        const UINT b = ev.button;
        // A press sets the down bit and flips the toggle bit; a release keeps only the toggle.
        in.keys[b] =
            ev.down ? static_cast<BYTE>(0x80 | ((in.keys[b] & 1) ^ 1)) : static_cast<BYTE>(in.keys[b] & 1);
    }
    if (Wnd* d = Get(in.dragHwnd)) {
        if (ev.kind == RawInput::kMove) {
            const HWND h = d->hwnd;
            // Computed from where the drag began, not from the last step, so merged moves lose
            // nothing. A window that started at left 100, grabbed at x = 150 with the pointer now
            // at 170, goes to 120.
            const int x = in.dragStart.left + (pt.x - in.dragGrab.x);
            const int y = in.dragStart.top + (pt.y - in.dragGrab.y);
            lk.unlock();
            SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            lk.lock();
            return;
        }
        const HWND h = d->hwnd;
        // Any event other than a move ends the drag. The handle is cleared before the send, so a
        // handler of WM_EXITSIZEMOVE that pumps finds no drag running.
        in.dragHwnd = nullptr;
        lk.unlock();
        SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
        lk.lock();
        if (ev.kind == RawInput::kButton && !ev.down && ev.button == VK_LBUTTON)
            return;  // the drag's release
    }
    if (ev.kind == RawInput::kWheel) {
        // The wheel goes to the keyboard target, not to the window under the pointer.
        Wnd* t = KeyTarget();
        if (!t) return;
        // The button flags fill the low word and the signed delta the high word, so -120 is stored
        // as 0xFF88. The position stays in screen coordinates.
        PushInput(t, MSG{t->hwnd, WM_MOUSEWHEEL,
                         MAKEWPARAM(static_cast<WORD>(ButtonsKeyState()),
                                    static_cast<WORD>(static_cast<SHORT>(ev.wheel))),
                         MAKELPARAM(pt.x, pt.y), static_cast<DWORD>(ev.time), pt});
        return;
    }
    HWND target = nullptr;
    int hit = HTCLIENT;
    // Capture skips the hit test and leaves hit at HTCLIENT, so the capturing window gets client
    // messages even while the pointer is outside it.
    if (Get(in.capture)) {
        target = in.capture;
    } else {
        const std::vector<HWND> cands = CandidatesAt(pt);
        for (HWND c : cands) {
            if (!c) break;  // a disabled top-level window swallows the point
            Wnd* w = Get(c);
            if (!w) continue;
            // Only this thread's windows are asked through their procedure. For another thread's
            // window the default test is used, which avoids waiting for that thread.
            if (w->threadId == me) {
                lk.unlock();
                hit = static_cast<int>(SendMessageW(c, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)));
                lk.lock();
                // The window may have been destroyed while answering; the list is a copy, so the
                // search goes on with the next candidate.
                if (!Get(c)) continue;
            } else {
                hit = DefaultHitTest(w, pt);
            }
            if (hit == HTTRANSPARENT) continue;
            target = c;
            break;
        }
    }
    // Leave tracking: the tracked window no longer has the mouse.
    if (Wnd* tw = Get(in.trackHwnd); tw && (in.trackFlags & TME_LEAVE)) {
        const bool nc = in.trackFlags & TME_NONCLIENT;
        // Moving from the client area to the frame of the same window also counts as leaving, and
        // the other way round for non-client tracking.
        if (target != in.trackHwnd || (!nc && hit != HTCLIENT) || (nc && hit == HTCLIENT)) {
            PostLocked(tw, nc ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0);
            // Tracking is one-shot: the window must call TrackMouseEvent again to hear of the next
            // leave.
            in.trackFlags = 0;
            in.hoverArmed = false;
            in.trackHwnd = nullptr;
        }
    }
    Wnd* tw = Get(target);
    // With no window under the point the event ends here, after tracking has been told.
    if (!tw) return;
    if (in.hoverArmed && in.trackHwnd == target &&
        (std::abs(pt.x - in.hoverPt.x) > kHoverHalf || std::abs(pt.y - in.hoverPt.y) > kHoverHalf)) {
        in.hoverPt = pt;
        // Moving too far restarts the hover time from this event, around the new point.
        in.hoverStart = ev.time;
    }
    const bool client = hit == HTCLIENT;
    if (ev.kind == RawInput::kMove) {
        // While a window holds the capture no WM_SETCURSOR is sent. Windows of other threads are
        // left out too, since the send would wait for them.
        if (tw->threadId == me && !Get(in.capture)) {
            lk.unlock();
            SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                         MAKELPARAM(hit, WM_MOUSEMOVE));
            lk.lock();
            tw = Get(target);
            if (!tw) return;
        }
        const POINT co = ClientOrigin(tw);
        // Client moves carry button flags and client coordinates; non-client moves carry the hit
        // code and screen coordinates.
        const MSG m = client ? MSG{target,
                                   WM_MOUSEMOVE,
                                   static_cast<WPARAM>(ButtonsKeyState()),
                                   MAKELPARAM(pt.x - co.x, pt.y - co.y),
                                   static_cast<DWORD>(ev.time),
                                   pt}
                             : MSG{target,
                                   WM_NCMOUSEMOVE,
                                   static_cast<WPARAM>(hit),
                                   MAKELPARAM(pt.x, pt.y),
                                   static_cast<DWORD>(ev.time),
                                   pt};
        PushInput(tw, m);
        return;
    }
    // A button.
    int which = ev.down ? 0 : 1;
    if (ev.down) {
        Wnd* top = Root(tw);
        // Only a press outside the active top-level window asks for activation, and only when both
        // windows belong to this thread, because the answer is needed before going on.
        if (top && top->hwnd != in.active && !(top->exStyle & WS_EX_NOACTIVATE) && top->threadId == me &&
            tw->threadId == me) {
            const HWND topH = top->hwnd;
            lk.unlock();
            const LRESULT r = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(topH),
                                           MAKELPARAM(hit, ButtonMessage(ev.button, 0)));
            // Must come before relocking: SetActiveWindow takes the same non-recursive lock
            // itself.
            if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) SetActiveWindow(topH);
            lk.lock();
            // An eaten press is dropped before the double-click record is touched, so it cannot
            // serve as the first half of a double click.
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return;
            tw = Get(target);
            if (!tw) return;
        }
        const bool dblclks = (tw->cls->style & CS_DBLCLKS) != 0;
        // Unsigned 32-bit subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to
        // 0x00000010 gives 32 ms.
        const DWORD elapsed = static_cast<DWORD>(ev.time) - in.lastDownTime;
        // After a double click the next press counts as a first one again, so four quick presses
        // give down, double, down, double. The window class must have CS_DBLCLKS, and window and
        // button must match.
        if (dblclks && !in.lastWasDouble && in.lastDownHwnd == target && in.lastDownButton == ev.button &&
            elapsed <= kDoubleClickMs && std::abs(pt.x - in.lastDownPt.x) <= kDoubleClickHalf &&
            std::abs(pt.y - in.lastDownPt.y) <= kDoubleClickHalf) {
            which = 2;
            in.lastWasDouble = true;
        } else {
            in.lastWasDouble = false;
        }
        in.lastDownHwnd = target;
        in.lastDownButton = ev.button;
        in.lastDownTime = static_cast<DWORD>(ev.time);
        in.lastDownPt = pt;
    }
    const UINT clientMsg = ButtonMessage(ev.button, which);
    const POINT co = ClientOrigin(tw);
    const MSG m = client ? MSG{target,
                               clientMsg,
                               static_cast<WPARAM>(ButtonsKeyState()),
                               MAKELPARAM(pt.x - co.x, pt.y - co.y),
                               static_cast<DWORD>(ev.time),
                               pt}
                         : MSG{target,
                               clientMsg - (WM_LBUTTONDOWN - WM_NCLBUTTONDOWN),
                               static_cast<WPARAM>(hit),
                               MAKELPARAM(pt.x, pt.y),
                               static_cast<DWORD>(ev.time),
                               pt};
    PushInput(tw, m);
}

// The time is taken under the lock, so the order of the queue and of the times agree. Only a move
// directly after another move replaces it. Every thread is woken because the receiver is not known
// until the event is resolved.
void Inject(RawInput ev) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.lock);
    ev.time = GetTickCount64();
    if (ev.kind == RawInput::kMove && !s.raw.empty() && s.raw.back().kind == RawInput::kMove) {
        s.raw.back() = ev;  // moves merge
    } else {
        s.raw.push_back(ev);
    }
    WakeAll();
}

std::map<std::pair<HINSTANCE, std::wstring>, std::unique_ptr<char>>& ResourceHandles() {
    // Allocated once and never freed, so handles given out stay valid even while static objects
    // are destroyed at exit.
    static auto* handles = new std::map<std::pair<HINSTANCE, std::wstring>, std::unique_ptr<char>>;
    return *handles;
}

// Makes a stand-alone token: the address of a one-byte allocation serves as the handle. The same
// module, kind and name give the same handle again. The kind starts the key, so cursor 32512
// ("cursor#32512") and icon 32512 ("icon#32512") differ.
HANDLE ResourceHandle(HINSTANCE module, LPCWSTR name, const wchar_t* kind) {
    std::wstring key = kind;
    if (IS_INTRESOURCE(name)) {
        key += L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(name));
    } else if (name) {
        key += name;
    } else {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(S().lock);
    auto& map = ResourceHandles();
    auto& slot = map[{module, key}];
    if (!slot) slot = std::make_unique<char>(0);
    return slot.get();
}

}  // namespace

// Takes at most one event and needs lk locked. Events handed over by other threads come first and
// are resolved here without asking for an owner again, so an event cannot bounce between threads.
void ResolveRawInput(std::unique_lock<std::mutex>& lk, const std::shared_ptr<ThreadQueue>& q) {
    State& s = S();
    RawInput ev;
    if (!q->raw.empty()) {
        ev = q->raw.front();
        q->raw.pop_front();
    } else if (!s.raw.empty()) {
        ev = s.raw.front();
        s.raw.pop_front();
        const DWORD owner = ResolverThread(ev);
        if (owner && owner != q->threadId) {
            auto other = QueueOf(owner, false);
            // If the owner has no live queue, the event is resolved on this thread instead of
            // being lost.
            if (other && other->alive) {
                other->raw.push_back(ev);
                Wake(other);
                return;
            }
        }
    } else {
        return;
    }
    if (ev.kind == RawInput::kKey || ev.kind == RawInput::kChar) {
        ResolveKey(ev);
    } else {
        ResolveMouse(lk, ev);
    }
}

}  // namespace zvgui

using namespace zvgui;

// Holds the lock to the end of the enclosing scope. Functions that send afterwards put it in an
// inner block, since sending with it held would deadlock.
#define ZV_LOCK std::unique_lock<std::mutex> lk(S().lock)

extern "C" {

void ZVGui_InjectMouseMove(int x, int y) {
    RawInput ev;
    ev.kind = RawInput::kMove;
    ev.pt = POINT{x, y};
    Inject(ev);
}

void ZVGui_InjectMouseButton(UINT button, BOOL down, int x, int y) {
    // Other buttons are refused here because ButtonMessage would treat them as the left one.
    if (button != VK_LBUTTON && button != VK_RBUTTON && button != VK_MBUTTON) return;
    RawInput ev;
    ev.kind = RawInput::kButton;
    ev.pt = POINT{x, y};
    ev.button = button;
    ev.down = down != FALSE;
    Inject(ev);
}

void ZVGui_InjectWheel(int x, int y, int delta) {
    RawInput ev;
    ev.kind = RawInput::kWheel;
    ev.pt = POINT{x, y};
    ev.wheel = delta;
    Inject(ev);
}

// The move comes first so that cursor, leave and hover handling see the new position before the
// press. Each of the three calls locks on its own, so input from another thread can fall between
// them.
void ZVGui_InjectClick(int x, int y) {
    ZVGui_InjectMouseMove(x, y);
    ZVGui_InjectMouseButton(VK_LBUTTON, TRUE, x, y);
    ZVGui_InjectMouseButton(VK_LBUTTON, FALSE, x, y);
}

void ZVGui_InjectKey(UINT vk, BOOL down) {
    RawInput ev;
    ev.kind = RawInput::kKey;
    ev.button = vk;
    ev.down = down != FALSE;
    Inject(ev);
}

void ZVGui_InjectText(const char* utf8) {
    if (!utf8) return;
    bool ok = true;
    const std::wstring wide = ZVUtf8ToWide(utf8, &ok);
    // Badly formed text is logged and dropped whole; no part of it is injected.
    if (!ok) {
        Log("ZVGui_InjectText: the text is not UTF-8");
        return;
    }
    for (wchar_t c : wide) {
        RawInput ev;
        ev.kind = RawInput::kChar;
        ev.ch = static_cast<DWORD>(c);
        Inject(ev);
    }
}

// NULL or a stale handle fails and leaves the capture as it was; ReleaseCapture is the way to give
// it up. The previous holder is told only if it is another window that still exists.
HWND SetCapture(HWND hWnd) {
    HWND old = nullptr;
    {
        ZV_LOCK;
        if (!Get(hWnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        old = S().input.capture;
        S().input.capture = hWnd;
    }
    if (old && old != hWnd && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return old;
}

BOOL ReleaseCapture() {
    HWND old = nullptr;
    {
        ZV_LOCK;
        old = S().input.capture;
        // Cleared before WM_CAPTURECHANGED is sent, so the handler already sees no capture.
        S().input.capture = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    ZV_LOCK;
    return Get(S().input.capture) ? S().input.capture : nullptr;
}

// A child stands for its top-level window, and NULL leaves no window active. The new state is
// stored first; then the old window hears WA_INACTIVE and the new one WA_ACTIVE, each only if it
// belongs to the calling thread.
HWND SetActiveWindow(HWND hWnd) {
    HWND old = nullptr;
    HWND top = nullptr;
    const DWORD me = GetCurrentThreadId();
    bool oldMine = false, newMine = false;
    {
        ZV_LOCK;
        InputState& in = S().input;
        if (hWnd) {
            Wnd* w = Get(hWnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            w = Root(w);
            top = w ? w->hwnd : nullptr;
            newMine = w && w->threadId == me;
        }
        old = Get(in.active) ? in.active : nullptr;
        // Already active: no messages, which also stops handlers that activate their own window
        // from recursing.
        if (old == top) return old;
        in.active = top;
        if (Wnd* o = Get(old)) oldMine = o->threadId == me;
        Touch();
    }
    if (old && oldMine) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
    if (top && newMine) SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    return old;
}

HWND GetActiveWindow() {
    ZV_LOCK;
    return Get(S().input.active) ? S().input.active : nullptr;
}

BOOL SetForegroundWindow(HWND hWnd) {
    if (!IsWindow(hWnd)) return FALSE;
    BringWindowToTop(GetAncestor(hWnd, GA_ROOT));
    SetActiveWindow(hWnd);
    return TRUE;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

// Activates the window's top-level parent first if needed, then moves the focus. NULL takes the
// focus away without giving it to another window.
HWND SetFocus(HWND hWnd) {
    if (!hWnd) {
        HWND old = nullptr;
        {
            ZV_LOCK;
            old = S().input.focus;
            S().input.focus = nullptr;
        }
        if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, 0, 0);
        return old;
    }
    HWND top = nullptr;
    {
        ZV_LOCK;
        InputState& in = S().input;
        Wnd* w = Get(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (in.focus == hWnd) return hWnd;
        Wnd* r = Root(w);
        if (r && r->hwnd != in.active) top = r->hwnd;
    }
    if (top) SetActiveWindow(top);
    HWND old = nullptr;
    {
        ZV_LOCK;
        // Handlers of WM_ACTIVATE ran in between and may have destroyed the window or set the
        // focus themselves, so both are checked afresh.
        if (!Get(hWnd)) return nullptr;
        old = S().input.focus;
        if (old == hWnd) return old;
        S().input.focus = hWnd;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere; then this window must not be
    // told that it has it.
    if (GetFocus() == hWnd) SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    ZV_LOCK;
    return Get(S().input.focus) ? S().input.focus : nullptr;
}

// Down sets the top bit, so the SHORT is negative, and bit 0 is the toggle. Injected keys show
// here only once a pump has resolved them.
SHORT GetKeyState(int vk) {
    ZV_LOCK;
    const BYTE k = S().input.keys[vk & 0xFF];
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

// Reads the same table as GetKeyState, so it too lags behind input not yet pumped. The low bit is
// not reported.
SHORT GetAsyncKeyState(int vk) {
    ZV_LOCK;
    return static_cast<SHORT>((S().input.keys[vk & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    ZV_LOCK;
    *pt = S().input.cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // The injected move lets windows learn of the jump at the next pump, while the assignment
    // below makes GetCursorPos right at once. It must precede the lock, which Inject takes itself.
    ZVGui_InjectMouseMove(x, y);
    ZV_LOCK;
    S().input.cursor = Clamp(POINT{x, y});
    return TRUE;
}

BOOL ClipCursor(const RECT* rc) {
    ZV_LOCK;
    InputState& in = S().input;
    in.clipped = rc != nullptr;
    if (rc) {
        in.clip = *rc;
        // Pulls the cursor into the new clip at once instead of at the next move.
        in.cursor = Clamp(in.cursor);
    }
    return TRUE;
}

BOOL GetClipCursor(LPRECT rc) {
    if (!rc) return FALSE;
    ZV_LOCK;
    const InputState& in = S().input;
    *rc = in.clipped ? in.clip : RECT{0, 0, S().screen.cx, S().screen.cy};
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    ZV_LOCK;
    HCURSOR old = S().input.cursorHandle;
    S().input.cursorHandle = cursor;
    return old;
}

HCURSOR GetCursor() {
    ZV_LOCK;
    return S().input.cursorHandle;
}

int ShowCursor(BOOL show) {
    ZV_LOCK;
    S().input.cursorShow += show ? 1 : -1;
    return S().input.cursorShow;
}

HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name) {
    return static_cast<HCURSOR>(ResourceHandle(module, name, L"cursor"));
}

HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name) {
    // An integer resource id is passed on as it is; converting it as text would read from an
    // invalid address.
    if (IS_INTRESOURCE(name)) return LoadCursorW(module, reinterpret_cast<LPCWSTR>(name));
    const std::wstring wide = ZVAnsiToWide(name ? name : "");
    return LoadCursorW(module, wide.c_str());
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
    // A module's own icons are pictures of the drawing layer; the standard ones are tokens.
    if (module && Hooks().loadIcon) return Hooks().loadIcon(module, name);
    return static_cast<HICON>(ResourceHandle(module, name, L"icon"));
}

// Queries, cancels or arms tracking for the single tracked window. ResolveMouse later acts on the
// stored flags.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    if (!tme) return FALSE;
    ZV_LOCK;
    InputState& in = S().input;
    if (tme->dwFlags & TME_QUERY) {
        tme->hwndTrack = in.trackHwnd;
        tme->dwFlags = in.trackFlags;
        tme->dwHoverTime = in.hoverTime;
        return TRUE;
    }
    Wnd* w = Get(tme->hwndTrack);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (tme->dwFlags & TME_CANCEL) {
        if (in.trackHwnd == tme->hwndTrack) {
            // Only the requests named are cancelled. The window is forgotten once neither hover
            // nor leave remains.
            in.trackFlags &= ~(tme->dwFlags & (TME_HOVER | TME_LEAVE));
            if (tme->dwFlags & TME_HOVER) in.hoverArmed = false;
            if (!(in.trackFlags & (TME_HOVER | TME_LEAVE))) in.trackHwnd = nullptr;
        }
        return TRUE;
    }
    // Switching to another window drops the earlier window's requests without a message. For the
    // same window new flags add to the old ones.
    if (in.trackHwnd != tme->hwndTrack) {
        in.trackFlags = 0;
        in.hoverArmed = false;
    }
    in.trackHwnd = tme->hwndTrack;
    in.trackFlags |= tme->dwFlags & (TME_HOVER | TME_LEAVE | TME_NONCLIENT);
    if (tme->dwFlags & TME_HOVER) {
        in.hoverTime = tme->dwHoverTime == HOVER_DEFAULT ? 400 : tme->dwHoverTime;
        in.hoverStart = GetTickCount64();
        // The hover is measured from the present cursor position; ResolveMouse moves this point
        // when the pointer strays.
        in.hoverPt = in.cursor;
        in.hoverArmed = true;
        Wake(w->queue);
    }
    if (tme->dwFlags & TME_LEAVE) {
        // Asked while the mouse is elsewhere: the leave comes at once, as on Windows.
        const RECT r = ScreenRect(w);
        if (!PtInRect(&r, in.cursor)) {
            w->queue->posted.push_back(MSG{w->hwnd,
                                           (tme->dwFlags & TME_NONCLIENT) ? WM_NCMOUSELEAVE : WM_MOUSELEAVE,
                                           0, 0, GetTickCount(), in.cursor});
            // The leave has been delivered, so it is disarmed, and a hover asked for in the same
            // call goes with it.
            in.trackFlags &= ~(TME_LEAVE | TME_HOVER);
            in.hoverArmed = false;
            Wake(w->queue);
        }
    }
    return TRUE;
}

BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT tme) {
    return TrackMouseEvent(tme);
}

UINT GetDoubleClickTime() {
    return kDoubleClickMs;
}

// Copies the candidates under the lock, then tests each with the lock released where its procedure
// must be asked. A disabled top-level window at the point ends the search with NULL.
HWND WindowFromPoint(POINT pt) {
    std::vector<HWND> cands;
    const DWORD me = GetCurrentThreadId();
    {
        ZV_LOCK;
        cands = CandidatesAt(pt);
    }
    for (HWND c : cands) {
        if (!c) break;
        int hit = HTCLIENT;
        DWORD owner = 0;
        {
            ZV_LOCK;
            // An earlier candidate's handler may have destroyed this one, so it is looked up again
            // before use.
            Wnd* w = Get(c);
            if (!w) continue;
            owner = w->threadId;
            if (owner != me) hit = DefaultHitTest(w, pt);
        }
        if (owner == me) hit = static_cast<int>(SendMessageW(c, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)));
        if (hit != HTTRANSPARENT) return c;
    }
    return nullptr;
}

}  // extern "C"
