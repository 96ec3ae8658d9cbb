/*
 * Controls the splicer that joins windows of the video wall, either locally through the ZVSPLICER
 * SDK or by requests to the platform. A fetch brings the splicer record, ApplyInfo parses and
 * stores it, InitSplicerCtrl chooses the road by its usetype, and the Deal methods then follow
 * that road until UnInitSplicerCtrl saves the splices and resets. m_lock guards the shared state
 * and is released before SDK calls. Run and fetch numbers tell a current answer from a stale one.
 * The fetch thread reaches the control only through a shared link, whose lock is taken before
 * m_lock.
 */
#include "SplicerCtrl.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "Common/Foundation/ZVLeftThreads.h"
#include "Mosaicer/ZVSPLICER_SDK.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVMatrixMoudle/MatrixData/MatrixText.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"

namespace ZV_Matrix_Moudle {

namespace {

// Calls each(item) for every item of an item list, without its ';'.
template <typename F>
void ForEachItem(std::string_view text, F each) {
    for (;;) {
        const size_t semicolon = text.find(';');
        // An item counts only with its ';', so "a;b" yields just a. An empty item ends the whole
        // list, not just itself.
        if (semicolon == std::string_view::npos || semicolon == 0) return;
        each(text.substr(0, semicolon));
        text.remove_prefix(semicolon + 1);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The next field of a list as a number; 0 once the list is used up.
int NextNumber(std::string_view& list) {
    std::string_view field;
    return NextField(list, field) ? LeadingInt(field) : 0;
}

// A record text up to its terminator or the end of its field.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// The window number of a 0-based index, when there is one.
bool WindowNumber(int index, int& number) {
    // Adding 1 to INT_MAX would be signed overflow, which is undefined. Index 0 is window 1.
    if (index == INT_MAX) return false;
    number = index + 1;
    return true;
}

// The value stored for an index's window number, or the fallback.
template <typename V>
V Lookup(const std::map<int, V>& map, int index, V fallback = V()) {
    int number = 0;
    if (!WindowNumber(index, number)) return fallback;
    auto found = map.find(number);
    return found == map.end() ? fallback : found->second;
}

// Tells a missing entry from a stored default value, which Lookup alone cannot.
template <typename V>
bool Has(const std::map<int, V>& map, int index) {
    int number = 0;
    return WindowNumber(index, number) && map.count(number) != 0;
}

// The smallest and largest index among the start and the hidden windows.
void Span(const SSpliteItem& item, int& smallest, int& largest) {
    // Start 0 with hidden windows 1, 4 and 5 gives 0 and 5. The item's end and show indexes take
    // no part.
    smallest = INT_MAX;
    largest = 0;
    auto take = [&](int index) {
        if (index < smallest) smallest = index;
        if (index > largest) largest = index;
    };
    for (int index : item.hidden) take(index);
    take(item.start);
}

// The request's callback comes on the requesting thread, before the request returns.
struct SInfoRequest {
    void* link;
    unsigned fetch;
};

}  // namespace

// Maps a window number to a splicer channel written as two hex digits: "1A,3" stores 1 * 16 + 10 =
// 26 under window 3. An item without a comma is skipped silently, one without two hex digits is
// skipped with a trace. A later item for the same window replaces the earlier one.
void ParseSplicerScreen(std::string_view text, std::map<int, int>& screenMap) {
    ForEachItem(text, [&](std::string_view item) {
        const size_t comma = item.find(',');
        if (comma == std::string_view::npos || comma == 0) return;
        const int high = HexDigit(item[0]);
        const int low = comma > 1 ? HexDigit(item[1]) : -1;
        if (high < 0 || low < 0) {
            CLIENT_TRACE(1, ZV_A("拼接器屏幕通道配置无效,已忽略:%.*s"), static_cast<int>(item.size()),
                         item.data());
            return;
        }
        screenMap[LeadingInt(item.substr(comma + 1))] = high * 16 + low;
    });
}

// "5,12,3" stores input 5 and output 12 under window 3. A repeated window keeps its last item.
void ParseMatrixScreen(std::string_view text, std::map<int, SMatrixChannel>& matrixMap) {
    ForEachItem(text, [&](std::string_view item) {
        const size_t comma = item.find(',');
        if (comma == std::string_view::npos || comma == 0) return;
        SMatrixChannel channel;
        channel.input = NextNumber(item);
        channel.output = NextNumber(item);
        channel.window = NextNumber(item);
        matrixMap[channel.window] = channel;
    });
}

// Reads "0,5,0||1,4,5,;" as start 0, end 5, show 0 and hidden windows 1, 4 and 5. Splices are
// appended in text order.
void ParseSpliteInfo(std::string_view text, std::list<SSpliteItem>& splices) {
    ForEachItem(text, [&](std::string_view item) {
        const size_t bars = item.find("||");
        if (bars == std::string_view::npos) {
            CLIENT_TRACE(1, ZV_A("拼接记录无效,已忽略:%.*s"), static_cast<int>(item.size()), item.data());
            return;
        }
        SSpliteItem splice;
        std::string_view head = item.substr(0, bars);
        splice.start = NextNumber(head);
        splice.end = NextNumber(head);
        splice.show = NextNumber(head);
        std::string_view hidden = item.substr(bars + 2);
        // A hidden index counts only when a comma follows it: "1,4" would give 1 alone.
        // FormatSpliteInfo therefore writes a comma after the last one too.
        for (size_t comma; (comma = hidden.find(',')) != std::string_view::npos;) {
            splice.hidden.push_back(LeadingInt(hidden.substr(0, comma)));
            hidden.remove_prefix(comma + 1);
        }
        splices.push_back(std::move(splice));
    });
}

// The counterpart of ParseSpliteInfo; the two must change together, since this text is stored at
// release and read back from a later record. No splices give an empty text.
std::string FormatSpliteInfo(const std::list<SSpliteItem>& splices) {
    std::string text;
    for (const SSpliteItem& splice : splices) {
        text += std::to_string(splice.start) + "," + std::to_string(splice.end) + "," +
                std::to_string(splice.show) + "||";
        for (int index : splice.hidden) text += std::to_string(index) + ",";
        text += ";";
    }
    return text;
}

// Goes straight to the control passed as user, not through the link, so the control must outlive
// the call.
void GetSplicerInfoCallBack(const SSplicerInfo* info, void* user) {
    if (info && user) static_cast<CSplicerCtrl*>(user)->ApplyInfo(*info, true);
}

CSplicerCtrl::CSplicerCtrl() {
    m_link->owner = this;
    ResetSplicerCtrl();
}

CSplicerCtrl::~CSplicerCtrl() {
    {
        // An answer being applied is let finish; later ones find no owner.
        std::lock_guard<std::mutex> guard(m_link->lock);
        m_link->owner = nullptr;
    }
    // A thread still in its request holds its own reference to the link and checks the owner under
    // the link's lock, so it may outlast the control.
    LeaveFetchThread();
}

// Both values change under one lock, so Settle cannot pair a window with another's message.
void CSplicerCtrl::SetInfoNotify(HWND hwnd, UINT message) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hNotifyWnd = hwnd;
    m_nNotifyMessage = message;
}

// Must run before a new thread is stored: assigning to a std::thread that is still joinable
// terminates the process. The predicate holds its own copy of the done flag, so resetting the
// member does not affect it.
void CSplicerCtrl::LeaveFetchThread() {
    if (!m_fetchThread.joinable()) return;
    ZVLeaveThread(std::move(m_fetchThread), [done = m_fetchDone] { return done->load(); });
    m_fetchDone.reset();
}

// Fetches the record on a thread of its own. m_nInfoRun counts the starts and m_nFetch the
// requests: a start made while a request is out only moves m_nFetchRun to the new run, so that the
// one answer counts for it.
void CSplicerCtrl::StartGetSplicerInfo() {
    unsigned fetch;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const unsigned run = ++m_nInfoRun;
        m_bHasInfo = false;
        m_bFetching = true;
        m_nFetchRun = run;
        // The request out answers for this start: no second one.
        if (m_bAsking) return;
        m_bAsking = true;
        fetch = ++m_nFetch;
    }
    LeaveFetchThread();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        m_fetchThread = std::thread([link = m_link, fetch, done] {
            FetchInfo(link, fetch);
            done->store(true);
        });
        m_fetchDone = done;
    } catch (const std::system_error&) {
        CLIENT_TRACE(1, "%s", ZV_A("获取拼接器信息线程启动失败"));
        std::unique_lock<std::mutex> guard(m_lock);
        // No thread means no EndFetch, so the fetch is closed here. Otherwise an initialisation
        // put off for it would wait for ever.
        m_bAsking = false;
        Settle(guard);
    }
}

