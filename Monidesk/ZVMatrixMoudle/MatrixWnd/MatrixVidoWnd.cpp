/*
 * Runs one video window of the wall: it hosts the pane and the record bar, holds state, node and
 * kind of the video, and passes the pane's messages up with its own numbers added. SetWndVideo,
 * FollowNotice and ClearWnd change the video under m_textLock and then call UpdatePane, which
 * hands itself to the pane's thread when called on another. The start count and the command
 * numbers let FollowNotice refuse a notice that newer events have overtaken. A reconnect thread
 * asks the wall by message and may open the stream itself; run number, ticket and SReconnectThread
 * settle who may still act after a stop.
 */
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"

#include "Common/Foundation/ZVLeftThreads.h"
#include "MonideskError.h"
#include "VideoSDKMgt/PaneOpening.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixRecordTool.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixStatic.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/WndMessages.h"

using namespace ZV_Matrix_Moudle;

namespace {

constexpr COLORREF kWndFill = 0x0A0A0A;

CStringW Wide(const char* utf8) {
    return CStringW(ZVUtf8ToWide(utf8).c_str());
}

}  // namespace

IMPLEMENT_DYNAMIC(CMatrixVidoWnd, CDialog)

BEGIN_MESSAGE_MAP(CMatrixVidoWnd, CDialog)
ON_WM_SIZE()
ON_WM_PAINT()
END_MESSAGE_MAP()

CMatrixVidoWnd::CMatrixVidoWnd(int screenId, int matrixId, int wndIndex, bool showClientVideo)
    : CDialog(IDD_MATRIX_VIDEO_WND),
      m_nScreenId(screenId),
      m_nMatrixId(matrixId),
      m_nWndIndex(wndIndex),
      m_bShowClientVideo(showClientVideo),
      m_hWake(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_hAttemptDone(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_opening(std::make_shared<SPaneOpening>()) {
    RegisterMatrixResources();
}

// The order matters: the reconnect thread works on this object and is stopped first, and the
// events are closed last because that stop sets them.
CMatrixVidoWnd::~CMatrixVidoWnd() {
    StopReconnect();
    // The bar stops a recording that still plays and tells this window, which must still exist.
    CMatrixRecordTool* bar = m_pRecordTool;
    // Cleared before the delete, so that code called back while the bar goes finds no bar.
    m_pRecordTool = nullptr;
    delete bar;
    if (m_hWnd) DestroyWindow();
    delete m_pPane;
    if (m_hWake) CloseHandle(m_hWake);
    if (m_hAttemptDone) CloseHandle(m_hAttemptDone);
}

BOOL CMatrixVidoWnd::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_pPane) {
        auto* pane = new CMatrixStatic;
        if (pane->CreateEx(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_NOTIFY, 5,
                           5, 10, 10, m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_MATRIX_PANE)))) {
            pane->ShowWindow(SW_HIDE);
            pane->m_byShowClientVideo = m_bShowClientVideo ? 1 : 0;
            pane->m_nScreenNo = m_nScreenId;
            pane->m_nWndNo = m_nWndIndex;
            pane->m_strCaption.Format(L"%d-%d", m_nScreenId, m_nWndIndex);
            m_pPane = pane;
        } else {
            CLIENT_TRACE(1, "wall pane %d-%d not created", m_nScreenId, m_nWndIndex);
            // The window carries on without a pane; the methods that use m_pPane test it for null.
            delete pane;
        }
    }
    // The bar plays into the pane's handle, so it is made only when there is a pane.
    if (m_pPane && !m_pRecordTool) {
        auto* bar = new CMatrixRecordTool;
        bar->m_hPlayWnd = m_pPane->m_hWnd;
        bar->m_pOwner = this;
        if (bar->Create(IDD_MATRIX_RECORD_TOOL, this)) {
            bar->ShowWindow(SW_HIDE);
            m_pRecordTool = bar;
        } else {
            CLIENT_TRACE(1, "wall record bar %d-%d not created", m_nScreenId, m_nWndIndex);
            delete bar;
        }
    }
    if (m_pPane) m_pPane->ShowWindow(SW_SHOW);
    // The pane was created at 10 by 10 pixels and gets its real size here.
    Layout();
    return TRUE;
}

