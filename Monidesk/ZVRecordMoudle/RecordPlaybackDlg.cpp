/*
 * Runs the playback window: a row of panes whose recordings the host starts, controls, seeks and
 * queries, with results sent back as JSON messages. The start entries lead to StartInPane, which
 * picks a pane, stops what plays there and ends in EndStart. With an SPlatformAsk, a platform
 * start calls its entry method up to three times: to get the URL fetch, to have the stream opened
 * by the host thread, and to reach TakeOpenedStream with the result. The host can call back in
 * from inside a notice, so notices go out after the locks are released, and counters and
 * m_bReleased are read again afterwards. Sync mode spreads commands and seeks over the shown panes
 * that play.
 */
#include "ZVRecordMoudle/RecordPlaybackDlg.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <json/json.h>
#include "HostNotify.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVJson.h"
#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "ZVRecordMoudle/RecordWndMessages.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/ShareFunc.h"

using namespace ZV_Record_Moudle;

namespace {

// Upper limit for the pane count that InitReplayWnd accepts; TestFilePlayStatus bounds its search
// by it too.
constexpr int kMaxReplayPanes = 16;
// The stage of a handed-over start whose stream the host thread has opened.
constexpr int kStageTakeStream = 1;

void RegisterReplayPaneTemplate() {
    // Static because its address is handed to the registration: the template stays in place after
    // this function returns.
    static const ZVDLGTEMPLATE pane{DS_SETFONT | WS_CHILD, 0, 0,       0, 424, 182, L"",
                                    L"MS Shell Dlg",       8, nullptr, 0};
    // The initializer of a function-local static runs once per process, so creating a second
    // playback window does not register the template again.
    static const bool once = [] {
        ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), IDD_RECORDPLAY_SUB, &pane);
        return true;
    }();
    (void)once;
}

}  // namespace

CRecordPlaybackDlg::CRecordPlaybackDlg() = default;

CRecordPlaybackDlg::~CRecordPlaybackDlg() = default;

// ---- creation ----

int CRecordPlaybackDlg::InitReplayWnd(HWND parent, int split, int maxPanes) {
    // Both checks come before anything is registered or stored, so a refused call leaves the
    // window as it was. A split may not show more panes than exist: split 9 with 4 panes is
    // refused.
    if (maxPanes > kMaxReplayPanes || split > maxPanes) return MD_BAD_REPLAY_INDEX;
    ZV_Live_Moudle::RegisterVideoWndTemplates();
    RegisterReplayPaneTemplate();
    // Stored before Create, because OnInitDialog runs inside Create and builds the panes from
    // m_nMaxPanes.
    m_nMaxPanes = maxPanes;
    m_nSplitCount = split;
    CWnd* host = CWnd::FromHandle(parent);
    if (!host || !Create(ZV_Live_Moudle::IDD_RECORDPLAY, host)) return -1;
    m_pHostWnd = host;
    // The host's client area at creation is kept as the restore rectangle and is also the window's
    // first size.
    host->GetClientRect(&m_rcRestore);
    MoveWindow(&m_rcRestore);
    ShowWindow(SW_SHOW);
    return 0;
}

BOOL CRecordPlaybackDlg::OnInitDialog() {
    CVideoPlayBaseDlg::OnInitDialog();
    CreateSubDlg(m_nMaxPanes);
    return TRUE;
}

// Replaces the whole set of panes. The new panes are built in a local vector, swapped in under the
// lock, and the old ones deleted after it, so the SDK thread in OnLocalPlayProgress sees either
// the old set or the new one and the lock is not held while windows are created or destroyed.
void CRecordPlaybackDlg::CreateSubDlg(int count) {
    // One slot more than the count: panes are numbered from 1 and slot 0 stays null. For 4 panes
    // the vector has 5 entries, and pane 4 is at index 4.
    std::vector<ZV_Common_Ui::CVideoPlaySubBaseDlg*> panes(static_cast<size_t>(count) + 1, nullptr);
    for (int i = 1; i <= count; ++i) {
        auto* pane = new CRecordPlaySubDlg(i);
        pane->m_pContainer = this;
        pane->m_pWindowSet = this;
        // The handle is stored in an atomic because player threads read it to post messages; this
        // window must already exist at this point.
        pane->m_hWindowSetForThreads.store(m_hWnd);
        pane->Create(IDD_RECORDPLAY_SUB, this);
        if (pane->m_pSurface) pane->m_pSurface->m_nPaneIndex = i;
        panes[static_cast<size_t>(i)] = pane;
    }
    std::vector<ZV_Common_Ui::CVideoPlaySubBaseDlg*> old;
    {
        // The lock's second argument is 1 where this code changes what the lock covers and 0 where
        // it just reads.
        CAutoRWMutex guard(&m_paneLock, 1);
        m_nMaxPanes = count;
        old.swap(m_vecPanes);
        m_vecPanes.swap(panes);
    }
    for (auto* pane : old) delete pane;
}

// ---- panes ----

CRecordPlaySubDlg* CRecordPlaybackDlg::Pane(int index) {
    return static_cast<CRecordPlaySubDlg*>(PaneAt(index));
}

// A pane that does not exist counts as idle, so a caller that got false here may use Pane(index)
// without a null check of its own.
bool CRecordPlaybackDlg::PaneIdle(int index) {
    CRecordPlaySubDlg* pane = Pane(index);
    return !pane || pane->m_nReplayState == REPLAY_IDLE;
}

// Turns a host's index into a pane number. With 4 panes, 3 stays 3, 0 or -1 gives the focused
// pane, and 5 gives 0, which the callers answer with MD_BAD_REPLAY_INDEX.
int CRecordPlaybackDlg::Resolve(int index) const {
    if (index > m_nMaxPanes) return 0;
    return index < 1 ? m_nFocusIndex : index;
}

// The number of panes the split shows, capped at those that exist: a custom grid of 3 rows and 3
// columns with 4 panes gives 4.
int CRecordPlaybackDlg::ShownCount() const {
    int n = m_nSplitCount == ZV_Common_Ui::kCustomSplit ? m_nCustomRows * m_nCustomCols : m_nSplitCount;
    if (n > m_nMaxPanes) n = m_nMaxPanes;
    return n;
}

// With notify set, the host also gets the pane's description and may act on this window before the
// call returns. Callers must therefore hold no lock here and must check afterwards what they
// relied on.
void CRecordPlaybackDlg::SetFocusIndex(int index, int notify) {
    CVideoPlayBaseDlg::SetFocusIndex(index, notify);
    if (notify && index >= 1 && index <= m_nMaxPanes) SendSelDispInfo(index);
}

