#pragma once
// The client SDK's test double: defines the ROZediv_SDK_* exports that Monidesk calls (with the
// declarations of Vmsclient/ROZediv_SDK.h), answers with scripted results and logs every call with
// its arguments and the bytes of the records it received. Thread-safe.
//
// Results: 0 unless scripted (QueueResult before SetResult). On 0 the exports write what the real
// one would: URLs (SetUrl), the platform id (SetPlatformId), fresh handles from 1000 up for the
// logins and downloads, and GetAllNodeDataInfo calls its callback with the tree text (SetTreeJson)
// before it returns.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vmsfake {

struct Call {
    std::string name;             // the export's name without "ROZediv_SDK_"
    void* login = nullptr;        // the platform login handle, for the exports that take one
    std::vector<long long> ints;  // integer arguments in order (node numbers, handles)
    std::vector<std::optional<std::string>> texts;  // text arguments in order; nullopt for null
    std::vector<const void*> pointers;  // windows, callbacks, user values and records by pointer, in order
    std::string record;                 // the bytes of the record passed by value
    long long out = 0;                  // what the export wrote to its out handle or number
};

// Forgets the calls and every script.
void Reset();
std::vector<Call> Calls();
std::vector<Call> CallsOf(const std::string& name);
// Names of the calls in order.
std::vector<std::string> CallNames();

// Every later call of the export answers result.
void SetResult(const std::string& name, int result);
// The next call of the export answers result (queued before the SetResult answer).
void QueueResult(const std::string& name, int result);
// The URL the URL exports write.
void SetUrl(const std::string& url);
// The text GetAllNodeDataInfo hands its callback; nullopt for a null text.
void SetTreeJson(std::optional<std::string> json);
void SetPlatformId(int platformId);
// Login answers 10009 (connect failed) for any other password; nullopt accepts every password.
void SetAcceptedPassword(std::optional<std::string> password);
// The numbers later calls of the export write to their out number, in turn; the last one stays.
// GetPlayRecordStamp, GetPlayLocalRecordStamp, GetRecordDownloadTimeStamp; PlayLocalRecord writes
// the first two as the file's start and end.
void SetValues(const std::string& name, std::vector<int> values);
// GetSliceImgByPage writes the scripted replies (SetReplies) as its 268-byte records, as many as
// the page holds, and their number as the count.
// Runs inside every later call of the export, after it was logged and before it returns.
void SetHook(const std::string& name, std::function<void()> hook);
// What the result callback of a wall export receives when the call answers 0, one call per item,
// after the hook: GetMatrixInfo hands each item as its text; GetKeyBoardInfo, GetMatrixIDMap and
// GetSplicerInfo_V4, GetMatrixScenario_V4 and GetScenarioState_V4 hand each as their record (the
// item's bytes, zero-filled to the record's size; pointers in it must outlive the call).
void SetReplies(const std::string& name, std::vector<std::string> items);
// The bytes of a record, for SetReplies.
template <class T>
std::string RecordBytes(const T& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

}  // namespace vmsfake
