/*
 * Owns the live, record, TV-wall main, wall slave and map dialog windows, and routes calls, window
 * events and SDK notices to them. Windows are held by shared pointers under a lock per group.
 * Callers copy a pointer under the lock (a pin) and then use the window with the lock let go, so
 * window code may call back in here. Removal takes a window out of its container under the lock
 * and releases it outside; the delete comes when the last pin goes and is queued on m_pGui. The
 * main dialog and the wall slaves exchange numbered events through DispatchWindowEvent, which
 * compares matrix ids to drop some of those from an earlier wall.
 */
#include "VideoWndMgt.h"

#include <cstring>

#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVLiveMoudle/RealPlayDlg.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "PlatformAsk.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVMatrixMoudle/MatrixScenario/MatrixScenarioMgt.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "common_ui/MapVideoDlg.h"
#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"

using ZV_Live_Moudle::CRealPlayDlg;
using ZV_Matrix_Moudle::CMatrixMainDlg;
using ZV_Matrix_Moudle::CMatrixSlaveDlg;

namespace {

// Both texts go to the host when a wall event closes the map dialog; CloseMatrixWindows sends
// nothing if no dialog was open.
constexpr const char* kWallPreemptedText = "电视墙被抢占,请至电视墙主控界面重新申请权限";
constexpr const char* kWallUpdatedText = "电视墙信息更新，请至电视墙主控界面刷新";

// The smallest id of first..last-1 that the map does not hold; last when all are held and last
// is free; -1 when last is held too.
template <class Map>
int FreeId(const Map& map, int first, int last) {
    // Freed ids are used again: with 1, 2 and 3 held and first 1, the next id is 4; once 2 is
    // destroyed, the next is 2.
    for (int id = first; id < last; ++id)
        if (map.find(id) == map.end()) return id;
    return map.find(last) == map.end() ? last : -1;
}

}  // namespace

// The queue is shared, not a plain member, because every window's deleter keeps its own reference
// and may run after this object has gone.
CVideoWndMgt::CVideoWndMgt() : m_pGui(std::make_shared<CGuiThreadQueue>()) {}

// Each container is emptied under its own lock and the windows are dropped afterwards with no lock
// held, since closing a window runs window code that can call back into this class. No two of
// these locks are held together.
CVideoWndMgt::~CVideoWndMgt() {
    std::map<int, LivePtr> live;
    std::map<int, RecordPtr> record;
    std::map<int, SlavePtr> wall;
    MapPtr map;
    MainPtr main;
    {
        CAutoRWMutex guard(&m_lockL, 1);
        live.swap(m_liveMap);
    }
    {
        CAutoRWMutex guard(&m_lockR, 1);
        record.swap(m_recordMap);
    }
    {
        CAutoRWMutex guard(&m_lockW, 1);
        wall.swap(m_wallMap);
        map.swap(m_pMapVideoDlg);
    }
    {
        CAutoRWMutex guard(&m_lockM, 1);
        main.swap(m_pMatrixMain);
    }
    // These drops must come before the queue is closed: the deleters they trigger still queue
    // their DestroyWindow and delete. Slaves go before the map dialog that hosts them.
    live.clear();
    record.clear();
    wall.clear();
    map.reset();
    main.reset();
    // Windows whose last pin went on another thread meanwhile; one still pinned there goes where
    // it is let go (the host's GUI thread is leaving).
    m_pGui->Close();
}

// Only the members that are set replace the present ones, so a caller can swap a single kind and
// keep the others; an empty member cannot restore the default creation.
void CVideoWndMgt::SetWndFactory(SWndFactory factory) {
    std::lock_guard<std::mutex> guard(m_factoryLock);
    if (factory.live) m_factory.live = std::move(factory.live);
    if (factory.record) m_factory.record = std::move(factory.record);
    if (factory.matrixMain) m_factory.matrixMain = std::move(factory.matrixMain);
    if (factory.matrixSlave) m_factory.matrixSlave = std::move(factory.matrixSlave);
}

// ---- ownership: each kind of window is closed as its removal requires, then deleted, on the GUI
// thread ----

// A released window is quiet at once (on the GUI thread, where it lives); only its DestroyWindow
// and delete wait for the dispatch that released it to unwind.
template <class T, class Now, class Later>
static void ReleaseWnd(const std::shared_ptr<CGuiThreadQueue>& queue, T* p, Now now, Later later) {
    // On the GUI thread the quieting step runs inside this call and only the rest is queued. From
    // another thread both steps go into one queued job, so nothing can run between them.
    if (queue->OnGuiThread()) {
        now(p);
        queue->Run([p, later] { later(p); });
    } else {
        queue->Run([p, now, later] {
            now(p);
            later(p);
        });
    }
}

// What each kind does at once when released; each may run twice (at the unlink and at the
// last reference).
static void LiveNow(CRealPlayDlg* d) {
    // Without a window there is nothing to take down on screen, but worker threads may still be
    // running and have to be stopped before the delete.
    if (d->m_hWnd)
        d->ReleaseNow();
    else
        d->StopWorkers();
}
static void RecordNow(CRecordPlaybackDlg* d) { d->ReleaseNow(); }
static void MainNow(CMatrixMainDlg* d) { d->ReleaseNow(); }
static void SlaveNow(CMatrixSlaveDlg* d) { d->ReleaseNow(); }
static void MapNow(CMapVideoDlg* d) {
    // The dialog may never have got its window or may have lost it, and then there is nothing to
    // hide. Hiding and disabling can safely be repeated.
    if (!d->m_hWnd) return;
    d->ShowWindow(SW_HIDE);
    d->EnableWindow(FALSE);
}

// A window unlinked from its map is released at once on the GUI thread, even while an export
// that sent the notice asking for it still holds a reference; only its delete waits for the last.
template <class T>
static void ReleaseUnlinked(const std::shared_ptr<CGuiThreadQueue>& queue, const std::shared_ptr<T>& w,
                            void (*now)(T*)) {
    // Null is accepted because DestroyAllWindows passes the map dialog and the main dialog whether
    // or not they exist.
    if (!w) return;
    if (queue->OnGuiThread()) {
        now(w.get());
        return;
    }
    // The job holds only a weak reference, so it does not prolong the window's life. If the last
    // reference goes first, lock() gives null and nothing is lost: the deleter runs the same step
    // itself before the delete.
    queue->Run([weak = std::weak_ptr<T>(w), now] {
        if (std::shared_ptr<T> p = weak.lock()) now(p.get());
    });
}

