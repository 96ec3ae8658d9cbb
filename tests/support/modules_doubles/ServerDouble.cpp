// A stream/VOD server library with every entry the client binds, each of the shape the binding
// calls it with; inits and uninits are counted.
#include "ModulesDoubles.h"
#include "ServerLibrary.h"

#include <atomic>
#include <type_traits>

namespace {
// Shared by the SS and VODS entries: one SSInit and one VODSInit make ServerDouble_Inits return 2.
// Uninits are summed the same way.
std::atomic<int> g_inits{0};
std::atomic<int> g_uninits{0};
std::atomic<int> g_stops{0};
}  // namespace

MODTEST_EXPORT int SSInit(void) {
    // The comma operator counts the call and then returns 0, so the result does not depend on how
    // often it was called.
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
// Returns 0 without writing to the char buffer, so a caller finds there what it put in before the
// call.
MODTEST_EXPORT int SSGetURL(int, char*, int, const void*, int, const char*) {
    return 0;
}
// Returns 3 without writing through its int pointers, and the packet callback is not called.
MODTEST_EXPORT int SSOpen(const char*, int*, SSStreamPacketCallback, void*, int*, int, int) {
    return 3;
}
MODTEST_EXPORT int SSOpenEx(const char*, int*, SSStreamPacketCallback, void*, int*, int, int) {
    return 3;
}
MODTEST_EXPORT int SSPlay(int) {
    return 0;
}
MODTEST_EXPORT int SSClose(int) {
    return 0;
}
MODTEST_EXPORT int SSSetExceptionCallback(SSExceptionCallback, void*) {
    return 0;
}
// The talk record's first int is the codec the peer answers with; 5 (a failed start) when it is -1.
// The peer's voice comes back at once through the talk callback.
MODTEST_EXPORT int SSStartVoiceTalk(int, int* talk, const SSTalkRecord* record, SSTalkCodec* codec,
                                    SSTalkAudioCallback cb, void* user, const char*) {
    // Refused before anything is written: *talk and the codec keep their earlier values and the
    // callback does not run.
    if (record->value0 == -1) return 5;
    *talk = 77;
    codec->codec = record->value0;
    // Runs on the caller's thread before SSStartVoiceTalk returns, so *talk and the codec are
    // filled in first. A caller that holds a lock here which its callback also takes would block
    // itself. The 5 is the length of "voice".
    cb(77, "voice", 5, user);
    return 0;
}
MODTEST_EXPORT int SSSendVoiceData(int talk, const char*, int) {
    // Accepts just the id that SSStartVoiceTalk hands out; any other gets 5, the same code as a
    // refused start.
    return talk == 77 ? 0 : 5;
}
// Counts every call whatever its id, so stopping a talk that was not started, or stopping one
// twice, also shows in ServerDouble_TalkStops.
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
MODTEST_EXPORT int VODSSetExceptionCallback(SSExceptionCallback, void*) {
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
// Like SSOpen, returns 3 with the output pointer unwritten and the callback unused.
MODTEST_EXPORT int VODSOpen(const char*, int, int*, SSStreamPacketCallback, void*, void*) {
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

// Compares the address type of an entry with the client's pointer type of the same name plus Fn,
// such as SSInit with SSInitFn. The match must be exact: a parameter that is int* on one side and
// const int* on the other stops the build, with the entry's name as the message. Entries bound by
// name at run time get no such check from the linker.
#define MODTEST_SAME_SHAPE(name) static_assert(std::is_same_v<decltype(&name), name##Fn>, #name)
MODTEST_SAME_SHAPE(SSInit);
MODTEST_SAME_SHAPE(SSUninit);
MODTEST_SAME_SHAPE(SSLogin);
MODTEST_SAME_SHAPE(SSLogout);
MODTEST_SAME_SHAPE(SSGetURL);
MODTEST_SAME_SHAPE(SSOpen);
// Written out because the macro would look for SSOpenExFn; this entry is held to SSOpen's type
// instead.
static_assert(std::is_same_v<decltype(&SSOpenEx), SSOpenFn>, "SSOpenEx");
MODTEST_SAME_SHAPE(SSPlay);
MODTEST_SAME_SHAPE(SSClose);
MODTEST_SAME_SHAPE(SSSetExceptionCallback);
MODTEST_SAME_SHAPE(SSStartVoiceTalk);
MODTEST_SAME_SHAPE(SSSendVoiceData);
MODTEST_SAME_SHAPE(SSStopTalk);
MODTEST_SAME_SHAPE(VODSInit);
MODTEST_SAME_SHAPE(VODSUninit);
MODTEST_SAME_SHAPE(VODSSetExceptionCallback);
MODTEST_SAME_SHAPE(VODSLogin);
MODTEST_SAME_SHAPE(VODSLogout);
MODTEST_SAME_SHAPE(VODSUpdateData);
MODTEST_SAME_SHAPE(VODSGetRecUrlbyFile);
MODTEST_SAME_SHAPE(VODSGetRecUrlbyTime);
MODTEST_SAME_SHAPE(VODSOpen);
MODTEST_SAME_SHAPE(VODSClose);
MODTEST_SAME_SHAPE(VODSPlayCtrl);
MODTEST_SAME_SHAPE(VODSGetStorageMediaInfo);
