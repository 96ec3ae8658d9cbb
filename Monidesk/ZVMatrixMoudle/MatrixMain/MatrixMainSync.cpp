// The wall main dialog follows what others do to the wall: the platform's screen-control pushes
// (streams through the data-sync pool, one worker per screen; splits, keyboard commands and
// splices on the GUI thread), the notice of changed split scenes, the serial control keyboards
// with their recording query, and the slave walls' requests with the replay of the wall's state.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include "Common/Foundation/ZVLeftThreads.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVMatrixMoudle/MartixKeyBoard/KeyBoard.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainLive.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/ShareFunc.h"
#include "common_ui/WndMessages.h"

namespace ZV_Matrix_Moudle {

namespace {

constexpr int kChannelNode = 101;
constexpr int kLiveOnBehalf = 3;  // the stream kind of a window opened for another client's type 3
constexpr int kQueryRows = 30;
constexpr int kKBWnd = 1;  // the keyboard's monitor on a screen is its window 1
constexpr int kModeRealTime = 1;
constexpr int kModePlayback = 2;

template <size_t N>
void CopyBoundedText(char (&dst)[N], const char* src, size_t srcSize) {
    const size_t n = src ? strnlen(src, std::min(srcSize, N - 1)) : 0;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

// Whether two node ids name one channel (platform, device, channel); the domain may be written
// as '#' in one of them.
bool SameChannel(const std::string& a, const std::string& b) {
    int pa = 0, da = 0, ca = 0, pb = 0, db = 0, cb = 0, unused = 0, type = 101;
    if (!ParseNodeID(a.c_str(), &pa, &unused, &da, &ca, &type)) return false;
    if (!ParseNodeID(b.c_str(), &pb, &unused, &db, &cb, &type)) return false;
    return pa == pb && da == db && ca == cb;
}

void RunSynTask(void* arg) {
    auto* task = static_cast<MatrixDataSynTask*>(arg);
    task->pDlg->DealMatrixDataSyn(task);
}

void CollectKBRecord(const NodeRecord* node, const RecordFileInfo* file, void* user) {
    if (!user || !file) return;
    KeyBoardRecordInfo info;
    info.nRecordValue = node ? node->iPlatformID : 0;
    info.nRecordMode = file->iStorageType;
    CopyBoundedText(info.szFileName, file->szFileName, sizeof file->szFileName);
    CopyBoundedText(info.szBegin, file->szStartTime, sizeof file->szStartTime);
    CopyBoundedText(info.szEnd, file->szEndTime, sizeof file->szEndTime);
    static_cast<std::vector<KeyBoardRecordInfo>*>(user)->push_back(info);
}

}  // namespace

// ---- pure pieces ----

int ReadMatrixPush(int kind, const MatrixSynInfo* info, int screenId, int screenCount, MatrixPush& out) {
    out = MatrixPush();
    if (kind < 0 || kind > 4) return MD_MATRIX_BAD_PUSH;
    if (!info || !info->data) return MD_MATRIX_EMPTY_PUSH;
    const size_t length = info->length > 0 ? static_cast<size_t>(info->length) : 0;
    out.nKind = kind;
    switch (kind) {
        case 0:
        case 1:
            if (length < sizeof out.stream) return MD_MATRIX_BAD_PUSH;
            std::memcpy(&out.stream, info->data, sizeof out.stream);
            out.stream.url[sizeof out.stream.url - 1] = 0;
            // Worker k serves screen k: any other screen would queue where no one serves.
            if (!InRange(screenId, 1, std::min(screenCount, kMatrixSyncWorkers))) return MD_MATRIX_BAD_PUSH;
            return MD_OK;
        case 2:
            if (length < sizeof out.split) return MD_MATRIX_BAD_PUSH;
            std::memcpy(&out.split, info->data, sizeof out.split);
            if (!InRange(out.split.screenid, 1, screenCount)) return MD_MATRIX_BAD_PUSH;
            if (out.split.wndnum != 1 && out.split.wndnum != 4) return MD_MATRIX_BAD_PUSH;
            return MD_OK;
        case 3: {
            MatrixCommandInfo command;
            if (length < sizeof command) return MD_MATRIX_BAD_PUSH;
            std::memcpy(&command, info->data, sizeof command);
            out.command.nCommand = command.ncommandid;
            out.command.nParam1 = command.nparam;
            out.command.nParam2 = command.nwaram;
            out.command.strNodeId.assign(command.uuid, strnlen(command.uuid, sizeof command.uuid));
            return MD_OK;
        }
        default: {
            MatrixSpliceInfo splice;
            if (length < sizeof splice) return MD_MATRIX_BAD_PUSH;
            std::memcpy(&splice, info->data, sizeof splice);
            const int last = screenCount - 1;
            if (!InRange(splice.start, 0, last) || !InRange(splice.end, 0, last) ||
                !InRange(splice.show, 0, last))
                return MD_MATRIX_BAD_PUSH;
            // A splice hides fewer screens than the wall has.
            if (!InRange(splice.hidecount, 0, last) || (splice.hidecount > 0 && !splice.hidewnd))
                return MD_MATRIX_BAD_PUSH;
            out.splice.start = splice.start;
            out.splice.end = splice.end;
            out.splice.show = splice.show;
            for (int i = 0; i < splice.hidecount; ++i) {
                if (!InRange(splice.hidewnd[i], 0, last)) {
                    out.splice.hidden.clear();
                    return MD_MATRIX_BAD_PUSH;
                }
                out.splice.hidden.push_back(splice.hidewnd[i]);
            }
            return MD_OK;
        }
    }
}

int KeyBoardPTZSpeed(int value) {
    if (value == 0) return 1;
    if (value == 100) return 10;
    return value / 10 + 1;
}

void KeyBoardQueryTimes(const SYSTEMTIME& now, char (&begin)[128], char (&end)[128]) {
    std::snprintf(end, sizeof end, "%d_%d_%d %d:%d:%d", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    const time_t from = static_cast<time_t>(LocalTimeToSeconds(now, now) - 3600);
    std::tm b{};
    localtime_r(&from, &b);
    std::snprintf(begin, sizeof begin, "%d_%d_%d %d:%d:%d", b.tm_year + 1900, b.tm_mon + 1, b.tm_mday,
                  b.tm_hour, b.tm_min, b.tm_sec);
}

// ---- pushes ----

void CMatrixMainDlg::MatrixDataSynNotify(const MatrixSynInfo* info, int kind, int vmsId, int screenId) {
    if (!info) return;
    MatrixPush push;
    const int r = ReadMatrixPush(kind, info, screenId, GetScreenCount(), push);
    if (r == MD_MATRIX_EMPTY_PUSH) {
        static const char* const kEmpty[] = {"点流操作信息为空,VMSID[%d]", "点流操作信息为空,VMSID[%d]",
                                             "切割屏幕信息为空,VMSID[%d]", "键盘推送消息为空,VMSID[%d]",
                                             "拼接推送消息为空,VMSID[%d]"};
        CLIENT_TRACE(1, ZV_A(kEmpty[kind]), vmsId);
        return;
    }
    if (r != MD_OK) {
        if (kind >= 0 && kind <= 4)
            CLIENT_TRACE(1, ZV_A("电视墙数据同步,推送数据无效,类型[%d],屏幕[%d],VMSID[%d],错误码[%d]"), kind,
                         screenId, vmsId, r);
        return;
    }
    switch (kind) {
        case 0:
        case 1: {
            const MatrixStreamCtrlInfo& s = push.stream;
            auto* task = new MatrixDataSynTask;
            task->nOperType = s.iOperType;
            task->nPlatformId = s.vmsplatformid;
            task->nDevId = s.devid;
            task->nChnId = s.chnid;
            task->nSysId = s.SysID;
            task->nWndId = s.wndid;
            task->nReserved = s.reserved;
            std::memcpy(task->szUrl, s.url, sizeof task->szUrl);
            task->nScreen = s.screenid;
            task->nWnd = s.wndid;
            task->nWallId = s.wallid;
            task->nVideoOperType = s.videoopertype;
            task->nPushKind = kind;
            task->nVmsId = vmsId;
            task->nKey = screenId;
            task->nCommandsSent = WndCommandsSent(s.screenid, s.wndid);
            task->bOpenAsked = IsWndOpenAsked(s.screenid, s.wndid);
            task->pDlg = this;
            QueueSynTask(std::unique_ptr<MatrixDataSynTask>(task));
            break;
        }
        case 2:
            // The screens are the GUI thread's to change.
            PostToSelf(WM_ZV_MATRIX_SYNC_SPLIT, push.split.screenid, push.split.wndnum);
            break;
        case 3: {
            auto* event = new MatrixKBEvent(push.command);
            if (!PostToSelf(WM_ZV_MATRIX_KB_EVENT, reinterpret_cast<WPARAM>(event), 0)) delete event;
            break;
        }
        default: {
            auto* splice = new SpliteScreenParam(push.splice);
            if (!PostToSelf(WM_ZV_MATRIX_SPLICE_PUSH, reinterpret_cast<WPARAM>(splice), 0)) delete splice;
            break;
        }
    }
}

bool CMatrixMainDlg::QueueSynTask(std::unique_ptr<MatrixDataSynTask> task) {
    std::lock_guard<std::mutex> guard(m_synTaskLock);
    // The pool owns the wrapper once it took it; a pool that has stopped takes nothing.
    auto wrapper = std::make_unique<SThreadTask>(SThreadTask{&RunSynTask, task.get()});
    if (!m_ThreadPool.AddTask(task->nKey, wrapper.get())) return false;
    wrapper.release();
    const int key = task->nKey;
    m_synTasks.insert(task.release());
    m_ThreadPool.WakeWorker(key);
    return true;
}

void CMatrixMainDlg::DealMatrixDataSyn(MatrixDataSynTask* task) {
    {
        std::lock_guard<std::mutex> guard(m_synTaskLock);
        m_synTasks.erase(task);
    }
    std::unique_ptr<MatrixDataSynTask> owned(task);
    const int screen = task->nScreen, wnd = task->nWnd;
    if (!InRange(screen, 1, GetScreenCount())) return;
    char nodeId[64];
    std::snprintf(nodeId, sizeof nodeId, "%d_#_%d_%d_%d", task->nPlatformId, task->nDevId, task->nChnId,
                  kChannelNode);
    const int streamKind = task->nVideoOperType == kLiveOnBehalf ? kLiveOnBehalf : 0;
    if (task->bClientVideoOnly) {
        // The GUI thread put the notice's video on the window; its stream is opened here, while the
        // window still shows it.
        const SFollowedNotice followed{task->nCommandsSent, task->nFollowStarts};
        if (WndStillFollows(screen, wnd, followed))
            OnReqClientVideo(wnd, screen, nodeId, streamKind, nullptr, &followed);
        else
            CLIENT_TRACE(1, ZV_A("电视墙数据同步,窗口已被本客户端改变,不跟随,屏幕[%d],窗口[%d]"), screen, wnd);
        return;
    }
    // What the window shows as the notice is looked at: it is followed only while that stays (a
    // request of this client may change the window meanwhile).
    const unsigned starts = WndStarts(screen, wnd);
    // A window showing a recording is stopped through its record bar, a window: the GUI thread runs
    // the push. A later push for the window finds it still recording and follows it there, in order.
    if (!OnGuiThread() && GetWndStreamKind(screen, wnd) == kMatrixKindRecord) {
        if (PostToSelf(WM_ZV_MATRIX_SYNC_ON_GUI, reinterpret_cast<WPARAM>(task), 0)) owned.release();
        return;
    }
    // This client sent the wall another command for the window after the notice came (the notice
    // waited behind an earlier one), which the wall took or has not answered yet: the notice tells of
    // the wall before that command, which stands.
    if (WndCommandStandsSince(screen, wnd, task->nCommandsSent)) {
        CLIENT_TRACE(1, ZV_A("电视墙数据同步,窗口已有更新的请求,不再跟随,屏幕[%d],窗口[%d]"), screen, wnd);
        return;
    }
    if (task->nPushKind == 1) {
        if (task->nReserved != 0) {
            CLIENT_TRACE(1, ZV_A("电视墙数据同步,未知消息,屏幕[%d],窗口[%d]"), screen, wnd);
            return;
        }
        // The push of this client's own request finds the channel there already: nothing to follow.
        if (GetWndOpenState(screen, wnd) != MATRIX_WND_NONE && SameChannel(GetWndUUID(screen, wnd), nodeId)) {
            CLIENT_TRACE(1, ZV_A("电视墙数据同步,窗口已打开该通道,屏幕[%d],窗口[%d]"), screen, wnd);
            return;
        }
        // The stream is on the wall already: only the local window and its client video follow.
        if (task->nPlatformId > 0 && task->nDevId > 0 && task->nChnId > 0) {
            const std::optional<unsigned> put =
                FollowWallOpen(screen, wnd, task->nCommandsSent, starts, nodeId, streamKind);
            if (put && m_dwGuiThread.load() != 0 && OnGuiThread()) {
                // The GUI thread asks the platform nothing: the stream opens on the screen's worker.
                task->bClientVideoOnly = true;
                task->nFollowStarts = *put;
                QueueSynTask(std::move(owned));
            } else if (put) {
                const SFollowedNotice followed{task->nCommandsSent, *put};
                OnReqClientVideo(wnd, screen, nodeId, streamKind, nullptr, &followed);
            }
        }
        CLIENT_TRACE(1, ZV_A("电视墙数据同步,码流上墙,节点[%s],屏幕[%d],窗口[%d]"), nodeId, screen, wnd);
    } else if (task->bOpenAsked || IsWndOpenAsked(screen, wnd)) {
        // The wall's notice of a stop that came before the wall answered this client's open of the
        // window, or while it is still out (the notice of this client's own stop of the old video
        // comes late): the open stands. One that came after the answer is newer than the open, and is
        // followed.
        CLIENT_TRACE(1, ZV_A("电视墙数据同步,窗口的打开请求未应答,不停止,屏幕[%d],窗口[%d]"), screen, wnd);
    } else {
        FollowWallStop(screen, wnd, task->nCommandsSent, starts);
        CLIENT_TRACE(1, ZV_A("电视墙数据同步,停止码流上墙,屏幕[%d],窗口[%d]"), screen, wnd);
    }
}

void CMatrixMainDlg::OnSplitSceneChanged() {
    // The notice and the slave walls' close both go out on the GUI thread, in this order.
    PostToSelf(WM_ZV_MATRIX_INFO_CHANGED, 0, 0);
}

// ---- keyboards ----

void CMatrixMainDlg::KeyBoardEventCallBack(int keyboardId, int reserved, int command, int param1, int param2,
                                           void* user) {
    (void)keyboardId, (void)reserved;
    if (!user) return;
    MatrixLiveSet::With(user, [&](CMatrixMainDlg* dlg) {
        auto* event = new MatrixKBEvent{command, param1, param2, std::string()};
        if (!dlg->PostToSelf(WM_ZV_MATRIX_KB_EVENT, reinterpret_cast<WPARAM>(event), 0)) delete event;
    });
}

void CMatrixMainDlg::DealKeyBoardEvent(int command, int param1, int param2, const std::string& nodeId) {
    const int screens = GetScreenCount();
    auto mappedCamera = [&](int number) {
        if (!nodeId.empty()) return nodeId;
        return m_pKeyBoardMgt ? m_pKeyBoardMgt->GetDevIDByMatrixID(number) : std::string();
    };
    if (InRange(command, KB_CMD_PTZ_STOP, KB_CMD_PTZ_OP_17)) {
        const int speed = KeyBoardPTZSpeed(param2);
        const int screen = KBScreen(param1);
        if (!InRange(screen, 1, screens)) return;
        const std::string camera = nodeId.empty() ? GetWndUUID(screen, kKBWnd) : nodeId;
        if (!camera.empty()) KeyBoardPTZCtrl(camera, kKBWnd, speed, screen, command);
        return;
    }
    if (InRange(command, KB_CMD_WALL_KEY_22, KB_CMD_WALL_PLAYBACK)) {
        if (InRange(m_nKBScreen, 1, screens))
            KeyBoardRecordCtrl(kKBWnd, command, m_nKBScreen, mappedCamera(param1));
        return;
    }
    switch (command) {
        case KB_CMD_CAMERA_TO_SCREEN: {
            const std::string camera = mappedCamera(param1);
            if (!camera.empty()) ReqStreamToWnd(KBScreen(param2), kKBWnd, camera);
            break;
        }
        case KB_CMD_SCREEN_STOP:
            OnStopStreamToMatrix(kKBWnd, param2 <= -1 ? m_nSelScreen : KBScreen(param2), false);
            break;
        case KB_CMD_SELECT_SCREEN:
            m_nKBScreen = param2;
            PostToSelf(WM_ZV_MATRIX_WND_CLICKED, param2, kKBWnd);
            break;
        case KB_CMD_SET_MODE:
            if (param1 == kModeRealTime || param1 == kModePlayback) m_nKeyboardMode = param1;
            break;
        default:
            break;
    }
}

int CMatrixMainDlg::KeyBoardPTZCtrl(const std::string& nodeId, int wnd, int speed, int screen, int command) {
    if (command > KB_CMD_PTZ_OP_17 || command < KB_CMD_PTZ_STOP || nodeId.empty() ||
        !InRange(screen, 1, GetScreenCount()))
        return VMS_BAD_LOCAL_ARGUMENT;
    if (GetWndOpenState(screen, wnd) == MATRIX_WND_NONE || m_nKeyboardMode != kModeRealTime) {
        SendOcxJson("OcxMessage", ZV_A("请设置为实时视频模式,并选择正在播放的窗口"), 0);
        return 0;
    }
    CVideoSDKMgt* sdk = CVideoSDKMgt::GetInstance();
    if (command == KB_CMD_PTZ_STOP) {
        if (m_nLastPTZCmd == 0) return 1;
        const int r = sdk->SDK_PTZControl(nodeId.c_str(), 0, m_nLastPTZCmd, 0, nullptr);
        m_nLastPTZCmd = 0;
        return r;
    }
    // Zoom, focus and iris (1..8) take no speed.
    const int r =
        sdk->SDK_PTZControl(nodeId.c_str(), 1, command, command <= KB_CMD_IRIS_CLOSE ? 0 : speed, nullptr);
    m_nLastPTZCmd = command;
    return r;
}

int CMatrixMainDlg::KeyBoardRecordCtrl(int wnd, int command, int screen, const std::string& nodeId) {
    if (!InRange(screen, 1, GetScreenCount())) return VMS_BAD_LOCAL_ARGUMENT;
    if (command == KB_CMD_WALL_KEY_22) return OnStopStreamToMatrix(wnd < 0 ? m_nSelWnd : wnd, screen, false);
    if (m_nKeyboardMode != kModePlayback) return 0;
    switch (command) {
        case KB_CMD_WALL_KEY_23:
            return RecordPlayCtrl(0, screen, wnd);
        case KB_CMD_WALL_KEY_24:
            return RecordPlayCtrl(1, screen, wnd);
        case KB_CMD_WALL_PLAYBACK:
            if (nodeId.empty()) return 1;
            StartKeyBoardRecordQuery(nodeId);
            return 0;
        default:
            return 1;
    }
}

void CMatrixMainDlg::StartKeyBoardRecordQuery(const std::string& nodeId) {
    // One query counts at a time: an earlier one still out is left to end, its result dropped.
    unsigned run;
    {
        std::lock_guard<std::mutex> guard(m_kbQueryLink->lock);
        run = ++m_kbQueryLink->run;
    }
    LeaveKBQueryThread();
    SYSTEMTIME now;
    GetLocalTime(&now);
    KeyBoardQueryTimes(now, m_szKBQueryBegin, m_szKBQueryEnd);
    m_strKBQueryNodeID = nodeId;
    m_vecKBQueryResult.clear();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        m_KBQueryThread = std::thread([link = m_kbQueryLink, run, nodeId, begin = std::string(m_szKBQueryBegin),
                                       end = std::string(m_szKBQueryEnd), done] {
            auto result = std::make_unique<MatrixKBQueryResult>();
            result->strNodeId = nodeId;
            result->nRun = run;
            const int r = CVideoSDKMgt::GetInstance()->SDK_RecordFileQuery(
                begin.c_str(), end.c_str(), nodeId.c_str(), kChannelNode, 0, -1, 0, 1, kQueryRows, &CollectKBRecord,
                &result->records, std::atoi(nodeId.c_str()));
            {
                // A closed dialog or a later query hears nothing of it; the result is freed here.
                std::lock_guard<std::mutex> guard(link->lock);
                if (link->owner && link->run == run) {
                    if (r == 0) {
                        if (link->owner->PostToSelf(WM_ZV_KB_QUERY_DONE, reinterpret_cast<WPARAM>(result.get()), 0))
                            result.release();
                    } else if (r == VMS_NO_ITEMS) {
                        link->owner->PostToSelf(WM_ZV_KB_QUERY_EMPTY, run, 0);
                    } else {
                        link->owner->PostToSelf(WM_ZV_KB_QUERY_FAIL, run, r);
                    }
                }
            }
            done->store(true);
        });
        m_kbQueryDone = std::move(done);
    } catch (const std::system_error&) {
        CLIENT_TRACE(1, "%s", ZV_A("键盘录像查询线程无法启动"));
    }
}

bool CMatrixMainDlg::IsKBQueryRun(unsigned run) {
    std::lock_guard<std::mutex> guard(m_kbQueryLink->lock);
    return m_kbQueryLink->run == run;
}

void CMatrixMainDlg::LeaveKBQueryThread() {
    if (!m_KBQueryThread.joinable()) return;
    ZVLeaveThread(std::move(m_KBQueryThread), [done = m_kbQueryDone] { return done->load(); });
    m_kbQueryDone.reset();
}

// ---- slave walls ----

void CMatrixMainDlg::DealSlaveEvent(const MatrixWndEventData* data, int event) {
    const int first = data ? data->nScreen : 0;
    const int second = data ? data->nWnd : 0;
    switch (event) {
        case 9:
            if (data) ReqStreamToWnd(first, second, data->text);
            break;
        case 10:
            PostToSelf(WM_ZV_MATRIX_CLOSE_WND, first, second);
            break;
        case 11:
            PostToSelf(WM_ZV_MATRIX_CLOSE_ALL, first, second);
            break;
        case 12:
            PostToSelf(WM_ZV_MATRIX_SWITCH_SCREEN, first, second);
            break;
        case 13:
            PostToSelf(WM_ZV_MATRIX_REFRESH, 0, 0);
            break;
        default:
            break;
    }
}

void CMatrixMainDlg::SyncSlaveWnds() {
    struct SWnd {
        int wnd;
        std::string nodeId;
    };
    struct SScreen {
        int count;
        std::vector<SWnd> open;
    };
    // The configured window counts first (layout lock), then the windows (screens lock); the
    // slave walls hear of it with neither held.
    const int screens = GetScreenCount();
    std::vector<int> configured;
    for (int s = 1; s <= screens; ++s) configured.push_back(GetScreenWndNum(s));
    std::vector<SScreen> state;
    {
        CAutoRWMutex guard(&m_screensLock, 0);
        for (size_t i = 0; i < m_screens.size() && i < configured.size(); ++i) {
            SScreen s{m_screens[i]->GetWndCount(), {}};
            for (int j = 1; j <= configured[i] && j <= m_screens[i]->GetCreatedCount(); ++j) {
                const int open = m_screens[i]->GetWndState(j);
                if (open == MATRIX_WND_REQUESTED || open == MATRIX_WND_ON_WALL)
                    s.open.push_back({j, m_screens[i]->GetWndNodeId(j)});
            }
            state.push_back(std::move(s));
        }
    }
    for (size_t i = 0; i < state.size(); ++i) {
        const int screen = static_cast<int>(i) + 1;
        SendWndEvent(4, screen, state[i].count, std::string());
        for (const SWnd& w : state[i].open) SendWndEvent(2, screen, w.wnd, w.nodeId);
    }
    SendWndEvent(5, 0, 0, std::string());
}

// ---- messages and workers ----

bool CMatrixMainDlg::OnGuiThread() const {
    const DWORD gui = m_dwGuiThread.load();
    return gui == 0 || gui == GetCurrentThreadId();
}

void CMatrixMainDlg::SelectWnd(int screen, int wnd) {
    // The selection is the GUI thread's; a data-sync worker opening a window asks for it.
    if (OnGuiThread())
        OnStnClickDispView(screen, wnd);
    else
        PostToSelf(WM_ZV_MATRIX_SELECT_WND, screen, wnd);
}

bool CMatrixMainDlg::OnSyncMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ZV_MATRIX_KB_EVENT:
            if (auto* event = reinterpret_cast<MatrixKBEvent*>(wParam)) {
                DealKeyBoardEvent(event->nCommand, event->nParam1, event->nParam2, event->strNodeId);
                delete event;
            }
            return true;
        case WM_ZV_MATRIX_SELECT_WND:
            OnStnClickDispView(static_cast<int>(wParam), static_cast<int>(lParam));
            return true;
        case WM_ZV_MATRIX_SYNC_ON_GUI:
            if (auto* task = reinterpret_cast<MatrixDataSynTask*>(wParam)) DealMatrixDataSyn(task);
            return true;
        case WM_ZV_MATRIX_STOP_RECORD:
            StopWndRecordOnGui(static_cast<int>(wParam), LOWORD(lParam), HIWORD(lParam) != 0);
            return true;
        case WM_ZV_MATRIX_SYNC_SPLIT:
            DealSwitchScreenReq(static_cast<int>(wParam), static_cast<int>(lParam), 1);
            return true;
        case WM_ZV_MATRIX_SPLICE_PUSH:
            if (auto* splice = reinterpret_cast<SpliteScreenParam*>(wParam)) {
                OnPushedSplice(*splice);
                delete splice;
            }
            return true;
        case WM_ZV_KB_QUERY_DONE:
            if (auto* result = reinterpret_cast<MatrixKBQueryResult*>(wParam)) {
                if (!IsKBQueryRun(result->nRun)) {
                    delete result;
                    return true;
                }
                m_vecKBQueryResult = std::move(result->records);
                const std::string nodeId = result->strNodeId;
                delete result;
                if (!m_vecKBQueryResult.empty()) {
                    const KeyBoardRecordInfo& first = m_vecKBQueryResult.front();
                    OperRecordReq(first.nRecordMode, m_nKBScreen, kKBWnd, first.szFileName, nodeId,
                                  first.szBegin, first.szEnd, first.nRecordValue);
                }
            }
            return true;
        case WM_ZV_KB_QUERY_EMPTY:
            if (!IsKBQueryRun(static_cast<unsigned>(wParam))) return true;
            SendOcxJson("OcxMessage", ZV_A("键盘录像查询结果为空"), 0);
            return true;
        case WM_ZV_KB_QUERY_FAIL:
            if (!IsKBQueryRun(static_cast<unsigned>(wParam))) return true;
            SendOcxJson("OcxMessage", ZV_A("键盘录像查询失败"), static_cast<int>(lParam));
            return true;
        case WM_ZV_MATRIX_REFRESH:
            SyncSlaveWnds();
            return true;
        case WM_ZV_MATRIX_INFO_CHANGED:
            SendOcxJson("OcxMessage", ZV_A("分屏场景发生改变，需要重新刷新电视墙页面"),
                        MD_MATRIX_SCENE_CHANGED);
            SendWndEvent(8, 0, 0, std::string());
            return true;
        default:
            return false;
    }
}

