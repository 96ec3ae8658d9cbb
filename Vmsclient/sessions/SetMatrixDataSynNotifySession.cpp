/*
 * Turns the two kinds of TV-wall push into fixed-size records and hands them to a callback. A push
 * enters through a handler registered at the bottom, which picks up the registered callback and
 * user pointer; OpenPush then checks the envelope, and a switch on the operation type fills the
 * matching record. MatrixSynInfo carries that record as a type, a byte size and a pointer. Records
 * live on the stack and callbacks run synchronously, so a receiver must copy what it wants to
 * keep.
 */
#include "SetMatrixDataSynNotifySession.h"

#include "ExportFrame.h"
#include "PushHandlers.h"

#include <cstdint>
#include <new>
#include <vector>

// The callback sees these records only as a pointer and a byte count, so a build that pads or
// packs them differently has to stop here.
static_assert(sizeof(MatrixStreamCtrlInfo) == 572, "wall-window stream record");
static_assert(sizeof(MatrixSplitScreenInfo) == 12, "screen split record");
static_assert(sizeof(MatrixCommandInfo) == 140, "keyboard command record");
static_assert(sizeof(MatrixServiceState) == 8, "master service state record");
static_assert(sizeof(MatrixDecoderInfo) == 280, "decoder record");
static_assert(sizeof(MatrixDecodeServerInfo) == 140, "decode server record");
static_assert(sizeof(MatrixScenarioState) == 8, "scenario state record");

