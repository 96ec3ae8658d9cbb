#pragma once
// Windows that log what the registry asks of them, the host's notification texts, and the fixture
// that runs a test on the window system with the client SDK's test double.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GuiTestSupport.h"
#include "VideoWndMgt.h"
#include "VmsclientFake.h"
#include "ZVLiveMoudle/RealPlayDlg.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVRecordMoudle/RecordPlaybackDlg.h"

namespace coretest {

constexpr int kBoundMs = 20000;

// What the logging windows did, in order ("live101.Destroy", "main1.Slave9", ...). A window
// deleted off the GUI thread (the test's) notes "<name>.delete-off-gui" instead of "<name>.delete".
void Note(const std::string& entry);
std::vector<std::string> Notes();
void ClearNotes();
size_t CountNotes(const std::string& entry);

// The texts the host notification callback received.
std::vector<std::string> HostTexts();
void ClearHostTexts();
// Runs during every later host notification, after the text was kept.
void SetHostHook(std::function<void(const std::string&)> hook);

// Polls until pred holds or the bound passes.
bool WaitFor(const std::function<bool()>& pred, int ms = kBoundMs);

// Aborts the process when not disarmed within the bound: a deadlock ends the test run at once.
class Watchdog {
public:
    explicit Watchdog(const char* what, int ms = kBoundMs);
    ~Watchdog();

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bDone = false;
    std::thread m_thread;
};

// Knobs that the logging windows read when they are made.
struct Knobs {
    bool liveWindow = false;  // live containers make their real window
    bool recordWindow = false;  // record windows make their real window
    int mainInitResult = 0;
    bool mainWindow = false;  // the main dialog makes a window (to receive posted records)
    int mainExceptionResult = 1;
    bool mainRaisesPreemption = false;  // ResetByLockNotify raises event 6
    // Runs inside the calls that client-SDK threads make on a window ("live101.Exception",
    // "main1.Exception", "record.Progress", "slave2.Main2"), with the call's name.
    std::function<void(const std::string&)> inCall;
};
Knobs& TheKnobs();

class LogLive : public ZV_Live_Moudle::CRealPlayDlg {
public:
    ~LogLive() override;
    int InitMonitorWnd(HWND parent, int windowId, int split, int maxPanes) override;
    void DestoryMonitorWnd() override;
    void DealStreamException(HWND playHandle) override;
    std::string Name() const;
};

class LogRecord : public CRecordPlaybackDlg {
public:
    ~LogRecord() override;
    int InitReplayWnd(HWND parent, int split, int maxPanes) override;
    int CloseAllReplayVideo() override;
    bool OnLocalPlayProgress(HWND videoWindow, int position) override;
};

class LogMain : public ZV_Matrix_Moudle::CMatrixMainDlg {
public:
    ~LogMain() override;
    int InitMainWnd(HWND parent, int matrixId) override;
    void DestoryWnd() override;
    void DealSlaveEvent(const MatrixWndEventData* data, int event) override;
    int DealStreamException(HWND playHandle) override;
    void OnSplitSceneChanged() override;
    void ResetByLockNotify(int vmsId) override;
    void OnMatrixState(UINT message, const void* record) override;
    std::string Name() const;
};

class LogSlave : public ZV_Matrix_Moudle::CMatrixSlaveDlg {
public:
    ~LogSlave() override;
    void DealMainEvent(const MatrixWndEventData* data, int event) override;
    void DestoryWnd() override;
};

// The factory of the four logging windows.
CVideoWndMgt::SWndFactory LoggingFactory();

// Host window of the given size.
class Host {
public:
    explicit Host(int width = 640, int height = 480);
    ~Host();
    HWND hwnd() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

class CoreTest : public guitest::GuiTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace coretest
