#pragma once
// One stack instance: the worker pool and the message-size limit that its channels share.
#include <cstdint>

#include "CRefObjectPtr.h"

class ZVRefThreadPool;

namespace CMM {

class CStackContainer {
public:
    CStackContainer(int32_t threadCount, int32_t maxMessageLength)
        : threadCount(threadCount), pool(nullptr), maxMessageLength(maxMessageLength) {}
    // Stops and releases the pool with the stack's last reference.
    ~CStackContainer();
    CStackContainer(const CStackContainer&) = delete;
    CStackContainer& operator=(const CStackContainer&) = delete;

    int32_t threadCount;
    ZVRefThreadPool* pool;
    int32_t maxMessageLength;
};

using CStackHolder = CRefObjectPtr<CStackContainer>;

// Marks the pool whose worker runs the current delivery, so that a stack released from its
// own worker does not join that worker. Returns the previous mark.
ZVRefThreadPool* SetDeliveringPool(ZVRefThreadPool* pool);

}  // namespace CMM
