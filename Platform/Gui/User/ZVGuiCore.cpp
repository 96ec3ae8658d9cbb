// Window objects behind a handle table, classes, creation and destruction, the window tree,
// geometry, styles, texts and metrics.
#include "ZVGuiInternal.h"

#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace zvgui {

namespace {

// The slot number fills the low 16 bits of a handle, so the table has one entry for each value
// those bits can hold. Slots 0 and 1 are not handed out: slot 0 stays empty and slot 1 is the
// desktop, which leaves 65534 for windows.
constexpr size_t kSlots = 65536;
// Largest generation that still keeps bit 31 of the handle clear. GetAny rejects values with bit
// 31 or higher set, so a larger limit here would make live handles unusable.
constexpr uint16_t kMaxGeneration = 32767;
// Widths in pixels of the parts around a client area. NcInsets, DefaultHitTest and
// GetSystemMetrics all read these constants, so layout, hit codes and reported metrics agree as
// long as no number is repeated elsewhere.
constexpr int kCaption = 22;
constexpr int kBorder = 1;
constexpr int kDlgFrame = 3;
constexpr int kFrame = 4;
constexpr int kEdge = 2;
constexpr int kScrollBar = 17;

// One hook for each thread. CreateWindowExW calls it once the handle exists and before
// WM_NCCREATE, so the hook can change the window before its procedure has seen a message.
thread_local ZVGuiCreateHook t_createHook = nullptr;

// Packs the generation above the slot: slot 5 in generation 3 gives 0x00030005. GetAny takes the
// two halves apart again and compares the generation with the one stored for the slot.
HWND MakeHandle(uint16_t slot, uint16_t generation) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((static_cast<uint32_t>(generation) << 16) | slot));
}

// What a freed window's drawing layer attached is released after the lock is let go, so that its
// destructor may call the window system.
thread_local std::vector<std::shared_ptr<void>> t_released;

// Holds the calling thread's queue; when the thread ends, its windows go silently (no window
// procedure runs on a finished thread) and waiting senders are released. Its constructor touches
// the release list so that the list is made first and therefore destroyed after it: the windows
// freed at thread exit still park their layers there.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    QueueHolder() { t_released.reserve(4); }
    ~QueueHolder();
};
thread_local QueueHolder t_holder;

void FreeWindowLocked(Wnd* w);

// Thread exit does the work of DestroyWindow without sending messages. Everything that changes
// shared state happens under the lock; the attached layers and the last references to the sent
// messages go after the inner scope has released it.
QueueHolder::~QueueHolder() {
    if (!queue) return;
    State& s = S();
    std::vector<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        queue->alive = false;
        std::vector<Wnd*> mine;
        // Starts at 2 because slot 0 is unused and slot 1 holds the desktop, which belongs to no
        // thread.
        for (size_t i = 2; i < s.slots.size(); ++i) {
            if (s.slots[i] && s.slots[i]->queue == queue) mine.push_back(s.slots[i]);
        }
        // Children before parents so that each parent's list is still valid when a child leaves it.
        std::sort(mine.begin(), mine.end(), [](Wnd* a, Wnd* b) {
            // Counts the ancestors below the desktop, since Get returns null for the desktop
            // handle: a top-level window has depth 0, its child 1, a grandchild 2. The sort puts
            // the larger depth first.
            auto depth = [](Wnd* w) {
                int d = 0;
                for (Wnd* p = Get(w->parent); p; p = Get(p->parent)) ++d;
                return d;
            };
            return depth(a) > depth(b);
        });
        for (Wnd* w : mine) FreeWindowLocked(w);
        // FreeWindowLocked has already answered the messages addressed to the windows it removed.
        // Whatever is still queued is gathered here and gets the same answer of 0 below, so that
        // no sender keeps waiting on a finished thread.
        for (auto& sm : queue->sent) pending.push_back(sm);
        queue->sent.clear();
        queue->posted.clear();
        queue->input.clear();
        queue->timers.clear();
        // The map is keyed by thread id, and the system may give the same id to a later thread.
        // With the entry gone, QueueOf makes that thread a fresh queue instead of returning this
        // dead one.
        s.queues.erase(queue->threadId);
        for (auto& sm : pending) {
            // The result is set while the lock is held and before the wake-up, so a sender that
            // wakes and takes the lock finds a finished message.
            sm->done = true;
            sm->result = 0;
            if (sm->sender) sm->sender->wake.notify_all();
        }
    }
    t_released.clear();
}

void EnsureStarted();

}  // namespace

// Formats into a fixed buffer of 1024 bytes; vsnprintf cuts a longer message and still ends it
// with a zero. It takes no window lock, so it can be called with or without it.
void Log(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    fprintf(stderr, "ZVGui: %s\n", line);
}

// Builds the shared state on the first call; C++ makes that initialisation happen once even when
// threads race for it. The function does not lock: callers take S().lock before they touch the
// contents. The lambda works through s, because calling S() or a helper that uses it from inside
// would re-enter the initialisation.
State& S() {
    static State* state = [] {
        auto* s = new State;  // outlives static destructors of other libraries
        s->slots.assign(kSlots, nullptr);
        // Generations start at 1, so a handle with 0 in its upper half matches no slot. That
        // covers small sentinel values such as HWND_BOTTOM, which is 1: it names slot 1, but with
        // generation 0.
        s->generations.assign(kSlots, 1);
        // Slots are taken from the front and returned at the back. A freed slot is therefore
        // reused only after the others that were free before it, which makes it rarer still for an
        // old handle to meet a new window.
        for (size_t i = 2; i < kSlots; ++i) s->freeSlots.push_back(static_cast<uint16_t>(i));
        auto* desk = new Wnd;
        desk->hwnd = MakeHandle(1, 1);
        desk->style = WS_VISIBLE | WS_CLIPCHILDREN;
        desk->rect = RECT{0, 0, s->screen.cx, s->screen.cy};
        desk->created = true;
        desk->cls = std::make_shared<WndClass>();
        desk->cls->name = L"#32769";
        s->slots[1] = desk;
        s->desktop = desk->hwnd;
        return s;
    }();
    return *state;
}

// Table of callbacks for the layers around this one. An entry may be unset, so the calls here test
// the pointer first. They are made without the lock, except for regionContains and alphaAt, which
// are asked during hit testing.
DrawHooks& Hooks() {
    static DrawHooks hooks;
    return hooks;
}

ControlHooks& CtlHooks() {
    static ControlHooks hooks;
    return hooks;
}

// Turns a handle into its window, the desktop included; the lock must be held, and the pointer is
// good only while it is. A stale handle yields null: once 0x00030005 is freed, slot 5 moves to
// generation 4 and the old value no longer matches.
Wnd* GetAny(HWND hwnd) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
    // Sentinels such as HWND_TOPMOST (-1) and HWND_MESSAGE (-3) have their high bits set and end
    // here, before their low bits could be mistaken for a slot.
    if (v == 0 || (v >> 31) != 0) return nullptr;
    const uint16_t slot = static_cast<uint16_t>(v & 0xFFFF);
    const uint16_t generation = static_cast<uint16_t>(v >> 16);
    State& s = S();
    if (slot == 0 || slot >= s.slots.size()) return nullptr;
    Wnd* w = s.slots[slot];
    if (!w || s.generations[slot] != generation) return nullptr;
    return w;
}

// Like GetAny, but treats the desktop as no window. Walks up the parents end at the top-level
// window because of this, and calls that change or destroy a window cannot reach the desktop
// through it.
Wnd* Get(HWND hwnd) {
    Wnd* w = GetAny(hwnd);
    return (w && w->hwnd != S().desktop) ? w : nullptr;
}

Wnd* Desk() {
    return S().slots[1];
}

// Finds the queue of a thread; the caller holds the lock. With create false an unknown thread
// gives null, otherwise a new queue is entered in the map.
std::shared_ptr<ThreadQueue> QueueOf(DWORD threadId, bool create) {
    State& s = S();
    auto it = s.queues.find(threadId);
    if (it != s.queues.end()) return it->second;
    if (!create) return nullptr;
    auto q = std::make_shared<ThreadQueue>();
    q->threadId = threadId;
    s.queues[threadId] = q;
    return q;
}

// The first call on a thread registers its queue and keeps a shared reference in t_holder, whose
// destructor cleans up at thread exit. Later calls return that reference without locking.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!t_holder.queue) {
        // Threads starting at once add their queues to the one map; callers do not hold the lock.
        std::lock_guard<std::mutex> lock(S().lock);
        t_holder.queue = QueueOf(GetCurrentThreadId(), true);
    }
    return t_holder.queue;
}

// Space between the window rectangle and the client area, worked out from the styles alone. A
// caption with WS_THICKFRAME gives 4 at the left, right and bottom and 4 + 22 = 26 at the top;
// adding WS_VSCROLL makes the right side 4 + 17 = 21.
RECT NcInsets(DWORD style, DWORD exStyle) {
    int b = 0;
    // Only the widest frame that applies is counted, so the tests run from wide to narrow. The
    // client and static edges further down are added on top of it.
    if (style & WS_THICKFRAME) {
        b = kFrame;
    } else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME) ||
               (exStyle & WS_EX_DLGMODALFRAME)) {
        b = kDlgFrame;
    } else if (style & WS_BORDER) {
        b = kBorder;
    }
    if (exStyle & WS_EX_CLIENTEDGE) b += kEdge;
    if (exStyle & WS_EX_STATICEDGE) b += kBorder;
    RECT r{b, b, b, b};
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared. A
    // window with just one of them gets a frame but no caption strip.
    if ((style & WS_CAPTION) == WS_CAPTION) r.top += kCaption;
    if (style & WS_VSCROLL) r.right += kScrollBar;
    if (style & WS_HSCROLL) r.bottom += kScrollBar;
    return r;
}