// The pane with number i lands at position i - 1, so users of the result add 1 to get the number
// back. An entry can be null.
std::vector<CRecordPlaySubDlg*> CRecordPlaybackDlg::PanesUpTo(int n) {
    std::vector<CRecordPlaySubDlg*> panes;
    for (int i = 1; i <= n && i <= m_nMaxPanes; ++i) panes.push_back(Pane(i));
    return panes;
}

namespace {
// The entry of a table kept per pane that belongs to the pane; with make, else the first free one.
template <typename Entry, size_t N>
Entry* EntryOfPane(Entry (&table)[N], const CRecordPlaySubDlg* pane, bool make) {
    // Free entries hold a null pane, so without this test a null pane would match the first free
    // entry as if it were its own.
    if (!pane) return nullptr;
    Entry* free = nullptr;
    for (Entry& e : table) {
        if (e.pane == pane) return &e;
        if (!e.pane && !free) free = &e;
    }
    // Reached after the whole table was searched, so a pane that has an entry does not get a
    // second one. The free entry is still blank, and the caller has to fill it in. The result is
    // null without make, or when the table is full.
    return make ? free : nullptr;
}
}  // namespace

CRecordPlaybackDlg::PlayTableEntry* CRecordPlaybackDlg::PlayEntryOf(const CRecordPlaySubDlg* pane,
                                                                    bool make) {
    return EntryOfPane(m_playTable, pane, make);
}

CRecordPlaybackDlg::SPendingStart* CRecordPlaybackDlg::PendingOf(const CRecordPlaySubDlg* pane, bool make) {
    return EntryOfPane(m_pending, pane, make);
}

// Picks the pane for a start that named none: the focused pane if it is enlarged or idle, else the
// first idle pane of the split. A return of -1 means none is free, and StartInPane then replaces
// what the focused pane plays.
int CRecordPlaybackDlg::SeekFreeDispIndex() {
    if (m_nDispMode == ZV_Common_Ui::DISP_ENLARGED || PaneIdle(m_nFocusIndex)) return m_nFocusIndex;
    const int n = ShownCount();
    const std::vector<CRecordPlaySubDlg*> shown = PanesUpTo(n);
    // An entry in the play table marks a pane whose start succeeded and whose stop notice has not
    // yet been handled. If all the shown panes have one, the search ends here, without looking at
    // the pane states below.
    bool tableFull = true;
    {
        CAutoRWMutex guard(&m_panesLock, 0);
        for (size_t i = 0; i < shown.size() && tableFull; ++i)
            tableFull = PlayEntryOf(shown[i], false) != nullptr;
    }
    if (tableFull) return -1;
    for (int j = 1; j <= n; ++j)
        if (PaneIdle(j)) return j;
    return -1;
}

// ---- starts ----

unsigned CRecordPlaybackDlg::NewWindowSerial() {
    // Shared by all windows of the process and atomic, so two windows do not get the same serial.
    // The first one given is 1.
    static std::atomic<unsigned> last{0};
    return ++last;
}

// True for a host thread's start that is still under way or that gave way, about which the host is
// told nothing. Without an ask it is false, so a start carried out within one call is announced
// whatever its result.
bool CRecordPlaybackDlg::Unannounced(int rc, const SPlatformAsk* ask) {
    return ask && (rc == MD_ASKS_PLATFORM || ask->gaveWay);
}