// Has to be called again after the kind changes, since the kind decides whether the record bar has
// its strip.
void CMatrixVidoWnd::Layout() {
    // A size message can arrive while the dialog is being created, before there is a pane.
    if (!m_pPane || !m_pPane->m_hWnd) return;
    CRect rc;
    GetClientRect(&rc);
    // A recording leaves the bottom 10 pixels to its record bar.
    const bool bar = GetKind() == kMatrixKindRecord && m_pRecordTool && m_pRecordTool->m_hWnd;
    // In a client area 200 pixels high the pane gets 0 to 190 and the bar 190 to 200.
    if (bar) {
        m_pPane->MoveWindow(rc.left, rc.top, rc.Width(), rc.Height() - 10, TRUE);
        m_pRecordTool->MoveWindow(rc.left, rc.bottom - 10, rc.Width(), 10, TRUE);
        m_pRecordTool->ShowWindow(SW_SHOW);
    } else {
        m_pPane->MoveWindow(rc.left, rc.top, rc.Width(), rc.Height(), TRUE);
        if (m_pRecordTool && m_pRecordTool->m_hWnd) m_pRecordTool->ShowWindow(SW_HIDE);
    }
}

void CMatrixVidoWnd::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    Layout();
}

void CMatrixVidoWnd::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, kWndFill);
    if (GetState() == MATRIX_WND_NONE) ShowOfflineText();
}

// Works on the pane directly, without the thread test of UpdatePane, and leaves the status text as
// it is.
void CMatrixVidoWnd::SyncPane() {
    if (!m_pPane) return;
    m_pPane->SetState(GetState());
    if (m_pPane->m_hWnd) m_pPane->Invalidate();
}

// Numbers a command and lists it as under way. Each call needs its EndCommand: a number left in
// the list would make CommandStandsSince refuse every earlier notice for good.
unsigned CMatrixVidoWnd::BeginCommand() {
    std::lock_guard<std::mutex> guard(m_commandLock);
    // Zero is left out: after 4294967295 the counter wraps to 0 and the second increment makes it
    // 1.
    if (++m_nCommandsSent == 0) ++m_nCommandsSent;
    m_commandsOut.push_back(m_nCommandsSent);
    return m_nCommandsSent;
}

void CMatrixVidoWnd::EndCommand(unsigned command, bool taken) {
    std::lock_guard<std::mutex> guard(m_commandLock);
    std::erase(m_commandsOut, command);
    // Commands may end out of order, so the highest number is kept: 5 taken and then 3 leaves 5.
    if (taken && command > m_nLastCommandTaken) m_nLastCommandTaken = command;
}

unsigned CMatrixVidoWnd::CommandsSent() {
    std::lock_guard<std::mutex> guard(m_commandLock);
    return m_nCommandsSent;
}

// Tells whether a command numbered after `sent` was taken or is still under way. For sent = 4,
// command 5 counts while it is out and after it was taken, but not once it ended untaken.
bool CMatrixVidoWnd::CommandStandsSince(unsigned sent) {
    std::lock_guard<std::mutex> guard(m_commandLock);
    if (m_nLastCommandTaken > sent) return true;
    for (unsigned command : m_commandsOut)
        if (command > sent) return true;
    return false;
}

