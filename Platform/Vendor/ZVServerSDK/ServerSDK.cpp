// The exported functions: handle tables, logins, URL look-ups, and the calls that reach the
// streams and talks.
#include "ZVServerSDK.h"

#include "MediaStream.h"
#include "SdkInternal.h"
#include "ServerConfig.h"
#include "VoiceTalk.h"
#include "ZVLeftThreads.h"
#include "ZVServeSent.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvss {

void SdkLog(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[ZVServerSDK] %s\n", line);
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string ModuleFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) || !info.dli_fname) return "./";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

namespace {
thread_local bool t_delivery = false;
// How long an Uninit waits for delivery threads left running in a host's callback.
constexpr int kEndWaitMs = 5000;

// Which delivery thread waits, in a stop, for which other one to end. A stop on a delivery thread
// waits for the stopped delivery as any stop does, unless that delivery waits (itself or through
// others) for the stopping thread: two callbacks closing each other's stream. Then the later of the
// two leaves the other to end by itself, and the earlier one's wait ends with it.
struct DeliveryWaits {
    std::mutex lock;
    std::condition_variable ended;
    std::map<std::thread::id, std::thread::id> waitsFor;
    // Each running delivery's system thread id: a host's window procedure may be serving what its
    // callback sent (ZVSendWaitsOnThisThread).
    std::map<std::thread::id, unsigned long> systemIds;

    bool WaitsFor(std::thread::id from, std::thread::id target) const {
        for (auto at = waitsFor.find(from); at != waitsFor.end(); at = waitsFor.find(at->second))
            if (at->second == target) return true;
        return false;
    }
};
// Not destroyed: a delivery may still end while the process exits.
DeliveryWaits& Waits() {
    static DeliveryWaits* waits = new DeliveryWaits;
    return *waits;
}
}  // namespace

std::thread StartDeliveryThread(std::function<void()> routine,
                                const std::shared_ptr<std::atomic<bool>>& ended) {
    return std::thread([routine = std::move(routine), ended]() mutable {
        t_delivery = true;
        {
            std::lock_guard<std::mutex> guard(Waits().lock);
            Waits().systemIds[std::this_thread::get_id()] = static_cast<unsigned long>(syscall(SYS_gettid));
        }
        routine();
        routine = nullptr;  // what it held goes before the thread counts as ended
        {
            std::lock_guard<std::mutex> guard(Waits().lock);
            Waits().systemIds.erase(std::this_thread::get_id());
            ended->store(true);
        }
        Waits().ended.notify_all();
    });
}

bool OnDeliveryThread() {
    return t_delivery;
}

void EndDeliveryThread(std::thread t, std::thread::id delivery,
                       const std::shared_ptr<std::atomic<bool>>& ended) {
    const std::thread::id self = std::this_thread::get_id();
    // Never started, or stopped from its own callback: over once that callback returns.
    if (!ended || delivery == self) return;
    DeliveryWaits& waits = Waits();
    std::unique_lock<std::mutex> guard(waits.lock);
    if (t_delivery) {
        if (waits.WaitsFor(delivery, self)) {
            // The stopped delivery waits for this one: it ends once this callback returns.
            guard.unlock();
            if (t.joinable()) ZVLeaveThread(std::move(t), [ended] { return ended->load(); });
            return;
        }
        waits.waitsFor[self] = delivery;
    }
    const auto over = [&] { return ended->load(); };
    if (t_delivery) {
        waits.ended.wait(guard, over);
        waits.waitsFor.erase(self);
        guard.unlock();
        if (t.joinable()) t.join();
        return;
    }
    // A host's thread may be the one the delivery's callback sends to (a picture its host forwards
    // to its UI thread with SendMessage): what is sent to it is served meanwhile. Called from the
    // window procedure serving what that callback sent, the stop leaves the delivery to end once that
    // procedure returns, as a stop from the callback itself would have it.
    const auto id = waits.systemIds.find(delivery);
    if (ZVJoinServingSent(guard, waits.ended, t, id != waits.systemIds.end() ? id->second : 0, over)) return;
    guard.unlock();
    if (t.joinable()) ZVLeaveThread(std::move(t), [ended] { return ended->load(); });
}