// Carries out a start in one call when no ask is given or no URL is needed. Otherwise the first
// pass returns MD_ASKS_PLATFORM with ask->fetch set, and the pass after the fetch stops the old
// playback, lets the stream open elsewhere and returns MD_ASKS_PLATFORM again. The rest then
// happens in TakeOpenedStream. The index is a pane number, or -1 for a free pane.
int CRecordPlaybackDlg::StartInPane(int index, const SStartArgs& a, SPlatformAsk* ask,
                                    const SAnnounce& announce) {
    const SPlatformAsk* fetched = ask && ask->fetched ? ask : nullptr;
    // The platform refused: nothing would play, so the pane is left as it is and counts no start.
    if (fetched && fetched->rc != 0) return fetched->rc;
    int f = index;
    if (f == -1) {
        f = SeekFreeDispIndex();
        if (f < 0) f = m_nFocusIndex;
    }
    if (f < 1 || f > m_nMaxPanes) return MD_BAD_REPLAY_INDEX;
    CRecordPlaySubDlg* pane = Pane(f);
    if (!pane) return MD_BAD_REPLAY_INDEX;
    // Starts that need a URL from a server. Local files, and file starts with storage type 2, skip
    // the asking steps and are played within this call even when an ask is given.
    const bool platform =
        a.kind == START_TIME || a.kind == START_VOD || (a.kind == START_FILE && a.storageType != 2);
    if (ask && platform && ask->FirstStep()) {
        // Nothing has changed yet: the host thread asks the platform for the URL and comes back.
        ask->windowSerial = m_nWindowSerial;
        // The pane's place, object and counters as they are now. The pass after the fetch compares
        // them with the values of that moment to learn whether the pane was started, stopped or
        // moved in between.
        ask->pane = f;
        ask->paneObject = pane;
        ask->paneStarts = pane->m_nStartSerial;
        ask->paneStops = pane->m_nStopSerial;
        // Runs after this call has returned, so it holds its own copy of the arguments and touches
        // neither the window nor the pane. The ask is held by pointer and has to outlive the
        // fetch.
        ask->fetch = [a, ask] {
            if (a.kind == START_VOD) {
                // The VOD server's address, asked as the pane would.
                char url[512] = {};  // the pane's URL buffer
                const int rc = CVideoSDKMgt::GetInstance()->SDK_GetRecordURLByVODSvr(
                    a.fileId.c_str(), a.startTime.c_str(), a.endTime.c_str(), url);
                // Ends the text even if the whole buffer was filled, so that turning it into a
                // string stops within its 512 bytes.
                url[sizeof url - 1] = '\0';
                if (rc == 0) ask->url = url;
                return rc;
            }
            return CVideoSDKMgt::GetInstance()->SDK_GetRecordPlayURL(
                a.kind == START_TIME, a.fileId.c_str(), a.nodeId.c_str(), a.storageType, a.startTime.c_str(),
                a.endTime.c_str(), a.playTime.c_str(), a.recordType, a.platId, ask->url);
        };
        return MD_ASKS_PLATFORM;
    }
    // A start on "a free pane" takes the one free now. Otherwise, when its pane was started or
    // stopped, the user moved another pane with something in it to its place (a drag), or the start
    // now falls on another pane, while the platform was asked: that later change stands. An empty
    // pane moved there changes nothing the start would replace.
    const bool freeNow = index == -1 && PaneIdle(f);
    const auto changed = [&] {
        if (pane != fetched->paneObject) return !PaneIdle(f);
        return pane->m_nStartSerial != fetched->paneStarts || pane->m_nStopSerial != fetched->paneStops;
    };
    // Example: a start for pane 2 noted 4 stops, and the user stops pane 2 during the fetch. The
    // count is now 5, so the start gives way. A start with -1 that first fell on pane 2 and now
    // finds pane 3 idle instead has freeNow set and goes on in pane 3.
    if (fetched && !freeNow && (f != fetched->pane || changed())) {
        ask->gaveWay = true;
        return MD_PANE_TAKEN;
    }
    // Kept for EndStart, where it decides two things: a pane that was empty gets the focus on
    // success, and gets its old start count back on failure. A replaced recording does neither.
    const bool wasIdle = pane->m_nReplayState == REPLAY_IDLE;
    if (!wasIdle) {
        const unsigned serial = pane->m_nStartSerial;
        pane->RecordStop();
        // The host released the window (closed it, or ended the library) from inside the stop's
        // notices: nothing starts, and nothing more is told.
        if (m_bReleased) return MD_WND_NOT_FOUND;
        // The host started a file in the pane from inside the stop's notice and was answered for
        // it, or the user moved another pane to its place (a drag): that stays, and this start gives
        // way.
        if (Pane(f) != pane || pane->m_nStartSerial != serial) {
            if (ask) ask->gaveWay = true;  // a host thread's start that gives way tells nothing
            return MD_PANE_TAKEN;
        }
    }
    // Read before the pane counts this start, so that EndStart can put the old value back.
    const unsigned startsBefore = pane->m_nStartSerial;
    pane->m_nReplayState = REPLAY_STARTING;
    // A playback by time has no file, so the node's ID takes its place. TestFilePlayStatus
    // compares this member, which means a time playback is found by its node ID.
    pane->m_strFileId = a.kind == START_TIME ? a.nodeId : a.fileId;
    if (fetched) {
        // A relay may be slow to answer: the host thread that asked opens the stream too, and the pane
        // takes it in the last step. A stop or another start of the pane meanwhile does not wait for
        // that open.
        pane->OpenElsewhere(a.kind != START_VOD, *ask);
        // The place is written again because a start on a free pane may have moved to another one
        // since the first pass. The pending entry is filled after OpenElsewhere, which supplies
        // the opening and the ticket. If the pane still has an entry from an earlier start, that
        // entry is overwritten, and the earlier ticket no longer matches.
        ask->pane = f;
        ask->stage = kStageTakeStream;
        if (SPendingStart* pending = PendingOf(pane, true))
            *pending = SPendingStart{pane, ask->opening, ask->openTicket, a, announce, wasIdle};
        return MD_ASKS_PLATFORM;
    }
    // No fetched URL on this path: the pane asks for what it needs and opens the stream itself,
    // and this call lasts until that is done.
    int rc = 0;
    switch (a.kind) {
        case START_FILE:
            rc = pane->PlayByFile(a.fileId, a.nodeId, a.storageType, a.startTime, a.endTime, a.recordType,
                                  a.platId);
            break;
        case START_TIME:
            rc = pane->PlayByTime(a.nodeId, a.startTime, a.endTime, a.playTime, a.storageType, a.recordType,
                                  a.platId);
            break;
        case START_LOCAL:
            rc = pane->PlayLocalFile(a.fileId);
            break;
        case START_VOD:
            rc = pane->PlayVideoByUrl(a.fileId, a.startTime, a.endTime);
            break;
    }
    return EndStart(pane, a.kind, wasIdle, startsBefore, rc);
}

// Last step of a start whose stream a host thread opened; rc is the result of that open. It finds
// the waiting pane, lets it take the stream, finishes the start as a direct one would, and sends
// the notice stored with it.
int CRecordPlaybackDlg::TakeOpenedStream(unsigned serial, const std::shared_ptr<SPaneOpening>& opening,
                                         unsigned ticket, int rc) {
    // The request belongs to the window that had this serial when it was made; another window must
    // not take its stream.
    if (serial != m_nWindowSerial) return MD_WND_NOT_FOUND;
    // The pane that waits for the stream, wherever the user moved it (a drag) meanwhile.
    CRecordPlaySubDlg* pane = nullptr;
    SPendingStart* pending = nullptr;
    for (CRecordPlaySubDlg* p : PanesUpTo(m_nMaxPanes)) {
        SPendingStart* s = PendingOf(p, false);
        // Matched by the shared opening object and not by pane number, since a drag changes the
        // number but not the object. The ticket, compared after the loop, then tells this start
        // from a later one in the same pane.
        if (s && opening && s->opening == opening) {
            pane = p;
            pending = s;
            break;
        }
    }
    if (!pending || pending->ticket != ticket) return MD_PANE_TAKEN;
    // Taken out and cleared before the start is finished: the focus notice lets the host begin
    // another start in this pane, which would fill the same entry while this one was still being
    // read.
    const SPendingStart p = std::move(*pending);
    *pending = SPendingStart{};
    // Read before TakeOpened, which counts the start. If the pane was empty at 7 starts, taking
    // the stream makes it 8, and a failed open puts it back to 7 in EndStart.
    const unsigned startsBefore = pane->m_nStartSerial;
    // Stopped or given another file while the stream opened: that change stands, and the opener
    // closed what it opened.
    if (!pane->TakeOpened(ticket)) return MD_PANE_TAKEN;
    const SStartArgs& a = p.args;
    switch (a.kind) {
        case START_FILE:
            rc = pane->FinishFileStart(rc, a.fileId, a.nodeId, a.storageType, a.startTime, a.endTime,
                                       a.recordType, a.platId);
            break;
        case START_TIME:
            rc = pane->FinishTimeStart(rc, a.nodeId, a.startTime, a.endTime, a.playTime, a.storageType,
                                       a.recordType, a.platId);
            break;
        // The VOD start is the one kind left here: a local file is started without an ask and so
        // has no pending entry.
        default:
            rc = pane->FinishVodStart(rc, a.fileId, a.startTime, a.endTime);
            break;
    }
    rc = EndStart(pane, a.kind, p.wasIdle, startsBefore, rc);
    Announce(rc, p.announce);
    return rc;
}