// The caller holds m_textLock. Node, state and kind change together, so FollowNotice compares and
// replaces them as one.
void CMatrixVidoWnd::PutVideoLocked(int state, const std::string& nodeId, int kind) {
    if (state == MATRIX_WND_NONE) {
        m_strNodeId.clear();
        m_strFileId.clear();
        m_nState.store(MATRIX_WND_NONE);
        m_nKind.store(kMatrixKindNone);
        return;
    }
    const bool wasRecord = m_nKind.load() == kMatrixKindRecord, isRecord = kind == kMatrixKindRecord;
    // A start is counted when an empty window gets a video, the node changes, or live and recorded
    // video replace each other. The same live node going from requested to on the wall is still
    // the same start.
    if (m_nState.load() == MATRIX_WND_NONE || m_strNodeId != nodeId || wasRecord != isRecord) ++m_nStarts;
    m_strNodeId = nodeId;
    m_nState.store(state);
    m_nKind.store(kind);
}

void CMatrixVidoWnd::SetWndVideo(int state, const std::string& nodeId, int kind) {
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        if (state == MATRIX_WND_NONE) {
            // The node is kept, as before: only the state says the window is empty.
            m_strNodeId = nodeId;
            m_nState.store(state);
            m_nKind.store(kind);
        } else {
            PutVideoLocked(state, nodeId, kind);
        }
    }
    // Called after the lock is released: UpdatePane reads the node through GetNodeId, which takes
    // m_textLock, and a std::mutex must not be locked twice by one thread.
    UpdatePane(false);
}

// Applies a notice only if the window still has the video it had at `starts` and no command after
// `sent` stands. It returns the start count after the change, or nothing when the notice was
// refused and the window left alone.
std::optional<unsigned> CMatrixVidoWnd::FollowNotice(unsigned sent, unsigned starts, int state,
                                                     const std::string& nodeId, int kind, bool* showed) {
    unsigned after = 0;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        // Tested under the same lock as the change, so no SetWndVideo or ClearWnd comes in
        // between. CommandStandsSince takes m_commandLock inside m_textLock; the command methods
        // do not take them in the reverse order.
        if (m_nStarts.load() != starts || CommandStandsSince(sent)) return std::nullopt;
        if (showed) *showed = m_nState.load() != MATRIX_WND_NONE;
        PutVideoLocked(state, nodeId, kind);
        after = m_nStarts.load();
    }
    UpdatePane(state == MATRIX_WND_NONE);
    return after;
}

void CMatrixVidoWnd::UpdatePane(bool cleared) {
    if (!m_pPane) return;
    // Off the pane's thread the update is posted, and OnWndMsg calls this method again there. For
    // a window not cleared, state and node are read at that moment, so the newest ones are shown.
    if (m_pPane->m_hWnd && ::GetWindowThreadProcessId(m_pPane->m_hWnd, nullptr) != GetCurrentThreadId()) {
        if (m_hWnd) ::PostMessageW(m_hWnd, WM_ZV_MATRIX_WND_SYNC, cleared ? 1 : 0, 0);
        return;
    }
    if (cleared) {
        // Emptied before ShowOfflineText, which compares with this text and would otherwise take
        // an unchanged offline text as already set.
        m_pPane->m_strStatusText.Empty();
        m_pPane->SetState(0);
        m_pPane->m_nErrorCode.store(0);
        m_pPane->m_bRepaintOnce = false;
        if (m_pPane->m_hWnd) m_pPane->Invalidate();
        ShowOfflineText();
        return;
    }
    const int state = GetState();
    const std::string nodeId = GetNodeId();
    m_pPane->SetState(state);
    if (state != MATRIX_WND_NONE && !nodeId.empty()) {
        int online = 0;
        const std::string name = CTreeDataMgt::GetInstance()->GetNodeFullName(nodeId, &online);
        m_pPane->SetStatusText(CStringW(ZVAnsiToWide(name).c_str()));
    } else if (m_pPane->m_hWnd) {
        m_pPane->Invalidate();
    }
}

// Unlike SetWndVideo with the empty state, this also forgets node and file. The result tells
// whether a video was there, so a second call in a row gives false.
bool CMatrixVidoWnd::ClearWnd() {
    bool showed = false;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        showed = m_nState.load() != MATRIX_WND_NONE;
        PutVideoLocked(MATRIX_WND_NONE, std::string(), kMatrixKindNone);
    }
    UpdatePane(true);
    return showed;
}

