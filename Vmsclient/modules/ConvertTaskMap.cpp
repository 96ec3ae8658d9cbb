#include "modules/ConvertTaskMap.h"

#include "SdkLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "modules/ModuleLoad.h"
#include "records/RecordingRegistry.h"

#include <chrono>
#include <map>
#include <sys/stat.h>
#include <algorithm>
#include <vector>

namespace VMSCLIENT {

namespace {
// The target of each running conversion, held from its start until its end is reported or it is
// stopped, so that no recording, download or cut makes that file meanwhile. Guarded by the task
// map's lock.
std::map<ZVFV_HANDLE, RecordingTargetClaim>& TargetClaims() {
    static auto* m = new std::map<ZVFV_HANDLE, RecordingTargetClaim>;  // outlives static destruction
    return *m;
}

// How long a stop waits for another stop of the same task, or the end for a host's stop.
constexpr auto kSecondStopWait = std::chrono::milliseconds(2000);

// Set while a report runs in the host's callback: a stop from there does not wait for a stop that
// may be waiting for this very report.
thread_local bool t_inReport = false;
}  // namespace

int MapConverterError(int code) {
    switch (code) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return VMS_BAD_ARGUMENT;
        case 3:
            return VMS_CONVERT_SOURCE_BAD;
        case 4:
            return VMS_FILE_WRITE_FAILED;
        case 5:
            return VMS_CONVERT_WRITE_FAILED;
        case 6:
            return VMS_CONVERT_UNSUPPORTED;
        default:
            WriteSdkLog(4, AcpText("操作转码库失败，返回值未定义:") + std::to_string(code));
            return 2;
    }
}

int CConvertTaskMap::LoadConverterLibrary(const std::string& moduleFolder) {
    if (m_initialised) return 0;
    if (!m_resolved) {
        const std::string folder = ModuleFolderOr(moduleFolder) + "convert_sdk/";
        struct stat st {};
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            WriteSdkLog(3, AcpText("未加载格式转换库"));
            return 1;
        }
        std::string error;
        if (!m_module) m_module = OpenModule(folder + "libRecaster.so", error);
        if (!m_module) {
            WriteSdkLog(4, AcpText("加载转码库失败，错误码:") + error);
            return 1;
        }
        const struct {
            const char* name;
            void** slot;
        } entries[] = {{"ZVFV_Init", reinterpret_cast<void**>(&m_init)},
                       {"ZVFV_CleanUp", reinterpret_cast<void**>(&m_cleanUp)},
                       {"ZVFV_GetSupportFormat", reinterpret_cast<void**>(&m_getSupportFormat)},
                       {"ZVFV_Start", reinterpret_cast<void**>(&m_start)},
                       {"ZVFV_Stop", reinterpret_cast<void**>(&m_stop)}};
        for (const auto& e : entries) {
            *e.slot = FindEntry(m_module, e.name, error);
            if (!*e.slot) {
                WriteSdkLog(4, AcpText("加载转码库") + e.name + AcpText("失败，错误码:") + error);
                return 1;
            }
        }
        m_resolved = true;
    }
    const int ret = MapConverterError(m_init());
    if (ret != 0) {
        WriteSdkLog(4, AcpText("初始化转码库失败，错误码:") + std::to_string(ret));
        return ret;
    }
    WriteSdkLog(2, AcpText("初始化转码库成功"));
    m_initialised = true;
    return 0;
}

int CConvertTaskMap::NextTaskIdLocked() {
    // Ids run 1..1001 and wrap; an id still held by a running task is skipped so that its
    // converter task stays reachable for Stop.
    for (int tries = 0; tries < kMaxTaskId; ++tries) {
        m_lastTaskId = m_lastTaskId < kMaxTaskId ? m_lastTaskId + 1 : 1;
        if (!m_tasks.count(m_lastTaskId)) return m_lastTaskId;
    }
    return 0;
}

int CConvertTaskMap::Start(const ZVFV_CONVERT_PARAM* task, int* taskId, ConvertProgressCallback callback,
                           void* user) {
    if (!task || IsEmptyString(task->source) || IsEmptyString(task->target))
        return VMS_BAD_ARGUMENT;
    ZVFV_HANDLE handle = 0;
    ZVFV_StopFn stop = nullptr;
    int ret;
    {
        // Held across ZVFV_Start so that early progress waits until the task is listed.
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_initialised || !m_start) return VMS_NOT_INITIALISED;
        // A file another running writer of this process makes is not converted into.
        RecordingTargetClaim claim;
        if (!claim.Claim(task->target)) {
            WriteSdkLog(4, AcpText("转码目标正在被写入:") + task->target);
            return VMS_RECORD_TARGET_BUSY;
        }
        const ZVFV_CONVERT_PARAM copy = *task;
        ret = MapConverterError(m_start(&copy, &CConvertTaskMap::OnConvertProgress, this, &handle));
        if (ret != 0) return ret;
        const int id = NextTaskIdLocked();
        if (id != 0) {
            m_tasks[id] = Task{handle, callback, user};
            TargetClaims()[handle] = std::move(claim);
            if (taskId) *taskId = id;
            return 0;
        }
        stop = m_stop;  // all 1001 ids are running: the new task cannot be named
    }
    WriteSdkLog(4, AcpText("转码任务已满,任务数:") + std::to_string(kMaxTaskId));
    if (stop && handle) stop(handle);
    return 2;
}