// The deleter captures the queue and not this object, so a pin held on another thread can be let
// go at any time. DestoryMonitorWnd runs only if a window still exists, while the object is
// deleted in either case.
CVideoWndMgt::LivePtr CVideoWndMgt::OwnLive(CRealPlayDlg* w) {
    return LivePtr(w, [queue = m_pGui](CRealPlayDlg* p) {
        ReleaseWnd(queue, p, LiveNow, [](CRealPlayDlg* d) {
            if (d->m_hWnd) d->DestoryMonitorWnd();
            delete d;
        });
    });
}

CVideoWndMgt::RecordPtr CVideoWndMgt::OwnRecord(CRecordPlaybackDlg* w) {
    return RecordPtr(w, [queue = m_pGui](CRecordPlaybackDlg* p) {
        ReleaseWnd(queue, p, RecordNow, [](CRecordPlaybackDlg* d) {
            if (d->m_hWnd) d->DestroyWindow();
            delete d;
        });
    });
}

// The main dialog's DestoryWnd is called without testing m_hWnd first, unlike the live, record and
// map deleters.
CVideoWndMgt::MainPtr CVideoWndMgt::OwnMain(CMatrixMainDlg* w) {
    return MainPtr(w, [queue = m_pGui](CMatrixMainDlg* p) {
        ReleaseWnd(queue, p, MainNow, [](CMatrixMainDlg* d) {
            d->DestoryWnd();
            delete d;
        });
    });
}

// The slave holds a reference to its host dialog through its deleter. Dropping m_pMapVideoDlg
// alone therefore does not delete the dialog while a slave is still pinned or waiting in the
// queue.
CVideoWndMgt::SlavePtr CVideoWndMgt::OwnSlave(CMatrixSlaveDlg* w, MapPtr host) {
    return SlavePtr(w, [queue = m_pGui, host = std::move(host)](CMatrixSlaveDlg* p) mutable {
        // The dialog whose child it was goes once the slave is gone.
        auto later = [host = std::make_shared<MapPtr>(std::move(host))](CMatrixSlaveDlg* d) {
            d->DestoryWnd();
            delete d;
            // All copies of this job share one holder, so a single reset drops the slave's hold on
            // the dialog, however often the queue copied the job. It comes after the delete, as
            // the child must be gone before its parent.
            host->reset();
        };
        ReleaseWnd(queue, p, SlaveNow, later);
    });
}

CVideoWndMgt::MapPtr CVideoWndMgt::OwnMap(CMapVideoDlg* w) {
    return MapPtr(w, [queue = m_pGui](CMapVideoDlg* p) {
        ReleaseWnd(queue, p, MapNow, [](CMapVideoDlg* d) {
            if (d->m_hWnd) d->DestroyWindow();
            delete d;
        });
    });
}

// ---- creation and removal ----

template <class Ptr>
int CVideoWndMgt::AddWnd(std::map<int, Ptr>& map, CRWLockObject& lock, int first, int last,
                         const char* fullText, const std::function<Ptr()>& make,
                         const std::function<int(Ptr&, int)>& init) {
    // Works in three steps: pick an id under the read lock (mode 0), make and initialise the
    // window with no lock held, then insert it under the write lock (mode 1). Window creation can
    // take long and can call back, so it must not run under the map's lock.
    int id;
    {
        CAutoRWMutex guard(&lock, 0);
        id = FreeId(map, first, last);
    }
    if (id < 0) {
        CLIENT_TRACE(1, "%s", ZV_A(fullText));
        return -1;
    }
    Ptr wnd = make();
    // A window that fails init was never in the map; its only reference ends with this return, and
    // the deleter cleans up whatever init had built.
    if (!wnd || init(wnd, id) != 0) return -1;
    {
        CAutoRWMutex guard(&lock, 1);
        // The id was only seen as free, not reserved. If two threads both picked 3, the first
        // insert keeps it and the second caller gets -1, even though other ids may be free.
        if (map.emplace(id, wnd).second) return id;
    }
    return -1;  // the id was taken meanwhile; wnd goes here, outside the lock
}

// Returns the new window id, or -1 for a null parent, a full range, a failed creation or init, or
// an id lost to another thread.
int CVideoWndMgt::AddLiveWnd(HWND parent, int split, int maxPanes) {
    if (!parent) return -1;
    return AddWnd<LivePtr>(
        m_liveMap, m_lockL, kFirstLiveWndId, kLastLiveWndId, "实时窗口已满,无法创建",
        [this] {
            std::lock_guard<std::mutex> guard(m_factoryLock);
            // The factory runs with m_factoryLock held, and that mutex is not recursive: a factory
            // must not call SetWndFactory or add a window through this class.
            CRealPlayDlg* raw = m_factory.live ? m_factory.live() : new CRealPlayDlg;
            return raw ? OwnLive(raw) : nullptr;
        },
        [&](LivePtr& wnd, int id) {
            const int result = wnd->InitMonitorWnd(parent, id, split, maxPanes);
            if (result == 0) {
                // Set only after a successful init and before the window enters the map, so
                // whoever finds it by id sees the callback in place.
                wnd->m_pWndEventCallBack = &CVideoWndMgt::OnWindowEvent;
                wnd->m_pWndEventUser = this;
            }
            return result;
        });
}

int CVideoWndMgt::AddRecordWnd(HWND parent, int split, int maxPanes) {
    if (!parent) return -1;
    // A record window is not told its id and gets no event callback here, so the init step ignores
    // the id argument.
    return AddWnd<RecordPtr>(
        m_recordMap, m_lockR, kFirstRecordWndId, kLastRecordWndId, "回放窗口已满,无法创建",
        [this] {
            std::lock_guard<std::mutex> guard(m_factoryLock);
            CRecordPlaybackDlg* raw = m_factory.record ? m_factory.record() : new CRecordPlaybackDlg;
            return raw ? OwnRecord(raw) : nullptr;
        },
        [&](RecordPtr& wnd, int) { return wnd->InitReplayWnd(parent, split, maxPanes); });
}

