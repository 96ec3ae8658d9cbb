// Tool tips. The owner relays its mouse messages (TTM_RELAYEVENT), or a tool's window is
// subclassed (TTF_SUBCLASS) so that its mouse messages reach the tip. The mouse resting in a tool
// starts the initial delay on the tick clock; then the text is fetched (TTN_GETDISPINFO for
// LPSTR_TEXTCALLBACK tools), the tip shows below the cursor (TTN_SHOW) and goes after the
// auto-pop delay, when the mouse leaves the tool or on a button press (TTN_POP). The tip window's
// text is the shown text.
#include "ZVGuiToolTipInternal.h"

#include "ZVWin32CodePage.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace zvgui {

namespace {

// Timer ids on the tip window: one starts the show, one ends it, and one checks whether the mouse
// is still in the tool.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT_PTR kWatchTimer = 3;
// A mouse that leaves without a relayed message is noticed after about this many milliseconds.
constexpr UINT kWatchMs = 100;
// Pixels between the cursor position and the tip's top edge, so the pointer does not cover the
// text.
constexpr int kCursorHeight = 20;

// Tool windows subclassed for TTF_SUBCLASS: their previous procedure and the tips they feed.
struct Subclass {
    // Receives every message after the tips have seen it, and goes back into the window when the
    // last tip leaves.
    WNDPROC prev = nullptr;
    std::vector<HWND> tips;
};

// One table for all tips, because several tips can share a tool window. The lock guards the map
// and its lists.
struct SubclassTable {
    std::mutex lock;
    std::map<HWND, Subclass> map;
};

// Never deleted, so tool windows destroyed during program exit still find the table.
SubclassTable& Subclasses() {
    static auto* t = new SubclassTable;
    return *t;
}

// Covers moves, buttons and the wheel in the client area, but only moves in the non-client area.
bool IsMouse(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_NCMOUSEMOVE;
}

// Copies what it needs under the lock and sends afterwards: a tip's TTM_RELAYEVENT can end in
// owner code that adds or deletes tools and so takes the same lock.
LRESULT CALLBACK ToolSubclassProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC prev = nullptr;
    std::vector<HWND> tips;
    {
        SubclassTable& t = Subclasses();
        std::lock_guard<std::mutex> lock(t.lock);
        auto it = t.map.find(h);
        // With no entry there is no previous procedure to call, so the message gets the default
        // handling.
        if (it == t.map.end()) return DefWindowProcW(h, msg, wParam, lParam);
        prev = it->second.prev;
        tips = it->second.tips;
        // WM_NCDESTROY is the last message of a window, so its entry goes now; a new window with
        // the same handle value must not find it. The copies above still serve this call.
        if (msg == WM_NCDESTROY) t.map.erase(it);
    }
    if (IsMouse(msg)) {
        // The relayed message is rebuilt here. The cursor position is the current one, which Relay
        // uses for messages whose lParam is not in client coordinates.
        MSG m{h, msg, wParam, lParam, GetTickCount(), {}};
        GetCursorPos(&m.pt);
        for (HWND tip : tips) {
            // A tip may have been destroyed by the handler of an earlier one in this loop, since
            // the list is a copy.
            if (IsWindow(tip)) SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
        }
    }
    if (msg == WM_NCDESTROY) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
    return CallWindowProcW(prev, h, msg, wParam, lParam);
}

// A window is subclassed once; further tips only join its list, and a tip already there is not
// added again, so it does not get each message twice.
void SubclassTool(HWND tool, HWND tip) {
    if (!IsWindow(tool)) return;
    SubclassTable& t = Subclasses();
    std::lock_guard<std::mutex> lock(t.lock);
    auto it = t.map.find(tool);
    if (it == t.map.end()) {
        Subclass s;
        s.prev = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(tool, GWLP_WNDPROC));
        s.tips.push_back(tip);
        // The entry is stored before the procedure is swapped, so ToolSubclassProc finds it from
        // its first message on.
        t.map[tool] = s;
        SetWindowLongPtrW(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ToolSubclassProc));
        return;
    }
    if (std::find(it->second.tips.begin(), it->second.tips.end(), tip) == it->second.tips.end())
        it->second.tips.push_back(tip);
}

