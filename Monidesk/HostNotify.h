#pragma once
// The host notification: one JSON text per call to the callback that the host registered with
// ZV_RegNotifyCallBack, {"action", "code", "data", "ocxID"} written by WriteJsonText, 8-bit in the
// ANSI code page. The text is lent for the call. Every sender reads the registered pair when it
// sends; a sender that finds no callback drops the message.
#include <json/forwards.h>

#include <string>

// cb(json, user); the result is ignored.
typedef void (*HostNotifyCallBack)(const char* json, void* user);

// Replaces the stored pair as one unit: a sender on another thread sees the old pair or the new
// one, never a mix.
void SetHostNotifyCallBack(HostNotifyCallBack callback, void* user);
void GetHostNotifyCallBack(HostNotifyCallBack* callback, void** user);

// Once the library has ended, nothing of it tells the host anything (a window still being torn
// down after its dispatch has unwound); start-up enables the senders again.
void SetHostNotifyEnabled(bool enabled);

// The envelope. A null ocx id leaves "ocxID" out (the texts handed back through out parameters).
Json::Value MakeHostMessage(int code, const char* ocxId, const char* action, const Json::Value& data);

// Hands the text to the stored callback; false when none is registered.
bool SendHostText(const std::string& text);
bool SendHostMessage(int code, const char* ocxId, const char* action, const Json::Value& data);

// {"action":"OcxMessage","code":0,"data":{"description":...},"ocxID":...}.
void SendOcxMessage(const std::string& ocxId, const std::string& description);

// The relogin notice, a form of its own: {"ErrDescription":"0","ErrID":"0","ErrPara":{"Para1":""..
// "Para6":""},"OcxID":"","OperResult":true,"action":"Relogin"}.
std::string MakeReloginText();
