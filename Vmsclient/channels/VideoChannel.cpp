/*
 * Opens, drives and closes the decoder plug-in behind a video channel and relays the plug-in's
 * callbacks to the host. An open finds a function table by stream type and stores it with its
 * handle in m_sdk; commands borrow both through a PlayerUse, counted under m_plugLock so that a
 * close can wait for them. The relays run inside a CallbackScope, by which a stop recognises that
 * waiting would block on itself and leaves the plug-in's close to somebody else. m_callbackLock
 * guards the host's callbacks and is released before they are called. Stopping a recording ends
 * the server stream first, then the plug-in, then the audio port.
 */
#include "channels/VideoChannel.h"

#include "SdkLog.h"
#include "channels/ChannelLog.h"
#include "SdkUtil.h"
#include "VmsclientError.h"
#include "records/DBStorage.h"

#include "ZVServeSent.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace VMSCLIENT {

namespace {
// QueryARLabelInfoEx passes this to the plug-in as the buffer's capacity; with the item size
// below, the buffer is 32 * 4784 = 153088 bytes.
constexpr int kArLabelCount = 32;
constexpr int kArLabelSize = 4784;
// GetColor writes up to this many bytes through its out pointer, so a caller's buffer has to hold
// at least 512.
constexpr int kColourTextSize = 512;
// How long a host's stop waits for another stop of the same stream that is under way.
constexpr int kSecondStopWaitMs = 2000;
// The channel whose callback the thread is in, if any.
thread_local const CVideoChannel* t_callbackOf = nullptr;

}  // namespace

std::string WindowText(VmsWindowHandle window) {
    return std::to_string(reinterpret_cast<uintptr_t>(window));
}

// Ten stream types share the decoder registered under STREAM_MAKER_DECODE; any other value passes
// through unchanged. So 0x3400 is mapped while 0x3500 is looked up as itself, and -1 stays -1,
// which both open methods refuse.
int MapDisplayStreamType(int streamType) {
    switch (streamType) {
        case 0x2900:
        case 0x3000:
        case 0x3100:
        case 0x3200:
        case 0x3300:
        case 0x3400:
        case 0x3600:
        case 0x3700:
        case 0x3800:
        case 0x3900:
            return STREAM_MAKER_DECODE;
        default:
            return streamType;
    }
}

// Differs from the display mapping in one case: H.264 also goes to the STREAM_MAKER_DECODE table
// when pictures are handed to a callback instead of a window.
int MapCallbackStreamType(int streamType) {
    return streamType == STREAM_H264 ? STREAM_MAKER_DECODE : MapDisplayStreamType(streamType);
}

// Tested with the channel's unmapped stream type, so types that share a decoder can differ here:
// 0x2900 and 0x3000 map to the same table, but only the first reports its picture from
// OnFirstFrame.
bool FirstPictureOnBlock(int streamType) {
    switch (streamType) {
        case 0x400:
        case 0x2500:
        case 0x2700:
        case 0x2900:
        case 0x3100:
        case 0x3300:
            return true;
        default:
            return false;
    }
}

// Key and ordinary video packets both become stream data. A kind not listed gives 0, which callers
// can tell from the three data types.
int PacketDataType(int kind) {
    switch (kind) {
        case SS_KIND_HEADER:
            return VPLUG_DATA_HEADER;
        case SS_KIND_KEY_VIDEO:
        case SS_KIND_VIDEO:
            return VPLUG_DATA_STREAM;
        case SS_KIND_AUDIO:
            return VPLUG_DATA_AUDIO;
        default:
            return 0;
    }
}

// A positive speed is a multiplier and a negative one a divisor: 4 is four times as fast, -4 a
// quarter. Steps double or halve between -16 and 16, and at either end the call returns
// CHANNEL_SPEED_LIMIT with *next left as it was.
int NextSpeedStep(int speed, bool fast, int* next) {
    if (fast) {
        if (speed >= 16) return CHANNEL_SPEED_LIMIT;
        if (speed > 0) {
            speed *= 2;
        } else {
            // Going faster from a slow speed halves the divisor: -8 gives -4, and -2 gives -1,
            // which is turned into 1 because normal speed is stored as 1.
            speed /= 2;
            if (speed == -1 || speed == 0) speed = 1;
        }
    } else {
        if (speed <= -16) return CHANNEL_SPEED_LIMIT;
        // Normal speed is rewritten as -1 so that the doubling below yields -2; halving 1 would
        // give 0.
        if (speed == 1) speed = -1;
        if (speed > 0)
            speed /= 2;
        else
            speed *= 2;
    }
    *next = speed;
    return 0;
}

CVideoChannel::CVideoChannel(ServerLibrary& lib) : m_lib(lib) {}

