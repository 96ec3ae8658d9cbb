#pragma once
// The format converter, bound at run time from "convert_sdk/", and the running conversion tasks
// behind ROZediv_SDK_ConvertStart / ROZediv_SDK_ConvertStop. Each task keeps its own progress
// callback and user value; callbacks run on the converter's thread with no lock held, so a
// callback may stop its own task.
#include "ROZediv_SDK.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

extern "C" {
typedef intptr_t ZVFV_HANDLE;
typedef int (*ZVFV_ProgressCallback)(ZVFV_HANDLE task, int percent, int error, void* user);
typedef int (*ZVFV_InitFn)(void);
typedef int (*ZVFV_CleanUpFn)(void);
typedef int (*ZVFV_GetSupportFormatFn)(void);
typedef int (*ZVFV_StartFn)(const ZVFV_CONVERT_PARAM* task, ZVFV_ProgressCallback callback, void* user,
                            ZVFV_HANDLE* handle);
typedef int (*ZVFV_StopFn)(ZVFV_HANDLE task);
}

namespace VMSCLIENT {

// A converter result as a VmsclientError (an undefined one is logged and gives 2).
int MapConverterError(int code);

class CConvertTaskMap {
public:
    static constexpr int kMaxTaskId = 1001;

    CConvertTaskMap() = default;
    virtual ~CConvertTaskMap() = default;
    CConvertTaskMap(const CConvertTaskMap&) = delete;
    CConvertTaskMap& operator=(const CConvertTaskMap&) = delete;

    // Loads "convert_sdk/libRecaster.so" below the folder (the module folder when empty) and
    // runs ZVFV_Init; 0, 1 or the mapped init code.
    int LoadConverterLibrary(const std::string& moduleFolder = {});
    bool IsLoaded() const { return m_initialised; }

    // 10013 for a null task or an empty path, 10001 without the converter, else the mapped
    // result of ZVFV_Start; on 0 the new id (1 to 1001, wrapping, never one still running).
    int Start(const ZVFV_CONVERT_PARAM* task, int* taskId, ConvertProgressCallback callback, void* user);
    // 10013 for an id of 0 or less; otherwise 0, known or not, once the converter has stopped the
    // task. A stop under way on another thread is waited for up to 2 s (not from inside a report):
    // VMS_TASK_BUSY when it still runs then.
    int Stop(int taskId);
    // Stops every task and cleans the converter up (shutdown).
    void ClearAll();
    size_t TaskCount();

private:
    struct Task {
        ZVFV_HANDLE handle = 0;
        ConvertProgressCallback callback = nullptr;
        void* user = nullptr;
        bool stopping = false;  // a stop is under way: listed until the converter has stopped it
    };
    static int OnConvertProgress(ZVFV_HANDLE task, int percent, int error, void* user);
    int NextTaskIdLocked();

    void* m_module = nullptr;
    ZVFV_InitFn m_init = nullptr;
    ZVFV_CleanUpFn m_cleanUp = nullptr;
    ZVFV_GetSupportFormatFn m_getSupportFormat = nullptr;
    ZVFV_StartFn m_start = nullptr;
    ZVFV_StopFn m_stop = nullptr;
    bool m_initialised = false;
    bool m_resolved = false;
    std::mutex m_lock;
    std::map<int, Task> m_tasks;
    std::condition_variable m_stopDone;  // a stopping task left the list
    int m_lastTaskId = 0;
};

}  // namespace VMSCLIENT
