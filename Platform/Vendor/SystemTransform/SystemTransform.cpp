/*
 * Writes a vendor H.264 stream into an AVI file through avilib, behind a C handle interface.
 * Create checks the stream header and registers a Transform, Start opens the target from that
 * header, InputData adds one frame per block, and Stop or Release closes the file. tableLock
 * guards the set of live handles, while each Transform's own mutex guards its file and its stopped
 * flag.
 */
#include "SystemTransform.h"

#include "VendorStreamHeader.h"
#include "avilib.h"

#include <cstring>
#include <mutex>
#include <new>
#include <set>

namespace {

struct Transform {
    std::mutex mu;
    VENDOR_STREAM_HEADER header{};
    // Non-null exactly while the target is open; Start, InputData and Finish read the state of the
    // transform from it.
    avi_t* avi = nullptr;
    bool stopped = false;
};

// Handles are checked against the live ones, so that a stale handle is refused, not followed.
std::mutex tableLock;
std::set<Transform*>& Live() {
    // Allocated once and not deleted, so it stays usable while static objects are destroyed at
    // exit.
    static std::set<Transform*>* live = new std::set<Transform*>;
    return *live;
}

Transform* Find(SYSTRANS_HANDLE handle) {
    std::lock_guard<std::mutex> g(tableLock);
    auto* t = static_cast<Transform*>(handle);
    return Live().count(t) ? t : nullptr;
}

// An access unit whose first slice is an IDR slice, or which carries an SPS.
bool IsKeyUnit(const unsigned char* data, uint32_t length) {
    // Looks for the start code 00 00 01 and takes the low five bits of the next byte as the NAL
    // type: 0x67 gives 7 (SPS), 0x65 gives 5 (IDR), 0x41 gives 1, an ordinary slice that settles
    // the answer as no. Other types, such as SEI, are passed over. A four-byte start code matches
    // one byte later.
    for (uint32_t i = 0; i + 3 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        const int type = data[i + 3] & 0x1F;
        if (type == 5 || type == 7) return true;
        if (type == 1) return false;
        i += 2;
    }
    return false;
}

// The caller holds t.mu. Clearing avi even when closing fails keeps a later Stop or Release from
// closing it twice.
uint32_t Finish(Transform& t) {
    if (!t.avi) return SYSTRANS_OK;
    const int rc = AVI_close(t.avi);
    t.avi = nullptr;
    return rc == 0 ? SYSTRANS_OK : SYSTRANS_E_FILE;
}

}  // namespace

extern "C" {

uint32_t SYSTRANS_Create(SYSTRANS_HANDLE* handle, const SYSTRANS_PARAM* param) {
    if (!handle || !param || !param->header) return SYSTRANS_E_ARGUMENT;
    if (param->targetType != SYSTRANS_TARGET_AVI) return SYSTRANS_E_TARGET;
    VENDOR_STREAM_HEADER header;
    if (!ReadVendorStreamHeader(param->header, int(param->headerLength), &header)) return SYSTRANS_E_HEADER;
    if (header.width <= 0 || header.height <= 0) return SYSTRANS_E_HEADER;
    auto* t = new (std::nothrow) Transform;
    if (!t) return SYSTRANS_E_ARGUMENT;
    t->header = header;
    std::lock_guard<std::mutex> g(tableLock);
    Live().insert(t);
    *handle = t;
    return SYSTRANS_OK;
}

uint32_t SYSTRANS_Start(SYSTRANS_HANDLE handle, const char* source, const char* target) {
    Transform* t = Find(handle);
    if (!t) return SYSTRANS_E_HANDLE;
    if (source || !target) return SYSTRANS_E_ARGUMENT;
    std::lock_guard<std::mutex> g(t->mu);
    // Stopping is final, even for a transform that was not started.
    if (t->avi || t->stopped) return SYSTRANS_E_ORDER;
    t->avi = AVI_open_output_file(target);
    if (!t->avi) return SYSTRANS_E_FILE;
    // A header without a usable rate gives 25 frames a second.
    const int fps = t->header.frameRate > 0 ? t->header.frameRate : 25;
    if (AVI_set_video(t->avi, t->header.width, t->header.height, fps, "H264") != 0) {
        Finish(*t);
        return SYSTRANS_E_FILE;
    }
    return SYSTRANS_OK;
}

uint32_t SYSTRANS_InputData(SYSTRANS_HANDLE handle, int dataType, const unsigned char* data,
                            uint32_t length) {
    Transform* t = Find(handle);
    if (!t) return SYSTRANS_E_HANDLE;
    // The upper limit keeps the conversion of length to int below from turning negative.
    if (dataType != SYSTRANS_DATA_STREAM || !data || !length || length > 0x7FFFFFFFu)
        return SYSTRANS_E_ARGUMENT;
    std::lock_guard<std::mutex> g(t->mu);
    if (!t->avi) return SYSTRANS_E_ORDER;
    if (ReadVendorStreamHeader(data, int(length), nullptr)) return SYSTRANS_OK;
    if (AVI_write_frame(t->avi, reinterpret_cast<const char*>(data), long(length), IsKeyUnit(data, length)) !=
        0)
        return SYSTRANS_E_FILE;
    return SYSTRANS_OK;
}

uint32_t SYSTRANS_Stop(SYSTRANS_HANDLE handle) {
    Transform* t = Find(handle);
    if (!t) return SYSTRANS_E_HANDLE;
    std::lock_guard<std::mutex> g(t->mu);
    t->stopped = true;
    return Finish(*t);
}

uint32_t SYSTRANS_Release(SYSTRANS_HANDLE handle) {
    Transform* t = nullptr;
    {
        std::lock_guard<std::mutex> g(tableLock);
        t = static_cast<Transform*>(handle);
        // Erasing compares the pointer value without following it, so an unknown or already
        // released handle is refused here.
        if (!Live().erase(t)) return SYSTRANS_E_HANDLE;
    }
    uint32_t rc;
    {
        std::lock_guard<std::mutex> g(t->mu);
        rc = Finish(*t);
    }
    // The guard above has to end first, because the mutex it unlocks is part of t.
    delete t;
    return rc;
}

}  // extern "C"
