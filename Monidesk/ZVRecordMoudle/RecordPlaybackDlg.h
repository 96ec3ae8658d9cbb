#pragma once
// CRecordPlaybackDlg: the playback window set that the host creates with ZV_Record_InitReplayWnd.
// It holds up to 16 playback panes, chooses the pane of each start, starts platform, local-file
// and VOD playbacks in it, keeps the table of panes with a playback started, forwards the player
// commands, runs the synchronous replay of all panes from one time and reports to the host.
// GUI thread, except OnLocalPlayProgress (player thread) and the first-frame posts.
#include <memory>
#include <string>
#include <vector>

#include "MonideskError.h"
#include "PlatformAsk.h"
#include "ZVLiveMoudle/RealPlayDlg.h"
#include "MonideskBase/RWLockObject.h"
#include "common_ui/VideoPlayBaseDlg.h"

namespace ZV_Record_Moudle {
class CRecordPlaySubDlg;
}

class CRecordPlaybackDlg : public ZV_Common_Ui::CVideoPlayBaseDlg {
public:
    CRecordPlaybackDlg();
    ~CRecordPlaybackDlg() override;

    void CreateSubDlg(int count) override;
    bool IsSubDlgReady(int count) override { return count <= m_nMaxPanes; }
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // 0; 20014 when maxPanes exceeds 16 or split exceeds maxPanes; -1 when the window cannot be made.
    virtual int InitReplayWnd(HWND parent, int split, int maxPanes);
    virtual int CloseAllReplayVideo();
    // What a release does at once, also while its DestroyWindow and delete wait for a dispatch to
    // unwind: every pane stops, the window is hidden, takes no input and tells the host nothing
    // more (a finish notice still due included).
    void ReleaseNow();
    bool Released() const { return m_bReleased; }
    virtual int SetOcxParam(const char* json);
    virtual int CaptureAll();
    virtual int RefreshWnd();
    virtual int HideARWnd();
    virtual int SetReplayWindowStyle(int style);

    // ---- starts: 20014 beyond the pane count, else as described at each ----
    // ask: a start handed over from a host thread, in steps (PlatformAsk.h): the first answers
    // MD_ASKS_PLATFORM when the recording's URL is needed; the second makes the pane ready and
    // answers MD_ASKS_PLATFORM again, leaving the stream's open to the host thread (ask.open); the
    // last takes the opened stream (TakeOpenedStream). A later step answers 20001 for another window
    // under the id and MD_PANE_TAKEN (no notice) when the pane changed meanwhile, or when the user
    // moved another pane to its place (a drag) before the second step. From the second step on, the
    // start goes with its pane wherever the user moves it.
    int ReplayByFile(const char* fileId, const char* nodeId, int storageType, const char* startTime,
                     const char* endTime, int recordType, int platId, int index, SPlatformAsk* ask = nullptr);
    int ReplayByTime(const char* nodeId, const char* startTime, const char* endTime, const char* playTime,
                     int storageType, int recordType, int platId, int index, SPlatformAsk* ask = nullptr);
    int Replay_Ex(const char* fileId, int storageType, int index, const char* startTime, const char* endTime,
                  SPlatformAsk* ask = nullptr);
    int PlayVideoByUrl(const char* fileName, const char* startTime, const char* endTime, int index,
                       SPlatformAsk* ask = nullptr);
    int ReplayLocalRecord(const char* path, int index);
    // The last step of a handed-over start: the stream the host thread opened for the ticket of the
    // pane that opening belongs to, wherever that pane is now, with the open's result, finishes the
    // start and sends its notice. 20001 when serial is not this window's; MD_PANE_TAKEN (no notice)
    // when the pane no longer waits for that stream.
    int TakeOpenedStream(unsigned serial, const std::shared_ptr<SPaneOpening>& opening, unsigned ticket,
                         int rc);

    int ReplayCtrl(int index, int ctrlType, int value);
    int SetRecordPlayProgressByTime(int index, int time);
    int SyncReplay(const char* timeText);
    int SeekFreeDispIndex();
    int TestFilePlayStatus(const char* fileId);
    int GetPlayTimeStamp(int index, int* stamp);
    // 20014 beyond the pane count; 0 for an idle pane (*progress untouched); a playing pane writes
    // its percentage and answers 10012 without a login.
    int GetPlayProgress(int index, int* progress);
    int GetReplayDispWndInfo(int index, char** out);
    int GetSelDispInfo(int index);
    int GetColor(const char* nodeId, int region, int fromStore, int index, char* colour);
    int SetColor(const char* nodeId, int region, int c1, int c2, int c3, int c4, int store, int index);
    int SetWndAttribute(const char* json);
    HWND GetDispHwnd(int index);
    void SetSoundState(int index, int on);
    // ZV_CapturePicture and ZV_Record_SetReplayVideoSize: a non-idle pane's result, 0 for an idle
    // one, 20014 beyond the pane count.
    int CapturePicture(int index, const char* path);
    int SetReplayVideoSize(int mode, int index);

