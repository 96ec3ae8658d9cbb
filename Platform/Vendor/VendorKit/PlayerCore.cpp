/*
 * Carries out player operations on numbered ports. Most methods look up the DecodePort, check
 * their arguments, forward the call and turn a refusal into false plus an error code kept for that
 * port. Colours, volume, sound, open mode and named settings are plain values in states_, guarded
 * by mu_. TakePort has to come first, and Play, Input and the two resets need an open stream.
 * Errors are stored under mu_, which is not recursive, so no method may call Fail or Port while
 * holding it.
 */
#include "PlayerCore.h"

#include "JpegOut.h"

#include <climits>
#include <cstring>

namespace zvkit {

namespace {
constexpr int kDefaultColor = 64;
}

// Uses find, not operator[], so that a failing call on a port nobody took creates no state. Such
// errors, and those for port -1, land in noPortError_.
bool PlayerCore::Refuse(int port, int error) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = states_.find(port);
    if (it != states_.end())
        it->second.lastError = error;
    else
        noPortError_ = error;
    return false;
}

// Success leaves the stored error as it was: after a refused Play, LastError still gives
// PLAYER_ERR_ORDER even when a later Pause succeeds.
bool PlayerCore::Result(int port, bool ok, int error) {
    return ok ? true : Fail(port, error);
}

bool PlayerCore::Call(int port, const char* name, const std::string& args) {
    return recorder_.Call(name, args) ? Fail(port, PLAYER_ERR_INJECTED) : true;
}

int PlayerCore::LastError(int port) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = states_.find(port);
    return it != states_.end() ? it->second.lastError : noPortError_;
}

// The shared pointer keeps the DecodePort alive for the running call even if another thread frees
// the number meanwhile. On null the error is already set, so callers just return false.
std::shared_ptr<DecodePort> PlayerCore::Port(int port) {
    auto p = ports_.Find(port);
    if (!p) Fail(port, PLAYER_ERR_PORT);
    return p;
}

bool PlayerCore::TakePort(int* port) {
    if (!port) return Fail(-1, PLAYER_ERR_ARGUMENT);
    auto p = ports_.Take();
    if (!p) return Fail(-1, PLAYER_ERR_PORT);
    *port = p->Number();
    std::lock_guard<std::mutex> lock(mu_);
    // A reused number starts with a fresh state. PortState zeroes the colours, so the loop has to
    // fill in the default for every region.
    PortState& state = states_[*port] = PortState{};
    for (auto& region : state.colors)
        for (int& v : region) v = kDefaultColor;
    return true;
}

bool PlayerCore::FreePort(int port) {
    // Shuts the port down before mu_ is taken, so calls on other ports are not held up by it. Once
    // the state is erased, LastError for this number gives the error of calls without a port.
    if (!ports_.Free(port)) return Fail(port, PLAYER_ERR_PORT);
    std::lock_guard<std::mutex> lock(mu_);
    states_.erase(port);
    return true;
}

bool PlayerCore::SetOpenMode(int port, int mode) {
    if (!Port(port)) return false;
    if (mode != 0 && mode != 1) return Fail(port, PLAYER_ERR_ARGUMENT);
    std::lock_guard<std::mutex> lock(mu_);
    states_[port].openMode = mode;
    return true;
}

bool PlayerCore::OpenStream(int port, size_t bufferBytes, int frameRate) {
    auto p = Port(port);
    if (!p) return false;
    if (bufferBytes == 0) return Fail(port, PLAYER_ERR_ARGUMENT);
    // INT64_MIN stands for a setting that is absent. It fails the range check just as a value too
    // large for int does: 25 is passed on as 25, 3000000000 as INT_MIN. The override is set on
    // every opening, so an earlier one does not linger.
    const int64_t rate = recorder_.Get("frameRate", INT64_MIN);
    p->SetFrameRateOverride(rate >= INT_MIN && rate <= INT_MAX ? static_cast<int>(rate) : INT_MIN);
    const int64_t base = recorder_.Get("baseTime", -1);
    // A base time of 0 counts as set; only negative values, including the default -1, leave the
    // port's own alone.
    if (base >= 0) p->SetBaseTime(base);
    return Result(port, p->OpenStream(bufferBytes, frameRate), PLAYER_ERR_ORDER);
}