// One sequence serves both the main dialog and the map dialog's slave, so their ids differ until
// the counter wraps. After kMaxMatrixId comes 1: a counter of 7 gives 8, a counter at the maximum
// gives 1.
int CVideoWndMgt::NextMatrixId() {
    std::lock_guard<std::mutex> guard(m_idLock);
    m_nMatrixIdCounter = m_nMatrixIdCounter >= kMaxMatrixId ? 1 : m_nMatrixIdCounter + 1;
    return m_nMatrixIdCounter;
}

// Returns the matrix id on success and an error code otherwise. At most one main dialog exists,
// and a second request is turned away even while the first is still being built.
int CVideoWndMgt::CreateMatrixMainWnd(HWND parent, HostNotifyCallBack callback, void* user) {
    if (!parent) return MD_WND_CREATE_FAILED;
    int matrixId;
    {
        CAutoRWMutex guard(&m_lockM, 1);
        if (m_pMatrixMain || m_bMainCreating) return MD_MATRIX_EXISTS;
        // Holds the place while the lock is let go for the slow creation. Without it two callers
        // could both find m_pMatrixMain empty and each build a dialog.
        m_bMainCreating = true;
        // Taken even when the creation then fails.
        matrixId = NextMatrixId();
    }
    CMatrixMainDlg* raw;
    {
        std::lock_guard<std::mutex> guard(m_factoryLock);
        raw = m_factory.matrixMain ? m_factory.matrixMain() : new CMatrixMainDlg;
    }
    MainPtr main = raw ? OwnMain(raw) : nullptr;
    const bool ok = main && main->InitMainWnd(parent, matrixId) == 0;
    if (ok) {
        // The callbacks are in place before the dialog is published below, so no thread can pin a
        // main dialog without them.
        main->m_pHostCallBack = callback;
        main->m_pHostUser = user;
        main->m_pWndEventCallBack = &CVideoWndMgt::OnWindowEvent;
        main->m_pWndEventUser = this;
    }
    {
        CAutoRWMutex guard(&m_lockM, 1);
        // Cleared on success and failure alike; if it stayed set, every later call would return
        // MD_MATRIX_EXISTS. On success it changes under the same lock as the pointer, so no caller
        // sees a gap between them.
        m_bMainCreating = false;
        if (ok) {
            m_pMatrixMain = main;
            // Stored only once the dialog exists. A failed creation uses up an id but leaves the
            // previous one here.
            m_nMatrixMainId = matrixId;
            return matrixId;
        }
    }
    return MD_WND_CREATE_FAILED;  // main goes here, outside the lock
}

int CVideoWndMgt::DestroyLiveWnd(int id) {
    LivePtr victim;
    {
        CAutoRWMutex guard(&m_lockL, 1);
        auto it = m_liveMap.find(id);
        if (it == m_liveMap.end()) return MD_WND_NOT_FOUND;
        // Moving the pointer out keeps the last reference from ending inside erase, where the
        // deleter would run under the write lock.
        victim = std::move(it->second);
        m_liveMap.erase(it);
    }
    // Quiets the window even if another thread has it pinned. The local reference ends on return,
    // and the delete follows when the last pin goes.
    ReleaseUnlinked(m_pGui, victim, LiveNow);
    return MD_OK;
}

int CVideoWndMgt::DestroyRecordWnd(int id) {
    RecordPtr victim;
    {
        CAutoRWMutex guard(&m_lockR, 1);
        auto it = m_recordMap.find(id);
        if (it == m_recordMap.end()) return MD_WND_NOT_FOUND;
        victim = std::move(it->second);
        m_recordMap.erase(it);
    }
    ReleaseUnlinked(m_pGui, victim, RecordNow);
    return MD_OK;
}

static void DestroyScenarioConfigDlg() {
    CMatrixScenarioMgt::GetInstance()->DestroyEditor();
}

int CVideoWndMgt::DestroyMatrixMainWnd() {
    MainPtr victim;
    {
        CAutoRWMutex guard(&m_lockM, 1);
        if (!m_pMatrixMain) return MD_WND_NOT_FOUND;
        // Because the id stays, CloseMatrixWindows still matches it and can close wall windows
        // that outlive the main dialog.
        victim.swap(m_pMatrixMain);  // the matrix main id stays
    }
    ReleaseUnlinked(m_pGui, victim, MainNow);
    // Drops this reference before the scenario editor goes, so that if it was the last one the
    // dialog's deletion is already queued.
    victim.reset();
    DestroyScenarioConfigDlg();
    return MD_OK;
}

// Gives up control of the wall and closes the wall's windows, but keeps the main dialog. When ask
// says the platform is asked elsewhere, the work takes two calls: the first passes the question
// out, the second comes back with the answer fetched.
int CVideoWndMgt::ReleaseMatrixCtrl(SPlatformAsk* ask) {
    MainPtr main = PinMain();
    if (!main) return MD_WND_NOT_FOUND;
    // With elsewhere set, a serial of 4 in ask against a wall serial of 5 means the wall was made
    // anew in between, so the step runs but the editor and the windows stay open.
    const bool elsewhere = ask && ask->elsewhere;
    // The first step only leaves the platform's question; a wall made anew meanwhile is left alone.
    if (elsewhere && (!ask->fetched || ask->windowSerial != main->m_nWallSerial))
        return main->ReleaseMartixCtrlStep(*ask);
    // Reached for a plain release, or for the second step on the same wall. The editor goes first,
    // then control, then the windows; these are closed whatever the release returned, and the
    // empty text means the host gets no message.
    DestroyScenarioConfigDlg();
    const int result = elsewhere ? main->ReleaseMartixCtrlStep(*ask) : main->ReleaseMartixCtrl();
    CloseMatrixWindows(GetMatrixMainId(), std::string());
    return result;
}

