#include "ZVWin32Base.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Tick, DifferencesAcrossTheWrapAreExact) {
    struct Case {
        DWORD then;
        DWORD now;
        DWORD elapsed;
    };
    const Case cases[] = {
        {1000u, 1500u, 500u},
        {0xFFFFFFF0u, 0x00000010u, 0x20u},
        {0xFFFFFFFFu, 0x00000000u, 1u},
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const DWORD elapsed = c.now - c.then;
        EXPECT_EQ(elapsed, c.elapsed) << c.then << " -> " << c.now;
    }
}

TEST(Tick, CounterWrapsAtThirtyTwoBits) {
    // Place the 32-bit tick 50 ms before its wrap, then let it run across.
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG target = 0x100000000ull - 50;
    ZVWin32_SetTickOffset(target - now);
    const DWORD before = GetTickCount();
    const ULONGLONG before64 = GetTickCount64();
    Sleep(120);
    const DWORD after = GetTickCount();
    const ULONGLONG after64 = GetTickCount64();
    ZVWin32_SetTickOffset(0);

    EXPECT_GT(before, 0xFFFF0000u);
    EXPECT_LT(after, before);  // wrapped
    const DWORD elapsed = after - before;
    EXPECT_GE(elapsed, 120u);
    EXPECT_LT(elapsed, 10000u);
    EXPECT_GE(after64, 0x100000000ull);  // the 64-bit count does not wrap
    EXPECT_EQ(static_cast<DWORD>(after64 - before64), elapsed);
}

TEST(LastError, IsPerThread) {
    SetLastError(ERROR_INVALID_HANDLE);
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

struct Captured {
    std::vector<std::string> texts;
};

void Capture(const char* text, void* user) {
    static_cast<Captured*>(user)->texts.emplace_back(text);
}

TEST(DebugOutput, ReachesTheSinkUntilItIsRemoved) {
    Captured captured;
    ZVWin32_SetDebugSink(&Capture, &captured);
    OutputDebugStringA("关闭耗时[12]\n");
    OutputDebugStringA(nullptr);
    ZVWin32_SetDebugSink(nullptr, nullptr);
    OutputDebugStringA("not captured\n");
    ASSERT_EQ(captured.texts.size(), 1u);
    EXPECT_EQ(captured.texts[0], "关闭耗时[12]\n");
}

}  // namespace
