/*
 * Keeps the client's open channels in lists and routes each call to one of them by window or
 * handle. A lookup returns a shared pointer and drops the list lock, so the channel works unlocked
 * and stays alive even if it is unlisted meanwhile. Windowless streams and talks are started first
 * and listed afterwards. The SDK's end shuts and takes whole lists; a taken channel stays in an
 * ending record until its close is over, and stops that arrive meanwhile wait on that record.
 * OpenAll has to run before shut lists accept channels again.
 */
#include "channels/ChannelManager.h"

#include "ClientSDK.h"
#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "modules/DeviceSDK.h"
#include "modules/ServerLibrary.h"
#include "sessions/QueryRecordInfoSession.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

using VMSCLIENT::GetServerLibrary;
using VMSCLIENT::kLogError;
using VMSCLIENT::MapServerError;
using VMSCLIENT::ServerLibrary;

namespace {

// The host fills these records by its own compiled layout, so a moved or resized field has to fail
// the build here rather than be read from the wrong place at run time.
static_assert(sizeof(StreamServerURLRequest) == 276);
static_assert(offsetof(StreamServerURLRequest, wDevicePort) == 132);
static_assert(offsetof(StreamServerURLRequest, iChannel) == 136);
static_assert(offsetof(StreamServerURLRequest, szDeviceId) == 208);
static_assert(sizeof(VodServerURLRequest) == 516);
// The caller's talk record is the server library's, field for field.
static_assert(sizeof(StreamServerTalkInfo) == sizeof(SSTalkRecord));
// StartStreamServerTalk copies the whole record with one memcpy, which is right only while the
// fields sit at the same offsets on both sides. The asserts also show what the neutral names
// carry: value132 is iDevicePort, text172 is szPassword.
static_assert(offsetof(StreamServerTalkInfo, szDeviceAddress) == offsetof(SSTalkRecord, text4));
static_assert(offsetof(StreamServerTalkInfo, iDevicePort) == offsetof(SSTalkRecord, value132));
static_assert(offsetof(StreamServerTalkInfo, iChannel) == offsetof(SSTalkRecord, value136));
static_assert(offsetof(StreamServerTalkInfo, szUserName) == offsetof(SSTalkRecord, text140));
static_assert(offsetof(StreamServerTalkInfo, szPassword) == offsetof(SSTalkRecord, text172));
static_assert(offsetof(StreamServerTalkInfo, iDeviceType) == offsetof(SSTalkRecord, value204));
static_assert(offsetof(StreamServerTalkInfo, szDeviceId) == offsetof(SSTalkRecord, text208));
static_assert(offsetof(StreamServerTalkInfo, szReserved) == offsetof(SSTalkRecord, text240));
static_assert(offsetof(VodServerURLRequest, iValue) == 512);

// Size of the local buffer that GetRealVideoURLBySS has the library fill. The length is counted
// over one byte less, so a URL of up to 511 characters is passed on.
constexpr size_t kUrlBufferSize = 512;
// How long a close beside the SDK's end waits for the end's close of its channel: that close waits
// for the stream's last callback, which may be the very one asking.
constexpr int kEndCloseWaitMs = 5000;

// The keys of a channel the end takes: its stream handle (a talk's handle) and its window.
int StreamKey(const CVideoChannel& ch) {
    // TakeAll reads the keys before the first close begins and stores them beside the channel.
    // Later searches of the ending records compare these stored values and ask nothing of a
    // channel that is being closed.
    return ch.StreamHandle();
}
int StreamKey(const StreamServerTalk& talk) {
    return talk.TalkHandle();
}
VmsWindowHandle WindowKey(const CVideoChannel& ch) {
    return ch.Window();
}
VmsWindowHandle WindowKey(const StreamServerTalk&) {
    // With null as its key, a talk is never matched by a search for a window.
    return nullptr;
}

// Zeroing first leaves no stray bytes in the fixed-size fields behind the texts. snprintf cuts a
// text that is too long for its field and still ends it with a NUL. The texts must not be null;
// both logins refuse empty ones before they come here.
SSLoginRecord MakeLoginRecord(const char* address, int port, const char* user, const char* password) {
    SSLoginRecord r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.address, sizeof r.address, "%s", address);
    r.port = uint16_t(port);
    std::snprintf(r.user, sizeof r.user, "%s", user);
    std::snprintf(r.password, sizeof r.password, "%s", password);
    return r;
}

// The failure line of a login; the password is never written.
void LogLoginFailure(const char* head, const char* address, int port, const char* user, int code) {
    WriteSdkLog(kLogError, AcpText(head) + std::string(address) + AcpText(",端口:") + std::to_string(port) +
                               AcpText(",用户名:") + user + AcpText(",密码:") + "******" +
                               AcpText("错误码:") + std::to_string(code));
}
}  // namespace

// ---- local part ----------------------------------------------------------------------------

