#pragma once
// Liveness watchdog: named watchers with a time-out in seconds, kept alive by WatcherActive. A
// watcher left alone longer than its time-out is reported and ends the process.
#include "ZVToolbeltExport.h"

class ZV_TOOLBELT_API ZVWatchDog {
public:
    ZVWatchDog();
    ~ZVWatchDog();
    ZVWatchDog(const ZVWatchDog&) = delete;
    ZVWatchDog& operator=(const ZVWatchDog&) = delete;

    bool Start();
    void Stop();
    // Ids count up from 0 and are never reused.
    long AddWatcher(const char* name, long timeout, bool enable);
    void RemoveWatcher(long id);
    void WatcherActive(long id);
    void CtrlWatcher(long id, bool enable);

private:
    struct Context;
    Context* m_pCtx;
};
