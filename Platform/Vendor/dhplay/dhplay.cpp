/*
 * Exports a port-based stream player as C functions over one shared PlayerCore, and adds raw
 * recording of the input. An entry typically passes Call first, checks its own arguments, then
 * lets the core do the work; failures leave an error for DHP_GetLastError. Recording lives beside
 * the core in a map from port to open file: DHP_StartDataRecord adds an entry, DHP_InputData
 * appends accepted data to it, and stopping the record, closing the stream or releasing the port
 * ends it.
 */
#include "dhplay.h"

#include "PlayerCore.h"
#include "VendorStreamHeader.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>

using zvkit::Args;

namespace {

// Callers' function pointers are handed to the core without a wrapper or cast, so the types must
// be identical.
static_assert(std::is_same_v<DHPLAY_DECODE_CALLBACK, zvkit::PictureCallback>, "decode callback");
static_assert(std::is_same_v<DHPLAY_DRAW_CALLBACK, zvkit::DrawCallback>, "draw callback");
// The core fills its own record type and the caller reads it as DHPLAY_FRAME_INFO; this compares
// the sizes only, so the field order has to be kept equal by hand.
static_assert(sizeof(DHPLAY_FRAME_INFO) == sizeof(zvkit::PictureRecord), "frame information");

zvkit::PlayerCore& Core() {
    static zvkit::PlayerCore* core = new zvkit::PlayerCore;  // ports outlive late callers
    return *core;
}

bool Call(int port, const char* name, const std::string& args) {
    return Core().Call(port, name, args);
}

// The open record file of each recording port, and whether a write to it failed.
struct RecordFile {
    FILE* file = nullptr;
    // Once set it stays set until the recording ends, so one lost piece makes the whole recording
    // count as failed.
    bool failed = false;
};
struct Records {
    // Guards files and also the writes, so a file cannot be closed while Record is writing to it.
    std::mutex mu;
    std::map<int, RecordFile> files;
};
Records& TheRecords() {
    static Records* records = new Records;  // as the ports: outlives late callers
    return *records;
}

// Closes the port's record file: PLAYER_ERR_ORDER when none is open, PLAYER_ERR_FILE when a
// part of the recording did not reach the file.
int EndRecord(int port) {
    Records& r = TheRecords();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.files.find(port);
    if (it == r.files.end()) return zvkit::PLAYER_ERR_ORDER;
    FILE* f = it->second.file;
    // Flushing brings out write errors that buffering has held back, such as a full disk, while
    // they can still be reported.
    bool ok = !it->second.failed && fflush(f) == 0 && !ferror(f);
    // fclose stands first so that it runs even when ok is already false; with the operands
    // swapped, a failed recording would leave its file open.
    ok = fclose(f) == 0 && ok;
    r.files.erase(it);
    return ok ? zvkit::PLAYER_OK : zvkit::PLAYER_ERR_FILE;
}

void Record(int port, const char* data, int length) {
    // A piece that reads as a vendor stream header is left out of the recording.
    if (ReadVendorStreamHeader(data, length, nullptr)) return;
    Records& r = TheRecords();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.files.find(port);
    // Nothing more is written after a failed write, so the file never continues past a gap.
    if (it == r.files.end() || it->second.failed) return;
    if (fwrite(data, 1, size_t(length), it->second.file) != size_t(length)) it->second.failed = true;
}

}  // namespace

ZVKIT_TEST_EXPORTS(Dhplay, Core().Recorder())

