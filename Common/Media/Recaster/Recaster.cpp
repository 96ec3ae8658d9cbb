// The exports: library start and clean-up, the conversion tasks and direct use of one reader or
// one writer.
#include "Recaster.h"

#include "CConvertTask.h"
#include "CIFileReader.h"
#include "NamedLogFront.h"
#include "RecasterLog.h"
#include "ZVWin32Module.h"
#include "ZVWin32Path.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>

namespace {

// "log" beside the library: the host's working directory is not ours to write into. Below the
// user's data folder when the library's folder cannot be written (a system install), "" (no file
// log) when neither can.
std::string LogFolder() {
    const std::string folder = ZVGetModuleFolder(reinterpret_cast<const void*>(&LogFolder));
    return ZVLogFolder(folder.empty() ? "." : folder, "log");
}
constexpr int kReleasedThreadWaitMs = 30000;

std::mutex startLock;
bool started = false;
bool loggerOpen = false;

int Start(bool announce) {
    std::lock_guard<std::mutex> g(startLock);
    if (started) return ZVFV_OK;
    LogInit(LogFolder().c_str());
    loggerOpen = true;
    started = true;
    if (announce) ConvertLog("sdk init success.", LOG_INFO);
    return ZVFV_OK;
}

void FreeTask(CConvertTask* task, bool log) {
    delete task;
    if (log) ConvertLog("ZVFV_Stop(): convert stop.", LOG_INFO);
}

// From inside a callback, of this reader or another's: the reader's own thread deletes it once its
// loop has returned. Joining it here could wait for ever on a callback that is stopping us.
bool LeaveToReadThread(CIFileReader* reader, std::function<void()> then) {
    if (!reader->OnReadThread() && !CIFileReader::OnAnyReadThread()) return false;
    reader->ReleaseFromReadThread(std::move(then));
    return true;
}

// Stops and deletes the reader; from inside a callback the deletion waits for its thread.
void CloseReader(CIFileReader* reader) {
    if (LeaveToReadThread(reader, [reader] { delete reader; })) return;
    reader->StopRead();
    delete reader;
}

}  // namespace

