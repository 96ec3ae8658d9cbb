#include "CStackContainer.h"

#include <thread>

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
        // when it ends, so that must happen on another thread.
        std::thread([p] { p->Unref(); }).detach();
        return;
    }
    p->Unref();
}

}  // namespace CMM
