// Monidesk's exports: each a thin frame around one call into the registry, the control
// singleton, the client SDK wrapper or the client SDK itself. On Linux there is no module state
// to switch. The record and wall views are not in this build: the exports that only they answer
// reply as a registry without such a window does (20001).
#include "Exports/MonideskApi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "MonideskError.h"
#include "PlatformAsk.h"
#include "VideoSDKMgt/PaneOpening.h"
#include "VideoWndMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "Vmsclient/VmsclientInternal.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVLiveMoudle/CircleGroup/CircleSchemaDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
#include "ZVCaptureAudio/QCaptureAudioMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVMatrixMoudle/MatrixScenario/MatrixScenarioMgt.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/LibraryModal.h"

using ZV_Matrix_Moudle::CMatrixMainDlg;

namespace {

CVideoWndMgt* Registry() {
    CMainControl* control = CMainControl::GetInstance();
    return control ? control->GetVideoWndMgt() : nullptr;
}

CRecordDownloadMgt* Downloads() {
    return CRecordDownloadMgt::GetInstance();
}

CVideoSDKMgt* Sdk() {
    return CVideoSDKMgt::GetInstance();
}

// The live request of the two request exports; the texts are read during the call only.
ZV_Live_Moudle::SLiveVideoReq LiveRequest(int streamType, const char* nodeId, int index, int reqType,
                                          const char* chnAbility, const char* arAbility, int nodeAttr) {
    ZV_Live_Moudle::SLiveVideoReq req;
    req.reqType = reqType;
    req.index = index;
    req.nodeId = nodeId ? nodeId : "";
    req.streamType = streamType;
    req.chnAbility = chnAbility;
    req.arAbility = arAbility;
    req.nodeAttr = nodeAttr;
    return req;
}

// What the answer of a request that asks the platform from a host thread is.
enum class EAfterPlatform {
    Applies,  // the window's second step (the video plays with the answer); 20000 once the library ended
    Follows,  // the platform's, which acted; the second step only updates the window's state
    Answers,  // the platform's; no second step
};

// A window request that needs the platform. On the GUI thread all of it runs there, the platform's
// answer too. From a host thread the GUI thread is not kept waiting on the network: onWindow's
// first step sees what the request needs and answers MD_ASKS_PLATFORM, changing nothing; the
// platform is asked here (fetch); onWindow's second step then applies the answer. A window closed
// or a library ended meanwhile had nothing changed yet.
int AskPlatformOffGui(CExportGate& gate, bool& elsewhere, const std::function<int()>& onWindow,
                      const std::function<int()>& fetch, EAfterPlatform after = EAfterPlatform::Applies) {
    const std::shared_ptr<CGuiThreadQueue> gui = CMainControl::GuiQueue();
    elsewhere = gui && !gui->OnGuiThread();
    const int rc = gate.OnGui(onWindow);
    if (rc != MD_ASKS_PLATFORM) return rc;
    int fetched;
    {
        CExportGate asking;
        if (!asking) return MD_NOT_INITIALISED;
        fetched = fetch();
    }
    if (after == EAfterPlatform::Answers) return fetched;
    CExportGate again;
    if (!again) return after == EAfterPlatform::Follows ? fetched : MD_NOT_INITIALISED;
    const int applied = again.OnGui(onWindow);
    return after == EAfterPlatform::Follows ? fetched : applied;
}

int AskPlatformOffGui(CExportGate& gate, SPlatformAsk& ask, const std::function<int()>& onWindow,
                      EAfterPlatform after = EAfterPlatform::Applies) {
    return AskPlatformOffGui(
        gate, ask.elsewhere, onWindow,
        [&ask] {
            ask.fetched = true;
            return ask.rc = ask.fetch ? ask.fetch() : MD_OK;
        },
        after);
}

// As above for a request that may ask the platform several times: each answer goes back to the GUI
// thread, whose step may leave the next question in ask.fetch.
int AskPlatformInRounds(CExportGate& gate, SPlatformAsk& ask, const std::function<int()>& onWindow) {
    const std::shared_ptr<CGuiThreadQueue> gui = CMainControl::GuiQueue();
    ask.elsewhere = gui && !gui->OnGuiThread();
    int rc = gate.OnGui(onWindow);
    while (rc == MD_ASKS_PLATFORM) {
        {
            CExportGate asking;
            if (!asking) return MD_NOT_INITIALISED;
            std::function<int()> fetch = std::move(ask.fetch);
            ask.fetch = nullptr;
            ask.rc = fetch ? fetch() : MD_OK;
            ask.fetched = true;
        }
        if (ask.open) {
            std::function<int()> open = std::move(ask.open);
            ask.open = nullptr;
            if (!CMainControl::IsUp()) return MD_NOT_INITIALISED;
            if (ask.rc == MD_OK) ask.rc = open();
        }
        CExportGate again;
        if (!again) return MD_NOT_INITIALISED;
        rc = again.OnGui(onWindow);
    }
    // The last step found the GUI thread busy and the pane stopped wanting the stream opened here: the
    // pane was given another video meanwhile (the GUI thread may be opening it now), which stands.
    if (rc == MD_GUI_THREAD_BUSY && ask.opening && !ask.opening->Wants(ask.openTicket)) rc = MD_PANE_TAKEN;
    if (ask.undo) {
        // No step took what the platform granted: it is given back here.
        CExportGate undoing;
        if (undoing) ask.undo();
        ask.undo = nullptr;
    }
    return rc;
}

// A request on the wall main dialog, the platform asked in rounds as above.
int WallRequest(CExportGate& gate, const std::function<int(CMatrixMainDlg&, SPlatformAsk&)>& onWall) {
    SPlatformAsk ask;
    const int rc = AskPlatformInRounds(gate, ask, [&]() -> int {
        CVideoWndMgt* registry = Registry();
        return registry ? registry->WithMatrixMain([&](CMatrixMainDlg& m) { return onWall(m, ask); })
                        : MD_WND_NOT_FOUND;
    });
    // The GUI thread did not take the step after the wall answered a command of the window in time:
    // the wall's answer is left to it for when it next pumps, so that the window ends the command
    // and follows the wall's notices again. So is a client video whose stream was given back.
    if (rc == MD_GUI_THREAD_BUSY && ask.fetched && ask.settleUntaken) {
        if (const std::shared_ptr<CGuiThreadQueue> gui = CMainControl::GuiQueue()) {
            // What the step looks at, without what refers to this thread's frame.
            auto untaken = std::make_shared<SPlatformAsk>(ask);
            untaken->fetch = nullptr;
            untaken->open = nullptr;
            untaken->undo = nullptr;
            gui->Run([untaken] {
                if (!CMainControl::IsUp()) return;
                if (CVideoWndMgt* registry = Registry())
                    registry->WithMatrixMain([&](CMatrixMainDlg& m) {
                        m.SettleUntakenCommand(*untaken);
                        return 0;
                    });
            });
        }
    }
    return rc;
}

// A live request on a window, the platform asked as above. The stream is opened here too (a relay
// may be slow to answer); the window then takes it in a last step.
int LiveRequestOnWindow(CExportGate& gate, int windowId, ZV_Live_Moudle::SLiveVideoReq req) {
    const auto onWindow = [&]() -> int {
        CVideoWndMgt* registry = Registry();
        return registry ? registry->Live_ReqVideo(windowId, req) : MD_WND_NOT_FOUND;
    };
    const int rc = AskPlatformOffGui(gate, req.fetchElsewhere, onWindow, [&] {
        ZV_Live_Moudle::FetchLiveStream(req);
        return req.fetchRc;
    });
    if (rc != MD_OPENS_ELSEWHERE) return rc;
    // Not held up by a gate: the library's end does not wait for the open. A library ending
    // meanwhile closed the pane: the open then opens nothing, or closes its stream.
    if (!CMainControl::IsUp()) return MD_NOT_INITIALISED;
    ZV_Live_Moudle::OpenLiveStream(req);
    CExportGate taking;
    if (!taking) return MD_NOT_INITIALISED;
    bool taken = false;
    const int rc2 = taking.OnGui([&] {
        taken = true;
        return onWindow();
    });
    if (taken) return rc2;
    // The GUI thread did not take the last step in time, but the pane already waits for this
    // stream: the step is left to it for when it next pumps (the pane's ticket still decides), and
    // the request answers as its open did.
    if (const std::shared_ptr<CGuiThreadQueue> gui = CMainControl::GuiQueue()) {
        gui->Run([windowId, late = std::make_shared<ZV_Live_Moudle::SLiveVideoReq>(req)] {
            if (!CMainControl::IsUp()) return;
            if (CVideoWndMgt* registry = Registry()) registry->Live_ReqVideo(windowId, *late);
        });
    }
    return req.openRc;
}

// A playback start on the record window with that id, the platform asked in rounds as above: the
// recording's address, then the stream's open (a relay may be slow to answer), both on this thread;
// the window takes the stream in a last step.
int ReplayOnWindow(CExportGate& gate, int windowId,
                   const std::function<int(CRecordPlaybackDlg&, SPlatformAsk*)>& start) {
    SPlatformAsk ask;
    const int rc = AskPlatformInRounds(gate, ask, [&]() -> int {
        CVideoWndMgt* registry = Registry();
        return registry
                   ? registry->WithRecordWnd(windowId, [&](CRecordPlaybackDlg& w) { return start(w, &ask); })
                   : MD_WND_NOT_FOUND;
    });
    // Nothing was opened here, the pane took the stream, or it closed or replaced it meanwhile.
    if (rc == MD_OK || ask.rc != MD_OK || !ask.opening || !ask.opening->Wants(ask.openTicket)) return rc;
    if (rc != MD_GUI_THREAD_BUSY) {
        // No step took the stream the pane still waited for (its window went): it is closed here.
        if (ask.opening->Withdraw())
            ClosePaneStream(static_cast<VmsWindowHandle>(ask.openWindow), EPaneStream::Record);
        return rc;
    }
    // The GUI thread did not take the last step in time, but the pane already waits for this stream:
    // the step is left to it for when it next pumps (the pane's ticket still decides), and the start
    // answers as its open did.
    if (const std::shared_ptr<CGuiThreadQueue> gui = CMainControl::GuiQueue()) {
        gui->Run([windowId, serial = ask.windowSerial, opening = ask.opening, ticket = ask.openTicket,
                  opened = ask.rc] {
            if (!CMainControl::IsUp()) return;
            if (CVideoWndMgt* registry = Registry())
                registry->WithRecordWnd(windowId, [&](CRecordPlaybackDlg& w) {
                    return w.TakeOpenedStream(serial, opening, ticket, opened);
                });
        });
    }
    return ask.rc;
}

// Whether the registry holds a live window under the id.
bool LiveHeld(int id) {
    CVideoWndMgt* registry = Registry();
    if (!registry) return false;
    const std::vector<int> ids = registry->LiveIds();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// Every guarded export opens a gate: 20000 unless the library is up (before ZV_Init, while a
// shutdown or clean-up runs, after ZV_UnInit); the gate is a frame of the library on the calling
// thread, so nothing it reaches is freed under it. A null registry (never after a successful
// start-up) reads as "no such window".
#define ZV_REQUIRE_INIT() \
    CExportGate zvGate;   \
    if (!zvGate) return MD_NOT_INITIALISED
// The exports that do not test the singleton are frames of the library all the same.
#define ZV_FRAME() CLibraryFrame zvFrame
// Exports that create, change or destroy windows run on the GUI thread; from another thread they
// are handed to it (MD_GUI_THREAD_BUSY when it does not take them in time).
#define ZV_ON_GUI(...) return zvGate.OnGui([&]() -> int { __VA_ARGS__ })
#define ZV_REGISTRY(call) \
    ZV_ON_GUI(CVideoWndMgt* registry = Registry(); return registry ? registry->call : MD_WND_NOT_FOUND;)
// A call on the record window with that id (pinned as w): its result, or 20001.
#define ZV_RECORD(id, expr)                                                                                  \
    ZV_ON_GUI(CVideoWndMgt* registry = Registry();                                                           \
              return registry ? registry->WithRecordWnd((id), [&](CRecordPlaybackDlg& w) { return (expr); }) \
                              : MD_WND_NOT_FOUND;)
#define ZV_REQUIRE(p)                      \
    do {                                   \
        if (!(p)) return VMS_BAD_ARGUMENT; \
    } while (0)
#define ZV_REQUIRE_LOGIN(handle)            \
    void* handle = Sdk()->GetLoginHandle(); \
    if (!handle) return VMS_LOGIN_NOT_FOUND

extern "C" {

// ---- start-up, login, configuration, notification ----

int ZV_Init(int mode) {
    CLibraryFrame frame;
    return CMainControl::StartUp(mode);
}

// A shutdown asked while one runs (from a notification it sends, or from another thread) returns
// 0 at once; from another thread it is carried out on the GUI thread.
int ZV_UnInit(void) {
    CLibraryFrame frame;
    std::shared_ptr<CGuiThreadQueue> gui = CMainControl::GuiQueue();
    if (!gui) return CMainControl::ShutDown();
    // One that a shutdown overtakes has what it asked for: 0.
    return gui->Call([] { return CMainControl::ShutDown(); }, MD_GUI_THREAD_BUSY, kGuiCallBoundMs, true,
                     MD_OK);
}

int ZV_CleanUp(void) {
    CLibraryFrame frame;
    std::shared_ptr<CGuiThreadQueue> gui = CMainControl::GuiQueue();
    if (!gui) return CMainControl::CleanUpInstance();
    return gui->Call([] { return CMainControl::CleanUpInstance(); }, MD_GUI_THREAD_BUSY, kGuiCallBoundMs,
                     true, MD_OK);
}

int ZV_Login(const char* server, int port, const char* user, const char* password, int loginType) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(server && user && password);
    return CMainControl::GetInstance()->Login(server, port, user, password, loginType);
}

int ZV_LogOut(void) {
    ZV_FRAME();
    return MD_NOT_INITIALISED;
}

int ZV_RegNotifyCallBack(HostNotifyCallBack callback, void* user) {
    ZV_REQUIRE_INIT();
    SetHostNotifyCallBack(callback, user);
    CMatrixScenarioMgt::GetInstance()->SetHostCallBack(callback, user);
    return MD_OK;
}

int ZV_SetPTZCtrlNotify(HostPTZCallBack callback, void* user) {
    ZV_REQUIRE_INIT();
    CMainControl::GetInstance()->SetPTZCtrlNotify(callback, user);
    return MD_OK;
}

int ZV_GetTreeNodeInfo(int ignored, TreeNodeInfoCallBack callback, void* user) {
    (void)ignored;
    ZV_REQUIRE_INIT();
    return CMainControl::GetInstance()->GetTreeNodeInfo(callback, user);
}

int ZV_SetConfigParam(const char* json) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    return CZVConfigFile::GetInstance()->SetConfigParam(json);
}

int ZV_SendJsonMsgToBms(int commandId, const char* json, int value) {
    (void)value;
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_LOGIN(login);
    return ROZediv_SDK_SendJsonMsgToBms(login, commandId, json);
}

int ZV_GetRecordTimeRange(int a, int b, int c) {
    (void)a, (void)b, (void)c;
    ZV_REQUIRE_INIT();
    return Sdk()->IsLogin() ? int(MD_OK) : int(VMS_LOGIN_NOT_FOUND);
}

// Pumped by the host for every message, also before ZV_Init and while a shutdown runs: the
// windows' own filters run always, the relay to the registry only through an open gate.
BOOL ZV_Live_PreTranslateMessage(MSG* msg) {
    CExportGate zvGate;
    if (!msg) return FALSE;
    if (!zvGate) return MonideskApp().CWinApp::PreTranslateMessage(msg);
    return MonideskApp().PreTranslateMessage(msg);
}

void ZV_MouseMsgNotify(int a, int b, int c) {
    (void)a, (void)b, (void)c;
    CExportGate zvGate;
    if (!zvGate) return;
    if (CVideoWndMgt* registry = Registry()) registry->MouseMsgNotify();
}

void ZV_SetMapMatrixDlgVisible(int visible) {
    CExportGate zvGate;
    zvGate.OnGui([&] {
        if (CVideoWndMgt* registry = Registry()) registry->SetMapMatrixDlgVisible(visible);
        return 0;
    });
}

// ---- live view ----

int ZV_Live_InitMonitorWnd(HWND parent, int split, int maxPanes) {
    ZV_REQUIRE_INIT();
    ZV_ON_GUI(CVideoWndMgt* registry = Registry();
              return registry ? registry->AddLiveWnd(parent, split, maxPanes) : -1;);
}

int ZV_Live_DestoryMonitorWnd(int windowId) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(DestroyLiveWnd(windowId));
}
int ZV_Live_SetWindowdStyle(int windowId, int style) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_SetWindowStyle(windowId, style));
}
int ZV_Live_ChangeDispSplit(int windowId, int count) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_ChangeDispSplit(windowId, count));
}
int ZV_Live_CustomDispSplit(int windowId, int rows, int cols) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_CustomDispSplit(windowId, rows, cols));
}
int ZV_Live_OnSize(int windowId, int width, int height) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_OnSize(windowId, width, height, TRUE));
}
int ZV_Live_SetOcxParam(int windowId, const char* json) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    ZV_REGISTRY(Live_SetOcxParam(windowId, json));
}
int ZV_Live_GetDispWndInfo(int windowId, int index, char** out) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(out);
    ZV_REGISTRY(Live_GetDispWndInfo(windowId, index, out));
}
int ZV_Live_SetLiveDispFocus(int windowId, int index) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_SetLiveDispFocus(windowId, index));
}

