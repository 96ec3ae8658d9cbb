#pragma once
// Ending a std::thread that may be the calling thread itself: a stop asked from inside one of the
// thread's own callbacks.
#include <thread>

// Takes the thread out of `slot`, which the caller reads under its owner's lock (the thread may
// ask for its own stop before the starting thread's assignment would otherwise be done). The
// calling thread's own is detached, to end once its callback returns, and nothing is returned;
// another is returned, to be joined once that lock is let go.
inline std::thread ZVTakeThreadToJoin(std::thread& slot) {
    if (slot.joinable() && slot.get_id() == std::this_thread::get_id()) {
        slot.detach();
        return {};
    }
    return std::move(slot);
}