bool PlayerCore::CloseStream(int port) {
    auto p = Port(port);
    // When the port is unknown, && stops before Result, so PLAYER_ERR_PORT is not overwritten and
    // the null pointer is not used.
    return p && Result(port, p->CloseStream(), PLAYER_ERR_ORDER);
}

bool PlayerCore::Play(int port, void* window) {
    auto p = Port(port);
    if (!p) return false;
    // Checked before SetWindow, so a Play refused for want of a stream leaves the port's window
    // unchanged.
    if (!p->StreamOpen()) return Fail(port, PLAYER_ERR_ORDER);
    p->SetWindow(window);
    return Result(port, p->Play(), PLAYER_ERR_ORDER);
}

bool PlayerCore::Stop(int port) {
    auto p = Port(port);
    return p && Result(port, p->Stop(), PLAYER_ERR_ORDER);
}

bool PlayerCore::Pause(int port, bool pause) {
    auto p = Port(port);
    return p && Result(port, p->Pause(pause), PLAYER_ERR_ORDER);
}

bool PlayerCore::Step(int port) {
    auto p = Port(port);
    return p && Result(port, p->Step(), PLAYER_ERR_ORDER);
}

bool PlayerCore::ChangeSpeed(int port, int delta) {
    auto p = Port(port);
    // A closed stream and a refused speed change both end as PLAYER_ERR_ORDER.
    return p && Result(port, p->StreamOpen() && p->ChangeSpeed(delta), PLAYER_ERR_ORDER);
}

bool PlayerCore::Input(int port, const char* data, int length) {
    auto p = Port(port);
    if (!p) return false;
    if (!data || length <= 0) return Fail(port, PLAYER_ERR_ARGUMENT);
    if (!p->StreamOpen()) return Fail(port, PLAYER_ERR_ORDER);
    // Read again for each block, so a test can change the limit while the stream is open.
    const int depth = static_cast<int>(recorder_.Get("inputDepth", -1));
    return Result(port, p->Input(data, length, depth), PLAYER_ERR_FULL);
}

bool PlayerCore::ResetSource(int port) {
    auto p = Port(port);
    if (!p) return false;
    if (!p->StreamOpen()) return Fail(port, PLAYER_ERR_ORDER);
    p->ResetSource();
    return true;
}

bool PlayerCore::ResetDecoder(int port) {
    auto p = Port(port);
    if (!p) return false;
    if (!p->StreamOpen()) return Fail(port, PLAYER_ERR_ORDER);
    p->ResetDecoder();
    return true;
}

int64_t PlayerCore::QueuedBytes(int port) {
    auto p = Port(port);
    return p ? static_cast<int64_t>(p->QueuedBytes()) : -1;
}

bool PlayerCore::SetCallback(int port, PictureCallback callback, void* user, bool extra) {
    auto p = Port(port);
    if (!p) return false;
    // No open stream is required here, so callbacks can be set before OpenStream.
    if (extra)
        p->SetExtraCallback(callback, user);
    else
        p->SetDecodeCallback(callback, user);
    return true;
}

bool PlayerCore::SetDraw(int port, DrawCallback callback, void* user) {
    auto p = Port(port);
    if (!p) return false;
    p->SetDrawCallback(callback, user);
    return true;
}

bool PlayerCore::PictureSize(int port, int* width, int* height) {
    auto p = Port(port);
    if (!p) return false;
    if (!width || !height) return Fail(port, PLAYER_ERR_ARGUMENT);
    return Result(port, p->PictureSize(width, height), PLAYER_ERR_NO_PICTURE);
}

bool PlayerCore::GetPictureTime(int port, PictureTime* out) {
    auto p = Port(port);
    if (!p) return false;
    if (!out) return Fail(port, PLAYER_ERR_ARGUMENT);
    return Result(port, p->GetPictureTime(out), PLAYER_ERR_NO_PICTURE);
}