int ZV_Live_RecordPlayPaint(int windowId, int a, int b, int index) {
    ZV_REQUIRE_INIT();
    ZV_ON_GUI(CVideoWndMgt* registry = Registry(); if (!registry) return MD_WND_NOT_FOUND;
              // The host hears of an unknown window only; the window's refusal of a pane stays with it.
              const int rc = registry->Live_RecordPlayPaint(windowId, index, a, b);
              return rc == MD_WND_NOT_FOUND ? rc : MD_OK;);
}

int ZV_Live_ReqVideo(int windowId, int streamType, const char* nodeId, int index, int reqType,
                     const char* text1, const char* text2, int value) {
    ZV_REQUIRE_INIT();
    return LiveRequestOnWindow(zvGate, windowId,
                               LiveRequest(streamType, nodeId, index, reqType, text1, text2, value));
}

int ZV_Live_ReqVideoBySS(int key, int windowId, int streamType, const char* nodeId, int index, int deviceType,
                         int reqType, const char* text1, const char* text2, int value) {
    ZV_REQUIRE_INIT();
    ZV_Live_Moudle::SLiveVideoReq req = LiveRequest(streamType, nodeId, index, reqType, text1, text2, value);
    req.bySS = true;
    req.ssHandle = key;
    req.deviceType = deviceType;
    return LiveRequestOnWindow(zvGate, windowId, req);
}