// Picks the table by mapped stream type, opens a player on the window and publishes table and
// handle together. Without a window or an OpenPlay entry nothing is opened, and the handle already
// in m_sdk decides the result.
bool CVideoChannel::OpenDecoderForDisplay(int mode) {
    const int mapped = MapDisplayStreamType(m_streamType);
    if (mapped == -1) return false;
    const DEVICE_SDK_INTERFACE* table = GetDeviceSDKManager()->FindByStreamType(mapped);
    if (!table) {
        LogText(kLogError, "查找不到解码库:", std::to_string(m_streamType));
        return false;
    }
    LogText(kLogInfo, "SetDecordInterfaceForDisplay设置解码库:", std::to_string(m_streamType));
    const bool opens = m_window && table->OpenPlay;
    DrawTarget* target = nullptr;
    // The relay goes into the open options only if a draw callback is set by this moment. The
    // target is taken under m_plugLock, as TakeDrawTarget requires.
    if (opens && m_draw) {
        std::lock_guard<std::mutex> g(m_plugLock);
        target = TakeDrawTarget();
    }
    VplugOpenOptions options{target ? &CVideoChannel::DrawRelay : nullptr, target,
                             mode == 1 ? VPLUG_MODE_RECORD : VPLUG_MODE_LIVE};
    // Called with m_plugLock free: a command issued from a plug-in callback during the open takes
    // that lock and would otherwise block.
    const VplugHandle handle = opens ? table->OpenPlay(m_window, &options) : m_sdk.handle;
    {
        // Table and handle change under one hold of the lock, so a PlayerUse never copies a new
        // table with an old handle.
        std::lock_guard<std::mutex> g(m_plugLock);
        m_sdk.table = table;
        m_sdk.handle = handle;
        if (handle != VPLUG_INVALID_HANDLE) m_sdk.window = m_window;
        if (target && handle != VPLUG_INVALID_HANDLE) {
            m_openTarget = target;
        } else if (target) {
            // No player came of this open, so the target is switched off, which drops a late draw,
            // and then offered for reuse.
            target->on = false;
            target->held = false;
        }
    }
    if (handle != VPLUG_INVALID_HANDLE) {
        m_decoderOpen = true;
        return true;
    }
    LogText(kLogError, "打开设备SDK流失败");
    return false;
}

// Opens the plug-in without a window and registers the given function directly with it. If the
// plug-in opens but refuses the callback, the result is false while the handle stays in m_sdk, so
// closing it falls to a later ClosePlugin.
bool CVideoChannel::OpenDecoderForCallback(DecodedFrameCallback callback, void* user) {
    const int mapped = MapCallbackStreamType(m_streamType);
    if (mapped == -1) return false;
    const DEVICE_SDK_INTERFACE* table = GetDeviceSDKManager()->FindByStreamType(mapped);
    if (!table) {
        LogText(kLogError, "查找不到解码库:", std::to_string(m_streamType));
        return false;
    }
    {
        const VplugHandle handle = table->OpenDecode ? table->OpenDecode() : m_sdk.handle;
        std::lock_guard<std::mutex> g(m_plugLock);
        m_sdk.table = table;
        m_sdk.handle = handle;
    }
    if (m_sdk.handle == VPLUG_INVALID_HANDLE) {
        LogText(kLogError, "打开设备SDK流失败");
        return false;
    }
    if (!table->SetDecodeCallback || table->SetDecodeCallback(m_sdk.handle, callback, user) == 0) {
        LogText(kLogError, "打开设备SDK流失败");
        return false;
    }
    m_decoderOpen = true;
    return true;
}

// The function and its user pointer are replaced together, so DecodedRelay cannot pair a new
// function with an old pointer. A relay that copied the old pair just before may still call it
// after this returns.
void CVideoChannel::SetDecodedCallback(DecodedFrameCallback callback, void* user) {
    std::lock_guard<std::mutex> g(m_callbackLock);
    m_decodedCallback = callback;
    m_decodedUser = user;
}

// Registered with the channel as its user pointer. It copies the host's pair under m_callbackLock
// and calls it after the release, so the host may set another callback from inside its own.
void CVideoChannel::DecodedRelay(int port, const char* frame, int size, const void* frameInfo, const int* pictureTime,
                                 void* user, int reserved) {
    auto* self = static_cast<CVideoChannel*>(user);
    if (!self) return;
    const CallbackScope scope(self);
    DecodedFrameCallback callback;
    void* callbackUser;
    {
        std::lock_guard<std::mutex> g(self->m_callbackLock);
        callback = self->m_decodedCallback;
        callbackUser = self->m_decodedUser;
    }
    if (callback) callback(port, frame, size, frameInfo, pictureTime, callbackUser, reserved);
}

// Tells the host about the first picture once per play; ResetFirstPicture arms it again. With no
// callback registered the picture is marked untold, and SetImageFrameNotify delivers it when one
// arrives.
void CVideoChannel::NotifyFirstPicture(bool log) {
    ImageFrameNotifyCallback callback;
    void* user;
    {
        // The flags and the callback are decided together, so that a registration at the same
        // moment either finds the picture untold and tells it, or is the callback told here.
        std::lock_guard<std::mutex> g(m_callbackLock);
        // Callers test this flag without the lock, so two threads can both get this far; the
        // second one leaves here.
        if (m_firstPictureDone.load()) return;
        m_firstPictureDone = true;
        callback = m_firstPicture;
        user = m_firstPictureUser;
        m_firstPictureUntold = callback == nullptr;
    }
    if (!callback) return;
    callback(0, user);
    if (log) LogText(kLogInfo, "回调第一帧成功");
}

// Arms the notice for the next picture. StopRecordedStream passes false, so the host's callback
// survives a stop and is told again when the channel plays anew.
void CVideoChannel::ResetFirstPicture(bool dropCallback) {
    std::lock_guard<std::mutex> g(m_callbackLock);
    if (dropCallback) {
        m_firstPicture = nullptr;
        m_firstPictureUser = nullptr;
    }
    m_firstPictureDone = false;
    m_firstPictureUntold = false;
}

// The flag is read first without the lock, which keeps the call cheap for every frame after the
// first.
void CVideoChannel::OnFirstFrame() {
    if (FirstPictureOnBlock(m_streamType) && !m_firstPictureDone.load()) NotifyFirstPicture(true);
}