std::shared_ptr<VMSCLIENT::LocalPlayerEntry> CChannelManager::GetLocalPlayer(VmsWindowHandle window) {
    // The calls of this part hand their arguments to m_local and return its answer as it stands.
    // Except in GetCutProgress nothing is checked on the way, so windows, paths and handles are
    // judged there.
    return m_local.GetLocalPlayer(window);
}
std::shared_ptr<CRecordFileCutter> CChannelManager::FindCutTask(int taskHandle) {
    return m_local.FindCutTask(taskHandle);
}
int CChannelManager::LocalSetVolume(VmsWindowHandle window, int volume) {
    return m_local.LocalSetVolume(window, volume);
}
int CChannelManager::PlayLocalRecordFile(VMSCLIENT::LocalPlayerEntry& entry, VmsWindowHandle window,
                                         const char* filePath, int* out) {
    return m_local.PlayLocalRecordFile(entry, window, filePath, out);
}
int CChannelManager::PlayLocalRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2) {
    return m_local.LocalPlayerControl(window, controlType, value1, value2);
}
int CChannelManager::GetPlayLocalRecordStamp(VmsWindowHandle window, int* time) {
    return m_local.GetPlayLocalRecordStamp(window, time);
}
int CChannelManager::LocalCapture(VmsWindowHandle window, const char* filePath) {
    return m_local.LocalCapture(window, filePath);
}
int CChannelManager::LocalVoiceListening(VmsWindowHandle window, int on) {
    return m_local.LocalVoiceListening(window, on);
}
int CChannelManager::LocalRefresh(VmsWindowHandle window) {
    return m_local.LocalRefresh(window);
}
int CChannelManager::LocalSetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback,
                                              void* user) {
    return m_local.LocalSetImageFrameNotify(window, callback, user);
}
int CChannelManager::StartCutLocalRecord(const char* targetPath, const char* sourcePath, int startTime,
                                         int endTime, int* taskHandle) {
    return m_local.StartCutLocalRecord(targetPath, sourcePath, uint32_t(startTime), uint32_t(endTime),
                                       taskHandle);
}
int CChannelManager::StopCutLocalRecord(int taskHandle) {
    return m_local.StopCutTask(taskHandle);
}
int CChannelManager::GetCutProgress(int taskHandle, int* position) {
    // A handle of zero or less is an argument fault (39); a positive one that no task has is a
    // missing channel (15).
    if (taskHandle <= 0) return VMS_BAD_LOCAL_ARGUMENT;
    // The shared pointer keeps the cutter alive for GetPos even if StopCutLocalRecord drops the
    // task at the same moment. With a null position the call merely tells whether the task exists.
    const std::shared_ptr<CRecordFileCutter> task = m_local.FindCutTask(taskHandle);
    if (!task) return VMS_NO_CHANNEL;
    if (position) *position = task->GetPos();
    return 0;
}
void CChannelManager::CloseAllLocal() {
    m_local.CloseAllLocal();
}
int CChannelManager::QueryLocalRecords(const NodeRecord& node, const RecordFileQueryParam& query,
                                       RecordFileQueryCallback callback, void* user) {
    return QueryLocalRecordFiles(node, query, callback, user);
}

// ---- lists -------------------------------------------------------------------------------------

template <typename T>
std::shared_ptr<T> ChannelList<T>::FindByWindow(VmsWindowHandle window) {
    // Null is no key, so nothing is searched. The items' Window() and StreamHandle() are called
    // under the list lock and must not come back to this list, whose mutex is not recursive.
    if (!window) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    for (auto& ch : items)
        if (ch->Window() == window) return ch;
    return nullptr;
}

// Handle 0 finds nothing, so a caller may pass a handle that was never set.
template <typename T>
std::shared_ptr<T> ChannelList<T>::FindByStream(int stream) {
    if (!stream) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    for (auto& ch : items)
        if (ch->StreamHandle() == stream) return ch;
    return nullptr;
}

// A talk gives its handle through TalkHandle(), so the general body does not serve it. The
// specialization has to stand before the first use of this member for talks, which here is
// FindStreamServerTalk.
template <>
std::shared_ptr<StreamServerTalk> ChannelList<StreamServerTalk>::FindByStream(int talk) {
    if (!talk) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    for (auto& t : items)
        if (t->TalkHandle() == talk) return t;
    return nullptr;
}

// False means that TakeAll has run and no later close will reach the item: the caller still has to
// close what it opened.
template <typename T>
bool ChannelList<T>::Add(const std::shared_ptr<T>& item) {
    std::lock_guard<std::mutex> g(lock);
    if (closed) return false;
    items.push_back(item);
    return true;
}

// Search and insertion share one lock, so two threads that open the same window get the same
// channel. make runs under that lock and must only build the object; a call back into the list
// would deadlock.
template <typename T>
template <typename Make>
std::shared_ptr<T> ChannelList<T>::FindOrAddByWindow(VmsWindowHandle window, Make make) {
    if (!window) return nullptr;
    std::lock_guard<std::mutex> g(lock);
    if (closed) return nullptr;
    for (auto& ch : items)
        if (ch->Window() == window) return ch;
    std::shared_ptr<T> ch = make();
    items.push_back(ch);
    return ch;
}

// Shuts the list and hands its channels over for closing. The flag, the ending records and the
// emptying of items change under one lock, so another thread finds a channel in items or in
// ending, and no new one slips in between.
template <typename T>
std::list<std::shared_ptr<T>> ChannelList<T>::TakeAll() {
    std::lock_guard<std::mutex> g(lock);
    closed = true;
    for (auto& item : items) ending.push_back({StreamKey(*item), WindowKey(*item), item});
    return std::move(items);
}

// To be called once the item's close has returned. Threads waiting for different items share one
// condition variable, hence notify_all; each then looks for its own item.
template <typename T>
void ChannelList<T>::EndClosed(const std::shared_ptr<T>& item) {
    {
        std::lock_guard<std::mutex> g(lock);
        ending.remove_if([&](const Taken& t) { return t.item == item; });
    }
    endClosed.notify_all();
}

// A zero stream or null window is left out of the comparison, so at least one key has to be given.
// False means that no matching channel is being closed. True means that one was, also when ms ran
// out before its close was over.
template <typename T>
bool ChannelList<T>::WaitEndClose(int stream, VmsWindowHandle window, int ms) {
    std::unique_lock<std::mutex> g(lock);
    std::shared_ptr<T> item;
    for (const Taken& t : ending)
        if ((!stream || t.stream == stream) && (!window || t.window == window)) item = t.item;
    if (!item) return false;
    // The end's closes wait for the callbacks of the channels before this one: from inside a
    // callback (or the window procedure serving what one sent), nothing waits for them. Nor does the end's own thread (a stop from a message the
    // end serves while it closes): the close it would wait for is the one it is in.
    if (VMSCLIENT::InSdkCallbackOrItsSend() || GetClientSDK()->EndsOnThisThread()) return true;
    // wait_for gives the lock up while it sleeps; otherwise EndClosed could not remove the record.
    // The record is sought by pointer, and the local item keeps the object alive, so its address
    // cannot pass to another channel meanwhile.
    endClosed.wait_for(g, std::chrono::milliseconds(ms), [&] {
        for (const Taken& t : ending)
            if (t.item == item) return false;
        return true;
    });
    return true;
}