// Common end of direct and handed-over starts. A failure leaves the pane idle with its file and
// node cleared. A success moves the focus to a pane that was empty and records the pane in the
// play table.
int CRecordPlaybackDlg::EndStart(CRecordPlaySubDlg* pane, StartKind kind, bool wasIdle, unsigned startsBefore,
                                 int rc) {
    if (rc != 0) {
        // Nothing played in a pane that was empty: no start to count, so a request that looked at
        // the pane meanwhile still finds it as it was.
        if (wasIdle) pane->m_nStartSerial = startsBefore;
        pane->m_nReplayState = REPLAY_IDLE;
        pane->m_strFileId.clear();
        {
            // The node ID is cleared under the pane's own info lock, the one SetSoundState also
            // takes for this structure.
            CAutoMutex lock(&pane->m_info.m_lock);
            pane->m_info.nodeId.clear();
        }
        if (kind == START_TIME)
            CLIENT_TRACE(2, ZV_A("请求录像按时间播放失败"));
        else
            CLIENT_TRACE(2, ZV_A("请求录像文件播放失败"));
        return rc;
    }
    if (wasIdle) {
        // Both counters are noted just before the focus notice, because the host may start or stop
        // the pane from inside it. A difference afterwards means that the pane no longer shows
        // this start's recording.
        const unsigned starts = pane->m_nStartSerial;
        const unsigned stops = pane->m_nStopSerial;
        SetFocusIndex(pane->m_nPaneIndex, 1);
        // The host released the window (closed it, or ended the library) from inside the focus
        // notice: its close stopped the pane, and nothing more is told.
        if (m_bReleased) return MD_WND_NOT_FOUND;
        // The host stopped the pane or started another file there from inside the notice: that
        // stands, and this start gives way.
        if (pane->m_nStartSerial != starts || pane->m_nStopSerial != stops) return MD_PANE_TAKEN;
    }
    // A restarted pane is playing again: TestFilePlayStatus must find its new file, wherever the user
    // moves the pane.
    CAutoRWMutex guard(&m_panesLock, 1);
    // Written last, after the notices, so a start that gave way above does not overwrite the entry
    // of the one that replaced it. Kind 2 marks a playback by time, 1 the other kinds.
    if (PlayTableEntry* e = PlayEntryOf(pane, true)) *e = PlayTableEntry{pane, kind == START_TIME ? 2 : 1};
    return 0;
}

void CRecordPlaybackDlg::Announce(int rc, const SAnnounce& announce) {
    if (announce.action)
        NotifyStart(rc, announce.action, announce.nodeId,
                    announce.withFile ? announce.fileId.c_str() : nullptr);
    // Set in sync mode, where the seek goes to the shown panes that play and not just to the
    // focused one. The new recording is thereby brought to the same time as the others.
    if (announce.seek) SetRecordPlayProgressByTime(m_nFocusIndex, announce.seekTo);
}

// Decides whether a recording may join synchronized playback and sets the time to seek to. With a
// pane playing, its current stamp must lie in the range, both ends included; with none playing,
// the stored sync time must lie strictly inside. For a range of 1000 to 2000, a stamp of 1000 is
// allowed but a sync time of 1000 is not.
bool CRecordPlaybackDlg::SyncAllows(const char* startTime, const char* endTime, int* seekTo) {
    const int s = ConvertStrToTime(startTime);
    const int e = ConvertStrToTime(endTime);
    const int n = ShownCount();
    bool playing = false;
    for (int i = 1; i <= n && !playing; ++i) playing = !PaneIdle(i);
    if (playing) {
        int stamp = 0;
        // Both callers are in sync mode, where this call reads the shown panes that play and
        // leaves the last one's stamp. It also stops a pane whose stamp is 100.
        GetPlayTimeStamp(m_nFocusIndex, &stamp);
        *seekTo = stamp;
        return s <= stamp && stamp <= e;
    }
    *seekTo = m_nSyncTime;
    return s < m_nSyncTime && m_nSyncTime < e;
}

void CRecordPlaybackDlg::NotifyStart(int code, const char* action, const std::string& nodeId,
                                     const char* fileId) {
    if (m_bReleased) return;
    Json::Value data(Json::objectValue);
    // The focused pane's number. When the started pane was empty, EndStart has already moved the
    // focus to it.
    data["nIndex"] = m_nFocusIndex;
    data["szNodeID"] = nodeId;
    // A null fileId leaves the key out; an empty string sends it with an empty value.
    if (fileId) data["szFildID"] = fileId;
    SendHostMessage(code, m_strOcxId.c_str(), action, data);
}

int CRecordPlaybackDlg::ReplayByFile(const char* fileId, const char* nodeId, int storageType,
                                     const char* startTime, const char* endTime, int recordType, int platId,
                                     int index, SPlatformAsk* ask) {
    // Comes first because the request may return after its window was replaced. It must not reach
    // a pane of a window with another serial.
    if (ask && ask->fetched && ask->windowSerial != m_nWindowSerial) return MD_WND_NOT_FOUND;
    if (ask && ask->stage == kStageTakeStream)
        return TakeOpenedStream(ask->windowSerial, ask->opening, ask->openTicket, ask->rc);
    if (index > m_nMaxPanes) return MD_BAD_REPLAY_INDEX;
    if (!fileId || !nodeId) return 0;
    // -1 asks for a free pane, and 1 up to the pane count names one. Unlike in the commands, 0
    // does not stand for the focused pane.
    if (index == 0 || index < -1) return MD_BAD_REPLAY_INDEX;
    SStartArgs a;
    a.kind = START_FILE;
    a.fileId = fileId;
    a.nodeId = nodeId;
    a.storageType = storageType;
    a.startTime = startTime ? startTime : "";
    a.endTime = endTime ? endTime : "";
    a.recordType = recordType;
    a.platId = platId;
    SAnnounce note{"ReplayByFile", a.nodeId, true, fileId};
    // The method runs again after the fetch, so this check is repeated with the play position of
    // that moment, and a start allowed at first can still be refused. A refusal returns 1, while
    // the notice carries MD_REPLAY_SYNC_REFUSED.
    if (m_bSyncMode) {
        if (!SyncAllows(a.startTime.c_str(), a.endTime.c_str(), &note.seekTo)) {
            NotifyStart(MD_REPLAY_SYNC_REFUSED, "ReplayByFile", a.nodeId, "");
            return 1;
        }
        note.fileId.clear();
        note.seek = true;
    }
    // The note goes along because a start that hands its stream to a host thread is announced from
    // TakeOpenedStream, long after this call returned.
    const int rc = StartInPane(index, a, ask, note);
    if (Unannounced(rc, ask)) return rc;
    Announce(rc, note);
    return rc;
}

