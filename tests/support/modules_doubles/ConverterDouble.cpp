// A converter whose tasks report progress from their own thread. ZVFV_Stop may be called from
// the task's own progress callback: the thread then finishes and frees the task itself.
#include "ModulesDoubles.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

struct Param {
    const char* source;
    const char* target;
    int32_t format;
};
typedef void (*Progress)(intptr_t task, int percent, int error, void* user);

std::atomic<int> g_live{0};

// The handle a caller holds is the address of this object. Constructor and destructor keep g_live
// in step, so a task that was started and not yet freed shows in ConverterDouble_LiveTasks.
struct Task {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> selfStopped{false};
    int steps = 0;
    int error = 0;
    Progress progress = nullptr;
    void* user = nullptr;
    Task() { ++g_live; }
    ~Task() { --g_live; }
};

// Set by Run on the task's own thread, so ZVFV_Stop can tell a call made inside that task's
// callback from one made on another thread.
thread_local Task* t_current = nullptr;

void Run(Task* t) {
    t_current = t;
    // stop is read again before each step. Percentages are cut to whole numbers: steps=3 reports
    // 33, 66, 100. A loop that simply ends leaves the task alive for ZVFV_Stop to free.
    for (int i = 1; i <= t->steps && !t->stop; ++i) {
        t->progress(reinterpret_cast<intptr_t>(t), i * 100 / t->steps, t->error, t->user);
        if (t->selfStopped) {
            delete t;  // ZVFV_Stop came from our own callback and detached us
            return;
        }
    }
}

// Takes the number after the first occurrence of key; the fallback stays when the key is absent or
// no number follows it. From "steps=4;error=2", "error=" gives 2.
int Field(const char* text, const char* key, int fallback) {
    const char* p = strstr(text, key);
    int v = fallback;
    if (p) sscanf(p + strlen(key), "%d", &v);
    return v;
}

}  // namespace

MODTEST_EXPORT int ZVFV_Init(void) {
    return 0;
}
MODTEST_EXPORT int ZVFV_CleanUp(void) {
    return 0;
}
MODTEST_EXPORT int ZVFV_GetSupportFormat(void) {
    return 0;
}

MODTEST_EXPORT int ZVFV_Start(const Param* param, Progress progress, void* user, intptr_t* handle) {
    if (!param || !param->source || !handle) return 3;
    const int result = Field(param->source, "result=", 0);
    // A requested failure returns before a task exists, so *handle stays unwritten and the live
    // count does not move.
    if (result != 0) return result;
    auto* t = new Task;
    t->steps = Field(param->source, "steps=", 0);
    t->error = Field(param->source, "error=", 0);
    t->progress = progress;
    t->user = user;
    *handle = reinterpret_cast<intptr_t>(t);
    // The handle is stored before the thread starts, because the first callback may already need
    // it. Without steps or a callback there is no thread, and the task just waits for ZVFV_Stop.
    if (t->steps > 0 && progress) t->thread = std::thread(Run, t);
    return 0;
}

MODTEST_EXPORT int ZVFV_Stop(intptr_t handle) {
    auto* t = reinterpret_cast<Task*>(handle);
    if (!t) return 0;
    t->stop = true;
    // A thread cannot join itself. It is detached because Run deletes the task next, and
    // destroying a std::thread that is still joinable terminates the program.
    if (t_current == t) {
        t->thread.detach();
        t->selfStopped = true;
        return 0;
    }
    if (t->thread.joinable()) t->thread.join();
    delete t;
    return 0;
}

MODTEST_EXPORT int ConverterDouble_LiveTasks(void) {
    return g_live;
}
