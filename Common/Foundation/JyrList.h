#pragma once
// Circular doubly linked list with a sentinel head, an element count and a pluggable node
// allocator. Nodes move between lists without allocation; an owner can recycle nodes through
// a cache by installing its own allocation and free functions (reset). No locking of its own.
#include <cstdint>
#include <new>

#include "ZVAbort.h"
#include "ZVExport.h"

template <class T>
struct ZV_BEDROCK_API StruJyrListInnerNode {
    StruJyrListInnerNode* prev;
    StruJyrListInnerNode* next;
    T value;

    StruJyrListInnerNode() : prev(this), next(this), value() {}
    ~StruJyrListInnerNode() { unlink(); }
    StruJyrListInnerNode(const StruJyrListInnerNode&) = delete;
    StruJyrListInnerNode& operator=(const StruJyrListInnerNode&) = delete;

    void unlink() {
        prev->next = next;
        next->prev = prev;
        prev = next = this;
    }
    bool not_link() const { return prev == this && next == this; }
};

template <class T>
class ZV_BEDROCK_API JyrListInner {
public:
    typedef StruJyrListInnerNode<T> node;
    typedef node* (*alloc_func)(void* user);
    typedef void (*free_func)(node* pNode, void* user);

    class const_iterator;
    class iterator {
    public:
        iterator() : _pCurPointer(nullptr), _pList(nullptr) {}
        iterator(StruJyrListInnerNode<T>* cur, const JyrListInner* list) : _pCurPointer(cur), _pList(list) {}

        T& operator*() const {
            ZV_ABORT_OUT_IF_NOT(_pCurPointer);
            return _pCurPointer->value;
        }
        T* operator->() const {
            ZV_ABORT_OUT_IF_NOT(_pCurPointer);
            return &_pCurPointer->value;
        }
        iterator& operator++() {
            ZV_ABORT_OUT_IF_NOT(_pCurPointer);
            _pCurPointer = _pCurPointer->next;
            return *this;
        }
        bool operator==(const iterator& o) const { return _pCurPointer == o._pCurPointer && _pList == o._pList; }
        bool operator!=(const iterator& o) const { return !(*this == o); }
        StruJyrListInnerNode<T>* node() const { return _pCurPointer; }

    private:
        friend class JyrListInner;
        friend class const_iterator;
        StruJyrListInnerNode<T>* _pCurPointer;
        const JyrListInner* _pList;
    };

    class const_iterator {
    public:
        const_iterator() : _pCurPointer(nullptr), _pList(nullptr) {}
        const_iterator(const StruJyrListInnerNode<T>* cur, const JyrListInner* list)
            : _pCurPointer(cur), _pList(list) {}
        const_iterator(const iterator& it) : _pCurPointer(it.node()), _pList(it._pList) {}

        const T& operator*() const {
            ZV_ABORT_OUT_IF_NOT(_pCurPointer);
            return _pCurPointer->value;
        }
        const T* operator->() const {
            ZV_ABORT_OUT_IF_NOT(_pCurPointer);
            return &_pCurPointer->value;
        }
        const_iterator& operator++() {
            ZV_ABORT_OUT_IF_NOT(_pCurPointer);
            _pCurPointer = _pCurPointer->next;
            return *this;
        }
        bool operator==(const const_iterator& o) const {
            return _pCurPointer == o._pCurPointer && _pList == o._pList;
        }
        bool operator!=(const const_iterator& o) const { return !(*this == o); }
        const StruJyrListInnerNode<T>* node() const { return _pCurPointer; }

    private:
        const StruJyrListInnerNode<T>* _pCurPointer;
        const JyrListInner* _pList;
    };

    JyrListInner()
        : m_nCount(0),
          m_pfnAlloc(calloc_node),
          m_pfnFree(free_node),
          m_pUser(nullptr),
          m_end(&m_listHeader, this),
          m_cend(&m_listHeader, this) {}
    ~JyrListInner() {
        clear();
        m_listHeader.unlink();
    }
    JyrListInner(const JyrListInner&) = delete;
    JyrListInner& operator=(const JyrListInner&) = delete;