// Hands out the channel without waiting, for a caller that joins in its shutdown as
// StopLocalRecord does. The pointer stays valid after the end has dropped its own.
template <typename T>
std::shared_ptr<T> ChannelList<T>::EndClosing(int stream, VmsWindowHandle window) {
    std::lock_guard<std::mutex> g(lock);
    for (const Taken& t : ending)
        if ((!stream || t.stream == stream) && (!window || t.window == window)) return t.item;
    return nullptr;
}

// Answers a stop whose channel is not listed. The result is over when the end was closing that
// channel, VMS_NOT_INITIALISED when the list is shut but has no such record, and unknown when the
// list is open: closing real-time stream 5, which an open list does not have, gives 10013.
template <typename T>
int ChannelList<T>::EndCloseAnswer(int stream, VmsWindowHandle window, int ms, int unknown, int over) {
    // Two empty keys would match whatever record there is, so they skip the wait. The wait takes
    // the same mutex as the lines below and therefore has to come before the lock.
    if ((stream || window) && WaitEndClose(stream, window, ms)) return over;
    std::lock_guard<std::mutex> g(lock);
    return closed ? VMS_NOT_INITIALISED : unknown;
}

// Undoes TakeAll for a new start. Old records go too, since a new stream may get an equal handle
// value and must not be taken for a closed one.
template <typename T>
void ChannelList<T>::Reopen() {
    std::lock_guard<std::mutex> g(lock);
    closed = false;
    ending.clear();
}

// ---- life cycle ----------------------------------------------------------------------------

void CChannelManager::RegisterServerCallbacks() {
    // The part's address, not the manager's, goes along as user data. The relays cast it back to
    // LivePart and RecordPart, so the pairs must stay as they are, and the parts must exist for as
    // long as the library may call. An entry point the library lacks is passed over.
    ServerLibrary& lib = GetServerLibrary();
    if (lib.SSSetExceptionCallback)
        lib.SSSetExceptionCallback(&CChannelManager::OnStreamServerException, &m_live);
    if (lib.VODSSetExceptionCallback)
        lib.VODSSetExceptionCallback(&CChannelManager::OnVodServerException, &m_record);
}

// Lists taken by CloseAllLive and CloseAllRecord refuse channels until this has run, and opens
// answer VMS_NOT_INITIALISED. A new list needs its line here as well as in the matching close.
void CChannelManager::OpenAll() {
    m_live.play.Reopen();
    m_live.realTime.Reopen();
    m_live.talks.Reopen();
    m_record.playback.Reopen();
    m_record.downloads.Reopen();
    m_record.recordStreams.Reopen();
    m_record.slice.Reopen();
    m_local.ReopenCuts();
}

// The channels leave their lists first and are closed without a list lock: closing waits for
// the stream's last callback, and an exception relay on that thread searches the lists.
namespace {
// Takes every entry out of the list, closes it and ends it there.
template <class List, class Close>
void CloseTaken(List& list, Close close) {
    // TakeAll runs once, before the loop body, so the whole list is shut ahead of the first close.
    // EndClosed follows each close directly, which frees those waiting for that channel without
    // holding them for the rest.
    for (auto& entry : list.TakeAll()) {
        close(*entry);
        list.EndClosed(entry);
    }
}
}  // namespace

void CChannelManager::CloseAllLive() {
    // Generic, because the lists hold different channel classes.
    const auto closeChannel = [](auto& ch) { ch.CloseChannel(); };
    CloseTaken(m_live.play, closeChannel);
    CloseTaken(m_live.realTime, closeChannel);
    // A talk holds a plug-in table and an audio port: it ends before the plug-ins are dropped.
    CloseTaken(m_live.talks, [](auto& talk) { talk.Stop(talk.TalkHandle()); });
}

// The lists empty before their channels close, so an exception for a taken channel finds nothing
// there and goes to the host's callback like that of an unknown stream.
void CChannelManager::CloseAllRecord() {
    const auto closeChannel = [](auto& ch) { ch.CloseChannel(); };
    CloseTaken(m_record.playback, closeChannel);
    CloseTaken(m_record.downloads, closeChannel);
    CloseTaken(m_record.recordStreams, closeChannel);
    // The slice channel holds a plug-in table, and the plug-ins are dropped after this.
    m_record.slice.End();
}

void CChannelManager::OnStreamServerException(int stream, int kind, int code, void* user) {
    // On the stream's thread: the host's notice may end the SDK or close channels.
    const VMSCLIENT::SdkCallbackMark mark;
    auto* live = static_cast<LivePart*>(user);
    if (!live) return;
    // The first list that knows the stream takes the exception. ch holds the channel while its
    // handler runs, even if the host's notice closes and unlists it.
    if (auto ch = live->play.FindByStream(stream)) return ch->OnStreamException(kind, code);
    if (auto ch = live->realTime.FindByStream(stream)) return ch->OnStreamException(kind, code);
    // The pair is copied, so no lock is held while the host runs and it may set another callback
    // from inside the notice. For a stream that no list knows, kind 0 is reported and other kinds
    // are dropped.
    const MediaCallbackStore::Exception cb = GetMediaCallbacks().GetException();
    if (cb.callback && kind == 0) cb.callback(stream, 4, code, nullptr, cb.user);
}

void CChannelManager::OnVodServerException(int stream, int kind, int code, void* user) {
    // On the stream's thread: the host's notice may end the SDK or close channels.
    const VMSCLIENT::SdkCallbackMark mark;
    auto* record = static_cast<RecordPart*>(user);
    if (!record) return;
    if (auto ch = record->playback.FindByStream(stream)) return ch->OnStreamException(kind, code);
    if (auto ch = record->downloads.FindByStream(stream)) return ch->OnStreamException(kind, code);
    // The slice channel is a single object outside the lists. FindByStream refuses 0 by itself;
    // this direct comparison needs its own test, or stream 0 would match a slice channel whose
    // handle is 0.
    if (stream != 0 && record->slice.StreamHandle() == stream)
        return record->slice.OnStreamException(kind, code);
    if (auto ch = record->recordStreams.FindByStream(stream)) return ch->OnStreamException(kind, code);
    const MediaCallbackStore::Exception cb = GetMediaCallbacks().GetException();
    // The second argument is 3 here and 4 in the stream-server relay, so the host can tell the two
    // apart.
    if (cb.callback && kind == 0) cb.callback(stream, 3, code, nullptr, cb.user);
}