bool CSplicerCtrl::IsInitialised() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bInit;
}

bool CSplicerCtrl::HasSplicerInfo() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bHasInfo;
}

// The blocking form: the request runs on the caller's thread. It does not set m_bFetching, so on
// its own it puts no initialisation off. The new fetch number makes the answer to an earlier
// request stale.
void CSplicerCtrl::GetSplicerInfo() {
    unsigned fetch;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_nFetchRun = m_nInfoRun;
        m_bAsking = true;
        fetch = ++m_nFetch;
    }
    FetchInfo(m_link, fetch);
}

// Runs without a control pointer, since the control may be destroyed during the request. The owner
// is looked up anew under the link's lock both in the callback and after it.
void CSplicerCtrl::FetchInfo(const std::shared_ptr<SLink>& link, unsigned fetch) {
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    // The request data can live on the stack because the callback comes before the SDK call
    // returns; the caller's shared pointer keeps the link alive that long.
    SInfoRequest request{link.get(), fetch};
    const int result = login ? ROZediv_SDK_GetSplicerInfo_V4(
                                   login,
                                   [](const SSplicerInfo* info, void* user) {
                                       auto* r = static_cast<SInfoRequest*>(user);
                                       if (!info || !r) return;
                                       auto* l = static_cast<SLink*>(r->link);
                                       std::lock_guard<std::mutex> guard(l->lock);
                                       if (l->owner) l->owner->ApplyInfo(*info, true, r->fetch);
                                   },
                                   &request)
                             : VMS_LOGIN_NOT_FOUND;
    // Locked only after the request: the callback locks the same mutex on this thread, and holding
    // it across the call would deadlock.
    std::lock_guard<std::mutex> guard(link->lock);
    // A control gone meanwhile hears nothing of it.
    if (!link->owner) return;
    if (result != 0) CLIENT_TRACE(1, ZV_A("获取拼接器信息失败!,错误码[%d]"), result);
    link->owner->EndFetch(fetch);
}

