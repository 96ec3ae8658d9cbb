/*
 * Implements the client SDK's exports as recorders: an export packs its arguments into a Call,
 * takes its result from what the test scripted, logs the call and returns. Scripts, log and handle
 * counter live in one State behind one mutex, keyed by the export's name without its ROZediv_SDK_
 * prefix. Pending builds the call and its Finish picks the result, lets the export fill its out
 * values, logs, then runs the test's hook. Exports that answer through a callback do so after
 * Finish, on the calling thread. Tests script first, call the code under test, then read the log;
 * Reset brings back the defaults.
 */
#include "VmsclientFake.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "Vmsclient/ROZediv_SDK.h"
#include "Vmsclient/VmsclientError.h"
#include "Vmsclient/records/DownloadRecord.h"

namespace vmsfake {
namespace {

// What the test has scripted and what the exports have logged. Each access holds the lock, which
// is not recursive, so hooks, onResult functions and SDK callbacks must run with it released: they
// may call back into functions that take it. The initial values here are repeated in Reset and the
// two must stay equal, or the first test of a process would start from a different state than the
// later ones.
struct State {
    std::mutex lock;
    std::vector<Call> calls;
    // Lasting results by export name; an export with no entry here and nothing queued gives 0.
    std::map<std::string, int> results;
    // One-time results, used up from the front before the lasting result is looked at.
    std::map<std::string, std::deque<int>> queued;
    std::map<std::string, std::function<void()>> hooks;
    std::map<std::string, std::vector<std::string>> replies;
    std::string url = "rtsp://127.0.0.1/fake";
    // Empty makes the tree callback receive a null pointer, which is a different case from an
    // empty JSON text.
    std::optional<std::string> treeJson = std::string("{}");
    int platformId = 1;
    int nextHandle = 1000;
    // Empty means that any password logs in, a null one included.
    std::optional<std::string> acceptedPassword;
    // Numbers for out parameters, kept apart from the results because an export can need both in
    // one call.
    std::map<std::string, std::deque<int>> values;
};

State& S() {
    // Built on the first use, so a test's static initialiser can script the fake before main
    // without depending on the order in which files are initialised.
    static State state;
    return state;
}

// Keeps a null argument distinct from an empty string, so a test can tell which one the caller
// passed.
std::optional<std::string> Text(const char* text) {
    if (!text) return std::nullopt;
    return std::string(text);
}

// Copies the object's raw bytes, padding included. A pointer inside the record is kept as an
// address only, and what it points to is not copied. To read a field back, copy the bytes into the
// same record type rather than comparing whole strings, since padding may differ.
template <class T>
std::string Bytes(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Appends five numbers in a fixed order: platform, domain, device, channel, node type. Where an
// export logs other numbers too, their place depends on whether Ints or Node was called first, and
// tests index into the list by that order.
void AddNode(Call& call, const NodeRecord& node) {
    call.ints.insert(call.ints.end(),
                     {node.iPlatformID, node.iDomainID, node.iDeviceID, node.iChannelID, node.iNodeType});
}

// A call under construction; Finish logs it and gives the scripted result.
struct Pending {
    Call call;
    // The name is the key for the whole script: results, queued results, hooks, replies and values
    // are found by this exact text. Exports without a login handle leave login null.
    explicit Pending(const char* name, void* login = nullptr) {
        call.name = name;
        call.login = login;
    }
    // Appends, so repeated calls keep adding to one list in call order; the same holds for Node,
    // Texts and Pointers.
    Pending& Ints(std::initializer_list<long long> values) {
        call.ints.insert(call.ints.end(), values);
        return *this;
    }
    Pending& Node(const NodeRecord& node) {
        AddNode(call, node);
        return *this;
    }
    Pending& Texts(std::initializer_list<const char*> values) {
        // The text is copied now, because the caller's buffer may be gone by the time the test
        // reads the log.
        for (const char* v : values) call.texts.push_back(Text(v));
        return *this;
    }
    Pending& Pointers(std::initializer_list<const void*> values) {
        // Pointers are logged as addresses and not followed. They serve to check identity, such as
        // that a callback arrived together with its own user pointer.
        call.pointers.insert(call.pointers.end(), values);
        return *this;
    }
    template <class T>
    Pending& Record(const T& record) {
        // Replaces the record instead of appending, so a call carries one record at most.
        call.record = Bytes(record);
        return *this;
    }

    // out: written by the export on success before the call is logged; onResult may change the
    // result.
    int Finish(const std::function<void(int& result, long long& out)>& onResult = nullptr) {
        State& s = S();
        int result = 0;
        // Copied out under the lock and run after it is released. The copy also stays valid if the
        // hook replaces or clears its own entry while it runs.
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            auto queued = s.queued.find(call.name);
            // A drained queue stays in the map as an empty entry, so emptiness is tested as well
            // as presence; otherwise front would be called on an empty queue.
            if (queued != s.queued.end() && !queued->second.empty()) {
                result = queued->second.front();
                queued->second.pop_front();
            } else {
                // Reached when nothing is queued. With SetResult 5 and one QueueResult 0, the
                // first call gives 0 and the following ones give 5.
                auto set = s.results.find(call.name);
                if (set != s.results.end()) result = set->second;
            }
            auto found = s.hooks.find(call.name);
            if (found != s.hooks.end()) hook = found->second;
        }
        // Runs without the lock because these functions call NextHandle, NextValue or
        // PasswordAccepted, which take it themselves. It also comes before the logging, so that
        // the handle or number written to the caller is in the logged call.
        if (onResult) onResult(result, call.out);
        {
            // The lock is taken a second time, so calls from several threads are logged in the
            // order they reach this point, which can differ from the order in which they took
            // their results.
            std::lock_guard<std::mutex> guard(s.lock);
            s.calls.push_back(call);
        }
        // The call is already in the log, so a hook can find it through Calls, script the next
        // step or call another export, whose entry then follows this one. It runs whether the
        // result is a success or not. The export has not returned yet, so a hook that waits holds
        // up the caller.
        if (hook) hook();
        return result;
    }
};

// The next scripted out number of the export; false when none is scripted.
bool NextValue(const std::string& name, int* value) {
    // Look-up and removal happen under one lock, so two threads do not take the same queued number
    // while more than one is left.
    std::lock_guard<std::mutex> guard(S().lock);
    auto found = S().values.find(name);
    if (found == S().values.end() || found->second.empty()) return false;
    *value = found->second.front();
    // The last number stays and is given again from then on. Scripted with 10 and 20, the calls
    // see 10, 20, 20 and so on, which suits a position that is polled an unknown number of times.
    if (found->second.size() > 1) found->second.pop_front();
    return true;
}

int NextHandle() {
    std::lock_guard<std::mutex> guard(S().lock);
    // One counter serves logins, stream and VOD servers, downloads and talks, so a handle of one
    // kind is not equal to a live one of another. After a Reset the first is 1000, then 1001.
    return S().nextHandle++;
}

std::string Url() {
    // Returns a copy, so the caller can use the text after the lock is released even if SetUrl
    // changes it meanwhile.
    std::lock_guard<std::mutex> guard(S().lock);
    return S().url;
}

// Writes the URL as the client SDK does: 10037 with the needed length when it does not fit.
int WriteUrl(int result, char* buffer, int* length) {
    // A scripted error passes through with buffer and length untouched. Without a buffer or a
    // length there is nowhere to write, and the result also passes through.
    if (result != VMS_OK || !buffer || !length) return result;
    const std::string url = Url();
    // The terminator counts towards the space needed but not towards the length reported on
    // success. The default URL has 21 characters: a length of 21 fails and is set to 22, and a
    // retry with 22 copies 22 bytes and sets the length to 21.
    if (static_cast<int>(url.size()) + 1 > *length) {
        *length = static_cast<int>(url.size()) + 1;
        return VMS_BUFFER_TOO_SMALL;
    }
    // The extra byte carries the terminator, so the caller gets a proper C string.
    memcpy(buffer, url.c_str(), url.size() + 1);
    *length = static_cast<int>(url.size());
    return VMS_OK;
}

}  // namespace

// Puts each field back to its initial value under one lock, so an export running on another thread
// sees either the old script or the defaults, not a mixture within one locked step. The handle
// counter restarts as well, so handles from before a Reset can appear again after it. A field
// added to State needs a line here, or its script leaks into the next test.
void Reset() {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.calls.clear();
    s.results.clear();
    s.queued.clear();
    s.hooks.clear();
    s.replies.clear();
    s.url = "rtsp://127.0.0.1/fake";
    s.treeJson = std::string("{}");
    s.platformId = 1;
    s.nextHandle = 1000;
    s.acceptedPassword.reset();
    s.values.clear();
}

// Replaces what was left of an earlier script instead of adding to it. An empty list has the same
// effect as no script: the export leaves the out number alone.
void SetValues(const std::string& name, std::vector<int> values) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().values[name] = std::deque<int>(values.begin(), values.end());
}