void JoinLeftDeliveryThreads(int boundMs) {
    if (t_delivery) return;
    std::vector<unsigned long> running;
    {
        std::lock_guard<std::mutex> guard(Waits().lock);
        for (const auto& [thread, id] : Waits().systemIds) running.push_back(id);
    }
    // A delivery whose callback waits for this thread (the end asked from the window procedure that
    // serves what it sent) ends only once this call has returned: the threads over by now are joined,
    // the others are left to the next end or the exit.
    for (const unsigned long id : running)
        if (ZVSendWaitsOnThisThread(id)) boundMs = 0;
    ZVJoinLeftThreads(boundMs);
}

namespace {

struct Side {
    bool initialised = false;
    SSExceptionCallback callback = nullptr;
    void* user = nullptr;
};

enum class LoginKind { Stream, Vod };

// Every table and both sides under one lock; no callback ever runs while it is held.
struct Registry {
    std::mutex mu;
    Side stream;
    Side vod;
    int lastHandle = 0;
    std::map<int, std::shared_ptr<CMediaStream>> streams;
    std::map<int, std::shared_ptr<CVoiceTalk>> talks;
    std::map<int, LoginKind> logins;
    // Streams in their open, not yet in streams: a cancel or an Uninit stops them there.
    std::vector<std::shared_ptr<CMediaStream>> opening;
    // Uninits of the stream side: a talk start that sees another than at its beginning lost its
    // place in talks to that Uninit.
    uint64_t streamEnds = 0;
    // Streams and talks an end (a close, a talk stop, an Uninit) took out of the tables above, until
    // they are quiet: an end that comes meanwhile stops them too, and so returns only after their
    // last callback, as the first one does. Taken out and put here in one step under the lock.
    std::map<int, std::shared_ptr<CMediaStream>> stoppingStreams;
    std::map<int, std::shared_ptr<CVoiceTalk>> stoppingTalks;

    Side& SideOf(bool isVod) { return isVod ? vod : stream; }
    // Positive, and not held by any table.
    int NextHandle() {
        for (;;) {
            lastHandle = lastHandle == INT_MAX ? 1 : lastHandle + 1;
            if (!streams.count(lastHandle) && !talks.count(lastHandle) && !logins.count(lastHandle) &&
                !stoppingStreams.count(lastHandle) && !stoppingTalks.count(lastHandle))
                return lastHandle;
        }
    }
};

Registry& Reg() {
    static Registry* registry = new Registry;  // outlives every thread that may still look it up
    return *registry;
}

// Under the registry's lock: moves the quiet ones out of a stopping table into gone, which the
// caller lets go of after the lock.
template <class T>
void TakeQuietLocked(std::map<int, std::shared_ptr<T>>& stopping, std::vector<std::shared_ptr<T>>& gone) {
    for (auto it = stopping.begin(); it != stopping.end();) {
        if (it->second->Quiet()) {
            gone.push_back(std::move(it->second));
            it = stopping.erase(it);
        } else {
            ++it;
        }
    }
}

// Ends one stream or talk by its handle: taken out of its table into the stopping one and stopped.
// False for a handle the table does not hold; one that another end has taken and stops still is
// stopped too, which waits as long as that end does, and is not this caller's either (its handle
// is answered as unknown, as it was before and is after).
template <class T, class Match>
bool EndOne(std::map<int, std::shared_ptr<T>>& table, std::map<int, std::shared_ptr<T>>& stopping, int handle,
            const Match& match) {
    std::vector<std::shared_ptr<T>> gone;
    std::shared_ptr<T> one;
    bool taken = false;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        TakeQuietLocked(stopping, gone);
        auto it = table.find(handle);
        if (it != table.end() && it->second && match(*it->second)) {
            one = it->second;
            stopping[handle] = std::move(it->second);
            table.erase(it);
            taken = true;
        } else if (auto at = stopping.find(handle); at != stopping.end() && match(*at->second)) {
            one = at->second;
        } else {
            return false;
        }
    }
    one->Stop();
    std::lock_guard<std::mutex> lock(Reg().mu);
    TakeQuietLocked(stopping, gone);
    return taken;
}

