#pragma once
// Events, waits on one or several objects, handle closing and critical sections.
#include "ZVWin32Types.h"

#include <pthread.h>

extern "C" {

// lpName is accepted but events are not shared by name: each call makes a new event.
ZV_WIN32_API HANDLE CreateEvent(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                BOOL bInitialState, LPCSTR lpName);
ZV_WIN32_API BOOL SetEvent(HANDLE hEvent);
ZV_WIN32_API BOOL ResetEvent(HANDLE hEvent);
// Closing a handle that another thread waits on is allowed: the wait keeps the object alive.
ZV_WIN32_API BOOL CloseHandle(HANDLE hObject);

// WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (GetLastError tells why).
ZV_WIN32_API DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Waits for any one of nCount objects and returns WAIT_OBJECT_0 + the lowest signalled index.
// bWaitAll TRUE is not supported: WAIT_FAILED with ERROR_NOT_SUPPORTED.
ZV_WIN32_API DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                          DWORD dwMilliseconds);

// How many timed waits on the event are running on the manual clock (ZVWin32Base.h) with their
// deadline still ahead, so that a test can advance the clock only once a worker has begun its
// wait (0 for a handle that is not an event, or while the clock is not manual).
ZV_WIN32_API DWORD ZVWin32_ManualClockWaitsOn(HANDLE event);

// Recursive, as on Windows.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

ZV_WIN32_API void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
ZV_WIN32_API void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
ZV_WIN32_API BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
ZV_WIN32_API void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
ZV_WIN32_API void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

}  // extern "C"

inline HANDLE CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName) {
    return CreateEvent(lpEventAttributes, bManualReset, bInitialState, lpName);
}