// Reports the first picture from the plug-in's frame data. The first two ints of frameInfo are
// taken as the dimensions, so it must hold at least two. A frame with either of them 0 does not
// count: after 1920 and 0, a frame with 1920 and 1080 is the one that notifies.
void CVideoChannel::FirstPictureDetector(int, const char*, int, const void* frameInfo, void* user, int) {
    auto* self = static_cast<CVideoChannel*>(user);
    if (!self || !frameInfo || self->m_firstPictureDone.load()) return;
    const CallbackScope scope(self);
    int size[2];
    std::memcpy(size, frameInfo, sizeof size);
    if (size[0] != 0 && size[1] != 0) self->NotifyFirstPicture(false);
}

// The caller must hold m_plugLock. The first target that no player holds is reused; otherwise a
// new one joins the list. The list keeps plain pointers, since NewDrawTarget's process-wide store
// owns the objects.
CVideoChannel::DrawTarget* CVideoChannel::TakeDrawTarget() {
    DrawTarget* target = nullptr;
    for (DrawTarget* t : m_drawTargets)
        if (!t->held) {
            target = t;
            break;
        }
    if (!target) {
        target = NewDrawTarget(*this);
        m_drawTargets.push_back(target);
    }
    target->held = true;
    target->on = true;
    return target;
}

// Called after the plug-in's Close has returned. Freed earlier, the target could be taken and
// switched on for a new player while the old one still draws through it.
void CVideoChannel::FreeDrawTarget(DrawTarget* target) {
    if (!target) return;
    std::lock_guard<std::mutex> g(m_plugLock);
    target->held = false;
}

CVideoChannel::DrawTarget* CVideoChannel::NewDrawTarget(CVideoChannel& channel) {
    // Kept for the process: a plug-in may still hold one after its channel went.
    static std::mutex lock;
    static auto* targets = new std::vector<std::unique_ptr<DrawTarget>>;
    auto target = std::make_unique<DrawTarget>();
    // The weak pointer lets DrawRelay notice that the channel is gone. A channel without a shared
    // owner has none to give, so its plain address is kept instead, and the target's on flag is
    // what stops its draws.
    target->channel = channel.weak_from_this();
    if (target->channel.expired()) target->unshared = &channel;
    // m_plugLock belongs to one channel, while this list is shared by all of them, so it needs a
    // lock of its own.
    std::lock_guard<std::mutex> g(lock);
    targets->push_back(std::move(target));
    return targets->back().get();
}

void CVideoChannel::DrawRelay(void* window, void* dc, void* user) {
    auto* target = static_cast<DrawTarget*>(user);
    if (!target || !target->on.load()) return;
    // Holding the shared pointer keeps the channel alive through the host's draw. For a shared
    // channel that has already gone, both this and unshared are null and the draw is dropped.
    const std::shared_ptr<CVideoChannel> shared = target->channel.lock();
    CVideoChannel* self = shared ? shared.get() : target->unshared;
    if (!self) return;
    const CallbackScope scope(self);
    if (const DrawCallback draw = self->m_draw.load())
        draw(static_cast<VmsWindowHandle>(window), dc, self->m_drawUser.load());
}

// Copies the host's pair under the lock and calls it after the release. The plug-in's first
// argument is not passed on; the host receives 0 in its place.
void CVideoChannel::ARLabelRelay(intptr_t, intptr_t value1, intptr_t value2, const void* label, void* user) {
    auto* self = static_cast<CVideoChannel*>(user);
    if (!self) return;
    const CallbackScope scope(self);
    ARLabelCallback callback;
    void* windowUser;
    {
        std::lock_guard<std::mutex> g(self->m_callbackLock);
        callback = self->m_arLabel;
        windowUser = self->m_arLabelUser;
    }
    if (callback) callback(0, value1, value2, label, windowUser);
}

// Follows the same pattern as ARLabelRelay, again with 0 in place of the plug-in's first argument.
void CVideoChannel::ARParamRelay(intptr_t, const char* param, void* user) {
    auto* self = static_cast<CVideoChannel*>(user);
    if (!self) return;
    const CallbackScope scope(self);
    ARParamCallback callback;
    void* windowUser;
    {
        std::lock_guard<std::mutex> g(self->m_callbackLock);
        callback = self->m_arParam;
        windowUser = self->m_arParamUser;
    }
    if (callback) callback(0, param, windowUser);
}

// Registering after the first picture was decoded calls the host at once, on the registering
// thread and outside the lock. A null callback leaves the untold mark standing, so a later
// registration still gets the notice.
void CVideoChannel::SetImageFrameNotify(ImageFrameNotifyCallback callback, void* user) {
    {
        std::lock_guard<std::mutex> g(m_callbackLock);
        m_firstPicture = callback;
        m_firstPictureUser = user;
        // The caller can only ask once the play returned; a picture decoded before is told now.
        if (!callback || !m_firstPictureUntold) return;
        m_firstPictureUntold = false;
    }
    callback(0, user);
}

void CVideoChannel::SetARLabelCallBack(ARLabelCallback callback, void* user) {
    std::lock_guard<std::mutex> g(m_callbackLock);
    m_arLabel = callback;
    m_arLabelUser = user;
}

void CVideoChannel::SetARParamCallBack(ARParamCallback callback, void* user) {
    std::lock_guard<std::mutex> g(m_callbackLock);
    m_arParam = callback;
    m_arParamUser = user;
}