// ---- lookups -------------------------------------------------------------------------------

std::shared_ptr<CPlayChannel> CChannelManager::GetPlayChannel(VmsWindowHandle window) {
    // The first open of a window creates its channel, and later opens get the same object. The
    // controls further down use FindPlayChannel instead, so asking about an unused window leaves
    // no channel behind.
    return m_live.play.FindOrAddByWindow(window, [window] { return std::make_shared<CPlayChannel>(window); });
}

std::shared_ptr<CPlayRecordChannel> CChannelManager::GetPlayRecordChannel(VmsWindowHandle window) {
    return m_record.playback.FindOrAddByWindow(window,
                                               [window] { return std::make_shared<CPlayRecordChannel>(window); });
}

std::shared_ptr<CPlayChannel> CChannelManager::FindPlayChannel(VmsWindowHandle window) {
    return m_live.play.FindByWindow(window);
}
std::shared_ptr<CPlayChannel> CChannelManager::FindChannelByStream(int stream) {
    return m_live.play.FindByStream(stream);
}
std::shared_ptr<CPlayRecordChannel> CChannelManager::FindRecordChannel(VmsWindowHandle window) {
    return m_record.playback.FindByWindow(window);
}
std::shared_ptr<CPlayRecordChannel> CChannelManager::FindRecordChannelByStream(int stream) {
    return m_record.playback.FindByStream(stream);
}
std::shared_ptr<CPlayRecordChannel> CChannelManager::FindPlayRecordChannel(int downloadHandle) {
    // Searches the downloads, although the playbacks are of the same class: a playback's stream
    // handle is not found here, nor a download's handle by FindRecordChannelByStream.
    return m_record.downloads.FindByStream(downloadHandle);
}
std::shared_ptr<CRealTimeStreamChannel> CChannelManager::FindRealTimeStreamChannel(int streamHandle) {
    return m_live.realTime.FindByStream(streamHandle);
}
std::shared_ptr<CRecordStreamChannel> CChannelManager::FindRecordStreamChannel(int streamHandle) {
    return m_record.recordStreams.FindByStream(streamHandle);
}
std::shared_ptr<StreamServerTalk> CChannelManager::FindStreamServerTalk(int talkHandle) {
    return m_live.talks.FindByStream(talkHandle);
}
// Matches by pointer rather than by handle, so that another talk with an equal handle stays
// listed. False means that a second stop or the SDK's end took the talk out first.
bool CChannelManager::RemoveStreamServerTalk(const std::shared_ptr<StreamServerTalk>& talk) {
    if (!talk) return false;
    std::lock_guard<std::mutex> g(m_live.talks.lock);
    for (auto it = m_live.talks.items.begin(); it != m_live.talks.items.end(); ++it)
        if (*it == talk) {
            // The caller still holds the talk, so its destructor does not run here under the list
            // lock.
            m_live.talks.items.erase(it);
            return true;
        }
    return false;
}

// Offers the call to the window's live channel and goes on to its playback when there is none or
// fn answers VMS_NO_CHANNEL. A live answer of 10013 is final and the playback is not asked; after
// a 15 the playback's answer is returned. The cast to the common base lets one fn serve both
// classes.
template <typename Fn>
int CChannelManager::LiveThenVod(VmsWindowHandle window, Fn fn) {
    if (auto ch = FindPlayChannel(window)) {
        const int rc = fn(static_cast<CVideoChannel&>(*ch));
        if (rc != VMS_NO_CHANNEL) return rc;
    }
    if (auto ch = FindRecordChannel(window)) return fn(static_cast<CVideoChannel&>(*ch));
    return VMS_NO_CHANNEL;
}

int CChannelManager::CloseRealVideo(VmsWindowHandle window) {
    if (!window) return VMS_BAD_ARGUMENT;
    if (auto ch = FindPlayChannel(window)) return ch->Close(true);
    // A window the SDK's end is closing is closed once the end's close of it is over.
    return m_live.play.EndCloseAnswer(0, window, kEndCloseWaitMs, VMS_NO_CHANNEL);
}

// controlType 2 is the stop. When the window has no channel, it alone waits for a close under way;
// the other controls answer at once.
int CChannelManager::PlayRecordCtrl(VmsWindowHandle window, int controlType, int value) {
    if (!window) return VMS_BAD_ARGUMENT;
    if (auto ch = FindRecordChannel(window)) {
        // The window's next recording, still stopping the one before or being asked of the server,
        // plays nothing: the stop answers without waiting for the server's answer.
        if (controlType == 2 && ch->StopOpenUnderWay()) return 0;
        return ch->PlayCtrl(controlType, nullptr, value);
    }
    // A stop of a playback the SDK's end is closing is done once the end's close of it is over.
    return controlType == 2 ? m_record.playback.EndCloseAnswer(0, window, kEndCloseWaitMs, VMS_NO_CHANNEL)
                            : VMS_NO_CHANNEL;
}

// ---- live video ----------------------------------------------------------------------------

int CChannelManager::PlayRealVideo(VmsWindowHandle window, const char* url, DrawCallback draw,
                                   void* drawUser) {
    if (!window || IsEmptyString(url)) return VMS_BAD_ARGUMENT;
    // None once the SDK's end has closed the lists.
    auto ch = GetPlayChannel(window);
    if (!ch) return VMS_NOT_INITIALISED;
    // A failed Open does not unlist the channel here, unlike the windowless streams below, which
    // are listed only after they have opened.
    return ch->Open(url, draw, drawUser);
}