void CopyUrl(const std::string& url, char* out, int size, int& rc) {
    if (static_cast<int>(url.size()) + 1 > size) {
        SdkLog("URL of %zu bytes does not fit %d", url.size(), size);
        rc = SS_ERR_BUFFER;
        return;
    }
    std::memcpy(out, url.c_str(), url.size() + 1);
    rc = SS_OK;
}

int Login(bool isVod, int* server, const SS_LOGIN_INFO* login) {
    if (!server || !login) return SS_ERR_ARGUMENT;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        if (!Reg().SideOf(isVod).initialised) return SS_ERR_NOT_INIT;
    }
    if (int rc = CheckLogin(isVod, *login)) return rc;
    std::lock_guard<std::mutex> lock(Reg().mu);
    const int handle = Reg().NextHandle();
    Reg().logins[handle] = isVod ? LoginKind::Vod : LoginKind::Stream;
    *server = handle;
    return SS_OK;
}

int Logout(bool isVod, int server) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto it = Reg().logins.find(server);
    if (it == Reg().logins.end() || (it->second == LoginKind::Vod) != isVod) {
        SdkLog("logout of unknown server handle %d", server);
        return SS_ERR_HANDLE;
    }
    Reg().logins.erase(it);
    return SS_OK;
}

bool IsLoggedIn(bool isVod, int server) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto it = Reg().logins.find(server);
    return it != Reg().logins.end() && (it->second == LoginKind::Vod) == isVod;
}

int OpenStream(bool isVod, int mode, const char* url, int* stream, StreamPacketCallback callback, void* user,
               std::shared_ptr<CMediaStream>& out) {
    if (!url || !*url || !stream || !callback) return SS_ERR_ARGUMENT;
    int handle;
    std::shared_ptr<CMediaStream> s;
    std::vector<std::shared_ptr<CMediaStream>> gone;
    int rc;
    try {
        // Checked, numbered and listed as opening in one step: an Uninit either comes first and
        // the open is refused, or comes after and finds the open to cut.
        std::lock_guard<std::mutex> lock(Reg().mu);
        // Streams closed from their own callbacks go once they have ended.
        TakeQuietLocked(Reg().stoppingStreams, gone);
        if (!Reg().SideOf(isVod).initialised) return SS_ERR_NOT_INIT;
        handle = Reg().NextHandle();
        s = std::make_shared<CMediaStream>(handle, isVod, mode, callback, user);
        Reg().opening.push_back(s);
        Reg().streams[handle] = nullptr;  // reserves the number during the open
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(Reg().mu);
        auto& opening = Reg().opening;
        if (s) opening.erase(std::remove(opening.begin(), opening.end(), s), opening.end());
        return SS_ERR_RESOURCE;
    }
    rc = s->Open(url);
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto& opening = Reg().opening;
    opening.erase(std::remove(opening.begin(), opening.end(), s), opening.end());
    // A cancel that came once the source was open still wins: the stream is not handed out.
    if (rc == SS_OK && s->Stopped()) {
        SdkLog("stream %d closed while opening", handle);
        rc = SS_ERR_OPEN;
    }
    if (rc != SS_OK) {
        Reg().streams.erase(handle);
        return rc;
    }
    Reg().streams[handle] = s;
    *stream = handle;
    out = s;
    return SS_OK;
}