int ZV_Live_CloseVideo(int windowId, int index) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_CloseVideo(windowId, index));
}

int ZV_Live_LoginStreamSvr(int key, const char* server, int port, const char* user, const char* password) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(server && user && password);
    return Sdk()->SDK_LoginStreamSvr(user, password, key, server, port);
}

int ZV_Live_LogoutStreamSvr(int key) {
    ZV_REQUIRE_INIT();
    return Sdk()->SDK_LogoutStreamSvr(key);
}

// The drop point (x, y) in the container's client coordinates.
int ZV_Live_SetDragInfo(int windowId, const char* nodeId, int flag, int streamType, int x, int y) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_SetDragInfo(windowId, nodeId, flag, streamType, x, y));
}

int ZV_Live_StartCircleProc(int windowId, int tourId) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_StartCircleProc(windowId, tourId));
}

int ZV_Live_StopCircleProc(int windowId, int ignored) {
    (void)ignored;
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_StopCircleProc(windowId));
}

int ZV_Live_NoticePollingUpdated(int windowId, int restart) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_NoticePollingUpdated(windowId, restart));
}

int ZV_Live_PollingOperateDynamic(int windowId, const char* json) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    ZV_ON_GUI(return CMainControl::GetInstance()->Live_PollingOperateDynamic(windowId, json););
}

