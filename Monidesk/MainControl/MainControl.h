#pragma once
// CMainControl: the process singleton behind Monidesk's exports: start-up and shutdown in their
// fixed order, the platform login with its background retry, the relay of the client SDK's seven
// callbacks, and the control operations that need no window.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Vmsclient/ROZediv_SDK.h"
#include "ZVAfx.h"

class CVideoWndMgt;
class CZVMoudleMgt;
class CQCaptureAudioMgt;

// The link to the platform: 4 no login yet, 3 logged in, 0 lost, 1 back (relogin wanted).
extern std::atomic<int> g_nConnectState;

// The host's PTZ notice: (login handle, platform result code, node id text lent for the call, user).
typedef void (*HostPTZCallBack)(void* loginHandle, int result, const char* nodeId, void* user);
// The device-tree JSON for the host: (json, length with the terminator, user).
typedef void (*TreeNodeInfoCallBack)(const char* json, int length, void* user);

// The size of one slice-picture record of the client SDK: index, time stamp, path[260].
struct SSliceImgRecord {
    int32_t index;
    uint32_t timeStamp;
    char path[260];
};
static_assert(sizeof(SSliceImgRecord) == 268);

class CMainControl {
public:
    // Null before the first start-up and after shutdown.
    static CMainControl* GetInstance();
    // ZV_Init: makes the singleton when none exists, then Init(mode).
    static int StartUp(int mode);
    // ZV_UnInit: UnInit, then the singleton goes; 20000 without one.
    static int ShutDown();
    // ZV_CleanUp: the clean-up sequence on the singleton; 20000 without one.
    static int CleanUpInstance();

    CMainControl();
    virtual ~CMainControl();
    CMainControl(const CMainControl&) = delete;
    CMainControl& operator=(const CMainControl&) = delete;

    // The voice-capture result (0, or 1 without the capture library).
    int Init(int mode);
    int UnInit();
    // Retry stop, windows, module manager, scenario and download clean-up; the objects stay.
    void CleanUp();
    int InitExceptionalEvent();

    // ---- login ----
    // 0, or 10009 after any failure (the background retry then runs).
    int Login(const char* server, int port, const char* user, const char* password, int loginType);
    int StopLoginAgain();
    void OnLoginSuccess();
    void StartRelogin();
    std::string GetUserName();

    // ---- control operations ----
    // 0, or 2 for a null callback.
    int GetTreeNodeInfo(TreeNodeInfoCallBack callback, void* user);
    int Live_PollingOperateDynamic(int windowId, const char* json);
    int PTZControl(const char* nodeId, int action, int command, int speed, const char* name);
    // Always leaves a malloc'd JSON text in *out; the SDK's result.
    int GetSliceImgByPage(int first, int pageSize, int third, char** out);
    int ClarifixEx(const char* inputPath, const char* outputPath, int x, int y, int height, int width,
                   const JYR_IET_PARAM& param);
    void SetPTZCtrlNotify(HostPTZCallBack callback, void* user);
    void GetPTZCtrlNotify(HostPTZCallBack* callback, void** user);

    CVideoWndMgt* GetVideoWndMgt() { return m_pVideoWndMgt; }
    CZVMoudleMgt* GetMoudleMgt() { return m_pMoudleMgt; }
    CQCaptureAudioMgt* GetCaptureAudioMgt() { return m_pCaptureAudioMgt; }
    const std::string& GetIniPath() const { return m_strIniPath; }

private:
    void StartLoginAgain();

    std::mutex m_ptzLock;
    HostPTZCallBack m_pPTZCallBack = nullptr;
    void* m_pPTZUser = nullptr;
    CVideoWndMgt* m_pVideoWndMgt = nullptr;
    CZVMoudleMgt* m_pMoudleMgt = nullptr;
    bool m_bInit = false;
    CQCaptureAudioMgt* m_pCaptureAudioMgt = nullptr;
    std::mutex m_credLock;
    std::string m_strServer;
    std::string m_strUser;
    std::string m_strPassword;
    int m_nPort = 0;
    std::string m_strIniPath;

    // The login-retry thread.
    std::mutex m_retryLock;
    std::condition_variable m_retryWake;
    std::thread m_retryThread;
    bool m_bRetryQuit = false;
};

// The client SDK's callbacks, registered with the CMainControl as user value.
void gNetEventNotify(void* loginHandle, int event, void* user);
void gExceptionEventNotify(int stream, int source, int code, VmsWindowHandle window, void* user);
void gSrvEventNotify(void* loginHandle, int event, const char* param, void* user);
void gDeviceLockStatusNotify(void* loginHandle, const NodeRecord* node, const struct DeviceLockInfo* info,
                             void* user);
void gMatrixDataSynNotify(void* loginHandle, const MatrixSynInfo* info, int operType, int sysId, int screenId,
                          void* user);
void gMatrixStatusSynNotify(void* loginHandle, const MatrixSynInfo* info, int sysId, void* user);
void gPTZCtrlNotifyCallbackFunction(void* loginHandle, int result, NodeRecord node, void* user);
// The local players' progress, registered once for every playback window.
void gLocalPlayProgress(VmsWindowHandle window, int progress, void* user);

// Whether the message filter hands msg to the video windows: key-down of Shift, Esc and the four
// plus and minus keys, key-up of Shift and those four, mouse move and the left button.
bool IsBroadcastInput(const MSG& msg);

// The library's application object: its message filter relays the host's keys and mouse to the
// video windows and never consumes a message.
class CMonideskApp : public CWinApp {
public:
    BOOL PreTranslateMessage(MSG* pMsg) override;
};
CMonideskApp& MonideskApp();