// Goes through the same passes as ReplayByFile, but with a node and a time range in place of a
// file, so its refusal notice carries no file ID.
int CRecordPlaybackDlg::ReplayByTime(const char* nodeId, const char* startTime, const char* endTime,
                                     const char* playTime, int storageType, int recordType, int platId,
                                     int index, SPlatformAsk* ask) {
    if (ask && ask->fetched && ask->windowSerial != m_nWindowSerial) return MD_WND_NOT_FOUND;
    if (ask && ask->stage == kStageTakeStream)
        return TakeOpenedStream(ask->windowSerial, ask->opening, ask->openTicket, ask->rc);
    if (index > m_nMaxPanes) return MD_BAD_REPLAY_INDEX;
    if (!nodeId) return 0;
    if (index == 0 || index < -1) return MD_BAD_REPLAY_INDEX;
    SStartArgs a;
    a.kind = START_TIME;
    a.nodeId = nodeId;
    a.startTime = startTime ? startTime : "";
    a.endTime = endTime ? endTime : "";
    a.playTime = playTime ? playTime : "";
    a.storageType = storageType;
    a.recordType = recordType;
    a.platId = platId;
    SAnnounce note{"ReplayByTime", a.nodeId};
    if (m_bSyncMode) {
        if (!SyncAllows(a.startTime.c_str(), a.endTime.c_str(), &note.seekTo)) {
            NotifyStart(MD_REPLAY_SYNC_REFUSED, "ReplayByTime", a.nodeId, nullptr);
            return 1;
        }
        note.seek = true;
    }
    const int rc = StartInPane(index, a, ask, note);
    if (Unannounced(rc, ask)) return rc;
    Announce(rc, note);
    return rc;
}

int CRecordPlaybackDlg::Replay_Ex(const char* fileId, int storageType, int index, const char* startTime,
                                  const char* endTime, SPlatformAsk* ask) {
    if (ask && ask->fetched && ask->windowSerial != m_nWindowSerial) return MD_WND_NOT_FOUND;
    if (ask && ask->stage == kStageTakeStream)
        return TakeOpenedStream(ask->windowSerial, ask->opening, ask->openTicket, ask->rc);
    if (index > m_nMaxPanes) return MD_BAD_REPLAY_INDEX;
    // Here an index below 1 means the focused pane, not a free one. The focus is read anew on the
    // pass after the fetch: if it went from pane 1 to pane 3 meanwhile, StartInPane sees another
    // place and gives way.
    if (index < 1) index = m_nFocusIndex;
    CTreeDataHolder* tree = CTreeDataMgt::GetInstance();
    SStartArgs a;
    a.kind = START_FILE;
    a.fileId = fileId ? fileId : "";
    // The start carries the tree's top node, or an empty ID when there is no tree.
    a.nodeId = tree ? tree->GetTopNodeId() : std::string();
    a.storageType = storageType;
    a.startTime = startTime ? startTime : "";
    a.endTime = endTime ? endTime : "";
    const SAnnounce note{"ZV_Record_Replay_Ex", a.nodeId, true, ""};
    const int rc = StartInPane(index, a, ask, note);
    if (Unannounced(rc, ask)) return rc;
    Announce(rc, note);
    return rc;
}

int CRecordPlaybackDlg::PlayVideoByUrl(const char* fileName, const char* startTime, const char* endTime,
                                       int index, SPlatformAsk* ask) {
    if (ask && ask->fetched && ask->windowSerial != m_nWindowSerial) return MD_WND_NOT_FOUND;
    if (ask && ask->stage == kStageTakeStream)
        return TakeOpenedStream(ask->windowSerial, ask->opening, ask->openTicket, ask->rc);
    SStartArgs a;
    a.kind = START_VOD;
    a.fileId = fileName ? fileName : "";
    a.startTime = startTime ? startTime : "";
    a.endTime = endTime ? endTime : "";
    // An index outside the panes is not an error here but asks for a free pane: with 4 panes, 0,
    // -3 and 9 all become -1.
    return StartInPane(index < 1 || index > m_nMaxPanes ? -1 : index, a, ask, SAnnounce());
}

int CRecordPlaybackDlg::ReplayLocalRecord(const char* path, int index) {
    if (index != -1 && (index < 1 || index > m_nMaxPanes)) return MD_BAD_REPLAY_INDEX;
    SStartArgs a;
    a.kind = START_LOCAL;
    a.fileId = path ? path : "";
    // No ask is passed, so the local file is opened within this call.
    return StartInPane(index, a, nullptr, SAnnounce());
}

// ---- commands ----

int CRecordPlaybackDlg::PaneCtrl(CRecordPlaySubDlg* pane, int ctrlType, int value) {
    // Takes the host's numbers 0 to 10 and, beyond those, some codes of the client SDK. Where the
    // two overlap the host's meaning holds: 4 is a step here although CTRL_PAUSE is 4, and 8 is a
    // seek although CTRL_FAST is 8. Numbers without a case do nothing and return 0.
    switch (ctrlType) {
        case 0:
            return pane->RecordPlay();
        case 1:
            return pane->RecordPause();
        case 2:
            return pane->RecordFast();
        case 3:
        case CTRL_SLOW:
            return pane->RecordSlow();
        case 4:
        case CTRL_STEP:
            return pane->RecordStep();
        case 7:
        case 8:
        case CTRL_SEEK:
            // Platform recordings are sought by time (SetRecordPlayProgressByTime); local files,
            // whatever their storage type, by the local player.
            if (pane->m_nStorageType != 2 && pane->m_nRecordType != kLocalRecordType) return 0;
            return pane->RecordSeek(value);
        case 9:
            return pane->RecordStop();
        case 10:
        case CTRL_STEP_BACK:
            return pane->RecordStepBackWard();
        default:
            return 0;
    }
}

// Runs one command and sends a "ReplayCtrl" notice for each pane it is run on, also when the pane
// refuses it. In sync mode the index just has to be valid; the command goes to the shown panes
// that play.
int CRecordPlaybackDlg::ReplayCtrl(int index, int ctrlType, int value) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    auto run = [&](int i) {
        CRecordPlaySubDlg* pane = Pane(i);
        // Read before the command, so the notice names the node the pane had when the command
        // arrived, even after a stop.
        const std::string node = pane ? pane->GetNodeID() : std::string();
        // A local file that has ended stays in its pane until its finish notice; meanwhile what an
        // idle pane refuses is refused too: the player would take it and leave the pane paused or
        // stepping at the end, and a pause would hold back the notice.
        // A pane whose stream a host thread still opens takes only the stop: a command meanwhile
        // would change the pane's state but not the stream the open then gives it.
        const bool opening = pane && pane->OpensElsewhere() && ctrlType != 9;
        const bool plays = pane && pane->m_nReplayState != REPLAY_IDLE && !opening &&
                           !(pane->LocalEnded() && IdlePaneAnswer(ctrlType) == VMS_NO_PLAYBACK);
        const int rc = plays ? PaneCtrl(pane, ctrlType, value) : IdlePaneAnswer(ctrlType);
        if (opening && rc != 0)
            CLIENT_TRACE(2, ZV_A("录像流仍在打开,控制命令[%d]未执行,窗格[%d]"), ctrlType, i);
        Json::Value data(Json::objectValue);
        data["nIndex"] = i;
        data["szNodeID"] = node;
        data["nCtrlType"] = ctrlType;
        SendHostMessage(rc, m_strOcxId.c_str(), "ReplayCtrl", data);
        return rc;
    };
    if (!m_bSyncMode) return run(index);
    // The answer if no shown pane plays: a pause then gives VMS_NO_PLAYBACK and a stop gives 0.
    // Otherwise the result of the last pane run is returned.
    int rc = IdlePaneAnswer(ctrlType);
    const int n = ShownCount();
    for (int i = 1; i <= n; ++i)
        if (!PaneIdle(i)) rc = run(i);
    return rc;
}

