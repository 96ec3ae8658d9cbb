// Per-thread message queues: posts, sends across threads, retrieval in a fixed order, timers on
// the tick clock, WM_PAINT from the update region, and the default window procedure.
#include "ZVGuiInternal.h"

#include "ZVWin32Base.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zvgui {

namespace {

// Kept per thread, so a hook set on one thread is not seen by the others. ZVGui_PumpMessages calls
// it before a message is translated or dispatched.
thread_local ZVGuiPreTranslateHook t_preTranslate = nullptr;

// The window filter accepts the window itself and its descendants. The walk climbs from the
// message's window through its parents, only while the window at hand has WS_CHILD, so an owned
// top-level window does not count as a descendant. A range of 0 to 0 means no limit on the message
// number; otherwise both ends are included.
bool MatchesFilter(HWND msgHwnd, UINT message, HWND filter, UINT min, UINT max) {
    if (filter && msgHwnd != filter) {
        bool descendant = false;
        for (Wnd* w = Get(msgHwnd); w && (w->style & WS_CHILD); w = Get(w->parent)) {
            if (w->parent == filter) {
                descendant = true;
                break;
            }
        }
        if (!descendant) return false;
    }
    if (min == 0 && max == 0) return true;
    return message >= min && message <= max;
}

// The caller holds the state lock. A null result means that the window is gone or has no
// procedure, and callers then answer 0.
WNDPROC ProcOf(HWND hwnd) {
    Wnd* w = Get(hwnd);
    return w ? w->proc : nullptr;
}

// Paint order: top-level windows from the bottom up, each before its children.
Wnd* FindPaint(Wnd* w, const std::shared_ptr<ThreadQueue>& q, HWND filter) {
    // A hidden window ends the search for its whole subtree, so its children get no WM_PAINT even
    // when they are marked invalid. The desktop is exempt because the search starts there.
    if (!(w->style & WS_VISIBLE) && w->hwnd != S().desktop) return nullptr;
    // Only windows of the asking thread's queue qualify, though the walk crosses windows of other
    // threads to reach them. The 0 to 0 range is passed because Retrieve has already checked
    // WM_PAINT against the caller's range.
    if (w->hwnd != S().desktop && w->queue == q && w->invalid && w->created &&
        MatchesFilter(w->hwnd, WM_PAINT, filter, 0, 0))
        return w;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        if (Wnd* c = Get(*it)) {
            if (Wnd* found = FindPaint(c, q, filter)) return found;
        }
    }
    return nullptr;
}

// Takes the first message of the deque that passes the filter.
bool TakeFirst(std::deque<MSG>& from, MSG* out, HWND filter, UINT min, UINT max, bool remove) {
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (MatchesFilter(it->hwnd, it->message, filter, min, max)) {
            *out = *it;
            // The copy comes before the erase, which invalidates the iterator. Without removal the
            // same message is found again by the next call.
            if (remove) from.erase(it);
            return true;
        }
    }
    return false;
}

