#include "modules/ModuleHost.h"

#include "SdkUtil.h"
#include "VmsclientError.h"

int CConvertTaskMap::Start(const ConvertTaskInfo* task, int*, ConvertProgressCallback, void*) {
    if (!task || IsEmptyString(task->szSourceFile) || IsEmptyString(task->szTargetFile)) return VMS_BAD_ARGUMENT;
    return VMS_NOT_INITIALISED;  // converter library not loaded
}

int CConvertTaskMap::Stop(int taskId) { return taskId <= 0 ? VMS_BAD_ARGUMENT : 0; }

int CDBStorage::DeleteRecordRow(const char*) { return VMS_NOT_INITIALISED; }

CDBStorage* GetDBStorage() {
    static CDBStorage* db = new CDBStorage;
    return db;
}

int RunEnhancer(const char*, const char*, int, int, int, int, int) { return VMS_NOT_INITIALISED; }
int RunEnhancerEx(const char*, const char*, int, int, int, int, int, const ClarifixExParam*) {
    return VMS_NOT_INITIALISED;
}
int StartDeviceVoiceTalk(int*, const char* address, int, const char*, const char*, int) {
    if (IsEmptyString(address)) return VMS_BAD_ARGUMENT;
    return VMS_NOT_INITIALISED;
}
int StopDeviceVoiceTalk(int) { return 0; }