// A window's rect is relative to its parent's client area, so the origin is summed up the chain to
// the desktop at (0, 0). A top-level window at (100, 50) with insets 4 and 26 has its client at
// (104, 76); a borderless child at (10, 10) in it starts at (114, 86).
POINT ClientOrigin(Wnd* w) {
    if (!w || w->hwnd == S().desktop) return POINT{0, 0};
    const POINT p = ClientOrigin(GetAny(w->parent));
    const RECT in = NcInsets(w->style, w->exStyle);
    return POINT{p.x + w->rect.left + in.left, p.y + w->rect.top + in.top};
}

// The whole window, frame included, in screen coordinates. It is placed by the parent's client
// origin, so the window's own insets play no part.
RECT ScreenRect(Wnd* w) {
    if (!w) return RECT{};
    if (w->hwnd == S().desktop) return w->rect;
    const POINT p = ClientOrigin(GetAny(w->parent));
    return RECT{p.x + w->rect.left, p.y + w->rect.top, p.x + w->rect.right, p.y + w->rect.bottom};
}

// The client size with its corner at (0, 0); ClientOrigin says where that corner is on the screen.
// A window smaller than its own frame gets 0 rather than a negative size, which InvalidateLocked
// and the hit tests then treat as empty.
RECT ClientRectOf(Wnd* w) {
    const RECT in = NcInsets(w->style, w->exStyle);
    const LONG cx = std::max<LONG>(0, w->rect.right - w->rect.left - in.left - in.right);
    const LONG cy = std::max<LONG>(0, w->rect.bottom - w->rect.top - in.top - in.bottom);
    return RECT{0, 0, cx, cy};
}

// A window counts as visible when it and its ancestors up to the desktop have WS_VISIBLE. Hiding a
// parent therefore hides its children without touching their styles.
bool VisibleChain(Wnd* w) {
    for (Wnd* p = w; p && p->hwnd != S().desktop; p = GetAny(p->parent)) {
        if (!(p->style & WS_VISIBLE)) return false;
    }
    return w != nullptr;
}

// Decided by the parent and not by WS_CHILD: a window moved to the desktop by SetParent is
// top-level even if it still carries the child style.
bool IsTopLevel(Wnd* w) {
    return w && w->parent == S().desktop;
}

// Moves the counter that ZVGui_GetChangeCounter reports; the lock must be held. MarkChanged does
// the same for callers without the lock, and calling that one with the lock held would deadlock.
void Touch() {
    ++S().changes;
}

void MarkChanged() {
    std::lock_guard<std::mutex> lock(S().lock);
    Touch();
}

void Wake(const std::shared_ptr<ThreadQueue>& q) {
    if (q) q->wake.notify_all();
}

// Wakes the waiting threads so that each looks at its queue again. It walks the shared map, so the
// caller holds the lock.
void WakeAll() {
    for (auto& [id, q] : S().queues) q->wake.notify_all();
}

void ClockAdvanced(void*) {
    std::lock_guard<std::mutex> lock(S().lock);
    WakeAll();
}

namespace {

// Runs the one-time setup. CreateWindowExW and GetClassInfoExW call it before they take the lock,
// so the setup is free to lock for itself, and the built-in classes are asked for before a class
// name is looked up.
void EnsureStarted() {
    static std::once_flag once;
    std::call_once(once, [] {
        ZVWin32_AddClockListener(&ClockAdvanced, nullptr);
        EnsureBuiltInClasses();
        Hooks().firstTopLevel = &StartPresenterIfAsked;
    });
}

// Keeps owned top-level windows above their owners within a band.
void FixOwnedOrder() {
    auto& list = Desk()->children;
    // Index 0 is the front. With the order A, C, B, where A owns B and B owns C, the first pass
    // moves B before A and the second moves C before B, giving C, B, A. The limit of 8 also ends
    // the work when owners point at each other in a ring.
    for (int pass = 0; pass < 8; ++pass) {
        bool moved = false;
        for (size_t i = 0; i < list.size(); ++i) {
            Wnd* w = Get(list[i]);
            if (!w || !w->owner) continue;
            auto ownerIt = std::find(list.begin(), list.end(), w->owner);
            if (ownerIt == list.end()) continue;
            const size_t ownerIndex = static_cast<size_t>(ownerIt - list.begin());
            Wnd* o = Get(w->owner);
            // An owned window outside its owner's band stays where it is; moving it would mix
            // topmost and ordinary windows.
            const bool sameBand = o && ((o->exStyle & WS_EX_TOPMOST) == (w->exStyle & WS_EX_TOPMOST));
            if (sameBand && i > ownerIndex) {
                const HWND h = list[i];
                // The owner stands before i, so taking out entry i leaves ownerIndex valid for the
                // insertion.
                list.erase(list.begin() + static_cast<long>(i));
                list.insert(list.begin() + static_cast<long>(ownerIndex), h);
                moved = true;
            }
        }
        if (!moved) break;
    }
}

// Index at which the ordinary band begins, found by passing over the topmost windows at the front:
// in T1, T2, A, B it is 2. The window in skip is passed over as well, since its own style must not
// decide the place. When all are topmost the result is the list size.
size_t FirstNonTopmost(const std::vector<HWND>& list, HWND skip) {
    size_t i = 0;
    for (; i < list.size(); ++i) {
        Wnd* w = Get(list[i]);
        if (list[i] != skip && w && !(w->exStyle & WS_EX_TOPMOST)) break;
    }
    return i;
}

// Places w among its siblings (lock held).
void Reorder(Wnd* w, HWND after) {
    Wnd* parent = GetAny(w->parent);
    if (!parent) return;
    auto& list = parent->children;
    // The window leaves the list first, so each index worked out below refers to the list without
    // it.
    list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
    const bool top = IsTopLevel(w);
    size_t index = 0;
    if (after == HWND_TOPMOST) {
        if (top) w->exStyle |= WS_EX_TOPMOST;
        index = 0;
    } else if (after == HWND_NOTOPMOST) {
        if (top) w->exStyle &= ~WS_EX_TOPMOST;
        index = top ? FirstNonTopmost(list, w->hwnd) : 0;
    } else if (after == HWND_TOP) {
        index = (top && !(w->exStyle & WS_EX_TOPMOST)) ? FirstNonTopmost(list, w->hwnd) : 0;
    } else if (after == HWND_BOTTOM) {
        // Sending a window to the bottom also ends its topmost state; otherwise a topmost window
        // would lie behind the ordinary ones.
        if (top) w->exStyle &= ~WS_EX_TOPMOST;
        index = list.size();
    } else {
        auto it = std::find(list.begin(), list.end(), after);
        // The window goes directly behind the one named. A handle that is not a sibling places it
        // at the front, and for top-level windows the band limits below still apply.
        index = it == list.end() ? 0 : static_cast<size_t>(it - list.begin()) + 1;
        if (top) {
            // Keeps the two bands apart whatever was asked for. With T, A, B in the list, a
            // topmost window placed behind B wants index 3 and gets min(3, 1) = 1, while an
            // ordinary one cannot come before index 1.
            const size_t band = FirstNonTopmost(list, w->hwnd);
            if (w->exStyle & WS_EX_TOPMOST) {
                index = std::min(index, band);
            } else {
                index = std::max(index, band);
            }
        }
    }
    index = std::min(index, list.size());
    list.insert(list.begin() + static_cast<long>(index), w->hwnd);
    if (top) FixOwnedOrder();
}

// Removes every trace of a window and deletes it; the lock is held and no message is sent.
// Children have to be freed before their parent, because each looks up its parent to leave its
// list. The caller clears t_released after letting the lock go.
void FreeWindowLocked(Wnd* w) {
    State& s = S();
    if (Wnd* parent = GetAny(w->parent)) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
    }
    // Only top-level windows have owners.
    for (HWND h : Desk()->children) {
        if (Wnd* o = Get(h); o && o->owner == w->hwnd) o->owner = nullptr;
    }
    if (w->queue) {
        RemoveWindowTimers(w->queue, w->hwnd);
        auto& posted = w->queue->posted;
        const size_t before = posted.size();
        posted.erase(
            std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == w->hwnd; }),
            posted.end());
        // Counts posted messages that are discarded undelivered. Input messages removed below are
        // not part of this number.
        s.counters.droppedPosts += before - posted.size();
        auto& input = w->queue->input;
        input.erase(
            std::remove_if(input.begin(), input.end(), [&](const MSG& m) { return m.hwnd == w->hwnd; }),
            input.end());
        for (auto it = w->queue->sent.begin(); it != w->queue->sent.end();) {
            if ((*it)->hwnd == w->hwnd) {
                (*it)->done = true;
                (*it)->result = 0;
                // The message is already marked done with result 0, so the sender that wakes here
                // gets an answer although the window procedure did not run.
                if ((*it)->sender) (*it)->sender->wake.notify_all();
                it = w->queue->sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    InputState& in = s.input;
    // The input state stores plain handles, so each one that names this window is cleared. Nobody
    // is told here; DestroyWindow sends the focus and capture messages before it gets this far.
    if (in.focus == w->hwnd) in.focus = nullptr;
    if (in.capture == w->hwnd) in.capture = nullptr;
    if (in.active == w->hwnd) in.active = nullptr;
    if (in.trackHwnd == w->hwnd) {
        in.trackHwnd = nullptr;
        in.trackFlags = 0;
        in.hoverArmed = false;
    }
    if (in.dragHwnd == w->hwnd) in.dragHwnd = nullptr;
    if (in.lastDownHwnd == w->hwnd) in.lastDownHwnd = nullptr;
    const uintptr_t v = reinterpret_cast<uintptr_t>(w->hwnd);
    const uint16_t slot = static_cast<uint16_t>(v & 0xFFFF);
    s.slots[slot] = nullptr;
    // Makes old handles to this slot invalid at once. Generation 1 becomes 2, and 32767 % 32767 +
    // 1 wraps to 1, so the value stays within 1 to 32767 and does not become 0.
    s.generations[slot] = static_cast<uint16_t>(s.generations[slot] % kMaxGeneration + 1);
    s.freeSlots.push_back(slot);
    --s.counters.liveWindows;
    Touch();
    // Deleting the window while it still held these references could run their destructors under
    // the lock. Moving them to the list puts that off until the caller clears it.
    if (w->attachment) t_released.push_back(std::move(w->attachment));
    if (w->region) t_released.push_back(std::move(w->region));
    delete w;
}

// Lists a window before its children, and front children before those behind. DestroyWindow relies
// on this: read forwards it gives parents first, read backwards children first.
void CollectSubtree(Wnd* w, std::vector<HWND>& out) {
    out.push_back(w->hwnd);
    for (HWND c : w->children) {
        if (Wnd* cw = Get(c)) CollectSubtree(cw, out);
    }
}

// Looks up a class by name or by atom, with the lock held. Names are keyed in upper case, so
// "Button" and "BUTTON" find the same class; an atom is searched for one class at a time.
std::shared_ptr<WndClass> FindClass(LPCWSTR name) {
    State& s = S();
    if (!name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& [n, c] : s.classes) {
            if (c->atom == atom) return c;
        }
        return nullptr;
    }
    std::wstring key(name);
    std::transform(key.begin(), key.end(), key.begin(), ::towupper);
    auto it = s.classes.find(key);
    return it == s.classes.end() ? nullptr : it->second;
}