// Closes a request whether or not a record came.
void CSplicerCtrl::EndFetch(unsigned fetch) {
    std::unique_lock<std::mutex> guard(m_lock);
    // A newer request or an uninitialisation has raised the number, and the state now belongs to
    // that.
    if (fetch != m_nFetch) return;
    m_bAsking = false;
    // Without a record the road is the platform's, as it was before the request.
    if (m_nFetchRun == m_nInfoRun) Settle(guard);
}

// Expects the guard locked and returns with it unlocked, so callers must not touch guarded state
// afterwards. The window is told only when an initialisation was asked for during the fetch.
// m_bInitWanted stays set for TakeInitWanted. A second call for the same fetch posts nothing, as
// m_bFetching is already false.
void CSplicerCtrl::Settle(std::unique_lock<std::mutex>& guard) {
    const bool notify = m_bFetching && m_bInitWanted;
    m_bFetching = false;
    const HWND hwnd = m_hNotifyWnd;
    const UINT message = m_nNotifyMessage;
    guard.unlock();
    // A window gone by now refuses the post.
    if (notify && hwnd) ::PostMessageW(hwnd, message, 0, 0);
}

// Parses into locals first and swaps them in under the lock, so readers see either the old record
// with its maps or the new one complete. With arrived false the record is only parsed again, and a
// running fetch is not settled.
void CSplicerCtrl::ApplyInfo(const SSplicerInfo& info, bool arrived, unsigned fetch) {
    int serial[4] = {};
    std::string_view param = FieldText(info.param);
    // The first field that is not a number ends the reading; the remaining values stay 0.
    for (int& value : serial) {
        std::string_view field;
        if (!NextField(param, field) || !ReadLeadingInt(field, value)) break;
    }
    std::map<int, int> screens;
    std::map<int, SMatrixChannel> channels;
    std::list<SSpliteItem> last;
    ParseSplicerScreen(FieldText(info.splicerscreen), screens);
    ParseMatrixScreen(FieldText(info.matrixscreen), channels);
    ParseSpliteInfo(FieldText(info.spliteinfo), last);

    std::unique_lock<std::mutex> guard(m_lock);
    // Fetch 0 marks a record that belongs to no numbered request, and it is taken as it is.
    if (arrived && fetch != 0) {
        // Drops the answer of an overtaken request, and also a second answer to the same one,
        // since the first cleared m_bAsking.
        if (fetch != m_nFetch || !m_bAsking) return;
        m_bAsking = false;
        if (m_nFetchRun != m_nInfoRun) return;
    }
    m_info = info;
    memcpy(m_serial, serial, sizeof m_serial);
    m_screenMap.swap(screens);
    m_matrixMap.swap(channels);
    // The splices of the record are kept apart from the active ones, so a record fetched again
    // does not overwrite what the operator has set up.
    m_lastSplites.swap(last);
    m_bHasInfo = true;
    // The record is there from now on, before its request has returned.
    if (arrived) Settle(guard);
}

