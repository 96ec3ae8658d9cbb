#pragma once
// CSplicerCtrl: drives the video-wall splicer of the wall service this client controls; a member of
// the wall base dialog, which calls it on the GUI thread. The platform's splicer record decides the
// road at initialisation: "usetype" 1 drives the splicer here through the splicer SDK on a serial
// port (matrix switches, then the splice, keeping the active splices and storing them on the
// platform at shutdown, so that the next start restores them); any other value hands start, stop,
// open and close to the platform.
//
// The info worker (started once the wall's control right is granted) writes the record, the maps
// and the last splices under the control's lock; the GUI thread reads them under it. Neither SDK
// is called with the lock held. The platform may answer the control request before the splicer
// record: an initialisation asked for while the record is on its way waits for it, and the
// worker posts the notice window its message once the record is there (or the request failed),
// for the GUI thread to initialise then.
#include <atomic>
#include <list>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Mosaicer/ZVSPLICER_SDK.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "ZVAfx.h"
#include "MonideskBase/CZVThread.h"

typedef SplicerInfo SSplicerInfo;     // the platform's splicer record
typedef MatrixSpliceInfo SSpliteReq;  // a splice for the platform: start, end, show, hidden windows

namespace ZV_Matrix_Moudle {

// The control's own result beside the two SDKs' codes: not initialised, or a window the splicer has
// no channel for.
constexpr int SPLICER_CTRL_FAILED = 1;

// One splice: 0-based window indexes of the wall dialog (first and last window of the block, the
// window whose picture is shown across it) and the windows it covers, in the order given.
struct SSpliteItem {
    int start = 0;
    int end = 0;
    int show = 0;
    std::vector<int> hidden;
};
// The wall dialogs' name for a splice.
typedef SSpliteItem SpliteScreenParam;

// A window's video-matrix channels.
struct SMatrixChannel {
    int window = 0;  // window number (index + 1)
    int input = 0;
    int output = 0;
};

// The texts of the splicer record, item lists of "...;" (an item counts only with its ';', the list
// ends at an empty item; numbers read as atoi reads them, fields that are missing as 0).
// splicerscreen "HH,n;": window n -> the channel code written as the two hexadecimal digits HH.
// An item with other characters there is refused (logged), as is one without a ',' after its
// first character.
void ParseSplicerScreen(std::string_view text, std::map<int, int>& screenMap);
// matrixscreen "a,b,n;": window n -> input a, output b. An item without ',' or starting with one is
// skipped. A later item of a window replaces the earlier one in both maps.
void ParseMatrixScreen(std::string_view text, std::map<int, SMatrixChannel>& matrixMap);
// spliteinfo "start,end,show||h1,h2,...,;": one splice per item, each hidden index ended by ','.
// An item without "||" is refused (logged).
void ParseSpliteInfo(std::string_view text, std::list<SSpliteItem>& splices);
// The spliteinfo text of the splices (empty for none).
std::string FormatSpliteInfo(const std::list<SSpliteItem>& splices);

class CSplicerCtrl {
public:
    CSplicerCtrl();
    // An info request still out is left to end by itself; its answer is dropped.
    virtual ~CSplicerCtrl();
    CSplicerCtrl(const CSplicerCtrl&) = delete;
    CSplicerCtrl& operator=(const CSplicerCtrl&) = delete;

    // The window (and message) the info worker posts to when an initialisation waits for the record.
    void SetInfoNotify(HWND hwnd, UINT message);
    // Forgets that the record arrived and asks the platform for it again on a worker of its own.
    // A request still out is not asked again: its answer counts for this start instead.
    void StartGetSplicerInfo();
    // Whether InitSplicerCtrl succeeded and UnInitSplicerCtrl has not run since.
    bool IsInitialised();
    // Whether the platform's record arrived since the last start of the info worker: the wall
    // starts no splice drag without it.
    bool HasSplicerInfo();
    // The info worker's body, on the calling thread: the record for the start made last.
    void GetSplicerInfo();
    // Rebuilds the serial settings, both maps and the last splices from the record held.
    void ParseSpliteCfgInfo();

