#pragma once
// Side libraries and the local database as the client core's exports reach them. The loaders
// come with the module host; until then every library reports itself missing.
#include "ROZediv_SDK.h"

class CConvertTaskMap {
public:
    int Start(const ConvertTaskInfo* task, int* taskId, ConvertProgressCallback callback, void* user);
    int Stop(int taskId);
    void ClearAll() {}
};

class CDBStorage {
public:
    bool IsOpen() const { return m_open; }
    int DeleteRecordRow(const char* fileName);

private:
    bool m_open = false;
};
CDBStorage* GetDBStorage();

class CDeviceSDK {};

int RunEnhancer(const char* inputPath, const char* outputPath, int x, int y, int width, int height,
                int algorithmType);
int RunEnhancerEx(const char* inputPath, const char* outputPath, int x, int y, int width, int height,
                  int algorithmType, const ClarifixExParam* param);
int StartDeviceVoiceTalk(int* talkHandle, const char* address, int port, const char* user, const char* password,
                         int deviceType);
int StopDeviceVoiceTalk(int talkHandle);