void CSplicerCtrl::ParseSpliteCfgInfo() {
    SSplicerInfo info;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied out because ApplyInfo locks m_lock itself and the mutex is not recursive.
        info = m_info;
    }
    ApplyInfo(info, false);
}

// Chooses the road and brings up the splicer if the road is local. There are four outcomes: put
// off while a fetch runs, platform road, the splicer already created for this id, or a splicer
// created from scratch. It may be called repeatedly.
int CSplicerCtrl::InitSplicerCtrl() {
    SSplicerInfo info;
    int serial[4];
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Without the record the road would be the platform's whatever the record says.
        m_bInitWanted = m_bFetching;
        // The 0 returned here means put off, not done: m_bInit is unchanged. Settle posts the
        // notice when the fetch ends, and TakeInitWanted then hands the wish out once.
        if (m_bInitWanted) {
            CLIENT_TRACE(1, "%s", ZV_A("拼接器信息尚未收到,收到后初始化拼接模块"));
            return 0;
        }
        info = m_info;
        memcpy(serial, m_serial, sizeof serial);
    }
    // Only usetype 1 means the local splicer; any other value leaves splicing to the platform.
    if (info.usetype != 1) {
        // The record fetched again moved the wall to the platform's road: the splicer goes.
        if (CreatedSplicer() != kNoSplicer && ReleaseCreatedSplicer() == 0) ZVSPLICER_SDK_UnInit();
        std::lock_guard<std::mutex> guard(m_lock);
        m_bLocal = false;
        m_bInit = true;
        return 0;
    }
    ZVSPLICER_INFO splicer{};
    splicer.splicerId = info.id;
    splicer.vendor = info.vender;
    // The four numbers from the record's param text are, in order, the port, the baud rate and the
    // two values passed on in reserved[1] and reserved[2].
    splicer.comPort = serial[0];
    splicer.baudRate = serial[1];
    splicer.reserved[0] = 0;
    splicer.reserved[1] = serial[2];
    splicer.reserved[2] = serial[3];
    splicer.matrixAddress = info.address;
    int result = 0;
    if (CreatedSplicer() == info.id) {
        // Initialised again for the wall it drives (the host asking once more): the splicer keeps
        // its line and the splices stay as the operator left them. Settings changed in the record
        // fetched again apply now: the splicer is made anew on its line.
        if (!SameLine(splicer)) {
            // The new splicer carries the same id, so the old one has to go first.
            ReleaseCreatedSplicer();
            result = CreateSplicer(splicer);
        }
        TakeLastSplites();
        return result;
    }
    if ((result = ZVSPLICER_SDK_Init()) != 0) {
        CLIENT_TRACE(1, ZV_A("初始化拼接模块失败,ID[%d],错误码[%d]"), info.id, result);
        return result;
    }
    // Releases a splicer created earlier under another id; with none created this does nothing.
    ReleaseCreatedSplicer();
    result = CreateSplicer(splicer);
    TakeLastSplites();
    return result;
}

// The id and settings are remembered only on success. After a failure the next InitSplicerCtrl
// finds no splicer under this id and tries to create it again.
int CSplicerCtrl::CreateSplicer(const ZVSPLICER_INFO& splicer) {
    const int result = ZVSPLICER_SDK_CreateObj(&splicer);
    if (result != 0)
        CLIENT_TRACE(1, ZV_A("拼接器对象,ID[%d],创建失败,错误码[%d]"), splicer.splicerId, result);
    std::lock_guard<std::mutex> guard(m_lock);
    if (result == 0) {
        m_nCreatedId = splicer.splicerId;
        m_created = splicer;
    }
    return result;
}

