/*
 * Carves one heap area into equal blocks, each a link header followed by its payload, and keeps
 * each block on either the free or the handed-out chain. Alloc and Release move blocks between the
 * two and keep m_inUse and m_free in step. Nothing here locks, so callers must serialise their
 * calls.
 */
#include "modules/BlockPool.h"

#include "SdkLog.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace VMSCLIENT {

BlockPool::~BlockPool() {
    free(m_area);
}

bool BlockPool::Create(size_t n) {
    // A repeated Create frees the old area, so no block from it may still be in use.
    free(m_area);
    m_area = nullptr;
    m_inUse.reset();
    m_count = m_free = 0;
    m_usedHead = m_usedTail = m_freeHead = m_freeTail = nullptr;
    m_stride = kHeaderSize + kBlockPayload;
    // The division keeps n * m_stride from wrapping round to a small allocation.
    if (n == 0 || n > SIZE_MAX / m_stride) return false;
    m_area = static_cast<char*>(malloc(n * m_stride));
    m_inUse.reset(new (std::nothrow) bool[n]());
    if (!m_area || !m_inUse) {
        free(m_area);
        m_area = nullptr;
        m_inUse.reset();
        return false;
    }
    m_count = n;
    for (size_t i = 0; i < n; ++i) Append(m_freeHead, m_freeTail, BlockAt(i));
    m_free = n;
    return true;
}

BlockPool::Block* BlockPool::BlockAt(size_t i) const {
    return reinterpret_cast<Block*>(m_area + i * m_stride);
}

bool BlockPool::Owns(const void* p) const {
    auto c = static_cast<const char*>(p);
    return m_area && c >= m_area && c < m_area + m_count * m_stride;
}

void BlockPool::Unlink(Block*& head, Block*& tail, Block* b) {
    if (b->prev)
        b->prev->next = b->next;
    else
        head = b->next;
    if (b->next)
        b->next->prev = b->prev;
    else
        tail = b->prev;
    b->next = b->prev = nullptr;
}

void BlockPool::Append(Block*& head, Block*& tail, Block* b) {
    b->next = nullptr;
    b->prev = tail;
    if (tail)
        tail->next = b;
    else
        head = b;
    tail = b;
}

void* BlockPool::Alloc(size_t size) {
    // A null free tail means the pool is used up or was never created.
    if (size > kBlockPayload || !m_freeTail) return malloc(size);
    Block* b = m_freeTail;
    Unlink(m_freeHead, m_freeTail, b);
    // The newest block heads the handed-out chain.
    b->prev = nullptr;
    b->next = m_usedHead;
    if (m_usedHead)
        m_usedHead->prev = b;
    else
        m_usedTail = b;
    m_usedHead = b;
    m_inUse[(reinterpret_cast<char*>(b) - m_area) / m_stride] = true;
    --m_free;
    return reinterpret_cast<char*>(b) + kHeaderSize;
}

void BlockPool::Release(void* p) {
    if (!p) return;
    if (!Owns(p)) {
        free(p);
        return;
    }
    const size_t offset = static_cast<char*>(p) - m_area;
    const size_t index = offset / m_stride;
    // With 8-byte pointers the stride is 51216, so block 2's payload lies at offset 102448, which
    // gives index 2 and remainder 16, the header size. A pointer into the middle of a block fails
    // the remainder test, and a second release fails the m_inUse test.
    if (offset % m_stride != kHeaderSize || !m_inUse[index]) {
        // Not a block this pool handed out: leave the chains intact.
        WriteSdkLog(4, "BlockPool: release of a block not handed out");
        return;
    }
    Block* b = BlockAt(index);
    Unlink(m_usedHead, m_usedTail, b);
    Append(m_freeHead, m_freeTail, b);
    m_inUse[index] = false;
    ++m_free;
}

}  // namespace VMSCLIENT