int OpenLive(const char* url, int* stream, StreamPacketCallback callback, void* user, int* streamType) {
    std::shared_ptr<CMediaStream> s;
    const int rc = OpenStream(false, 0, url, stream, callback, user, s);
    if (rc == SS_OK && streamType) *streamType = s->VideoType();
    return rc;
}

std::shared_ptr<CMediaStream> FindStream(bool isVod, int handle) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    auto it = Reg().streams.find(handle);
    if (it == Reg().streams.end() || !it->second || it->second->IsVod() != isVod) return nullptr;
    return it->second;
}

int CloseStream(bool isVod, int handle) {
    if (!EndOne(Reg().streams, Reg().stoppingStreams, handle,
                [isVod](const CMediaStream& s) { return s.IsVod() == isVod; })) {
        SdkLog("close of unknown stream handle %d", handle);
        return SS_ERR_HANDLE;
    }
    return SS_OK;
}

// Under the registry's lock: stops the streams in their open that match; the opening threads free
// them. The open's end looks at the mark under the same lock, so an open told it was cut never
// hands its stream out. No delivery thread runs before the open returns: Stop only marks the
// stream. Returns how many.
template <class Match>
int CancelOpensLocked(const Match& match) {
    int cut = 0;
    for (const auto& s : Reg().opening)
        if (match(*s)) {
            s->Stop();
            ++cut;
        }
    return cut;
}

template <class Match>
int CancelOpens(const Match& match) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    return CancelOpensLocked(match);
}

int Uninit(bool isVod) {
    std::vector<std::shared_ptr<CMediaStream>> streams, goneStreams;
    std::vector<std::shared_ptr<CVoiceTalk>> talks, goneTalks;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        CancelOpensLocked([isVod](const CMediaStream& s) { return s.IsVod() == isVod; });
        Registry& r = Reg();
        r.SideOf(isVod) = Side{};
        for (auto it = r.streams.begin(); it != r.streams.end();) {
            if (it->second && it->second->IsVod() == isVod) {
                r.stoppingStreams[it->first] = std::move(it->second);
                it = r.streams.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = r.logins.begin(); it != r.logins.end();)
            it = (it->second == LoginKind::Vod) == isVod ? r.logins.erase(it) : std::next(it);
        if (!isVod) {
            ++r.streamEnds;
            // A talk still starting holds an empty place; its start sees the count and stops it.
            for (auto& t : r.talks)
                if (t.second) r.stoppingTalks[t.first] = std::move(t.second);
            r.talks.clear();
        }
        // Those other ends stop still (an earlier Uninit, a close, a stop from a callback) are
        // waited for as well.
        TakeQuietLocked(r.stoppingStreams, goneStreams);
        for (const auto& s : r.stoppingStreams)
            if (s.second->IsVod() == isVod) streams.push_back(s.second);
        if (!isVod) {
            TakeQuietLocked(r.stoppingTalks, goneTalks);
            for (const auto& t : r.stoppingTalks) talks.push_back(t.second);
        }
    }
    for (auto& s : streams) s->Stop();
    for (auto& t : talks) t->Stop();
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        TakeQuietLocked(Reg().stoppingStreams, goneStreams);
        TakeQuietLocked(Reg().stoppingTalks, goneTalks);
    }
    // Deliveries left running in a callback by a stop from another delivery end within the bound.
    JoinLeftDeliveryThreads(kEndWaitMs);
    return SS_OK;
}

int Init(bool isVod) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Reg().SideOf(isVod).initialised = true;
    return SS_OK;
}

int SetExceptionCallback(bool isVod, SSExceptionCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(Reg().mu);
    Side& side = Reg().SideOf(isVod);
    side.callback = callback;
    side.user = user;
    return SS_OK;
}

}  // namespace