// Returns true if a plug-in was open, even when its close is only handed on, and false if there
// was none. The handle is taken off under the lock, so two calls cannot both close it. The close
// then runs here, in the last PlayerUse to end, or in the callback that waits for this thread.
bool CVideoChannel::ClosePlugin() {
    const DEVICE_SDK_INTERFACE* table = nullptr;
    VplugHandle handle = VPLUG_INVALID_HANDLE;
    DrawTarget* target = nullptr;
    {
        // Taken off first: a command that reads the channel from now on leaves the plug-in alone.
        std::unique_lock<std::mutex> g(m_plugLock);
        const bool open = m_sdk.HasHandle();
        if (open) {
            table = m_sdk.table;
            handle = m_sdk.handle;
            m_sdk.handle = VPLUG_INVALID_HANDLE;
            m_sdk.window = nullptr;
            // A draw the player still makes (its close may be left to a call under way) is dropped.
            target = m_openTarget;
            m_openTarget = nullptr;
            if (target) target->on = false;
        }
        // Then the commands that took the player before are let out (and with them a close left to
        // the last of them): the handle and its table are theirs until they are. A command stuck in
        // the plug-in past the bound, or one this callback's thread may be holding up, gets the close
        // left to it.
        // A callback of this channel's that waits for this thread (the host's window procedure
        // handling what it sent stops the stream) may be inside the plug-in's call, which holds
        // what the close waits for: the close is left to that callback.
        unsigned long blocked = 0;
        // The id filled in here is stored with the close; CloseLeftToCallback compares it with its
        // own thread's id to find the entries meant for it.
        if (open && t_callbackOf != this && CallbackWaitsOnThisThread(this, &blocked)) {
            PlayerState later;
            later.table = table;
            later.handle = handle;
            later.drawTarget = target;
            m_closeAfterCallback.emplace_back(blocked, later);
            m_closeLeftToCallback = true;
            return true;
        }
        if (!InSdkCallbackOrItsSend() &&
            !m_playerFree.wait_until(g, PlayerCallWaitUntil(kPlayerCallWaitMs), [this] { return m_playerUses == 0; }))
            LogText(kLogError, "player call still in the plug-in, the close is left to it: window ", WindowText(m_window));
        // The uses still counted are those the wait gave up on, or did not wait for from inside a
        // callback. The table and handle they copied must stay valid, so the last of them makes
        // the close in its destructor.
        if (open && m_playerUses > 0) {
            PlayerState later;
            later.table = table;
            later.handle = handle;
            later.drawTarget = target;
            m_closeAfterUses.push_back(later);
            return true;
        }
        // Tested only after the wait, so a call that finds nothing to close still lets running
        // commands out first, within the same bound.
        if (!open) return false;
    }
    // Runs with m_plugLock released, because a callback still inside the plug-in may issue a
    // command that needs the lock.
    if (table->Close) table->Close(handle);
    FreeDrawTarget(target);
    return true;
}

// ClosePlugin takes away the handle but leaves the table; this removes the table too, so that
// later uses find neither.
void CVideoChannel::DropPlugin() {
    std::lock_guard<std::mutex> g(m_plugLock);
    m_sdk.table = nullptr;
}

// Counts the use and copies stream, table, handle and end flag under one hold of the lock, so they
// belong together and the handle stays open while the use lives. Keep the use short and end it
// before calling the host: a stop asked elsewhere meanwhile waits for it.
CVideoChannel::PlayerUse::PlayerUse(CVideoChannel& channel) : m_channel(channel) {
    std::lock_guard<std::mutex> g(channel.m_plugLock);
    ++channel.m_playerUses;
    stream = channel.m_stream.load();
    table = channel.m_sdk.table;
    handle = channel.m_sdk.handle;
    endClosed = channel.m_endClosed;
}

CVideoChannel::PlayerUse::~PlayerUse() {
    std::unique_lock<std::mutex> g(m_channel.m_plugLock);
    // The last use out closes what a callback took off meanwhile, still counted: a close or the
    // SDK's end waits for that too.
    while (m_channel.m_playerUses == 1 && !m_channel.m_closeAfterUses.empty()) {
        // Closes can be queued while the lock is released below, hence the loop. If another use
        // has begun by then, the count is above 1 and the closing passes to that one.
        std::vector<PlayerState> close;
        close.swap(m_channel.m_closeAfterUses);
        // Close must not run under m_plugLock. This use stays counted meanwhile, so a waiting
        // ClosePlugin does not see zero before the player is really closed.
        g.unlock();
        for (const PlayerState& p : close)
            if (p.table->Close) p.table->Close(p.handle);
        g.lock();
        for (const PlayerState& p : close)
            if (p.drawTarget) p.drawTarget->held = false;
    }
    if (--m_channel.m_playerUses == 0) m_channel.m_playerFree.notify_all();
}

// Head of this thread's chain of scopes, linked through m_outer. Being per thread, it needs no
// lock.
thread_local const CVideoChannel::CallbackScope* CVideoChannel::CallbackScope::s_innermost = nullptr;

// Marks the thread as being in this channel's callback and remembers the previous mark, since one
// callback can run inside another. m_keep holds a shared channel alive until the scope ends; for a
// channel without a shared owner it is null.
CVideoChannel::CallbackScope::CallbackScope(const CVideoChannel* channel)
    : m_keep(channel->weak_from_this().lock()),
      m_mark(channel),
      m_channel(channel),
      m_previous(t_callbackOf),
      m_outer(s_innermost) {
    t_callbackOf = channel;
    s_innermost = this;
}

// Restores the outer marks, then makes a close that was left to this callback. Only the outermost
// scope of the channel on this thread does so: with scopes A, B, A, the inner A finds the outer
// one and leaves the close to it. m_keep is destroyed after this body, so the channel is still
// there for the close.
CVideoChannel::CallbackScope::~CallbackScope() {
    t_callbackOf = m_previous;
    s_innermost = m_outer;
    if (!m_channel->m_closeLeftToCallback.load()) return;
    for (const CallbackScope* s = m_outer; s; s = s->m_outer)
        if (s->m_channel == m_channel) return;
    m_channel->CloseLeftToCallback();
}