extern "C" {

int ZVFV_InitSDK(void) {
    return Start(false);
}

int ZVFV_Init(void) {
    return Start(true);
}

int ZVFV_CleanUp(void) {
    // Readers ended from their own callbacks finish on their threads first. One that has not
    // ended still runs and logs: the library stays as it is, and a later clean-up waits again.
    if (!CIFileReader::WaitReleasedThreads(kReleasedThreadWaitMs)) {
        ConvertLog("clean up: a reader thread has not ended, the library stays open", LOG_ERROR);
        return ZVFV_E_RUNNING;
    }
    std::lock_guard<std::mutex> g(startLock);
    if (started && loggerOpen) LogClose();
    started = false;
    loggerOpen = false;
    return ZVFV_OK;
}

int ZVFV_CleanUpSDK(void) {
    return ZVFV_CleanUp();
}

int ZVFV_GetSupportFormat(ZVFV_FORMAT_LIST* list, bool) {
    if (!list) return ZVFV_E_FAIL;
    memset(list, 0, sizeof *list);
    list->count = 2;
    strcpy(list->names[0], "avi");
    strcpy(list->names[1], "qrf");
    return ZVFV_OK;
}

int ZVFV_ReadOpen(const char* path, ZVFV_ReadFrameCallback callback, void* user, CIFileReader** out) {
    ConvertLog(std::string("ZVFV_ReadOpen(), Source file: ") + (path ? path : ""), LOG_INFO);
    if (!out) return ZVFV_E_FAIL;
    if (path && !PathFits(path)) {
        ConvertLog("path too long, the most is " + std::to_string(ZVFV_MAX_PATH - 1) + " characters",
                   LOG_ERROR);
        *out = nullptr;
        return ZVFV_E_PATH;
    }
    const int kind = GetFileKindByExt(path);
    if (kind == FILE_KIND_NONE) {
        *out = nullptr;
        ConvertLog(std::string("Source file format is not Support! Source file : ") + (path ? path : ""),
                   LOG_ERROR);
        return ZVFV_E_UNSUPPORTED;
    }
    CIFileReader* reader = CreateFileReader(kind);
    if (!reader) {
        ConvertLogMemory();
        return ZVFV_E_FAIL;
    }
    reader->SetCallback(callback, user);
    const int rc = reader->StartRead(path, nullptr);
    if (rc != ZVFV_OK) {
        ConvertLog(std::string("StartRead() failFile: ") + path, LOG_ERROR);
        delete reader;
        *out = nullptr;
        return rc;
    }
    *out = reader;
    return ZVFV_OK;
}

int ZVFV_ReadClose(CIFileReader* reader) {
    ConvertLog("ZVFV_ReadClose()", LOG_INFO);
    if (!reader) {
        ConvertLog("ReadClose() fail.read handle is NULL", LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    CloseReader(reader);
    return ZVFV_OK;
}

int ZVFV_WriteOpen(const char* path, int codecId, CIFileReader** out) {
    ConvertLog(std::string("ZVFV_WriteOpen(), Target file: ") + (path ? path : ""), LOG_INFO);
    if (!out) return ZVFV_E_FAIL;
    if (!PathFits(path) || !MakeTargetFolder(path)) {
        ConvertLog(std::string("path error,path: ") + (path ? path : ""), LOG_ERROR);
        return ZVFV_E_PATH;
    }
    const int kind = WriterKindForCodec(codecId);
    if (kind == FILE_KIND_NONE) {
        ConvertLog(std::string("Target file data type is not support! Target file: ") + path, LOG_ERROR);
        return ZVFV_E_UNSUPPORTED;
    }
    CIFileReader* writer = CreateFileReader(kind);
    if (!writer) {
        ConvertLogMemory();
        return ZVFV_E_NO_MEMORY;
    }
    const int rc = writer->CreateTargetFile(path);
    if (rc != ZVFV_OK) {
        ConvertLog("CreateTargetFile() fail!", LOG_ERROR);
        delete writer;
        *out = nullptr;
        return rc;
    }
    *out = writer;
    return ZVFV_OK;
}

int ZVFV_WriteInput(CIFileReader* writer, unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!data || length <= 0 || !info) return ZVFV_OK;
    if (!writer) {
        ConvertLog("ZVFV_WriteInput() fail,write handle is NULL", LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    return writer->WriteFrame(data, length, info);
}

int ZVFV_WriteClose(CIFileReader* writer) {
    ConvertLog("ZVFV_WriteClose()", LOG_INFO);
    if (!writer) {
        ConvertLog("ZVFV_WriteClose() fail,write handle is NULL", LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    const int rc = writer->CloseTarget();
    delete writer;
    return rc;
}

int ZVFV_Start(const ZVFV_CONVERT_PARAM* param, ZVFV_ProgressCallback progress, void* user,
               CConvertTask** out) {
    ConvertLog(std::string("convert param, source: ") + (param && param->source ? param->source : "") +
                   ", target: " + (param && param->target ? param->target : ""),
               LOG_INFO);
    if (!out) return ZVFV_E_FAIL;
    auto* task = new (std::nothrow) CConvertTask;
    if (!task) {
        ConvertLog("ZVFV_Start: Create convert fail.", LOG_ERROR);
        return ZVFV_E_NO_MEMORY;
    }
    int rc = task->SetParam(param);
    if (rc == ZVFV_OK) rc = task->Prepare();
    if (rc != ZVFV_OK) {
        ConvertLog("ZVFV_Start: convert init fail.", LOG_ERROR);
        FreeTask(task, false);
        return rc;
    }
    rc = task->Start(progress, user);
    if (rc != ZVFV_OK) {
        ConvertLog("ZVFV_Start: convert start fail.", LOG_ERROR);
        FreeTask(task, false);
        return rc;
    }
    *out = task;
    return ZVFV_OK;
}

int ZVFV_Stop(CConvertTask* task) {
    if (!task) return ZVFV_OK;
    CIFileReader* reader = task->Reader();
    // From a progress callback (its own or another task's): the task ends on its reader's thread.
    if (reader && LeaveToReadThread(reader, [task] { FreeTask(task, true); })) return ZVFV_OK;
    FreeTask(task, true);
    return ZVFV_OK;
}

}  // extern "C"