    // Frees every node through the current free function, then installs the new allocator.
    // A null function means the default one.
    void reset(alloc_func pfnAlloc, free_func pfnFree, void* user) {
        clear();
        m_pfnAlloc = pfnAlloc ? pfnAlloc : calloc_node;
        m_pfnFree = pfnFree ? pfnFree : free_node;
        m_pUser = user;
    }

    void clear() {
        while (m_listHeader.next != &m_listHeader) {
            node* p = m_listHeader.next;
            p->unlink();
            --m_nCount;
            m_pfnFree(p, m_pUser);
        }
    }

    node* push_back(node* pNode) {
        insert(m_listHeader.prev, &m_listHeader, pNode);
        return pNode;
    }
    node* push_front(node* pNode) {
        insert(&m_listHeader, m_listHeader.next, pNode);
        return pNode;
    }
    node* push_back(const T& v) {
        node* pNode = m_pfnAlloc(m_pUser);
        ZV_ABORT_OUT_IF_NOT(pNode);
        pNode->value = v;
        return push_back(pNode);
    }
    node* push_front(const T& v) {
        node* pNode = m_pfnAlloc(m_pUser);
        ZV_ABORT_OUT_IF_NOT(pNode);
        pNode->value = v;
        return push_front(pNode);
    }

    // Links pNode between the adjacent nodes pPrev and pNext.
    void insert(node* pPrev, node* pNext, node* pNode) {
        pNode->prev = pPrev;
        pNode->next = pNext;
        pPrev->next = pNode;
        pNext->prev = pNode;
        ++m_nCount;
    }

    // The first node, unlinked but not freed; null when empty.
    node* pop_front_node() {
        if (m_listHeader.not_link()) return nullptr;
        node* p = m_listHeader.next;
        p->unlink();
        --m_nCount;
        return p;
    }

    T& front() {
        ZV_ABORT_OUT_IF_NOT(!m_listHeader.not_link());
        return m_listHeader.next->value;
    }

    void pop_front() {
        node* p = pop_front_node();
        if (p) m_pfnFree(p, m_pUser);
    }

    // Unlinks a node of this list without freeing it.
    void remove(node* pNode) {
        if (!pNode || pNode->not_link() || m_nCount == 0) return;
        pNode->unlink();
        --m_nCount;
    }

    // Unlinks the node at `it` without freeing it; `it` and the result move to the next node.
    iterator remove(iterator& it) {
        node* p = it._pCurPointer;
        if (!p || p == &m_listHeader) return it;
        node* following = p->next;
        remove(p);
        it._pCurPointer = following;
        return it;
    }

    iterator begin() { return iterator(m_listHeader.next, this); }
    const_iterator begin() const { return const_iterator(m_listHeader.next, this); }
    const iterator& end() { return m_end; }
    const const_iterator& end() const { return m_cend; }

    long size() const { return m_nCount; }
    bool empty() const { return m_listHeader.not_link(); }

    // Default allocator: a node with a zeroed value, linked to itself; null when out of memory.
    static node* calloc_node(void* /*user*/) { return new (std::nothrow) node(); }
    static void free_node(node* pNode, void* /*user*/) { delete pNode; }

private:
    node m_listHeader;  // sentinel: next is the first element, prev the last
    int32_t m_nCount;
    alloc_func m_pfnAlloc;
    free_func m_pfnFree;
    void* m_pUser;
    iterator m_end;
    const_iterator m_cend;
};

// Bedrock exports the void* list (JyrList.cpp); the thread pools instantiate theirs beside
// their own types. The export attribute sits on the templates themselves: GCC ignores it on an
// instantiation of an already defined class.
extern template class JyrListInner<void*>;
