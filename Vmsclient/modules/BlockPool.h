#pragma once
// Fixed pool of 51200-byte blocks for the instant-replay ring; larger requests, and requests
// once the pool is used up, come from the heap. Release takes back any block it is given.
#include <cstddef>
#include <memory>

namespace VMSCLIENT {

class BlockPool {
public:
    static constexpr size_t kBlockPayload = 51200;
    static constexpr size_t kHeaderSize = 2 * sizeof(void*);  // link to next and previous

    BlockPool() = default;
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Allocates n blocks, all free; an empty pool when the allocation fails. false then.
    bool Create(size_t n);
    void* Alloc(size_t size);
    // A pool block goes back to the free tail (the next one Alloc hands out); any other
    // non-null pointer to free().
    void Release(void* p);

    size_t BlockCount() const { return m_count; }
    size_t FreeCount() const { return m_free; }
    bool Owns(const void* p) const;

private:
    struct Block {
        Block* next;
        Block* prev;
    };
    static void Unlink(Block*& head, Block*& tail, Block* b);
    static void Append(Block*& head, Block*& tail, Block* b);
    Block* BlockAt(size_t i) const;

    char* m_area = nullptr;
    std::unique_ptr<bool[]> m_inUse;
    size_t m_count = 0;
    size_t m_stride = 0;
    size_t m_free = 0;
    Block* m_usedHead = nullptr;
    Block* m_usedTail = nullptr;
    Block* m_freeHead = nullptr;
    Block* m_freeTail = nullptr;
};

}  // namespace VMSCLIENT
