// A stream/VOD server library with every entry the client binds; inits and uninits are counted.
#include "ModulesDoubles.h"

#include <atomic>

namespace {
std::atomic<int> g_inits{0};
std::atomic<int> g_uninits{0};
std::atomic<int> g_stops{0};
}  // namespace

MODTEST_EXPORT int SSInit(void) {
    return ++g_inits, 0;
}
MODTEST_EXPORT int SSUninit(void) {
    return ++g_uninits, 0;
}
MODTEST_EXPORT int SSLogin(int*, const void*) {
    return 0;
}
MODTEST_EXPORT int SSLogout(int) {
    return 0;
}
MODTEST_EXPORT int SSGetURL(int, char*, int, const void*, int, const char*) {
    return 0;
}
MODTEST_EXPORT int SSOpen(const char*, int*, void*, void*, int*, int, int) {
    return 3;
}
MODTEST_EXPORT int SSOpenEx(const char*, int*, void*, void*, int*, int, int) {
    return 3;
}
MODTEST_EXPORT int SSPlay(int) {
    return 0;
}
MODTEST_EXPORT int SSClose(int) {
    return 0;
}
MODTEST_EXPORT int SSSetExceptionCallback(void*, void*) {
    return 0;
}
// The talk record's first int is the codec the peer answers with; 5 (a failed start) when it is -1.
// The peer's voice comes back at once through the talk callback.
MODTEST_EXPORT int SSStartVoiceTalk(int, int* talk, const int32_t* record, int32_t* codec,
                                    void (*cb)(int, const char*, int, void*), void* user, const char*) {
    if (record[0] == -1) return 5;
    *talk = 77;
    codec[0] = record[0];
    cb(77, "voice", 5, user);
    return 0;
}
MODTEST_EXPORT int SSSendVoiceData(int talk, const char*, int) {
    return talk == 77 ? 0 : 5;
}
MODTEST_EXPORT int SSStopTalk(int) {
    return ++g_stops, 0;
}
MODTEST_EXPORT int ServerDouble_TalkStops(void) {
    return g_stops;
}
MODTEST_EXPORT int VODSInit(void) {
    return ++g_inits, 0;
}
MODTEST_EXPORT int VODSUninit(void) {
    return ++g_uninits, 0;
}
MODTEST_EXPORT int VODSSetExceptionCallback(void*, void*) {
    return 0;
}
MODTEST_EXPORT int VODSLogin(int*, const void*) {
    return 0;
}
MODTEST_EXPORT int VODSLogout(int) {
    return 0;
}
MODTEST_EXPORT int VODSUpdateData(int) {
    return 0;
}
MODTEST_EXPORT int VODSGetRecUrlbyFile(int, const char*, const int*, char*, int, int, const char*) {
    return 0;
}
MODTEST_EXPORT int VODSGetRecUrlbyTime(int, const int*, const int*, char*, int, int, const char*) {
    return 0;
}
MODTEST_EXPORT int VODSOpen(const char*, int, int*, void*, void*, void*) {
    return 3;
}
MODTEST_EXPORT int VODSClose(int) {
    return 0;
}
MODTEST_EXPORT int VODSPlayCtrl(int, const void*) {
    return 0;
}
MODTEST_EXPORT int VODSGetStorageMediaInfo(int, void*, int) {
    return 0;
}
MODTEST_EXPORT int ServerDouble_Inits(void) {
    return g_inits;
}
MODTEST_EXPORT int ServerDouble_Uninits(void) {
    return g_uninits;
}