// A null text becomes an empty string, so callers for which null means something else, such as
// CreateWindowExA, test the original pointer themselves.
std::wstring Widen(LPCSTR text) {
    if (!text) return std::wstring();
    return ZVAnsiToWide(text);
}

}  // namespace

void RemoveWindowTimers(const std::shared_ptr<ThreadQueue>& q, HWND hwnd) {
    auto& t = q->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
}

// Adds an area to what has to be repainted; null means the whole client area. A part outside the
// client is cut off, and an area with nothing left changes nothing. Only one bounding box is kept:
// {0, 0, 10, 10} and {50, 50, 60, 60} become {0, 0, 60, 60}. The lock must be held.
void InvalidateLocked(Wnd* w, const RECT* rc, bool erase) {
    const RECT client = ClientRectOf(w);
    RECT r = client;
    if (rc) {
        r.left = std::max(rc->left, client.left);
        r.top = std::max(rc->top, client.top);
        r.right = std::min(rc->right, client.right);
        r.bottom = std::min(rc->bottom, client.bottom);
    }
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (w->invalid) {
        w->invalidRect.left = std::min(w->invalidRect.left, r.left);
        w->invalidRect.top = std::min(w->invalidRect.top, r.top);
        w->invalidRect.right = std::max(w->invalidRect.right, r.right);
        w->invalidRect.bottom = std::max(w->invalidRect.bottom, r.bottom);
    } else {
        w->invalidRect = r;
        w->invalid = true;
    }
    // One request with erase is enough: a later one without it must not cancel the background
    // erase still owed.
    w->erase = w->erase || erase;
    Touch();
    Wake(w->queue);
}

// Names the part of a window under a screen point, judged by geometry and styles. Right and bottom
// edges lie outside, as in PtInRect. The client area is tested first because it is the usual case;
// the sizing frame comes before scroll bars and caption, so the outer 4 pixels resize the window.
int DefaultHitTest(Wnd* w, POINT pt) {
    const RECT wr = ScreenRect(w);
    if (pt.x < wr.left || pt.x >= wr.right || pt.y < wr.top || pt.y >= wr.bottom) return HTNOWHERE;
    const POINT co = ClientOrigin(w);
    const RECT cr = ClientRectOf(w);
    if (pt.x >= co.x && pt.x < co.x + cr.right && pt.y >= co.y && pt.y < co.y + cr.bottom) return HTCLIENT;
    const RECT in = NcInsets(w->style, w->exStyle);
    const int frame = (w->style & WS_THICKFRAME) ? kFrame : 0;
    if (frame) {
        const bool left = pt.x < wr.left + frame, right = pt.x >= wr.right - frame;
        const bool top = pt.y < wr.top + frame, bottom = pt.y >= wr.bottom - frame;
        // Corners come before sides, because a point in a corner also satisfies both side tests.
        // Each corner is a square of 4 by 4 pixels.
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    if ((w->style & WS_VSCROLL) && pt.x >= co.x + cr.right && pt.x < co.x + cr.right + kScrollBar &&
        pt.y >= co.y && pt.y < co.y + cr.bottom)
        return HTVSCROLL;
    if ((w->style & WS_HSCROLL) && pt.y >= co.y + cr.bottom && pt.y < co.y + cr.bottom + kScrollBar)
        return HTHSCROLL;
    // The caption is the strip of 22 pixels directly above the client area, below the top frame.
    // With insets of 26 it runs from 4 to 25 pixels below the window's top.
    if ((w->style & WS_CAPTION) == WS_CAPTION && pt.y >= wr.top + in.top - kCaption && pt.y < co.y) {
        // The close button is the last 22 pixels of the caption inside the frame. For a window 200
        // wide with a 4 pixel frame and no scroll bar it starts at 200 - 4 - 22 = 174.
        if ((w->style & WS_SYSMENU) && pt.x >= wr.right - in.right - kCaption) return HTCLOSE;
        return HTCAPTION;
    }
    return HTBORDER;
}

namespace {

// Tests the rectangle first and then the region, if the window has one and a layer is there to
// judge it. Without the hook the window is hit as a full rectangle.
bool HitsWindow(Wnd* w, POINT pt) {
    const RECT r = ScreenRect(w);
    if (pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom) return false;
    if (w->region && Hooks().regionContains && !Hooks().regionContains(w->hwnd, pt)) return false;
    return true;
}

// A layered window whose picture is fully transparent at the point lets the mouse through, and
// so does one that is layered and WS_EX_TRANSPARENT.
bool SeeThrough(Wnd* w, POINT pt) {
    if (!(w->exStyle & WS_EX_LAYERED)) return false;
    if (w->exStyle & WS_EX_TRANSPARENT) return true;
    // A constant alpha of 0 makes the whole window invisible, so the picture need not be asked.
    // Without an alphaAt hook a layered window that gets past this test counts as solid.
    if ((w->layeredFlags & LWA_ALPHA) && w->alpha == 0) return true;
    if (Hooks().alphaAt) return Hooks().alphaAt(w->hwnd, pt) == 0;
    return false;
}

// Collects the children under the point, deepest first, and leaves w itself to the caller. A point
// outside the client area reaches no child, since children are clipped to it. A disabled child is
// passed over, so the point goes to siblings behind it and to the parent.
void AddChildren(Wnd* w, POINT pt, std::vector<HWND>& out) {
    const POINT co = ClientOrigin(w);
    const RECT cr = ClientRectOf(w);
    if (pt.x < co.x || pt.x >= co.x + cr.right || pt.y < co.y || pt.y >= co.y + cr.bottom) return;
    for (HWND h : w->children) {
        Wnd* c = Get(h);
        if (!c || !(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
        if (!HitsWindow(c, pt) || SeeThrough(c, pt)) continue;
        AddChildren(c, pt, out);
        out.push_back(h);
    }
}

}  // namespace

// Lists the windows under a screen point in the order in which they may claim it: front to back,
// and children before their parent. The walk goes on past the first hit, so windows further back
// follow. A null entry ends the list and means that the input is to go nowhere. The caller holds
// the lock.
std::vector<HWND> CandidatesAt(POINT pt) {
    std::vector<HWND> out;
    for (HWND h : Desk()->children) {
        Wnd* w = Get(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (!HitsWindow(w, pt) || SeeThrough(w, pt)) continue;
        if (w->style & WS_DISABLED) {
            out.push_back(nullptr);  // swallowed, as by a modal dialog's disabled owner
            return out;
        }
        AddChildren(w, pt, out);
        out.push_back(h);
    }
    return out;
}

// Takes a snapshot of the visible windows for drawing, back to front and each parent before its
// children, so painting in list order gives the right overlap. With a root, only that window and
// its descendants are listed, at depth 0 and not clipped by the ancestors. The lock is taken here.
std::vector<WindowView> DesktopViews(HWND root) {
    std::vector<WindowView> out;
    std::lock_guard<std::mutex> lock(S().lock);
    struct Walker {
        std::vector<WindowView>& out;
        void Walk(Wnd* w, int depth, RECT clip) {
            // Ends the walk for the whole subtree, because children of a hidden window are not
            // seen either.
            if (!(w->style & WS_VISIBLE)) return;
            WindowView v;
            v.hwnd = w->hwnd;
            v.parent = w->parent;
            v.depth = depth;
            v.window = ScreenRect(w);
            const POINT co = ClientOrigin(w);
            const RECT cr = ClientRectOf(w);
            v.client = RECT{co.x, co.y, co.x + cr.right, co.y + cr.bottom};
            v.clipScreen = RECT{std::max(clip.left, v.window.left), std::max(clip.top, v.window.top),
                                std::min(clip.right, v.window.right), std::min(clip.bottom, v.window.bottom)};
            v.style = w->style;
            v.exStyle = w->exStyle;
            v.alpha = w->alpha;
            v.layeredFlags = w->layeredFlags;
            v.colorKey = w->colorKey;
            // The shared references keep the picture and the region alive for the reader of the
            // snapshot even if the window is destroyed meanwhile.
            v.attachment = w->attachment;
            v.region = w->region;
            out.push_back(v);
            // Children show only within the parent's client area and within what clips the parent.
            // The result may be empty or inverted when they do not overlap; the children are
            // listed all the same.
            const RECT childClip{
                std::max(v.clipScreen.left, v.client.left), std::max(v.clipScreen.top, v.client.top),
                std::min(v.clipScreen.right, v.client.right), std::min(v.clipScreen.bottom, v.client.bottom)};
            // The child list runs from front to back, so it is read in reverse to get the drawing
            // order.
            for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
                if (Wnd* c = Get(*it)) Walk(c, depth + 1, childClip);
            }
        }
    } walker{out};
    // Stands for no clipping: far larger than a desktop, yet small enough that ordinary coordinate
    // sums cannot overflow.
    const RECT all{-100000, -100000, 100000, 100000};
    if (root) {
        if (Wnd* w = Get(root)) walker.Walk(w, 0, all);
        return out;
    }
    auto& list = Desk()->children;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (Wnd* w = Get(*it)) walker.Walk(w, 0, all);
    }
    return out;
}

// Returns a shared reference, so the caller may use the layer after the lock is gone and even
// after the window is. An unknown handle and a window without a layer both give null.
std::shared_ptr<void> GetAttachment(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().lock);
    Wnd* w = Get(hwnd);
    return w ? w->attachment : nullptr;
}

bool SetAttachment(HWND hwnd, std::shared_ptr<void> attachment) {
    std::shared_ptr<void> old;  // released without the lock
    std::lock_guard<std::mutex> lock(S().lock);
    // Attaching a layer does not move the change counter, unlike SetRegion, which alters the
    // visible shape.
    Wnd* w = Get(hwnd);
    if (!w) return false;
    old = std::move(w->attachment);
    w->attachment = std::move(attachment);
    return true;
}

std::shared_ptr<void> GetRegion(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().lock);
    Wnd* w = Get(hwnd);
    return w ? w->region : nullptr;
}