int ZV_Live_GetPollingInfo(PollingInfoCallback callback, void* user) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_LOGIN(login);
    return ROZediv_SDK_GetPollingInfo(login, callback, user);
}

int ZV_Live_GetVideoScreenInfo(int windowId, char* buffer, unsigned int length) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(buffer);
    ZV_REGISTRY(Live_GetVideoScreenInfo(windowId, buffer, length));
}

int ZV_Live_DispWndByLayer(int windowId, const char* json) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    ZV_REGISTRY(Live_DispWndByLayer(windowId, json));
}
int ZV_Live_CaptureAll(int windowId) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_CaptureAll(windowId));
}
int ZV_Live_SetElcMapFlag(int windowId, int flag) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_SetElcMapFlag(windowId, flag));
}
int ZV_Live_SetPscpFlag(int windowId, int flag) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_SetPscpFlag(windowId, flag));
}
int ZV_Live_EnableITSAlarmPushBtn(int windowId, int enable) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Live_EnableITSAlarmPushBtn(windowId, enable));
}

int ZV_SetCircleGroupInfo(void) {
    ZV_REQUIRE_INIT();
    ZV_ON_GUI(ZV_Live_Moudle::CCircleSchemaDlg editor(nullptr); ZV_Common_Ui::RunLibraryModal(editor); return MD_OK;);
}

// ---- record playback, downloads, time slices ----

int ZV_Record_InitReplayWnd(HWND parent, int split, int maxPanes) {
    ZV_REQUIRE_INIT();
    ZV_ON_GUI(CVideoWndMgt* registry = Registry();
              return registry ? registry->AddRecordWnd(parent, split, maxPanes) : -1;);
}

int ZV_Record_DestoryRecordWnd(int windowId) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(DestroyRecordWnd(windowId));
}

int ZV_Record_ReplayByFile(int windowId, const char* fileId, const char* nodeId, int storageType,
                           const char* startTime, const char* endTime, int recordType, int platId, int index,
                           const char* chnAbilityJson) {
    (void)chnAbilityJson;
    ZV_REQUIRE_INIT();
    return ReplayOnWindow(zvGate, windowId, [&](CRecordPlaybackDlg& w, SPlatformAsk* ask) {
        return w.ReplayByFile(fileId, nodeId, storageType, startTime, endTime, recordType, platId, index,
                              ask);
    });
}

int ZV_Record_ReplayByTime(int windowId, const char* nodeId, const char* startTime, const char* endTime,
                           const char* playTime, int storageType, int recordType, int platId, int index,
                           const char* chnAbilityJson) {
    (void)chnAbilityJson;
    ZV_REQUIRE_INIT();
    return ReplayOnWindow(zvGate, windowId, [&](CRecordPlaybackDlg& w, SPlatformAsk* ask) {
        return w.ReplayByTime(nodeId, startTime, endTime, playTime, storageType, recordType, platId, index,
                              ask);
    });
}

int ZV_Record_Replay_Ex(int windowId, const char* fileId, int storageType, int index, const char* startTime,
                        const char* endTime) {
    ZV_REQUIRE_INIT();
    return ReplayOnWindow(zvGate, windowId, [&](CRecordPlaybackDlg& w, SPlatformAsk* ask) {
        return w.Replay_Ex(fileId, storageType, index, startTime, endTime, ask);
    });
}

int ZV_Record_PlayVideoByUrl(const char* fileName, const char* startTime, const char* endTime, int ignored,
                             int windowId, int index) {
    (void)ignored;
    ZV_REQUIRE_INIT();
    return ReplayOnWindow(zvGate, windowId, [&](CRecordPlaybackDlg& w, SPlatformAsk* ask) {
        return w.PlayVideoByUrl(fileName, startTime, endTime, index, ask);
    });
}

int ZV_Record_PlayLocalRecord(int windowId, const char* filePath, int index) {
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, w.ReplayLocalRecord(filePath, index));
}