// Takes the tip off the tool window; the window gets its own procedure back when no tip is left
// and nobody subclassed it after us.
void UnsubclassTool(HWND tool, HWND tip) {
    SubclassTable& t = Subclasses();
    std::lock_guard<std::mutex> lock(t.lock);
    auto it = t.map.find(tool);
    if (it == t.map.end()) return;
    auto& tips = it->second.tips;
    tips.erase(std::remove(tips.begin(), tips.end(), tip), tips.end());
    if (!tips.empty()) return;
    // If somebody else subclassed the window later, their procedure still calls ours. The entry
    // then stays with an empty list, so that ToolSubclassProc can go on forwarding to prev.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(tool, GWLP_WNDPROC)) == &ToolSubclassProc) {
        SetWindowLongPtrW(tool, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.prev));
        t.map.erase(it);
    }
}

}  // namespace

// The delays follow the user's double-click time. With 500 ms the tip shows after 500, stays for
// 5000 and reappears after 100 when moving between tools.
ToolTipModel::ToolTipModel(HWND h, const CREATESTRUCTW* cs) : ControlModel(h) {
    style_ = cs ? static_cast<DWORD>(cs->style) : 0;
    SetDelays(static_cast<int>(GetDoubleClickTime()));
}

ToolTipModel::~ToolTipModel() = default;

void ToolTipModel::SetDelays(int initial) {
    initial_ = initial;
    autoPop_ = initial * 10;
    reshow_ = initial / 5;
}

// A tool is identified by its owner window and id together. The pointer goes into tools_ and is
// good only until a tool is added or removed.
ToolTipModel::Tool* ToolTipModel::FindTool(HWND owner, UINT_PTR id) {
    for (Tool& t : tools_) {
        if (t.hwnd == owner && t.id == id) return &t;
    }
    return nullptr;
}

// The result is in client coordinates of ToolWindow. For a tool that is a whole window the
// rectangle is read each time, so it follows the window's size.
RECT ToolTipModel::ToolRect(const Tool& t) const {
    if (t.flags & TTF_IDISHWND) {
        RECT r{};
        GetClientRect(reinterpret_cast<HWND>(t.id), &r);
        return r;
    }
    return t.rect;
}

