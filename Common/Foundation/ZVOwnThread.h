#pragma once
// Ending a std::thread that may be the calling thread itself: a stop asked from inside one of the
// thread's own callbacks.
#include <thread>

#include "ZVLeftThreads.h"

// Takes the thread out of `slot`, which the caller reads under its owner's lock (the thread may
// ask for its own stop before the starting thread's assignment would otherwise be done). The
// calling thread's own ends once its callback returns and is kept to be joined then (by the next
// end, at the latest at exit), and nothing is returned; another is returned, to be joined once
// that lock is let go.
inline std::thread ZVTakeThreadToJoin(std::thread& slot) {
    if (slot.joinable() && slot.get_id() == std::this_thread::get_id()) {
        ZVLeaveOwnThread(std::move(slot));
        return {};
    }
    return std::move(slot);
}
