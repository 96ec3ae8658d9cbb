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
    // Place the 32-bit tick a second before its wrap, then wait until it has run across. The
    // margin keeps a descheduled test thread from missing the wrap on a loaded machine.
    const ULONGLONG target = 0x100000000ull - 1000;
    ZVWin32_SetTickOffset(target - GetTickCount64());
    const ULONGLONG before64 = GetTickCount64();
    const DWORD before = GetTickCount();
    DWORD after = before;
    for (int i = 0; i < 500 && after >= before; ++i) {
        Sleep(20);
        after = GetTickCount();
    }
    const ULONGLONG after64 = GetTickCount64();
    ZVWin32_SetTickOffset(0);

    EXPECT_GT(before, 0xFFFF0000u);
    ASSERT_LT(after, before);  // wrapped
    const DWORD elapsed = after - before;
    EXPECT_LT(elapsed, 10000u);
    EXPECT_GE(after64, 0x100000000ull);  // the 64-bit count does not wrap
    // Both counts are one clock: the 32-bit value is the low half of the 64-bit one.
    EXPECT_LE(static_cast<DWORD>(before - static_cast<DWORD>(before64)), 1000u);
    EXPECT_LE(static_cast<DWORD>(static_cast<DWORD>(after64) - after), 1000u);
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