void SetAcceptedPassword(std::optional<std::string> password) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().acceptedPassword = std::move(password);
}

// With a password set, a null argument is refused before the comparison, which would otherwise
// read through null. The check applies to Login; the stream and VOD server logins do not ask it.
bool PasswordAccepted(const char* password) {
    std::lock_guard<std::mutex> guard(S().lock);
    return !S().acceptedPassword || (password && *S().acceptedPassword == password);
}

// Gives a snapshot: calls logged later do not appear in it, and the test can walk it while other
// threads go on logging.
std::vector<Call> Calls() {
    std::lock_guard<std::mutex> guard(S().lock);
    return S().calls;
}

std::vector<Call> CallsOf(const std::string& name) {
    std::vector<Call> out;
    // The loop runs over the temporary copy that Calls returned, which lives until the loop ends,
    // so moving entries out of it does not disturb the log.
    for (Call& call : Calls())
        if (call.name == name) out.push_back(std::move(call));
    return out;
}

std::vector<std::string> CallNames() {
    std::vector<std::string> out;
    for (const Call& call : Calls()) out.push_back(call.name);
    return out;
}

// Stays in force until it is set again or Reset. It does not drop queued results, which are still
// used first.
void SetResult(const std::string& name, int result) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().results[name] = result;
}

// Each queued result serves one call, in the order queued; use it to let a first attempt fail and
// the retry succeed.
void QueueResult(const std::string& name, int result) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().queued[name].push_back(result);
}

// All exports that give out a URL read this one. They read it after their hook has run, so a hook
// can still change the URL that its own call returns.
void SetUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().url = url;
}

void SetTreeJson(std::optional<std::string> json) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().treeJson = std::move(json);
}

void SetPlatformId(int platformId) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().platformId = platformId;
}

// Replaces an earlier hook of that name. An empty function is accepted and skipped when the call
// finishes, which is how a hook can be removed without a Reset.
void SetHook(const std::string& name, std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().hooks[name] = std::move(hook);
}

// The meaning of an item depends on the export: raw bytes of a record for the record callbacks,
// plain text for the matrix and group information. Items are not used up, so each call of the
// export gives the same list.
void SetReplies(const std::string& name, std::vector<std::string> items) {
    std::lock_guard<std::mutex> guard(S().lock);
    S().replies[name] = std::move(items);
}

// Returns a copy, which lets the callbacks that receive the items script new replies while the
// list is being walked.
std::vector<std::string> Replies(const std::string& name) {
    std::lock_guard<std::mutex> guard(S().lock);
    auto found = S().replies.find(name);
    return found == S().replies.end() ? std::vector<std::string>() : found->second;
}

// Calls back once per scripted item with the item as a record; the result passes through.
template <class Record, class Callback>
int ReplyRecords(const char* name, int result, Callback callback, void* user) {
    // A failing result means no callback at all, as does a null callback; the caller then has the
    // return value alone to go by.
    if (result != VMS_OK || !callback) return result;
    for (const std::string& item : Replies(name)) {
        // A fresh zeroed record for each item, so an item shorter than the record leaves the
        // remaining fields zero and nothing carries over from the item before.
        Record record{};
        // Copies the shorter of the two sizes: a 4-byte item fills the first 4 bytes, and a longer
        // one is cut at the end of the record.
        memcpy(&record, item.data(), item.size() < sizeof record ? item.size() : sizeof record);
        // The record lives on this stack frame, so a receiver that wants to keep it must copy it
        // before returning.
        callback(&record, user);
    }
    return result;
}

}  // namespace vmsfake

