#pragma once
// CMainControl: the process singleton behind Monidesk's exports: start-up and shutdown in their
// fixed order, the platform login with its background retry, the relay of the client SDK's seven
// callbacks, and the control operations that need no window.
#include <atomic>
#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Vmsclient/ROZediv_SDK.h"
#include "ZVAfx.h"

#include "GuiThreadQueue.h"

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

// One call of an export: a frame of the library on the calling thread, open when the library is
// up (not before ZV_Init, not while a shutdown or clean-up runs, not after ZV_UnInit). Off the GUI
// thread an open gate keeps the library's objects from being freed until it closes.
class CExportGate {
public:
    CExportGate();
    ~CExportGate();
    CExportGate(const CExportGate&) = delete;
    CExportGate& operator=(const CExportGate&) = delete;
    explicit operator bool() const { return m_bOpen; }
    // fn on the GUI thread: at once there; from any other thread handed over and waited for
    // (kGuiCallBoundMs to be taken): MD_GUI_THREAD_BUSY when the GUI thread did not take it in time
    // (fn then never ran), MD_NOT_INITIALISED when the library ended meanwhile.
    int OnGui(const std::function<int()>& fn);

private:
    void Release();

    CLibraryFrame m_frame;
    bool m_bOpen = false;
    bool m_bCounted = false;
    std::shared_ptr<CGuiThreadQueue> m_pGui;
};

class CMainControl {
public:
    // Null before the first start-up and once a shutdown has ended.
    static CMainControl* GetInstance();
    // ZV_Init: makes the singleton when none exists, then Init(mode); off the GUI thread of a
    // running library, handed to it. 20000 while a shutdown or clean-up runs.
    static int StartUp(int mode);
    // ZV_UnInit, on the GUI thread: UnInit, then the singleton goes once nothing of it is on the
    // stack; 20000 without one. Shutdown is a state: a shutdown or clean-up asked while one runs
    // (from a notification it sends, or from another thread) returns 0 at once.
    static int ShutDown();
    // ZV_CleanUp, on the GUI thread: the clean-up sequence on the singleton; 20000 without one,
    // 0 at once while a shutdown or clean-up runs.
    static int CleanUpInstance();
    // The GUI thread's queue of the running library; null when it is not up.
    static std::shared_ptr<CGuiThreadQueue> GuiQueue();
    // Whether ZV_Init has run and no shutdown or clean-up runs.
    static bool IsUp();
    // The work of a shutdown and of a clean-up once the library is ending; 0.
    int EndShutDown();
    int EndCleanUp();
    // The part of an end that waits for no other thread, done at once when the rest must wait for
    // the call of another thread it was asked in: the calls still waiting for the GUI thread answer
    // 20000, the library's modal dialogs end and its windows are released.
    void EndWindows();

    CMainControl();
    // Deletes the registry and the module manager; UnInit has ended their work.
    virtual ~CMainControl();
    CMainControl(const CMainControl&) = delete;
    CMainControl& operator=(const CMainControl&) = delete;

    // The voice-capture result (0, or 1 without the capture library).
    int Init(int mode);
    // Saves the settings and ends everything: threads, windows, the client SDK; the objects stay
    // for the destructor.
    int UnInit();
    // Retry stop, windows, module manager, scenario and download clean-up; the objects stay.
    void CleanUp();
    int InitExceptionalEvent();

    // ---- login ----
    // 0, or 10009 after any failure (the background retry then runs). One login at a time: one
    // asked while another runs answers MD_LOGIN_IN_PROGRESS at once. It waits for no other
    // thread: a retry under way is given up, not joined.
    int Login(const char* server, int port, const char* user, const char* password, int loginType);
    // Ends the retry: its wait ends at once and an attempt under way changes nothing. Never waits.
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
    // The retry controller's state, shared with its thread.
    struct SRetryControl {
        std::mutex lock;
        std::condition_variable wake;
        uint64_t generation = 0;  // advanced by every start and stop
        bool pending = false;
        bool quit = false;   // while the thread is being ended
        bool ended = false;  // the controller has returned
    };

    void StartLoginAgain();
    void RetryController(std::shared_ptr<SRetryControl> ctl);
    void RetryLogins(uint64_t generation);
    bool RetryCancelled(uint64_t generation);
    // Ends the controller and joins it (bounded), unless called on it; after the client SDK's end,
    // which ends an attempt under way.
    void EndRetryThread();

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

    // One login at a time.
    std::mutex m_loginLock;
    bool m_bLoginBusy = false;

    // The login-retry thread.
    std::shared_ptr<SRetryControl> m_pRetry = std::make_shared<SRetryControl>();
    std::thread m_retryThread;  // under m_pRetry->lock
    // Set by that thread as it leaves: a thread left to end alone is joined once it is (ZVLeaveThread).
    std::shared_ptr<std::atomic<bool>> m_retryDone;  // under m_pRetry->lock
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