int CMatrixVidoWnd::CheckOnline() {
    return OnlineState(m_nScreenId, nullptr);
}

// Returns 1 when everything is online, and the text is then left untouched; otherwise 0 with the
// text filled in.
int CMatrixVidoWnd::GetOfflineText(CStringW& text, int screenId) {
    return OnlineState(screenId, &text) == MD_OK ? 1 : 0;
}

// Checks master, slave and decoder in that order, and the first one offline decides code and text.
// With a null text only the code is worked out. An empty slave or decoder name selects the text
// for "none connected" instead of naming one.
int CMatrixVidoWnd::OnlineState(int screenId, CStringW* text) {
    std::string wallName;
    MatrixWndBinding binding;
    CMatrixInfoMgt::GetInstance()->GetScreenChnCfg(m_nMatrixId, screenId, wallName, binding);
    CMatrixServiceMange* store = CMatrixServiceMange::GetInstance();
    if (store->GetMasterState() == 0) {
        if (text) *text = Wide("主服务[") + CStringW(ZVAnsiToWide(wallName).c_str()) + Wide("]不在线");
        return MD_MATRIX_MASTER_OFFLINE;
    }
    std::string slaveName;
    if (store->GetSlaveState(binding.VMDCSID, slaveName) == 0) {
        if (text)
            *text = slaveName.empty() ? Wide("未接入从服务")
                                      : Wide("从服务[") + CStringW(ZVAnsiToWide(slaveName).c_str()) + Wide("]不在线");
        return MD_MATRIX_SLAVE_OFFLINE;
    }
    std::string decoderName;
    if (store->GetDecoderState(binding.VMDCSID, binding.DCID, decoderName) == 0) {
        if (text)
            *text = decoderName.empty()
                        ? Wide("未接入解码器")
                        : Wide("解码器[") + CStringW(ZVAnsiToWide(decoderName).c_str()) + Wide("]不在线");
        return MD_MATRIX_DECODER_OFFLINE;
    }
    return MD_OK;
}

void CMatrixVidoWnd::ShowOfflineText() {
    if (!m_pPane) return;
    CStringW text;
    if (GetOfflineText(text, m_nScreenId) == 1) text.Empty();
    // Unchanged text is not set again: painting asks for it.
    if (text != m_pPane->m_strStatusText) m_pPane->SetStatusText(text);
}

// The window is claimed before the bar starts to play, so the result message already finds a
// recording in it. WM_ZV_MATRIX_RECORD_RESULT then moves it from requested to on the wall, or
// clears it. Without a record bar the result is 2.
int CMatrixVidoWnd::PlayRecord(int vmsId, int recordMode, const std::string& nodeId, const std::string& fileId,
                               const std::string& begin, const std::string& end, int recordValue) {
    if (!m_pRecordTool) return 2;
    ClaimRecord(nodeId, fileId);
    return m_pRecordTool->OnPlayRecordToMatrix(vmsId, recordMode, m_nScreenId, m_nWndIndex, fileId.c_str(),
                                               nodeId.c_str(), begin.c_str(), end.c_str(), recordValue);
}

void CMatrixVidoWnd::ClaimRecord(const std::string& nodeId, const std::string& fileId) {
    // Another recording of the same camera is another video too.
    if (GetState() != MATRIX_WND_NONE && GetKind() == kMatrixKindRecord && GetNodeId() == nodeId) ++m_nStarts;
    // PutVideoLocked counts a start itself when state, node or kind call for it; the increment
    // above covers just the case it takes as unchanged, so one claim counts once. The kind is
    // stored before Layout, which then makes room for the bar.
    SetWndVideo(MATRIX_WND_REQUESTED, nodeId, kMatrixKindRecord);
    SyncPane();
    Layout();
    std::lock_guard<std::mutex> guard(m_textLock);
    m_strFileId = fileId;
}

