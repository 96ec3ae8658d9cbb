#include "CChannelTable.h"

#include "CChannel.h"

namespace CMM {

namespace {
uint32_t IndexOf(ChannelHandle handle) { return static_cast<uint32_t>(handle) & CChannelTable::kIndexMask; }
uint32_t GenerationOf(ChannelHandle handle) {
    return static_cast<uint32_t>(handle) >> CChannelTable::kIndexBits;
}
}  // namespace

CChannelTable::CChannelTable() = default;

CChannelTable& CChannelTable::Instance() {
    // Never destroyed: the loop thread may still look handles up while the process ends.
    static CChannelTable* table = new CChannelTable;
    return *table;
}

ChannelHandle CChannelTable::Allocate(CChannelHolder* holder) {
    if (!holder)
        return 0;
    for (uint32_t index = 1; index <= kSlotCount; ++index) {
        Slot& slot = m_slots[index];
        if (slot.inUse.load(std::memory_order_acquire) != 0)
            continue;
        ZVAutoWriteLock guard(slot.lock);
        if (slot.inUse.load(std::memory_order_relaxed) != 0)
            continue;
        slot.inUse.store(1, std::memory_order_release);
        slot.holder = holder;
        holder->AddRef();
        uint32_t generation = slot.generation.load(std::memory_order_relaxed);
        return static_cast<ChannelHandle>((generation << kIndexBits) + index);
    }
    return 0;
}

CChannelHolder* CChannelTable::Lookup(ChannelHandle handle) {
    uint32_t index = IndexOf(handle);
    if (index == 0 || index > kSlotCount)
        return nullptr;
    Slot& slot = m_slots[index];
    ZVAutoReadLock guard(slot.lock);
    if (slot.inUse.load(std::memory_order_relaxed) == 0 || slot.holder == nullptr ||
        slot.generation.load(std::memory_order_relaxed) != GenerationOf(handle))
        return nullptr;
    slot.holder->AddRef();
    return slot.holder;
}

void CChannelTable::Free(ChannelHandle handle) {
    uint32_t index = IndexOf(handle);
    if (index == 0 || index > kSlotCount)
        return;
    Slot& slot = m_slots[index];
    uint32_t generation = GenerationOf(handle);
    if (slot.generation.load(std::memory_order_acquire) != generation)
        return;
    CChannelHolder* holder = nullptr;
    {
        ZVAutoWriteLock guard(slot.lock);
        if (slot.inUse.load(std::memory_order_relaxed) == 0 ||
            slot.generation.load(std::memory_order_relaxed) != generation)
            return;
        slot.generation.store((generation + 1) % kGenerationLimit, std::memory_order_release);
        holder = slot.holder;
    }
    // Close may come back here for the same handle; the generation check above stops it.
    if (holder) {
        holder->Get()->Close();
        holder->Release();
    }
    ZVAutoWriteLock guard(slot.lock);
    slot.holder = nullptr;
    slot.inUse.store(0, std::memory_order_release);
}

}  // namespace CMM