int CChannelManager::PlayRealVideoEx(VmsWindowHandle window, const char* url, DrawCallback draw,
                                     void* drawUser) {
    if (!window || IsEmptyString(url)) return VMS_BAD_ARGUMENT;
    // None once the SDK's end has closed the lists.
    auto ch = GetPlayChannel(window);
    if (!ch) return VMS_NOT_INITIALISED;
    // Works on the same channel object as PlayRealVideo, so a window has one live channel
    // whichever call opened it.
    return ch->OpenEx(url, draw, drawUser);
}

int CChannelManager::StreamCapture(VmsWindowHandle window, const char* filePath) {
    if (!window || IsEmptyString(filePath)) return VMS_BAD_ARGUMENT;
    // A picture over a recording that plays or is recorded would replace it.
    if (m_local.IsFileInUse(filePath)) {
        WriteSdkLog(kLogError, AcpText("抓图目标是正在播放或录制的文件:") + filePath);
        return VMS_BAD_ARGUMENT;
    }
    return LiveThenVod(window, [&](CVideoChannel& ch) { return ch.Capture(filePath); });
}

int CChannelManager::SetDisplayRegion(VmsWindowHandle window, int regionIndex, void* region,
                                      VmsWindowHandle regionWindow, int enable) {
    // region is not tested: a null goes on to the channel, which decides.
    if (!window || !regionWindow) return VMS_BAD_ARGUMENT;
    return LiveThenVod(window, [&](CVideoChannel& ch) {
        return ch.SetDisplayRegion(regionIndex, region, regionWindow, enable);
    });
}

int CChannelManager::GetPictureResolution(VmsWindowHandle window, int* width, int* height) {
    if (!window) return VMS_BAD_ARGUMENT;
    return LiveThenVod(window, [&](CVideoChannel& ch) { return ch.GetPictureSize(width, height); });
}

int CChannelManager::RefreshPlayWindow(VmsWindowHandle window, int region) {
    if (!window) return VMS_BAD_ARGUMENT;
    return LiveThenVod(window, [&](CVideoChannel& ch) { return ch.RefreshPlay(region); });
}

int CChannelManager::Refresh(VmsWindowHandle window) {
    if (!window) return VMS_BAD_ARGUMENT;
    // The playback comes first here, the reverse of LiveThenVod, and the first channel found
    // settles the answer: VMS_NO_CHANNEL from the playback does not lead on to the live one.
    if (auto ch = FindRecordChannel(window)) return ch->Redraw();
    if (auto ch = FindPlayChannel(window)) return ch->Redraw();
    return VMS_NO_CHANNEL;
}

int CChannelManager::SetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback,
                                         void* user) {
    if (!window) return VMS_BAD_ARGUMENT;
    // The fixed 0 ends LiveThenVod at the live channel. A playback in the same window gets the
    // callback only when no live channel is listed.
    return LiveThenVod(window, [&](CVideoChannel& ch) {
        ch.SetImageFrameNotify(callback, user);
        return 0;
    });
}

int CChannelManager::SetLocalDevColor(VmsWindowHandle window, int region, int brightness, int contrast,
                                      int saturation, int hue, int store, const NodeRecord& node,
                                      const char* userName) {
    if (!window || IsEmptyString(userName)) return VMS_BAD_ARGUMENT;
    return LiveThenVod(window, [&](CVideoChannel& ch) {
        return ch.SetColor(node, region, brightness, contrast, saturation, hue, store, userName);
    });
}

int CChannelManager::GetLocalDevColor(VmsWindowHandle window, const NodeRecord& node, int region,
                                      int fromDatabase, const char* userName, char* out, int outSize) {
    if (!window || IsEmptyString(userName)) return VMS_BAD_ARGUMENT;
    // GetColor fills a local buffer, so out is not touched unless the call succeeds. The copy is
    // cut to fit with its NUL: an outSize of 8 takes 7 characters of a longer text. A null out
    // gives the result code alone.
    char text[512] = {};
    const int rc = LiveThenVod(
        window, [&](CVideoChannel& ch) { return ch.GetColor(userName, node, region, fromDatabase, text); });
    if (rc == 0 && out && outSize > 0) std::snprintf(out, size_t(outSize), "%s", text);
    return rc;
}

int CChannelManager::VoiceListening(VmsWindowHandle window, int on, int kind) {
    // kind names the source: 1 live video, 2 a playback, 3 a local file. As the caller has chosen,
    // one is not tried after the other as in LiveThenVod. Kind 3 leaves before the window test, so
    // a null window is judged by the local part.
    if (kind == 3) return LocalVoiceListening(window, on);
    if ((kind != 1 && kind != 2) || !window) return VMS_BAD_ARGUMENT;
    std::shared_ptr<CVideoChannel> ch;
    if (kind == 1)
        ch = FindPlayChannel(window);
    else
        ch = FindRecordChannel(window);
    return ch ? ch->EnableSound(on) : VMS_NO_CHANNEL;
}

int CChannelManager::SetVolume(VmsWindowHandle window, int volume) {
    if (!window) return VMS_BAD_ARGUMENT;
    // Looks at playbacks alone: a window with just live video answers VMS_NO_CHANNEL, and local
    // files have LocalSetVolume.
    auto ch = FindRecordChannel(window);
    return ch ? ch->SetVolume(volume) : VMS_NO_CHANNEL;
}

int CChannelManager::StartLocalRecord(VmsWindowHandle window, const NodeRecord& node, const char* filePath,
                                      const char* text) {
    if (!window || IsEmptyString(filePath)) return VMS_BAD_ARGUMENT;
    // Only live channels are searched, so a window with just a playback cannot be recorded. node
    // and text go on unchecked.
    auto ch = FindPlayChannel(window);
    return ch ? ch->StartLocalRecord(filePath, node, text) : VMS_NO_CHANNEL;
}

