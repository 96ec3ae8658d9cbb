#pragma once
// Every logged-in session stack of the process. The list holds one reference of each.
#include <mutex>
#include <string>
#include <vector>

class CBMSSessionStack;

class CBMSSessionStackList {
public:
    int Add(CBMSSessionStack* stack);
    // The stack with one more reference, or null when the handle names no login.
    CBMSSessionStack* FindAndRef(void* handle);
    // 0, or 1 for a handle that is not in the list.
    int Logout(void* handle);
    void ReleaseAll();
    size_t Count();

private:
    std::mutex m_lock;
    std::vector<CBMSSessionStack*> m_stacks;
};

CBMSSessionStackList* GetSessionStackList();

// A login reference for the time of one request.
class CStackRef {
public:
    explicit CStackRef(void* handle);
    ~CStackRef();
    CStackRef(const CStackRef&) = delete;
    CStackRef& operator=(const CStackRef&) = delete;
    CBMSSessionStack* get() const { return m_stack; }
    explicit operator bool() const { return m_stack != nullptr; }

private:
    CBMSSessionStack* m_stack;
};