bool PlayerCore::SnapshotFile(int port, const char* path) {
    auto p = Port(port);
    if (!p) return false;
    if (!path || !*path) return Fail(port, PLAYER_ERR_ARGUMENT);
    std::vector<uint8_t> yv12;
    int w = 0, h = 0;
    // The picture goes into a local vector, and the JPEG is made from that.
    if (!p->LastPicture(yv12, &w, &h)) return Fail(port, PLAYER_ERR_NO_PICTURE);
    return Result(port, WriteJpegFile(path, yv12.data(), w, h), PLAYER_ERR_FILE);
}

bool PlayerCore::SnapshotJpeg(int port, char* buffer, int size, int* jpegSize) {
    auto p = Port(port);
    if (!p) return false;
    if (!buffer || size <= 0 || !jpegSize) return Fail(port, PLAYER_ERR_ARGUMENT);
    std::vector<uint8_t> yv12, jpeg;
    int w = 0, h = 0;
    if (!p->LastPicture(yv12, &w, &h)) return Fail(port, PLAYER_ERR_NO_PICTURE);
    if (!EncodeJpeg(yv12.data(), w, h, jpeg)) return Fail(port, PLAYER_ERR_FILE);
    // The size is known only after encoding. A JPEG of 50000 bytes for a buffer of 40000 fails
    // here, with buffer and *jpegSize both untouched.
    if (jpeg.size() > static_cast<size_t>(size)) return Fail(port, PLAYER_ERR_BUFFER);
    std::memcpy(buffer, jpeg.data(), jpeg.size());
    *jpegSize = static_cast<int>(jpeg.size());
    return true;
}

bool PlayerCore::SetColor(int port, int region, const int values[4]) {
    if (!Port(port)) return false;
    // Keeps the index inside colors, whose regions run from 0 to kRegions - 1.
    if (region < 0 || region >= kRegions) return Fail(port, PLAYER_ERR_ARGUMENT);
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < 4; ++i) states_[port].colors[region][i] = values[i];
    return true;
}

bool PlayerCore::GetColor(int port, int region, int* values[4]) {
    if (!Port(port)) return false;
    // All four pointers are checked before the first write, so a refused call stores nothing.
    if (region < 0 || region >= kRegions || !values[0] || !values[1] || !values[2] || !values[3])
        return Fail(port, PLAYER_ERR_ARGUMENT);
    std::lock_guard<std::mutex> lock(mu_);
    for (int i = 0; i < 4; ++i) *values[i] = states_[port].colors[region][i];
    return true;
}

bool PlayerCore::Sound(int port, bool on) {
    if (!Port(port)) return false;
    std::lock_guard<std::mutex> lock(mu_);
    states_[port].sound = on;
    return true;
}

bool PlayerCore::SetVolume(int port, int volume) {
    if (!Port(port)) return false;
    if (volume < 0 || volume > 0xFFFF) return Fail(port, PLAYER_ERR_ARGUMENT);
    std::lock_guard<std::mutex> lock(mu_);
    states_[port].volume = volume;
    return true;
}

bool PlayerCore::Region(int port, int region) {
    if (!Port(port)) return false;
    return Result(port, region >= 0 && region < kRegions, PLAYER_ERR_ARGUMENT);
}

bool PlayerCore::SetRegion(int port, int region, const RenderRect* source, void* window, bool enable) {
    auto p = Port(port);
    // The region and rectangle are judged by the DecodePort itself; whatever it refuses is
    // reported as PLAYER_ERR_ARGUMENT.
    return p && Result(port, p->SetRegion(region, source, window, enable), PLAYER_ERR_ARGUMENT);
}

bool PlayerCore::Setting(int port, const char* name, int value) {
    if (!Port(port)) return false;
    std::lock_guard<std::mutex> lock(mu_);
    states_[port].settings[name] = value;
    return true;
}

bool PlayerCore::DrainAll(int timeoutMs) {
    bool all = true;
    // Works on a copy of the list, so the table is not locked while draining. Drain stands left of
    // && so that a port that failed does not keep the later ones from being drained. Each port
    // gets the full timeoutMs: three open ports at 500 are allowed 1500 ms together.
    for (auto& p : ports_.Taken())
        if (p->StreamOpen()) all = p->Drain(timeoutMs) && all;
    return all;
}

}  // namespace zvkit