void RaiseException(bool isVod, int stream, int kind, int code) {
    SSExceptionCallback callback;
    void* user;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        callback = Reg().SideOf(isVod).callback;
        user = Reg().SideOf(isVod).user;
    }
    if (callback) callback(stream, kind, code, user);
}

}  // namespace zvss

using namespace zvss;

extern "C" {

int SSInit(void) {
    return Init(false);
}
int SSUninit(void) {
    return Uninit(false);
}
int SSSetExceptionCallback(SSExceptionCallback callback, void* user) {
    return SetExceptionCallback(false, callback, user);
}
int SSLogin(int* server, const SS_LOGIN_INFO* login) {
    return Login(false, server, login);
}
int SSLogout(int server) {
    return Logout(false, server);
}

int SSGetURL(int server, char* url, int urlSize, const SS_URL_REQUEST* request, int direct,
             const char* reserved) {
    if (!url || urlSize <= 0 || !request) return SS_ERR_ARGUMENT;
    if (server == 0 ? direct == 0 : !IsLoggedIn(false, server)) {
        SdkLog("URL asked through unknown server handle %d", server);
        return SS_ERR_HANDLE;
    }
    std::string found;
    int rc = LookupLiveUrl(*request, found);
    if (rc == SS_OK) CopyUrl(found, url, urlSize, rc);
    return rc;
}

int SSOpen(const char* url, int* stream, StreamPacketCallback callback, void* user, int* streamType, int,
           int) {
    return OpenLive(url, stream, callback, user, streamType);
}

int SSOpenEx(const char* url, int* stream, StreamPacketCallback callback, void* user, int* streamType, int,
             int) {
    return OpenLive(url, stream, callback, user, streamType);
}

int SSPlay(int stream) {
    auto s = FindStream(false, stream);
    if (!s) {
        SdkLog("play of unknown stream handle %d", stream);
        return SS_ERR_HANDLE;
    }
    return s->Start();
}

int SSClose(int stream) {
    return CloseStream(false, stream);
}

int SSCancelOpen(void* user) {
    const int cut = CancelOpens([user](const CMediaStream& s) { return !s.IsVod() && s.User() == user; });
    return cut > 0 ? SS_OK : SS_ERR_HANDLE;
}

int SSStartVoiceTalk(int server, int* talk, const SS_TALK_INFO* info, SS_TALK_CODEC* codec,
                     TalkAudioCallback callback, void* user, const char* reserved) {
    if (!talk || !info || !callback) return SS_ERR_ARGUMENT;
    int handle;
    uint64_t ends;
    std::vector<std::shared_ptr<CVoiceTalk>> gone;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        // Talks stopped from their own echoes go once they have ended.
        TakeQuietLocked(Reg().stoppingTalks, gone);
        if (!Reg().stream.initialised) return SS_ERR_NOT_INIT;
        auto it = Reg().logins.find(server);
        if (it == Reg().logins.end() || it->second != LoginKind::Stream) {
            SdkLog("talk through unknown server handle %d", server);
            return SS_ERR_HANDLE;
        }
        handle = Reg().NextHandle();
        Reg().talks[handle] = nullptr;
        ends = Reg().streamEnds;
    }
    std::shared_ptr<CVoiceTalk> t;
    int rc;
    try {
        t = std::make_shared<CVoiceTalk>(handle, callback, user);
        rc = t->Start();
    } catch (const std::bad_alloc&) {
        rc = SS_ERR_RESOURCE;
    }
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        if (Reg().streamEnds == ends) {
            if (rc != SS_OK) {
                Reg().talks.erase(handle);
                return rc;
            }
            Reg().talks[handle] = t;
            *talk = handle;
            // The echo sends back what the caller says it sends.
            if (codec) *codec = SS_TALK_CODEC{info->iAudioType, 8000, 16, 1};
            return SS_OK;
        }
    }
    // An Uninit came during the start and cleared its place (the number may be another's now):
    // the talk is not handed out, and stops without the lock, as its echo may be in a callback.
    SdkLog("talk %d: the stream side ended during its start", handle);
    if (t) t->Stop();
    return rc != SS_OK ? rc : SS_ERR_NOT_INIT;
}