// Compares the settings the splicer was created with. The id is left out because the caller has
// already matched it.
bool CSplicerCtrl::SameLine(const ZVSPLICER_INFO& splicer) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_created.vendor == splicer.vendor && m_created.comPort == splicer.comPort &&
           m_created.baudRate == splicer.baudRate && m_created.matrixAddress == splicer.matrixAddress;
}

int CSplicerCtrl::CreatedSplicer() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nCreatedId;
}

// Swapping the id out under the lock claims it, so two callers cannot release the same splicer. It
// is forgotten even when the release fails. Having nothing to release counts as success.
int CSplicerCtrl::ReleaseCreatedSplicer() {
    int id = kNoSplicer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::swap(id, m_nCreatedId);
    }
    if (id == kNoSplicer) return 0;
    const int result = ZVSPLICER_SDK_ReleaseObj(id);
    if (result != 0) CLIENT_TRACE(1, ZV_A("拼接器对象,ID[%d],销毁失败,错误码[%d]"), id, result);
    return result;
}

void CSplicerCtrl::TakeLastSplites() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the first initialisation after a reset restores them: later ones (the wall laid out or
    // asked for again) find the splices as the operator left them since, and the record fetched
    // again still holds those stored at the last release.
    if (!m_bLastTaken) {
        m_activeSplites.insert(m_activeSplites.begin(), m_lastSplites.begin(), m_lastSplites.end());
        m_bLastTaken = true;
    }
    m_bLocal = true;
    m_bInit = true;
}

// Takes the splicer down and resets the control. With saveLater the splices are handed back as
// text for the caller to send, otherwise they are sent here. On the local road the result is that
// of the final SDK uninitialisation; failures to save or release are only traced. On the platform
// road nothing is saved, saveLater stays untouched and the result is 0.
int CSplicerCtrl::UnInitSplicerCtrl(std::optional<std::string>* saveLater) {
    bool local = false;
    int id = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Read before m_bInit is cleared: only an initialised local road has a splicer to take
        // down.
        local = m_bInit && m_bLocal;
        // The splicer created may be another than the one of a record fetched since.
        id = m_nCreatedId != kNoSplicer ? m_nCreatedId : m_info.id;
        m_bInit = false;
        // No reply of a request out may land in the record once it is reset, and it answers for
        // no later take: the record may change meanwhile, so the next take asks again.
        ++m_nInfoRun;
        ++m_nFetch;
        m_bAsking = false;
    }
    int result = 0;
    // The splices have to be written out before ResetSplicerCtrl below, which clears them.
    if (local) {
        if (saveLater) {
            std::lock_guard<std::mutex> guard(m_lock);
            *saveLater = FormatSpliteInfo(m_activeSplites);
        } else if ((result = SaveLastSplite()) != 0) {
            CLIENT_TRACE(1, ZV_A("保存最后的拼接结果失败,ID[%d],销毁失败,错误码[%d]"), id, result);
        }
        if ((result = ZVSPLICER_SDK_ReleaseObj(id)) != 0)
            CLIENT_TRACE(1, ZV_A("拼接器对象,ID[%d],销毁失败,错误码[%d]"), id, result);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_nCreatedId = kNoSplicer;
        }
        if ((result = ZVSPLICER_SDK_UnInit()) != 0)
            CLIENT_TRACE(1, ZV_A("卸载拼接模块失败,ID[%d],错误码[%d]"), id, result);
    }
    ResetSplicerCtrl();
    return result;
}

// Gives true once per put-off initialisation. While another fetch is running the wish stays set,
// because the end of that fetch posts its own notice.
bool CSplicerCtrl::TakeInitWanted() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bInitWanted || m_bFetching) return false;
    m_bInitWanted = false;
    return true;
}

// The active splices go in front of whatever the list already holds.
int CSplicerCtrl::GetSpliteList(std::list<SSpliteItem>& out) {
    std::lock_guard<std::mutex> guard(m_lock);
    out.insert(out.begin(), m_activeSplites.begin(), m_activeSplites.end());
    return 0;
}

// Replaces the active list, which is also what gets saved at release.
void CSplicerCtrl::KeepSplites(const std::list<SSpliteItem>& shown) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_activeSplites = shown;
}

