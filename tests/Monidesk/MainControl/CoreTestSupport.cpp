/*
 * Records what the window registry asks of its windows and what the host callback hears, so that
 * tests can check calls by name, order and count. CoreTest::SetUp empties the records, resets the
 * knobs, remembers the test's thread as the GUI thread and registers OnHostText. Windows made by
 * LoggingFactory then add a note on entry to a call, and the knobs decide whether some of them go
 * on to the real window code. Notes and host texts may come from several threads and share one
 * lock.
 */
#include "CoreTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "HostNotify.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVDataMgt/TreeDataMgt.h"

namespace coretest {

namespace {

// Guards g_notes, g_hostTexts and g_hostHook.
std::mutex g_lock;
std::vector<std::string> g_notes;
std::vector<std::string> g_hostTexts;
std::function<void(const std::string&)> g_hostHook;
Knobs g_knobs;
std::thread::id g_guiThread;

void NoteDelete(const std::string& name) {
    Note(name + (std::this_thread::get_id() == g_guiThread ? ".delete" : ".delete-off-gui"));
}

void InCall(const std::string& name) {
    // Runs without g_lock held, so the hook may itself call Note or Notes.
    if (g_knobs.inCall) g_knobs.inCall(name);
}

void OnHostText(const char* json, void*) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_hostTexts.push_back(json ? json : "");
        // The hook is copied under the lock and run after its release: it may call HostTexts or
        // SetHostHook, which take the same non-recursive mutex and would deadlock.
        hook = g_hostHook;
    }
    if (hook) hook(json ? json : "");
}

}  // namespace

void Note(const std::string& entry) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_notes.push_back(entry);
}

std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_notes;
}

void ClearNotes() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_notes.clear();
}

size_t CountNotes(const std::string& entry) {
    // Counts in a copy and matches whole entries: "live101" does not count "live101.Destroy".
    const std::vector<std::string> notes = Notes();
    return static_cast<size_t>(std::count(notes.begin(), notes.end(), entry));
}

std::vector<std::string> HostTexts() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_hostTexts;
}

void ClearHostTexts() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hostTexts.clear();
}

void SetHostHook(std::function<void(const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_hostHook = std::move(hook);
}

bool WaitFor(const std::function<bool()>& pred, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the time, so it gets a last look after the final sleep. The
    // loop pumps no window messages; a condition that needs them must pump them itself.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Watchdog::Watchdog(const char* what, int ms) {
    // Keeps the pointer what, not a copy, so the text has to outlive the watchdog.
    m_thread = std::thread([this, what, ms] {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bDone; })) {
            fprintf(stderr, "watchdog: %s did not finish\n", what);
            std::abort();
        }
    });
}