int CChannelManager::StopLocalRecord(VmsWindowHandle window) {
    if (!window) return VMS_BAD_ARGUMENT;
    if (auto ch = FindPlayChannel(window)) return ch->StopLocalRecord();
    // A window the end is closing: this stop or the end's ends the recording, and this one answers
    // as that stop did.
    if (auto ch = m_live.play.EndClosing(0, window)) return ch->StopLocalRecord();
    // Without a record of the window in ending either, the state of the list decides: 10001 once
    // it is shut, otherwise 15.
    return m_live.play.EndCloseAnswer(0, window, kEndCloseWaitMs, VMS_NO_CHANNEL);
}

int CChannelManager::UnInitInstantReplay(VmsWindowHandle window) {
    if (!window) return VMS_BAD_ARGUMENT;
    if (auto ch = FindPlayChannel(window)) return ch->UnInitInstantReplay();
    // The end's close of the window ends its replay buffer: answered once that close is over.
    return m_live.play.EndCloseAnswer(0, window, kEndCloseWaitMs, VMS_NO_CHANNEL);
}

int CChannelManager::GetFreeARLabelID(VmsWindowHandle window, int* id) {
    if (!window) return VMS_BAD_ARGUMENT;
    // Like ARXYConversion, this asks the live channel only; of the AR calls here, AREnable alone
    // also reaches a playback.
    auto ch = FindPlayChannel(window);
    return ch ? ch->GetFreeARId(id) : VMS_NO_CHANNEL;
}

int CChannelManager::ARXYConversion(VmsWindowHandle window, int x, int y, int* outX, int* outY) {
    if (!window) return VMS_BAD_ARGUMENT;
    auto ch = FindPlayChannel(window);
    return ch ? ch->ConvertXY(x, y, outX, outY) : VMS_NO_CHANNEL;
}

int CChannelManager::AREnable(Part part, VmsWindowHandle window, int flag) {
    if (!window) return VMS_BAD_ARGUMENT;
    std::shared_ptr<CVideoChannel> ch;
    // A part other than LIVE_PART is taken as the recorded one.
    if (part == LIVE_PART)
        ch = FindPlayChannel(window);
    else
        ch = FindRecordChannel(window);
    return ch ? ch->EnableAR(flag) : VMS_NO_CHANNEL;
}

// ---- stream-server voice talk ----------------------------------------------------------------

int CChannelManager::StartStreamServerTalk(const StreamServerTalkInfo* talk, int serverHandle,
                                           int* talkHandle) {
    if (!talk) return VMS_BAD_ARGUMENT;
    SSTalkRecord record;
    // An exact copy, as the asserts at the top guarantee; copying also avoids reading the caller's
    // struct through a pointer to another type.
    std::memcpy(&record, talk, sizeof record);
    std::shared_ptr<StreamServerTalk> t;
    // make_shared reports a lack of memory by throwing, and it is turned into the code that the
    // channels below return after new (std::nothrow) gave null.
    try {
        t = std::make_shared<StreamServerTalk>(GetServerLibrary(), *VMSCLIENT::GetDeviceSDKManager());
    } catch (const std::bad_alloc&) {
        return VMS_BAD_ARGUMENT;
    }
    int handle = 0;
    // Runs before the talk is listed: no list lock is held during the start, and a stop cannot
    // find a talk that is not running yet.
    const int rc = t->Start(record, serverHandle, &handle);
    if (rc != 0) {
        // The talk is in no list, so nothing else would end what a failed start left behind.
        t->Close();
        return rc;
    }
    if (!m_live.talks.Add(t)) {
        // The SDK's end came during the start: what it started goes again.
        t->Stop(handle);
        return VMS_NOT_INITIALISED;
    }
    // Given out once the talk is listed, so the host can stop it from the moment it has the
    // handle. A null talkHandle is accepted.
    if (talkHandle) *talkHandle = handle;
    return 0;
}

int CChannelManager::StopStreamServerTalk(int talkHandle) {
    auto talk = FindStreamServerTalk(talkHandle);
    // A talk the SDK's end is stopping has stopped once the end's stop of it is over.
    if (!talk) return m_live.talks.EndCloseAnswer(talkHandle, nullptr, kEndCloseWaitMs, VMS_BAD_ARGUMENT);
    // The talk stays listed while Stop runs, so CloseAllLive may take it meanwhile; the removal
    // then finds nothing, which is only logged. It is unlisted whatever Stop answers, and that
    // answer is returned.
    const int rc = talk->Stop(talkHandle);
    if (!RemoveStreamServerTalk(talk)) WriteSdkLog(kLogError, AcpText("释放流通道失败"));
    return rc;
}

// ---- recordings and windowless streams ------------------------------------------------------

namespace {
// Unlists the channel; false when it was not listed.
template <typename T>
bool RemoveChannel(ChannelList<T>& list, const std::shared_ptr<T>& ch) {
    // Search and erase share the lock, so of several callers with the same channel one gets true.
    // RecordStreamCtrl relies on this to close a stopped stream once.
    std::lock_guard<std::mutex> g(list.lock);
    for (auto it = list.items.begin(); it != list.items.end(); ++it) {
        if (*it != ch) continue;
        list.items.erase(it);
        return true;
    }
    return false;
}
}  // namespace

int CChannelManager::StartDownload(const DownloadRecord& record, const char* devDomainJson,
                                   int* downloadHandle) {
    // The texts are fixed arrays that may be full to the last byte, so their length is counted
    // within the field. A URL, a local path and a start time are required.
    if (strnlen(record.szURL, sizeof record.szURL) == 0 ||
        strnlen(record.szLocalPath, sizeof record.szLocalPath) == 0 ||
        strnlen(record.szStartTime, sizeof record.szStartTime) == 0)
        return VMS_BAD_ARGUMENT;
    std::shared_ptr<CPlayRecordChannel> ch(new (std::nothrow) CPlayRecordChannel());
    if (!ch) return VMS_BAD_ARGUMENT;
    const int rc = ch->StartDownload(downloadHandle, devDomainJson, record);
    // The channel is not listed yet, so a start that failed half way has to be cleared up here.
    if (rc != 0) {
        ch->CloseChannel();
        return rc;
    }
    // The SDK's end may have taken the lists during the start. CloseAllRecord has then missed this
    // channel, and without the close here its stream would outlive the end.
    if (!m_record.downloads.Add(ch)) {
        ch->CloseChannel();
        return VMS_NOT_INITIALISED;
    }
    return 0;
}