// A pane that plays nothing (never started, stopped, or its local file has ended) cannot seek,
// pause, change speed or step: it says so rather than answer a success that did nothing. A stop
// finds it stopped, and a command that acts on no pane does nothing either way.
int CRecordPlaybackDlg::IdlePaneAnswer(int ctrlType) {
    // ReplayCtrl also uses this list to choose what a pane refuses after its local file has ended.
    // Adding a number here therefore blocks that command in both situations.
    switch (ctrlType) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 10:
        case CTRL_STEP:
        case CTRL_STEP_BACK:
        case CTRL_SLOW:
        case CTRL_SEEK:
            return VMS_NO_PLAYBACK;
        default:
            return 0;
    }
}

int CRecordPlaybackDlg::SetRecordPlayProgressByTime(int index, int time) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    auto seek = [&](int i) {
        CRecordPlaySubDlg* pane = Pane(i);
        // Stays as the result when the stream is still being opened, so the host hears that
        // nothing was sought.
        int rc = VMS_NO_PLAYBACK;
        if (pane->OpensElsewhere())
            CLIENT_TRACE(2, ZV_A("录像流仍在打开,按时间定位未执行,窗格[%d]"), i);
        else
            rc = ROZediv_SDK_PlayRecordCtrl(pane->PlayHandle(), CTRL_SEEK, 0, time);
        Json::Value data(Json::objectValue);
        data["nIndex"] = i;
        data["szNodeID"] = pane->GetNodeID();
        SendHostMessage(rc, m_strOcxId.c_str(), "SetRecordPlayProgressByTime", data);
        return rc;
    };
    // An idle pane answers 0 and sends no notice. Since PaneIdle also covers a missing pane, the
    // seek gets a pane that exists.
    if (!m_bSyncMode) return PaneIdle(index) ? 0 : seek(index);
    int rc = 0;
    const int n = ShownCount();
    for (int i = 1; i <= n; ++i)
        if (!PaneIdle(i)) rc = seek(i);
    return rc;
}

// Reads the play position from the player. An idle pane gives 0 and leaves *stamp as it was, so
// the caller should set it beforehand. In sync mode the index is checked but otherwise unused.
int CRecordPlaybackDlg::GetPlayTimeStamp(int index, int* stamp) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    if (!stamp) return VMS_BAD_ARGUMENT;
    if (!m_bSyncMode) {
        CRecordPlaySubDlg* pane = Pane(index);
        if (!pane || pane->m_nReplayState == REPLAY_IDLE) return 0;
        const int rc = ROZediv_SDK_GetPlayRecordStamp(pane->PlayHandle(), stamp);
        // A stamp of exactly 100 is taken as the end of the recording. Here the state alone
        // changes; the sync branch below also stops the pane.
        if (rc == 0 && *stamp == 100) pane->m_nReplayState = REPLAY_ENDED;
        return rc;
    }
    // Each shown pane that plays overwrites *stamp, so the last one counts: if pane 1 reports 5000
    // and pane 3 reports 5002, the caller gets 5002.
    const int n = ShownCount();
    for (int i = 1; i <= n; ++i) {
        CRecordPlaySubDlg* pane = Pane(i);
        if (!pane || pane->m_nReplayState == REPLAY_IDLE) continue;
        int value = 0;
        const int rc = ROZediv_SDK_GetPlayRecordStamp(pane->PlayHandle(), &value);
        *stamp = value;
        if (rc == 0 && value == 100) {
            pane->m_nReplayState = REPLAY_ENDED;
            pane->RecordStop();
        }
    }
    return 0;
}

int CRecordPlaybackDlg::GetPlayProgress(int index, int* progress) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    CRecordPlaySubDlg* pane = Pane(index);
    if (!pane || pane->m_nReplayState == REPLAY_IDLE) return 0;
    if (!CVideoSDKMgt::GetInstance()->IsLogin()) return VMS_LOGIN_NOT_FOUND;
    int stamp = 0;
    const int rc = ROZediv_SDK_GetPlayRecordStamp(pane->PlayHandle(), &stamp);
    if (rc != 0) return rc;
    // The pane turns the stamp into a slider position, which is limited to 0..100 because a stamp
    // can fall outside the recording's range: 103 becomes 100. On an error or an idle pane,
    // *progress is not written.
    int p = pane->ProgressOf(stamp);
    if (p < 0) p = 0;
    if (p > 100) p = 100;
    if (progress) *progress = p;
    return 0;
}

// Works as a switch: a call while sync mode is on turns it off and ignores the time.
int CRecordPlaybackDlg::SyncReplay(const char* timeText) {
    if (m_bSyncMode) {
        m_bSyncMode = false;
        return 0;
    }
    m_nSyncTime = ConvertStrToTime(timeText ? timeText : "");
    const int n = ShownCount();
    for (int i = 1; i <= n; ++i) {
        CRecordPlaySubDlg* pane = Pane(i);
        if (!pane || pane->m_nReplayState == REPLAY_IDLE) continue;
        const int s = ConvertStrToTime(pane->m_strStartTime.c_str());
        const int e = ConvertStrToTime(pane->m_strEndTime.c_str());
        // The time must lie strictly inside the range of each shown pane that plays, or the mode
        // stays off. With ranges 100 to 200 and 150 to 300, the time 150 is refused and 160 is
        // accepted.
        if (!(s < m_nSyncTime && m_nSyncTime < e)) return -1;
    }
    // Set before the seek, since SetRecordPlayProgressByTime reaches the other panes through this
    // flag.
    m_bSyncMode = true;
    SetRecordPlayProgressByTime(m_nFocusIndex, m_nSyncTime);
    return 0;
}