int CConvertTaskMap::OnConvertProgress(ZVFV_HANDLE task, int percent, int error, void* user) {
    auto* self = static_cast<CConvertTaskMap*>(user);
    if (!self) return 0;
    int id = 0;
    ConvertProgressCallback callback = nullptr;
    void* callbackUser = nullptr;
    {
        std::lock_guard<std::mutex> g(self->m_lock);
        for (const auto& [taskId, t] : self->m_tasks) {
            if (t.handle == task) {
                // Nothing more reaches the host once its stop began.
                if (t.stopping) break;
                id = taskId;
                callback = t.callback;
                callbackUser = t.user;
                break;
            }
        }
        // Reported at its end, after the converter made or dropped its target.
        if (percent >= 100 || error != 0) TargetClaims().erase(task);
    }
    // Called without the lock: the callback may stop this or any other task.
    if (callback) {
        const bool outer = t_inReport;
        t_inReport = true;
        callback(id, error < 0 ? -1 : percent, error, callbackUser);
        t_inReport = outer;
    }
    return 0;
}

int CConvertTaskMap::Stop(int taskId) {
    if (taskId <= 0) return VMS_BAD_ARGUMENT;
    ZVFV_HANDLE handle = 0;
    ZVFV_StopFn stop = nullptr;
    {
        std::unique_lock<std::mutex> g(m_lock);
        auto it = m_tasks.find(taskId);
        if (it == m_tasks.end()) return 0;
        handle = it->second.handle;
        if (it->second.stopping) {
            // Another stop is under way: done once the task has left the list. That stop may wait
            // for a report the host forwards to this thread, so the wait has a bound.
            const auto gone = [&] {
                auto t = m_tasks.find(taskId);
                return t == m_tasks.end() || t->second.handle != handle;
            };
            if (!t_inReport) m_stopDone.wait_for(g, kSecondStopWait, gone);
            return gone() ? 0 : VMS_TASK_BUSY;
        }
        it->second.stopping = true;
        if (m_initialised) stop = m_stop;
    }
    if (stop && handle) MapConverterError(stop(handle));
    {
        // The converter has made or dropped the target: it is free to other writers from here.
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_tasks.find(taskId);
        if (it != m_tasks.end() && it->second.handle == handle) m_tasks.erase(it);
        TargetClaims().erase(handle);
    }
    m_stopDone.notify_all();
    return 0;
}

void CConvertTaskMap::ClearAll() {
    std::vector<ZVFV_HANDLE> handles;
    ZVFV_StopFn stop = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Listed, and stopping, until the converter has stopped them: a host's stop meanwhile
        // waits for this one.
        for (auto& [id, t] : m_tasks) {
            if (t.stopping) continue;  // a host's stop under way ends it
            t.stopping = true;
            if (t.handle) handles.push_back(t.handle);
        }
        if (m_initialised) stop = m_stop;
    }
    // Stopping waits for the converter's thread, which may be waiting for the lock in a relay.
    if (stop) {
        for (ZVFV_HANDLE h : handles) MapConverterError(stop(h));
    }
    {
        std::unique_lock<std::mutex> g(m_lock);
        // Those a host's stop ends, within a bound: that stop may wait for a report the host
        // forwards to this thread.
        if (!t_inReport)
            m_stopDone.wait_for(g, kSecondStopWait, [&] {
                for (const auto& [id, t] : m_tasks)
                    if (t.stopping && std::find(handles.begin(), handles.end(), t.handle) == handles.end())
                        return false;
                return true;
            });
        for (const auto& [id, t] : m_tasks) TargetClaims().erase(t.handle);
        m_tasks.clear();
    }
    m_stopDone.notify_all();
    if (m_cleanUp) {
        m_initialised = false;
        MapConverterError(m_cleanUp());
    }
}

size_t CConvertTaskMap::TaskCount() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_tasks.size();
}

}  // namespace VMSCLIENT