// Reads both flags under one lock, so the road belongs to the same state as the readiness.
bool CSplicerCtrl::Ready(bool& local) {
    bool ready = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ready = m_bInit;
        local = m_bLocal;
    }
    if (!ready) CLIENT_TRACE(1, "%s", ZV_A("没有初始化拼接模块"));
    return ready;
}

// Copies the id and both maps together, so a whole command sequence works on one record even if
// another arrives meanwhile, and m_lock is not held during the SDK calls.
CSplicerCtrl::SLocalView CSplicerCtrl::LocalView() {
    std::lock_guard<std::mutex> guard(m_lock);
    return SLocalView{m_info.id, m_screenMap, m_matrixMap};
}

// Requires a finished initialisation, since the road is not known before.
int CSplicerCtrl::DealStartSplite(const SSpliteItem& item) {
    bool local = false;
    if (!Ready(local)) return SPLICER_CTRL_FAILED;
    return local ? StartLocalSplite(item) : DealPlatformSplite(item, true);
}

int CSplicerCtrl::DealStopSplite(const SSpliteItem& item) {
    bool local = false;
    if (!Ready(local)) return SPLICER_CTRL_FAILED;
    return local ? StopLocalSplite(item) : DealPlatformSplite(item, false);
}

int CSplicerCtrl::DealPlatformSplite(const SSpliteItem& item, bool start) {
    const size_t count = item.hidden.size();
    // An empty list still gets one element, while the count sent stays 0. The nothrow form turns a
    // lack of memory into an error code.
    std::unique_ptr<int32_t[]> hidden(new (std::nothrow) int32_t[count ? count : 1]);
    if (!hidden) return VMS_REPLY_ALLOC_FAILED;
    for (size_t i = 0; i < count; ++i) hidden[i] = item.hidden[i];
    // The request only points to the array, which must live until the SDK call below returns.
    SSpliteReq request{item.start, item.end, item.show, static_cast<int32_t>(count), hidden.get()};
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    if (!login) return VMS_LOGIN_NOT_FOUND;
    return start ? ROZediv_SDK_StartSplite_V4(login, &request) : ROZediv_SDK_StopSplite_V4(login, &request);
}

int CSplicerCtrl::DealOpenSplicer() {
    bool local = false;
    if (!Ready(local)) return SPLICER_CTRL_FAILED;
    if (local) return OpenLocalSplicer();
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    return login ? ROZediv_SDK_OpenSplite_V4(login) : VMS_LOGIN_NOT_FOUND;
}

int CSplicerCtrl::DealCloseSplicer() {
    bool local = false;
    if (!Ready(local)) return SPLICER_CTRL_FAILED;
    if (local) return CloseLocalSplicer();
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    return login ? ROZediv_SDK_CloseSplite_V4(login) : VMS_LOGIN_NOT_FOUND;
}

// Puts the shown window's source on every hidden window, then has the splicer join the range. With
// start, end and show at 0, 5 and 0 and hidden 1, 4 and 5, the input of window 1 is switched to
// the outputs of windows 2, 5 and 6, and the splice runs from the channel of window 1 to that of
// window 6. The first error ends the start.
int CSplicerCtrl::StartLocalSplite(const SSpliteItem& item) {
    const SLocalView view = LocalView();
    if (!Has(view.screens, item.start) || !Has(view.screens, item.end) || !Has(view.screens, item.show)) {
        CLIENT_TRACE(1, ZV_A("ID[%d],窗口索引无效,开始窗口索引[%d],结束窗口索引[%d],显示窗口索引[%d],"),
                     view.id, item.start, item.end, item.show);
        return SPLICER_CTRL_FAILED;
    }
    const int input = Lookup(view.channels, item.show).input;
    for (int index : item.hidden) {
        if (!Has(view.screens, index)) {
            CLIENT_TRACE(1, ZV_A("ID[%d],窗口索引[%d]无效"), view.id, index);
            return SPLICER_CTRL_FAILED;
        }
        const int output = Lookup(view.channels, index).output;
        const int result = ZVSPLICER_SDK_MatixSwitch(view.id, input, output);
        if (result != 0) {
            CLIENT_TRACE(1, ZV_A("开始拼接,ID[%d],矩阵切换指令执行出错,输入通道[%d],输出通道[%d],错误码[%d]"),
                         view.id, input, output, result);
            return result;
        }
    }
    int smallest = 0, largest = 0;
    Span(item, smallest, largest);
    const int first = Lookup(view.screens, smallest), last = Lookup(view.screens, largest);
    const int result = ZVSPLICER_SDK_StartSplite(view.id, first, last);
    if (result != 0) {
        CLIENT_TRACE(1, ZV_A("开始拼接,ID[%d],拼接指令执行出错,开始通道[%d],结束通道[%d],错误码[%d]"),
                     view.id, first, last, result);
        return result;
    }
    // Recorded only after every command succeeded, so a failed start is neither listed nor saved.
    std::lock_guard<std::mutex> guard(m_lock);
    m_activeSplites.push_back(item);
    return 0;
}

