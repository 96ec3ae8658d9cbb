#pragma once
// What the two player stand-ins share: their ports, their per-port settings and last errors, the
// call recorder behind their test controls and the operations their exports forward to. Every
// export is "Call(port, name, args) && operation": Call records the call and, when a test asked
// for it, fails it with PLAYER_ERR_INJECTED.
#include "CallRecorder.h"
#include "DecodePort.h"
#include "PortTable.h"

#include <map>
#include <mutex>
#include <string>

namespace zvkit {

enum PlayerError {
    PLAYER_OK = 0,
    PLAYER_ERR_ARGUMENT = 1,    // null, out of range or malformed argument
    PLAYER_ERR_ORDER = 2,       // no stream open, or one open already
    PLAYER_ERR_PORT = 3,        // the port is not taken, or none is free
    PLAYER_ERR_FULL = 4,        // the input buffer is full
    PLAYER_ERR_NO_PICTURE = 5,  // nothing decoded yet
    PLAYER_ERR_DECODER = 6,     // the decoder cannot be opened
    PLAYER_ERR_FILE = 7,        // the picture file cannot be written
    PLAYER_ERR_BUFFER = 8,      // the caller's buffer is too small
    PLAYER_ERR_INJECTED = 99,   // a failure a test asked for
};

class PlayerCore {
public:
    static constexpr int kPorts = 256;
    static constexpr int kRegions = DecodePort::kRegions;

    PlayerCore() : ports_(kPorts) {}

    CallRecorder& Recorder() { return recorder_; }
    // Records the call; false (error PLAYER_ERR_INJECTED) when a test made it fail.
    bool Call(int port, const char* name, const std::string& args);
    int LastError(int port) const;
    // Sets the port's error (or that of calls without a port) and returns false.
    bool Refuse(int port, int error);

    bool TakePort(int* port);
    bool FreePort(int port);
    bool SetOpenMode(int port, int mode);
    // frameRate < 0: the stream's own. The test settings "frameRate" and "baseTime" apply here.
    bool OpenStream(int port, size_t bufferBytes, int frameRate);
    bool CloseStream(int port);
    // Starts or resumes decoding into the window (null or all bits set: no window).
    bool Play(int port, void* window);
    bool Stop(int port);
    bool Pause(int port, bool pause);
    bool Step(int port);
    bool ChangeSpeed(int port, int delta);
    // The test setting "inputDepth" makes the buffer full at that many blocks.
    bool Input(int port, const char* data, int length);
    bool ResetSource(int port);
    bool ResetDecoder(int port);
    // -1 with the error set for an unknown port.
    int64_t QueuedBytes(int port);
    bool SetCallback(int port, PictureCallback callback, void* user, bool extra);
    bool SetDraw(int port, DrawCallback callback, void* user);
    bool PictureSize(int port, int* width, int* height);
    bool GetPictureTime(int port, PictureTime* out);
    bool SnapshotFile(int port, const char* path);
    bool SnapshotJpeg(int port, char* buffer, int size, int* jpegSize);
    bool SetColor(int port, int region, const int values[4]);
    bool GetColor(int port, int region, int* values[4]);
    bool Sound(int port, bool on);
    bool SetVolume(int port, int volume);
    // Checks the port and region.
    bool Region(int port, int region);
    // The region's source rectangle drawn into its window from the next picture on; enabling
    // needs a rectangle and a window.
    bool SetRegion(int port, int region, const RenderRect* source, void* window, bool enable);
    // Also the decode-stream choice, frame types and similar settings kept only as values.
    bool Setting(int port, const char* name, int value);

    // Decodes what every playing port holds and flushes its decoder (test control).
    bool DrainAll(int timeoutMs);

private:
    struct PortState {
        int lastError = PLAYER_OK;
        int openMode = 0;
        int colors[kRegions][4] = {};
        bool sound = false;
        int volume = 0;
        std::map<std::string, int> settings;
    };
    std::shared_ptr<DecodePort> Port(int port);
    bool Fail(int port, int error) { return Refuse(port, error); }
    bool Result(int port, bool ok, int error);

    CallRecorder recorder_;
    PortTable ports_;
    mutable std::mutex mu_;  // the states and the error of calls without a port
    std::map<int, PortState> states_;
    int noPortError_ = PLAYER_OK;
};

}  // namespace zvkit