// Empties one container at a time, in the order live, record, wall, main, and returns MD_OK even
// if there was nothing to close. Windows pinned elsewhere are quieted now and deleted when their
// pin goes.
int CVideoWndMgt::DestroyAllWindows() {
    std::map<int, LivePtr> live;
    {
        CAutoRWMutex guard(&m_lockL, 1);
        live.swap(m_liveMap);
    }
    // A container whose release waits for a dispatch to unwind has its threads stopped now: the
    // shutdown that asked returns with none of them running.
    for (auto& [id, w] : live) {
        // Called directly on the calling thread, because ReleaseUnlinked only queues its work when
        // this is not the GUI thread.
        w->StopWorkers();
        ReleaseUnlinked(m_pGui, w, LiveNow);
    }
    live.clear();
    std::map<int, RecordPtr> record;
    {
        CAutoRWMutex guard(&m_lockR, 1);
        record.swap(m_recordMap);
    }
    for (auto& [id, w] : record) ReleaseUnlinked(m_pGui, w, RecordNow);
    record.clear();
    // The wall's slave windows and their dialog too: out of sight and quiet when this returns.
    std::map<int, SlavePtr> wall;
    MapPtr map;
    {
        CAutoRWMutex guard(&m_lockW, 1);
        wall.swap(m_wallMap);
        map.swap(m_pMapVideoDlg);
    }
    // The slaves are quieted and dropped before the dialog that hosts them, the same order as in
    // CloseMatrixWindows.
    for (auto& [id, w] : wall) ReleaseUnlinked(m_pGui, w, SlaveNow);
    ReleaseUnlinked(m_pGui, map, MapNow);
    wall.clear();
    map.reset();
    MainPtr main;
    {
        CAutoRWMutex guard(&m_lockM, 1);
        main.swap(m_pMatrixMain);
    }
    ReleaseUnlinked(m_pGui, main, MainNow);
    main.reset();
    return MD_OK;
}

// ---- pins ----

CVideoWndMgt::LivePtr CVideoWndMgt::FindLive(int id) {
    // Returns a copy of the pointer, so the window cannot be deleted while the caller holds it,
    // but it may be unlinked and released meanwhile. Callers that need the window itself test
    // m_hWnd.
    CAutoRWMutex guard(&m_lockL, 0);
    auto it = m_liveMap.find(id);
    return it == m_liveMap.end() ? nullptr : it->second;
}

CVideoWndMgt::RecordPtr CVideoWndMgt::FindRecord(int id) {
    CAutoRWMutex guard(&m_lockR, 0);
    auto it = m_recordMap.find(id);
    return it == m_recordMap.end() ? nullptr : it->second;
}

// Null when there is no main dialog, including while one is still being created.
CVideoWndMgt::MainPtr CVideoWndMgt::PinMain() {
    CAutoRWMutex guard(&m_lockM, 0);
    return m_pMatrixMain;
}

// A snapshot: the caller walks it without the lock, so a window's handler may add or remove
// windows. Windows added later are missed, and ones removed meanwhile are still visited.
std::vector<CVideoWndMgt::LivePtr> CVideoWndMgt::PinAllLive() {
    std::vector<LivePtr> out;
    CAutoRWMutex guard(&m_lockL, 0);
    for (auto& [id, w] : m_liveMap) out.push_back(w);
    return out;
}

std::vector<CVideoWndMgt::RecordPtr> CVideoWndMgt::PinAllRecord() {
    std::vector<RecordPtr> out;
    CAutoRWMutex guard(&m_lockR, 0);
    for (auto& [id, w] : m_recordMap) out.push_back(w);
    return out;
}

std::vector<CVideoWndMgt::SlavePtr> CVideoWndMgt::PinAllSlaves() {
    std::vector<SlavePtr> out;
    CAutoRWMutex guard(&m_lockW, 0);
    for (auto& [id, w] : m_wallMap) out.push_back(w);
    return out;
}

// This is the id of the latest main dialog created, and it remains after that dialog is destroyed;
// it does not tell whether one exists.
int CVideoWndMgt::GetMatrixMainId() {
    CAutoRWMutex guard(&m_lockM, 0);
    return m_nMatrixMainId;
}

bool CVideoWndMgt::HasMapVideoDlg() {
    CAutoRWMutex guard(&m_lockW, 0);
    return m_pMapVideoDlg != nullptr;
}

// The ids come in ascending order, as the map is sorted. A window may be gone by the time its id
// is used, so a caller must expect MD_WND_NOT_FOUND.
std::vector<int> CVideoWndMgt::LiveIds() {
    std::vector<int> out;
    CAutoRWMutex guard(&m_lockL, 0);
    for (auto& [id, w] : m_liveMap) out.push_back(id);
    return out;
}

// ---- lookups ----

#define WITH_LIVE(id, expr)              \
    do {                                 \
        LivePtr w = FindLive(id);        \
        if (!w) return MD_WND_NOT_FOUND; \
        return (expr);                   \
    } while (0)
// Like its live counterpart, this returns from the enclosing function on both paths, so nothing
// after it runs. The expression must refer to the window as w, which stays pinned until the
// expression has been evaluated.
#define WITH_RECORD(id, expr)            \
    do {                                 \
        RecordPtr w = FindRecord(id);    \
        if (!w) return MD_WND_NOT_FOUND; \
        return (expr);                   \
    } while (0)