    void SendSelDispInfo(int index);
    void SetFocusIndex(int index, int notify) override;

    // Player thread, through the registry (the module's one progress registration serves every
    // window): posts the position to the pane whose video window it is; false when no pane is.
    virtual bool OnLocalPlayProgress(HWND videoWindow, int position);

    ZV_Record_Moudle::CRecordPlaySubDlg* Pane(int index);
    bool PaneIdle(int index);
    bool SyncMode() const { return m_bSyncMode; }
    int SyncTime() const { return m_nSyncTime; }
    std::string OcxId() const { return m_strOcxId; }

    std::string m_strOcxId;

private:
    static constexpr int kMaxPanes = 16;
    struct PlayTableEntry {
        ZV_Record_Moudle::CRecordPlaySubDlg* pane = nullptr;
        int kind = 0;  // 1 by file, local file or VOD file; 2 by time
    };
    enum StartKind { START_FILE, START_TIME, START_LOCAL, START_VOD };
    struct SStartArgs {
        StartKind kind = START_FILE;
        std::string fileId, nodeId, startTime, endTime, playTime;
        int storageType = 0, recordType = 0, platId = 0;
    };
    // What the host is told of a start's result: the notice (none without an action) and, in
    // synchronous mode, the seek to the common position.
    struct SAnnounce {
        const char* action = nullptr;
        std::string nodeId;
        bool withFile = false;
        std::string fileId;
        bool seek = false;
        int seekTo = 0;
    };
    // A start whose stream a host thread opens, until its last step (or a later start) in the pane.
    struct SPendingStart {
        ZV_Record_Moudle::CRecordPlaySubDlg* pane = nullptr;
        std::shared_ptr<SPaneOpening> opening;
        unsigned ticket = 0;
        SStartArgs args;
        SAnnounce announce;
        bool wasIdle = false;
    };

    // Resolves an index of the host: < 1 the focus; 0 when beyond the pane count.
    int Resolve(int index) const;
    int StartInPane(int index, const SStartArgs& args, SPlatformAsk* ask, const SAnnounce& announce);
    // The end of a start in the pane with its result: the pane in the play table (and the focus for a
    // pane that was idle, at its place now), or the pane left idle.
    int EndStart(ZV_Record_Moudle::CRecordPlaySubDlg* pane, StartKind kind, bool wasIdle,
                 unsigned startsBefore, int rc);
    void Announce(int rc, const SAnnounce& announce);
    // The first step of a handed-over start, or a second one that gave way: the answer goes to the
    // caller without a notice.
    static bool Unannounced(int rc, const SPlatformAsk* ask);
    // In synchronous mode: whether the span of a new start holds the current position.
    bool SyncAllows(const char* startTime, const char* endTime, int* seekTo);
    int PaneCtrl(ZV_Record_Moudle::CRecordPlaySubDlg* pane, int ctrlType, int value);
    static int IdlePaneAnswer(int ctrlType);
    void NotifyStart(int code, const char* action, const std::string& nodeId, const char* fileId);
    void NotifyOcxMessage(int code, const std::string& description);
    int ShownCount() const;

    // The play table's entry of the pane (under m_panesLock), and its pending start (GUI thread); with
    // make, a free one is given to a pane without. Null when there is none.
    PlayTableEntry* PlayEntryOf(const ZV_Record_Moudle::CRecordPlaySubDlg* pane, bool make);
    SPendingStart* PendingOf(const ZV_Record_Moudle::CRecordPlaySubDlg* pane, bool make);
    // The panes now at places 1..n, in order.
    std::vector<ZV_Record_Moudle::CRecordPlaySubDlg*> PanesUpTo(int n);

    // Held only while the play table is read or written, never over a pane's SDK call or a host
    // notification.
    CRWLockObject m_panesLock;
    // Both kept by the pane itself, not by its place: the user's swap of two panes (a drag) moves
    // what they play, and the place of a pane is read when it is needed.
    PlayTableEntry m_playTable[kMaxPanes];
    SPendingStart m_pending[kMaxPanes];  // GUI thread
    bool m_bSyncMode = false;
    int m_nSyncTime = 0;
    static unsigned NewWindowSerial();
    const unsigned m_nWindowSerial = NewWindowSerial();  // unique in the process; ids are reused
    bool m_bReleased = false;  // GUI thread
};

#include "ZVRecordMoudle/RecordDownloadMgt.h"
