#include "UnitPool.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The links in front of each unit's data; 16 bytes so that data stays 8-byte aligned.
struct UnitLink {
    int32_t prev;
    int32_t next;
    int32_t state;
    int32_t pad;
};
static_assert(sizeof(UnitLink) == 16, "unit links are 16 bytes");

// The header and the mutex, rounded up so that the first unit link is 16-byte aligned.
constexpr int kHeaderBytes = int((sizeof(UnitPool) + sizeof(std::mutex) + 15) / 16 * 16);

int Stride(int size) {
    return int(sizeof(UnitLink)) + (size + 7) / 8 * 8;
}

UnitLink* LinkAt(const UnitPool* pool, int32_t dataOffset) {
    return reinterpret_cast<UnitLink*>(pool->base + dataOffset - int(sizeof(UnitLink)));
}

char* DataAt(const UnitPool* pool, int32_t dataOffset) {
    return pool->base + dataOffset;
}

// Offset of a pointer from the block, or -1 outside [low, high].
long OffsetOf(const UnitPool* pool, const void* unit) {
    if (pool == nullptr || unit == nullptr) return -1;
    const uintptr_t at = reinterpret_cast<uintptr_t>(unit);
    const uintptr_t base = reinterpret_cast<uintptr_t>(pool->base);
    if (at < base + uintptr_t(pool->lowOffset) || at > base + uintptr_t(pool->highOffset)) return -1;
    return long(at - base);
}

void UnlinkUnit(UnitPool* chain, int32_t offset) {
    UnitLink* link = LinkAt(chain, offset);
    if (link->prev != 0)
        LinkAt(chain, link->prev)->next = link->next;
    else
        chain->first = link->next;
    if (link->next != 0)
        LinkAt(chain, link->next)->prev = link->prev;
    else
        chain->last = link->prev;
    link->prev = link->next = 0;
    --chain->count;
}

void LinkAtEnd(UnitPool* chain, int32_t offset) {
    UnitLink* link = LinkAt(chain, offset);
    link->next = 0;
    link->prev = chain->last;
    if (chain->last != 0)
        LinkAt(chain, chain->last)->next = offset;
    else
        chain->first = offset;
    chain->last = offset;
    ++chain->count;
}

void LinkAtFront(UnitPool* chain, int32_t offset) {
    UnitLink* link = LinkAt(chain, offset);
    link->prev = 0;
    link->next = chain->first;
    if (chain->first != 0)
        LinkAt(chain, chain->first)->prev = offset;
    else
        chain->last = offset;
    chain->first = offset;
    ++chain->count;
}

int PushFree(void* unit, UnitPool* pool, bool atEnd, const char* who) {
    if (!pps_safe_node(pool, unit)) {
        MsgStackPrint("%s::unit ptr error!!!\r\n", who);
        return 0;
    }
    PoolLock guard(pool);
    const int32_t offset = int32_t(OffsetOf(pool, unit));
    UnitLink* link = LinkAt(pool, offset);
    if (link->state == UNIT_FREE) {
        MsgStackPrint("%s::unit node %d already in freelist !!!\r\n", who, pps_get_index(pool, unit));
        return 0;
    }
    link->state = UNIT_FREE;
    if (atEnd)
        LinkAtEnd(pool, offset);
    else
        LinkAtFront(pool, offset);
    ++pool->returns;
    return 1;
}

}  // namespace

void MsgStackPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

int pps_ctx_fl_size(int size, int count) {
    return kHeaderBytes + count * Stride(size);
}

UnitPool* pps_ctx_fl_init_assign(int size, void* memory, int length, int count) {
    if (memory == nullptr || size <= 0 || count <= 0 || length < pps_ctx_fl_size(size, count)) {
        MsgStackPrint("pps_ctx_fl_init_assign:: assign mem len too short!!!\r\n");
        return nullptr;
    }
    memset(memory, 0, size_t(pps_ctx_fl_size(size, count)));
    UnitPool* pool = static_cast<UnitPool*>(memory);
    pool->base = static_cast<char*>(memory);
    pool->stride = Stride(size);
    pool->lowOffset = kHeaderBytes + int(sizeof(UnitLink));
    pool->highOffset = pool->lowOffset + (count - 1) * pool->stride;
    for (int i = 0; i < count; ++i) {
        const int32_t offset = pool->lowOffset + i * pool->stride;
        LinkAt(pool, offset)->state = UNIT_FREE;
        LinkAtEnd(pool, offset);
    }
    pool->mutex = new (pool->base + sizeof(UnitPool)) std::mutex;
    return pool;
}

