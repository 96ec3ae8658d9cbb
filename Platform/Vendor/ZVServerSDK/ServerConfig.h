#pragma once
// The mapping file "ZVServerSDK.json" beside the library: which logins the servers accept and
// which URL answers a live-channel or recording request. Read afresh at every use, so that a
// test or an operator can change it while the library runs. Layout (every member optional):
//
// {
//   "openTimeoutMs": 10000,          bound of a blocking open
//   "readTimeoutMs": 10000,          a live source silent this long counts as lost
//   "stream": {
//     "servers":  [ {"address": "10.1.1.5", "port": 6000, "user": "admin", "password": "x"} ],
//     "channels": [ {"deviceId": "3402...", "address": "192.168.1.64", "port": 8000,
//                    "channel": 1, "streamType": 0, "url": "rtsp://..."} ]
//   },
//   "vod": {
//     "servers":    [ same as above ],
//     "recordings": [ {"file": "rec-0001", "url": "/data/rec-0001.mp4"} ]
//   }
// }
//
// A login succeeds when a server entry of its side has the same address, user and password and
// the same port (an entry without a port or with port 0 takes any). A channel entry answers a
// request when every key it has equals the request's field; the first such entry wins.
#include "ZVServerSDK.h"

#include <string>

namespace zvss {

struct Timeouts {
    int openMs = 10000;
    int readMs = 10000;
};

std::string ConfigPath();
// Time-outs from the file; the defaults when it is missing or lacks them.
Timeouts LoadTimeouts();
// SS_OK, SS_ERR_LOGIN or SS_ERR_CONFIG.
int CheckLogin(bool vod, const SS_LOGIN_INFO& login);
// SS_OK with the URL, SS_ERR_NOT_FOUND or SS_ERR_CONFIG.
int LookupLiveUrl(const SS_URL_REQUEST& request, std::string& url);
int LookupRecordingUrl(const char* fileName, std::string& url);

}  // namespace zvss