// With TTF_IDISHWND the id is itself the tool's window; hwnd then remains the owner that receives
// the notifications.
HWND ToolTipModel::ToolWindow(const Tool& t) const {
    return (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
}

// The first match in order of adding wins when tools overlap. The right and bottom edges are
// outside, as PtInRect counts them. -1 means no tool.
int ToolTipModel::ToolAt(HWND window, POINT client) const {
    for (size_t i = 0; i < tools_.size(); ++i) {
        const Tool& t = tools_[i];
        if (ToolWindow(t) != window) continue;
        const RECT r = ToolRect(t);
        if (PtInRect(&r, client)) return static_cast<int>(i);
    }
    return -1;
}

void ToolTipModel::AddTool(const TTTOOLINFOW& ti, bool ansi) {
    Tool t;
    t.flags = ti.uFlags;
    t.hwnd = ti.hwnd;
    t.id = ti.uId;
    t.rect = ti.rect;
    t.hinst = ti.hinst;
    t.lParam = ti.lParam;
    SetToolText(t, ti.lpszText, ansi);
    // Adding a tool with a known owner and id replaces it in its place, so the indices in current_
    // and suppressed_ keep their meaning.
    if (Tool* old = FindTool(t.hwnd, t.id)) {
        *old = t;
    } else {
        tools_.push_back(t);
    }
    if (t.flags & TTF_SUBCLASS) SubclassTool(ToolWindow(t), hwnd);
}

void ToolTipModel::SetToolText(Tool& t, const void* text, bool ansi) {
    // The callback marker is a special pointer value, not a string, so it must be recognised
    // before anything reads the text. A null pointer or a resource id leaves the text empty, and
    // Show puts up no tip for an empty text.
    t.callback = text == LPSTR_TEXTCALLBACKW;
    t.text = t.callback ? std::wstring() : (IS_INTRESOURCE(text) ? std::wstring() : ArgText(text, ansi));
}

void ToolTipModel::DelTool(HWND owner, UINT_PTR id) {
    for (size_t i = 0; i < tools_.size(); ++i) {
        if (tools_[i].hwnd == owner && tools_[i].id == id) {
            // A copy, because the flags and the window are still needed after the entry is erased.
            const Tool gone = tools_[i];
            // Done before the erase, so that TTN_POP can still name the tool.
            if (current_ == static_cast<int>(i)) Pop();
            tools_.erase(tools_.begin() + static_cast<long>(i));
            if (current_ > static_cast<int>(i)) --current_;
            if (current_ == static_cast<int>(i)) current_ = -1;
            if (gone.flags & TTF_SUBCLASS) {
                const HWND w = ToolWindow(gone);
                // Several tools can be rectangles in one window; the window stays subclassed for
                // this tip until the last of them is deleted.
                const bool stillUsed = std::any_of(tools_.begin(), tools_.end(), [&](const Tool& t) {
                    return (t.flags & TTF_SUBCLASS) && ToolWindow(t) == w;
                });
                if (!stillUsed) UnsubclassTool(w, hwnd);
            }
            return;
        }
    }
}

// Turns mouse messages into tool changes: current_ is the tool under the mouse, and a change of it
// takes the old tip away and starts the delay for the new one. Moves within one tool do nothing,
// so they do not restart the delay.
void ToolTipModel::Relay(const MSG& m) {
    if (!IsMouse(m.message) || !active_) return;
    POINT client{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    // These two messages carry screen coordinates in lParam, so the point is taken from the
    // message's cursor position and converted.
    if (m.message == WM_NCMOUSEMOVE || m.message == WM_MOUSEWHEEL) {
        client = m.pt;
        ScreenToClient(m.hwnd, &client);
    }
    const int tool = ToolAt(m.hwnd, client);
    if (m.message != WM_MOUSEMOVE && m.message != WM_NCMOUSEMOVE) {
        // A press or release takes the tip away until the mouse moves to another tool.
        if (shown_) Pop();
        KillTimer(hwnd, kShowTimer);
        // Making the pressed tool current keeps later moves in it from starting the timer, and
        // suppressed_ makes Show refuse it as well.
        suppressed_ = tool;
        current_ = tool;
        return;
    }
    if (tool == current_) return;
    // Must come before current_ changes, because Pop sends TTN_POP for the tool in current_.
    if (shown_) Pop();
    current_ = tool;
    suppressed_ = -1;
    KillTimer(hwnd, kShowTimer);
    if (tool < 0) {
        KillTimer(hwnd, kWatchTimer);
        return;
    }
    // The unsigned difference stays right when the tick count wraps. If a tip went away a short
    // time ago the next one comes faster: with delays of 500 and 100 the limit is 600 ms, so after
    // 300 ms the wait is 100, after 700 ms it is 500. A poppedAt_ of 0 means no tip has been shown
    // yet.
    const DWORD since = GetTickCount() - poppedAt_;
    const int delay = (poppedAt_ && since <= static_cast<DWORD>(reshow_ + initial_)) ? reshow_ : initial_;
    SetTimer(hwnd, kShowTimer, static_cast<UINT>(std::max(delay, 1)), nullptr);
    // The watch already runs during the delay, so a mouse that leaves before the tip shows also
    // cancels it.
    SetTimer(hwnd, kWatchTimer, kWatchMs, nullptr);
}

// Answers the stored text or asks the owner. The owner's handler may add or delete tools, so the
// reference must not be used after the message; the owner is copied beforehand for that reason. An
// empty result also means that the tip was destroyed meanwhile.
std::wstring ToolTipModel::FetchText(Tool& t) {
    if (!t.callback) return t.text;
    NMTTDISPINFOW nm{};
    nm.lParam = t.lParam;
    nm.uFlags = t.flags;
    nm.hinst = t.hinst;
    const HWND owner = t.hwnd;
    nm.hdr.hwndFrom = hwnd;
    nm.hdr.idFrom = t.id;
    nm.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(owner, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&nm));
    if (Dead()) return std::wstring();
    std::wstring text;
    // The owner may answer with a pointer to its own string or write into szText. The pointer wins
    // when it is a real string.
    if (nm.lpszText && nm.lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(nm.lpszText)) {
        text = nm.lpszText;
    } else {
        // szText holds 80 characters; the last is forced to zero in case the owner filled the
        // buffer without ending it.
        nm.szText[79] = 0;
        text = nm.szText;
    }
    // TTF_DI_SETITEM keeps the answer as the tool's text from now on.
    if (nm.uFlags & TTF_DI_SETITEM) {
        // The tool is looked up again by owner and id, since its place in tools_ may have changed
        // during the message.
        for (Tool& tool : tools_) {
            if (tool.hwnd == owner && tool.id == nm.hdr.idFrom) {
                tool.callback = false;
                tool.text = text;
            }
        }
    }
    return text;
}

// Without TTS_ALWAYSTIP a tip shows only if the top-level window of its tool is the active one.
bool ToolTipModel::OwnerActive(const Tool& t) const {
    if (style_ & TTS_ALWAYSTIP) return true;
    const HWND root = GetAncestor(ToolWindow(t), GA_ROOT);
    return root && GetActiveWindow() == root;
}

// Runs when the delay is over. It gives up quietly when there is no tool, the tool is suppressed,
// its window is inactive or the text is empty.
void ToolTipModel::Show() {
    // A window timer repeats until killed, and the delay is meant to end once.
    KillTimer(hwnd, kShowTimer);
    if (current_ < 0 || current_ >= static_cast<int>(tools_.size()) || current_ == suppressed_) return;
    if (!OwnerActive(tools_[static_cast<size_t>(current_)])) return;
    const int index = current_;
    std::wstring text = FetchText(tools_[static_cast<size_t>(index)]);
    // Fetching the text runs owner code, which may have destroyed the tip or changed the current
    // tool; the index is trusted only if it is still the same.
    if (Dead() || current_ != index || text.empty()) return;
    shownText_ = text;
    // Stores the text as the window's text directly through the default procedure, so WM_GETTEXT
    // on the tip answers what is shown.
    DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shownText_.c_str()));
    POINT at{};
    GetCursorPos(&at);
    const Tool& t = tools_[static_cast<size_t>(index)];
    // A centred tip hangs from the middle of the tool's bottom edge: a tool 100 wide at screen x
    // 200 and a tip 60 wide give 250 - 30 = 220.
    if (t.flags & TTF_CENTERTIP) {
        RECT r = ToolRect(t);
        POINT tl{r.left, r.bottom};
        ClientToScreen(ToolWindow(t), &tl);
        at = POINT{tl.x + (r.right - r.left) / 2, tl.y};
    } else {
        at.y += kCursorHeight;
    }
    const SIZE size = TipSize();
    if (t.flags & TTF_CENTERTIP) at.x -= size.cx / 2;
    // Inside the screen.
    at.x = std::clamp<LONG>(at.x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - size.cx));
    at.y = std::clamp<LONG>(at.y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - size.cy));
    // Sized and placed while still hidden. The owner can move the window in its TTN_SHOW handler,
    // and the later call that shows it keeps that place through SWP_NOMOVE and SWP_NOSIZE.
    SetWindowPos(hwnd, HWND_TOPMOST, at.x, at.y, size.cx, size.cy, SWP_NOACTIVATE);
    NMHDR hdr{hwnd, t.id, TTN_SHOW};
    SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&hdr));
    if (Dead()) return;
    SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    shown_ = true;
    InvalidateRect(hwnd, nullptr, TRUE);
    SetTimer(hwnd, kPopTimer, static_cast<UINT>(std::max(autoPop_, 1)), nullptr);
    SetTimer(hwnd, kWatchTimer, kWatchMs, nullptr);
}