bool SetRegion(HWND hwnd, std::shared_ptr<void> region) {
    // Declared before the lock and so destroyed after it: the old region's destructor runs
    // unlocked. Swapping these two lines would run it under the lock.
    std::shared_ptr<void> old;
    std::lock_guard<std::mutex> lock(S().lock);
    Wnd* w = Get(hwnd);
    if (!w) return false;
    old = std::move(w->region);
    w->region = std::move(region);
    Touch();
    return true;
}

}  // namespace zvgui

using namespace zvgui;

namespace {

// Sets the error and returns false, which a BOOL function can return directly as FALSE.
bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

// Holds the lock to the end of the enclosing scope. The mutex is not recursive, so SendMessageW,
// IsWindow, window procedures and the resize and destroy hooks must be called after that scope has
// closed. This is why many functions below work in separate blocks.
#define ZV_LOCK std::unique_lock<std::mutex> lk(S().lock)

// Looks the handle up under the lock or fails with ERROR_INVALID_WINDOW_HANDLE.
#define ZV_GET_OR(h, ret)                          \
    Wnd* w = Get(h);                               \
    if (!w) {                                      \
        SetLastError(ERROR_INVALID_WINDOW_HANDLE); \
        return ret;                                \
    }

// Decides how a change is announced. On the owner's thread the messages are sent directly; from
// another thread the state is changed under the lock and a note is left through NotifyOwner, so
// that the window procedure does not run on the wrong thread.
bool OnOwnerThread(Wnd* w) {
    return w->threadId == GetCurrentThreadId();
}

std::wstring Upper(LPCWSTR name) {
    std::wstring key(name);
    std::transform(key.begin(), key.end(), key.begin(), ::towupper);
    return key;
}

}  // namespace

extern "C" {

// Classes are shared by the whole process: the instance is stored but takes no part in the lookup,
// so the same name under another instance fails as a duplicate. The menu name and the small icon
// are not kept, and GetClassInfoExW returns null for both.
ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ZV_LOCK;
    State& s = S();
    const std::wstring key = Upper(wc->lpszClassName);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WndClass>();
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->clsExtra = wc->cbClsExtra;
    // Negative extra bytes count as none; otherwise the conversion to size_t in CreateWindowExW
    // would ask for a huge block.
    c->wndExtra = std::max(0, wc->cbWndExtra);
    c->module = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    c->atom = s.nextAtom++;
    s.classes[key] = c;
    return c->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) return 0;
    WNDCLASSEXW ex{sizeof(ex),        wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                   wc->cbWndExtra,    wc->hInstance,    wc->hIcon,         wc->hCursor,
                   wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc) return 0;
    const std::wstring name = Widen(wc->lpszClassName);
    WNDCLASSEXW ex{sizeof(ex), wc->style,   wc->lpfnWndProc,   wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                   wc->hIcon,  wc->hCursor, wc->hbrBackground, nullptr,        name.c_str(),   wc->hIconSm};
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
    if (!name) return FALSE;
    ZV_LOCK;
    State& s = S();
    const std::wstring key = Upper(name);
    auto it = s.classes.find(key);
    if (it == s.classes.end()) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    // Searches the windows of all threads, closing ones included, since a window keeps its slot
    // until it is freed.
    for (size_t i = 2; i < s.slots.size(); ++i) {
        if (s.slots[i] && s.slots[i]->cls == it->second)
            return Fail(ERROR_ACCESS_DENIED);  // class still in use
    }
    s.classes.erase(it);
    return TRUE;
}

// A null wc just asks whether the class exists. The name returned points into the stored class, so
// it is valid no longer than the class itself.
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR name, WNDCLASSEXW* wc) {
    EnsureStarted();
    ZV_LOCK;
    auto c = FindClass(name);
    if (!c) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    if (wc) {
        *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), c->style,  c->proc,         c->clsExtra,
                          c->wndExtra,         c->module, c->icon,         c->cursor,
                          c->background,       nullptr,   c->name.c_str(), nullptr};
    }
    return TRUE;
}

// Cuts a long name to fit and returns the length without the zero: "Button" with room for 5 gives
// "Butt" and 4.
int GetClassNameW(HWND hWnd, LPWSTR out, int max) {
    ZV_LOCK;
    ZV_GET_OR(hWnd, 0);
    if (!out || max <= 0) return 0;
    const int n = std::min<int>(max - 1, static_cast<int>(w->cls->name.size()));
    std::copy(w->cls->name.begin(), w->cls->name.begin() + n, out);
    out[n] = 0;
    return n;
}

int GetClassNameA(HWND hWnd, LPSTR out, int max) {
    wchar_t wide[256];
    if (!GetClassNameW(hWnd, wide, 256) || !out || max <= 0) return 0;
    const std::string a = ZVWideToAnsi(wide);
    const int n = std::min<int>(max - 1, static_cast<int>(a.size()));
    memcpy(out, a.data(), static_cast<size_t>(n));
    out[n] = 0;
    return n;
}

