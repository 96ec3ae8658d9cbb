#pragma once
// Fixed-size unit pools of the RTSP/HTTP message stack. A pool is one block: its header, its
// mutex, then `count` units, each a link word triple (previous, next, state) in front of its data.
// Units are chained by offsets from the block start; a pointer to a unit always means its data.
// The same header, without a mutex, heads a list of units taken from one pool.
// Refused pointers print a diagnostic line on standard output and change nothing.
#include <cstdint>
#include <mutex>

enum UnitState : int32_t {
    UNIT_TAKEN = 0,
    UNIT_FREE = 1,  // in the pool's free list
    UNIT_USED = 2,  // in a message's list
};

struct UnitPool {
    char* base;          // the block
    int32_t first;       // data offset of the first unit of the chain (0: none)
    int32_t last;        // data offset of the last unit of the chain
    int32_t count;       // units in the chain
    int32_t lowOffset;   // data offset of the pool's first unit
    int32_t highOffset;  // data offset of the pool's last unit
    int32_t stride;      // distance between two units
    std::mutex* mutex;   // inside the block for a pool; null for a list
    uint32_t takes;
    uint32_t returns;
};
typedef UnitPool UnitList;

// Bytes a pool of `count` units of `size` data bytes needs.
int pps_ctx_fl_size(int size, int count);
// Lays a pool over `memory` (at least pps_ctx_fl_size bytes, 16-byte aligned) with every unit
// free, in order. Null when the memory is too short.
UnitPool* pps_ctx_fl_init_assign(int size, void* memory, int length, int count);
// The same over memory of its own, which lives as long as the process.
UnitPool* pps_ctx_fl_init(int size, int count);

// The first free unit, or null when none is left.
void* PoolTake(UnitPool* pool);
// Back to the front (push) or the end (push_tail) of the free list: 1, or 0 for a pointer that is
// not a unit of the pool or a unit already free.
int ppstack_push(void* unit, UnitPool* pool);
int ppstack_push_tail(void* unit, UnitPool* pool, const char* who);

// A list over the units of `pool`, empty.
void UnitListInit(UnitList* list, const UnitPool* pool);
// Appends a taken unit of the list's pool: 1/0.
int UnitListAppend(void* unit, UnitList* list);
// Unlinks a unit of the list (it becomes taken): 1/0.
int pps_used_node(void* unit, UnitList* list);
// The unit after `unit` in the list, the first one for null; null at the end.
void* pps_lookup_next(void* unit, UnitList* list);

// The unit's index in the pool, or -1.
int pps_get_index(const UnitPool* pool, const void* unit);
// 1 when the pointer is the data of a unit of the pool (or list).
int pps_safe_node(const UnitPool* pool, const void* unit);

void pps_wait_mutex(UnitPool* ctx);
void pps_post_mutex(UnitPool* ctx);

// Holds a pool's mutex for a scope (lists have none: nothing is held).
class PoolLock {
public:
    explicit PoolLock(UnitPool* pool) : m_pool(pool) { pps_wait_mutex(m_pool); }
    ~PoolLock() { pps_post_mutex(m_pool); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    UnitPool* m_pool;
};

// Diagnostics of the message stack and the SAX parser: printf to standard output, flushed.
void MsgStackPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