int ZV_Record_ChangeDispSplit(int windowId, int count) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Record_ChangeDispSplit(windowId, count));
}

int ZV_Record_ReplayCtrl(int windowId, int command, int value, int ignored, int index) {
    (void)ignored;
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, w.ReplayCtrl(index, command, value));
}

int ZV_Record_OnSize(int windowId, int width, int height) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Record_OnSize(windowId, width, height, TRUE));
}
int ZV_Record_CaptureAll(int windowId) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Record_CaptureAll(windowId));
}
int ZV_Record_CloseAllReplayVideo(int windowId) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Record_CloseAllReplayVideo(windowId));
}
int ZV_Record_SetReplayWindowStyle(int windowId, int style) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Record_SetReplayWindowStyle(windowId, style));
}
int ZV_Record_SetWindowStyle(int windowId, int style) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Record_SetWindowStyle(windowId, style));
}

int ZV_Record_GetReplayDispWndInfo(int windowId, int index, char** out) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(out);
    ZV_RECORD(windowId, w.GetReplayDispWndInfo(index, out));
}

int ZV_Record_SetOcxParam(int windowId, const char* json) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    ZV_REGISTRY(Record_SetOcxParam(windowId, json));
}

// The pane's position in percent for a playing pane (this export has no out argument), 0 for an
// idle pane, 10012 without a login, 20014 beyond the pane count.
int ZV_Record_GetPlayProgress(int windowId, int index) {
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, [&] {
        int progress = 0;
        const int rc = w.GetPlayProgress(index, &progress);
        return rc != 0 ? rc : progress;
    }());
}

int ZV_Record_GetPlayTimeStamp(int windowId, int index, int* time) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(time);
    ZV_RECORD(windowId, w.GetPlayTimeStamp(index, time));
}

int ZV_Record_SetRecordPlayProgressByTime(int windowId, int index, int time) {
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, w.SetRecordPlayProgressByTime(index, time));
}

int ZV_Record_SetReplayVideoSize(int windowId, int mode, int index) {
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, w.SetReplayVideoSize(mode, index));
}

int ZV_Record_TestFilePlayStatus(int windowId, const char* fileId) {
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, w.TestFilePlayStatus(fileId));
}

int ZV_Record_SeekFreeDispIndex(int windowId) {
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, w.SeekFreeDispIndex());
}

int ZV_Record_SyncReplay(int windowId, const char* json) {
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, w.SyncReplay(json));
}

int ZV_Record_GetSelDispInfo(int windowId, int index) {
    ZV_REQUIRE_INIT();
    ZV_RECORD(windowId, w.GetSelDispInfo(index));
}

int ZV_Record_SetPscpEnableMenu(int windowId, int flag) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(Record_SetPscpEnableMenu(windowId, flag));
}

int ZV_CapturePicture(int windowId, const char* filePath, int index) {
    ZV_REQUIRE_INIT();
    ZV_ON_GUI(CVideoWndMgt* registry = Registry(); if (!registry) return MD_WND_NOT_FOUND;
              if (LiveHeld(windowId)) return registry->Live_CapturePicture(windowId, index, filePath);
              return registry->WithRecordWnd(
                  windowId, [&](CRecordPlaybackDlg& w) { return w.CapturePicture(index, filePath); }););
}

int ZV_Record_RecordQueryByFile(const SRecordQueryParam* query, RecordFileQueryCallback callback, void* user,
                                int platId) {
    ZV_REQUIRE_INIT();
    return Downloads()->RecordQueryByFile(query, callback, user, platId);
}

int ZV_Record_RecordQueryByTime(const SRecordQueryParam* query, RecordTimeQueryCallback callback, void* user,
                                int platId) {
    ZV_REQUIRE_INIT();
    return Downloads()->RecordQueryByTime(query, callback, user, platId);
}

int ZV_Record_DownloadRecordByFile(const char* fileId, const char* nodeId, int storageType, int downMode,
                                   int recordType, const char* belongDomainId, const char* fileName,
                                   const char* startTime, const char* endTime, int platId, int index,
                                   int downloadParam, const char* ocxId) {
    ZV_REQUIRE_INIT();
    if (!fileId) return -1;
    return Downloads()->DownloadRecord(fileId, nodeId, storageType, downMode, recordType, belongDomainId, fileName,
                                       startTime, endTime, platId, index, downloadParam, ocxId);
}

int ZV_Record_DownloadRecordFileByTime(const char* nodeId, const char* startTime, const char* endTime,
                                       int storageType, int downMode, int recordType, int index, int downloadParam,
                                       const char* belongDomainId, const char* fileName, int platId,
                                       const char* ocxId) {
    ZV_REQUIRE_INIT();
    return Downloads()->DownloadRecord(nullptr, nodeId, storageType, downMode, recordType, belongDomainId,
                                       fileName, startTime, endTime, platId, index, downloadParam, ocxId);
}

int ZV_Record_GetRecordDownloadProgress(int index, const char* fileId, int* value) {
    ZV_REQUIRE_INIT();
    if (!fileId) return -1;
    return Downloads()->GetRecordDownloadProgress(index, value);
}

int ZV_Record_GetRecordDownloadTimeStamp(int index, const char* fileId, int* time) {
    ZV_REQUIRE_INIT();
    if (!fileId) return -1;
    return Downloads()->GetRecordDownloadTimeStamp(index, time);
}

int ZV_Record_StopDownloadByFile(int index, const char* fileId, const char* endTime) {
    ZV_REQUIRE_INIT();
    if (!fileId) return -1;
    return Downloads()->StopDownloadByFile(index, endTime);
}

int ZV_Record_GetRecordDownloadSpeed(int index, int* speed) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(speed);
    return Downloads()->GetRecordDownloadSpeed(index, speed);
}

int ZV_Record_SetRecordDownloadTimesSpeed(int index, int multiple) {
    ZV_REQUIRE_INIT();
    return Downloads()->SetRecordDownloadTimesSpeed(index, multiple);
}

int ZV_Record_GetRecordDownloadTimeStampByTime(int index, int a, int b, int c, int* time) {
    (void)a, (void)b, (void)c;
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(time);
    return Downloads()->GetRecordDownloadTimeStampByTime(index, time);
}

