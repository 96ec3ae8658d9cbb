#pragma once
// Serving what other threads send to the calling thread while it waits. A host's window procedures
// run on the thread that made the window, and a SendMessage to one waits for that thread, as on
// Windows: a thread that waits for another one (a stop waiting for a stream's last callback) may be
// the very thread that callback sends a picture to. Such a wait serves the messages sent to its
// thread meanwhile, as a Windows thread does while it waits.
// A library that defines ZV_SERVE_SENT_MESSAGES, with the window stand-in's declarations on its
// include path, serves them when its host has the stand-in loaded; it does not load it itself.
// Without it, or without the stand-in in the process, the waits are plain ones.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifdef ZV_SERVE_SENT_MESSAGES
#include <dlfcn.h>

#include "ZVGuiUser.h"
#endif

namespace zv_serve_sent {

// How long a wait that serves sent messages sleeps between two looks at its thread's queue; what
// it waits for wakes it at once.
constexpr std::chrono::milliseconds kLookEvery{2};

#ifdef ZV_SERVE_SENT_MESSAGES
using PeekFn = decltype(&PeekMessageW);
// The stand-in's PeekMessageW, looked up in the host's libraries each time (a host may load the
// stand-in after this library); none when the host has no window queues.
inline PeekFn Peek() {
    return reinterpret_cast<PeekFn>(dlsym(RTLD_DEFAULT, "PeekMessageW"));
}
#endif

}  // namespace zv_serve_sent

#ifdef ZV_SERVE_SENT_MESSAGES
namespace zv_serve_sent {
// Serves what is sent to the calling thread through peek (the stand-in's PeekMessageW).
inline void ServeWith(PeekFn peek) {
    // A message number nobody posts: peeking for it serves sent messages and takes nothing else.
    constexpr UINT kNothing = WM_APP + 0x3FF0;
    MSG msg;
    peek(&msg, nullptr, kNothing, kNothing, PM_NOREMOVE);
}
}  // namespace zv_serve_sent
#endif

// Serves the messages other threads have sent to the calling thread's windows (their window
// procedures run before this returns); nothing when the host has no window queues.
inline void ZVServeSentMessages() {
#ifdef ZV_SERVE_SENT_MESSAGES
    if (const zv_serve_sent::PeekFn peek = zv_serve_sent::Peek()) zv_serve_sent::ServeWith(peek);
#endif
}

// True when the thread whose system id is threadId waits in a SendMessage that the calling thread
// is serving (a callback of that thread forwarded something here, and the window procedure handling
// it called us): waiting for that thread from here would never end. False when the host has no
// window queues.
inline bool ZVSendWaitsOnThisThread(unsigned long threadId) {
#ifdef ZV_SERVE_SENT_MESSAGES
    using WaitsOnFn = BOOL (*)(DWORD);
    const auto waitsOn = reinterpret_cast<WaitsOnFn>(dlsym(RTLD_DEFAULT, "ZVGuiSendWaitsOn"));
    return waitsOn && threadId != 0 && waitsOn(DWORD(threadId)) != FALSE;
#else
    (void)threadId;
    return false;
#endif
}

// Waits on cv (with lock held) until done() holds, serving the messages sent to the calling thread
// meanwhile, with lock let go while they are served; a plain wait when the host has no window
// queues. Returns with lock held and done() true.
template <class Done>
void ZVWaitServingSent(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done) {
#ifdef ZV_SERVE_SENT_MESSAGES
    // Looked up once for the wait: the host's libraries stay as they are while it lasts.
    if (const zv_serve_sent::PeekFn peek = zv_serve_sent::Peek()) {
        while (!cv.wait_for(lock, zv_serve_sent::kLookEvery, done)) {
            lock.unlock();
            zv_serve_sent::ServeWith(peek);
            lock.lock();
        }
        return;
    }
#endif
    cv.wait(lock, done);
}

// Ends thread t, whose routine sets ended() as it returns (under lock, telling cv); lock is held
// on entry and on return. False, with t left as it is, when that thread (system id threadId) waits
// in a SendMessage the calling thread serves: it ends only once the calling thread has returned,
// and the caller leaves it to end alone. Otherwise waits for ended(), serving what is sent to the
// calling thread meanwhile, joins t with lock let go, and answers true.
template <class Ended>
bool ZVJoinServingSent(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::thread& t,
                       unsigned long threadId, Ended ended) {
    if (ZVSendWaitsOnThisThread(threadId)) return false;
    ZVWaitServingSent(lock, cv, ended);
    lock.unlock();
    if (t.joinable()) t.join();
    lock.lock();
    return true;
}