// Undoes a local splice. Unlike the start it goes on after a failed switch, so the other windows
// still get their sources back. The result is that of the splicer's stop command alone.
int CSplicerCtrl::StopLocalSplite(const SSpliteItem& item) {
    const SLocalView view = LocalView();
    for (int index : item.hidden) {
        // Each covered window gets its own source back.
        const SMatrixChannel own = Lookup(view.channels, index);
        const int result = ZVSPLICER_SDK_MatixSwitch(view.id, own.input, own.output);
        if (result != 0)
            CLIENT_TRACE(1, ZV_A("停止拼接,ID[%d],矩阵切换指令执行出错,输入通道[%d],输出通道[%d],错误码[%d]"),
                         view.id, own.input, own.output, result);
    }
    int smallest = 0, largest = 0;
    Span(item, smallest, largest);
    const int first = Lookup(view.screens, smallest), last = Lookup(view.screens, largest);
    const int result = ZVSPLICER_SDK_StopSplite(view.id, first, last);
    if (result != 0)
        CLIENT_TRACE(1, ZV_A("停止拼接,ID[%d],拼接指令执行出错,开始通道[%d],结束通道[%d],错误码[%d]"),
                     view.id, first, last, result);
    std::lock_guard<std::mutex> guard(m_lock);
    // The splice is dropped from the list even if the stop command failed. It is matched by start,
    // end and show, not by its hidden windows, and only the first match goes; the break is needed
    // because erase invalidates the iterator.
    for (auto it = m_activeSplites.begin(); it != m_activeSplites.end(); ++it) {
        if (it->start == item.start && it->end == item.end && it->show == item.show) {
            m_activeSplites.erase(it);
            break;
        }
    }
    return result;
}

int CSplicerCtrl::OpenLocalSplicer() {
    const int id = LocalView().id;
    const int result = ZVSPLICER_SDK_OpenSplite(id);
    if (result != 0) CLIENT_TRACE(1, ZV_A("打开拼接器,ID[%d],指令执行出错,错误码[%d]"), id, result);
    return result;
}

int CSplicerCtrl::CloseLocalSplicer() {
    const int id = LocalView().id;
    const int result = ZVSPLICER_SDK_CloseSplite(id);
    if (result != 0) CLIENT_TRACE(1, ZV_A("关闭拼接器,ID[%d],指令执行出错,错误码[%d]"), id, result);
    return result;
}

// The text is composed under the lock and sent after it is released.
int CSplicerCtrl::SaveLastSplite() {
    std::string text;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        text = FormatSpliteInfo(m_activeSplites);
    }
    return SendLastSplite(text);
}

// Uses no state of the control, so text handed out through saveLater can still be sent after the
// reset.
int CSplicerCtrl::SendLastSplite(const std::string& text) {
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    return login ? ROZediv_SDK_SaveLastSplite_V4(login, text.c_str()) : VMS_LOGIN_NOT_FOUND;
}

// Returns to the state before any record. The run and fetch numbers are deliberately not reset
// here: starting them over could make a late answer look current. The notify window is kept as
// well.
void CSplicerCtrl::ResetSplicerCtrl() {
    std::lock_guard<std::mutex> guard(m_lock);
    memset(&m_info, 0, sizeof m_info);
    memset(m_serial, 0, sizeof m_serial);
    m_screenMap.clear();
    m_matrixMap.clear();
    m_lastSplites.clear();
    m_activeSplites.clear();
    m_bInit = false;
    m_bLocal = false;
    m_bHasInfo = false;
    m_bFetching = false;
    m_bInitWanted = false;
    m_nCreatedId = kNoSplicer;
    m_created = ZVSPLICER_INFO{};
    m_bLastTaken = false;
}

}  // namespace ZV_Matrix_Moudle