// Fills *out with the next message for the thread; false when there is none now.
bool Retrieve(std::unique_lock<std::mutex>& lk, const std::shared_ptr<ThreadQueue>& q, MSG* out, HWND filter,
              UINT min, UINT max, bool remove) {
    // The order here is the delivery priority: sent messages, posted ones, input, quit, paint,
    // timers, hover. The caller holds the lock, but ServeSent releases it around each window
    // procedure, so windows, timers and queues may have changed when it returns. Look windows up
    // after these loops, not before.
    State& s = S();
    while (ServeSent(lk, q)) {
    }
    if (TakeFirst(q->posted, out, filter, min, max, remove)) {
        // Remembered for GetMessageTime and GetMessagePos. This also happens on a peek that leaves
        // the message in the queue.
        q->last = *out;
        return true;
    }
    // Raw input is resolved only when no resolved input is waiting. Each round may queue sends,
    // which are served before the next one. The limit of 64 rounds ends the loop even if raw input
    // stays pending without giving a message.
    for (int guard = 0; guard < 64 && q->input.empty() && (!q->raw.empty() || !s.raw.empty()); ++guard) {
        ResolveRawInput(lk, q);
        while (ServeSent(lk, q)) {
        }
    }
    if (TakeFirst(q->input, out, filter, min, max, remove)) {
        q->last = *out;
        return true;
    }
    // Quit is a flag, not a queue entry, so matching posted messages and input go out first, and
    // two quit requests before retrieval give one WM_QUIT with the later code. Neither the window
    // filter nor the range applies to it.
    if (q->quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), s.input.cursor};
        if (remove) q->quit = false;
        return true;
    }
    // WM_PAINT is made up on demand from the invalid flag and is not consumed here, whatever
    // remove says. It comes back until BeginPaint, ValidateRect or the dispatcher clears the flag.
    if ((min == 0 && max == 0) || (WM_PAINT >= min && WM_PAINT <= max)) {
        if (Wnd* w = FindPaint(Desk(), q, filter)) {
            *out = MSG{w->hwnd, WM_PAINT, 0, 0, GetTickCount(), s.input.cursor};
            q->last = *out;
            return true;
        }
    }
    const ULONGLONG now = GetTickCount64();
    if ((min == 0 && max == 0) || (WM_TIMER >= min && WM_TIMER <= max)) {
        Timer* due = nullptr;
        for (Timer& t : q->timers) {
            // The timer overdue the longest wins. The strict comparison leaves a tie to the one
            // earlier in the list.
            if (t.due <= now && (!filter || MatchesFilter(t.hwnd, WM_TIMER, filter, 0, 0)) &&
                (!due || t.due < due->due))
                due = &t;
        }
        if (due) {
            *out = MSG{due->hwnd,
                       WM_TIMER,
                       due->id,
                       reinterpret_cast<LPARAM>(due->proc),
                       static_cast<DWORD>(now),
                       s.input.cursor};
            if (remove) {
                // Stepping from the old due time keeps the rhythm. With due 1000, interval 100 and
                // now 1030, the next is 1100. With now 1350, 1100 has already passed, so the next
                // line sets 1450 and the missed ticks are dropped rather than delivered in a
                // burst.
                due->due += due->interval;
                if (due->due <= now) due->due = now + due->interval;  // one pending per timer
            }
            q->last = *out;
            return true;
        }
    }
    InputState& in = s.input;
    // Hover state is shared by all threads, so the queue check below lets only the thread that
    // owns the tracked window take it.
    if (in.hoverArmed && now >= in.hoverStart + in.hoverTime) {
        Wnd* w = Get(in.trackHwnd);
        if (w && w->queue == q && MatchesFilter(w->hwnd, WM_MOUSEHOVER, filter, min, max)) {
            const POINT co = ClientOrigin(w);
            *out = MSG{w->hwnd,
                       WM_MOUSEHOVER,
                       static_cast<WPARAM>(ButtonsKeyState()),
                       MAKELPARAM(in.cursor.x - co.x, in.cursor.y - co.y),
                       static_cast<DWORD>(now),
                       in.cursor};
            if (remove) {
                // Hover fires once per arming. Other tracking flags stay in force, and the tracked
                // window is forgotten only when none is left.
                in.hoverArmed = false;
                in.trackFlags &= ~TME_HOVER;
                if (!in.trackFlags) in.trackHwnd = nullptr;
            }
            q->last = *out;
            return true;
        }
    }
    return false;
}

// Milliseconds to the next timer or hover of the thread (the tick clock); -1 when none.
long long NextDue(const std::shared_ptr<ThreadQueue>& q) {
    // Looks at the same timers and hover state as Retrieve but ignores the caller's filter.
    // Anything already due gives 0, which is distinct from -1 for nothing to wait for.
    const ULONGLONG now = GetTickCount64();
    long long best = -1;
    for (const Timer& t : q->timers) {
        const long long d = t.due > now ? static_cast<long long>(t.due - now) : 0;
        if (best < 0 || d < best) best = d;
    }
    InputState& in = S().input;
    if (in.hoverArmed) {
        Wnd* w = Get(in.trackHwnd);
        if (w && w->queue == q) {
            const ULONGLONG due = in.hoverStart + in.hoverTime;
            const long long d = due > now ? static_cast<long long>(due - now) : 0;
            if (best < 0 || d < best) best = d;
        }
    }
    return best;
}

}  // namespace