int ZV_Record_GetRecordDownLoadProgressByTime(int index, int a, int b, int c, int* value) {
    (void)a, (void)b, (void)c;
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(value);
    return Downloads()->GetRecordDownLoadProgressByTime(index, value);
}

int ZV_Record_StopDownloadByTime(int index, const char* a, const char* b, const char* endTime) {
    (void)a, (void)b;
    ZV_REQUIRE_INIT();
    return Downloads()->StopDownloadByTime(index, endTime);
}

int ZV_Record_GetDownLoadInfoByIndex(int index, char** out) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(out);
    return Downloads()->GetDownLoadInfoByIndex(index, out);
}

int ZV_Record_DownLoadAttribute(const char* json) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    return Downloads()->DownLoadAttribute(json);
}

int ZV_Record_TestFileDownLoadStatus(const char* fileId) {
    ZV_REQUIRE_INIT();
    return Downloads()->TestFileDownLoadStatus(fileId);
}

int ZV_Record_SeekFreeDownLoadIndex(void) {
    ZV_REQUIRE_INIT();
    // The first free download slot, where the host starts its next job; -1 beyond the client's
    // limit "maxDownLoadNum".
    return Downloads()->SeekFreeIndexWithinLimit();
}

int ZV_Record_RecordSliceInitByFile(const char* pictureFolder, int ignored, const char* fileName,
                                    const char* nodeId, int platformId, int storageType) {
    (void)ignored;
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(pictureFolder && fileName && nodeId);
    return Sdk()->SDK_StartRecordSliceByFile(pictureFolder, fileName, nodeId, platformId, storageType);
}

int ZV_Record_RecordSliceInitByTime(const char* playTime, const char* pictureFolder, const char* nodeId,
                                    const char* begin, const char* end, int platformId, int storageType,
                                    int recordType) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(playTime && pictureFolder && nodeId && begin && end);
    return Sdk()->SDK_StartRecordSliceByTime(playTime, pictureFolder, nodeId, begin, end, platformId,
                                             storageType, recordType);
}

int ZV_Record_GetSliceImgByPage(int page, int pageSize, int value, char** out) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(out);
    return CMainControl::GetInstance()->GetSliceImgByPage(page, pageSize, value, out);
}

int ZV_Record_StopRecordSlice(void) {
    ZV_REQUIRE_INIT();
    return ROZediv_SDK_StopRecordSlice();
}

int ZV_Record_RecordSliceSetPoint(int timePoint) {
    ZV_REQUIRE_INIT();
    return ROZediv_SDK_RecordSliceSetPoint(timePoint);
}

int ZV_Record_LoginVodServer(const char* server, int port, const char* user, const char* password) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(server && user && password);
    return Sdk()->SDK_LoginVODSvr(server, port, user, password);
}

int ZV_Record_LogoutVodServer(void) {
    ZV_REQUIRE_INIT();
    return Sdk()->SDK_LogoutVODSvr();
}

int ZV_Record_VodGetUrlByFile(const char* fileName, const char* begin, const char* end, char* url,
                              int urlLength, int ignored) {
    (void)ignored;
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(fileName && begin && end && url && urlLength >= 512);
    return Sdk()->SDK_GetRecordURLByVODSvr(fileName, begin, end, url);
}

int ZV_StartVODSRecord(const char* nodeId, int maxRecordTime, VODSRecordResultCallback callback, void* user) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(nodeId);
    return Sdk()->SDK_StartVODSRecord(nodeId, maxRecordTime, callback, user);
}

int ZV_StopVODSRecord(const char* nodeId, int taskId) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(nodeId);
    return Sdk()->SDK_StopVODSRecord(nodeId, taskId);
}

// Deletes only a recording that the local index knows: the row goes first, the file only when a
// row went. Any other path (outside files, "../" forms, links) is refused and left alone.
int ZV_DeleteLocalRecordFileRecord(const char* filePath) {
    ZV_FRAME();
    if (!filePath || !*filePath) return VMS_BAD_ARGUMENT;
    int found = 0;
    int rc = ZVVms_HasLocalRecordRow(filePath, &found);
    if (rc != VMS_OK) return rc;
    if (!found) {
        CLIENT_TRACE(1, "delete of a local recording refused: not in the index: %s", filePath);
        return VMS_BAD_ARGUMENT;
    }
    rc = ROZediv_SDK_DeleteLocalRecordFileRecord(filePath);
    if (rc != VMS_OK) return rc;
    chmod(filePath, S_IRUSR | S_IWUSR);
    if (unlink(filePath) != 0) CLIENT_TRACE(1, "local recording file not removed: %s", filePath);
    return rc;
}

int ZV_StartDownloadLocalRecord(const char* targetPath, const char* sourcePath, int startTime, int endTime,
                                int* taskHandle) {
    ZV_REQUIRE_INIT();
    return ROZediv_SDK_StartDownloadLocalRecord(targetPath, sourcePath, startTime, endTime, taskHandle);
}

int ZV_StopDownloadLocalRecord(int taskHandle) {
    ZV_REQUIRE_INIT();
    return ROZediv_SDK_StopDownloadLocalRecord(taskHandle);
}

int ZV_GetDownloadLocalRecordTimeStamp(int taskHandle, unsigned* time) {
    ZV_REQUIRE_INIT();
    return ROZediv_SDK_GetDownloadLocalRecordTimeStamp(taskHandle, time);
}

int ZV_GetDownloadLocalRecordPos(int taskHandle, int* position) {
    ZV_REQUIRE_INIT();
    return ROZediv_SDK_GetDownloadLocalRecordPos(taskHandle, position);
}

int ZV_RecordMonthRetrieval(const RecordMonthParam* query, RecordMonthCallback callback, void* user) {
    ZV_FRAME();
    ZV_REQUIRE(query);
    return Sdk()->SDK_RecordMonthRetrieval(*query, callback, user);
}

// ---- TV wall: the registry addresses its one main dialog whatever matrix id comes ----

#define ZV_REQUIRE_MATRIX_ID(id)                   \
    do {                                           \
        if ((id) < 0) return MD_WND_CREATE_FAILED; \
    } while (0)

