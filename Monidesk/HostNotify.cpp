#include "HostNotify.h"

#include <json/json.h>

#include <atomic>
#include <mutex>

#include "ZVJson.h"

namespace {

struct SNotifyTarget {
    HostNotifyCallBack callback = nullptr;
    void* user = nullptr;
};

std::mutex g_targetLock;
SNotifyTarget g_target;
std::atomic<bool> g_enabled{true};

SNotifyTarget CurrentTarget() {
    std::lock_guard<std::mutex> guard(g_targetLock);
    return g_target;
}

}  // namespace

void SetHostNotifyCallBack(HostNotifyCallBack callback, void* user) {
    std::lock_guard<std::mutex> guard(g_targetLock);
    g_target.callback = callback;
    g_target.user = user;
}

void SetHostNotifyEnabled(bool enabled) {
    g_enabled = enabled;
}

void GetHostNotifyCallBack(HostNotifyCallBack* callback, void** user) {
    const SNotifyTarget target = CurrentTarget();
    if (callback) *callback = target.callback;
    if (user) *user = target.user;
}

Json::Value MakeHostMessage(int code, const char* ocxId, const char* action, const Json::Value& data) {
    Json::Value message(Json::objectValue);
    message["code"] = code;
    if (ocxId) message["ocxID"] = ocxId;
    message["action"] = action ? action : "";
    message["data"] = data.isNull() ? Json::Value(Json::objectValue) : data;
    return message;
}

bool SendHostText(const std::string& text) {
    // Called outside the lock: the host may register again from its callback.
    const SNotifyTarget target = CurrentTarget();
    if (!target.callback || !g_enabled) return false;
    target.callback(text.c_str(), target.user);
    return true;
}

bool SendHostMessage(int code, const char* ocxId, const char* action, const Json::Value& data) {
    return SendHostText(WriteJsonText(MakeHostMessage(code, ocxId, action, data)));
}

void SendOcxMessage(const std::string& ocxId, const std::string& description) {
    Json::Value data(Json::objectValue);
    data["description"] = description;
    SendHostMessage(0, ocxId.c_str(), "OcxMessage", data);
}

std::string MakeReloginText() {
    Json::Value para(Json::objectValue);
    for (const char* key : {"Para1", "Para2", "Para3", "Para4", "Para5", "Para6"}) para[key] = "";
    Json::Value message(Json::objectValue);
    message["ErrDescription"] = "0";
    message["ErrID"] = "0";
    message["ErrPara"] = para;
    message["OcxID"] = "";
    message["OperResult"] = true;
    message["action"] = "Relogin";
    return WriteJsonText(message);
}
