// An enhancer that records the arguments of its last detection; a source path containing
// "fail" makes the detection fail.
#include "ModulesDoubles.h"

#include <cstring>
#include <mutex>

namespace {
std::mutex g_lock;
EnhancerDoubleCall g_last{};
struct Param {
    unsigned char bytes[104];
} __attribute__((aligned(8)));
}  // namespace

MODTEST_EXPORT int JYR_IET_Init(int, const char*) {
    return 1;
}  // a failed init still loads
MODTEST_EXPORT void JYR_IET_CleanUp(void) {}
MODTEST_EXPORT int JYR_IET_ImageDetect(const char* source, const char* result, int x, int y, int width,
                                       int height, int mode, Param param) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_last.calls;
    g_last.x = x;
    g_last.y = y;
    g_last.width = width;
    g_last.height = height;
    g_last.mode = mode;
    memcpy(g_last.param, param.bytes, sizeof param.bytes);
    strncpy(g_last.source, source ? source : "", sizeof g_last.source - 1);
    strncpy(g_last.result, result ? result : "", sizeof g_last.result - 1);
    return source && strstr(source, "fail") ? 2 : 0;
}
MODTEST_EXPORT void EnhancerDouble_Last(EnhancerDoubleCall* out) {
    std::lock_guard<std::mutex> g(g_lock);
    *out = g_last;
}