int SSSendVoiceData(int talk, const char* data, int length) {
    if (!data || length <= 0) return SS_ERR_ARGUMENT;
    std::shared_ptr<CVoiceTalk> t;
    {
        std::lock_guard<std::mutex> lock(Reg().mu);
        auto it = Reg().talks.find(talk);
        if (it != Reg().talks.end()) t = it->second;
    }
    if (!t) {
        SdkLog("voice data for unknown talk handle %d", talk);
        return SS_ERR_HANDLE;
    }
    return t->Send(data, length);
}

int SSStopTalk(int talk) {
    if (!EndOne(Reg().talks, Reg().stoppingTalks, talk, [](const CVoiceTalk&) { return true; })) {
        SdkLog("stop of unknown talk handle %d", talk);
        return SS_ERR_HANDLE;
    }
    return SS_OK;
}

int VODSInit(void) {
    return Init(true);
}
int VODSUninit(void) {
    return Uninit(true);
}
int VODSSetExceptionCallback(SSExceptionCallback callback, void* user) {
    return SetExceptionCallback(true, callback, user);
}
int VODSLogin(int* server, const SS_LOGIN_INFO* login) {
    return Login(true, server, login);
}
int VODSLogout(int server) {
    return Logout(true, server);
}

int VODSGetRecUrlbyFile(int server, const char* fileName, const int* startTime, char* url, int urlLength,
                        int value, const char* reserved) {
    if (!fileName || !*fileName || !url || urlLength <= 0) return SS_ERR_ARGUMENT;
    if (!IsLoggedIn(true, server)) {
        SdkLog("recording URL asked through unknown server handle %d", server);
        return SS_ERR_HANDLE;
    }
    std::string found;
    int rc = LookupRecordingUrl(fileName, found);
    if (rc == SS_OK) CopyUrl(found, url, urlLength, rc);
    return rc;
}

int VODSGetRecUrlbyTime(int, const int*, const int*, char*, int, int, const char*) {
    SdkLog("VODSGetRecUrlbyTime is not supported");
    return SS_ERR_UNSUPPORTED;
}

int VODSUpdateData(int) {
    SdkLog("VODSUpdateData is not supported");
    return SS_ERR_UNSUPPORTED;
}

int VODSGetStorageMediaInfo(int, void*, int) {
    SdkLog("VODSGetStorageMediaInfo is not supported");
    return SS_ERR_UNSUPPORTED;
}

int VODSOpen(const char* url, int mode, int* stream, StreamPacketCallback callback, void* user,
             VODS_STREAM_INFO* info) {
    if (mode != VODS_MODE_PLAYBACK && mode != VODS_MODE_DOWNLOAD) return SS_ERR_ARGUMENT;
    std::shared_ptr<CMediaStream> s;
    int rc = OpenStream(true, mode, url, stream, callback, user, s);
    if (rc != SS_OK) return rc;
    if (info) s->FillInfo(info);
    rc = s->Start();
    if (rc != SS_OK) CloseStream(true, *stream);
    return rc;
}

int VODSClose(int stream) {
    return CloseStream(true, stream);
}

int VODSCancelOpen(void* user) {
    const int cut = CancelOpens([user](const CMediaStream& s) { return s.IsVod() && s.User() == user; });
    return cut > 0 ? SS_OK : SS_ERR_HANDLE;
}

int VODSPlayCtrl(int stream, const VODS_PLAY_CTRL* control) {
    if (!control) return SS_ERR_ARGUMENT;
    auto s = FindStream(true, stream);
    if (!s) {
        SdkLog("command for unknown recording stream handle %d", stream);
        return SS_ERR_HANDLE;
    }
    return s->Control(*control);
}

}  // extern "C"