// May be called at any time; without a shown tip it only stops the auto-pop timer. current_ stays
// as it is, so moves in the same tool do not bring the tip back.
void ToolTipModel::Pop() {
    KillTimer(hwnd, kPopTimer);
    if (!shown_) return;
    // Cleared before the owner is told, so a handler of TTN_POP that pops again returns early and
    // no second notification goes out.
    shown_ = false;
    poppedAt_ = GetTickCount();
    ShowWindow(hwnd, SW_HIDE);
    if (current_ >= 0 && current_ < static_cast<int>(tools_.size())) {
        const Tool& t = tools_[static_cast<size_t>(current_)];
        NMHDR hdr{hwnd, t.id, TTN_POP};
        SendMessageW(t.hwnd, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&hdr));
    }
}

// The mouse went elsewhere without a relayed move (to another window): the tip goes.
void ToolTipModel::Watch() {
    // With no current tool there is nothing to watch, so the timer stops itself until Relay or
    // Show starts it again.
    if (current_ < 0 || current_ >= static_cast<int>(tools_.size())) {
        KillTimer(hwnd, kWatchTimer);
        return;
    }
    const Tool& t = tools_[static_cast<size_t>(current_)];
    const HWND w = ToolWindow(t);
    POINT pt{};
    GetCursorPos(&pt);
    POINT client = pt;
    ScreenToClient(w, &client);
    const RECT r = ToolRect(t);
    // The last test catches a window that covers the tool while the cursor is still inside its
    // rectangle.
    if (!IsWindow(w) || !PtInRect(&r, client) || WindowFromPoint(pt) != w) {
        // Pop needs current_ to name the tool, so the resets follow it. Clearing both indices lets
        // the tip start afresh when the mouse returns to the same tool.
        Pop();
        KillTimer(hwnd, kShowTimer);
        KillTimer(hwnd, kWatchTimer);
        current_ = -1;
        suppressed_ = -1;
    }
}