// Takes the closes stored for this thread and leaves the others. With entries for threads 7 and 9,
// thread 7 closes its own and the flag stays set; thread 9 then empties the list and clears it.
void CVideoChannel::CloseLeftToCallback() const {
    std::vector<PlayerState> close;
    {
        std::lock_guard<std::mutex> g(m_plugLock);
        const unsigned long self = SystemThreadId();
        for (auto at = m_closeAfterCallback.begin(); at != m_closeAfterCallback.end();) {
            if (at->first == self) {
                close.push_back(at->second);
                at = m_closeAfterCallback.erase(at);
            } else {
                ++at;
            }
        }
        if (m_closeAfterCallback.empty())
            m_closeLeftToCallback = false;
    }
    for (const PlayerState& p : close)
        if (p.table->Close) p.table->Close(p.handle);
    // The targets become reusable only now, after Close has returned for each player.
    std::lock_guard<std::mutex> g(m_plugLock);
    for (const PlayerState& p : close)
        if (p.drawTarget) p.drawTarget->held = false;
}

// Covers two cases: the thread is itself in this channel's callback, or such a callback elsewhere
// is waiting for this thread. In both, waiting for the stream to end would block for good.
bool CVideoChannel::InOwnCallback() const {
    return t_callbackOf == this || CallbackWaitsOnThisThread(this);
}

thread_local const CVideoChannel::ClosingMark* CVideoChannel::ClosingMark::s_innermost = nullptr;

// Raises the flag for other threads and links the mark into this thread's chain, which lets a
// nested stop recognise its own. Marks must end in reverse order of creation, as local objects do.
CVideoChannel::ClosingMark::ClosingMark(std::atomic<bool>& closing) : m_closing(closing), m_outer(s_innermost) {
    m_closing = true;
    s_innermost = this;
}

CVideoChannel::ClosingMark::~ClosingMark() {
    s_innermost = m_outer;
    m_closing = false;
}

// m_closing is a reference, so comparing addresses asks whether a mark was made for the very same
// flag, not whether two flags have equal values.
bool CVideoChannel::ClosingMark::OnThisThread(const std::atomic<bool>& closing) {
    for (const ClosingMark* m = s_innermost; m; m = m->m_outer)
        if (&m->m_closing == &closing) return true;
    return false;
}