// Gives 2 when there is no record bar, as do the control, status and speed calls below.
int CMatrixVidoWnd::StopRecord(int flag) {
    return m_pRecordTool ? m_pRecordTool->OnStopRecordToMatrix(flag != 0) : 2;
}

bool CMatrixVidoWnd::IsRecordPlaying() {
    return m_pRecordTool && m_pRecordTool->IsPlaying();
}

int CMatrixVidoWnd::RecordPlayCtrl(int command) {
    return m_pRecordTool ? m_pRecordTool->OnRecordPlayCtrl(command) : 2;
}

int CMatrixVidoWnd::GetRecordStatus() {
    return m_pRecordTool ? m_pRecordTool->GetPlayState() : 2;
}

int CMatrixVidoWnd::GetRecordSpeed() {
    return m_pRecordTool ? m_pRecordTool->GetPlaySpeed() : 2;
}

// Returns a copy made under m_textLock, so the caller must not hold that lock already.
std::string CMatrixVidoWnd::GetNodeId() {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_strNodeId;
}

std::string CMatrixVidoWnd::GetFileId() {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_strFileId;
}

HWND CMatrixVidoWnd::GetPlayHwnd() {
    return m_pPane ? m_pPane->m_hWnd : nullptr;
}

// ---- reconnection ----

// What a reconnect thread shares with the stop of its window: the thread holds it, so that a thread
// left inside its stream open reads only this once it is back.
struct CMatrixVidoWnd::SReconnectThread {
    // Guards the three plain fields below; `ended` is atomic because it is read without the lock.
    std::mutex lock;
    bool stopped = false;  // the window no longer waits for this thread
    bool opening = false;  // inside the stream open (the window may go meanwhile)
    unsigned ticket = 0;   // the window opening's ticket of the open the GUI thread asked for
    std::atomic<bool> ended{false};
};

namespace {

// The counter is shared by all windows, so an answer meant for one window's run does not match the
// run of another. Zero is skipped because it stands for no run.
unsigned NextReconnectRun() {
    static std::atomic<unsigned> last{0};
    unsigned run = ++last;
    while (run == 0) run = ++last;
    return run;
}

// The thread was stopped while it opened the stream: it touches nothing of its window any more.
constexpr int kReconnectLeft = INT_MIN + 2;
// The stream the attempt opened failed before the window took it: another attempt follows.
constexpr int kReconnectStreamFailed = INT_MIN + 3;

}  // namespace

void CMatrixVidoWnd::StartReconnect() {
    std::lock_guard<std::mutex> threadGuard(m_threadLock);
    // An earlier thread has to be joined or handed over first: assigning to a std::thread that is
    // still joinable ends the program.
    StopReconnectLocked();
    // The last stop may have set both events with no thread waiting; left set, the first wait of
    // the new thread would return at once.
    ResetEvent(m_hWake);
    ResetEvent(m_hAttemptDone);
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        m_strReconnectNode = m_strNodeId;
    }
    // Taken here: the worker reads no window.
    m_hReconnectWall = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    // The stop flag and the run number are set before the thread starts, as its loop reads both at
    // the beginning.
    m_nStop.store(0);
    m_nReconnectRun.store(NextReconnectRun());
    auto thread = std::make_shared<SReconnectThread>();
    try {
        // The thread holds its own reference to the shared object, so it can still set `ended`
        // after the window is gone.
        m_thread = std::thread([this, thread] {
            ReconnectLoop(*thread);
            thread->ended.store(true);
        });
        // Stored after the thread has started, but still under m_threadLock. OpenOnReconnectThread
        // takes the same lock and so does not find it null in between.
        m_reconnect = std::move(thread);
    } catch (const std::system_error&) {
        m_nReconnectRun.store(0);
        CLIENT_TRACE(1, ZV_A("重连线程无法启动,屏幕[%d],窗口[%d]"), m_nScreenId, m_nWndIndex);
    }
}

int CMatrixVidoWnd::StopReconnect() {
    std::lock_guard<std::mutex> threadGuard(m_threadLock);
    StopReconnectLocked();
    return 0;
}