Watchdog::~Watchdog() {
    {
        // Set under the lock, so that the thread cannot miss the wake between testing the flag and
        // starting to wait. The join then comes before the members it uses go away.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bDone = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

Knobs& TheKnobs() {
    return g_knobs;
}

// ---- logging windows ----

std::string LogLive::Name() const {
    return "live" + std::to_string(m_nWindowId);
}

LogLive::~LogLive() {
    // The base part still exists here, so Name() can read the window id.
    NoteDelete(Name());
}

int LogLive::InitMonitorWnd(HWND parent, int windowId, int split, int maxPanes) {
    // Set first, because Name() builds every note from it.
    m_nWindowId = windowId;
    Note(Name() + ".Init");
    if (g_knobs.liveWindow) return CRealPlayDlg::InitMonitorWnd(parent, windowId, split, maxPanes);
    // Without a real window only the split is checked: 9 panes of at most 4 give 20006, 4 of 4
    // give 0.
    return split > maxPanes ? 20006 : 0;
}

void LogLive::DestoryMonitorWnd() {
    Note(Name() + ".Destroy");
    CRealPlayDlg::DestoryMonitorWnd();
}

void LogLive::DealStreamException(HWND) {
    Note(Name() + ".Exception");
    InCall(Name() + ".Exception");
}

LogRecord::~LogRecord() {
    NoteDelete("record");
}

int LogRecord::InitReplayWnd(HWND parent, int split, int maxPanes) {
    if (g_knobs.recordWindow) return CRecordPlaybackDlg::InitReplayWnd(parent, split, maxPanes);
    // More than 16 panes are refused even for a small split: split 1 of 25 gives 20014.
    return maxPanes > 16 || split > maxPanes ? 20014 : 0;
}

bool LogRecord::OnLocalPlayProgress(HWND videoWindow, int position) {
    Note("record.Progress");
    // The hook runs before the real handling, while the call is still under way.
    InCall("record.Progress");
    return CRecordPlaybackDlg::OnLocalPlayProgress(videoWindow, position);
}

int LogRecord::CloseAllReplayVideo() {
    Note("record.CloseAll");
    return 0;
}

std::string LogMain::Name() const {
    return "main" + std::to_string(m_nMatrixId);
}

LogMain::~LogMain() {
    NoteDelete(Name());
}

int LogMain::InitMainWnd(HWND parent, int matrixId) {
    m_nMatrixId = matrixId;
    Note(Name() + ".Init");
    // Comes after the note, so a start that is made to fail is still recorded.
    if (g_knobs.mainInitResult) return g_knobs.mainInitResult;
    if (g_knobs.mainWindow) {
        // The templates have to be registered before Create looks one up.
        ZV_Live_Moudle::RegisterVideoWndTemplates();
        if (!Create(ZV_Live_Moudle::IDD_REALPLAY, CWnd::FromHandle(parent))) return 1;
    }
    return 0;
}

void LogMain::DestoryWnd() {
    Note(Name() + ".Destroy");
    CMatrixMainDlg::DestoryWnd();
}

void LogMain::DealSlaveEvent(const MatrixWndEventData*, int event) {
    Note(Name() + ".Slave" + std::to_string(event));
}

int LogMain::DealStreamException(HWND) {
    Note(Name() + ".Exception");
    InCall(Name() + ".Exception");
    return g_knobs.mainExceptionResult;
}

void LogMain::OnSplitSceneChanged() {
    Note(Name() + ".SplitScene");
}

void LogMain::ResetByLockNotify(int vmsId) {
    (void)vmsId;
    Note(Name() + ".Reset");
    if (g_knobs.mainRaisesPreemption && m_pWndEventCallBack)
        m_pWndEventCallBack(6, nullptr, std::string(), m_nMatrixId, m_pWndEventUser);
    // The second note brackets the event: what its callback notes before returning stands between
    // Reset and Reset.end.
    Note(Name() + ".Reset.end");
}

void LogMain::OnMatrixState(UINT message, const void*) {
    // Notes the offset from WM_USER: WM_USER + 5 becomes "State5".
    Note(Name() + ".State" + std::to_string(message - WM_USER));
}

LogSlave::~LogSlave() {
    NoteDelete("slave" + std::to_string(m_nMatrixId));
}

void LogSlave::DealMainEvent(const MatrixWndEventData*, int event) {
    Note("slave" + std::to_string(m_nMatrixId) + ".Main" + std::to_string(event));
    InCall("slave" + std::to_string(m_nMatrixId) + ".Main" + std::to_string(event));
}

void LogSlave::DestoryWnd() {
    Note("slave" + std::to_string(m_nMatrixId) + ".Destroy");
    CMatrixSlaveDlg::DestoryWnd();
}

CVideoWndMgt::SWndFactory LoggingFactory() {
    CVideoWndMgt::SWndFactory f;
    // Each call returns a new window that whoever calls the factory has to delete; the destructor
    // notes on which thread that happened.
    f.live = [] { return new LogLive; };
    f.record = [] { return new LogRecord; };
    f.matrixMain = [] { return new LogMain; };
    f.matrixSlave = [] { return new LogSlave; };
    return f;
}

Host::Host(int width, int height) : m_hWnd(guitest::MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, width, height)) {}

Host::~Host() {
    // The window may already have been destroyed during the test.
    if (IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
}

void CoreTest::SetUp() {
    GuiTest::SetUp();
    vmsfake::Reset();
    ClearNotes();
    ClearHostTexts();
    SetHostHook(nullptr);
    g_knobs = Knobs();
    g_guiThread = std::this_thread::get_id();
    // Registered last, when the records are empty and no hook of an earlier test is left.
    SetHostNotifyCallBack(&OnHostText, nullptr);
}

void CoreTest::TearDown() {
    // Goes first, so that texts sent during the rest of the teardown are not recorded.
    SetHostNotifyCallBack(nullptr, nullptr);
    SetHostHook(nullptr);
    // The SDK manager is a single instance that outlives the test, so its login handles are
    // cleared by hand.
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    CVideoSDKMgt::GetInstance()->SetLoginHandleCopy(nullptr);
    vmsfake::Reset();
    GuiTest::TearDown();
}

}  // namespace coretest