namespace {

// Keys of a push are read without logging: a malformed push is dropped silently.
const cJSON* Item(const cJSON* object, const char* key) {
    // Null in gives null out, and the cJSON type checks answer false for null, so lookups can be
    // chained without a test after each one.
    return cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
}

int IntOr0(const cJSON* object, const char* key) {
    const cJSON* item = Item(object, key);
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

// An id sent as an unsigned 32-bit number keeps its bits in the int of the callback.
int WireId(const cJSON* item) {
    // The unsigned range is tested on the double because cJSON saturates valueint: 3000000000
    // would read as 2147483647 there, while the casts give -1294967296, which has the same 32
    // bits. Negative numbers keep their plain valueint.
    const double v = item->valuedouble;
    if (v >= 0 && v <= 4294967295.0) return int32_t(uint32_t(v));
    return item->valueint;
}

void Text(char* dst, size_t size, const cJSON* object, const char* key) { CopyJsonText(dst, size, Item(object, key)); }

// "online" is 1 only for a "state" of 0.
int Online(const cJSON* element) {
    const cJSON* state = Item(element, "state");
    // Compared as a double so that a fraction such as 0.5, which valueint cuts to 0, does not
    // count as online. A missing or non-numeric state gives 0 too.
    return cJSON_IsNumber(state) && state->valuedouble == 0 ? 1 : 0;
}

// Steps 1 to 3 of both pushes: the parsed text, its "Message" and "SysID", or false to drop it.
bool OpenPush(const char* text, int commandId, std::unique_ptr<cJSON, JsonDeleter>& root, const cJSON*& message,
              int& sysId, int& operType) {
    if (!text) return false;
    // The caller owns the tree through root, and message points into it, so root must outlive each
    // use of message. The two numbers are written only when true is returned.
    root.reset(cJSON_Parse(text));
    const cJSON* cmd = Item(root.get(), "CommandID");
    const cJSON* sys = Item(root.get(), "SysID");
    message = Item(root.get(), "Message");
    if (!cJSON_IsNumber(cmd) || cmd->valuedouble != commandId || !cJSON_IsNumber(sys) || !cJSON_IsObject(message))
        return false;
    const cJSON* result = Item(message, "iOperResult");
    // The result is optional: an absent key passes, but one that is present must be the number 0
    // or the push is dropped.
    if (result && (!cJSON_IsNumber(result) || result->valuedouble != 0)) return false;
    const cJSON* oper = Item(message, "iOperType");
    if (!cJSON_IsNumber(oper)) return false;
    sysId = WireId(sys);
    operType = oper->valueint;
    return true;
}

bool ReadScreen(const cJSON* message, MatrixStreamCtrlInfo& info) {
    const cJSON* screen = Item(message, "screenctrlinfo");
    if (!cJSON_IsObject(screen)) return false;
    info.screenid = IntOr0(screen, "screenid");
    info.wndid = IntOr0(screen, "wndid");
    info.wallid = IntOr0(screen, "wallid");
    return true;
}

}  // namespace

int RegisterMatrixDataSynNotify(MatrixDataSynNotifyCallback callback, void* user) {
    // Constructed before the arguments are checked, so a refused registration uses up an id as
    // well.
    CSetMatrixDataSynNotifySession session;
    if (!callback || !user) return 10013;
    GetPushCallbacks().matrixData = {callback, user};
    return 0;
}

int RegisterMatrixStatusSynNotify(MatrixStatusSynNotifyCallback callback, void* user) {
    CSetMatrixStatusSynNotifySession session;
    if (!callback || !user) return 10013;
    GetPushCallbacks().matrixStatus = {callback, user};
    return 0;
}

bool OnMatrixScreenControlPush(const char* text, CBMSSessionStack* login, MatrixDataSynNotifyCallback callback,
                               void* user) {
    if (!callback || !text) return false;
    std::unique_ptr<cJSON, JsonDeleter> root;
    const cJSON* m = nullptr;
    int sysId = 0, operType = 0;
    if (!OpenPush(text, CMD_PUSH_MATRIX_SCREEN_CONTROL, root, m, sysId, operType)) return false;
    MatrixSynInfo syn{operType, 0, nullptr};
    int screenId = 0;
    // The records and the vector are declared outside the switch because syn keeps a pointer to
    // one of them until the callback after the switch. Declared inside a case, they would be gone
    // by then.
    MatrixStreamCtrlInfo stream{};
    MatrixSplitScreenInfo split{};
    MatrixCommandInfo command{};
    MatrixSpliceInfo splice{};
    std::vector<int32_t> hidden;
    switch (operType) {
    case 0:
        stream.iOperType = 0;
        stream.SysID = sysId;
        stream.vmscloseall = IntOr0(m, "vmscloseall");
        if (!ReadScreen(m, stream)) return false;
        syn = {operType, int32_t(sizeof stream), &stream};
        screenId = stream.screenid;
        break;
    case 1: {
        stream.iOperType = 1;
        stream.SysID = sysId;
        stream.videoopertype = IntOr0(m, "videoopertype");
        stream.opentype = IntOr0(m, "opentype");
        Text(stream.url, sizeof stream.url, m, "url");
        const cJSON* dev = Item(m, "devinfo");
        if (!ReadScreen(m, stream) || !cJSON_IsObject(dev)) return false;
        stream.vmsplatformid = IntOr0(dev, "vmsplatformid");
        stream.devid = IntOr0(dev, "devid");
        stream.chnid = IntOr0(dev, "chnid");
        stream.chntype = IntOr0(dev, "chntype");
        stream.streamtype = IntOr0(dev, "streamtype");
        stream.vmscloseall = IntOr0(m, "vmscloseall");
        syn = {operType, int32_t(sizeof stream), &stream};
        screenId = stream.screenid;
        break;
    }
    case 2:
        // From here on screenId stays 0, since only types 0 and 1 set it; for a split the receiver
        // finds the screen in the record itself.
        split = {IntOr0(m, "screenid"), IntOr0(m, "wndnum"), IntOr0(m, "wallid")};
        syn = {operType, int32_t(sizeof split), &split};
        break;
    case 3:
        command.ncommandid = IntOr0(m, "ncommandid");
        command.nparam = IntOr0(m, "nparam");
        command.nwaram = IntOr0(m, "nwaram");
        Text(command.uuid, sizeof command.uuid, m, "uuid");
        syn = {operType, int32_t(sizeof command), &command};
        break;
    case 4: {
        const cJSON* list = Item(m, "hidewnd");
        if (!cJSON_IsArray(list)) return false;
        try {
            // An entry that is not a number becomes 0 instead of being skipped, so count and
            // positions match the array: [3,"x",5] gives 3, 0, 5 and a count of 3.
            for (const cJSON* v = list->child; v; v = v->next) hidden.push_back(cJSON_IsNumber(v) ? v->valueint : 0);
        } catch (const std::bad_alloc&) {
            // Running out of memory drops the push here, so the exception does not travel up into
            // the push dispatch.
            return false;
        }
        // The pointer refers to the vector's own buffer, so nothing may be added to hidden after
        // this. An empty array is delivered as count 0 with a null pointer.
        splice = {IntOr0(m, "start"), IntOr0(m, "end"), IntOr0(m, "show"), int32_t(hidden.size()),
                  hidden.empty() ? nullptr : hidden.data()};
        syn = {operType, int32_t(sizeof splice), &splice};
        break;
    }
    default:
        return false;
    }
    callback(login, &syn, operType, sysId, screenId, user);
    return true;
}

bool OnMatrixScreenControlPush(const char* text, CBMSSessionStack* login) {
    const auto slot = GetPushCallbacks().matrixData.Get();
    return OnMatrixScreenControlPush(text, login, slot.callback, slot.user);
}

bool OnMatrixServiceStatePush(const char* text, CBMSSessionStack* login, MatrixStatusSynNotifyCallback callback,
                              void* user) {
    if (!callback || !text) return false;
    std::unique_ptr<cJSON, JsonDeleter> root;
    const cJSON* m = nullptr;
    int sysId = 0, operType = 0;
    if (!OpenPush(text, CMD_PUSH_MATRIX_SERVICE_STATE, root, m, sysId, operType)) return false;
    MatrixSynInfo syn{operType, 0, nullptr};
    switch (operType) {
    case 0: {
        // This record exists only inside the case block, so the callback has to be called before
        // the block ends, unlike in the screen-control push.
        MatrixServiceState state{IntOr0(m, "iMasterID"), IntOr0(m, "iOnLine")};
        syn = {operType, int32_t(sizeof state), &state};
        callback(login, &syn, sysId, user);
        return true;
    }
    case 2:
    case 5: {
        // Both list pushes share one loop: type 2 reads "dcnum" and "dc", type 5 reads "vmdcsnum"
        // and "vmdcs". Each element gets its own callback.
        const bool decoders = operType == 2;
        const cJSON* num = Item(m, decoders ? "dcnum" : "vmdcsnum");
        const cJSON* list = Item(m, decoders ? "dc" : "vmdcs");
        if (!cJSON_IsNumber(num) || !cJSON_IsArray(list)) return false;
        // The count names how many to read; elements beyond the array are not there to read.
        const int count = BoundedCount(num->valueint, cJSON_GetArraySize(list));
        int i = 0;
        for (const cJSON* e = list->child; e && i < count; e = e->next, ++i) {
            // The loop step still advances i, so a skipped element uses up one of the count: with
            // a dcnum of 2 and the array [7,{A},{B}], only A is delivered.
            if (!cJSON_IsObject(e)) continue;
            if (decoders) {
                // A fresh zeroed record for each element keeps a missing key from showing the
                // value of the element before.
                MatrixDecoderInfo dc{};
                dc.dcid = IntOr0(e, "dcid");
                Text(dc.dcip, sizeof dc.dcip, e, "dcip");
                Text(dc.dcname, sizeof dc.dcname, e, "dcname");
                Text(dc.vmdcsname, sizeof dc.vmdcsname, e, "vmdcsname");
                dc.online = Online(e);
                syn = {operType, int32_t(sizeof dc), &dc};
                callback(login, &syn, sysId, user);
            } else {
                MatrixDecodeServerInfo server{};
                server.vmdcsid = IntOr0(e, "vmdcsid");
                Text(server.vmdcsname, sizeof server.vmdcsname, e, "vmdcsname");
                server.vmsid = IntOr0(e, "vmsid");
                server.online = Online(e);
                syn = {operType, int32_t(sizeof server), &server};
                callback(login, &syn, sysId, user);
            }
        }
        return true;
    }
    case 4:
        // Type 4 has no record, so syn goes out as initialised, with size 0 and a null pointer; a
        // receiver must look at the type before using the pointer.
        callback(login, &syn, sysId, user);
        return true;
    case 6: {
        const cJSON* list = Item(m, "scenario");
        if (!cJSON_IsArray(list)) return false;
        // This list comes without a count key, so the whole array is walked.
        for (const cJSON* e = list->child; e; e = e->next) {
            if (!cJSON_IsObject(e)) continue;
            MatrixScenarioState state{IntOr0(e, "scenarioid"), IntOr0(e, "state")};
            syn = {operType, int32_t(sizeof state), &state};
            callback(login, &syn, sysId, user);
        }
        return true;
    }
    default:
        return false;
    }
}

bool OnMatrixServiceStatePush(const char* text, CBMSSessionStack* login) {
    const auto slot = GetPushCallbacks().matrixStatus.Get();
    return OnMatrixServiceStatePush(text, login, slot.callback, slot.user);
}

namespace {
// The login's push dispatch finds these in its table.
const PushHandlerRegistration kMatrixScreenControlPush(CMD_PUSH_MATRIX_SCREEN_CONTROL,
                                                       [](CBMSSessionStack* stack, const char* text) {
                                                           OnMatrixScreenControlPush(text, stack);
                                                       });
// Constructing these two objects at namespace scope registers the handlers during static
// initialisation. Each lambda swaps the argument order and discards the bool, so a dropped push is
// not reported to the dispatch.
const PushHandlerRegistration kMatrixServiceStatePush(CMD_PUSH_MATRIX_SERVICE_STATE,
                                                      [](CBMSSessionStack* stack, const char* text) {
                                                          OnMatrixServiceStatePush(text, stack);
                                                      });
}  // namespace