int CRecordPlaybackDlg::TestFilePlayStatus(const char* fileId) {
    const std::string wanted = fileId ? fileId : "";
    // The places of the panes now: a swap of panes (a drag) moves a file with its pane.
    const std::vector<CRecordPlaySubDlg*> panes = PanesUpTo(std::min(m_nMaxPanes, kMaxReplayPanes));
    int found = -1;
    {
        CAutoRWMutex guard(&m_panesLock, 0);
        for (size_t i = 0; i < panes.size() && found < 0; ++i) {
            const PlayTableEntry* e = PlayEntryOf(panes[i], false);
            // The table says which panes play, and the pane itself holds the ID. The first match
            // in pane order wins, and its position plus 1 is the pane number returned.
            if (e && (e->kind == 1 || e->kind == 2) && e->pane->m_strFileId == wanted)
                found = static_cast<int>(i) + 1;
        }
    }
    // The focus change tells the host: after the lock.
    if (found > 0) SetFocusIndex(found, 1);
    return found;
}

// ---- window-wide operations ----

int CRecordPlaybackDlg::CloseAllReplayVideo() {
    // Covers all the panes, not just those the split shows, since a pane hidden by a smaller split
    // can still be playing.
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        CRecordPlaySubDlg* pane = Pane(i);
        if (pane && pane->m_nReplayState != REPLAY_IDLE) pane->RecordStop();
    }
    if (m_hWnd) SendSelDispInfo(m_nFocusIndex);
    m_bSyncMode = false;
    return 0;
}

// Ends the window's use without destroying it: the object and its panes stay, so a StartInPane
// further up the call stack can still read m_bReleased when the host released the window from
// inside a notice. A second call does nothing.
void CRecordPlaybackDlg::ReleaseNow() {
    if (m_bReleased || !m_hWnd) return;
    // Marked first: the stops below tell the host nothing more of this window.
    m_bReleased = true;
    CloseAllReplayVideo();
    ShowWindow(SW_HIDE);
    EnableWindow(FALSE);
}

int CRecordPlaybackDlg::SetOcxParam(const char* json) {
    Json::Value value;
    std::string ocxId;
    // The ID sent with the notices changes only if the text parses and has the member; other input
    // keeps the old one, and the answer is 0 either way.
    if (ReadJsonText(json, value) && JsonMemberString(value, "ocxID", ocxId)) m_strOcxId = ocxId;
    return 0;
}

int CRecordPlaybackDlg::CaptureAll() {
    // Under a custom split m_nSplitCount is a marker and not a number of panes, so it cannot bound
    // the loop below.
    if (m_nSplitCount == -1 || m_nSplitCount == ZV_Common_Ui::kCustomSplit) return 0;
    int rc = 0;
    std::vector<CRecordPlaySubDlg*> playing;
    {
        CAutoRWMutex guard(&m_paneLock, 0);
        for (int i = 1; i <= m_nSplitCount && static_cast<size_t>(i) < m_vecPanes.size(); ++i) {
            auto* pane = static_cast<CRecordPlaySubDlg*>(m_vecPanes[static_cast<size_t>(i)]);
            if (pane && pane->DispStatus() == ZV_Common_Ui::SURFACE_PLAYING) playing.push_back(pane);
        }
    }
    // The captures notify the host, which may call back into this window: outside the lock.
    for (CRecordPlaySubDlg* pane : playing) rc = pane->CapturePicture(nullptr);
    return rc;
}

int CRecordPlaybackDlg::RefreshWnd() {
    for (int i = 1; i <= m_nMaxPanes; ++i)
        if (!PaneIdle(i)) ROZediv_SDK_Refresh(Pane(i)->PlayHandle());
    return 0;
}

int CRecordPlaybackDlg::HideARWnd() {
    for (int i = 1; i <= m_nMaxPanes; ++i) {
        CRecordPlaySubDlg* pane = Pane(i);
        if (!pane || pane->m_nReplayState == REPLAY_IDLE) continue;
        if (pane->m_bAROn && pane->m_pAROverlay && pane->m_pAROverlay->m_hWnd)
            pane->m_pAROverlay->SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, 1947);
    }
    return 0;
}

int CRecordPlaybackDlg::SetReplayWindowStyle(int style) {
    // Other values are ignored. A valid style goes to all panes, including those not shown, so
    // they match when a larger split brings them up.
    if (style != 0 && style != 1) return 0;
    for (int i = 1; i <= m_nMaxPanes; ++i)
        if (CRecordPlaySubDlg* pane = Pane(i)) pane->SetCompactStyle(style == 1);
    return 0;
}

int CRecordPlaybackDlg::GetReplayDispWndInfo(int index, char** out) {
    if (!out) return VMS_BAD_ARGUMENT;
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    CRecordPlaySubDlg* pane = Pane(index);
    if (!pane) return MD_BAD_REPLAY_INDEX;
    const std::string text =
        WriteJsonText(MakeHostMessage(0, nullptr, "GetReplayWndInfoByIndex", pane->Describe()));
    // The caller receives its own copy, made with malloc, and has to release it with free. The
    // extra byte holds the terminating zero. On failure *out is not written.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return -1;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return 0;
}

void CRecordPlaybackDlg::SendSelDispInfo(int index) {
    if (index > m_nMaxPanes) return;
    if (index < 1) index = m_nFocusIndex;
    CRecordPlaySubDlg* pane = Pane(index);
    if (!pane || m_bReleased) return;
    SendHostMessage(0, m_strOcxId.c_str(), "SelRecordDisp", pane->Describe());
}

int CRecordPlaybackDlg::GetSelDispInfo(int index) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    // The base version is called on purpose: this class's SetFocusIndex would send the description
    // too, and the host would get it twice.
    CVideoPlayBaseDlg::SetFocusIndex(index, 1);
    SendSelDispInfo(index);
    return 0;
}

int CRecordPlaybackDlg::GetColor(const char* nodeId, int region, int fromStore, int index, char* colour) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    CRecordPlaySubDlg* pane = Pane(index);
    if (!pane) return MD_BAD_REPLAY_INDEX;
    char text[256];
    std::memset(text, 0, sizeof text);
    int rc = 0;
    // Any other value asks the SDK nothing; the host then gets an empty colour text with code 0.
    if (fromStore == 0 || fromStore == 1)
        rc = CVideoSDKMgt::GetInstance()->SDK_GetLocalDevColor(nodeId ? nodeId : "", pane->PlayHandle(),
                                                               region, text, fromStore);
    text[sizeof text - 1] = '\0';
    // Copies at most 255 characters and the terminating zero, so the caller's buffer needs room
    // for 256 bytes.
    if (colour) std::memcpy(colour, text, std::strlen(text) + 1);
    Json::Value data(Json::objectValue);
    data["colorParam"] = text;
    data["nIndex"] = index;
    data["szNodeID"] = pane->GetNodeID();
    SendHostMessage(rc, m_strOcxId.c_str(), "GetColor", data);
    return rc;
}