// Runs the oldest message sent to this queue and reports whether there was one, so callers can
// loop until it is empty. The caller holds the lock through lk and holds it again on return, but
// not while the procedure runs. The entry is popped first, so a nested call from inside the
// procedure does not run it twice.
bool ServeSent(std::unique_lock<std::mutex>& lk, const std::shared_ptr<ThreadQueue>& q) {
    if (q->sent.empty()) return false;
    std::shared_ptr<SentMessage> sm = q->sent.front();
    q->sent.pop_front();
    WNDPROC proc = ProcOf(sm->hwnd);
    LPARAM lParam = sm->lParam;
    // A sender that does not wait may have left the scope its pointer refers to, so for these two
    // messages the pointer is replaced by one into the copy held in the entry. The shared pointer
    // sm keeps that copy alive during the call.
    if (sm->message == WM_WINDOWPOSCHANGED && !sm->waited) lParam = reinterpret_cast<LPARAM>(&sm->pos);
    if (sm->message == WM_SETTEXT && !sm->waited) lParam = reinterpret_cast<LPARAM>(sm->text.c_str());
    LRESULT result = 0;
    if (proc) {
        ++q->sendDepth;
        // The stack of entries being served is what ZVGuiSendWaitsOn walks, and the depth is what
        // InSendMessage reads. Both must be undone after the call in the reverse order, since
        // procedures can nest.
        q->serving.push_back(sm);
        // The mutex is not recursive, and a window procedure usually calls back into functions
        // that take it. Holding it here would deadlock.
        lk.unlock();
        result = proc(sm->hwnd, sm->message, sm->wParam, lParam);
        lk.lock();
        q->serving.pop_back();
        --q->sendDepth;
    }
    // Reached even when the window has gone, with result 0, so a waiting sender is released and
    // does not hang. The result is stored before done, and both are set under the lock that the
    // sender holds while it checks them.
    sm->result = result;
    sm->done = true;
    if (sm->sender) sm->sender->wake.notify_all();
    return true;
}

// Queues a message without waiting for it. The caller holds the lock and has filled in the note.
// It is served the next time the owner thread retrieves messages or waits in a send of its own.
void NotifyOwner(Wnd* w, std::shared_ptr<SentMessage> note) {
    note->waited = false;
    w->queue->sent.push_back(std::move(note));
    Wake(w->queue);
}

// Builds the MK_ mask that mouse messages carry in wParam. Bit 0x80 of a key byte means the key is
// down. The left button with Ctrl gives 1 | 8 = 9. It takes no lock itself; Retrieve calls it with
// the lock held.
int ButtonsKeyState() {
    const BYTE* k = S().input.keys;
    int mk = 0;
    if (k[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
    return mk;
}

// Returns the hook of the calling thread, not one shared by the process.
ZVGuiPreTranslateHook CurrentPreTranslateHook() {
    return t_preTranslate;
}

}  // namespace zvgui

using namespace zvgui;

// Locks the one state mutex until the end of the enclosing block and names the guard lk, which
// ServeSent and Retrieve need. The mutex is not recursive, so code below copies what it needs in a
// small block and calls window procedures, hooks or other locking functions after it.
#define ZV_LOCK std::unique_lock<std::mutex> lk(S().lock)

extern "C" {

BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Without a window the message goes to the calling thread's own queue. This is decided before
    // the lock, since the callee takes it.
    if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), msg, wParam, lParam);
    ZV_LOCK;
    Wnd* w = Get(hWnd);
    // A window that is being closed no longer accepts posts, although it can still be found and
    // sent to.
    if (!w || w->closing) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Time and cursor are stamped now, at posting, so GetMessageTime later reports when the
    // message was posted and not when it was read.
    w->queue->posted.push_back(MSG{hWnd, msg, wParam, lParam, GetTickCount(), S().input.cursor});
    Wake(w->queue);
    return TRUE;
}

// The parameters pass through unchanged; no text is converted.
BOOL PostMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(hWnd, msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Called for its effect, not its result: a thread posting to itself gets its queue before the
    // lookup below. Another thread must already have a live queue, or the post fails.
    if (threadId == GetCurrentThreadId()) CurrentQueue();
    ZV_LOCK;
    auto q = QueueOf(threadId, false);
    if (!q || !q->alive) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    q->posted.push_back(MSG{nullptr, msg, wParam, lParam, GetTickCount(), S().input.cursor});
    Wake(q);
    return TRUE;
}

// A send to a window of the calling thread is a plain call of its procedure. A send to another
// thread is queued there, and this thread blocks until it has been served, while still serving
// sends made to itself.
LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> me;
    std::shared_ptr<SentMessage> sm;
    {
        // Known before the message is queued: the receiver may ask who waits on it (ZVGuiSendWaitsOn).
        me = CurrentQueue();
        ZV_LOCK;
        Wnd* w = Get(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (w->threadId == GetCurrentThreadId()) {
            WNDPROC proc = w->proc;
            // Released before the call, because the procedure will want the lock itself.
            lk.unlock();
            return proc ? proc(hWnd, msg, wParam, lParam) : 0;
        }
        ++S().counters.crossThreadSends;
        sm = std::make_shared<SentMessage>();
        sm->hwnd = hWnd;
        sm->message = msg;
        sm->wParam = wParam;
        sm->lParam = lParam;
        sm->waited = true;
        // Lets ServeSent wake this queue when the answer is ready, and lets the receiver trace who
        // waits on it.
        sm->sender = me;
        w->queue->sent.push_back(sm);
        Wake(w->queue);
    }
    // The lock was dropped after queueing, so the receiver may have finished already. Since done
    // is tested under the lock before each wait, that wake-up cannot be lost.
    ZV_LOCK;
    // Serve sends made to this thread while it waits, as Windows does.
    while (!sm->done) {
        // Two threads that send to each other would deadlock without this. Posted messages and
        // input are left alone here; only sends are served.
        if (ServeSent(lk, me)) continue;
        me->wake.wait(lk);
    }
    return sm->result;
}

LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hWnd, msg, wParam, lParam);
}

// For a window of another thread this returns at once and the result is lost. For a window of the
// calling thread it is an ordinary synchronous send, made after the block so that the lock is
// free.
BOOL SendNotifyMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        ZV_LOCK;
        Wnd* w = Get(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->threadId != GetCurrentThreadId()) {
            auto note = std::make_shared<SentMessage>();
            note->hwnd = hWnd;
            note->message = msg;
            note->wParam = wParam;
            note->lParam = lParam;
            NotifyOwner(w, note);
            return TRUE;
        }
    }
    SendMessageW(hWnd, msg, wParam, lParam);
    return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND hWnd, UINT min, UINT max) {
    auto q = CurrentQueue();
    ZV_LOCK;
    for (;;) {
        // FALSE means WM_QUIT and nothing else. The message is filled in either case.
        if (Retrieve(lk, q, msg, hWnd, min, max, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        const long long due = NextDue(q);
        if (due < 0 || ZVWin32_IsManualClock()) {
            // Under the manual clock an advance wakes the queue (clock listener).
            q->wake.wait(lk);
        } else {
            // A timer that is due but kept out by the filter gives 0 here. The floor of 1 ms makes
            // the loop sleep briefly instead of spinning. After any wake, the loop simply tries to
            // retrieve again.
            q->wake.wait_for(lk, std::chrono::milliseconds(std::max<long long>(1, due)));
        }
    }
}

// Never waits, but it does serve pending sends, so window procedures can run even when it returns
// FALSE. WM_QUIT counts as a message and gives TRUE.
BOOL PeekMessageW(LPMSG msg, HWND hWnd, UINT min, UINT max, UINT remove) {
    auto q = CurrentQueue();
    ZV_LOCK;
    MSG local{};
    if (!Retrieve(lk, q, msg ? msg : &local, hWnd, min, max, (remove & PM_REMOVE) != 0)) return FALSE;
    return TRUE;
}

BOOL WaitMessage() {
    auto q = CurrentQueue();
    ZV_LOCK;
    MSG m{};
    // Looks without removing, so whatever ended the wait is still there for the next retrieval.
    if (Retrieve(lk, q, &m, nullptr, 0, 0, false)) return TRUE;
    const long long due = NextDue(q);
    if (due < 0 || ZVWin32_IsManualClock()) {
        q->wake.wait(lk);
    } else {
        q->wake.wait_for(lk, std::chrono::milliseconds(std::max<long long>(1, due)));
    }
    // After one wait it returns without looking again, so the caller must be ready to find no
    // message.
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    // SetTimer's callback travels in lParam. It is called directly and the window procedure is
    // bypassed, which also lets thread timers without a window work.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    WNDPROC proc = nullptr;
    {
        ZV_LOCK;
        Wnd* w = Get(msg->hwnd);
        if (!w) {
            // Counts messages whose window vanished between retrieval and dispatch. Paint and
            // timer messages are left out because Retrieve makes them up itself.
            if (msg->message != WM_PAINT && msg->message != WM_TIMER) ++S().counters.droppedPosts;
            return 0;
        }
        proc = w->proc;
    }
    const LRESULT r = proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
    if (msg->message == WM_PAINT) {
        // A handler that did not validate would be asked to paint forever.
        ZV_LOCK;
        if (Wnd* w = Get(msg->hwnd)) w->invalid = false;
    }
    return r;
}

// Only raises a flag on the calling thread's queue. Retrieve turns it into WM_QUIT once no
// matching posted message or input is left.
void PostQuitMessage(int code) {
    auto q = CurrentQueue();
    ZV_LOCK;
    q->quit = true;
    q->quitCode = code;
    Wake(q);
}

LONG GetMessageTime() {
    auto q = CurrentQueue();
    ZV_LOCK;
    return static_cast<LONG>(q->last.time);
}

DWORD GetMessagePos() {
    auto q = CurrentQueue();
    ZV_LOCK;
    // Packs the low 16 bits of each coordinate, x in the low word. A cursor at (10, 20) gives
    // 0x0014000A.
    return static_cast<DWORD>(MAKELONG(q->last.pt.x, q->last.pt.y));
}

BOOL InSendMessage() {
    auto q = CurrentQueue();
    ZV_LOCK;
    // True only inside a message served from the sent list. A direct call made by SendMessageW on
    // the same thread does not raise the depth.
    return q->sendDepth > 0 ? TRUE : FALSE;
}

// Answers whether the given thread is blocked, directly or through others, on what this thread is
// serving. If A sends to B and B, while serving that, sends to C, then C finds B first and A
// through B's list, so both give TRUE. Asking about the calling thread itself gives FALSE.
BOOL ZVGuiSendWaitsOn(DWORD threadId) {
    auto q = CurrentQueue();
    ZV_LOCK;
    // The senders of what this thread serves wait for it, and so do the senders of what they serve.
    std::vector<std::shared_ptr<ThreadQueue>> waiting{q};
    // The list grows during the walk, so it is indexed; an iterator would be invalidated by
    // push_back. Skipping queues already listed ends the walk when threads wait on each other in a
    // circle.
    for (size_t i = 0; i < waiting.size(); ++i) {
        for (const std::shared_ptr<SentMessage>& sm : waiting[i]->serving) {
            const std::shared_ptr<ThreadQueue>& sender = sm->sender;
            if (!sender || std::find(waiting.begin(), waiting.end(), sender) != waiting.end()) continue;
            if (sender->threadId == threadId) return TRUE;
            waiting.push_back(sender);
        }
    }
    return FALSE;
}

UINT_PTR SetTimer(HWND hWnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> q;
    if (!hWnd) q = CurrentQueue();
    ZV_LOCK;
    if (hWnd) {
        Wnd* w = Get(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window's timer lives in the queue of the thread that owns the window, whichever thread
        // sets it, so its messages arrive there.
        q = w->queue;
    }
    // Shorter periods are raised to 10 ms, so a request for 0 becomes 10.
    elapse = std::clamp<UINT>(elapse, 10u, 0x7FFFFFFFu);
    const ULONGLONG now = GetTickCount64();
    for (Timer& t : q->timers) {
        // Setting a timer that exists restarts it with the new period and callback instead of
        // adding a second one. A thread timer can match only by a nonzero id.
        if (t.hwnd == hWnd && t.id == id && (hWnd || id != 0)) {
            t.interval = elapse;
            t.due = now + elapse;
            t.proc = proc;
            Wake(q);
            return hWnd ? (id ? id : 1) : id;
        }
    }
    if (!hWnd) {
        // Thread timers get a fresh id, as on Windows.
        UINT_PTR fresh = 0x7000;
        // The first candidate is 0x7001, and the search goes up until no thread timer of this
        // queue uses the number. Ids of window timers do not matter, since timers are matched by
        // window and id together.
        for (bool used = true; used;) {
            ++fresh;
            used = std::any_of(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return !t.hwnd && t.id == fresh; });
        }
        id = fresh;
    }
    q->timers.push_back(Timer{hWnd, id, elapse, now + elapse, proc});
    // The owner thread may be asleep until a later due time, or without any limit. Waking it makes
    // it work out its wait again.
    Wake(q);
    return hWnd ? (id ? id : 1) : id;
}

// Retrieve makes timer messages only when a timer is due, so removing the entry leaves no tick
// waiting in the queue. The window and id must both match.
BOOL KillTimer(HWND hWnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    if (!hWnd) q = CurrentQueue();
    ZV_LOCK;
    if (hWnd) {
        Wnd* w = Get(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        q = w->queue;
    }
    auto& t = q->timers;
    auto it = std::find_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hWnd && x.id == id; });
    if (it == t.end()) return FALSE;
    t.erase(it);
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT* rc, BOOL erase) {
    ZV_LOCK;
    if (!hWnd) {
        State& s = S();
        // With no window given, each occupied slot from index 2 on is invalidated as a whole, and
        // rc is ignored.
        for (size_t i = 2; i < s.slots.size(); ++i) {
            if (s.slots[i]) InvalidateLocked(s.slots[i], nullptr, erase != FALSE);
        }
        return TRUE;
    }
    Wnd* w = Get(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    InvalidateLocked(w, rc, erase != FALSE);
    return TRUE;
}

// Validation is all or nothing. With (0,0)-(100,100) invalid, validating (0,0)-(100,50) changes
// nothing, while validating the full rectangle, or passing null, clears both the region and the
// pending erase.
BOOL ValidateRect(HWND hWnd, const RECT* rc) {
    ZV_LOCK;
    Wnd* w = Get(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!w->invalid) return TRUE;
    // The update region is kept as a rectangle: it goes once the validated part covers it.
    if (!rc || (rc->left <= w->invalidRect.left && rc->top <= w->invalidRect.top &&
                rc->right >= w->invalidRect.right && rc->bottom >= w->invalidRect.bottom)) {
        w->invalid = false;
        w->erase = false;
    }
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
    {
        ZV_LOCK;
        Wnd* w = Get(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // With nothing to paint, a hidden window or one owned by another thread, this does nothing
        // and still reports success. The other thread's window stays invalid and is painted by its
        // own message loop.
        if (!w->invalid || !VisibleChain(w) || w->threadId != GetCurrentThreadId()) return TRUE;
    }
    MSG m{hWnd, WM_PAINT, 0, 0, GetTickCount(), {}};
    // Dispatched directly, ahead of anything waiting in the queue. The lock has been released by
    // now, as the dispatcher takes it.
    DispatchMessageW(&m);
    return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* rc, HRGN, UINT flags) {
    // Handles, not window pointers, are kept past the lock. Painting one window may destroy
    // another, and UpdateWindow looks each handle up again.
    std::vector<HWND> targets;
    {
        ZV_LOCK;
        Wnd* w = hWnd ? Get(hWnd) : nullptr;
        if (hWnd && !w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (!w) return FALSE;
        // An explicit stack replaces recursion. A parent is always recorded before its children,
        // so it is also painted before them.
        std::vector<Wnd*> stack{w};
        while (!stack.empty()) {
            Wnd* x = stack.back();
            stack.pop_back();
            targets.push_back(x->hwnd);
            // The rectangle belongs to the given window only; its children are invalidated whole.
            if (flags & RDW_INVALIDATE) InvalidateLocked(x, x == w ? rc : nullptr, (flags & RDW_ERASE) != 0);
            // Validation with a rectangle leaves the given window's region as it was, but still
            // clears the children's.
            if ((flags & RDW_VALIDATE) && (x != w || !rc)) {
                x->invalid = false;
                x->erase = false;
            }
            if (flags & RDW_ALLCHILDREN) {
                for (HWND c : x->children) {
                    if (Wnd* cw = Get(c)) stack.push_back(cw);
                }
            }
        }
    }
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        for (HWND h : targets) UpdateWindow(h);
    }
    return TRUE;
}

// Reads the region without clearing it. A window with nothing to paint gives an empty rectangle
// and FALSE.
BOOL GetUpdateRect(HWND hWnd, LPRECT rc, BOOL) {
    ZV_LOCK;
    Wnd* w = Get(hWnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (rc) *rc = w->invalid ? w->invalidRect : RECT{};
    return w->invalid ? TRUE : FALSE;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT ps) {
    if (!ps) return nullptr;
    *ps = PAINTSTRUCT{};
    bool erase = false;
    {
        ZV_LOCK;
        Wnd* w = Get(hWnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The region is handed to the painter and cleared in the same locked step, and erase is
        // read before its flag is reset.
        ps->rcPaint = w->invalid ? w->invalidRect : RECT{};
        erase = w->invalid && w->erase;
        w->invalid = false;
        w->erase = false;
        auto& log = S().paintLog;
        // The log records each paint for ZVGui_GetPaintLog. It is trimmed from the front, so it
        // keeps the latest 4096 entries.
        log.push_back(ZVGuiPaintRecord{hWnd, ps->rcPaint, erase ? TRUE : FALSE});
        while (log.size() > 4096) log.pop_front();
        Touch();
    }
    // Without the drawing layer a DC is a token that names the window.
    ps->hdc = Hooks().beginPaint ? Hooks().beginPaint(hWnd, ps) : reinterpret_cast<HDC>(hWnd);
    // Set after the hook, so what the hook leaves in this field does not count. It becomes TRUE
    // only if WM_ERASEBKGND was sent and answered with 0, which tells the painter to erase the
    // background itself.
    ps->fErase = FALSE;
    if (erase)
        ps->fErase = SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
    return ps->hdc;
}

// Leaves the update region alone, since BeginPaint has already cleared it.
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps) {
    if (Hooks().endPaint && ps) Hooks().endPaint(hWnd, ps);
    return TRUE;
}

// Several cases hand on to further messages, so a window procedure that swallows one also stops
// what follows from it. Each case holds the lock only while it touches window state and releases
// it before sending.
LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            ZV_LOCK;
            if (Wnd* w = Get(hWnd)) {
                // A name may be a small resource number instead of a pointer, and that must not be
                // read as text.
                if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
            }
            return TRUE;
        }
        case WM_SETTEXT: {
            ZV_LOCK;
            Wnd* w = Get(hWnd);
            if (!w) return FALSE;
            auto* text = reinterpret_cast<LPCWSTR>(lParam);
            w->text = text ? text : L"";
            Touch();
            return TRUE;
        }
        case WM_GETTEXT: {
            ZV_LOCK;
            Wnd* w = Get(hWnd);
            auto* out = reinterpret_cast<LPWSTR>(lParam);
            if (!w || !out || wParam == 0) return 0;
            // wParam is the buffer size with the terminator. With size 5 and the text "abcdef", 4
            // characters are copied, out[4] becomes 0 and 4 is returned.
            const size_t n = std::min<size_t>(wParam - 1, w->text.size());
            std::copy(w->text.begin(), w->text.begin() + static_cast<long>(n), out);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: {
            ZV_LOCK;
            Wnd* w = Get(hWnd);
            return w ? static_cast<LRESULT>(w->text.size()) : 0;
        }
        // The empty pair is still needed: BeginPaint clears the update region and has the
        // background erased.
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hWnd, &ps);
            EndPaint(hWnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = nullptr;
            {
                ZV_LOCK;
                Wnd* w = Get(hWnd);
                if (!w) return 0;
                brush = w->cls->background;
            }
            if (Hooks().eraseBackground)
                return Hooks().eraseBackground(hWnd, reinterpret_cast<HDC>(wParam), brush);
            return brush ? TRUE : FALSE;
        }
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        // WM_MOVE and WM_SIZE come only from here, so a procedure that handles this message
        // without passing it on does not get them from this path.
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!wp) return 0;
            RECT client{};
            POINT origin{};
            {
                ZV_LOCK;
                Wnd* w = Get(hWnd);
                if (!w) return 0;
                client = ClientRectOf(w);
                const POINT co = ClientOrigin(w);
                const POINT po = ClientOrigin(GetAny(w->parent));
                // The position is relative to the parent's client area. A client origin of (130,
                // 90) in a parent at (100, 50) gives (30, 40).
                origin = POINT{co.x - po.x, co.y - po.y};
            }
            if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
            if (!(wp->flags & SWP_NOSIZE))
                SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
            return 0;
        }
        case WM_NCHITTEST: {
            ZV_LOCK;
            Wnd* w = Get(hWnd);
            return w ? DefaultHitTest(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) : HTNOWHERE;
        }
        case WM_SETCURSOR: {
            HWND parent = nullptr;
            HCURSOR cursor = nullptr;
            {
                ZV_LOCK;
                Wnd* w = Get(hWnd);
                if (!w) return FALSE;
                if ((w->style & WS_CHILD) && Get(w->parent)) parent = w->parent;
                cursor = w->cls->cursor;
            }
            // The parent is asked first and can settle the cursor by returning nonzero. As its
            // default handling does the same, the question climbs to the topmost parent before any
            // class cursor is used.
            if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
            if (LOWORD(lParam) == HTCLIENT && cursor) {
                SetCursor(cursor);
                return TRUE;
            }
            return FALSE;
        }
        case WM_MOUSEACTIVATE: {
            HWND parent = nullptr;
            {
                ZV_LOCK;
                Wnd* w = Get(hWnd);
                if (w && (w->style & WS_CHILD) && Get(w->parent)) parent = w->parent;
            }
            if (parent) {
                const LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
                // A nonzero answer from the parent wins. Zero counts as no opinion and falls
                // through to MA_ACTIVATE.
                if (r) return r;
            }
            return MA_ACTIVATE;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) SetFocus(hWnd);
            return 0;
        case WM_MOUSEWHEEL:
        case WM_CONTEXTMENU: {
            HWND parent = nullptr;
            {
                ZV_LOCK;
                Wnd* w = Get(hWnd);
                if (w && (w->style & WS_CHILD) && Get(w->parent)) parent = w->parent;
            }
            // Passed up unchanged, parent by parent, until a window handles it or the chain of
            // children ends.
            return parent ? SendMessageW(parent, msg, wParam, lParam) : 0;
        }
        case WM_NCLBUTTONDOWN:
            if (wParam == HTCAPTION) {
                // A caption drag: the moves that follow move the window until the button is up.
                {
                    ZV_LOCK;
                    Wnd* w = Get(hWnd);
                    if (!w) return 0;
                    InputState& in = S().input;
                    // Records the pointer and the window's rectangle at the press, so that later
                    // moves can be measured from a fixed start.
                    in.dragHwnd = hWnd;
                    in.dragGrab = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                    in.dragStart = w->rect;
                }
                SendMessageW(hWnd, WM_ENTERSIZEMOVE, 0, 0);
            } else if (wParam == HTCLOSE) {
                // The close button, Alt+F4 and the system command share one path: WM_SYSCOMMAND,
                // then WM_CLOSE, then DestroyWindow. An application can step in at any stage.
                SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            } else if ((wParam == HTHSCROLL || wParam == HTVSCROLL) && CtlHooks().scrollBarPress) {
                CtlHooks().scrollBarPress(hWnd, static_cast<int>(wParam),
                                          POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            }
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4) SendMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SYSCOMMAND:
            // Windows reserves the low four bits of the command, so they are masked off: 0xF062
            // still counts as SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hWnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_CANCELMODE:
            if (GetCapture() == hWnd) ReleaseCapture();
            return 0;
        default:
            return 0;
    }
}