int CVideoWndMgt::Live_SetWindowStyle(int id, int style) {
    WITH_LIVE(id, w->SetWindowStyle(style));
}
int CVideoWndMgt::Live_ChangeDispSplit(int id, int count) {
    WITH_LIVE(id, w->ChangeDispSplit(count));
}
int CVideoWndMgt::Live_CustomDispSplit(int id, int rows, int cols) {
    // The flag is cleared before the split, since the comma operator runs its left side first; the
    // result is that of CustomDispSplit.
    WITH_LIVE(id, (w->m_bSplitFlag = 0, w->CustomDispSplit(rows, cols)));
}
int CVideoWndMgt::Live_OnSize(int id, int cx, int cy, BOOL repaint) {
    // The window stays at its parent's origin and only its size changes. With no window yet the
    // size is dropped and the call still returns MD_OK.
    WITH_LIVE(id, (w->m_hWnd ? w->MoveWindow(0, 0, cx, cy, repaint) : void(), MD_OK));
}
int CVideoWndMgt::Live_SetOcxParam(int id, const char* json) {
    WITH_LIVE(id, w->SetOcxParam(json));
}
int CVideoWndMgt::Live_GetDispWndInfo(int id, int index, char** out) {
    WITH_LIVE(id, w->GetDispWndInfo(index, out));
}
int CVideoWndMgt::Live_SetLiveDispFocus(int id, int index) {
    WITH_LIVE(id, (w->SetFocusIndex(index, 1), MD_OK));
}
int CVideoWndMgt::Live_CloseVideo(int id, int index) {
    WITH_LIVE(id, w->CloseVideo(index));
}
int CVideoWndMgt::Live_ReqVideo(int id, ZV_Live_Moudle::SLiveVideoReq& req) {
    WITH_LIVE(id, w->ReqVideo(req));
}
int CVideoWndMgt::Live_RecordPlayPaint(int id, int index, int on, int mark) {
    WITH_LIVE(id, w->RecordPlayPaint(index, on, mark));
}
int CVideoWndMgt::Live_CapturePicture(int id, int index, const char* path) {
    WITH_LIVE(id, w->CapturePicture(index, path));
}
int CVideoWndMgt::Live_GetVideoScreenInfo(int id, char* buffer, unsigned int length) {
    WITH_LIVE(id, w->GetVideoScreenInfo(buffer, length));
}
int CVideoWndMgt::Live_DispWndByLayer(int id, const char* json) {
    WITH_LIVE(id, w->DispWndByLayer(json));
}
int CVideoWndMgt::Live_CaptureAll(int id) {
    WITH_LIVE(id, w->CaptureAll());
}
int CVideoWndMgt::Live_SetElcMapFlag(int id, int flag) {
    WITH_LIVE(id, (w->m_nElcMapFlag = flag, MD_OK));
}
int CVideoWndMgt::Live_EnableITSAlarmPushBtn(int id, int flag) {
    WITH_LIVE(id, (w->m_nITSAlarmPushBtn = flag, MD_OK));
}
int CVideoWndMgt::Live_PollingOperateDynamic(int id, const char* json) {
    WITH_LIVE(id, w->PollingOperateDynamic(json));
}
int CVideoWndMgt::Live_SetDragInfo(int id, const char* nodeId, int dragFlag, int streamType, int x, int y) {
    WITH_LIVE(id, w->SetDragInfo(nodeId, dragFlag, streamType, x, y));
}
int CVideoWndMgt::Live_StartCircleProc(int id, int tourId) {
    WITH_LIVE(id, w->StartCircleProc(tourId));
}
int CVideoWndMgt::Live_StopCircleProc(int id) {
    WITH_LIVE(id, (w->m_pPolling->StopPolling(), MD_OK));
}
int CVideoWndMgt::Live_NoticePollingUpdated(int id, int restart) {
    // Tested before the lookup, so a zero restart gives MD_OK even for an id that no window has.
    if (restart == 0) return MD_OK;
    WITH_LIVE(id, w->NoticePollingUpdated(nullptr));
}
int CVideoWndMgt::LockDevice(int id, const char* nodeId, int lockValue, int operation, const char* text,
                             SPlatformAsk* ask) {
    WITH_LIVE(id, w->LockDevice(nodeId, lockValue, operation, text, ask));
}
int CVideoWndMgt::GetDeviceLockStatus(int id, const char* nodeId, int operationType, DeviceLockStatus** out,
                                      SPlatformAsk* ask) {
    WITH_LIVE(id, w->GetDeviceLockStatus(nodeId, operationType, out, ask));
}
int CVideoWndMgt::Record_ChangeDispSplit(int id, int count) {
    WITH_RECORD(id, w->ChangeDispSplit(count));
}
int CVideoWndMgt::Record_OnSize(int id, int cx, int cy, BOOL repaint) {
    WITH_RECORD(id, (w->m_hWnd ? w->MoveWindow(0, 0, cx, cy, repaint) : void(), MD_OK));
}
int CVideoWndMgt::Record_CloseAllReplayVideo(int id) {
    WITH_RECORD(id, w->CloseAllReplayVideo());
}
int CVideoWndMgt::Record_SetReplayWindowStyle(int id, int style) {
    WITH_RECORD(id, w->SetReplayWindowStyle(style));
}
int CVideoWndMgt::Record_SetWindowStyle(int id, int style) {
    WITH_RECORD(id, w->SetWindowStyle(style));
}
int CVideoWndMgt::Record_SetOcxParam(int id, const char* json) {
    WITH_RECORD(id, w->SetOcxParam(json));
}
int CVideoWndMgt::Record_CaptureAll(int id) {
    WITH_RECORD(id, w->CaptureAll());
}

// Runs fn on the pinned window with no lock held, so fn may call back into this class. The
// reference is good only during the call and must not be kept.
int CVideoWndMgt::WithRecordWnd(int id, const std::function<int(CRecordPlaybackDlg&)>& fn) {
    WITH_RECORD(id, fn(*w));
}

// A live window is tried first, then a record window; Record_SetPscpEnableMenu tries them the
// other way round. The order matters only if both maps hold the same id.
int CVideoWndMgt::Live_SetPscpFlag(int id, int flag) {
    if (LivePtr w = FindLive(id)) return (w->m_nPscpFlag = flag, MD_OK);
    if (RecordPtr w = FindRecord(id)) return (w->m_nPscpFlag = flag, MD_OK);
    return MD_WND_NOT_FOUND;
}

int CVideoWndMgt::Record_SetPscpEnableMenu(int id, int flag) {
    if (RecordPtr w = FindRecord(id)) return (w->m_nPscpEnableMenu = flag, MD_OK);
    if (LivePtr w = FindLive(id)) return (w->m_nPscpEnableMenu = flag, MD_OK);
    return MD_WND_NOT_FOUND;
}