int CRecordPlaybackDlg::SetColor(const char* nodeId, int region, int c1, int c2, int c3, int c4, int store,
                                 int index) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    CRecordPlaySubDlg* pane = Pane(index);
    if (!pane) return MD_BAD_REPLAY_INDEX;
    const int rc = CVideoSDKMgt::GetInstance()->SDK_SetLocalDevColor(nodeId ? nodeId : "", pane->PlayHandle(),
                                                                     region, c1, c2, c3, c4, store != 0);
    Json::Value data(Json::objectValue);
    data["colorParam"] = "";
    data["nIndex"] = index;
    data["szNodeID"] = pane->GetNodeID();
    SendHostMessage(rc, m_strOcxId.c_str(), "SetColor", data);
    return rc;
}

int CRecordPlaybackDlg::SetWndAttribute(const char* json) {
    Json::Value root;
    int index = 0;
    // The index must be given in the JSON and name a pane; there is no fallback to the focused
    // one. It is tested after the read succeeded, and the text is then kept whole in the pane.
    if (!ReadJsonText(json, root) || !JsonMemberInt(root, "nIndex", index) || index < 1 ||
        index > m_nMaxPanes)
        return -1;
    CRecordPlaySubDlg* pane = Pane(index);
    if (!pane) return -1;
    pane->m_strWndAttribute = json;
    return 0;
}

HWND CRecordPlaybackDlg::GetDispHwnd(int index) {
    if (index > m_nMaxPanes) return nullptr;
    if (index < 1) index = m_nFocusIndex;
    CRecordPlaySubDlg* pane = Pane(index);
    return pane ? pane->PlayHandle() : nullptr;
}

void CRecordPlaybackDlg::SetSoundState(int index, int on) {
    if (index > m_nMaxPanes) return;
    CRecordPlaySubDlg* pane = Pane(index < 1 ? m_nFocusIndex : index);
    if (!pane) return;
    // Stores the flag under the pane's info lock; nothing is sent to the player from here.
    CAutoMutex guard(&pane->m_info.m_lock);
    pane->m_info.soundOn = on ? 1 : 0;
}

int CRecordPlaybackDlg::CapturePicture(int index, const char* path) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    CRecordPlaySubDlg* pane = Pane(index);
    // An idle or missing pane answers 0 without taking a picture.
    return pane && pane->m_nReplayState != REPLAY_IDLE ? pane->CapturePicture(path) : 0;
}

int CRecordPlaybackDlg::SetReplayVideoSize(int mode, int index) {
    index = Resolve(index);
    if (index == 0) return MD_BAD_REPLAY_INDEX;
    CRecordPlaySubDlg* pane = Pane(index);
    return pane && pane->m_nReplayState != REPLAY_IDLE ? pane->SetReplayVideoSize(mode) : 0;
}

void CRecordPlaybackDlg::NotifyOcxMessage(int code, const std::string& description) {
    if (m_bReleased) return;
    Json::Value data(Json::objectValue);
    data["description"] = ZV_A(description.c_str());
    SendHostMessage(code, m_strOcxId.c_str(), "OcxMessage", data);
}

// ---- client SDK thread ----

bool CRecordPlaybackDlg::OnLocalPlayProgress(HWND videoWindow, int position) {
    // Called on an SDK thread. The pane is found by its video surface under the read lock, and its
    // handle is copied so that the message can be posted after the lock is released. Posting keeps
    // the player thread from waiting for the GUI thread.
    HWND target = nullptr;
    {
        CAutoRWMutex guard(&m_paneLock, 0);
        for (size_t i = 1; i < m_vecPanes.size() && !target; ++i) {
            auto* pane = m_vecPanes[i];
            if (pane && pane->m_pSurface && pane->m_pSurface->m_hWnd == videoWindow) target = pane->m_hWnd;
        }
    }
    // No pane has this video window. True, in contrast, means that a pane was found, not that the
    // message was handled.
    if (!target) return false;
    ::PostMessageW(target, WM_ZV_LOCAL_PROGRESS, 0, position);
    return true;
}

// ---- messages ----

BOOL CRecordPlaybackDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Posted before the release: the host hears nothing more of this window.
    if (m_bReleased && (message == WM_ZV_PANE_DBLCLK || message == ZV_Record_Moudle::WM_ZV_FIRST_FRAME ||
                        message == WM_ZV_CUSTOM_SPLIT_PROMPT || message == WM_ZV_CLOSE_PANE_VIDEO))
        return TRUE;
    switch (message) {
        case WM_ZV_PANE_DBLCLK: {
            const int index = static_cast<int>(lParam);
            if (index >= 1 && index <= m_nMaxPanes) {
                OnPaneDblClick(index);
                NotifyDblClickDisp(m_strOcxId);
            }
            break;
        }
        case WM_ZV_REPLAY_STOPPED: {
            const int index = static_cast<int>(lParam);
            if ((wParam == 1 || wParam == 2) && index >= 1 && index <= m_nMaxPanes) {
                // Sent by the pane as it stops, with its place now.
                CRecordPlaySubDlg* pane = Pane(index);
                {
                    // The entry is cleared before the host is told, so a start made from inside
                    // the notice finds the pane free. The lock ends with this block because the
                    // host may also call TestFilePlayStatus, which takes it.
                    CAutoRWMutex guard(&m_panesLock, 1);
                    if (PlayTableEntry* e = PlayEntryOf(pane, false)) *e = PlayTableEntry{};
                }
                SendSelDispInfo(index);
            }
            break;
        }
        case ZV_Record_Moudle::WM_ZV_FIRST_FRAME: {
            // The pane whose player saw the frame, which need not have the focus.
            const int index = static_cast<int>(wParam);
            CRecordPlaySubDlg* pane = Pane(index);
            if (!pane) break;
            Json::Value data(Json::objectValue);
            data["nIndex"] = index;
            data["szNodeId"] = pane ? pane->GetNodeID() : std::string();
            data["dispStatus"] = pane ? pane->m_nReplayState : 0;
            SendHostMessage(0, m_strOcxId.c_str(), "FirstImageFrame", data);
            break;
        }
        case WM_ZV_CLOSE_PANE_VIDEO:
            // Goes the way of a host's stop command (9), so the host gets the "ReplayCtrl" notice,
            // and in sync mode the other shown panes that play stop too.
            ReplayCtrl(static_cast<int>(lParam), 9, 0);
            break;
        case WM_ZV_CUSTOM_SPLIT_PROMPT:
            NotifyOcxMessage(MD_CUSTOM_SPLIT_PROMPT,
                             "请用鼠标框选分屏，框选后分屏将会合并，完成后右键选择完成自定义分屏");
            break;
        default:
            break;
    }
    // The messages handled above go on to the base class as well; those dropped after a release
    // have already returned.
    return CVideoPlayBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}
