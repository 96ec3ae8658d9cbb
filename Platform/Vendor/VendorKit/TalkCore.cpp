/*
 * Maps the login and talk ids given to callers onto DeviceLinks and the device's own talk numbers.
 * Login needs a prior Init, StartTalk needs a login, and incoming audio is led back from the link
 * to the talk's callback. mu_ guards both maps, but links are called and ended outside it, because
 * their audio callback takes mu_ too. Played audio has a lock of its own.
 */
#include "TalkCore.h"

#include <algorithm>
#include <cstring>

namespace zvkit {

// The error is atomic, so this may be called with or without mu_ held.
bool TalkCore::Refuse(int error) {
    lastError_ = error;
    return false;
}

int TalkCore::RefuseId(int error) {
    lastError_ = error;
    return -1;
}

bool TalkCore::Call(const char* name, const std::string& args) {
    return recorder_.Call(name, args) ? Refuse(TALK_ERR_INJECTED) : true;
}

bool TalkCore::Init(Lost lost) {
    std::lock_guard<std::mutex> lock(mu_);
    initialised_ = true;
    lost_ = std::move(lost);
    return true;
}

bool TalkCore::Cleanup() {
    std::map<int, LoginEntry> logins;
    {
        std::lock_guard<std::mutex> lock(mu_);
        initialised_ = false;
        talks_.clear();
        // Swapping takes the links out of the map without ending them under the lock. Audio that
        // still arrives finds no talk and is dropped.
        logins.swap(logins_);
    }
    logins.clear();  // logs out and joins each reader, outside the lock its callbacks take
    return true;
}

int TalkCore::Login(const char* address, int port, const char* user, const char* password,
                    std::string* serial) {
    Lost lost;
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!initialised_) return RefuseId(LINK_ERR_NOT_INIT);
        lost = lost_;
        // The id is taken before connecting because both callbacks capture it. A failed login
        // therefore uses one up: if 1 fails, the next attempt gets 2.
        id = nextLogin_++;
    }
    int error = LINK_OK;
    const std::string where = address ? address : "";
    // Matches login and device talk number together, since two links may use the same number. The
    // callback is copied and run after the lock is released, so it can call methods that take mu_.
    auto audio = [this, id](int deviceTalk, const char* data, int length) {
        Received received;
        int talk = -1;
        {
            std::lock_guard<std::mutex> lock(mu_);
            for (const auto& [t, entry] : talks_) {
                if (entry.login == id && entry.deviceTalk == deviceTalk) {
                    talk = t;
                    received = entry.received;
                    break;
                }
            }
        }
        if (received) received(talk, data, length);
    };
    // Holds copies only and takes no lock; a later Init with another callback does not change it.
    auto closed = [lost, id, where, port] {
        if (lost) lost(id, where, port);
    };
    std::unique_ptr<DeviceLink> link =
        DeviceLink::Login(address, port, user, password, audio, closed, &error);
    if (!link) return RefuseId(error);
    if (serial) *serial = link->Serial();
    std::lock_guard<std::mutex> lock(mu_);
    logins_[id] = {std::shared_ptr<DeviceLink>(std::move(link)), where, port};
    lastError_ = LINK_OK;
    return id;
}

bool TalkCore::Logout(int login) {
    std::shared_ptr<DeviceLink> link;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = logins_.find(login);
        if (it == logins_.end()) return Refuse(LINK_ERR_HANDLE);
        // Moved out so that erasing the entry does not end the link under the lock. A SendAudio
        // under way holds its own reference, and the link lives until the last one goes.
        link = std::move(it->second.link);
        logins_.erase(it);
        for (auto t = talks_.begin(); t != talks_.end();)
            t = t->second.login == login ? talks_.erase(t) : ++t;
    }
    link.reset();  // logs out and joins the reader outside the lock
    return true;
}

bool TalkCore::HasLogin(int login) const {
    std::lock_guard<std::mutex> lock(mu_);
    return logins_.count(login) != 0;
}

int TalkCore::StartTalk(int login, int channel, Received received) {
    std::shared_ptr<DeviceLink> link;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = logins_.find(login);
        if (it == logins_.end()) return RefuseId(LINK_ERR_HANDLE);
        link = it->second.link;
    }
    int error = LINK_OK;
    const int deviceTalk = link->StartTalk(channel, &error);
    if (deviceTalk < 0) return RefuseId(error);
    std::lock_guard<std::mutex> lock(mu_);
    // Numbered only after the device agreed, so a refused talk uses up no id.
    const int talk = nextTalk_++;
    talks_[talk] = {login, deviceTalk, std::move(received)};
    lastError_ = LINK_OK;
    return talk;
}

bool TalkCore::SendAudio(int talk, const char* data, int length) {
    std::shared_ptr<DeviceLink> link;
    int deviceTalk = -1;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto t = talks_.find(talk);
        if (t == talks_.end()) return Refuse(LINK_ERR_HANDLE);
        auto l = logins_.find(t->second.login);
        if (l == logins_.end()) return Refuse(LINK_ERR_HANDLE);
        link = l->second.link;
        deviceTalk = t->second.deviceTalk;
    }
    if (!data || length <= 0 || length > DeviceLink::kMaxAudio) return Refuse(LINK_ERR_ARGUMENT);
    return link->SendAudio(deviceTalk, data, length) || Refuse(LINK_ERR_PROTOCOL);
}

bool TalkCore::StopTalk(int talk) {
    std::shared_ptr<DeviceLink> link;
    int deviceTalk = -1;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto t = talks_.find(talk);
        if (t == talks_.end()) return Refuse(LINK_ERR_HANDLE);
        auto l = logins_.find(t->second.login);
        if (l != logins_.end()) link = l->second.link;
        deviceTalk = t->second.deviceTalk;
        // Removed before the device is told, so audio looked up from here on no longer reaches the
        // callback.
        talks_.erase(t);
    }
    if (link) link->StopTalk(deviceTalk);
    return true;
}

void TalkCore::Play(int key, const char* data, int length) {
    if (!data || length <= 0) return;
    std::lock_guard<std::mutex> lock(playedMu_);
    auto& [kept, total] = played_[key];
    // With 65000 bytes kept and 1000 arriving, room is 536: those are appended, while total grows
    // by the full 1000 to 66000. The min keeps the unsigned subtraction from wrapping.
    const size_t room = kPlayedKept - std::min(kept.size(), kPlayedKept);
    kept.append(data, std::min(room, static_cast<size_t>(length)));
    total += length;
}

int TalkCore::Played(int key, char* out, int size) const {
    std::lock_guard<std::mutex> lock(playedMu_);
    auto it = played_.find(key);
    // An unknown key gives 0 and leaves out untouched. Otherwise the result is the total played,
    // which can exceed what was copied: 66000 played yields at most 65536 bytes.
    if (it == played_.end()) return 0;
    if (out && size > 0)
        std::memcpy(out, it->second.first.data(), std::min(it->second.first.size(), size_t(size)));
    return static_cast<int>(it->second.second);
}

}  // namespace zvkit
