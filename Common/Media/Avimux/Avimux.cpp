/*
 * Exposes the transform as plain C calls on integer handles. JyrTrans_Create takes a number from
 * the shared table, the calls that follow look up its object and forward to it, and
 * JyrTrans_Release gives the number back. A number without an object yields JYR_TRANS_E_FAIL.
 * Locking and run state are left to the object.
 */
#include "Avimux.h"

#include "JyrTransHandleTable.h"
#include "JyrTransStream.h"

using jyrtrans::CJyrTransHandle;
using jyrtrans::HandleTable;

namespace {

CJyrTransHandle* Handle(int handle) {
    return HandleTable().Get(handle);
}

}  // namespace

long JyrTrans_Create(int* handle, JYR_TRANS_PARA para) {
    if (!handle) return JYR_TRANS_E_FAIL;
    const int taken = HandleTable().Take();
    if (taken < 0) return JYR_TRANS_E_FAIL;
    HandleTable().Get(taken)->SetParameter(para);
    *handle = taken;
    return JYR_TRANS_OK;
}

long JyrTrans_SetDecFrmCB(int handle, JyrTransDecFrmCB callback, long user) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->SetFrameCallback(callback, user) : JYR_TRANS_E_FAIL;
}

long JyrTrans_SetProgressCB(int handle, JyrTransProgressCB callback, long user) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->SetProgressCallback(callback, user) : JYR_TRANS_E_FAIL;
}

long JyrTrans_Start(int handle, const char* source, const char* target) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->Start(source, target) : JYR_TRANS_E_FAIL;
}

// In mode 1 a call takes at most one unit out of the buffer, so a call with length 0 can fetch
// another already waiting.
long JyrTrans_InputData(int handle, JYR_DATA_TYPE /*type*/, unsigned char* data, unsigned long length) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->InputData(data, length) : JYR_TRANS_E_FAIL;
}

// JYR_TRANS_OK means a frame was found, not that it was written; a failed stream write shows in
// the result of the stop.
long JyrTrans_DealData_AVI(int handle, JYR_DATA_TYPE /*type*/, unsigned char* data, unsigned long length) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->DealDataAvi(data, length) : JYR_TRANS_E_FAIL;
}

long JyrTrans_WriteAVI(int handle, unsigned char* data, unsigned long length) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->WriteAvi(data, length) : JYR_TRANS_E_FAIL;
}

long JyrTrans_CreateStream(int handle, FrmInfo info) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->CreateStream(info) : JYR_TRANS_E_FAIL;
}

int JyrTrans_FindData(const char* data, unsigned length, int nalType, unsigned mask, char* out,
                      int* consumed) {
    if (!data || !out) return 0;
    return jyrtrans::FindData(reinterpret_cast<const uint8_t*>(data), length, nalType, mask,
                              reinterpret_cast<uint8_t*>(out), consumed);
}

// Appends the data to the work buffer, so passing the same bytes to JyrTrans_InputData as well
// would buffer them twice.
long JyrTrans_GetFrmType(int handle, unsigned char* data, unsigned long length) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->GetFrameType(data, length) : JYR_TRANS_E_FAIL;
}

// *length holds the room in `out` on entry and the unit's size on success.
long JyrTrans_GetOneFrame(int handle, unsigned char* out, unsigned long* length) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->GetOneFrame(out, length) : JYR_TRANS_E_FAIL;
}

long JyrTrans_DealData_H264(int handle, JYR_DATA_TYPE /*type*/, unsigned char* unit, unsigned long length) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->DealDataH264(unit, length) : JYR_TRANS_E_FAIL;
}

long JyrTrans_Stop(int handle) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->Stop() : JYR_TRANS_E_FAIL;
}

// Sets no stop flag: called from another thread during a file conversion, it waits for the lock
// until the conversion ends.
long JyrTrans_Stop_AVI(int handle) {
    CJyrTransHandle* h = Handle(handle);
    return h ? h->StopAvi() : JYR_TRANS_E_FAIL;
}

long JyrTrans_Release(int handle) {
    CJyrTransHandle* h = Handle(handle);
    if (!h) return JYR_TRANS_E_FAIL;
    // A refused release, as from inside a callback, must keep the number taken, or JyrTrans_Create
    // could hand out a running handle.
    if (const long rc = h->Release(); rc != JYR_TRANS_OK) return rc;
    HandleTable().Give(handle);
    return JYR_TRANS_OK;
}