int CVideoWndMgt::EnableVideoDecode(int id, int enable) {
    if (LivePtr w = FindLive(id)) return w->EnableVideoDecode(enable);
    // The id is not compared with the main dialog, so any id that is not a live window reaches it.
    if (MainPtr main = PinMain()) main->EnableVideoDecode(enable);
    // The wall reports its own result through its notification.
    return MD_WND_NOT_FOUND;
}

int CVideoWndMgt::RefreshWnd(int id) {
    if (LivePtr w = FindLive(id)) return w->RefreshWnd();
    if (RecordPtr w = FindRecord(id)) return w->RefreshWnd();
    // The main dialog is refreshed for any id found in neither map, yet the caller still gets
    // MD_WND_NOT_FOUND. That result therefore does not mean nothing was done.
    if (MainPtr main = PinMain()) main->RefreshWnd();
    return MD_WND_NOT_FOUND;
}

int CVideoWndMgt::SysISLock(int id, int flag) {
    if (LivePtr w = FindLive(id)) {
        // The flag is stored whatever its value, but only 1 triggers OnSysLock; a 0 just changes
        // the field. The main dialog gets the raw flag through SetSysLock when no window has the
        // id.
        w->m_nSysLock = flag;
        if (flag == 1) w->OnSysLock();
        return MD_OK;
    }
    if (RecordPtr w = FindRecord(id)) {
        w->m_nSysLock = flag;
        if (flag == 1) w->OnSysLock();
        return MD_OK;
    }
    if (MainPtr main = PinMain()) main->SetSysLock(flag);
    return MD_WND_NOT_FOUND;
}

int CVideoWndMgt::HideARWnd(int id) {
    if (LivePtr w = FindLive(id)) return w->HideARWnd();
    if (RecordPtr w = FindRecord(id)) return w->HideARWnd();
    return MD_WND_NOT_FOUND;
}

// Mode 0 means the mode was left: the extra windows are hidden. Any other value shows them. A live
// window also remembers the state in m_bModeLeft, while a record window keeps nothing.
int CVideoWndMgt::ModeState(int id, int mode) {
    if (LivePtr w = FindLive(id)) {
        w->m_bModeLeft = mode == 0;
        if (mode != 0) {
            w->ShowPopupWnd();
        } else {
            w->HideARWnd();
            w->SetStaticHideFlag();
        }
        return MD_OK;
    }
    if (RecordPtr w = FindRecord(id)) {
        if (mode != 0) {
            if (w->m_hWnd) w->ShowWindow(SW_SHOW);
        } else {
            w->HideARWnd();
        }
        return MD_OK;
    }
    return MD_WND_NOT_FOUND;
}

// Pane operations of any window kind: a live window, else a record window; colour requests then
// go to the TV-wall main dialog. Any other id reads as not held.

int CVideoWndMgt::SetWndAttribute(int id, const char* json) {
    if (LivePtr w = FindLive(id)) return w->SetWndAttribute(json);
    // The macro returns in either case, so an id found in neither map ends here with
    // MD_WND_NOT_FOUND.
    WITH_RECORD(id, w->SetWndAttribute(json));
}

int CVideoWndMgt::GetColor(int id, int index, const char* nodeId, int region, int fromStore, int wnd) {
    if (LivePtr w = FindLive(id)) return w->GetColor(index, nodeId, region, fromStore);
    // The window kinds take the same values in different orders: index comes first for a live
    // window and after fromStore for the other two. The values are integers, so a mix-up would
    // compile without complaint.
    if (RecordPtr w = FindRecord(id)) return w->GetColor(nodeId, region, fromStore, index, nullptr);
    return WithMatrixMain([&](CMatrixMainDlg& m) { return m.GetColor(nodeId, region, fromStore, index, wnd); });
}

// The wnd argument matters only to the main dialog. For live and record windows, index alone picks
// the pane.
int CVideoWndMgt::SetColor(int id, int index, const char* nodeId, int region, int brightness, int contrast,
                           int saturation, int hue, int store, int wnd) {
    if (LivePtr w = FindLive(id)) return w->SetColor(index, nodeId, region, brightness, contrast, saturation, hue, store);
    if (RecordPtr w = FindRecord(id))
        return w->SetColor(nodeId, region, brightness, contrast, saturation, hue, store, index);
    return WithMatrixMain([&](CMatrixMainDlg& m) {
        return m.SetColor(nodeId, region, brightness, contrast, saturation, hue, store, index, wnd);
    });
}

// Kind 1 is the live window's sound, any other kind a record window's.
int CVideoWndMgt::SoundCtrl(int id, int index, int on, int kind) {
    auto listen = [&](auto& w) {
        // The pane's sound state changes only when the SDK call succeeds, so a refused request
        // leaves the old state. Any value of on other than 1 is recorded as off.
        const int rc = CVideoSDKMgt::GetInstance()->SDK_VoiceListening(kind, w.GetDispHwnd(index), on);
        if (rc == 0) w.SetSoundState(index, on == 1);
        return rc;
    };
    // The macro returns here, so kind 1 with an unknown live id gives MD_WND_NOT_FOUND and never
    // falls through to a record window with that id.
    if (kind == 1) WITH_LIVE(id, listen(*w));
    WITH_RECORD(id, listen(*w));
}

int CVideoWndMgt::SetVolume(int id, int index, int volume, int kind) {
    HWND pane = nullptr;
    if (kind == 1) {
        if (LivePtr w = FindLive(id)) pane = w->GetDispHwnd(index);
    } else if (RecordPtr w = FindRecord(id)) {
        pane = w->GetDispHwnd(index);
    }
    // Covers both an id with no window of this kind and an index for which the window has no pane
    // handle.
    if (!pane) return MD_WND_NOT_FOUND;
    return CVideoSDKMgt::GetInstance()->SDK_SetListeningVolumn(kind, pane, volume);
}

int CVideoWndMgt::WithMatrixMain(const std::function<int(CMatrixMainDlg&)>& fn) {
    MainPtr main = PinMain();
    return main ? fn(*main) : MD_WND_NOT_FOUND;
}

int CVideoWndMgt::Matrix_SetMatrixParam(const char* json) {
    MainPtr main = PinMain();
    return main ? main->SetMatrixParam(json) : MD_WND_NOT_FOUND;
}