extern "C" {

int DhplayTest_Drain(int timeoutMs) {
    return Core().DrainAll(timeoutMs);
}

int DHP_GetFreePort(int* port) {
    // No port exists yet, so the call is made under -1. The && here and in the entries below keeps
    // the core untouched when Call returns false.
    return Call(-1, "DHP_GetFreePort", {}) && Core().TakePort(port);
}

int DHP_ReleasePort(int port) {
    if (!Call(port, "DHP_ReleasePort", Args(port))) return 0;
    // Ends a recording still running, with its result ignored. Left open, it would make
    // DHP_StartDataRecord refuse the next user of the same port number with PLAYER_ERR_ORDER.
    EndRecord(port);
    return Core().FreePort(port);
}

uint32_t DHP_GetLastError(int port) {
    Core().Recorder().Call("DHP_GetLastError", Args(port));
    return static_cast<uint32_t>(Core().LastError(port));
}

int DHP_SetStreamOpenMode(int port, int mode) {
    return Call(port, "DHP_SetStreamOpenMode", Args(port, mode)) && Core().SetOpenMode(port, mode);
}

int DHP_OpenStream(int port, const char* header, int headerSize, int bufferSize) {
    if (!Call(port, "DHP_OpenStream", Args(port, static_cast<const void*>(header), headerSize, bufferSize)))
        return 0;
    // A null header is accepted with size 0 but refused with a positive size; the buffer needs at
    // least one byte.
    if (headerSize < 0 || (headerSize > 0 && !header) || bufferSize <= 0)
        return Core().Refuse(port, zvkit::PLAYER_ERR_ARGUMENT);
    return Core().OpenStream(port, static_cast<size_t>(bufferSize), -1);
}

int DHP_CloseStream(int port) {
    if (!Call(port, "DHP_CloseStream", Args(port))) return 0;
    // The recording ends with its stream, so data of a stream opened later on this port does not
    // run into the same file.
    EndRecord(port);
    return Core().CloseStream(port);
}

int DHP_RegisterDrawFun(int port, DHPLAY_DRAW_CALLBACK callback, void* user) {
    return Call(port, "DHP_RegisterDrawFun", Args(port, user)) && Core().SetDraw(port, callback, user);
}

int DHP_Play(int port, DHPLAY_HWND window) {
    return Call(port, "DHP_Play", Args(port, window)) && Core().Play(port, window);
}

int DHP_Stop(int port) {
    return Call(port, "DHP_Stop", Args(port)) && Core().Stop(port);
}

int DHP_InputData(int port, const char* data, int length) {
    // Only data the core accepted is recorded, so a caller that offers a refused piece again does
    // not get it into the file twice.
    if (!Call(port, "DHP_InputData", Args(port, length)) || !Core().Input(port, data, length)) return 0;
    Record(port, data, length);
    return 1;
}

int DHP_SetDecodeStream(int port, int stream) {
    return Call(port, "DHP_SetDecodeStream", Args(port, stream)) &&
           Core().Setting(port, "decodeStream", stream);
}

int DHP_SetDecodeCallBack(int port, DHPLAY_DECODE_CALLBACK callback, void* user) {
    return Call(port, "DHP_SetDecodeCallBack", Args(port, user)) &&
           Core().SetCallback(port, callback, user, false);
}

int DHP_SetVisibleDecodeCallBack(int port, DHPLAY_DECODE_CALLBACK callback, void* user) {
    return Call(port, "DHP_SetVisibleDecodeCallBack", Args(port, user)) &&
           Core().SetCallback(port, callback, user, true);
}

int DHP_QueryInfo(int port, int command, char* buffer, int length, int* returned) {
    if (!Call(port, "DHP_QueryInfo", Args(port, command, length))) return 0;
    // The answer is six 32-bit integers, hence at least 24 bytes of room.
    if (command != DHPLAY_QUERY_PICTURE_TIME || !buffer || length < 24)
        return Core().Refuse(port, zvkit::PLAYER_ERR_ARGUMENT);
    zvkit::PictureTime t{};
    if (!Core().GetPictureTime(port, &t)) return 0;
    // A picture time of 13:30:05 on 1 May 2024 is returned as 2024, 5, 1, 13, 30, 5.
    const int32_t six[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    std::memcpy(buffer, six, sizeof six);
    if (returned) *returned = static_cast<int>(sizeof six);
    return 1;
}

int DHP_ResetSourceBuffer(int port) {
    return Call(port, "DHP_ResetSourceBuffer", Args(port)) && Core().ResetSource(port);
}

int DHP_ResetBuffer(int port, int buffer) {
    if (!Call(port, "DHP_ResetBuffer", Args(port, buffer))) return 0;
    if (buffer != DHPLAY_BUFFER_DECODED) return Core().Refuse(port, zvkit::PLAYER_ERR_ARGUMENT);
    return Core().ResetDecoder(port);
}

int DHP_GetSourceBufferRemain(int port) {
    if (!Call(port, "DHP_GetSourceBufferRemain", Args(port))) return -1;
    // A negative count, the core's sign for an unknown port, passes through to the caller.
    return static_cast<int>(Core().QueuedBytes(port));
}

int DHP_GetBufferValue(int port, int buffer) {
    if (!Call(port, "DHP_GetBufferValue", Args(port, buffer))) return -1;
    // Refuse sets the error; its 0 is turned into -1 here because 0 is a valid amount for this
    // call.
    if (buffer != DHPLAY_BUFFER_DECODED) return Core().Refuse(port, zvkit::PLAYER_ERR_ARGUMENT) ? 0 : -1;
    // The decoded buffer is reported as empty for a known port; the queued byte count serves only
    // to tell whether the port exists.
    return Core().QueuedBytes(port) < 0 ? -1 : 0;
}

int DHP_PlaySound(int port) {
    return Call(port, "DHP_PlaySound", Args(port)) && Core().Sound(port, true);
}

int DHP_StopSound(int port) {
    return Call(port, "DHP_StopSound", Args(port)) && Core().Sound(port, false);
}

int DHP_SetVolume(int port, int volume) {
    return Call(port, "DHP_SetVolume", Args(port, volume)) && Core().SetVolume(port, volume);
}

int DHP_CatchPicture(int port, const char* path, int format) {
    if (!Call(port, "DHP_CatchPicture", Args(port, path, format))) return 0;
    if (format != DHPLAY_PICTURE_JPEG) return Core().Refuse(port, zvkit::PLAYER_ERR_ARGUMENT);
    return Core().SnapshotFile(port, path);
}

int DHP_Fast(int port) {
    // Speed moves by one step relative to the present one: 1 here, -1 in DHP_Slow.
    return Call(port, "DHP_Fast", Args(port)) && Core().ChangeSpeed(port, 1);
}

int DHP_Slow(int port) {
    return Call(port, "DHP_Slow", Args(port)) && Core().ChangeSpeed(port, -1);
}

int DHP_Pause(int port, int pause) {
    return Call(port, "DHP_Pause", Args(port, pause)) && Core().Pause(port, pause != 0);
}

int DHP_OneByOne(int port) {
    return Call(port, "DHP_OneByOne", Args(port)) && Core().Step(port);
}

int DHP_SetDisplayRegion(int port, int region, const DHPLAY_RECT* source, DHPLAY_HWND window, int enable) {
    if (!Call(port, "DHP_SetDisplayRegion", Args(port, region, source, window, enable))) return 0;
    zvkit::RenderRect rect{};
    if (source) rect = {source->left, source->top, source->right, source->bottom};
    // A null source is passed on as null, which keeps it distinct from a rectangle of four zeros.
    return Core().SetRegion(port, region, source ? &rect : nullptr, window, enable != 0);
}

int DHP_SetColor(int port, int region, int brightness, int contrast, int saturation, int hue) {
    // The order brightness, contrast, saturation, hue must stay the same as in DHP_GetColor,
    // because the core gets the values by position only.
    const int values[4] = {brightness, contrast, saturation, hue};
    return Call(port, "DHP_SetColor", Args(port, region, brightness, contrast, saturation, hue)) &&
           Core().SetColor(port, region, values);
}

int DHP_GetColor(int port, int region, int* brightness, int* contrast, int* saturation, int* hue) {
    int* values[4] = {brightness, contrast, saturation, hue};
    return Call(port, "DHP_GetColor", Args(port, region)) && Core().GetColor(port, region, values);
}

int DHP_GetPictureSize(int port, int* width, int* height) {
    return Call(port, "DHP_GetPictureSize", Args(port)) && Core().PictureSize(port, width, height);
}

int DHP_StartDataRecord(int port, const char* path, int fileType, int reserved) {
    if (!Call(port, "DHP_StartDataRecord", Args(port, path, fileType, reserved))) return 0;
    if (Core().QueuedBytes(port) < 0) return 0;  // no such port (the error is set)
    if (!path || !*path || fileType != DHPLAY_RECORD_RAW)
        return Core().Refuse(port, zvkit::PLAYER_ERR_ARGUMENT);
    Records& r = TheRecords();
    // Held from the check to the insertion, so two starts on one port cannot both open a file.
    std::lock_guard<std::mutex> g(r.mu);
    // Has to come before fopen, since "wb" empties an existing file: a second start with the same
    // path would otherwise wipe the recording under way.
    if (r.files.count(port)) return Core().Refuse(port, zvkit::PLAYER_ERR_ORDER);
    FILE* f = fopen(path, "wb");
    if (!f) return Core().Refuse(port, zvkit::PLAYER_ERR_FILE);
    r.files[port] = RecordFile{f, false};
    return 1;
}

int DHP_StopDataRecord(int port) {
    if (!Call(port, "DHP_StopDataRecord", Args(port))) return 0;
    // The entry is gone after this even when the file failed, so a stop that reports
    // PLAYER_ERR_FILE is followed by PLAYER_ERR_ORDER if repeated, and a new recording can start.
    const int error = EndRecord(port);
    return error == zvkit::PLAYER_OK ? 1 : Core().Refuse(port, error);
}

}  // extern "C"
