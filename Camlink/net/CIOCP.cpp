#include "CIOCP.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace NetServiceLib {

CIOCP::~CIOCP() {
    Destroy();
}

bool CIOCP::Create() {
    if (m_epoll >= 0) return true;
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;  // level-triggered: every waiting thread sees it
    ev.data.ptr = nullptr;
    if (m_epoll < 0 || m_wake < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev) != 0) {
        Destroy();
        return false;
    }
    return true;
}

void CIOCP::Destroy() {
    if (m_wake >= 0) close(m_wake);
    if (m_epoll >= 0) close(m_epoll);
    m_wake = m_epoll = -1;
}

bool CIOCP::Arm(int fd, void* key, bool added) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.ptr = key;
    return epoll_ctl(m_epoll, added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) == 0;
}

void CIOCP::Remove(int fd) {
    if (m_epoll >= 0 && fd >= 0) epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

void* CIOCP::GetQueuedCompletion() {
    for (;;) {
        epoll_event ev{};
        const int n = epoll_wait(m_epoll, &ev, 1, -1);
        if (n == 1) return ev.data.ptr;
        if (n < 0 && errno != EINTR) return nullptr;
    }
}

void CIOCP::PostEmpty() {
    const uint64_t one = 1;
    if (write(m_wake, &one, sizeof one) < 0) {
        // Already posted: the counter is full only after 2^64 - 1 posts.
    }
}

void CIOCP::ClearEmpty() {
    uint64_t value = 0;
    while (read(m_wake, &value, sizeof value) > 0) {
    }
}

}  // namespace NetServiceLib