int CVideoWndMgt::Matrix_SetOcxParam(const char* json) {
    MainPtr main = PinMain();
    return main ? main->SetOcxParam(json) : MD_WND_NOT_FOUND;
}

int CVideoWndMgt::Matrix_MoveMainWnd(int left, int top, int right, int bottom, BOOL repaint) {
    MainPtr main = PinMain();
    if (!main) return MD_WND_NOT_FOUND;
    // The caller gives edges, while MoveWindow wants a width and height: left 10 and right 110
    // make a width of 100. Without a window the call still returns MD_OK.
    if (main->m_hWnd) main->MoveWindow(left, top, right - left, bottom - top, repaint);
    return MD_OK;
}

int CVideoWndMgt::Matrix_SetMatrixFocusIndex(int screen, int wnd) {
    MainPtr main = PinMain();
    if (!main) return MD_WND_NOT_FOUND;
    main->OnStnClickDispView(screen, wnd);
    return MD_OK;
}

// ---- window events ----

void CVideoWndMgt::OnWindowEvent(int event, const MatrixWndEventData* data, std::string ocxId, int matrixId,
                                 void* user) {
    // A static function can serve as the windows' plain callback; user carries the manager that
    // was stored in m_pWndEventUser when the window was set up.
    if (!user) return;
    static_cast<CVideoWndMgt*>(user)->DispatchWindowEvent(matrixId, event, data, ocxId);
}

// Event 1 opens the map dialog, 2 to 5 and 7 go from the main dialog to the slaves, 6 and 8 close
// the wall's windows with a notice, and 9 to 13 go from a slave to the main dialog. Other numbers
// are ignored. The text argument is used only by event 1.
void CVideoWndMgt::DispatchWindowEvent(int matrixId, int event, const MatrixWndEventData* data,
                                       const std::string& text) {
    switch (event) {
        case 1:
            OpenMapMatrixDlg(data, text);
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
            // Drops events carrying an id other than the latest main dialog's, so a dialog being
            // replaced cannot steer the new wall's slaves.
            if (matrixId != GetMatrixMainId()) break;
            for (const SlavePtr& slave : PinAllSlaves()) slave->DealMainEvent(data, event);
            break;
        case 6:
            CloseMatrixWindows(matrixId, kWallPreemptedText);
            break;
        case 8:
            CloseMatrixWindows(matrixId, kWallUpdatedText);
            break;
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
            if (MainPtr main = PinMain()) main->DealSlaveEvent(data, event);
            break;
        default:
            break;
    }
}

// Shows the one map dialog, building it and its slave on first use. Later calls reuse it and
// change only its push text.
void CVideoWndMgt::OpenMapMatrixDlg(const MatrixWndEventData* data, const std::string& text) {
    MapPtr dlg;
    {
        CAutoRWMutex guard(&m_lockW, 0);
        dlg = m_pMapVideoDlg;
    }
    if (!dlg) {
        // Made outside the lock; only the GUI thread raises event 1, so no other dialog can
        // appear meanwhile, but one that did would be kept and ours dropped.
        CMatrixSlaveDlg* rawSlave;
        {
            std::lock_guard<std::mutex> guard(m_factoryLock);
            rawSlave = m_factory.matrixSlave ? m_factory.matrixSlave() : new CMatrixSlaveDlg;
        }
        // Tested before the dialog is made, so a factory that returns null leaves nothing to undo.
        if (!rawSlave) return;
        MapPtr made = OwnMap(new CMapVideoDlg);
        SlavePtr slave = OwnSlave(rawSlave, made);
        const int matrixId = NextMatrixId();
        slave->m_nMatrixId = matrixId;
        slave->m_pWndEventCallBack = &CVideoWndMgt::OnWindowEvent;
        slave->m_pWndEventUser = this;
        // A plain pointer on purpose of ownership: the slave already holds the dialog through its
        // deleter, and a shared pointer back would form a cycle that keeps both alive.
        made->m_pSlave = slave.get();
        made->m_nMatrixId = matrixId;
        ZV_Common_Ui::RegisterUiTemplates();
        // The slave pointer and the id are already set, so they are available to code that runs
        // while the dialog is being created.
        made->Create(ZV_Common_Ui::IDD_MAP_VIDEO, nullptr);
        // Declared after slave and made, so it is destroyed before them at the end of the block.
        // If another dialog won, the deleters of ours run with the lock already let go.
        CAutoRWMutex guard(&m_lockW, 1);
        if (m_pMapVideoDlg) {
            dlg = m_pMapVideoDlg;
        } else {
            m_wallMap[matrixId] = slave;
            m_pMapVideoDlg = made;
            // Kept only together with a new dialog; an event that reuses the dialog leaves it
            // unchanged. CloseMatrixWindows sends its notice to this id.
            m_strMapOcxId = text;
            dlg = made;
        }
    }
    // An event without data clears the push text instead of leaving the previous one.
    dlg->SetPushInfo(data ? data->text : std::string());
    // Also brings back a dialog that SetMapMatrixDlgVisible had hidden.
    if (dlg->m_hWnd) dlg->ShowWindow(SW_SHOW);
}

void CVideoWndMgt::CloseMatrixWindows(int matrixId, const std::string& text) {
    // A notice for an earlier wall must not close the windows of the present one.
    if (matrixId != GetMatrixMainId()) return;
    std::map<int, SlavePtr> wall;
    MapPtr dlg;
    std::string ocxId;
    {
        CAutoRWMutex guard(&m_lockW, 1);
        wall.swap(m_wallMap);
        dlg.swap(m_pMapVideoDlg);
        // Copied under the lock because OpenMapMatrixDlg may store another id once the lock is
        // free.
        ocxId = m_strMapOcxId;
    }
    for (auto& [id, w] : wall) ReleaseUnlinked(m_pGui, w, SlaveNow);
    ReleaseUnlinked(m_pGui, dlg, MapNow);
    wall.clear();
    // Noted before the reset, which makes the pointer null.
    const bool hadDlg = dlg != nullptr;
    dlg.reset();
    // The host is told last, with no lock held and the windows already unlinked, so a host that
    // calls straight back finds them gone. It is told only if a dialog was open and there is a
    // text.
    if (hadDlg && !text.empty()) SendOcxMessage(ocxId, text);
}