void CMatrixVidoWnd::StopReconnectLocked() {
    // An answer still out finds no window of its run and opens nothing.
    m_nStop.store(1);
    // Zero matches no run, so WantsReconnect and EndReconnectAttempt turn late answers away. The
    // events follow the flag, so a thread woken from either wait already sees the stop.
    m_nReconnectRun.store(0);
    SetEvent(m_hWake);
    SetEvent(m_hAttemptDone);
    if (!m_thread.joinable()) return;
    const std::shared_ptr<SReconnectThread> thread = std::move(m_reconnect);
    bool opening = false;
    unsigned ticket = 0;
    {
        // The thread marks its open under this same lock. Either it sees `stopped` and does not
        // open, or this stop sees `opening` and does not wait.
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->stopped = true;
        opening = thread->opening;
        ticket = thread->ticket;
    }
    // The join happens with m_threadLock held, which works because the thread does not take that
    // lock in its loop or in its attempts.
    if (!opening) {
        // Both of its waits end on the stop: a thread that ended by itself is joined too, so that the
        // next start finds it idle.
        m_thread.join();
        return;
    }
    // A stream peer may hold that open for the stream library's time-out: it is not waited for. Its
    // open is withdrawn (unless the window has taken another since), so its thread closes what it
    // opened; the thread is joined once it has ended.
    if (m_opening->Wants(ticket)) m_opening->Withdraw();
    ZVLeaveThread(std::move(m_thread), [thread] { return thread->ended.load(); });
}

// A thread that ended by itself stays joinable until the next start or stop, so `ended` has to be
// asked too.
bool CMatrixVidoWnd::IsReconnecting() {
    std::lock_guard<std::mutex> threadGuard(m_threadLock);
    return m_thread.joinable() && m_reconnect && !m_reconnect->ended.load();
}

void CMatrixVidoWnd::CloseVideo() {
    StopReconnect();
    // An open under way on a host thread is not waited for: that thread closes what it opens.
    HWND pane = GetPlayHwnd();
    // The library is told to close only when Withdraw returns true. The reconnection was stopped
    // before this, so it does not open the stream again.
    if (pane && m_opening->Withdraw()) ROZediv_SDK_CloseRealVideo(reinterpret_cast<VmsWindowHandle>(pane));
}

std::string CMatrixVidoWnd::ReconnectNode() {
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_strReconnectNode;
}

// Tells whether an attempt of this run still makes sense: the run is current, the window shows
// live video that is not ending, and its node is the one asked about. Run 0 is refused by itself,
// because a stopped window holds 0 too and would match.
bool CMatrixVidoWnd::WantsReconnect(unsigned run, const std::string& nodeId) {
    const int state = m_nState.load();
    return run != 0 && run == m_nReconnectRun.load() && !m_nStop.load() && state != MATRIX_WND_NONE &&
           state != MATRIX_WND_ENDING && m_nKind.load() != kMatrixKindRecord && GetNodeId() == nodeId;
}

// The result is stored before the event is set, so the waiting thread reads this answer. An answer
// of an earlier run is ignored and does not wake the current one.
void CMatrixVidoWnd::EndReconnectAttempt(unsigned run, int result) {
    if (run == 0 || run != m_nReconnectRun.load()) return;
    m_nAttemptResult.store(result);
    SetEvent(m_hAttemptDone);
}

// The GUI thread's answer that the reconnect thread is to open the stream itself. Pane, address
// and ticket are stored before the attempt is ended, since the thread reads them as soon as it
// wakes. m_threadLock keeps a stop from taking m_reconnect away meanwhile.
void CMatrixVidoWnd::OpenOnReconnectThread(unsigned run, HWND pane, const std::string& url) {
    std::lock_guard<std::mutex> threadGuard(m_threadLock);
    if (run == 0 || run != m_nReconnectRun.load() || !m_reconnect) return;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        m_hOpenPane = pane;
        m_strOpenUrl = url;
    }
    {
        // Taken as the GUI thread decides on the open: an open or close of the window after this wins.
        std::lock_guard<std::mutex> guard(m_reconnect->lock);
        m_reconnect->ticket = m_opening->NewTicket();
    }
    EndReconnectAttempt(run, kMatrixReconnectOpen);
}

