#pragma once
// CZVMoudleMgt: Monidesk's SDK and login module: the log object, the client SDK's start-up and
// shutdown, the window-system start-up, the platform login and the relogin after a lost link.
//
// One lock serialises the changes of the login handle by Login and the relogin; it is never held
// over a request to the platform, so a login never waits for another's answer: the attempt begun
// last decides, an older one's session goes. Net-event callbacks never block an SDK thread:
// StartRelogin records the state and wakes the relogin controller thread, which this object owns
// and ends. A relogin run begun before a newer Login never restores the old handle or reports
// "Relogin". Nothing here waits without a bound for the host's "Relogin" handler.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ZVWin32Types.h"

class CIniFile;

// The empty document that the log set-up reads its level from.
CIniFile& GetLogLevelIni();
// Log level value -> level mask: 1 -> 1, 2 -> 3, 3 -> 7, anything else -> 15; no value -> 7.
int LogLevelMask(const std::string& value);

class CZVMoudleMgt {
public:
    // The process's second module manager, never logged in (its user name stays empty).
    static CZVMoudleMgt* GetInstance();

    CZVMoudleMgt() = default;
    ~CZVMoudleMgt();
    CZVMoudleMgt(const CZVMoudleMgt&) = delete;
    CZVMoudleMgt& operator=(const CZVMoudleMgt&) = delete;

    // 0; the SDK's error (mode 0, first call); 10012 (mode 1, first call, no login held).
    int Init(int mode);
    void InitLog();
    void StartUi();
    // 0: relogin stopped, sessions logged out, SDK gone, once-flags but the log's cleared.
    int UnInit();
    // The log object goes (traces fall back to the file); after every thread that traces has
    // ended, which its owner sees to.
    void CloseLog();

    // 0 or the SDK's error. The same server, port, user and password as the held login: 0 without
    // an SDK login. Other values: the held session is logged out first, and a failure leaves no
    // login held.
    int Login(const char* server, int port, const char* user, const char* password, int loginType);
    // The state of the link as the net events left it; wakes the relogin controller. Never waits.
    void StartRelogin(int state);
    // Ends the relogin run: its wait ends at once, a try under way restores nothing. Never waits
    // (the run may be inside the host's "Relogin" handler); 0.
    int StopRelogin();
    std::string GetUserName();
    int GetReloginState() const { return m_nReloginState.load(); }

    // The waits between login tries (5000 ms) and relogin tries (30000 ms); tests shorten them.
    static void SetRetryIntervalsForTest(int loginRetryMs, int reloginMs);
    static int LoginRetryIntervalMs();
    // The log folder (default: "Log/ClientLog" beside the library); tests use a temporary one.
    static void SetLogFolderForTest(const std::string& folder);
    static int ReloginIntervalMs();

private:
    // The relogin controller's state, shared with its thread, which may outlive this object when
    // a host callback on it shuts the module down.
    struct SReloginControl {
        std::mutex lock;
        std::condition_variable wake;
        uint64_t generation = 0;  // advanced by every start and stop request
        bool pending = false;
        int pendingState = 0;
        bool quit = false;  // set by UnInit until the next Init
        bool ended = false;  // the controller has returned
        std::thread::id threadId;
    };

    void ReloginController(std::shared_ptr<SReloginControl> ctl);
    void Relogin(int state, uint64_t generation);
    bool ReloginCancelled(uint64_t generation);
    // Ends the controller and joins it: not when called on it or from the call it waits for on the
    // GUI thread, and not beyond a bound for a host handler that does not return (then it finishes
    // by itself).
    void EndReloginThread();

    std::atomic<int> m_nReloginState{0};

    // The copy of every login attempt, under m_credLock.
    std::mutex m_credLock;
    std::string m_strServer;
    std::string m_strUser;
    std::string m_strPassword;
    int m_nPort = 0;

    // Serialises the handle changes of Login and the relogin; the held session's credentials, the
    // login epoch (advanced by every session installed) and the attempt count are read and written
    // under it. Never held over a platform request.
    std::mutex m_loginLock;
    uint64_t m_nLoginEpoch = 0;
    uint64_t m_nLoginAttempt = 0;
    std::string m_heldServer;
    std::string m_heldUser;
    std::string m_heldPassword;
    int m_nHeldPort = 0;

    bool m_bLogInit = false;
    bool m_bSdkInit = false;
    bool m_bAttachChecked = false;
    ULONG_PTR m_gdiToken = 0;

    std::shared_ptr<SReloginControl> m_pRelogin = std::make_shared<SReloginControl>();
    std::thread m_reloginThread;  // under m_pRelogin->lock
    // Set by that thread as it leaves: a thread left to end alone is joined once it is (ZVLeaveThread).
    std::shared_ptr<std::atomic<bool>> m_reloginDone;  // under m_pRelogin->lock
};