    // Chooses the road by the record held now. The local road initialises the splicer SDK (its
    // failure is returned and nothing is initialised), creates the splicer (its result is returned,
    // a failure logged) and, the first time after a reset, takes the last splices as the active
    // ones; later initialisations keep the active splices as they are. The splicer created before
    // for the same id is kept (0) with its line, or made anew when the record changed its COM
    // port, baud rate or matrix address; one of another id is released first. While the info
    // worker still waits for the record nothing is initialised: 0, and the worker's notice asks
    // for it again.
    int InitSplicerCtrl();
    // GUI thread, on the worker's notice: whether an initialisation waited for the record (it is
    // then due, once); false after a reset.
    bool TakeInitWanted();
    // Clears the initialised flag and joins the info worker; a control initialised on the local
    // road then stores the active splices on the platform and releases the splicer and the SDK
    // (whose result it returns); then everything is reset. 0 otherwise. With saveLater the active
    // splices are not sent but left there, as SendLastSplite takes them, for the caller to send
    // off the GUI thread (it stays empty off the local road).
    int UnInitSplicerCtrl(std::optional<std::string>* saveLater = nullptr);
    // Inserts a copy of the active splices at the front of out; 0.
    int GetSpliteList(std::list<SSpliteItem>& out);
    // The active splices become these: the remembered ones the wall could show.
    void KeepSplites(const std::list<SSpliteItem>& shown);
    // SPLICER_CTRL_FAILED before InitSplicerCtrl; then the road's result (10012 without a login,
    // 10026 without memory on the platform road).
    int DealStartSplite(const SSpliteItem& item);
    int DealStopSplite(const SSpliteItem& item);
    int DealOpenSplicer();
    int DealCloseSplicer();
    // Sends the active splices as the platform's last splices; the SDK's result.
    int SaveLastSplite();
    // Sends text as the platform's last splices, from any thread; the SDK's result.
    static int SendLastSplite(const std::string& text);
    // Record zeroed, settings, maps and both lists emptied, not initialised.
    void ResetSplicerCtrl();

private:
    friend void GetSplicerInfoCallBack(const SSplicerInfo* info, void* user);

    // What the info worker reaches the control through: cleared, under its lock, when the control
    // ends, so that a late answer reaches nothing freed.
    struct SLink {
        std::mutex lock;
        CSplicerCtrl* owner = nullptr;
    };

    // What a local operation needs, copied under the lock.
    struct SLocalView {
        int id = 0;
        std::map<int, int> screens;
        std::map<int, SMatrixChannel> channels;
    };

    // arrived: the record came from the platform (it settles the request). With fetch, that of
    // the info worker fetch: dropped when a reset came after the start it counts for.
    void ApplyInfo(const SSplicerInfo& info, bool arrived, unsigned fetch = 0);
    // The info worker's body: one request, reaching the control through link.
    static void FetchInfo(const std::shared_ptr<SLink>& link, unsigned fetch);
    // The info worker fetch's request has returned (link locked).
    void EndFetch(unsigned fetch);
    // The worker of an earlier request, if any, is joined when it has ended, else left to end.
    void LeaveFetchThread();
    // The request has come back: an initialisation waiting for it is noticed (posted). Unlocks.
    void Settle(std::unique_lock<std::mutex>& guard);
    // The id of the splicer this control created and has not released, or kNoSplicer.
    int CreatedSplicer();
    // Releases that splicer (a record naming another one came); the SDK's result, 0 without one.
    int ReleaseCreatedSplicer();
    // Creates the splicer in the SDK and remembers it; the SDK's result, logged.
    int CreateSplicer(const ZVSPLICER_INFO& splicer);
    // Whether the splicer created has the line and matrix address of this record.
    bool SameLine(const ZVSPLICER_INFO& splicer);
    // The last splices become active, at the first initialisation after a reset only; the local
    // road is initialised.
    void TakeLastSplites();
    bool Ready(bool& local);
    SLocalView LocalView();
    int StartLocalSplite(const SSpliteItem& item);
    int StopLocalSplite(const SSpliteItem& item);
    int OpenLocalSplicer();
    int CloseLocalSplicer();
    int DealPlatformSplite(const SSpliteItem& item, bool start);

    std::mutex m_lock;
    SSplicerInfo m_info;
    int m_serial[4];                            // COM port, baud rate, third and fourth value of "param"
    std::map<int, int> m_screenMap;             // window number -> splicer channel code
    std::map<int, SMatrixChannel> m_matrixMap;  // window number -> matrix channels
    std::list<SSpliteItem> m_lastSplites;       // from the record's spliteinfo
    std::list<SSpliteItem> m_activeSplites;     // started here and not stopped
    bool m_bInit = false;
    bool m_bLocal = false;  // the road chosen at initialisation
    bool m_bHasInfo = false;
    bool m_bFetching = false;    // the info worker's request has not come back yet
    bool m_bInitWanted = false;  // an initialisation waits for the record
    static constexpr int kNoSplicer = -1;
    int m_nCreatedId = kNoSplicer;  // the splicer created on the local road, until released
    ZVSPLICER_INFO m_created{};     // what it was created with
    bool m_bLastTaken = false;      // the last splices were taken since the reset
    HWND m_hNotifyWnd = nullptr;
    UINT m_nNotifyMessage = 0;
    // The run of the info request that counts: moved by each start and reset, so that a reset
    // never waits for a request out on the network.
    unsigned m_nInfoRun = 0;
    // The request out: its worker's number, the run its answer counts for, and whether its answer
    // is still to come. One at a time: a start meanwhile moves its run instead of asking again.
    unsigned m_nFetch = 0;
    unsigned m_nFetchRun = 0;
    bool m_bAsking = false;
    std::shared_ptr<SLink> m_link = std::make_shared<SLink>();
    // The starter's (GUI thread): the last worker and whether it has left its routine.
    std::thread m_fetchThread;
    std::shared_ptr<std::atomic<bool>> m_fetchDone;
};

// The result callback of the platform request; user is the control.
void GetSplicerInfoCallBack(const SSplicerInfo* info, void* user);

}  // namespace ZV_Matrix_Moudle