int CChannelManager::StopDownload(int downloadHandle, const char* endTime) {
    auto ch = FindPlayRecordChannel(downloadHandle);
    if (!ch) {
        // A download the SDK's end is closing (and drops, no file made) is found by none: the
        // answer, that the SDK is not running, comes once the end's close of it is over.
        return downloadHandle ? m_record.downloads.EndCloseAnswer(downloadHandle, nullptr, kEndCloseWaitMs,
                                                                  VMS_BAD_ARGUMENT, VMS_NOT_INITIALISED)
                              : VMS_BAD_ARGUMENT;
    }
    // Stopped first and unlisted afterwards, so the exception relay can find the channel until the
    // stop is over. It leaves the list whatever the result. If the end has taken it already, the
    // removal does nothing.
    const int rc = ch->StopDownload(downloadHandle, endTime);
    RemoveChannel(m_record.downloads, ch);
    return rc;
}

int CChannelManager::OpenRealTimeStream(const char* url, int* streamHandle, DecodedFrameCallback callback,
                                        void* user) {
    // These streams have no window, and their decoded frames go to the callback, so a null one is
    // refused.
    if (IsEmptyString(url) || !callback) return VMS_BAD_ARGUMENT;
    std::shared_ptr<CRealTimeStreamChannel> ch(new (std::nothrow) CRealTimeStreamChannel());
    if (!ch) return VMS_BAD_ARGUMENT;
    const int rc = ch->Open(url, streamHandle, callback, user);
    if (rc != 0) {
        ch->CloseChannel();
        return rc;
    }
    if (!m_live.realTime.Add(ch)) {
        ch->CloseChannel();
        return VMS_NOT_INITIALISED;
    }
    return 0;
}

int CChannelManager::CloseRealTimeStream(int streamHandle) {
    auto ch = FindRealTimeStreamChannel(streamHandle);
    // A stream the SDK's end is closing is closed once the end's close of it is over.
    if (!ch) return m_live.realTime.EndCloseAnswer(streamHandle, nullptr, kEndCloseWaitMs, VMS_BAD_ARGUMENT);
    // The stream is unlisted whatever its close answered. A removal that finds nothing means that
    // another close or the SDK's end was quicker; the caller still gets the result of its own
    // close.
    const int rc = ch->CloseRealTimeStream();
    if (!RemoveChannel(m_live.realTime, ch)) WriteSdkLog(kLogError, AcpText("释放流通道失败"));
    return rc;
}

int CChannelManager::OpenRecordStream(const char* url, int* streamHandle, DecodedFrameCallback callback,
                                      void* user) {
    if (IsEmptyString(url) || !callback) return VMS_BAD_ARGUMENT;
    std::shared_ptr<CRecordStreamChannel> ch(new (std::nothrow) CRecordStreamChannel());
    if (!ch) return VMS_BAD_ARGUMENT;
    const int rc = ch->Open(url, streamHandle, callback, user);
    if (rc != 0) {
        ch->CloseChannel();
        return rc;
    }
    // The handle can be looked up from here on; RecordStreamCtrl does not find it earlier.
    if (!m_record.recordStreams.Add(ch)) {
        ch->CloseChannel();
        return VMS_NOT_INITIALISED;
    }
    return 0;
}

int CChannelManager::RecordStreamCtrl(int streamHandle, int controlType, int value) {
    auto ch = FindRecordStreamChannel(streamHandle);
    // A stop of a stream the SDK's end is closing is done once the end's close of it is over.
    if (!ch && controlType != 2) return VMS_BAD_ARGUMENT;
    if (!ch) return m_record.recordStreams.EndCloseAnswer(streamHandle, nullptr, kEndCloseWaitMs, VMS_BAD_ARGUMENT);
    // Controls other than the stop leave the stream listed. A stop unlists and closes it even when
    // PlayCtrl fails, with VMS_TASK_BUSY as the one exception, and the tested removal lets just
    // one of two stops do the closing.
    const int rc = ch->PlayCtrl(controlType, nullptr, value);
    // A stop that found another still under way leaves the stream to that one.
    if (controlType == 2 && rc != VMS_TASK_BUSY && RemoveChannel(m_record.recordStreams, ch)) ch->CloseChannel();
    return rc;
}

// ---- servers -------------------------------------------------------------------------------

int CChannelManager::LoginStreamServer(int* serverHandle, const char* address, int port, const char* user,
                                       const char* password) {
    // Port 0 is let through here, while LoginVodServer refuses it; the other checks are the same.
    if (IsEmptyString(address) || port < 0 || IsEmptyString(user) || IsEmptyString(password))
        return VMS_BAD_ARGUMENT;
    const SSLoginRecord record = MakeLoginRecord(address, port, user, password);
    ServerLibrary& lib = GetServerLibrary();
    // An entry point of the server library can be null. The calls of this part test theirs first
    // and count a missing one as VMS_NOT_INITIALISED.
    const int rc = lib.SSLogin ? MapServerError(lib.SSLogin(serverHandle, &record)) : VMS_NOT_INITIALISED;
    if (rc == 0) return 0;
    // The mapped code goes to the log and the caller gets 1 for whatever the library refused.
    // LoginVodServer returns the mapped code itself.
    LogLoginFailure("登录SS流媒体服务失败,IP:", address, port, user, rc);
    return 1;
}

int CChannelManager::LoginVodServer(int* serverHandle, const char* address, int port, const char* user,
                                    const char* password) {
    if (IsEmptyString(address) || port <= 0 || IsEmptyString(user) || IsEmptyString(password))
        return VMS_BAD_ARGUMENT;
    const SSLoginRecord record = MakeLoginRecord(address, port, user, password);
    ServerLibrary& lib = GetServerLibrary();
    const int rc = lib.VODSLogin ? MapServerError(lib.VODSLogin(serverHandle, &record)) : VMS_NOT_INITIALISED;
    if (rc != 0) LogLoginFailure("登录VODS服务失败,IP:", address, port, user, rc);
    return rc;
}