int ZV_Matrix_InitMainWnd(HWND parent) {
    ZV_REQUIRE_INIT();
    HostNotifyCallBack callback = nullptr;
    void* user = nullptr;
    GetHostNotifyCallBack(&callback, &user);
    ZV_REGISTRY(CreateMatrixMainWnd(parent, callback, user));
}

int ZV_Matrix_UnInitMainWnd(int matrixId) {
    (void)matrixId;
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(DestroyMatrixMainWnd());
}

int ZV_Matrix_SetMatrixParam(int matrixId, const char* json) {
    (void)matrixId;
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    ZV_REGISTRY(Matrix_SetMatrixParam(json));
}

int ZV_Matrix_SetOcxParam(int matrixId, const char* json) {
    (void)matrixId;
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    // Both on the GUI thread: a call it does not take changes nothing.
    ZV_ON_GUI(CMatrixInfoMgt::GetInstance()->SetOcxParam(json); CVideoWndMgt* registry = Registry();
              return registry ? registry->Matrix_SetOcxParam(json) : MD_WND_NOT_FOUND;);
}

int ZV_Matrix_MoveMainWnd(int matrixId, int left, int top, int right, int bottom) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    ZV_REGISTRY(Matrix_MoveMainWnd(left, top, right, bottom, TRUE));
}

int ZV_Matrix_GetMatrixInfoList(void) {
    ZV_REQUIRE_INIT();
    HostNotifyCallBack callback = nullptr;
    void* user = nullptr;
    GetHostNotifyCallBack(&callback, &user);
    return CMatrixInfoMgt::GetInstance()->GetMatrixInfoList(callback, user);
}

int ZV_Matrix_GetMatrixCtrlRight(int matrixId, int vmsId) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    return WallRequest(zvGate, [&](CMatrixMainDlg& m, SPlatformAsk& ask) {
        return ask.elsewhere ? m.GetMatrixCtrlRightStep(vmsId, ask) : m.GetMatrixCtrlRight(vmsId, 0);
    });
}

int ZV_Matrix_OperVideoReq(int matrixId, int operation, const char* nodeId, int screen, int wnd, int ignored) {
    (void)ignored;
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    const std::string node = nodeId ? nodeId : "";
    return WallRequest(zvGate, [&](CMatrixMainDlg& m, SPlatformAsk& ask) {
        return m.OperVideoReq(operation, node, screen, wnd, &ask);
    });
}

int ZV_Matrix_OperRecordReq(int matrixId, int recordMode, int screen, int wnd, const char* fileId,
                            const char* nodeId, const char* begin, const char* end, int recordValue) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    return WallRequest(zvGate, [&](CMatrixMainDlg& m, SPlatformAsk& ask) {
        return m.OperRecordReq(recordMode, screen, wnd, text(fileId), text(nodeId), text(begin), text(end),
                               recordValue, &ask);
    });
}

int ZV_Matrix_RecordPlayCtrl(int matrixId, int code, int screen, int wnd) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    return WallRequest(zvGate, [&](CMatrixMainDlg& m, SPlatformAsk& ask) {
        return m.RecordPlayCtrl(code, screen, wnd, &ask);
    });
}

int ZV_Matrix_GetMatrixWndInfoByIndex(int matrixId, int screen, int wnd, char** out) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    ZV_REQUIRE(out);
    ZV_REGISTRY(WithMatrixMain([&](CMatrixMainDlg& m) { return m.GetMatrixWndInfoByIndex(screen, wnd, out); }));
}

int ZV_Martix_GetMatrixSpliteNum(int matrixId, char** out) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    ZV_REQUIRE(out);
    ZV_REGISTRY(WithMatrixMain([&](CMatrixMainDlg& m) { return m.GetMatrixSpliteNum(out); }));
}

int ZV_Martix_SetMatrixFocusIndex(int matrixId, int screen, int wnd) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    ZV_REGISTRY(Matrix_SetMatrixFocusIndex(screen, wnd));
}

int ZV_Martix_ReleaseMartixCtrl(int matrixId) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE_MATRIX_ID(matrixId);
    SPlatformAsk ask;
    return AskPlatformInRounds(zvGate, ask, [&]() -> int {
        CVideoWndMgt* registry = Registry();
        return registry ? registry->ReleaseMatrixCtrl(&ask) : MD_WND_NOT_FOUND;
    });
}

int ZV_Matrix_OprMatrixScenario(int operation, const char* json) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    // Operations 0 and 1 open the plan editor, a window.
    ZV_ON_GUI(return CMatrixScenarioMgt::GetInstance()->Matrix_OprMatrixScenario(operation, json););
}

// ---- panes of any window kind ----

// On the wall, index is the screen and the last value the window.
int ZV_GetColor(int windowId, const char* nodeId, int region, int fromStore, int index, int wnd) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(GetColor(windowId, index, nodeId, region, fromStore, wnd));
}

int ZV_SetColor(int windowId, const char* nodeId, int region, int brightness, int contrast, int saturation,
                int hue, int store, int index, int wnd) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(SetColor(windowId, index, nodeId, region, brightness, contrast, saturation, hue, store, wnd));
}

int ZV_EnableVideoDecode(int windowId, int enable) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(EnableVideoDecode(windowId, enable));
}
int ZV_SysISLock(int windowId, int lock) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(SysISLock(windowId, lock));
}
int ZV_RefreshWnd(int windowId) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(RefreshWnd(windowId));
}
int ZV_HideARWnd(int windowId) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(HideARWnd(windowId));
}
int ZV_ModeState(int windowId, int mode) {
    ZV_REQUIRE_INIT();
    ZV_REGISTRY(ModeState(windowId, mode));
}

int ZV_SetWndAttribute(int windowId, const char* json) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(json);
    ZV_REGISTRY(SetWndAttribute(windowId, json));
}

int ZV_SoundCtrl(int windowId, int index, int on, int kind) {
    ZV_REQUIRE_INIT();
    ZV_ON_GUI(CVideoWndMgt* registry = Registry();
              return registry ? registry->SoundCtrl(windowId, index, on, kind) : 1;);
}