// One attempt: posts the question to the wall, waits for the answer and, if told to, opens the
// stream here. 0 means opened, kMatrixReconnectGaveUp ends the loop, kReconnectLeft means the
// window may be gone, and any other value leads to another attempt.
int CMatrixVidoWnd::AttemptOnGui(unsigned run, SReconnectThread& thread) {
    // Preset before the message is posted; set afterwards, it could overwrite an answer that has
    // already come.
    m_nAttemptResult.store(kMatrixReconnectGaveUp);
    const HWND wall = m_hReconnectWall;
    if (!wall || !::PostMessageW(wall, WM_ZV_RECONNECT_ATTEMPT, run, 0)) return kMatrixReconnectGaveUp;
    // Bounded by the stop, which sets the event too.
    WaitForSingleObject(m_hAttemptDone, INFINITE);
    if (m_nStop.load()) return kMatrixReconnectGaveUp;
    const int word = m_nAttemptResult.load();
    if (word != kMatrixReconnectOpen) return word;
    HWND pane = nullptr;
    std::string url;
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        pane = m_hOpenPane;
        url = m_strOpenUrl;
    }
    unsigned ticket = 0;
    // Copied while a stop still joins this thread: the window may go once the open is marked.
    const std::shared_ptr<SPaneOpening> opening = m_opening;
    {
        // A stop from here on does not wait for this thread; one before it joins it.
        std::lock_guard<std::mutex> guard(thread.lock);
        if (thread.stopped) return kMatrixReconnectGaveUp;
        thread.opening = true;
        ticket = thread.ticket;
    }
    // Runs without a lock and uses local copies only, as it may block for long and the window may
    // be destroyed meanwhile.
    const int result =
        OpenForPane(opening, ticket, reinterpret_cast<VmsWindowHandle>(pane), url, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> guard(thread.lock);
        thread.opening = false;
        // Tested before anything else, as the lines below may be used only while the window still
        // waits for this thread.
        if (thread.stopped) return kReconnectLeft;
    }
    // The window was given another open or closed meanwhile: that stands, and the stream this thread
    // got was closed again.
    if (result == 0 && opening->Took(ticket)) return kReconnectStreamFailed;
    // If the window has taken another open, a further attempt would compete with it, so the loop
    // ends.
    return result == MD_PANE_TAKEN ? kMatrixReconnectGaveUp : result;
}

void CMatrixVidoWnd::ReconnectLoop(SReconnectThread& thread) {
    CLIENT_TRACE(1, "%s", ZV_A("重连线程启动"));
    // Read once, so that every attempt of this thread carries the number of its own run.
    const unsigned run = m_nReconnectRun.load();
    for (;;) {
        const int state = m_nState.load();
        if (m_nStop.load() || state == MATRIX_WND_NONE || state == MATRIX_WND_ENDING ||
            m_nKind.load() == kMatrixKindRecord)
            break;
        const int result = AttemptOnGui(run, thread);
        // Leaves without reading a member, as the window may no longer exist.
        if (result == kReconnectLeft) return;
        if (result == 0) {
            CLIENT_TRACE(1, "%s", ZV_A("重连视频打开成功"));
            break;
        }
        if (result == kMatrixReconnectGaveUp) break;
        CLIENT_TRACE(1, ZV_A("重连视频打开失败，错误码[%d]"), result);
        // The pause between two attempts. A stop sets m_hWake and ends it early; only a full
        // time-out leads to the next attempt.
        if (WaitForSingleObject(m_hWake, kMatrixReconnectMs) != WAIT_TIMEOUT) break;
    }
}

// ---- messages ----

void CMatrixVidoWnd::PostUp(UINT message, WPARAM wParam, LPARAM lParam) {
    if (HWND wall = ::GetParent(m_hWnd)) ::PostMessageW(wall, message, wParam, lParam);
}

