#pragma once
// Controls and records of the module-host test doubles, reached by the tests through dlsym on
// the copy the loader opened.
#include <stdint.h>

#define MODTEST_EXPORT extern "C" __attribute__((visibility("default")))

struct VplugDoubleCounters {
    int isSupported;
    int unload;
    int audioInit;
    int startTalk;
    int stopTalk;
    int lastStopTalkId;
    int lastStopLogin;
    int audioOpen;
    int audioBytes;
    int audioClose;
};
typedef void (*VplugDouble_SetAcceptedFn)(const int* types, int count);
typedef void (*VplugDouble_SetTalkFn)(int startResult, int stopResult);
typedef void (*VplugDouble_CountersFn)(VplugDoubleCounters* out);
// Non-zero: StartTalk (counted on entry) waits until it is called again with 0.
typedef void (*VplugDouble_HoldStartTalkFn)(int hold);

struct EnhancerDoubleCall {
    int calls;
    int x, y, width, height, mode;
    unsigned char param[104];
    char source[256];
    char result[256];
};
typedef void (*EnhancerDouble_LastFn)(EnhancerDoubleCall* out);

// Converter: the task's source text configures it, "steps=N;result=R;error=E;tid=1" (any part may
// be left out): ZVFV_Start returns R; with N > 0 a thread reports N progress steps (100/N each),
// each with error E.
typedef int (*ConverterDouble_LiveTasksFn)(void);
