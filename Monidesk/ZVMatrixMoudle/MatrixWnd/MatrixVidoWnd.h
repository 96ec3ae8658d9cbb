#pragma once
// CMatrixVidoWnd: one window of one wall screen: a borderless child dialog holding the wall pane
// into which the local copy of its wall video plays. It remembers what is on the wall window,
// shows which wall services are offline, relays the pane's messages to the wall dialog with its
// screen and window numbers, and reconnects the local video on a thread of its own after a
// stream failure.
//
// The reconnect thread reads the stop flag, state and kind (atomics); it changes no window and
// asks nothing itself. Each attempt is handed to the wall dialog on the GUI thread, whose asker asks
// the platform and whose GUI thread opens the stream if the window still wants that node; the thread
// waits for that word and between attempts on its wake event by the window system's clock. A stop
// ends either wait at once and joins the thread; a thread inside its stream open is not waited for:
// the stop withdraws that open, whose thread closes what it opened and ends alone (a close never
// waits on the network). The open holds a ticket of the window's opening like a host thread's, so
// that a later open or close of the window wins over it.
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <system_error>
#include <thread>

#include "ZVAfx.h"

class CMatrixStatic;
class CMatrixRecordTool;
struct SPaneOpening;

// Video states of a wall window.
enum MatrixWndState {
    MATRIX_WND_NONE = 0,
    MATRIX_WND_REQUESTED = 1,  // put on the wall by this client
    MATRIX_WND_ON_WALL = 2,    // confirmed: mirrored from the main wall, or a recording started
    MATRIX_WND_ENDING = 3,     // ends the reconnect loop like 0
    MATRIX_WND_OTHER = 4,      // put on the wall by another client
};

// Content kinds beside the live stream types.
constexpr int kMatrixKindRecord = 5;
constexpr int kMatrixKindNone = 6;

// The interval between two reconnect attempts.
constexpr DWORD kMatrixReconnectMs = 10000;
// The GUI thread's word on a reconnect attempt that was not made (the window no longer wants it).
constexpr int kMatrixReconnectGaveUp = INT_MIN;
// The GUI thread's word that the window still wants the address it was given opened: the
// reconnect's thread opens it, so that a stream peer that keeps the open waiting holds no pump.
constexpr int kMatrixReconnectOpen = INT_MIN + 1;

// The heap record of the record messages (WM_ZV_MATRIX_RECORD_RESULT/_STOPPED): allocated by the
// wall video window, freed by the wall dialog (or by the window when its post fails).
struct MatrixWndEvent {
    int nResult = 0;
    int nScreenId = 0;
    int nWndIndex = 0;
    int nReserved = 0;
    int nKind = 6;
    std::string strNodeId;
};

class CMatrixVidoWnd : public CDialog {
    DECLARE_DYNAMIC(CMatrixVidoWnd)
public:
    CMatrixVidoWnd(int screenId, int matrixId, int wndIndex, bool showClientVideo);
    ~CMatrixVidoWnd() override;

    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    void SetWndVideo(int state, const std::string& nodeId, int kind);
    // Empties the window; whether it showed a video until then (else another already emptied it).
    bool ClearWnd();
    // A wall notice's change of the window (state MATRIX_WND_NONE empties it), made only while nothing
    // of this client changed the window since the notice was looked at: the window still shows the
    // video counted by starts, and no command of this client sent after the notice came stands (a
    // request numbers its command before it puts its video on the window). The window's starts after
    // the change, or nothing when the window is left as it is. showed: whether it showed a video just
    // before the change.
    std::optional<unsigned> FollowNotice(unsigned sent, unsigned starts, int state, const std::string& nodeId,
                                         int kind, bool* showed = nullptr);
    // 0, MD_MATRIX_MASTER_OFFLINE, MD_MATRIX_SLAVE_OFFLINE or MD_MATRIX_DECODER_OFFLINE.
    int CheckOnline();
    // 1 when everything is online (text untouched); else 0 and the text of the first failure.
    int GetOfflineText(CStringW& text, int screenId);
    void ShowOfflineText();
    // Marks the window as showing the recording and lets the record bar start it: the bar's
    // result, or 2 without a record bar (nothing changes).
    int PlayRecord(int vmsId, int recordMode, const std::string& nodeId, const std::string& fileId,
                   const std::string& begin, const std::string& end, int recordValue);
    // The first part of PlayRecord: the window marked as showing the recording.
    void ClaimRecord(const std::string& nodeId, const std::string& fileId);
    void StartReconnect();
    int StopReconnect();
    void CloseVideo();
    // The record bar's operations; 2 without a record bar.
    int StopRecord(int flag);
    bool IsRecordPlaying();
    int RecordPlayCtrl(int command);
    int GetRecordStatus();
    int GetRecordSpeed();