// True means that g holds the lock; false means that the caller must leave the stream alone. g
// must come in unlocked, as try_lock throws on a lock it already owns.
bool CVideoChannel::LockForStop(std::unique_lock<std::mutex>& g, const std::atomic<bool>& closing) const {
    // This thread's own stop under way holds the lock and ends the stream: nothing to wait for.
    if (ClosingMark::OnThisThread(closing)) return false;
    if (InOwnCallback()) return LockForClose(g, closing);
    // Any other holder (a play, a control) is out within moments; a stop under way may wait for a
    // callback that waits for this thread.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSecondStopWaitMs);
    while (!g.try_lock()) {
        // Both conditions are needed to give up. A holder that is not closing is waited for
        // without limit, while a stop under way is waited for until 2000 ms after entry.
        if (closing.load() && std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Outside a callback this waits until it has the lock, with no time limit. Inside one it returns
// false as soon as a stop is under way, because that stop waits for the callback to return.
bool CVideoChannel::LockForClose(std::unique_lock<std::mutex>& g, const std::atomic<bool>& closing) const {
    if (ClosingMark::OnThisThread(closing)) return false;
    if (!InOwnCallback()) {
        // A stop under way may wait for a callback that the host forwards to this very thread with
        // SendMessage: what is sent here is served meanwhile, so that the stop ends.
        while (!g.try_lock()) {
            ZVServeSentMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The holder may be a stop waiting for this callback's stream to return; any other holder is
    // out within moments and waits for nothing of this thread.
    while (!g.try_lock()) {
        if (closing.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int CVideoChannel::Speed() const {
    std::lock_guard<std::mutex> g(m_plugLock);
    return m_speed;
}

void CVideoChannel::SetSpeed(int speed) {
    std::lock_guard<std::mutex> g(m_plugLock);
    m_speed = speed;
}

// PlayerUse copies the flag, and PlayCtrl then answers VMS_NOT_INITIALISED to commands other than
// the stop.
void CVideoChannel::MarkEndClosed() {
    std::lock_guard<std::mutex> g(m_plugLock);
    m_endClosed = true;
}

// Creates the picture's directory, then asks the plug-in for a snapshot. The path needs a
// separator: C:\shots\a.bmp creates C:\shots, while a bare a.bmp, an empty or a null path is
// refused before the player is touched.
int CVideoChannel::Capture(const char* path) {
    const std::string text = path ? path : "";
    size_t cut = text.rfind('\\');
    if (cut == std::string::npos) cut = text.rfind('/');
    if (text.empty() || cut == std::string::npos ||
        MakeDirectories(text.substr(0, cut).c_str()) != 0) {
        WriteSdkLog(kLogError, AcpText("抓图操作失败,路径异常:") + text);
        return VMS_BAD_ARGUMENT;
    }
    const PlayerUse plug(*this);
    // The plug-in's functions report success as nonzero, whereas this method returns 0 for it.
    if (plug.Plug() && plug.table->Snapshot && plug.table->Snapshot(plug.handle, path) != 0) {
        WriteSdkLog(kLogInfo, AcpText("抓图成功:") + text);
        return 0;
    }
    WriteSdkLog(kLogError, AcpText("抓图操作失败:") + text);
    return VMS_SNAPSHOT_FAILED;
}

// The source pointer is cast without a check, so the caller must pass a VplugRect. Returns 0 on
// success and 1 otherwise.
int CVideoChannel::SetDisplayRegion(int region, void* source, VmsWindowHandle destination, int enable) {
    const PlayerUse plug(*this);
    if (plug.Plug() && plug.table->SetDisplayRegion &&
        plug.table->SetDisplayRegion(plug.handle, region, static_cast<VplugRect*>(source), destination,
                                     enable) != 0)
        return 0;
    return 1;
}

// Passes on the plug-in's own result. Without a player or this entry it returns 0 and leaves width
// and height untouched.
int CVideoChannel::GetPictureSize(int* width, int* height) {
    const PlayerUse plug(*this);
    if (!plug.Plug() || !plug.table->GetPictureSize) return 0;
    return plug.table->GetPictureSize(plug.handle, width, height);
}

int CVideoChannel::RefreshPlay(int region) {
    const PlayerUse plug(*this);
    if (!plug.Plug() || !plug.table->RefreshPlay) return 0;
    return plug.table->RefreshPlay(plug.handle, region);
}

int CVideoChannel::Redraw() {
    const PlayerUse plug(*this);
    if (plug.Plug() && plug.table->Redraw) plug.table->Redraw(plug.handle);
    return 0;
}

// Applies the colours to the player first and stores them only if it accepted them. The stored
// text holds the host's unscaled values, such as 50_50_50_50. A store that does not happen, for
// instance because the database is closed, does not change the result.
int CVideoChannel::SetColor(const NodeRecord& node, int region, int brightness, int contrast, int saturation,
                            int hue, int store, const char* userName) {
    if (node.iPlatformID < 1 || node.iDeviceID < 1 || node.iChannelID < 1) return VMS_BAD_ARGUMENT;
    // Converts from a scale of 100 to one of 128, cutting off the fraction: 50 becomes 64, and 33
    // becomes 42.
    auto scale = [](int v) { return v * 128 / 100; };
    {
        // The use ends with this block, so a close does not have to wait for the database work
        // below.
        const PlayerUse plug(*this);
        if (!plug.Plug() || !plug.table->SetColor ||
            plug.table->SetColor(plug.handle, region, scale(brightness), scale(contrast), scale(saturation),
                                  scale(hue)) == 0)
            return CHANNEL_COLOUR_FAILED;
    }
    char text[kColourTextSize];
    std::snprintf(text, sizeof text, "%d_%d_%d_%d", brightness, contrast, saturation, hue);
    CDBStorage* db = GetDBStorage();
    if (store && db->IsOpen()) {
        const char* user = userName ? userName : "";
        const int count =
            db->CountPictureQuality(user, node.iPlatformID, node.iDomainID, node.iDeviceID, node.iChannelID);
        // No row yet means an insert and exactly one an update; for any other count the table is
        // left as it is.
        if (count == 0)
            db->InsertPictureQuality(user, node.iPlatformID, node.iDomainID, node.iDeviceID, node.iChannelID, text);
        else if (count == 1)
            db->UpdatePictureQuality(text, user, node.iPlatformID, node.iDomainID, node.iDeviceID, node.iChannelID);
    }
    return 0;
}

// With fromDatabase set, a single stored row answers the call without the player. With no row, or
// without the flag, the live values are read from the plug-in.
int CVideoChannel::GetColor(const char* userName, const NodeRecord& node, int region, int fromDatabase, char* out) {
    if (node.iPlatformID < 1 || node.iDeviceID < 1 || node.iChannelID < 1) return VMS_BAD_ARGUMENT;
    const char* user = userName ? userName : "";
    if (fromDatabase) {
        CDBStorage* db = GetDBStorage();
        const int count =
            db->CountPictureQuality(user, node.iPlatformID, node.iDomainID, node.iDeviceID, node.iChannelID);
        if (count == 1) {
            if (db->IsOpen() && out)
                db->SelectPictureParameter(user, node.iPlatformID, node.iDomainID, node.iDeviceID,
                                           node.iChannelID, out, kColourTextSize);
            return 0;
        }
        if (count != 0) return 0;
    }
    const PlayerUse plug(*this);
    if (!plug.table) return CHANNEL_COLOUR_FAILED;
    int v[4] = {};
    if (!plug.Plug() || !plug.table->GetColor ||
        plug.table->GetColor(plug.handle, region, &v[0], &v[1], &v[2], &v[3]) == 0)
        return CHANNEL_COLOUR_FAILED;
    // Scales back from 128 to 100, again cutting off the fraction, so a live reading can be one
    // lower than what was set: 33 was sent as 42 and reads back as 32.
    if (out)
        std::snprintf(out, kColourTextSize, "%d_%d_%d_%d", v[0] * 100 / 128, v[1] * 100 / 128, v[2] * 100 / 128,
                      v[3] * 100 / 128);
    return 0;
}

// Sends the command and its two parameters as three consecutive ints. When the library has no
// VODSPlayCtrl entry, the result is VMS_NOT_INITIALISED.
int CVideoChannel::SendServerCommand(int command, int parameter1, int parameter2) {
    const int record[3] = {command, parameter1, parameter2};
    int rc = m_lib.VODSPlayCtrl ? MapServerError(m_lib.VODSPlayCtrl(m_stream.load(), record)) : VMS_NOT_INITIALISED;
    const std::string text = std::to_string(command);
    const std::string p1 = std::to_string(parameter1);
    const std::string p2 = std::to_string(parameter2);
    if (rc == 0)
        WriteSdkLog(kLogInfo, AcpText("发送指令:") + text + AcpText("至VODS服务成功,参数1:,") + p1 +
                                  AcpText("参数2:,") + p2);
    else
        WriteSdkLog(kLogError, AcpText("发送指令:") + text + AcpText("至VODS服务失败,参数1:,") + p1 +
                                   AcpText("参数2:,") + p2 + AcpText("错误码:") + std::to_string(rc));
    return rc;
}

// Takes the next speed under m_plugLock, then moves the player through the caller's PlayerUse. The
// new speed stays stored even if the plug-in refuses the step. *speed is written only on success.
int CVideoChannel::SpeedStep(bool fast, const PlayerState& state, int* speed) {
    int next;
    {
        std::lock_guard<std::mutex> g(m_plugLock);
        next = m_speed;
        if (NextSpeedStep(m_speed, fast, &next) != 0) return CHANNEL_SPEED_LIMIT;
        m_speed = next;
    }
    const int m = std::abs(next);
    const bool plug = state.Plug();
    const DEVICE_SDK_INTERFACE* t = state.table;
    // Back at normal speed the player gets Pause with 0, the call PlayCtrl uses to resume. Going
    // slower from 2 ends up here, while going slower from 4 calls Slow.
    if (m == 1) {
        if (plug && t->Pause) t->Pause(state.handle, 0);
    } else if (fast) {
        if (plug && t->Fast) t->Fast(state.handle);
    } else if (plug && t->Slow && t->Slow(state.handle) != 0) {
        LogText(kLogInfo, "慢进成功");
    } else {
        LogText(kLogError, "慢进失败");
    }
    *speed = next;
    return 0;
}

// PlayCtrl calls this with m_mutex held. A stream of 0 means nothing is open, so a repeated stop
// returns 0. The teardown goes on even if the server refuses the close, and the server's result is
// what the caller gets.
int CVideoChannel::StopRecordedStream() {
    const int stream = m_stream.load();
    if (!stream) return 0;
    // A stop or open from the stream's own callback meanwhile does not wait for this one, which
    // waits for that callback.
    const ClosingMark closing(m_closingStream);
    if (m_sdk.HasHandle() && m_sdk.table->MarkClosing) m_sdk.table->MarkClosing(m_sdk.handle);
    // Comes before ClosePlugin: this call waits for the stream's callback, so the player is closed
    // after the packets have stopped.
    int rc = m_lib.VODSClose ? MapServerError(m_lib.VODSClose(stream)) : VMS_NOT_INITIALISED;
    if (rc != 0) LogText(kLogError, "停止向VODS服务取原始码流失败,错误码:", std::to_string(rc));
    if (!ClosePlugin()) LogText(kLogError, "关闭SDK库解码显示操作失败");
    ResetFirstPicture(false);
    DropPlugin();
    m_decoderOpen = false;
    m_stream = 0;
    m_lastPacketTime = 0;
    CAudioSDK audio;
    {
        // Taken off the channel first: a volume change from now on leaves the port alone.
        std::lock_guard<std::mutex> g(m_plugLock);
        audio.table = m_AudioSDK.table;
        audio.port = m_AudioSDK.port;
        if (m_AudioSDK.port > 0) m_AudioSDK.port = 0;
        m_AudioSDK.table = nullptr;
    }
    // Works on the local copy without the lock, stopping the port before it is freed.
    if (audio.table && audio.port > 0) {
        if (audio.table->Stop) audio.table->Stop(audio.port);
        if (audio.table->FreePort) audio.table->FreePort(audio.port);
    }
    m_audioOutput = false;
    m_streamType = 0;
    m_audioCodec = 0;
    return rc;
}

// Applies a command to the player and then sends it to the server. Command 2, the stop, is handled
// apart: it needs m_mutex, and a PlayerUse held here would make ClosePlugin wait for its own
// caller. An unknown command returns 1 and sends nothing.
int CVideoChannel::PlayCtrl(int command, void*, int value) {
    if (command == 2) {
        if (!m_stream.load()) return 0;
        std::unique_lock<std::mutex> g(m_mutex, std::defer_lock);
        // From the stream's own callback while another stop ends that stream: it has ended once this
        // callback returns. From another thread while that stop still waits: busy.
        if (!LockForStop(g, m_closingStream)) return InOwnCallback() ? 0 : VMS_TASK_BUSY;
        const int rc = StopRecordedStream();
        // The next play on this channel then counts its speed steps from normal.
        SetSpeed(1);
        return rc;
    }
    // The player's part first, under one use of it (a close between two reads would leave a
    // handle without its table); then the server's part, with the player let go.
    int next = 1;
    {
        const PlayerUse state(*this);
        if (state.endClosed) return VMS_NOT_INITIALISED;
        if (!state.stream) return 0;
        const bool plug = state.Plug();
        const DEVICE_SDK_INTERFACE* t = state.table;
        const VplugHandle h = state.handle;
        switch (command) {
            case 1:
                // A refusal by the player is only logged; the server still gets the command.
                if (!plug || !t->Pause || t->Pause(h, 0) == 0) LogText(kLogError, "设置解码库录像恢复播放失败");
                break;
            case 4:
                if (!plug || !t->Pause || t->Pause(h, 1) == 0) LogText(kLogError, "设置解码库录像暂停播放失败");
                break;
            case 8:
            case 128:
                // At the limit the call ends here, so neither the player nor the server is asked
                // for another step.
                if (SpeedStep(command == 8, state, &next) != 0) return CHANNEL_SPEED_LIMIT;
                break;
            case 32: {
                int playState = 0;
                if (plug && t->GetPlayState) t->GetPlayState(h, &playState);
                // If the state cannot be read, playState stays 0 and the step is still made.
                if (playState != 4 && plug && t->StepFrame) t->StepFrame(h);
                break;
            }
            case 64:
                if (plug && t->ResumeNormal) t->ResumeNormal(h);
                break;
            case 512:
                if (plug && t->ResetBuffer) t->ResetBuffer(h);
                if (value <= 0) return VMS_BAD_ARGUMENT;
                break;
            default:
                return 1;
        }
    }
    switch (command) {
        case 8:
        case 128:
            // The command sent follows the resulting speed, not the one asked for. Going faster
            // from -4 gives -2 and sends 128 with 2; going slower from 2 gives 1 and sends 8 with
            // 1.
            return SendServerCommand(next > 0 ? 8 : 128, std::abs(next), 0);
        case 512:
            return SendServerCommand(512, 1, value);
        default:
            return SendServerCommand(command, 0, 0);
    }
}

// The plug-in fills a zeroed buffer and replaces count, which goes in as 32. The host is called
// only if there are labels, and must copy what it keeps, since the buffer is freed on return.
// Failures, including a lack of memory, return 2.
int CVideoChannel::QueryARLabelInfoEx(ARLabelQueryExCallback callback, void* user) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(kArLabelCount) * kArLabelSize]());
    if (!buffer) return 2;
    int count = kArLabelCount;
    {
        // The player is let go before the host's callback.
        const PlayerUse plug(*this);
        if (!plug.Plug() || !plug.table->QueryARLabel) return 2;
        if (plug.table->QueryARLabel(plug.handle, buffer.get(), &count) == 0) return 2;
    }
    if (callback && count > 0) callback(count, reinterpret_cast<const ARLabelItem*>(buffer.get()), user);
    return 0;
}

// AAC sound does not go through the video plug-in, so for it only a flag changes. Otherwise 1
// switches the plug-in's sound on and any other value switches it off. The result is 0 even
// without a player.
int CVideoChannel::EnableSound(int on) {
    if (m_audioCodec == STREAM_AAC) {
        m_audioOutput = on == 1;
        return 0;
    }
    const PlayerUse plug(*this);
    if (!plug.Plug()) return 0;
    if (on == 1) {
        if (plug.table->SoundOn) plug.table->SoundOn(plug.handle);
    } else if (plug.table->SoundOff) {
        plug.table->SoundOff(plug.handle);
    }
    return 0;
}

int CVideoChannel::SetVolume(int volume) {
    if (m_audioCodec == STREAM_AAC) {
        CAudioSDK audio;
        {
            // Table and port are copied as a pair under the lock that StopRecordedStream holds
            // when it takes them off the channel.
            std::lock_guard<std::mutex> g(m_plugLock);
            audio.table = m_AudioSDK.table;
            audio.port = m_AudioSDK.port;
        }
        if (audio.table && audio.port > 0 && audio.table->SetVolume) audio.table->SetVolume(audio.port, volume);
    } else if (const PlayerUse plug(*this); plug.Plug() && plug.table->SetVolume) {
        plug.table->SetVolume(plug.handle, volume);
    }
    return 0;
}

// Only selects the function table; no port is opened here. A codec of -1 leaves the current table
// in place, while an unknown codec clears it.
bool CVideoChannel::OpenAudioDecoder(int codec) {
    if (codec == -1) return false;
    const AUDIO_SDK_INTERFACE* table = GetAudioSDKManager()->FindByCodec(codec);
    if (table) {
        std::lock_guard<std::mutex> g(m_plugLock);
        m_AudioSDK.table = table;
        LogText(kLogDebug, "设置解码库[", std::to_string(codec) + "]");
        return true;
    }
    LogText(kLogError, "查找不到解码库[", std::to_string(codec) + "]");
    std::lock_guard<std::mutex> g(m_plugLock);
    m_AudioSDK.table = nullptr;
    return false;
}

// Returns 0 if the plug-in accepted the call and 2 if it refused, has no such entry or is not
// open. GetFreeARId and ConvertXY below answer the same way.
int CVideoChannel::EnableAR(int flag) {
    const PlayerUse plug(*this);
    return plug.Plug() && plug.table->EnableAR && plug.table->EnableAR(plug.handle, flag) != 0 ? 0 : 2;
}

int CVideoChannel::GetFreeARId(int* id) {
    const PlayerUse plug(*this);
    return plug.Plug() && plug.table->GetFreeARId && plug.table->GetFreeARId(plug.handle, id) != 0 ? 0 : 2;
}

int CVideoChannel::ConvertXY(int x, int y, int* outX, int* outY) {
    const PlayerUse plug(*this);
    return plug.Plug() && plug.table->ConvertXY && plug.table->ConvertXY(plug.handle, x, y, outX, outY) != 0 ? 0 : 2;
}

// stream must not be null: it is set to 0 first, so that a call which cannot reach the library
// leaves the value that stands for no stream.
int CVideoChannel::OpenVodStream(const char* url, int mode, SSStreamPacketCallback callback, void* user,
                                 VODSStreamInfo* info, int* stream) {
    *stream = 0;
    if (!m_lib.VODSOpen) return VMS_NOT_INITIALISED;
    return MapServerError(m_lib.VODSOpen(url, mode, stream, callback, user, info));
}

}  // namespace VMSCLIENT