// ---- client-SDK events ----

void CVideoWndMgt::OnStreamException(HWND playHandle) {
    if (MainPtr main = PinMain()) {
        // A result of 0 means the main dialog took the handle as its own; otherwise all live
        // windows are offered it.
        if (main->DealStreamException(playHandle) == 0) return;
    }
    for (const LivePtr& w : PinAllLive()) w->DealStreamException(playHandle);
}

void CVideoWndMgt::OnLocalPlayProgress(HWND videoWindow, int position) {
    for (const RecordPtr& w : PinAllRecord())
        if (w->OnLocalPlayProgress(videoWindow, position)) return;
}

void CVideoWndMgt::OnMatrixDataSyn(const MatrixSynInfo* info, int a, int b, int c) {
    if (MainPtr main = PinMain()) main->MatrixDataSynNotify(info, a, b, c);
}

// Hands the main dialog a heap copy, as the caller's record is a local that is gone before the
// posted message is read. Message and record type must match: the message picks the type to
// allocate, and size bytes are then copied into it.
void CVideoWndMgt::PostStateToMain(const MainPtr& main, UINT message, const void* record, size_t size) {
    void* copy = nullptr;
    if (message == WM_ZV_MATRIX_SVR_STATE)
        copy = new SMatrixSvrState;
    else if (message == WM_ZV_MATRIX_SLAVE_STATE)
        copy = new SMatrixSlaveSvrInfo;
    else
        copy = new SMatrixDecoderInfo;
    memcpy(copy, record, size);
    // After a successful post the record belongs to the receiver of the message. Only when there
    // is no window or the post fails is it freed here, and the message tells FreeMatrixStateRecord
    // which type it is.
    const WPARAM wParam = reinterpret_cast<WPARAM>(copy);
    // A dialog without a window (or whose window went) cannot take it: the record stays ours.
    if (!main->m_hWnd || !::PostMessage(main->m_hWnd, message, wParam, 0))
        ZV_Matrix_Moudle::FreeMatrixStateRecord(message, wParam);
}

void CVideoWndMgt::OnMatrixStatusSyn(const MatrixSynInfo* info) {
    if (!info) return;
    const int kind = info->iOperType;
    const void* payload = info->data;
    // These kinds copy a record out of the payload and cannot go on without one. Kind 4 carries no
    // record here and passes with a null payload.
    if ((kind == 0 || kind == 2 || kind == 5 || kind == 6) && !payload) {
        CLIENT_TRACE(1, ZV_A("电视墙状态推送无数据,类型[%d]"), kind);
        return;
    }
    MainPtr main = PinMain();
    switch (kind) {
        case 0: {
            SMatrixSvrState state;
            // The payload is an untyped pointer, so it is copied into a local of the right type;
            // that needs no alignment from the sender's buffer.
            memcpy(&state, payload, sizeof state);
            // The shared state is updated before the dialog is posted to, so the dialog finds the
            // new values when it handles the message. The update happens even without a main
            // dialog.
            CMatrixServiceMange::GetInstance()->UpdateMasterState(state);
            if (main) PostStateToMain(main, WM_ZV_MATRIX_SVR_STATE, &state, sizeof state);
            // Runs with or without a main dialog, using the master id that has just arrived.
            CMatrixScenarioMgt::GetInstance()->InitScenarioList(state.iMasterID);
            break;
        }
        case 2: {
            SMatrixDecoderInfo decoder;
            memcpy(&decoder, payload, sizeof decoder);
            CMatrixServiceMange::GetInstance()->UpdateDecoderState(decoder);
            if (main) PostStateToMain(main, WM_ZV_MATRIX_DECODER_STATE, &decoder, sizeof decoder);
            break;
        }
        case 4:
            if (main) main->OnSplitSceneChanged();
            break;
        case 5: {
            SMatrixSlaveSvrInfo slave;
            memcpy(&slave, payload, sizeof slave);
            CMatrixServiceMange::GetInstance()->UpdateSlaveState(slave);
            if (main) PostStateToMain(main, WM_ZV_MATRIX_SLAVE_STATE, &slave, sizeof slave);
            break;
        }
        case 6: {
            MatrixScenarioState state;
            memcpy(&state, payload, sizeof state);
            // Scenario state goes only to the scenario manager; the main dialog is not posted to
            // for this kind.
            CMatrixScenarioMgt::GetInstance()->UpdateScenarioState(state);
            break;
        }
        default:
            break;
    }
}

void CVideoWndMgt::OnDeviceLockStatus(int wallId) {
    MainPtr main = PinMain();
    // The editor is a window of the GUI thread.
    m_pGui->Run([] { CMatrixScenarioMgt::GetInstance()->HideEditor(); });
    if (main) main->ResetByLockNotify(wallId);
}

// ---- host input ----

void CVideoWndMgt::BroadcastInputMessage(UINT message, WPARAM wParam) {
    // OnKeyMessage takes the key first and the message second, the reverse of this function's own
    // order.
    for (const LivePtr& w : PinAllLive())
        w->OnKeyMessage(static_cast<int>(wParam), static_cast<int>(message));
    for (const RecordPtr& w : PinAllRecord())
        w->OnKeyMessage(static_cast<int>(wParam), static_cast<int>(message));
}

void CVideoWndMgt::MouseMsgNotify() {
    for (const LivePtr& w : PinAllLive()) {
        // Each window guards its own activity time, so the lock is taken per window and let go
        // before the next one.
        CAutoMutex guard(&w->m_activeLock);
        w->m_dwLastActive = GetTickCount();
    }
}

void CVideoWndMgt::SetMapMatrixDlgVisible(int visible) {
    MapPtr dlg;
    {
        CAutoRWMutex guard(&m_lockW, 0);
        dlg = m_pMapVideoDlg;
    }
    // Only 0 has an effect. Any other value leaves the dialog as it is; showing it is left to
    // OpenMapMatrixDlg.
    if (dlg && dlg->m_hWnd && visible == 0) dlg->ShowWindow(SW_HIDE);
}