    std::string GetNodeId();
    std::string GetFileId();
    HWND GetPlayHwnd();
    // What the window shares with a host thread that opens its client video off the GUI thread.
    const std::shared_ptr<SPaneOpening>& Opening() const { return m_opening; }
    int GetState() const { return m_nState.load(); }
    // Counts the videos put on the window (another camera, live for a recording or back, any
    // recording claimed, anything after empty); a change of the same video's state does not count.
    unsigned GetStarts() const { return m_nStarts.load(); }
    // A request of this client sent the wall the open of the video now on the window and waits for
    // the answer (marked after the video was put on the window, ended when the answer comes).
    void SetOpenAsked(bool asked) { m_openAskedAt->store(asked ? m_nStarts.load() : 0); }
    bool IsOpenAsked() const {
        const unsigned at = m_openAskedAt->load();
        return at != 0 && at == m_nStarts.load();
    }
    // Ends the mark set now once called, on the thread the answer comes to (the window may be gone
    // by then); a later mark stays.
    std::function<void()> OpenAnswered() const {
        return [mark = m_openAskedAt, at = m_openAskedAt->load()] {
            unsigned expected = at;
            if (at != 0) mark->compare_exchange_strong(expected, 0);
        };
    }
    // send, which sends the wall the open marked now, ending that mark (OpenAnswered) as soon as the
    // wall answered.
    std::function<int()> EndOpenAskedOnAnswer(std::function<int()> send) const {
        return [send = std::move(send), answered = OpenAnswered()] {
            const int r = send();
            answered();
            return r;
        };
    }
    // The stream commands this client sends the wall for the window, numbered as they go out. A wall
    // notice that came before a command the wall took, or one still out, tells of the wall before that
    // command, which stands over it; a command the wall refused or that failed does not.
    unsigned BeginCommand();
    void EndCommand(unsigned command, bool taken);
    unsigned CommandsSent();
    bool CommandStandsSince(unsigned sent);
    int GetKind() const { return m_nKind.load(); }
    CMatrixStatic* GetPane() { return m_pPane; }
    CMatrixRecordTool* GetRecordTool() { return m_pRecordTool; }
    bool IsReconnecting();
    // The run of the reconnect under way (unique in the process), 0 when none is.
    unsigned ReconnectRun() const { return m_nReconnectRun.load(); }
    // The node the reconnect under way opens again.
    std::string ReconnectNode();
    // Whether the reconnect of that run still wants nodeId opened: not stopped, the window still
    // showing that live video.
    bool WantsReconnect(unsigned run, const std::string& nodeId);
    // The GUI thread's word on the attempt of that run: 0 open, kMatrixReconnectGaveUp, else the
    // failure's code.
    void EndReconnectAttempt(unsigned run, int result);
    // The GUI thread's word that the attempt of that run opens url in pane, on the reconnect's
    // thread, with a ticket of the window's opening taken here.
    void OpenOnReconnectThread(unsigned run, HWND pane, const std::string& url);
    // The event the reconnect worker waits on between its attempts.
    HANDLE ReconnectWaitEvent() const { return m_hWake; }

    int m_nScreenId;
    int m_nMatrixId;
    int m_nWndIndex;
    bool m_bShowClientVideo;
    RECT m_rect{};  // in the wall dialog's client coordinates, as the screen set it

protected:
    // The pane's state and text from the window's data (cleared: as ClearWnd leaves it). The pane
    // is painted on the GUI thread: a worker's change is posted there.
    void UpdatePane(bool cleared);

    void Layout();
    void SyncPane();
    // Posts to the wall dialog.
    void PostUp(UINT message, WPARAM wParam, LPARAM lParam);
    // Posts a heap record up; frees it when the post fails.
    void PostEvent(UINT message, int result, const std::string& nodeId);
    struct SReconnectThread;
    // StopReconnect with m_threadLock held.
    void StopReconnectLocked();
    void ReconnectLoop(SReconnectThread& thread);
    // Hands one attempt to the wall dialog and waits for its word or the stop; opens the stream
    // when told to. kReconnectLeft: stopped during that open (the window may be gone).
    int AttemptOnGui(unsigned run, SReconnectThread& thread);
    // The check's code, and with text its offline text.
    int OnlineState(int screenId, CStringW* text);

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()

private:
    // Puts the video on the window (MATRIX_WND_NONE: empties it), counting a new one; under m_textLock.
    void PutVideoLocked(int state, const std::string& nodeId, int kind);
    HANDLE m_hWake;         // auto-reset; set to end a reconnect wait
    HANDLE m_hAttemptDone;  // auto-reset; the GUI thread's word on an attempt, or the stop
    std::atomic<unsigned> m_nReconnectRun{0};
    std::atomic<int> m_nAttemptResult{-1};
    // The starts and stops come from the GUI thread, host threads, the wall's workers and stream
    // notices: the thread of the reconnect under way and what it shares with its stop are theirs
    // under m_threadLock, which the thread itself never takes.
    std::mutex m_threadLock;
    std::thread m_thread;
    std::shared_ptr<SReconnectThread> m_reconnect;
    std::atomic<int> m_nStop{1};
    std::atomic<int> m_nState{MATRIX_WND_NONE};
    std::atomic<int> m_nKind{kMatrixKindNone};
    std::atomic<unsigned> m_nStarts{0};
    // The start whose open the wall was sent; 0: none.
    const std::shared_ptr<std::atomic<unsigned>> m_openAskedAt = std::make_shared<std::atomic<unsigned>>(0);
    std::mutex m_commandLock;
    unsigned m_nCommandsSent = 0;  // under m_commandLock, as the two below
    unsigned m_nLastCommandTaken = 0;
    std::vector<unsigned> m_commandsOut;
    std::mutex m_textLock;  // the two texts, read by the reconnect thread's start
    std::string m_strNodeId;
    std::string m_strFileId;
    std::string m_strReconnectNode;  // set before the thread starts; under m_textLock
    HWND m_hReconnectWall = nullptr;  // the wall dialog the attempts go to, set before the start
    HWND m_hOpenPane = nullptr;       // what an attempt opens (kMatrixReconnectOpen); under m_textLock
    std::string m_strOpenUrl;
    CMatrixStatic* m_pPane = nullptr;
    CMatrixRecordTool* m_pRecordTool = nullptr;  // the record bar, owned
    std::shared_ptr<SPaneOpening> m_opening;
};