// The line count is estimated from the width of the text on one line: 500 pixels with a limit of
// 200 give (500 + 199) / 200 = 3 lines, and a window 200 + 8 + 2 = 210 wide. Without a positive
// limit the text stays on one line.
SIZE ToolTipModel::TipSize() const {
    const int margin = 4;
    int width = TextWidth(font_, shownText_);
    int lines = 1;
    if (maxWidth_ > 0 && width > maxWidth_) {
        lines = (width + maxWidth_ - 1) / maxWidth_;
        width = maxWidth_;
    }
    return SIZE{width + 2 * margin + 2, lines * FontHeight(font_) + 2 * 2 + 2};
}

LRESULT ToolTipModel::Proc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The A and W messages share their handling, and their structures are read through the W type.
    // This flag only tells how the text behind the pointers is encoded.
    const bool ansi = msg == TTM_ADDTOOLA || msg == TTM_DELTOOLA || msg == TTM_NEWTOOLRECTA ||
                      msg == TTM_GETTOOLINFOA || msg == TTM_SETTOOLINFOA || msg == TTM_HITTESTA ||
                      msg == TTM_GETTEXTA || msg == TTM_UPDATETIPTEXTA || msg == TTM_GETCURRENTTOOLA;
    switch (msg) {
        case WM_NCHITTEST:
            // Lets the mouse through to what lies under the tip, so the tip does not take clicks
            // meant for the tool.
            return HTTRANSPARENT;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_TIMER:
            if (wParam == kShowTimer) Show();
            if (wParam == kPopTimer) {
                Pop();
                // After the auto-pop delay the tool is suppressed, so the tip does not return
                // while the mouse rests there.
                suppressed_ = current_;
            }
            if (wParam == kWatchTimer) Watch();
            return 0;
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_DESTROY:
            // Takes this tip off the lists of all tool windows it was fed by, which also gives
            // them back their own procedure where possible.
            for (const Tool& t : tools_) {
                if (t.flags & TTF_SUBCLASS) UnsubclassTool(ToolWindow(t), hwnd);
            }
            return 0;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return TRUE;

        case TTM_ACTIVATE:
            active_ = wParam != 0;
            if (!active_) {
                // Popped before current_ is cleared, so the owner still gets TTN_POP for the right
                // tool. While inactive, Relay ignores the mouse.
                Pop();
                KillTimer(hwnd, kShowTimer);
                current_ = -1;
            }
            return 0;
        case TTM_SETDELAYTIME: {
            // The time is a signed 16-bit value, so 32767 ms is the longest, and a low word of
            // 0xFFFF reads as -1. A negative value restores the default derived from the
            // double-click time.
            const int v = static_cast<int>(static_cast<SHORT>(LOWORD(lParam)));
            switch (wParam) {
                case TTDT_AUTOMATIC:
                    SetDelays(v < 0 ? static_cast<int>(GetDoubleClickTime()) : v);
                    break;
                case TTDT_INITIAL:
                    initial_ = v < 0 ? static_cast<int>(GetDoubleClickTime()) : v;
                    break;
                case TTDT_AUTOPOP:
                    autoPop_ = v < 0 ? static_cast<int>(GetDoubleClickTime()) * 10 : v;
                    break;
                case TTDT_RESHOW:
                    reshow_ = v < 0 ? static_cast<int>(GetDoubleClickTime()) / 5 : v;
                    break;
                default:
                    break;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            switch (wParam) {
                case TTDT_INITIAL:
                    return initial_;
                case TTDT_AUTOPOP:
                    return autoPop_;
                case TTDT_RESHOW:
                    return reshow_;
                default:
                    return 0;
            }
        case TTM_ADDTOOLW:
        case TTM_ADDTOOLA: {
            const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (!ti) return FALSE;
            AddTool(*ti, ansi);
            return TRUE;
        }
        case TTM_DELTOOLW:
        case TTM_DELTOOLA: {
            const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (ti) DelTool(ti->hwnd, ti->uId);
            return 0;
        }
        case TTM_NEWTOOLRECTW:
        case TTM_NEWTOOLRECTA: {
            const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            // The new rectangle counts from the next hit test on; an unknown tool is ignored.
            if (Tool* t = ti ? FindTool(ti->hwnd, ti->uId) : nullptr) t->rect = ti->rect;
            return 0;
        }
        case TTM_GETTOOLINFOW:
        case TTM_GETTOOLINFOA:
        case TTM_GETCURRENTTOOLW:
        case TTM_GETCURRENTTOOLA: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
            const bool current = msg == TTM_GETCURRENTTOOLW || msg == TTM_GETCURRENTTOOLA;
            Tool* t = nullptr;
            if (current) {
                // A current tool is reported only while its tip is shown, not during the delay.
                // With a null lParam the message just asks whether there is one.
                if (current_ >= 0 && current_ < static_cast<int>(tools_.size()) && shown_)
                    t = &tools_[static_cast<size_t>(current_)];
                if (!ti) return t ? TRUE : FALSE;
            } else {
                t = ti ? FindTool(ti->hwnd, ti->uId) : nullptr;
            }
            if (!t) return FALSE;
            ti->uFlags = t->flags;
            ti->hwnd = t->hwnd;
            ti->uId = t->id;
            ti->rect = t->rect;
            ti->hinst = t->hinst;
            ti->lParam = t->lParam;
            // The caller's pointer is both request and result: null means that no text is wanted,
            // a callback tool replaces it with the marker, and otherwise it must point to a buffer
            // of 80 characters.
            if (ti->lpszText) {
                if (t->callback) {
                    ti->lpszText = LPSTR_TEXTCALLBACKW;
                } else {
                    CopyOut(t->text, ti->lpszText, 80, ansi);
                }
            }
            return TRUE;
        }
        case TTM_SETTOOLINFOW:
        case TTM_SETTOOLINFOA: {
            const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            Tool* t = ti ? FindTool(ti->hwnd, ti->uId) : nullptr;
            // Owner and id serve as the key here and therefore cannot be changed by this message.
            if (!t) return 0;
            t->flags = ti->uFlags;
            t->rect = ti->rect;
            t->hinst = ti->hinst;
            t->lParam = ti->lParam;
            SetToolText(*t, ti->lpszText, ansi);
            return 0;
        }
        case TTM_UPDATETIPTEXTW:
        case TTM_UPDATETIPTEXTA: {
            const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            Tool* t = ti ? FindTool(ti->hwnd, ti->uId) : nullptr;
            if (!t) return 0;
            SetToolText(*t, ti->lpszText, ansi);
            // Comparing addresses tells whether the changed tool is the one on screen. Only then
            // are the shown text and the window text renewed; other tools use the new text at
            // their next show.
            if (shown_ && current_ >= 0 && &tools_[static_cast<size_t>(current_)] == t) {
                shownText_ = FetchText(*t);
                DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shownText_.c_str()));
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        }
        case TTM_GETTEXTW:
        case TTM_GETTEXTA: {
            auto* ti = reinterpret_cast<TTTOOLINFOW*>(lParam);
            Tool* t = ti ? FindTool(ti->hwnd, ti->uId) : nullptr;
            if (!t || !ti->lpszText) return 0;
            // A callback tool is asked for its text now. wParam gives the size of the caller's
            // buffer in characters, with 80 assumed when it is 0.
            CopyOut(t->callback ? FetchText(*t) : t->text, ti->lpszText,
                    wParam ? static_cast<int>(wParam) : 80, ansi);
            return 0;
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(tools_.size());
        case TTM_HITTESTW:
        case TTM_HITTESTA: {
            auto* ht = reinterpret_cast<TTHITTESTINFOW*>(lParam);
            if (!ht) return FALSE;
            // The point is in client coordinates of the given window. The answer describes the
            // tool but does not fill in its text.
            const int i = ToolAt(ht->hwnd, ht->pt);
            if (i < 0) return FALSE;
            const Tool& t = tools_[static_cast<size_t>(i)];
            ht->ti.uFlags = t.flags;
            ht->ti.hwnd = t.hwnd;
            ht->ti.uId = t.id;
            ht->ti.rect = t.rect;
            return TRUE;
        }
        case TTM_WINDOWFROMPOINT:
            return lParam
                       ? reinterpret_cast<LRESULT>(WindowFromPoint(*reinterpret_cast<const POINT*>(lParam)))
                       : 0;
        case TTM_RELAYEVENT:
            if (lParam) Relay(*reinterpret_cast<const MSG*>(lParam));
            return 0;
        case TTM_POP:
            Pop();
            KillTimer(hwnd, kShowTimer);
            // Treated like a press: the tool under the mouse stays suppressed until the mouse has
            // been elsewhere.
            suppressed_ = current_;
            return 0;
        case TTM_UPDATE:
            if (shown_ && current_ >= 0) {
                shownText_ = FetchText(tools_[static_cast<size_t>(current_)]);
                DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shownText_.c_str()));
                InvalidateRect(hwnd, nullptr, TRUE);
            }
            return 0;
        // Tracking tips are placed by the owner: they skip the delay, the check for an active
        // window and TTN_SHOW, and no auto-pop timer is started for them.
        case TTM_TRACKACTIVATE: {
            const auto* ti = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (!wParam) {
                Pop();
                return 0;
            }
            if (!ti) return 0;
            for (size_t i = 0; i < tools_.size(); ++i) {
                if (tools_[i].hwnd == ti->hwnd && tools_[i].id == ti->uId) current_ = static_cast<int>(i);
            }
            if (current_ < 0) return 0;
            shownText_ = FetchText(tools_[static_cast<size_t>(current_)]);
            DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(shownText_.c_str()));
            const SIZE size = TipSize();
            SetWindowPos(hwnd, HWND_TOPMOST, trackPos_.x, trackPos_.y, size.cx, size.cy,
                         SWP_NOACTIVATE | SWP_SHOWWINDOW);
            shown_ = true;
            return 0;
        }
        case TTM_TRACKPOSITION:
            // Kept even while the tip is hidden, so the owner can set the place before activating
            // it. The signed macros keep negative coordinates, as found on a monitor left of the
            // primary one.
            trackPos_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (shown_)
                SetWindowPos(hwnd, nullptr, trackPos_.x, trackPos_.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            const int old = maxWidth_;
            // TipSize applies the limit at the next measurement; zero or a negative value means no
            // wrapping.
            maxWidth_ = static_cast<int>(lParam);
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return maxWidth_;
        case TTM_SETTIPBKCOLOR:
            bkColor_ = static_cast<COLORREF>(wParam);
            return 0;
        case TTM_GETTIPBKCOLOR:
            return bkColor_;
        case TTM_SETTIPTEXTCOLOR:
            textColor_ = static_cast<COLORREF>(wParam);
            return 0;
        case TTM_GETTIPTEXTCOLOR:
            return textColor_;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT CALLBACK ToolTipProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ModelProc<ToolTipModel>(h, msg, wParam, lParam);
}

}  // namespace zvgui
