#include "BMSSessionStackList.h"

#include "BMSSessionStack.h"

#include <algorithm>

CBMSSessionStackList* GetSessionStackList() {
    static CBMSSessionStackList* list = new CBMSSessionStackList;
    return list;
}

int CBMSSessionStackList::Add(CBMSSessionStack* stack) {
    std::lock_guard<std::mutex> g(m_lock);
    m_stacks.push_back(stack);
    return 1;
}

CBMSSessionStack* CBMSSessionStackList::FindAndRef(void* handle) {
    std::lock_guard<std::mutex> g(m_lock);
    for (CBMSSessionStack* s : m_stacks) {
        if (s == handle) {
            s->AddRef();
            return s;
        }
    }
    return nullptr;
}

int CBMSSessionStackList::Logout(void* handle) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = std::find(m_stacks.begin(), m_stacks.end(), static_cast<CBMSSessionStack*>(handle));
    if (it == m_stacks.end()) return 1;
    CBMSSessionStack* s = *it;
    m_stacks.erase(it);
    s->Release();
    return 0;
}

void CBMSSessionStackList::ReleaseAll() {
    std::lock_guard<std::mutex> g(m_lock);
    for (CBMSSessionStack* s : m_stacks) s->Release();
    m_stacks.clear();
}

size_t CBMSSessionStackList::Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_stacks.size();
}

CStackRef::CStackRef(void* handle) : m_stack(GetSessionStackList()->FindAndRef(handle)) {}

CStackRef::~CStackRef() {
    if (m_stack) m_stack->Release();
}
