#include "CStackContainer.h"

#include <atomic>
#include <memory>
#include <thread>

#include "ZVLeftThreads.h"
#include "ZVRefThreadPool.h"

namespace CMM {

namespace {
thread_local ZVRefThreadPool* t_deliveringPool = nullptr;
}

ZVRefThreadPool* SetDeliveringPool(ZVRefThreadPool* pool) {
    ZVRefThreadPool* previous = t_deliveringPool;
    t_deliveringPool = pool;
    return previous;
}

CStackContainer::~CStackContainer() {
    if (!pool)
        return;
    ZVRefThreadPool* p = pool;
    pool = nullptr;
    if (t_deliveringPool == p) {
        // The last reference went on one of this pool's workers: the pool joins its workers
        // when it ends, so that must happen on another thread, itself joined once it is done.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        ZVLeaveThread(std::thread([p, ended] {
                          p->Unref();
                          ended->store(true);
                      }),
                      [ended] { return ended->load(); });
        return;
    }
    p->Unref();
}

}  // namespace CMM
