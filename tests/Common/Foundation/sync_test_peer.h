#pragma once
// Read access to the private state of Bedrock's locks, for tests that must know that a thread
// is already waiting before they go on (instead of sleeping and hoping).
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ZVMutex.h"

struct ZVSyncTestPeer {
    static bool IsNative(const ZVMutexRW& l) { return l.m_bNative; }
    static bool IsNative(const ZVCond& c) { return c.m_bNative; }

    static int WaitingReaders(ZVMutexRW& l) { return ReadRW(l, [&] { return l.m_hOS.fallback.nWaitingReaders; }); }
    static int Writers(ZVMutexRW& l) { return ReadRW(l, [&] { return l.m_hOS.fallback.nWriters; }); }
    static int Waiters(ZVCond& c) {
        pthread_mutex_lock(&c.m_hOS.fallback.cs);
        int n = c.m_hOS.fallback.nWaiters;
        pthread_mutex_unlock(&c.m_hOS.fallback.cs);
        return n;
    }

private:
    static int ReadRW(ZVMutexRW& l, const std::function<int()>& read) {
        pthread_mutex_lock(&l.m_hOS.fallback.cs);
        int n = read();
        pthread_mutex_unlock(&l.m_hOS.fallback.cs);
        return n;
    }
};

// Polls `cond` until it holds; false after a generous bound.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Native objects built by default; SetUp of a fallback test hides native support.
class SyncModeTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ZVSyncApiHideNativeForTest(!GetParam()); }
    void TearDown() override { ZVSyncApiHideNativeForTest(false); }
};

inline std::string SyncModeName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Native" : "Fallback";
}