UnitPool* pps_ctx_fl_init(int size, int count) {
    const int length = pps_ctx_fl_size(size, count);
    void* memory = aligned_alloc(16, size_t(length + 15) / 16 * 16);
    if (memory == nullptr) {
        MsgStackPrint("pps_ctx_fl_init::memory XMALLOC failed,len = %d\r\n", count * (size + 12));
        return nullptr;
    }
    UnitPool* pool = pps_ctx_fl_init_assign(size, memory, length, count);
    if (pool == nullptr) free(memory);
    return pool;
}

void* PoolTake(UnitPool* pool) {
    if (pool == nullptr) return nullptr;
    PoolLock guard(pool);
    if (pool->first == 0) return nullptr;
    const int32_t offset = pool->first;
    UnlinkUnit(pool, offset);
    LinkAt(pool, offset)->state = UNIT_TAKEN;
    ++pool->takes;
    return DataAt(pool, offset);
}

int ppstack_push(void* unit, UnitPool* pool) {
    return PushFree(unit, pool, false, "ppstack_push");
}

int ppstack_push_tail(void* unit, UnitPool* pool, const char* who) {
    return PushFree(unit, pool, true, who);
}

void UnitListInit(UnitList* list, const UnitPool* pool) {
    memset(list, 0, sizeof *list);
    if (pool == nullptr) return;
    list->base = pool->base;
    list->lowOffset = pool->lowOffset;
    list->highOffset = pool->highOffset;
    list->stride = pool->stride;
}

int UnitListAppend(void* unit, UnitList* list) {
    if (list == nullptr || !pps_safe_node(list, unit)) return 0;
    const int32_t offset = int32_t(OffsetOf(list, unit));
    UnitLink* link = LinkAt(list, offset);
    if (link->state != UNIT_TAKEN) return 0;
    link->state = UNIT_USED;
    LinkAtEnd(list, offset);
    return 1;
}

int pps_used_node(void* unit, UnitList* list) {
    if (list == nullptr || list->count == 0) {
        MsgStackPrint("pps_used_node::used list is empty!!!\r\n");
        return 0;
    }
    if (!pps_safe_node(list, unit)) return 0;
    const int32_t offset = int32_t(OffsetOf(list, unit));
    UnitLink* link = LinkAt(list, offset);
    if (link->state != UNIT_USED) return 0;
    UnlinkUnit(list, offset);
    link->state = UNIT_TAKEN;
    return 1;
}

void* pps_lookup_next(void* unit, UnitList* list) {
    if (list == nullptr) return nullptr;
    if (unit == nullptr) return list->first != 0 ? DataAt(list, list->first) : nullptr;
    if (OffsetOf(list, unit) < 0) {
        MsgStackPrint("pps_lookup_next::unit ptr error!!!\r\n");
        return nullptr;
    }
    const int32_t next = LinkAt(list, int32_t(OffsetOf(list, unit)))->next;
    return next != 0 ? DataAt(list, next) : nullptr;
}

int pps_get_index(const UnitPool* pool, const void* unit) {
    const long offset = OffsetOf(pool, unit);
    if (offset < 0) {
        MsgStackPrint("pps_get_index::unit ptr error!!!\r\n");
        return -1;
    }
    const long from = offset - pool->lowOffset;
    if (from % pool->stride != 0) {
        MsgStackPrint(
            "pps_get_index::unit ptr "
            "error,pps_ctx[0x%08lx],ptr[0x%08lx],low_offset[0x%08x],offset[0x%08lx],like "
            "entry[%u]\r\n",
            (unsigned long)(uintptr_t)pool, (unsigned long)(uintptr_t)unit, unsigned(pool->lowOffset),
            (unsigned long)(from % pool->stride), unsigned(from / pool->stride));
        return -1;
    }
    return int(from / pool->stride);
}

int pps_safe_node(const UnitPool* pool, const void* unit) {
    const long offset = OffsetOf(pool, unit);
    if (offset < 0) return 0;
    const long from = offset - pool->lowOffset;
    if (from % pool->stride != 0) {
        MsgStackPrint(
            "pps_safe_node::unit ptr "
            "error,pps_ctx[0x%08lx],ptr[0x%08lx],low_offset[0x%08x],offset[0x%08lx],like "
            "entry[%u]\r\n",
            (unsigned long)(uintptr_t)pool, (unsigned long)(uintptr_t)unit, unsigned(pool->lowOffset),
            (unsigned long)(from % pool->stride), unsigned(from / pool->stride));
        return 0;
    }
    return 1;
}

void pps_wait_mutex(UnitPool* ctx) {
    if (ctx == nullptr) {
        MsgStackPrint("pps_wait_mutex::pps_ctx == NULL!!!\r\n");
        return;
    }
    if (ctx->mutex != nullptr) ctx->mutex->lock();
}

void pps_post_mutex(UnitPool* ctx) {
    if (ctx == nullptr) {
        MsgStackPrint("pps_post_mutex::pps_ctx == NULL!!!\r\n");
        return;
    }
    if (ctx->mutex != nullptr) ctx->mutex->unlock();
}
