#pragma once
// A session's table of received replies: ten entries, each holding the last reply of one code
// until a waiter takes it. A stored reply wakes its waiter at once.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

class CReplyTable {
public:
    enum { kEntries = 10, kInitialCapacity = 1500, kPollMs = 10 };

    // A reply of a code already waiting replaces it; with all ten entries taken by other codes,
    // the first entry is overwritten. A null packet or a negative length is ignored.
    void Store(int length, int code, const char* packet);
    // Waits up to timeoutMs for a reply of the code and moves it into the buffer: its length;
    // -305 bad arguments; -3 when it is longer than size (it stays); -302 on time-out or as soon
    // as cancelled() says so (checked at least every 10 ms).
    int Wait(int code, char* buffer, int size, int timeoutMs, const std::function<bool()>& cancelled);
    // Lets waiters look at cancelled() now.
    void WakeAll();
    // Entries in use, for tests.
    int Count();

private:
    struct Entry {
        int code = 0;  // 0: empty
        int length = 0;
        std::vector<char> buffer;  // its size is the entry's capacity
    };

    std::mutex m_lock;
    std::condition_variable m_changed;
    Entry m_entries[kEntries];
};