void CMatrixMainDlg::StopSyncWorkers(bool detach) {
    {
        // A result being posted now is let finish; a later one is dropped.
        std::lock_guard<std::mutex> guard(m_kbQueryLink->lock);
        ++m_kbQueryLink->run;
        if (detach) m_kbQueryLink->owner = nullptr;
    }
    LeaveKBQueryThread();
    // The pool is shut down: the pushes it dropped are ours to free.
    std::set<MatrixDataSynTask*> dropped;
    {
        std::lock_guard<std::mutex> guard(m_synTaskLock);
        dropped.swap(m_synTasks);
    }
    for (MatrixDataSynTask* task : dropped) delete task;
}

void CMatrixMainDlg::FreeSyncMessages() {
    MSG msg;
    while (PeekMessage(&msg, m_hWnd, WM_ZV_MATRIX_KB_EVENT, WM_ZV_MATRIX_KB_EVENT, PM_REMOVE))
        delete reinterpret_cast<MatrixKBEvent*>(msg.wParam);
    while (PeekMessage(&msg, m_hWnd, WM_ZV_MATRIX_SPLICE_PUSH, WM_ZV_MATRIX_SPLICE_PUSH, PM_REMOVE))
        delete reinterpret_cast<SpliteScreenParam*>(msg.wParam);
    while (PeekMessage(&msg, m_hWnd, WM_ZV_KB_QUERY_DONE, WM_ZV_KB_QUERY_DONE, PM_REMOVE))
        delete reinterpret_cast<MatrixKBQueryResult*>(msg.wParam);
    while (PeekMessage(&msg, m_hWnd, WM_ZV_MATRIX_SYNC_ON_GUI, WM_ZV_MATRIX_SYNC_ON_GUI, PM_REMOVE))
        delete reinterpret_cast<MatrixDataSynTask*>(msg.wParam);
}

}  // namespace ZV_Matrix_Moudle