// Works in stages: the window is entered in the table under the lock, then hook and creation
// messages run without it, then size and position are announced, and it is shown last. A handler
// may destroy the window at any of these points, so the handle is checked again after them.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                     int cy, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID param) {
    EnsureStarted();
    // Fetched before the lock, because the first call on a thread takes the lock itself.
    auto queue = CurrentQueue();
    bool firstTopLevel = false;
    HWND h = nullptr;
    const bool wantVisible = (style & WS_VISIBLE) != 0;
    {
        ZV_LOCK;
        State& s = S();
        auto cls = FindClass(className);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        HWND parent = s.desktop;
        HWND owner = nullptr;
        // A parent handle has to be null, the desktop, HWND_MESSAGE or a live window. Without
        // WS_CHILD, HWND_MESSAGE passes this test and gives an ordinary top-level window with no
        // owner.
        if (hWndParent && hWndParent != HWND_MESSAGE && hWndParent != s.desktop && !Get(hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (style & WS_CHILD) {
            if (!hWndParent || hWndParent == HWND_MESSAGE) {
                SetLastError(ERROR_TLW_WITH_WSCHILD);
                return nullptr;
            }
            parent = hWndParent;
        } else if (hWndParent && hWndParent != s.desktop && hWndParent != HWND_MESSAGE) {
            // The owner of a top-level window is the top-level window of the one given.
            Wnd* o = Get(hWndParent);
            while (o && !IsTopLevel(o)) o = Get(o->parent);
            owner = o ? o->hwnd : nullptr;
        }
        if (s.freeSlots.empty()) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        const uint16_t slot = s.freeSlots.front();
        s.freeSlots.pop_front();
        auto* w = new Wnd;
        w->hwnd = MakeHandle(slot, s.generations[slot]);
        w->cls = cls;
        w->proc = cls->proc;
        // WS_VISIBLE is held back so that the creation messages reach a hidden window. ShowWindow
        // sets it at the end and sends the messages that belong to it.
        w->style = style & ~WS_VISIBLE;
        if (!(style & WS_CHILD)) {
            w->style |= WS_CLIPSIBLINGS;
            if (!(style & WS_POPUP)) w->style |= WS_CAPTION;
        }
        w->exStyle = exStyle;
        w->parent = parent;
        w->owner = owner;
        // A default x also replaces y, whatever y was, and a default cx replaces cy in the same
        // way with 640 by 480.
        if (x == CW_USEDEFAULT) x = y = 0;
        if (cx == CW_USEDEFAULT) {
            cx = 640;
            cy = 480;
        }
        w->rect = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
        // For a child window the menu argument carries the control id; other windows keep the
        // default id.
        if (style & WS_CHILD) w->id = reinterpret_cast<LONG_PTR>(hMenu);
        w->module = hInstance;
        // Rounds the extra bytes up to whole LONG_PTR units: with 8-byte units, 12 bytes become
        // (12 + 7) / 8 = 2 entries, all zero at first.
        w->extra.assign((static_cast<size_t>(cls->wndExtra) + sizeof(LONG_PTR) - 1) / sizeof(LONG_PTR), 0);
        w->queue = queue;
        w->threadId = queue->threadId;
        w->invalid = false;
        s.slots[slot] = w;
        ++s.counters.windowsCreated;
        ++s.counters.liveWindows;
        Wnd* p = GetAny(parent);
        // A new topmost window goes to the very front, an ordinary one to the front of the
        // ordinary band. An owner may call for a further move, which FixOwnedOrder makes.
        if (parent == s.desktop) {
            p->children.insert(
                p->children.begin() +
                    static_cast<long>((exStyle & WS_EX_TOPMOST) ? 0 : FirstNonTopmost(p->children, nullptr)),
                w->hwnd);
            FixOwnedOrder();
            // Protected by the lock, so exactly one window in the process sets firstTopLevel. The
            // hook itself waits until the lock has been released.
            static bool seenTopLevel = false;
            if (!seenTopLevel) {
                seenTopLevel = true;
                firstTopLevel = true;
            }
        } else {
            p->children.push_back(w->hwnd);  // new children go to the bottom, as on Windows
        }
        h = w->hwnd;
        Touch();
    }
    if (firstTopLevel && Hooks().firstTopLevel) Hooks().firstTopLevel();
    // Carries the style as the caller gave it, WS_VISIBLE included, and the position after the
    // defaults were filled in. It lives on this stack, so a handler must copy what it wants to
    // keep.
    CREATESTRUCTW cs{param,      hInstance, hMenu,  hWndParent, cy, cx, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    if (t_createHook) t_createHook(h, &cs);
    // A zero answer refuses the window. WM_CREATE is then not sent, but DestroyWindow still sends
    // WM_DESTROY and WM_NCDESTROY, so handlers must cope with a window that was not fully created.
    if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (IsWindow(h)) DestroyWindow(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (IsWindow(h) && SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (IsWindow(h)) DestroyWindow(h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT client{};
    POINT origin{};
    {
        ZV_LOCK;
        // The pointer from the first block is out of date by now, since the handlers ran without
        // the lock; the window is looked up again and may be gone.
        Wnd* w = Get(h);
        if (!w) return nullptr;
        w->created = true;
        client = ClientRectOf(w);
        const POINT co = ClientOrigin(w);
        const POINT po = ClientOrigin(GetAny(w->parent));
        // WM_MOVE reports the client corner relative to the parent's client area. A child at (10,
        // 10) with a border of 1 reports (11, 11).
        origin = POINT{co.x - po.x, co.y - po.y};
        InvalidateLocked(w, nullptr, true);
    }
    // The drawing layer learns the size before WM_SIZE, so that a handler that draws at once finds
    // it up to date.
    if (Hooks().windowResized) Hooks().windowResized(h, client.right, client.bottom);
    SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    SendMessageW(h, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    if (wantVisible && IsWindow(h)) ShowWindow(h, SW_SHOW);
    return IsWindow(h) ? h : nullptr;
}

// Converts both texts and passes an atom through unchanged. The converted strings live until the
// call returns, which covers the creation messages that point to them.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx,
                     int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    const std::wstring cls = IS_INTRESOURCE(className) ? std::wstring() : Widen(className);
    const std::wstring name = Widen(windowName);
    LPCWSTR clsName = IS_INTRESOURCE(className) ? reinterpret_cast<LPCWSTR>(className) : cls.c_str();
    return CreateWindowExW(exStyle, clsName, windowName ? name.c_str() : nullptr, style, x, y, cx, cy, parent,
                           menu, instance, param);
}

// Order of the steps: mark and hide under the lock, destroy owned windows, deliver waiting posts,
// give up focus and capture, send WM_DESTROY from the parent down and WM_NCDESTROY from the
// children up, free the objects, and last tell the hooks. Only the owning thread may call it.
BOOL DestroyWindow(HWND hWnd) {
    std::vector<HWND> subtree;
    std::vector<HWND> owned;
    std::vector<MSG> flush;
    HWND focusToKill = nullptr;
    HWND captureLost = nullptr;
    {
        ZV_LOCK;
        State& s = S();
        ZV_GET_OR(hWnd, FALSE);
        if (!OnOwnerThread(w)) return Fail(ERROR_ACCESS_DENIED);
        // A handler that destroys the window again while it is closing gets TRUE and nothing is
        // repeated. The flag is set on the whole subtree, so the same goes for its children.
        if (w->closing) return TRUE;  // already on its way out
        CollectSubtree(w, subtree);
        for (HWND h : subtree) Get(h)->closing = true;
        // Owned windows are not in the subtree, so they are gathered separately. They are
        // destroyed after the lock is released and before this window gets WM_DESTROY, each by a
        // full DestroyWindow of its own.
        for (HWND h : Desk()->children) {
            Wnd* o = Get(h);
            if (o && !o->closing && o->owner &&
                std::find(subtree.begin(), subtree.end(), o->owner) != subtree.end())
                owned.push_back(o->hwnd);
        }
        // Posts accepted before the window started closing are delivered before WM_DESTROY.
        auto& posted = w->queue->posted;
        for (auto it = posted.begin(); it != posted.end();) {
            if (std::find(subtree.begin(), subtree.end(), it->hwnd) != subtree.end()) {
                flush.push_back(*it);
                it = posted.erase(it);
            } else {
                ++it;
            }
        }
        // Clearing the flag on the root is enough, because visibility is judged along the chain of
        // parents.
        if (w->style & WS_VISIBLE) {
            w->style &= ~WS_VISIBLE;
            Touch();
        }
        if (s.input.focus && std::find(subtree.begin(), subtree.end(), s.input.focus) != subtree.end())
            focusToKill = s.input.focus;
        if (s.input.capture && std::find(subtree.begin(), subtree.end(), s.input.capture) != subtree.end()) {
            captureLost = s.input.capture;
            s.input.capture = nullptr;
        }
        if (s.input.active == hWnd) s.input.active = nullptr;
    }
    for (HWND o : owned) DestroyWindow(o);
    for (const MSG& m : flush) DispatchMessageW(&m);
    if (focusToKill) {
        {
            ZV_LOCK;
            // The owned windows and the delivered posts may have moved the focus since it was
            // noted. It is cleared only if it is still the window that is going.
            if (S().input.focus == focusToKill) S().input.focus = nullptr;
        }
        SendMessageW(focusToKill, WM_KILLFOCUS, 0, 0);
    }
    if (captureLost) SendMessageW(captureLost, WM_CAPTURECHANGED, 0, 0);
    for (HWND h : subtree) {
        if (IsWindow(h)) SendMessageW(h, WM_DESTROY, 0, 0);
    }
    // The reverse of the order above: a parent is still there when its children receive their last
    // message.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        if (IsWindow(*it)) SendMessageW(*it, WM_NCDESTROY, 0, 0);
    }
    {
        ZV_LOCK;
        // Children are freed before parents, as FreeWindowLocked needs. A handle that no longer
        // resolves is skipped.
        for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
            if (Wnd* w = Get(*it)) FreeWindowLocked(w);
        }
    }
    t_released.clear();
    if (Hooks().windowDestroyed) {
        // The handles are already invalid here, so the hooks can use them as keys for their own
        // data but not to reach the window.
        for (HWND h : subtree) Hooks().windowDestroyed(h);
    }
    if (CtlHooks().windowDestroyed) {
        for (HWND h : subtree) CtlHooks().windowDestroyed(h);
    }
    return TRUE;
}

// The desktop does not count as a window here. The answer holds only for the moment, since another
// thread may destroy its window right after the lock is released.
BOOL IsWindow(HWND hWnd) {
    ZV_LOCK;
    if (!Get(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL IsWindowVisible(HWND hWnd) {
    ZV_LOCK;
    ZV_GET_OR(hWnd, FALSE);
    return VisibleChain(w) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
    ZV_LOCK;
    ZV_GET_OR(hWnd, FALSE);
    return (w->style & WS_DISABLED) ? FALSE : TRUE;
}

// Climbs as long as the window has WS_CHILD, so an owned popup is not a child of its owner. A
// window is not a child of itself.
BOOL IsChild(HWND parent, HWND hWnd) {
    ZV_LOCK;
    Wnd* w = Get(hWnd);
    while (w && (w->style & WS_CHILD)) {
        if (w->parent == parent) return TRUE;
        w = Get(w->parent);
    }
    return FALSE;
}

// Minimised and maximised states are not kept, so both this and IsZoomed answer no for every
// handle.
BOOL IsIconic(HWND) {
    return FALSE;
}

BOOL IsZoomed(HWND) {
    return FALSE;
}

BOOL IsWindowUnicode(HWND hWnd) {
    return IsWindow(hWnd);
}

// Returns whether the window was visible before, not whether the call worked. Show commands other
// than SW_HIDE differ only in whether they activate; none of them changes the size.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
    const bool show = nCmdShow != SW_HIDE;
    bool wasVisible = false;
    bool sameThread = false;
    bool activate = false;
    {
        ZV_LOCK;
        ZV_GET_OR(hWnd, FALSE);
        wasVisible = (w->style & WS_VISIBLE) != 0;
        sameThread = OnOwnerThread(w);
        activate = show && IsTopLevel(w) && !(w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOACTIVATE) &&
                   nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWMINNOACTIVE;
        // Nothing to change, but showing an already visible window on its own thread still raises
        // and activates it further down.
        if (show == wasVisible) {
            if (!activate || !sameThread) return wasVisible ? TRUE : FALSE;
        } else if (!sameThread) {
            w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
            Touch();
            auto note = std::make_shared<SentMessage>();
            note->hwnd = hWnd;
            note->message = WM_SHOWWINDOW;
            note->wParam = show ? TRUE : FALSE;
            // From another thread the style has changed at once, and the owner is told by two
            // notes: first WM_SHOWWINDOW, then a position change that carries only the show or
            // hide flag. Activation is left out on this path.
            NotifyOwner(w, note);
            auto pos = std::make_shared<SentMessage>();
            pos->hwnd = hWnd;
            pos->message = WM_WINDOWPOSCHANGED;
            pos->pos = WINDOWPOS{hWnd,
                                 nullptr,
                                 0,
                                 0,
                                 0,
                                 0,
                                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                                     (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW)};
            NotifyOwner(w, pos);
            WakeAll();
            return wasVisible ? TRUE : FALSE;
        }
    }
    if (show != wasVisible) {
        // Sent before the style changes, so the handler still sees the old state. It may also
        // destroy the window, hence the new lookup below.
        SendMessageW(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        HWND focusLost = nullptr;
        {
            ZV_LOCK;
            Wnd* w = Get(hWnd);
            if (!w) return wasVisible ? TRUE : FALSE;
            w->style = show ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
            Touch();
            WakeAll();
            State& s = S();
            if (!show && s.input.focus) {
                // Climbs from the focused window. If the window being hidden is that one or one of
                // its ancestors, the focus is cleared, and WM_KILLFOCUS follows after the lock.
                for (Wnd* f = Get(s.input.focus); f; f = Get(f->parent)) {
                    if (f == w) {
                        focusLost = s.input.focus;
                        s.input.focus = nullptr;
                        break;
                    }
                }
            }
        }
        if (focusLost) SendMessageW(focusLost, WM_KILLFOCUS, 0, 0);
        WINDOWPOS wp{hWnd,
                     nullptr,
                     0,
                     0,
                     0,
                     0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                         (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW)};
        SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    }
    if (activate) {
        // Raises without activating, so that activation happens once, through SetActiveWindow.
        SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetActiveWindow(hWnd);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    bool wasDisabled = false;
    bool sameThread = false;
    HWND focusLost = nullptr;
    {
        ZV_LOCK;
        ZV_GET_OR(hWnd, FALSE);
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Both sides say disabled: a disabled window with bEnable FALSE compares true with true
        // and returns without a message.
        if (wasDisabled == !bEnable) return wasDisabled ? TRUE : FALSE;
        w->style = bEnable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
        Touch();
        sameThread = OnOwnerThread(w);
        State& s = S();
        if (!bEnable && s.input.focus) {
            // Disabling a window also takes the focus from any of its descendants, while the
            // capture below is dropped only if this very window holds it.
            for (Wnd* f = Get(s.input.focus); f; f = Get(f->parent)) {
                if (f == w) {
                    focusLost = s.input.focus;
                    s.input.focus = nullptr;
                    break;
                }
            }
        }
        if (!bEnable && s.input.capture == hWnd) s.input.capture = nullptr;
        if (!sameThread) {
            auto note = std::make_shared<SentMessage>();
            note->hwnd = hWnd;
            note->message = WM_ENABLE;
            note->wParam = bEnable ? TRUE : FALSE;
            NotifyOwner(w, note);
        }
    }
    if (focusLost) SendMessageW(focusLost, WM_KILLFOCUS, 0, 0);
    if (sameThread) SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

// Sends WM_WINDOWPOSCHANGING first, applies the result under the lock, then reports the outcome.
// The handler may edit wp, so from there on wp.flags is read and not the flags argument.
BOOL SetWindowPos(HWND hWnd, HWND after, int X, int Y, int cx, int cy, UINT flags) {
    WINDOWPOS wp{hWnd, after, X, Y, cx, cy, flags};
    bool sameThread = false;
    {
        ZV_LOCK;
        ZV_GET_OR(hWnd, FALSE);
        sameThread = OnOwnerThread(w);
    }
    if (sameThread && !(flags & SWP_NOSENDCHANGING)) {
        SendMessageW(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    }
    bool sized = false;
    RECT client{};
    bool activate = false;
    {
        ZV_LOCK;
        ZV_GET_OR(hWnd, FALSE);
        const RECT old = w->rect;
        const LONG width = old.right - old.left, height = old.bottom - old.top;
        RECT r = old;
        // Moves the rectangle with its old size; the size step then measures from the new corner.
        // The order matters, because right and bottom are derived from left and top.
        if (!(wp.flags & SWP_NOMOVE)) r = RECT{wp.x, wp.y, wp.x + width, wp.y + height};
        if (!(wp.flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(0, wp.cx);
            r.bottom = r.top + std::max(0, wp.cy);
        }
        w->rect = r;
        sized = (r.right - r.left) != width || (r.bottom - r.top) != height;
        const bool moved = r.left != old.left || r.top != old.top;
        if (!(wp.flags & SWP_NOZORDER)) Reorder(w, wp.hwndInsertAfter);
        if ((wp.flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) w->style |= WS_VISIBLE;
        if ((wp.flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) w->style &= ~WS_VISIBLE;
        client = ClientRectOf(w);
        if (sized) InvalidateLocked(w, nullptr, true);
        // Turns the request into the outcome before it is reported: the real position and size,
        // with SWP_NOSIZE or SWP_NOMOVE added when that part did not change. Asking for the size a
        // window already has thus reports no resize.
        wp.x = r.left;
        wp.y = r.top;
        wp.cx = r.right - r.left;
        wp.cy = r.bottom - r.top;
        if (!sized) wp.flags |= SWP_NOSIZE;
        if (!moved) wp.flags |= SWP_NOMOVE;
        activate = (wp.flags & SWP_SHOWWINDOW) && !(wp.flags & SWP_NOACTIVATE) && IsTopLevel(w) &&
                   !(w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOACTIVATE);
        Touch();
        WakeAll();
        if (!sameThread) {
            auto note = std::make_shared<SentMessage>();
            note->hwnd = hWnd;
            // The note holds a copy of the final WINDOWPOS, since wp is gone once this call
            // returns.
            note->message = WM_WINDOWPOSCHANGED;
            note->pos = wp;
            NotifyOwner(w, note);
        }
    }
    // Runs unlocked and before WM_WINDOWPOSCHANGED, so that drawing done in the handler meets the
    // new size.
    if (sized && Hooks().windowResized) Hooks().windowResized(hWnd, client.right, client.bottom);
    if (sameThread) {
        SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
        if (activate) SetActiveWindow(hWnd);
    }
    return TRUE;
}

BOOL BringWindowToTop(HWND hWnd) {
    return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hWnd, LPRECT rc) {
    ZV_LOCK;
    Wnd* w = GetAny(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (rc) *rc = ScreenRect(w);
    return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT rc) {
    ZV_LOCK;
    Wnd* w = GetAny(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (rc) *rc = w->hwnd == S().desktop ? RECT{0, 0, S().screen.cx, S().screen.cy} : ClientRectOf(w);
    return TRUE;
}

// The counterpart of ClientRectOf, built on the same insets: {0, 0, 400, 300} with a caption and a
// sizing frame becomes {-4, -26, 404, 304}. The menu argument has no effect.
BOOL AdjustWindowRectEx(LPRECT rc, DWORD style, BOOL, DWORD exStyle) {
    if (!rc) return FALSE;
    const RECT in = NcInsets(style, exStyle);
    rc->left -= in.left;
    rc->top -= in.top;
    rc->right += in.right;
    rc->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rc, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rc, style, menu, 0);
}

BOOL ClientToScreen(HWND hWnd, LPPOINT pt) {
    ZV_LOCK;
    Wnd* w = GetAny(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    const POINT o = ClientOrigin(w);
    if (pt) {
        pt->x += o.x;
        pt->y += o.y;
    }
    return TRUE;
}

BOOL ScreenToClient(HWND hWnd, LPPOINT pt) {
    ZV_LOCK;
    Wnd* w = GetAny(hWnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    const POINT o = ClientOrigin(w);
    if (pt) {
        pt->x -= o.x;
        pt->y -= o.y;
    }
    return TRUE;
}

// Moves points from one client area to another; null on either side means the screen. From a
// client at (104, 76) to the screen each point gains (104, 76). The offset is also returned,
// packed into two 16-bit halves.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    ZV_LOCK;
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Wnd* f = GetAny(from);
        if (!f) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
        a = ClientOrigin(f);
    }
    if (to) {
        Wnd* t = GetAny(to);
        if (!t) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
        b = ClientOrigin(t);
    }
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    // An offset of (0, 0) returns 0, just as a failure does. Clearing the last error lets the
    // caller tell them apart.
    SetLastError(ERROR_SUCCESS);
    return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

// A child yields its parent and a popup its owner. Other top-level windows give null even when
// they have an owner; GW_OWNER reports that one.
HWND GetParent(HWND hWnd) {
    ZV_LOCK;
    ZV_GET_OR(hWnd, nullptr);
    if (w->style & WS_CHILD) return w->parent;
    if (w->style & WS_POPUP) return w->owner;
    return nullptr;
}

HWND SetParent(HWND child, HWND newParent) {
    ZV_LOCK;
    State& s = S();
    ZV_GET_OR(child, nullptr);
    if (!newParent) newParent = s.desktop;
    Wnd* p = GetAny(newParent);
    if (!p) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Climbs from the new parent; meeting the window itself would make a ring in the tree, on
    // which the recursive walks would not end. This also rejects a window as its own parent.
    for (Wnd* a = p; a; a = Get(a->parent)) {
        if (a == w) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    const HWND old = w->parent;
    if (old == newParent) return old;
    if (Wnd* op = GetAny(old))
        op->children.erase(std::remove(op->children.begin(), op->children.end(), child), op->children.end());
    w->parent = newParent;
    // On the desktop the window joins the front of its band, elsewhere the front of the siblings.
    // Its style and rect are kept, and the rect is from now on read relative to the new parent.
    if (newParent == s.desktop) {
        p->children.insert(
            p->children.begin() +
                static_cast<long>((w->exStyle & WS_EX_TOPMOST) ? 0 : FirstNonTopmost(p->children, child)),
            child);
    } else {
        p->children.insert(p->children.begin(), child);
    }
    Touch();
    return old;
}

// GA_PARENT gives the direct parent, the desktop included. Any other flag climbs to the top-level
// window, and GA_ROOTOWNER goes on along the owners from there.
HWND GetAncestor(HWND hwnd, UINT flags) {
    ZV_LOCK;
    State& s = S();
    ZV_GET_OR(hwnd, nullptr);
    if (flags == GA_PARENT) return w->parent;
    Wnd* r = w;
    while (r && r->parent != s.desktop && Get(r->parent)) r = Get(r->parent);
    if (flags == GA_ROOTOWNER) {
        while (r && r->owner && Get(r->owner)) r = Get(r->owner);
    }
    return r ? r->hwnd : nullptr;
}

HWND GetWindow(HWND hWnd, UINT cmd) {
    ZV_LOCK;
    Wnd* w = GetAny(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (cmd == GW_OWNER) return w->owner;
    Wnd* p = GetAny(w->parent);
    if (!p) return nullptr;
    // Siblings are kept front to back, so next means further behind and previous means closer to
    // the front.
    auto& list = p->children;
    auto it = std::find(list.begin(), list.end(), hWnd);
    switch (cmd) {
        case GW_HWNDFIRST:
            return list.empty() ? nullptr : list.front();
        case GW_HWNDLAST:
            return list.empty() ? nullptr : list.back();
        case GW_HWNDNEXT:
            return (it == list.end() || it + 1 == list.end()) ? nullptr : *(it + 1);
        case GW_HWNDPREV:
            return (it == list.end() || it == list.begin()) ? nullptr : *(it - 1);
        default:
            return nullptr;
    }
}

HWND GetTopWindow(HWND hWnd) {
    return GetWindow(hWnd ? hWnd : GetDesktopWindow(), GW_CHILD);
}

HWND GetDesktopWindow() {
    return S().desktop;
}

// Children are compared in the parent's client coordinates, in which their rects are stored, so
// nothing is converted. Hidden and disabled children count too, grandchildren are not looked at,
// and a point on no child gives the parent.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    ZV_LOCK;
    Wnd* w = GetAny(parent);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const RECT cr = w->hwnd == S().desktop ? w->rect : ClientRectOf(w);
    if (pt.x < cr.left || pt.x >= cr.right || pt.y < cr.top || pt.y >= cr.bottom) return nullptr;
    for (HWND h : w->children) {
        Wnd* c = Get(h);
        if (c && pt.x >= c->rect.left && pt.x < c->rect.right && pt.y >= c->rect.top && pt.y < c->rect.bottom)
            return h;
    }
    return parent;
}

// Collects the handles under the lock and calls back without it, so the callback may create or
// destroy windows. Handles that have gone by their turn are skipped. All levels are covered, and a
// callback that returns FALSE stops the walk while the result stays TRUE.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lParam) {
    std::vector<HWND> all;
    {
        ZV_LOCK;
        Wnd* w = parent ? Get(parent) : Desk();
        if (!w) return FALSE;
        for (HWND c : w->children) {
            if (Wnd* cw = Get(c)) CollectSubtree(cw, all);
        }
    }
    for (HWND h : all) {
        if (IsWindow(h) && !fn(h, lParam)) break;
    }
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC fn, LPARAM lParam) {
    std::vector<HWND> top;
    {
        ZV_LOCK;
        top = Desk()->children;
    }
    for (HWND h : top) {
        if (IsWindow(h) && !fn(h, lParam)) break;
    }
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD pid) {
    ZV_LOCK;
    ZV_GET_OR(hWnd, 0);
    if (pid) *pid = static_cast<DWORD>(getpid());
    return w->threadId;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int index) {
    ZV_LOCK;
    ZV_GET_OR(hWnd, 0);
    switch (index) {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->proc);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(w->module);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(w->owner);
        case GWL_STYLE:
            // Goes through the signed LONG, so a style with the top bit set, such as WS_POPUP,
            // comes back sign-extended.
            return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
        case GWLP_USERDATA:
            return w->userData;
        case GWLP_ID:
            return w->id;
        default:
            break;
    }
    // What is left is an offset into the extra bytes; it must be a multiple of the LONG_PTR size
    // and inside the block. With 16 bytes and 8-byte units, 0 and 8 are valid while 4 and 16 fail.
    if (index < 0 || index % static_cast<int>(sizeof(LONG_PTR)) != 0 ||
        static_cast<size_t>(index) / sizeof(LONG_PTR) >= w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
}

// Plain values are swapped and returned from inside the switch. Only the two style cases reach the
// code after it, which compares the client size before and after, because a style can change the
// frame.
LONG_PTR SetWindowLongPtrW(HWND hWnd, int index, LONG_PTR value) {
    LONG_PTR old = 0;
    bool styleChanged = false;
    RECT client{};
    DWORD oldStyle = 0, newStyle = 0;
    {
        ZV_LOCK;
        ZV_GET_OR(hWnd, 0);
        const RECT before = ClientRectOf(w);
        switch (index) {
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                w->proc = reinterpret_cast<WNDPROC>(value);
                return old;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->module);
                w->module = reinterpret_cast<HINSTANCE>(value);
                return old;
            case GWLP_HWNDPARENT:
                old = reinterpret_cast<LONG_PTR>(w->owner);
                // A handle that names no window clears the owner. The stacking order is left as it
                // is until the next reorder.
                w->owner = Get(reinterpret_cast<HWND>(value)) ? reinterpret_cast<HWND>(value) : nullptr;
                return old;
            case GWL_STYLE:
                old = static_cast<LONG>(w->style);
                oldStyle = w->style;
                w->style = static_cast<DWORD>(value);
                newStyle = w->style;
                styleChanged = true;
                break;
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->exStyle);
                oldStyle = w->exStyle;
                // Topmost changes only through SetWindowPos, as on Windows.
                w->exStyle = (static_cast<DWORD>(value) & ~WS_EX_TOPMOST) | (w->exStyle & WS_EX_TOPMOST);
                // Leaving the layered state resets the constant alpha, so a window made layered
                // again later starts opaque.
                if (!(w->exStyle & WS_EX_LAYERED)) {
                    w->alpha = 255;
                    w->layeredFlags = 0;
                }
                newStyle = w->exStyle;
                styleChanged = true;
                break;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = value;
                return old;
            case GWLP_ID:
                old = w->id;
                w->id = value;
                return old;
            default:
                if (index < 0 || index % static_cast<int>(sizeof(LONG_PTR)) != 0 ||
                    static_cast<size_t>(index) / sizeof(LONG_PTR) >= w->extra.size()) {
                    SetLastError(ERROR_INVALID_INDEX);
                    return 0;
                }
                old = w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
                w->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)] = value;
                return old;
        }
        client = ClientRectOf(w);
        Touch();
        // Adding WS_VSCROLL, for example, makes the client 17 pixels narrower, so all of it is
        // repainted and the drawing layer gets the new size.
        if (client.right != before.right || client.bottom != before.bottom) {
            InvalidateLocked(w, nullptr, true);
        } else {
            // A size of -1 cannot occur in a real client area; it marks that the resize hook has
            // nothing to do.
            client = RECT{-1, -1, -1, -1};
        }
    }
    if (styleChanged && oldStyle != newStyle && client.right >= 0 && Hooks().windowResized)
        Hooks().windowResized(hWnd, client.right, client.bottom);
    return old;
}

// Keeps the low 32 bits only, which suits styles and ids; pointers need the LongPtr form.
LONG GetWindowLongW(HWND hWnd, int index) {
    return static_cast<LONG>(GetWindowLongPtrW(hWnd, index));
}

LONG SetWindowLongW(HWND hWnd, int index, LONG value) {
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, index, value));
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR text) {
    {
        ZV_LOCK;
        ZV_GET_OR(hWnd, FALSE);
        if (!OnOwnerThread(w)) {
            // Another thread's window gets its stored text at once, and the note lets the owner's
            // procedure follow. On the owning thread WM_SETTEXT is sent instead and the procedure
            // decides.
            w->text = text ? text : L"";
            Touch();
            auto note = std::make_shared<SentMessage>();
            note->hwnd = hWnd;
            note->message = WM_SETTEXT;
            note->text = w->text;
            NotifyOwner(w, note);
            return TRUE;
        }
    }
    return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR text) {
    const std::wstring wide = Widen(text);
    return SetWindowTextW(hWnd, text ? wide.c_str() : nullptr);
}

int GetWindowTextW(HWND hWnd, LPWSTR out, int max) {
    if (!out || max <= 0) return 0;
    {
        ZV_LOCK;
        // Ends the buffer with a zero before returning 0, so a bad handle still leaves the caller
        // a valid empty string.
        ZV_GET_OR(hWnd, (out[0] = 0, 0));
        if (!OnOwnerThread(w)) {
            // A foreign thread reads the stored text, cut to fit, instead of sending WM_GETTEXT
            // and waiting for the owner.
            const int n = std::min<int>(max - 1, static_cast<int>(w->text.size()));
            std::copy(w->text.begin(), w->text.begin() + n, out);
            out[n] = 0;
            return n;
        }
    }
    out[0] = 0;
    return static_cast<int>(
        SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLengthW(HWND hWnd) {
    {
        ZV_LOCK;
        ZV_GET_OR(hWnd, 0);
        if (!OnOwnerThread(w)) return static_cast<int>(w->text.size());
    }
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// Fetches the whole wide text before converting, because one wide character may become several
// bytes and the limit applies to the bytes. The length is asked for separately, so if the text
// grows in between, it is cut to the earlier length.
int GetWindowTextA(HWND hWnd, LPSTR out, int max) {
    if (!out || max <= 0) return 0;
    out[0] = 0;
    const int len = GetWindowTextLengthW(hWnd);
    std::wstring wide(static_cast<size_t>(len) + 1, L'\0');
    const int n = GetWindowTextW(hWnd, wide.data(), len + 1);
    wide.resize(static_cast<size_t>(std::max(0, n)));
    const std::string a = ZVWideToAnsi(wide);
    const int copy = std::min<int>(max - 1, static_cast<int>(a.size()));
    memcpy(out, a.data(), static_cast<size_t>(copy));
    out[copy] = 0;
    return copy;
}

int GetWindowTextLengthA(HWND hWnd) {
    const int len = GetWindowTextLengthW(hWnd);
    std::wstring wide(static_cast<size_t>(len) + 1, L'\0');
    const int n = GetWindowTextW(hWnd, wide.data(), len + 1);
    wide.resize(static_cast<size_t>(std::max(0, n)));
    // Counts the converted bytes and not the wide characters, which is the size an ANSI caller has
    // to provide for, without the zero.
    return static_cast<int>(ZVWideToAnsi(wide).size());
}

BOOL SetPropW(HWND hWnd, LPCWSTR name, HANDLE data) {
    if (!name) return FALSE;
    ZV_LOCK;
    ZV_GET_OR(hWnd, FALSE);
    w->props[name] = data;
    return TRUE;
}

HANDLE GetPropW(HWND hWnd, LPCWSTR name) {
    if (!name) return nullptr;
    ZV_LOCK;
    ZV_GET_OR(hWnd, nullptr);
    auto it = w->props.find(name);
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hWnd, LPCWSTR name) {
    if (!name) return nullptr;
    ZV_LOCK;
    ZV_GET_OR(hWnd, nullptr);
    auto it = w->props.find(name);
    if (it == w->props.end()) return nullptr;
    HANDLE h = it->second;
    w->props.erase(it);
    return h;
}

// Works only on a window that already has WS_EX_LAYERED. Without LWA_ALPHA the alpha argument is
// ignored and 255 stored, so a call with just a colour key leaves the window opaque elsewhere.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    ZV_LOCK;
    ZV_GET_OR(hwnd, FALSE);
    if (!(w->exStyle & WS_EX_LAYERED)) return Fail(ERROR_INVALID_PARAMETER);
    w->colorKey = key;
    w->alpha = (flags & LWA_ALPHA) ? alpha : 255;
    w->layeredFlags = flags;
    Touch();
    return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    ZV_LOCK;
    ZV_GET_OR(hwnd, FALSE);
    if (!(w->exStyle & WS_EX_LAYERED)) return Fail(ERROR_INVALID_PARAMETER);
    if (key) *key = w->colorKey;
    if (alpha) *alpha = w->alpha;
    if (flags) *flags = w->layeredFlags;
    return TRUE;
}

int GetSystemMetrics(int index) {
    ZV_LOCK;
    const Desktop& d = S().screen;
    // Without a work area of its own the desktop offers the full screen.
    const RECT work = d.workAreaSet ? d.workArea : RECT{0, 0, d.cx, d.cy};
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return d.cx;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return d.cy;
        case SM_CXFULLSCREEN:
            return work.right - work.left;
        case SM_CYFULLSCREEN:
            // Height left for a client area below a caption: a work area 1080 high gives 1080 - 22
            // = 1058.
            return work.bottom - work.top - kCaption;
        case SM_CYCAPTION:
            return kCaption;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return kBorder;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return kDlgFrame;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return kFrame;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return kEdge;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
            return kScrollBar;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
        case SM_CXDRAG:
        case SM_CYDRAG:
            return 4;
        case SM_CMONITORS:
            return 1;
        default:
            return 0;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT, PVOID param, UINT) {
    ZV_LOCK;
    const Desktop& d = S().screen;
    switch (action) {
        case SPI_GETWORKAREA:
            if (!param) return FALSE;
            *static_cast<RECT*>(param) = d.workAreaSet ? d.workArea : RECT{0, 0, d.cx, d.cy};
            return TRUE;
        case SPI_GETMOUSEHOVERTIME:
            if (param) *static_cast<UINT*>(param) = 400;
            return TRUE;
        case SPI_GETMOUSEHOVERWIDTH:
        case SPI_GETMOUSEHOVERHEIGHT:
            if (param) *static_cast<UINT*>(param) = 4;
            return TRUE;
        default:
            return FALSE;
    }
}

// The same name gets the same number for the life of the process. Numbers follow the map size,
// 0xC000 for the first name and 0xC001 for the second, so they stay unique only as long as no
// entry is removed.
UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) return 0;
    ZV_LOCK;
    auto& map = S().registeredMessages;
    auto it = map.find(name);
    if (it != map.end()) return it->second;
    const UINT id = 0xC000 + static_cast<UINT>(map.size());
    map[name] = id;
    return id;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    const std::wstring wide = Widen(name);
    return RegisterWindowMessageW(wide.c_str());
}

// Uses the load address of the program or library that contains the address as its instance
// handle; an address in none of them gives null.
HINSTANCE ZVGui_ModuleFromAddress(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info)) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// Applies to the calling thread only and stays until it is replaced; null switches it off.
void ZVGui_SetCreateHook(ZVGuiCreateHook hook) {
    t_createHook = hook;
}

void ZVGui_SetScreenSize(int cx, int cy) {
    ZV_LOCK;
    State& s = S();
    s.screen.cx = std::max(1, cx);
    s.screen.cy = std::max(1, cy);
    // The desktop's rectangle has to follow the screen size, since it is stored separately.
    // Windows are neither moved nor told.
    Desk()->rect = RECT{0, 0, s.screen.cx, s.screen.cy};
    Touch();
}

void ZVGui_SetWorkArea(const RECT* rect) {
    ZV_LOCK;
    State& s = S();
    s.screen.workAreaSet = rect != nullptr;
    if (rect) s.screen.workArea = *rect;
}

ULONGLONG ZVGui_GetChangeCounter() {
    ZV_LOCK;
    return S().changes;
}

void ZVGui_GetCounters(ZVGuiCounters* counters) {
    ZV_LOCK;
    if (counters) *counters = S().counters;
}

// Destroys the calling thread's windows with full messages, in contrast to the silent removal at
// thread exit. The result counts the DestroyWindow calls made here, not the children and owned
// windows that go with them.
int ZVGui_DestroyThreadWindows() {
    std::vector<HWND> mine;
    const DWORD me = GetCurrentThreadId();
    {
        ZV_LOCK;
        for (HWND h : Desk()->children) {
            Wnd* w = Get(h);
            if (w && w->threadId == me) mine.push_back(h);
        }
        // Children whose top-level window belongs to another thread.
        State& s = S();
        for (size_t i = 2; i < s.slots.size(); ++i) {
            Wnd* w = s.slots[i];
            if (w && w->threadId == me && !IsTopLevel(w)) {
                Wnd* p = Get(w->parent);
                if (p && p->threadId != me) mine.push_back(w->hwnd);
            }
        }
    }
    int count = 0;
    for (HWND h : mine) {
        // A window listed earlier may have taken this one along as its owned window, in which case
        // it is not counted.
        if (IsWindow(h)) {
            ++count;
            DestroyWindow(h);
        }
    }
    return count;
}

BOOL SetRect(LPRECT r, int l, int t, int rt, int b) {
    if (!r) return FALSE;
    *r = RECT{l, t, rt, b};
    return TRUE;
}

BOOL SetRectEmpty(LPRECT r) {
    return SetRect(r, 0, 0, 0, 0);
}

BOOL CopyRect(LPRECT d, const RECT* s) {
    if (!d || !s) return FALSE;
    *d = *s;
    return TRUE;
}

// A missing rectangle counts as empty, and so does one whose edges meet or cross.
BOOL IsRectEmpty(const RECT* r) {
    return !r || r->right <= r->left || r->bottom <= r->top;
}

BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}

BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}

// Works in a local rectangle, so the result may be written over one of the inputs. Rectangles that
// merely touch have no common area: the result is then all zeros and FALSE.
BOOL IntersectRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (r.right <= r.left || r.bottom <= r.top) {
        *d = RECT{};
        return FALSE;
    }
    *d = r;
    return TRUE;
}

BOOL UnionRect(LPRECT d, const RECT* a, const RECT* b) {
    if (!d || !a || !b) return FALSE;
    // An empty rectangle adds nothing, wherever it lies; otherwise {0, 0, 0, 0} would stretch the
    // union to the origin. With both empty the result is a copy of b and the return value FALSE.
    if (IsRectEmpty(a)) {
        *d = *b;
    } else if (IsRectEmpty(b)) {
        *d = *a;
    } else {
        *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                  std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(d);
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

}  // extern "C"