// The event belongs to the receiver once it is posted; with no wall, or when posting fails, it is
// deleted here.
void CMatrixVidoWnd::PostEvent(UINT message, int result, const std::string& nodeId) {
    auto* event = new MatrixWndEvent;
    event->nResult = result;
    event->nScreenId = m_nScreenId;
    event->nWndIndex = m_nWndIndex;
    event->strNodeId = nodeId;
    const HWND wall = ::GetParent(m_hWnd);
    if (!wall || !::PostMessageW(wall, message, reinterpret_cast<WPARAM>(event), 0)) delete event;
}

// Adds this window's numbers to the pane's messages, posts them to the wall, and brings its own
// state into line with what the record bar reports. Apart from the sync message, which is finished
// here, the messages also go on to CDialog.
BOOL CMatrixVidoWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_ZV_MATRIX_WND_SYNC:
            UpdatePane(wParam != 0);
            return TRUE;
        case WM_ZV_MATRIX_WND_CLICK:
        case WM_ZV_MATRIX_CAPTURE:
        case WM_ZV_MATRIX_WND_DBLCLK:
            PostUp(message, m_nScreenId, m_nWndIndex);
            break;
        case WM_ZV_MATRIX_RECORD_RESULT: {
            // An LPARAM of 0 means the recording plays. Any other value is a failure: the window
            // is cleared, and Layout then hides the bar because the kind is no longer a recording.
            if (lParam == 0) {
                m_nState.store(MATRIX_WND_ON_WALL);
            } else {
                ClearWnd();
                Layout();
            }
            SyncPane();
            PostEvent(WM_ZV_MATRIX_RECORD_RESULT, static_cast<int>(lParam), GetNodeId());
            break;
        }
        case WM_ZV_MATRIX_RECORD_STOPPED: {
            // Read before ClearWnd empties it, so that the event can still name the node that was
            // playing.
            const std::string node = GetNodeId();
            // A window a push opened a live stream in before its recording's stop keeps that stream.
            if (GetKind() == kMatrixKindRecord) ClearWnd();
            Layout();
            SyncPane();
            PostEvent(WM_ZV_MATRIX_RECORD_STOPPED, static_cast<int>(lParam), node);
            break;
        }
        case WM_ZV_MATRIX_CLOSE_WND:
            if (lParam == 1) {
                // A recording is stopped through its record bar (on the wall too); nothing is posted up.
                if (GetKind() == kMatrixKindRecord) {
                    if (m_pRecordTool) StopRecord(0);
                } else {
                    PostUp(WM_ZV_MATRIX_CLOSE_WND, m_nScreenId, m_nWndIndex);
                }
            } else if (lParam == 2) {
                PostUp(WM_ZV_MATRIX_CLOSE_ALL, m_nScreenId, m_nWndIndex);
            }
            break;
        case WM_ZV_MATRIX_SPLIT_SCREEN:
            // The window count from the pane moves to the LPARAM to make room for the screen: a
            // split into 4 on screen 2 goes up as (2, 4).
            PostUp(message, m_nScreenId, wParam);
            break;
        case WM_ZV_MATRIX_CLICK_POINT: {
            const HWND wall = ::GetParent(m_hWnd);
            // Passes the pane's heap point on with the screen number added. The wall owns it once
            // posted; otherwise it is deleted here.
            if (!wall || !::PostMessageW(wall, message, wParam, m_nScreenId))
                delete reinterpret_cast<POINT*>(wParam);
            break;
        }
        case WM_ZV_MATRIX_SPLICE_STOP:
        case WM_ZV_MATRIX_POWER_ON:
        case WM_ZV_MATRIX_POWER_OFF:
        case WM_ZV_MATRIX_SPLICE_FULL:
            // These commands concern the whole screen, so no window number goes with them.
            PostUp(message, m_nScreenId, 0);
            break;
        default:
            break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}
