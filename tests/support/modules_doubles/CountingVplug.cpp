// A device plug-in that counts its calls; it also serves as an audio plug-in accepting AAC.
#include "ModulesDoubles.h"
#include "VplugInterface.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {
// Guards the accepted types, the counters, the configured results and the hold flag, since plug-in
// calls and test controls may come from different threads.
std::mutex g_lock;
std::vector<int> g_accepted;
VplugDoubleCounters g_counters{};
int g_startResult = 7;
int g_stopResult = 1;
std::condition_variable g_talkReleased;
bool g_holdStartTalk = false;  // a camera that is slow to answer

// Refused types are counted too. The accepted list starts empty, so every type is refused until
// VplugDouble_SetAccepted is called.
int IsSupported(int type) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_counters.isSupported;
    for (int t : g_accepted)
        if (t == type) return 1;
    return 0;
}
#ifndef VPLUG_DOUBLE_NO_UNLOAD
void Unload() {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_counters.unload;
}
#endif
int StartTalk(const char*, int, const char*, const char*, int* login) {
    std::unique_lock<std::mutex> g(g_lock);
    ++g_counters.startTalk;
    // The call is counted before this wait, so a test can see that it has arrived while it is
    // held. Waiting gives up g_lock, which lets VplugDouble_Counters and VplugDouble_HoldStartTalk
    // run meanwhile.
    g_talkReleased.wait(g, [] { return !g_holdStartTalk; });
    // Read from the counter after the wait: the first call gets login 41, a second one 42. It is
    // written whatever g_startResult is.
    if (login) *login = 40 + g_counters.startTalk;
    return g_startResult;
}
int StopTalk(int talkId, int login) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_counters.stopTalk;
    g_counters.lastStopTalkId = talkId;
    g_counters.lastStopLogin = login;
    return g_stopResult;
}
int AudioOpen(int a, int b, int c, int d, int e) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_counters.audioOpen;
    // Just this one set of arguments opens; the 4 it returns is the port that AudioInputData
    // accepts.
    return a == 0 && b == 1 && c == 8000 && d == 16 && e == 16000 ? 4 : -1;
}
int AudioInputData(int port, const char*, int length) {
    std::lock_guard<std::mutex> g(g_lock);
    // Bytes are added before the port is checked, so data sent to a wrong port counts as well.
    g_counters.audioBytes += length;
    return port == 4 ? 0 : -1;
}
int AudioClose(int) {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_counters.audioClose;
    return 0;
}
int AudioIsSupported(int codec) {
    return codec == STREAM_AAC;
}
int AudioInit() {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_counters.audioInit;
    return 0;
}
}  // namespace

MODTEST_EXPORT int GetSDKInterface(DEVICE_SDK_INTERFACE* table) {
    table->typeCode = 99;
    table->IsSupported = IsSupported;
    table->StartTalk = StartTalk;
    table->StopTalk = StopTalk;
    table->AudioOpen = AudioOpen;
    table->AudioInputData = AudioInputData;
    table->AudioClose = AudioClose;
#ifndef VPLUG_DOUBLE_NO_UNLOAD
    // With VPLUG_DOUBLE_NO_UNLOAD defined this slot is not written and keeps what the caller had
    // in it.
    table->Unload = Unload;
#endif
    return 1;
}

MODTEST_EXPORT int GetAudioSDKInterface(AUDIO_SDK_INTERFACE* table) {
    table->typeCode = 1;
    table->IsSupported = AudioIsSupported;
    table->Init = AudioInit;
    return 0;
}

MODTEST_EXPORT void VplugDouble_SetAccepted(const int* types, int count) {
    std::lock_guard<std::mutex> g(g_lock);
    // Replaces the earlier list instead of adding to it; a count of 0 empties it.
    g_accepted.assign(types, types + count);
}

MODTEST_EXPORT void VplugDouble_SetTalk(int startResult, int stopResult) {
    std::lock_guard<std::mutex> g(g_lock);
    g_startResult = startResult;
    g_stopResult = stopResult;
}

MODTEST_EXPORT void VplugDouble_HoldStartTalk(int hold) {
    std::lock_guard<std::mutex> g(g_lock);
    g_holdStartTalk = hold != 0;
    // Woken calls test the flag again, so a notification sent while setting the hold releases none
    // of them.
    g_talkReleased.notify_all();
}

MODTEST_EXPORT void VplugDouble_Counters(VplugDoubleCounters* out) {
    // The lock covers the whole copy, so the counters in it belong to one moment.
    std::lock_guard<std::mutex> g(g_lock);
    *out = g_counters;
}