LRESULT DefWindowProcA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hWnd, msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hWnd, msg, wParam, lParam) : 0;
}

// Turns a key press into a posted character message and returns TRUE only if it posted one.
// Letters, digits and punctuation follow the US keyboard layout.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    BYTE keys[256];
    {
        ZV_LOCK;
        // Copied out because PostMessageW below takes the same lock.
        memcpy(keys, S().input.keys, sizeof(keys));
    }
    const UINT vk = static_cast<UINT>(msg->wParam);
    const bool shift = keys[VK_SHIFT] & 0x80;
    const bool ctrl = keys[VK_CONTROL] & 0x80;
    // The low bit is the toggle state, so this asks whether Caps Lock is on, not whether its key
    // is held.
    const bool caps = keys[VK_CAPITAL] & 0x01;
    DWORD ch = 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl) {
            // Ctrl with a letter gives the control codes 1 to 26: Ctrl+C is 67 - 65 + 1 = 3.
            ch = vk - 'A' + 1;
        } else {
            // Shift and Caps Lock cancel each other. Capital letters come out when exactly one is
            // active; otherwise 32 is added, so 65 becomes 97, 'a'.
            ch = (shift != caps) ? vk : vk + ('a' - 'A');
        }
    } else if (vk >= '0' && vk <= '9') {
        // Indexed by the digit, so the string starts with the character above 0. Shift+2 picks
        // index 2, '@'.
        static const char shifted[] = ")!@#$%^&*(";
        ch = shift ? static_cast<DWORD>(shifted[vk - '0']) : vk;
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        ch = '0' + (vk - VK_NUMPAD0);
    } else {
        switch (vk) {
            case VK_SPACE:
                ch = ' ';
                break;
            case VK_RETURN:
                ch = '\r';
                break;
            case VK_TAB:
                ch = '\t';
                break;
            case VK_BACK:
                ch = 8;
                break;
            case VK_ESCAPE:
                ch = 0x1B;
                break;
            case VK_OEM_PLUS:
                ch = shift ? '+' : '=';
                break;
            case VK_OEM_MINUS:
                ch = shift ? '_' : '-';
                break;
            case VK_OEM_PERIOD:
                ch = shift ? '>' : '.';
                break;
            case VK_OEM_COMMA:
                ch = shift ? '<' : ',';
                break;
            case VK_DECIMAL:
                ch = '.';
                break;
            case VK_ADD:
                ch = '+';
                break;
            case VK_SUBTRACT:
                ch = '-';
                break;
            case VK_MULTIPLY:
                ch = '*';
                break;
            case VK_DIVIDE:
                ch = '/';
                break;
            default:
                return FALSE;
        }
    }
    // Posted messages are retrieved before input, so the character reaches the window ahead of key
    // events still waiting as input.
    PostMessageW(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
    return TRUE;
}