using vmsfake::Pending;

extern "C" {

// ---- start-up, login and the notification registrations ----

int ROZediv_SDK_Init(void) {
    return Pending("Init").Finish();
}

int ROZediv_SDK_UnInit(void) {
    return Pending("UnInit").Finish();
}

int ROZediv_SDK_Login(void** outHandle, const char* serverAddress, int port, const char* user,
                      const char* password, int loginId) {
    return Pending("Login")
        .Ints({port, loginId})
        .Texts({serverAddress, user, password})
        .Finish([&](int& result, long long& out) {
            // The password is looked at when the script would let the login succeed, so a scripted
            // error keeps its own code. Arguments are logged in both cases.
            if (result == VMS_OK && !vmsfake::PasswordAccepted(password)) result = VMS_CONNECT_FAILED;
            // A refused login consumes no handle number and leaves the caller's variable as it
            // was.
            if (result != VMS_OK || !outHandle) return;
            *outHandle = reinterpret_cast<void*>(static_cast<intptr_t>(vmsfake::NextHandle()));
            // The logged out value is the handle as a number, so a test can match it with the
            // login pointer of later calls.
            out = reinterpret_cast<intptr_t>(*outHandle);
        });
}

int ROZediv_SDK_Relogin(void* loginHandle) {
    return Pending("Relogin", loginHandle).Finish();
}

int ROZediv_SDK_Logout(void* loginHandle) {
    return Pending("Logout", loginHandle).Finish();
}

// Defines one registration export for a name: the pasted name forms the function and the quoted
// one the log key. The callback is logged and not kept anywhere else, so no notification arrives
// by itself; a test takes the callback and its user pointer from the logged pointers, in that
// order, casts the callback back to its type and calls it.
#define VMSFAKE_NOTIFY(name, type)                                                                \
    int ROZediv_SDK_##name(type callback, void* user) {                                           \
        return Pending(#name).Pointers({reinterpret_cast<const void*>(callback), user}).Finish(); \
    }
VMSFAKE_NOTIFY(SetNetEventNotify, NetEventNotifyCallback)
VMSFAKE_NOTIFY(SetExceptionEventNotify, ExceptionEventNotifyCallback)
VMSFAKE_NOTIFY(SetSrvEventNotify, SrvEventNotifyCallback)
VMSFAKE_NOTIFY(SetDeviceLockStatusNotify, DeviceLockStatusNotifyCallback)
VMSFAKE_NOTIFY(SetMatrixDataSynNotify, MatrixDataSynNotifyCallback)
VMSFAKE_NOTIFY(SetMatrixStatusSynNotify, MatrixStatusSynNotifyCallback)
VMSFAKE_NOTIFY(SetPTZCtrlNotify, PTZCtrlNotifyCallback)
#undef VMSFAKE_NOTIFY

// The scripted replies are the pictures' records; as many as the page holds are written.
int ROZediv_SDK_GetSliceImgByPage(int page, int pageSize, int value1, void* value2, int* count) {
    const int result =
        Pending("GetSliceImgByPage").Ints({page, pageSize, value1}).Pointers({value2}).Finish();
    // Checked after Finish, so the call is logged even when the arguments are refused, and this
    // answer takes the place of a scripted result.
    if (!value2 || pageSize <= 0) return VMS_BAD_ARGUMENT;
    int written = 0;
    for (const std::string& item : vmsfake::Replies("GetSliceImgByPage")) {
        // Stops at the page size so that nothing is written past the caller's array. With a page
        // size of 2 and 3 replies, slots 0 and 1 are filled and the count is 2. The page number is
        // logged but does not select anything: each page starts from the first reply.
        if (written >= pageSize) break;
        // Slots lie 268 bytes apart, so the third starts at byte 536. The cast makes the product
        // size_t rather than int.
        char* at = static_cast<char*>(value2) + static_cast<size_t>(written) * 268;
        // Clears the slot first, so a reply shorter than 268 bytes does not leave the caller's old
        // bytes behind it.
        memset(at, 0, 268);
        memcpy(at, item.data(), item.size() < 268 ? item.size() : 268);
        ++written;
    }
    if (count) *count = written;
    return result;
}

// ---- device tree and devices ----

int ROZediv_SDK_GetAllNodeDataInfo(void* loginHandle, int flag, AllNodeDataInfoCallback callback, void* user,
                                   int waitMs) {
    Pending p("GetAllNodeDataInfo", loginHandle);
    p.Ints({flag, waitMs}).Pointers({reinterpret_cast<const void*>(callback), user});
    const int result = p.Finish();
    if (result == VMS_OK && callback) {
        std::optional<std::string> json;
        {
            std::lock_guard<std::mutex> guard(vmsfake::S().lock);
            json = vmsfake::S().treeJson;
        }
        // The callback runs once and before this export returns; waitMs is logged but no waiting
        // takes place. The text is valid only during the callback.
        callback(json ? json->c_str() : nullptr, user);
    }
    return result;
}

int ROZediv_SDK_GetDeviceType(void* loginHandle, NodeRecord node) {
    return Pending("GetDeviceType", loginHandle).Node(node).Finish();
}

// The address is logged and the number behind it is left as the caller set it.
int ROZediv_SDK_GetDeviceExtInfo(void* loginHandle, NodeRecord node, int* encodeType) {
    return Pending("GetDeviceExtInfo", loginHandle).Node(node).Pointers({encodeType}).Finish();
}

// The node's five numbers come first, so the operation is at index 5 and the enable flag at index
// 6.
int ROZediv_SDK_ControlDevice(void* loginHandle, NodeRecord node, int iOperType, int iEnable) {
    return Pending("ControlDevice", loginHandle).Node(node).Ints({iOperType, iEnable}).Finish();
}

int ROZediv_SDK_GetPlatformID(void* loginHandle, int* platformId) {
    return Pending("GetPlatformID", loginHandle)
        .Pointers({platformId})
        .Finish([&](int result, long long& out) {
            if (result != VMS_OK || !platformId) return;
            // The lock can be taken here because Finish runs this function between its own two
            // locked sections.
            std::lock_guard<std::mutex> guard(vmsfake::S().lock);
            *platformId = vmsfake::S().platformId;
            out = *platformId;
        });
}

// ---- locks, PTZ, cruises ----

int ROZediv_SDK_LockDevice(void* loginHandle, int platformId, int domainId, int deviceId, int channelId,
                           int nodeType, LockDeviceRecord record) {
    // The loose numbers are logged in the order that Node uses, so a test can check this call in
    // the same way as those that take a node record.
    return Pending("LockDevice", loginHandle)
        .Ints({platformId, domainId, deviceId, channelId, nodeType})
        .Record(record)
        .Finish();
}

int ROZediv_SDK_GetDeviceLockStatus(void* loginHandle, NodeRecord node, int operationType,
                                    struct DeviceLockStatus** out) {
    return Pending("GetDeviceLockStatus", loginHandle)
        .Node(node)
        .Ints({operationType})
        .Pointers({out})
        .Finish();
}

// The node fills indexes 0 to 4, then content, type and extra parameter follow at 5, 6 and 7. A
// null name is logged as missing, not as empty text.
int ROZediv_SDK_PTZControl(void* loginHandle, NodeRecord node, int operationContent, int operationType,
                           int extraParam, const char* name) {
    return Pending("PTZControl", loginHandle)
        .Node(node)
        .Ints({operationContent, operationType, extraParam})
        .Texts({name})
        .Finish();
}

int ROZediv_SDK_SetPTZPreset(void* loginHandle, NodeRecord node, int operationType, int index,
                             const char* name) {
    return Pending("SetPTZPreset", loginHandle)
        .Node(node)
        .Ints({operationType, index})
        .Texts({name})
        .Finish();
}

int ROZediv_SDK_GetPTZPreset(void* loginHandle, NodeRecord node, PTZPresetCallback callback, void* user) {
    return Pending("GetPTZPreset", loginHandle)
        .Node(node)
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

// The preset index is logged before the node, following the parameter order, so it is at index 0
// and the node's numbers start at 1.
int ROZediv_SDK_SetDefaultPTZPreset(void* loginHandle, int presetIndex, NodeRecord node) {
    return Pending("SetDefaultPTZPreset", loginHandle).Ints({presetIndex}).Node(node).Finish();
}

int ROZediv_SDK_GetCruise(void* loginHandle, NodeRecord node, CruiseInfoCallback callback, void* user) {
    return Pending("GetCruise", loginHandle)
        .Node(node)
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

// The record arrives by value and is logged as its bytes; a test copies them back into a
// CruiseCtrlRecord to look at single fields.
int ROZediv_SDK_CruiseCtrl(void* loginHandle, CruiseCtrlRecord record) {
    return Pending("CruiseCtrl", loginHandle).Record(record).Finish();
}

int ROZediv_SDK_PTZKeepWatch(void* loginHandle, NodeRecord node, int operationType, int* status) {
    return Pending("PTZKeepWatch", loginHandle).Node(node).Ints({operationType}).Pointers({status}).Finish();
}

int ROZediv_SDK_OperLayOut(void* loginHandle, LayoutOperInfo layout) {
    return Pending("OperLayOut", loginHandle).Record(layout).Finish();
}

// The callback is logged and not called from here, so replies scripted under this name are not
// delivered.
int ROZediv_SDK_GetHotSpot(void* loginHandle, HotSpotQueryInfo query, JsonTextCallback callback, void* user) {
    return Pending("GetHotSpot", loginHandle)
        .Record(query)
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

// ---- AR labels ----

int ROZediv_SDK_OperARLabel(void* loginHandle, NodeRecord node, int operation, ARLabelInfo label) {
    return Pending("OperARLabel", loginHandle).Node(node).Ints({operation}).Record(label).Finish();
}

int ROZediv_SDK_QueryARLabelInfo(void* loginHandle, NodeRecord node, ARLabelQueryCallback callback,
                                 void* user) {
    return Pending("QueryARLabelInfo", loginHandle)
        .Node(node)
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

// ---- TV wall ----

int ROZediv_SDK_OperMatrix(void* loginHandle, int matrixId, int lock, const char* userName, int userLevel,
                           OperMatrixCallback callback, void* user) {
    return Pending("OperMatrix", loginHandle)
        .Ints({matrixId, lock, userLevel})
        .Texts({userName})
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

int ROZediv_SDK_ReqStreamToMatrix_V4(void* loginHandle, int platformId, int domainId, int deviceId,
                                     int channelId, int channelType, MatrixStreamCtrlInfo* info) {
    Pending p("ReqStreamToMatrix_V4", loginHandle);
    p.Ints({platformId, domainId, deviceId, channelId, channelType}).Pointers({info});
    // The contents are kept next to the address, because the caller may free or reuse the
    // structure once the call returns. A null pointer is still logged, with no record.
    if (info) p.Record(*info);
    return p.Finish();
}

// Only the address of the scenario is logged. A test that needs its contents has to look at them
// while the structure still exists.
int ROZediv_SDK_AddMatrixScenario_V4(void* loginHandle, int operation, MatrixScenarioInfo* scenario) {
    return Pending("AddMatrixScenario_V4", loginHandle).Ints({operation}).Pointers({scenario}).Finish();
}

int ROZediv_SDK_GetMatrixScenario_V4(void* loginHandle, int scenarioId, MatrixScenarioCallback callback,
                                     void* user) {
    const int result = Pending("GetMatrixScenario_V4", loginHandle)
                           .Ints({scenarioId})
                           .Pointers({reinterpret_cast<const void*>(callback), user})
                           .Finish();
    // The reply name must equal the name given to Pending, since results and replies for one
    // export are scripted under the same key. The log entry is complete before the first callback
    // runs.
    return vmsfake::ReplyRecords<MatrixScenarioInfo>("GetMatrixScenario_V4", result, callback, user);
}

int ROZediv_SDK_GetScenarioState_V4(void* loginHandle, ScenarioStateCallback callback, void* user) {
    const int result = Pending("GetScenarioState_V4", loginHandle)
                           .Pointers({reinterpret_cast<const void*>(callback), user})
                           .Finish();
    return vmsfake::ReplyRecords<MatrixScenarioState>("GetScenarioState_V4", result, callback, user);
}

int ROZediv_SDK_OperMatrixScenario(void* loginHandle, int vmsId, int scenarioId, int operation) {
    return Pending("OperMatrixScenario", loginHandle).Ints({vmsId, scenarioId, operation}).Finish();
}

int ROZediv_SDK_GetMatrixInfo(void* loginHandle, MatrixInfoCallback callback, void* user) {
    const int result = Pending("GetMatrixInfo", loginHandle)
                           .Pointers({reinterpret_cast<const void*>(callback), user})
                           .Finish();
    // Handled here and not in ReplyRecords because these items are texts of any length, passed
    // with their size, rather than records of a fixed type.
    if (result != VMS_OK || !callback) return result;
    for (const std::string& text : vmsfake::Replies("GetMatrixInfo"))
        callback(text.c_str(), int(text.size()), user);
    return result;
}

int ROZediv_SDK_GetKeyBoardInfo(void* loginHandle, KeyBoardInfoCallback callback, void* user) {
    const int result = Pending("GetKeyBoardInfo", loginHandle)
                           .Pointers({reinterpret_cast<const void*>(callback), user})
                           .Finish();
    return vmsfake::ReplyRecords<KeyBoardInfo>("GetKeyBoardInfo", result, callback, user);
}

int ROZediv_SDK_GetMatrixIDMap(void* loginHandle, MatrixIDMapCallback callback, void* user) {
    const int result = Pending("GetMatrixIDMap", loginHandle)
                           .Pointers({reinterpret_cast<const void*>(callback), user})
                           .Finish();
    return vmsfake::ReplyRecords<MatrixIDMapInfo>("GetMatrixIDMap", result, callback, user);
}

// ---- tour groups and schemes ----

int ROZediv_SDK_SaveGroupCircleInfo(void* loginHandle, const char* groupInfo, int groupInfoLength,
                                    const char* schemaInfo, int schemaInfoLength) {
    // The lengths are logged as the caller stated them, while the texts are read up to their
    // terminator. Both must therefore be terminated or null, and a test can compare stated and
    // real length.
    return Pending("SaveGroupCircleInfo", loginHandle)
        .Ints({groupInfoLength, schemaInfoLength})
        .Texts({groupInfo, schemaInfo})
        .Finish();
}

// The first two scripted replies are the group text and the scheme text, with their own lengths.
int ROZediv_SDK_GetGroupCircleInfo(void* loginHandle, GroupCircleInfoCallback callback, void* user) {
    const int result = Pending("GetGroupCircleInfo", loginHandle)
                           .Pointers({reinterpret_cast<const void*>(callback), user})
                           .Finish();
    const std::vector<std::string> texts = vmsfake::Replies("GetGroupCircleInfo");
    // Fewer than two replies means no callback, though the result is still returned; further
    // replies after the second are ignored.
    if (result != VMS_OK || !callback || texts.size() < 2) return result;
    callback(texts[0].data(), int(texts[0].size()), texts[1].data(), int(texts[1].size()), user);
    return result;
}

int ROZediv_SDK_GetSplicerInfo_V4(void* loginHandle, SplicerInfoCallback callback, void* user) {
    const int result = Pending("GetSplicerInfo_V4", loginHandle)
                           .Pointers({reinterpret_cast<const void*>(callback), user})
                           .Finish();
    return vmsfake::ReplyRecords<SplicerInfo>("GetSplicerInfo_V4", result, callback, user);
}

// The splice's numbers: start, end, show, hidden count, then the hidden windows.
static int Splice(const char* name, void* loginHandle, const MatrixSpliceInfo* splice) {
    Pending p(name, loginHandle);
    // A null splice logs no numbers at all, which a test can tell from a splice made of zeros.
    if (splice) {
        p.Ints({splice->start, splice->end, splice->show, splice->hidecount});
        // The windows follow the four fixed numbers: start 1, end 4, show 1 and hidden windows 2
        // and 3 give 1, 4, 1, 2, 2, 3. Without an array the loop ends at once while the count
        // itself stays logged, and a count of zero or less adds nothing.
        for (int i = 0; i < splice->hidecount && splice->hidewnd; ++i) p.Ints({splice->hidewnd[i]});
    }
    return p.Finish();
}

int ROZediv_SDK_StartSplite_V4(void* loginHandle, const MatrixSpliceInfo* splice) {
    return Splice("StartSplite_V4", loginHandle, splice);
}

int ROZediv_SDK_StopSplite_V4(void* loginHandle, const MatrixSpliceInfo* splice) {
    return Splice("StopSplite_V4", loginHandle, splice);
}

int ROZediv_SDK_MatrixSwitchScreen_V4(void* loginHandle, const MatrixSplitScreenInfo* split) {
    // A null structure is logged as three times -1, so the list has the same length either way.
    return Pending("MatrixSwitchScreen_V4", loginHandle)
        .Ints({split ? split->screenid : -1, split ? split->wndnum : -1, split ? split->wallid : -1})
        .Finish();
}

int ROZediv_SDK_OpenSplite_V4(void* loginHandle) {
    return Pending("OpenSplite_V4", loginHandle).Finish();
}

int ROZediv_SDK_CloseSplite_V4(void* loginHandle) {
    return Pending("CloseSplite_V4", loginHandle).Finish();
}

int ROZediv_SDK_SaveLastSplite_V4(void* loginHandle, const char* lastSplice) {
    return Pending("SaveLastSplite_V4", loginHandle).Texts({lastSplice}).Finish();
}

// ---- live stream URL ----

int ROZediv_SDK_GetRealVideoURLByBMS(void* loginHandle, NodeRecord node, int streamType, char* url,
                                     int* urlLength) {
    Pending p("GetRealVideoURLByBMS", loginHandle);
    // The length is logged as it came in, before WriteUrl overwrites it, so a retry with a larger
    // buffer shows up as a second call with the new size. A missing length is logged as -1.
    p.Node(node).Ints({streamType, urlLength ? *urlLength : -1}).Pointers({url});
    // Finish comes first, so the call is in the log even when the URL does not fit. The size error
    // comes from WriteUrl and is not visible in the logged call.
    return vmsfake::WriteUrl(p.Finish(), url, urlLength);
}

// ---- recordings ----

int ROZediv_SDK_RecordFileQuery(void* loginHandle, NodeRecord node, RecordFileQueryParam query,
                                RecordFileQueryCallback callback, void* user) {
    // No recordings are delivered from here: the callback and its user pointer are logged for the
    // test to call with files of its own.
    return Pending("RecordFileQuery", loginHandle)
        .Node(node)
        .Record(query)
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

int ROZediv_SDK_RecordTimeQuery(void* loginHandle, NodeRecord node, RecordTimeQueryParam query,
                                RecordTimeQueryCallback callback, void* user) {
    return Pending("RecordTimeQuery", loginHandle)
        .Node(node)
        .Record(query)
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

int ROZediv_SDK_GetRecordURLByBMS(void* loginHandle, NodeRecord node, RecordURLParam param, char* url,
                                  int* urlLength) {
    Pending p("GetRecordURLByBMS", loginHandle);
    // The node fills indexes 0 to 4 and the buffer length follows at 5; the requested period
    // travels in the record.
    p.Node(node).Ints({urlLength ? *urlLength : -1}).Record(param).Pointers({url});
    return vmsfake::WriteUrl(p.Finish(), url, urlLength);
}

// The scripted result is what the caller gets back at once; the callback is logged for the test to
// report the outcome later, at a moment it chooses.
int ROZediv_SDK_StartVODSRecord(void* loginHandle, NodeRecord node, int maxRecordTime,
                                VODSRecordResultCallback callback, void* user) {
    return Pending("StartVODSRecord", loginHandle)
        .Node(node)
        .Ints({maxRecordTime})
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

int ROZediv_SDK_StopVODSRecord(void* loginHandle, NodeRecord node, int taskId) {
    return Pending("StopVODSRecord", loginHandle).Node(node).Ints({taskId}).Finish();
}

int ROZediv_SDK_RecordMonthRetrieval(void* loginHandle, RecordMonthParam param, RecordMonthCallback callback,
                                     void* user) {
    return Pending("RecordMonthRetrieval", loginHandle)
        .Record(param)
        .Pointers({reinterpret_cast<const void*>(callback), user})
        .Finish();
}

// ---- media channels ----

int ROZediv_SDK_SetLocalDevColor(VmsWindowHandle window, int region, int brightness, int contrast,
                                 int saturation, int hue, int store, int platformId, int domainId,
                                 int deviceId, int channelId, int nodeType, const char* userName) {
    // Media channel exports are identified by window instead of login, so the window is the first
    // logged pointer. The region and colour numbers with the store flag take indexes 0 to 5, the
    // channel's five numbers 6 to 10.
    return Pending("SetLocalDevColor")
        .Pointers({window})
        .Ints({region, brightness, contrast, saturation, hue, store, platformId, domainId, deviceId,
               channelId, nodeType})
        .Texts({userName})
        .Finish();
}

// The output buffer is logged by address, after the window, and its contents are not changed; its
// size is the last of the eight numbers.
int ROZediv_SDK_GetLocalDevColor(VmsWindowHandle window, int platformId, int domainId, int deviceId,
                                 int channelId, int nodeType, int unused, int fromDatabase,
                                 const char* userName, char* out, int outSize) {
    return Pending("GetLocalDevColor")
        .Pointers({window, out})
        .Ints({platformId, domainId, deviceId, channelId, nodeType, unused, fromDatabase, outSize})
        .Texts({userName})
        .Finish();
}

int ROZediv_SDK_LoginStreamSvr(int* serverHandle, const char* address, int port, const char* user,
                               const char* password) {
    return Pending("LoginStreamSvr")
        .Ints({port})
        .Texts({address, user, password})
        .Finish([&](int result, long long& out) {
            // On failure, or without a place for the handle, no number is drawn from the shared
            // counter, so the handles of later calls do not shift.
            if (result != VMS_OK || !serverHandle) return;
            *serverHandle = vmsfake::NextHandle();
            out = *serverHandle;
        });
}

int ROZediv_SDK_LogoutStreamSvr(int serverHandle) {
    return Pending("LogoutStreamSvr").Ints({serverHandle}).Finish();
}

int ROZediv_SDK_GetRealVideoURLBySS(int serverHandle, StreamServerURLRequest request, char* url,
                                    int* urlLength) {
    Pending p("GetRealVideoURLBySS");
    // There is no node here: the server handle is at index 0 and the buffer length at 1, with the
    // request's bytes as the record.
    p.Ints({serverHandle, urlLength ? *urlLength : -1}).Record(request).Pointers({url});
    return vmsfake::WriteUrl(p.Finish(), url, urlLength);
}

// Nothing is played and the draw callback is not called. It is the second logged pointer and its
// user value the third, so a test can call it with a device context of its own.
int ROZediv_SDK_PlayRealVideo(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser) {
    return Pending("PlayRealVideo")
        .Pointers({window, reinterpret_cast<const void*>(draw), drawUser})
        .Texts({url})
        .Finish();
}

int ROZediv_SDK_LoginVODSvr(int* serverHandle, const char* address, int port, const char* user,
                            const char* password) {
    return Pending("LoginVODSvr")
        .Ints({port})
        .Texts({address, user, password})
        .Finish([&](int result, long long& out) {
            if (result != VMS_OK || !serverHandle) return;
            *serverHandle = vmsfake::NextHandle();
            out = *serverHandle;
        });
}

int ROZediv_SDK_LogoutVODSvr(int serverHandle) {
    return Pending("LogoutVODSvr").Ints({serverHandle}).Finish();
}

// Shares the URL text and the size rules with the other URL exports, so one SetUrl serves live and
// recorded video alike.
int ROZediv_SDK_GetRecordURLByVODSvr(int serverHandle, VodServerURLRequest request, char* url,
                                     int* urlLength) {
    Pending p("GetRecordURLByVODSvr");
    p.Ints({serverHandle, urlLength ? *urlLength : -1}).Record(request).Pointers({url});
    return vmsfake::WriteUrl(p.Finish(), url, urlLength);
}

int ROZediv_SDK_PlayRecord(VmsWindowHandle window, const char* url, DrawCallback draw, void* drawUser) {
    return Pending("PlayRecord")
        .Pointers({window, reinterpret_cast<const void*>(draw), drawUser})
        .Texts({url})
        .Finish();
}

int ROZediv_SDK_VoiceListening(VmsWindowHandle window, int on, int parameter) {
    return Pending("VoiceListening").Pointers({window}).Ints({on, parameter}).Finish();
}

int ROZediv_SDK_CloseRealVideo(VmsWindowHandle window) {
    return Pending("CloseRealVideo").Pointers({window}).Finish();
}

int ROZediv_SDK_EnableVideoDecode(VmsWindowHandle window, int flag) {
    return Pending("EnableVideoDecode").Pointers({window}).Ints({flag}).Finish();
}

int ROZediv_SDK_Refresh(VmsWindowHandle window) {
    return Pending("Refresh").Pointers({window}).Finish();
}

int ROZediv_SDK_StreamCapture(VmsWindowHandle window, const char* filePath) {
    return Pending("StreamCapture").Pointers({window}).Texts({filePath}).Finish();
}

int ROZediv_SDK_StopLocalRecord(VmsWindowHandle window) {
    return Pending("StopLocalRecord").Pointers({window}).Finish();
}

// Answers like a player: non-zero with a size. Scripted results other than 0 answer "no size".
int ROZediv_SDK_GetPictureResolution(VmsWindowHandle window, int* width, int* height) {
    const int rc = Pending("GetPictureResolution").Pointers({window}).Finish();
    // The scripted number has the opposite sense here: the unscripted 0 becomes 1 with 1920 by
    // 1080, while SetResult with 1 makes the export return 0 and leaves both sizes untouched.
    // Either pointer may be null.
    if (rc != 0) return 0;
    if (width) *width = 1920;
    if (height) *height = 1080;
    return 1;
}

int ROZediv_SDK_SetImageFrameNotify(VmsWindowHandle window, ImageFrameNotifyCallback callback, void* user) {
    return Pending("SetImageFrameNotify")
        .Pointers({window, reinterpret_cast<const void*>(callback), user})
        .Finish();
}

int ROZediv_SDK_SetARLableCallBack(VmsWindowHandle window, ARLabelCallback callback, void* user) {
    return Pending("SetARLableCallBack")
        .Pointers({window, reinterpret_cast<const void*>(callback), user})
        .Finish();
}

int ROZediv_SDK_SetARParamCallBack(VmsWindowHandle window, ARParamCallback callback, void* user) {
    return Pending("SetARParamCallBack")
        .Pointers({window, reinterpret_cast<const void*>(callback), user})
        .Finish();
}

int ROZediv_SDK_SetListeningVolumn(VmsWindowHandle window, int volume) {
    return Pending("SetListeningVolumn").Pointers({window}).Ints({volume}).Finish();
}

int ROZediv_SDK_PlayLocalRecord(VmsWindowHandle window, const char* filePath, int* out) {
    Pending p("PlayLocalRecord");
    p.Pointers({window, out}).Texts({filePath});
    // Keeps the three numbers as the caller passed them in, before the function below overwrites
    // some of them. The caller must therefore provide room for three ints, or pass null.
    if (out) p.call.record = std::string(reinterpret_cast<const char*>(out), 3 * sizeof(int));
    return p.Finish([&](int result, long long&) {
        if (result != VMS_OK || !out) return;
        int start = 0;
        // Two numbers are drawn from one script. With 5 and 60 scripted, the first call writes 5
        // and then 60; with 5 alone both get 5, because the last number is repeated. With none
        // scripted the array stays as it was, and the third element is left alone in each case.
        if (!vmsfake::NextValue("PlayLocalRecord", &start)) return;
        out[0] = start;
        vmsfake::NextValue("PlayLocalRecord", &out[1]);
    });
}

int ROZediv_SDK_PlayRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2) {
    return Pending("PlayRecordCtrl").Pointers({window}).Ints({controlType, value1, value2}).Finish();
}

int ROZediv_SDK_PlayLocalRecordCtrl(VmsWindowHandle window, int controlType, int value1, int value2) {
    return Pending("PlayLocalRecordCtrl").Pointers({window}).Ints({controlType, value1, value2}).Finish();
}

// Writes the scripted stamp on success.
static int FakeStamp(const char* name, VmsWindowHandle window, int* time) {
    // The name serves both as log key and as key of the scripted numbers, so the two stamp exports
    // advance independently of each other.
    return Pending(name).Pointers({window}).Finish([&](int result, long long& out) {
        int value = 0;
        // The order matters: a scripted error or a null pointer ends the test before NextValue is
        // reached, so a failed poll does not use up a number.
        if (result != VMS_OK || !time || !vmsfake::NextValue(name, &value)) return;
        *time = value;
        out = value;
    });
}

int ROZediv_SDK_GetPlayRecordStamp(VmsWindowHandle window, int* time) {
    return FakeStamp("GetPlayRecordStamp", window, time);
}

int ROZediv_SDK_GetPlayLocalRecordStamp(VmsWindowHandle window, int* time) {
    return FakeStamp("GetPlayLocalRecordStamp", window, time);
}

// There is no window argument, so the callback is the first logged pointer here, unlike in the
// exports that register per window.
int ROZediv_SDK_SetPlayLoacalProgress(LocalPlayProgressCallback callback, void* user) {
    return Pending("SetPlayLoacalProgress").Pointers({reinterpret_cast<const void*>(callback), user}).Finish();
}

int ROZediv_SDK_StartDownload(DownloadRecord download, const char* devDomainJson, int* downloadHandle) {
    // The download request is logged as raw bytes and the JSON as text, so both can be examined
    // after the caller's copies are gone.
    return Pending("StartDownload")
        .Record(download)
        .Texts({devDomainJson})
        .Finish([&](int result, long long& out) {
            if (result != VMS_OK || !downloadHandle) return;
            *downloadHandle = vmsfake::NextHandle();
            out = *downloadHandle;
        });
}

int ROZediv_SDK_StopDownload(int downloadHandle, const char* text) {
    return Pending("StopDownload").Ints({downloadHandle}).Texts({text}).Finish();
}

int ROZediv_SDK_GetRecordDownloadTimeStamp(int downloadHandle, int* time) {
    return Pending("GetRecordDownloadTimeStamp")
        .Ints({downloadHandle})
        .Pointers({time})
        .Finish([&](int result, long long& out) {
            int value = 0;
            // With nothing scripted the export still succeeds but leaves the caller's time
            // unchanged. The numbers are shared by all downloads, since the script is keyed by
            // name and not by handle.
            if (result != VMS_OK || !time || !vmsfake::NextValue("GetRecordDownloadTimeStamp", &value)) return;
            *time = value;
            out = value;
        });
}

int ROZediv_SDK_GetRecordDownloadSpeed(int downloadHandle, int* speed) {
    return Pending("GetRecordDownloadSpeed").Ints({downloadHandle}).Pointers({speed}).Finish();
}

// The multiple is logged and has no effect on the time stamps, which follow their own script.
int ROZediv_SDK_SetRecordDownloadTimesSpeed(int downloadHandle, int speedMultiple) {
    return Pending("SetRecordDownloadTimesSpeed").Ints({downloadHandle, speedMultiple}).Finish();
}

int ROZediv_SDK_StartRecordSlice(const char* url, const char* picturePath) {
    return Pending("StartRecordSlice").Texts({url, picturePath}).Finish();
}

// No file is created; the path is the first logged text and the additional text the second.
int ROZediv_SDK_StartLocalRecord(VmsWindowHandle window, int platformId, int domainId, int deviceId,
                                 int channelId, int nodeType, const char* filePath, const char* text) {
    return Pending("StartLocalRecord")
        .Pointers({window})
        .Ints({platformId, domainId, deviceId, channelId, nodeType})
        .Texts({filePath, text})
        .Finish();
}

int ROZediv_SDK_Clarifix_Ex(const char* inputPath, const char* outputPath, int x, int y, int height,
                            int width, JYR_IET_PARAM param) {
    return Pending("Clarifix_Ex")
        .Texts({inputPath, outputPath})
        .Ints({x, y, height, width})
        .Record(param)
        .Finish();
}

int ROZediv_SDK_SSStartVoiceTalk(int serverHandle, int* talkHandle, const StreamServerTalkInfo* talk) {
    Pending call("SSStartVoiceTalk");
    call.Ints({serverHandle}).Pointers({talkHandle, talk});
    // The talk parameters are copied as bytes besides the address, for a null pointer leaves
    // nothing to copy and is logged as such.
    if (talk) call.Record(*talk);
    return call.Finish([&](int result, long long& out) {
        if (result != VMS_OK || !talkHandle) return;
        *talkHandle = vmsfake::NextHandle();
        out = *talkHandle;
    });
}

// Sent voice is logged with its bytes as the record.
int ROZediv_SDK_SSSendVoiceData(int talkHandle, const char* data, int length) {
    Pending call("SSSendVoiceData");
    call.Ints({talkHandle, length});
    // Assigned with an explicit length, so zero bytes within the sound do not cut it short. With
    // null data or a length of zero or less the record is not set, while the length itself is
    // still logged as passed.
    if (data && length > 0) call.call.record.assign(data, static_cast<size_t>(length));
    return call.Finish();
}

int ROZediv_SDK_SSStopTalk(int talkHandle) {
    return Pending("SSStopTalk").Ints({talkHandle}).Finish();
}


// The region is logged as its four edges after the two numbers.
int ROZediv_SDK_SetDisplayRegion(VmsWindowHandle window, int regionIndex, void* region, VmsWindowHandle regionWindow,
                                 int enable) {
    // The region is read as four consecutive ints. A null region is logged as four zeros, the same
    // as a region whose edges are all zero.
    const int* r = static_cast<const int*>(region);
    return Pending("SetDisplayRegion")
        .Pointers({window, regionWindow})
        .Ints({regionIndex, enable})
        .Ints({r ? r[0] : 0, r ? r[1] : 0, r ? r[2] : 0, r ? r[3] : 0})
        .Finish();
}

// No buffering is started; the seconds are logged and the callback is kept in the log alone, as
// the second pointer after the window.
int ROZediv_SDK_InitInstantReplay(VmsWindowHandle window, int bufferSeconds, InstantReplayCallback callback,
                                  void* user) {
    return Pending("InitInstantReplay")
        .Pointers({window, reinterpret_cast<const void*>(callback), user})
        .Ints({bufferSeconds})
        .Finish();
}

int ROZediv_SDK_UnInitInstantReplay(VmsWindowHandle window) {
    return Pending("UnInitInstantReplay").Pointers({window}).Finish();
}

int ROZediv_SDK_InstantReplayOperator(VmsWindowHandle window, int operation, int parameter1, int parameter2,
                                      const char* path, VmsWindowHandle targetWindow) {
    // The target window is logged right after the source window, although it is the last
    // parameter, so both are at pointer indexes 0 and 1.
    return Pending("InstantReplayOperator")
        .Pointers({window, targetWindow})
        .Ints({operation, parameter1, parameter2})
        .Texts({path})
        .Finish();
}

int ROZediv_SDK_ClientManualAlarm(void* loginHandle, NodeRecord node, const char* alarmTime,
                                  const char* description) {
    // The alarm time is logged as the text that was passed, without being parsed, so a test can
    // check its exact format.
    return Pending("ClientManualAlarm", loginHandle).Node(node).Texts({alarmTime, description}).Finish();
}

int ROZediv_SDK_AREnabel(VmsWindowHandle window, int flag) {
    return Pending("AREnabel").Pointers({window}).Ints({flag}).Finish();
}

}  // extern "C"