int ZV_SetVolume(int windowId, int index, int volume, int kind) {
    ZV_REQUIRE_INIT();
    ZV_ON_GUI(CVideoWndMgt* registry = Registry();
              return registry ? registry->SetVolume(windowId, index, volume, kind) : 1;);
}

int ZV_LockDevice(int windowId, const char* nodeId, int lockValue, int operation, const char* text) {
    ZV_REQUIRE_INIT();
    SPlatformAsk ask;
    return AskPlatformOffGui(
        zvGate, ask,
        [&]() -> int {
            CVideoWndMgt* registry = Registry();
            return registry ? registry->LockDevice(windowId, nodeId, lockValue, operation, text, &ask)
                            : MD_WND_NOT_FOUND;
        },
        EAfterPlatform::Follows);
}

int ZV_GetDeviceLockStatus(int windowId, const char* nodeId, int operationType, DeviceLockStatus** out) {
    ZV_REQUIRE_INIT();
    SPlatformAsk ask;
    return AskPlatformOffGui(
        zvGate, ask,
        [&]() -> int {
            CVideoWndMgt* registry = Registry();
            return registry ? registry->GetDeviceLockStatus(windowId, nodeId, operationType, out, &ask)
                            : MD_WND_NOT_FOUND;
        },
        EAfterPlatform::Answers);
}

// ---- PTZ, devices, cruises, layouts, conversion, image enhancement, talk ----

int ZV_PTZControl(const char* nodeId, int action, int command, int speed, const char* name) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(nodeId);
    return Sdk()->SDK_PTZControl(nodeId, action, command, speed, name ? name : "");
}

int ZV_GetPTZPreset(const char* nodeId, PTZPresetCallback callback, void* user) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(nodeId);
    return Sdk()->SDK_GetPTZPreset(nodeId, callback, user);
}

int ZV_SetPTZPreset(const char* nodeId, int operationType, int preset, const char* name) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(nodeId);
    return Sdk()->SDK_SetPTZPreset(nodeId, operationType, preset, name ? name : "");
}

int ZV_SetDefaultPTZPreset(int preset, const char* nodeId) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(nodeId);
    return Sdk()->SDK_SetDefaultPTZPreset(preset, nodeId);
}

int ZV_ControlDevice(const char* nodeId, int operType, int enable) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(nodeId);
    return Sdk()->SDK_ControlDevice(nodeId, operType, enable);
}

int ZV_GetDeviceExtInfo(const char* nodeId, int* encodeType) {
    ZV_REQUIRE_INIT();
    ZV_REQUIRE(nodeId && encodeType);
    return Sdk()->SDK_GetDeviceExtInfo(nodeId, encodeType);
}

int ZV_GetCuriseInfo(HostCruiseCallBack callback, const char* nodeId, int ignored) {
    (void)ignored;
    ZV_FRAME();
    ZV_REQUIRE(callback && nodeId);
    return Sdk()->SDK_GetCruise(callback, nodeId);
}

int ZV_CuriseCtrl(const char* nodeId, const CruiseCtrlRecord* cruise) {
    (void)nodeId;
    ZV_FRAME();
    ZV_REQUIRE(cruise);
    return Sdk()->SDK_CruiseCtrl(*cruise);
}

int ZV_PollingOper(const char* text, int ignored) {
    (void)ignored;
    ZV_FRAME();
    ZV_REQUIRE_LOGIN(login);
    ZV_REQUIRE(text);
    return ROZediv_SDK_PollingOper(login, text);
}

int ZV_GetLayoutInfo(JsonTextCallback callback, void* user) {
    ZV_FRAME();
    ZV_REQUIRE_LOGIN(login);
    return ROZediv_SDK_GetLayoutInfo(login, callback, user);
}

int ZV_LayoutOper(const LayoutOperInfo* layout) {
    ZV_FRAME();
    ZV_REQUIRE(layout);
    return Sdk()->SDK_LayoutOper(*layout);
}

int ZV_GetHotSpot(const HotSpotQueryInfo* query, JsonTextCallback callback, void* user) {
    ZV_FRAME();
    ZV_REQUIRE(query);
    return Sdk()->SDK_GetHotSpot(*query, callback, user);
}

int ZV_ConvertStreamStart(const char* source, const char* target, int ignored, int* taskId,
                          ConvertProgressCallback callback, void* user) {
    (void)ignored;
    ZV_REQUIRE_INIT();
    ZVFV_CONVERT_PARAM task{source, target, nullptr};
    return ROZediv_SDK_ConvertStart(&task, taskId, callback, user);
}

int ZV_ConvertStreamStop(int taskId) {
    ZV_REQUIRE_INIT();
    return ROZediv_SDK_ConvertStop(taskId);
}

int ZV_GetConvertProgress(int taskId) {
    (void)taskId;
    ZV_REQUIRE_INIT();
    return MD_OK;
}

int ZV_Clarifix(const char* inputPath, const char* outputPath, int x, int y, int height, int width,
                int algorithmType) {
    ZV_FRAME();
    return ROZediv_SDK_Clarifix(inputPath, outputPath, x, y, height, width, algorithmType);
}

int ZV_Clarifix_Ex(const char* inputPath, const char* outputPath, int x, int y, int height, int width,
                   JYR_IET_PARAM param) {
    ZV_REQUIRE_INIT();
    return CMainControl::GetInstance()->ClarifixEx(inputPath, outputPath, x, y, height, width, param);
}

int ZV_StartTalk(int key, const char* deviceId, int parameter) {
    // Any of 1..65535 is a talk handle, so a library that is not running answers -1 like any other
    // failure of this call, not its code, which would read as a handle.
    CExportGate zvGate;
    if (!zvGate) return -1;
    CQCaptureAudioMgt* talks = CMainControl::GetInstance()->GetCaptureAudioMgt();
    return talks ? talks->StartTalk(key, deviceId, parameter) : -1;
}

int ZV_StopTalk(int talkHandle) {
    ZV_REQUIRE_INIT();
    CQCaptureAudioMgt* talks = CMainControl::GetInstance()->GetCaptureAudioMgt();
    return talks ? talks->StopTalk(talkHandle) : 1;
}

}  // extern "C"