void ZVGui_SetPreTranslateHook(ZVGuiPreTranslateHook hook) {
    t_preTranslate = hook;
}

// Handles everything that is ready and returns without waiting. The result counts the messages
// taken, without WM_QUIT.
int ZVGui_PumpMessages() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The peek has consumed the quit flag, so it is raised again for the loop that called
            // this one. Without that, an outer loop would never learn of it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        ++count;
        // The hook comes first, then the modal dialog; either can claim the message, which then is
        // neither translated nor dispatched but still counts.
        if (t_preTranslate && t_preTranslate(&msg)) continue;
        if (HWND modal = CurrentModalDialog(); modal && IsDialogMessageW(modal, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return count;
}

// Returns the full number of records, not the number copied, so a call with null asks for the
// size. With 25 entries and max 10, the 10 oldest are copied and 25 is returned. The log itself is
// kept.
int ZVGui_GetPaintLog(ZVGuiPaintRecord* records, int max) {
    ZV_LOCK;
    auto& log = S().paintLog;
    const int n = static_cast<int>(log.size());
    if (records) {
        for (int i = 0; i < std::min(n, max); ++i) records[i] = log[static_cast<size_t>(i)];
    }
    return n;
}

void ZVGui_ClearPaintLog() {
    ZV_LOCK;
    S().paintLog.clear();
}

}  // extern "C"
