// A stream analyzer that accepts the two vendor stream families and produces no frames.
#include "ModulesDoubles.h"

#include <cstdlib>

namespace {
struct Analyzer {
    int type;
};
}  // namespace

MODTEST_EXPORT int ZVANA_Init(void) {
    return 1;
}
MODTEST_EXPORT void ZVANA_UnInit(void) {}
MODTEST_EXPORT int ZVANA_CreateStream(int type, void** out, int) {
    // Both ranges include their ends, five types each: 4868 is accepted, 4869 gets -100. The check
    // comes before the allocation, so a refused call leaves *out unwritten.
    const bool vendor = (type >= 4864 && type <= 4868) || (type >= 5120 && type <= 5124);
    if (!vendor || !out) return -100;
    *out = new Analyzer{type};
    return 1;
}
MODTEST_EXPORT int ZVANA_Destory(void* a) {
    if (!a) return -101;
    delete static_cast<Analyzer*>(a);
    return 1;
}
MODTEST_EXPORT int ZVANA_InputData(void* a, const char*, int length) {
    // A null handle is judged before the length, so it gives -101 even with length 0; a real
    // handle gives 1 for a positive length and 0 otherwise.
    return a ? (length > 0 ? 1 : 0) : -101;
}
MODTEST_EXPORT int ZVANA_GetOneFrame(void* a, void*) {
    return a ? 0 : -101;
}
