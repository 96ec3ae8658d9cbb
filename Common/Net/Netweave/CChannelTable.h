#pragma once
// Process-wide table that maps a ChannelHandle to its channel. A handle carries the slot's
// generation, so a handle retired by Free never resolves again even after its slot is reused.
#include <atomic>
#include <cstdint>

#include "CRefObjectPtr.h"
#include "CommonStack.h"
#include "ZVMutex.h"

namespace CMM {

class CChannel;
using CChannelHolder = CRefObjectPtr<CChannel>;

class CChannelTable {
public:
    // Equals the number of pooled TCP connections.
    static constexpr int kSlotCount = 3000;
    static constexpr int kIndexBits = 15;
    static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr uint32_t kGenerationLimit = 1u << 17;

    static CChannelTable& Instance();

    // Takes one reference to the holder for the slot; 0 when every slot is in use.
    ChannelHandle Allocate(CChannelHolder* holder);
    // The holder with one added reference, or null for an unknown or retired handle.
    CChannelHolder* Lookup(ChannelHandle handle);
    // Retires the handle, closes its channel and drops the slot's reference.
    void Free(ChannelHandle handle);
    static void Release(CChannelHolder* holder) {
        if (holder)
            holder->Release();
    }

private:
    CChannelTable();

    struct Slot {
        std::atomic<int32_t> inUse{0};
        std::atomic<uint32_t> generation{1};
        CChannelHolder* holder = nullptr;
        ZVMutexRW lock;
    };
    Slot m_slots[kSlotCount + 1];
};

// Holds one looked-up reference for the length of a scope.
class CChannelRef {
public:
    explicit CChannelRef(ChannelHandle handle) : m_pHolder(CChannelTable::Instance().Lookup(handle)) {}
    ~CChannelRef() { CChannelTable::Release(m_pHolder); }
    CChannelRef(const CChannelRef&) = delete;
    CChannelRef& operator=(const CChannelRef&) = delete;
    explicit operator bool() const { return m_pHolder != nullptr; }
    CChannel* operator->() const { return m_pHolder->Get(); }
    CChannelHolder* holder() const { return m_pHolder; }

private:
    CChannelHolder* m_pHolder;
};

}  // namespace CMM