int CChannelManager::LogoutStreamServer(int serverHandle) {
    ServerLibrary& lib = GetServerLibrary();
    // Handle 0 is passed on to the library here, whereas LogoutVodServer refuses it.
    const int rc = lib.SSLogout ? MapServerError(lib.SSLogout(serverHandle)) : VMS_NOT_INITIALISED;
    if (rc == 0) return 0;
    WriteSdkLog(kLogError, AcpText("注销SS流媒体服务失败,错误码:") + std::to_string(rc));
    return 1;
}

int CChannelManager::LogoutVodServer(int serverHandle) {
    if (serverHandle == 0) return VMS_BAD_ARGUMENT;
    ServerLibrary& lib = GetServerLibrary();
    const int rc = lib.VODSLogout ? MapServerError(lib.VODSLogout(serverHandle)) : VMS_NOT_INITIALISED;
    if (rc != 0) WriteSdkLog(kLogError, AcpText("注销VODS服务失败"));
    return rc;
}

int CChannelManager::GetRealVideoURLBySS(int serverHandle, const StreamServerURLRequest& request, char* url,
                                         int* urlLength) {
    if (!url || !urlLength) return VMS_BAD_ARGUMENT;
    // The caller's record without its last int.
    static_assert(sizeof(SSURLRequest) + sizeof(int32_t) == sizeof(StreamServerURLRequest));
    // The request has 276 bytes and the library's record is its first 272. TerminateTexts changes
    // the record, so it works on this copy and the caller's const request stays as it is.
    SSURLRequest query;
    std::memcpy(&query, &request, sizeof query);
    TerminateTexts(query);
    char work[kUrlBufferSize] = {};
    ServerLibrary& lib = GetServerLibrary();
    // Handle 0 asks for the URL straight from the device, without a stream server. It sets the
    // flag the library gets and picks the text of the failure line.
    const bool direct = serverHandle == 0;
    int rc = VMS_NOT_INITIALISED;
    if (lib.SSGetURL)
        rc = MapServerError(
            lib.SSGetURL(serverHandle, work, int(sizeof work), &query, direct ? 1 : 0, direct ? " " : ""));
    // The code is only logged and the caller gets 1; url and *urlLength keep their values.
    if (rc != 0) {
        WriteSdkLog(kLogError,
                    AcpText(direct ? "直连设备获取URL失败,错误码:" : "连接SS流媒体服务获取URL失败,错误码:") +
                        std::to_string(rc));
        return 1;
    }
    // *urlLength comes in as the buffer's size including the NUL and, on a refusal, goes out as
    // the URL's length without it, so the buffer needs one byte more than that. For a URL of 30
    // characters 30 is refused and 31 is enough. A success leaves *urlLength alone.
    const int length = int(strnlen(work, sizeof work - 1));
    // A length equal to the URL's leaves no room for its NUL: the caller is told the size.
    if (*urlLength <= length) {
        *urlLength = length;
        return VMS_BUFFER_TOO_SMALL;
    }
    std::memcpy(url, work, size_t(length) + 1);
    return 0;
}

int CChannelManager::GetRecordURLByVODSvr(int serverHandle, const VodServerURLRequest& request, char* url,
                                          int* urlLength) {
    // Makes a string of a field that may have no NUL, reading no further than the given size.
    const auto field = [](const char* text, size_t size) { return std::string(text, strnlen(text, size)); };
    const std::string file = field(request.szFileName, sizeof request.szFileName - 1);
    const std::string start = field(request.szStartTime, sizeof request.szStartTime);
    const std::string end = field(request.szEndTime, sizeof request.szEndTime);
    if (serverHandle == 0 || file.empty() || start.empty() || end.empty() || !url || !urlLength)
        return VMS_BAD_ARGUMENT;
    SdkDateTime t{};
    ParseDateTime(start.c_str(), &t);
    // The 16-bit fields are widened to the seven ints the library takes: "2024-03-05 08:09:10"
    // gives 2024, 3, 5, 8, 9, 10 and a fixed 0.
    const int startTime[7] = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, 0};
    ServerLibrary& lib = GetServerLibrary();
    int rc = VMS_NOT_INITIALISED;
    // The library writes straight into the caller's buffer and gets *urlLength by value, so here,
    // unlike in GetRealVideoURLBySS, the length is not updated for the caller.
    if (lib.VODSGetRecUrlbyFile)
        rc = MapServerError(lib.VODSGetRecUrlbyFile(serverHandle, file.c_str(), startTime, url, *urlLength,
                                                    request.iValue, ""));
    if (rc != 0) WriteSdkLog(kLogError, AcpText("通过VODS服务获取文件URL失败,错误码") + std::to_string(rc));
    return rc;
}

// ---- callbacks -----------------------------------------------------------------------------

void MediaCallbackStore::SetException(ExceptionEventNotifyCallback callback, void* user) {
    // Function and user data change together under the lock, so a relay does not pair a new
    // function with old data.
    std::lock_guard<std::mutex> g(m_lock);
    m_exception = {callback, user};
}
// Returns a copy to be called after the lock is released. A relay that fetched the old pair just
// before SetException may still call it afterwards, so the old user data has to stay valid until
// such calls are over.
MediaCallbackStore::Exception MediaCallbackStore::GetException() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_exception;
}
// Kept apart from the exception pair, so setting one leaves the other; one lock guards both.
void MediaCallbackStore::SetProgress(LocalPlayProgressCallback callback, void* user) {
    std::lock_guard<std::mutex> g(m_lock);
    m_progress = {callback, user};
}
MediaCallbackStore::Progress MediaCallbackStore::GetProgress() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_progress;
}

MediaCallbackStore& GetMediaCallbacks() {
    // When several threads arrive at the first use together, the language lets one build the store
    // and the others wait for it.
    static MediaCallbackStore* store = new MediaCallbackStore;  // outlives static destruction for late callers
    return *store;
}
