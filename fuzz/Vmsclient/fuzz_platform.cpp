// The client SDK's side of the platform link on arbitrary bytes: messages framed as ZVZov frames
// go through Netweave's decoder into the session stack's receive dispatcher, as the BMS's replies
// and pushes do. While they arrive, one request of a session family waits for its reply, so the
// replies reach that family's reader and what it hands its caller; pushes reach the push handlers
// and the wall's push readers, every callback registered.
//
// Input: two bytes (little endian) name the request by its CommandID (other values pick one by
// index; a third byte picks among requests of one CommandID, in the order of kRequests), one byte sets the decoder's piece
// size, then the messages, separated by "\x1e\x1e": each one byte of frame kind (bit 0: a
// response) and content type (bits 1-2: 3 is JSON), then its body. The request's session gets
// SessionId 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BMSSessionStack.h"
#include "ExportFrame.h"
#include "ZVZovCodec.h"
#include "sessions/ARLabelSession.h"
#include "sessions/AdminSession.h"
#include "sessions/AlarmSession.h"
#include "sessions/DeviceLockSession.h"
#include "sessions/DeviceSession.h"
#include "sessions/GetDevListVersionSession.h"
#include "sessions/GetDeviceInfoSession.h"
#include "sessions/GetMatrixInfoSession.h"
#include "sessions/GetMatrixScenarioSession.h"
#include "sessions/LoginSession.h"
#include "sessions/PTZSession.h"
#include "sessions/PlatformInfoSession.h"
#include "sessions/QueryRecordInfoSession.h"
#include "sessions/SessionQueueMgt.h"
#include "sessions/SetMatrixDataSynNotifySession.h"
#include "sessions/SplitScreen.h"
#include "sessions/StreamURLSession.h"
#include "sessions/UserDataSession.h"
#include "sessions/VODSRecordSession.h"

namespace {

volatile size_t g_sink;

void Bytes(const void* data, size_t length) {
    if (length && !data) abort();
    const auto* p = static_cast<const uint8_t*>(data);
    size_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += p[i];
    g_sink = g_sink + sum;
}

void Text(const char* text) {
    if (text) Bytes(text, strlen(text));
}

// A text field of a record handed out must end inside the field.
template <size_t N>
void Field(const char (&field)[N]) {
    if (!memchr(field, 0, N)) abort();
}

template <class T>
void Record(const T* record) {
    if (record) Bytes(record, sizeof *record);
}

const NodeRecord kChannel{3, 1, 1, 1, 101};
// Requests without a user value for their callback are refused.
int g_user;
void* const kUser = &g_user;
const NodeRecord kDevice{3, 1, 1, 0, 100};
// The command of the free JSON message to the BMS (the caller names it).
constexpr int kJsonMessageCommand = 5000;

// ---- the link: replies are fed while the request's session waits ------------------------------

struct Feed {
    std::vector<std::string> frames;  // encoded, in order
    size_t piece = 1;
    bool delivered = false;
};

class FeedingLink : public IStackTransport {
public:
    CBMSSessionStack* stack = nullptr;
    Feed* feed = nullptr;

    bool IsConnect() override { return true; }
    // The first request sent gets every message; whatever still waits afterwards ends as a
    // request whose link went down, so no session waits for its time-out.
    bool SendText(const char* text, uint32_t length) override {
        Bytes(text, length);
        if (feed && !feed->delivered) {
            feed->delivered = true;
            Deliver(*feed, stack);
        }
        stack->GetSessionQueue()->Clear();
        return true;
    }
    void Disconnect() override {}

    // The frames through a ZVZov decoder in pieces, each message to the stack's receive callback.
    static void Deliver(const Feed& feed, CBMSSessionStack* stack) {
        std::string stream;
        for (const std::string& f : feed.frames) stream += f;
        CommonStackDecoder* decoder = ZVZovDecoderCreate(1 << 20, nullptr);
        if (!decoder) abort();
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min(feed.piece, stream.size() - at);
            CommonStackMessage chunk{0, 0, stream.data() + at, int32_t(n)};
            at += n;
            if (decoder->Feed(decoder, &chunk) != 0) break;
            CommonStackMsgInfo info{};
            while (CommonStackMessage* m = decoder->Next(decoder, &info)) {
                CBMSSessionStack::OnStackMessageCallback(1, &info, m, stack->CallbackUser());
                decoder->FreeMessage(decoder, m);
            }
        }
        decoder->Destroy(decoder);
    }
};

// ---- the requests ------------------------------------------------------------------------------

struct Request {
    int command;
    void (*call)(CBMSSessionStack* stack);
};

void TouchStorage(int, const void* disk, void*) {
    Bytes(disk, sizeof(DiskInfo) - sizeof(int32_t));
}

const Request kRequests[] = {
    {CMD_LOGIN,
     [](CBMSSessionStack* s) {
         CLoginSession session;
         uint32_t out[2] = {};
         session.Request(s, "admin", "pw", "127.0.0.1", 0, out);
     }},
    {CMD_GET_DATA_VERSION,
     [](CBMSSessionStack* s) {
         CGetDevListVersionSession session;
         DataVersionEntry out{};
         session.Request(s, 11, &out);
     }},
    {CMD_GET_ALL_NODE_DATA,
     [](CBMSSessionStack* s) { RequestAllNodeData(s, 0, [](const char* t, void*) { Text(t); }, nullptr, 2000); }},
    {CMD_GET_DEVICE_LIST,
     [](CBMSSessionStack* s) {
         RequestDeviceList(s, kDevice,
                           [](const NodeRecord* n, const DeviceListNodeInfo* i, void*) {
                               Record(n);
                               Record(i);
                               Field(i->szNodeName);
                           },
                           kUser);
     }},
    {CMD_GET_DEV_AND_CHN_STATUS,
     [](CBMSSessionStack* s) { RequestDevAndChnStatus(s, [](const char* t, void*) { Text(t); }, kUser); }},
    {CMD_GET_GB28181_CODE_LIST,
     [](CBMSSessionStack* s) {
         RequestGB28181CodeList(s,
                                [](int, const char* a, const char* b, const char* c, int, void*) {
                                    Text(a);
                                    Text(b);
                                    Text(c);
                                },
                                kUser);
     }},
    {CMD_GET_DEVICE_INFO,
     [](CBMSSessionStack* s) {
         DeviceInfo out{};
         if (RequestGetDeviceInfo(s, kChannel, &out) == 0) {
             Field(out.szIPAddress);
             Field(out.szLoginName);
             Field(out.szPassword);
         }
     }},
    {CMD_GET_DEVICE_INFO, [](CBMSSessionStack* s) { RequestGetDeviceType(s, kChannel); }},
    {CMD_GET_DEVICE_EXT_INFO,
     [](CBMSSessionStack* s) {
         int encode = 0;
         RequestGetDeviceExtInfo(s, kChannel, &encode);
     }},
    {CMD_GET_DEVICE_PARA,
     [](CBMSSessionStack* s) {
         static std::vector<char> buffer(kDeviceParaBufferSize);
         char* out = buffer.data();
         out[0] = 0;
         if (RequestGetDevicePara(s, kChannel, "<a/>", 4, &out) == 0) Text(out);
     }},
    {CMD_SET_DEVICE_PARA, [](CBMSSessionStack* s) { RequestSetDevicePara(s, 1, "<a/>", 4); }},
    {CMD_DEPLOYMENT_DEFENCE, [](CBMSSessionStack* s) { RequestDeploymentDefence(s, kChannel, 1); }},
    {CMD_CONTROL_DEVICE, [](CBMSSessionStack* s) { RequestControlDevice(s, kChannel, 1, 1); }},
    {CMD_FORCE_USER_OFFLINE, [](CBMSSessionStack* s) { RequestForceUserOffline(s, "guest", kUser); }},
    {CMD_GET_USER_ONLINE_STATUS,
     [](CBMSSessionStack* s) {
         RequestGetUserOnlineStatusInfo(s,
                                        [](const UserOnlineStatusInfo* i, void*) {
                                            Record(i);
                                            Field(i->szUserName);
                                            Field(i->szUserIP);
                                            Field(i->szLoginTime);
                                            Field(i->szBMSCurrentTime);
                                        },
                                        kUser);
     }},
    {CMD_GET_CASCADE_DOWN_BMS_INFO,
     [](CBMSSessionStack* s) { RequestGetCascadeDownBMSInfo(s, [](const char* t, void*) { Text(t); }, kUser); }},
    {CMD_CONNECT_DOWN_BMS_INFO,
     [](CBMSSessionStack* s) {
         RequestConnectDownBMSInfo(s, "{\"iPlatformID\":4}", [](const char* t, void*) { Text(t); }, kUser);
     }},
    {CMD_GET_DISK_OR_SLAVER_INFO,
     [](CBMSSessionStack* s) {
         RequestStorageInfo(s, StorageView::Disks, reinterpret_cast<void (*)()>(&TouchStorage), kUser);
     }},
    {CMD_GET_DISK_OR_SLAVER_INFO,
     [](CBMSSessionStack* s) {
         DiskRunningInfoCallback cb = [](const DiskInfo* d, void*) {
             Record(d);
             Field(d->UUID);
             Field(d->szDiskLabel);
             Field(d->szServiceIP);
         };
         RequestStorageInfo(s, StorageView::DisksRunning, reinterpret_cast<void (*)()>(cb), kUser);
     }},
    {CMD_GET_DISK_OR_SLAVER_INFO,
     [](CBMSSessionStack* s) {
         SlaverInfoCallback cb = [](const SlaverInfo* i, void*) {
             Record(i);
             Field(i->szServiceIP);
             Field(i->szLoginTime);
         };
         RequestStorageInfo(s, StorageView::Slaves, reinterpret_cast<void (*)()>(cb), kUser);
     }},
    {CMD_QUERY_ALARM_INFO,
     [](CBMSSessionStack* s) {
         AlarmNodeQuery q{};
         strcpy(q.szStartTime, "2024-05-06 00:00:00");
         strcpy(q.szEndTime, "2024-05-06 23:59:59");
         q.iPageIndex = 1;
         q.iPageSize = 10;
         RequestQueryAlarmInfoByNode(s, kChannel, q,
                                     [](const NodeRecord* n, const AlarmQueryItem* a, void*) {
                                         Record(n);
                                         Record(a);
                                         Field(a->szAlarmTime);
                                         Field(a->szDomainName);
                                         Field(a->szDeviceName);
                                         Field(a->szChannelName);
                                         Field(a->szDescriKey);
                                     },
                                     kUser);
     }},
    {CMD_QUERY_ALARM_INFO,
     [](CBMSSessionStack* s) {
         AlarmKeywordQuery q{};
         strcpy(q.szKeyName, "door");
         strcpy(q.szStartTime, "2024-05-06 00:00:00");
         strcpy(q.szEndTime, "2024-05-06 23:59:59");
         q.iPageIndex = 1;
         q.iPageSize = 10;
         RequestQueryAlarmInfoByKeyword(s, q,
                                        [](const NodeRecord* n, const AlarmQueryItem* a, void*) {
                                            Record(n);
                                            Record(a);
                                        },
                                        kUser);
     }},
    {CMD_REPORT_ALARM,
     [](CBMSSessionStack* s) { RequestClientManualAlarm(s, kChannel, "2024-05-06 07:08:09", "手动告警"); }},
    {CMD_ALARM_CONFIRM,
     [](CBMSSessionStack* s) {
         const int64_t ids[2] = {1, 2};
         const int32_t states[2] = {1, 2};
         RequestAlarmConfirm(s, 2, ids, states);
     }},
    {CMD_LOCK_DEVICE,
     [](CBMSSessionStack* s) {
         LockDeviceRecord r{};
         r.iOperType = 1;
         r.iLock = 1;
         strcpy(r.szLockReason, "why");
         RequestLockDevice(s, kChannel, r);
     }},
    {CMD_GET_DEVICE_LOCK_STATUS,
     [](CBMSSessionStack* s) {
         DeviceLockStatus status{};
         DeviceLockStatus* out = &status;
         if (RequestDeviceLockStatus(s, kChannel, 1, &out) == 0) {
             Field(status.szUserName);
             Field(status.szLockReason);
         }
     }},
    {CMD_GET_MATRIX_INFO,
     [](CBMSSessionStack* s) {
         RequestGetMatrixInfo(s,
                              [](const char* t, int length, void*) {
                                  if (length < 0) abort();
                                  Bytes(t, size_t(length));
                              },
                              kUser);
     }},
    {CMD_OPER_MATRIX,
     [](CBMSSessionStack* s) {
         RequestOperMatrix(s, 9, 1, "admin", 1,
                           [](int, const char* name, int, const char* ip, unsigned short, int, void*) {
                               Text(name);
                               Text(ip);
                           },
                           kUser);
     }},
    {CMD_REQ_STREAM_TO_MATRIX,
     [](CBMSSessionStack* s) {
         MatrixStreamCtrlInfo info{};
         info.iOperType = 1;
         info.wallid = 9;
         info.screenid = 1;
         RequestReqStreamToMatrix(s, 3, 1, 1, 101, &info);
     }},
    {CMD_GET_MATRIX_ID_MAP,
     [](CBMSSessionStack* s) {
         RequestGetMatrixIDMap(s,
                               [](const MatrixIDMapInfo* i, void*) {
                                   Record(i);
                                   Field(i->strChannelExtParam);
                               },
                               kUser);
     }},
    {CMD_GET_KEYBOARD_INFO,
     [](CBMSSessionStack* s) {
         RequestGetKeyBoardInfo(s,
                                [](const KeyBoardInfo* k, void*) {
                                    Record(k);
                                    Field(k->szKBName);
                                    Field(k->szUsrName);
                                    Field(k->szPsw);
                                    Field(k->szIP);
                                    Field(k->szSerialParam);
                                },
                                kUser);
     }},
    {CMD_ADD_MATRIX_SCENARIO,
     [](CBMSSessionStack* s) {
         int32_t channels[4] = {3, 1, 1, 101};
         MatrixScenarioScreen screen{1, 4, 1, channels};
         MatrixScenarioInfo info{};
         info.vmsid = 9;
         strcpy(info.name, "plan");
         info.screennum = 1;
         info.screens = &screen;
         RequestAddMatrixScenario(s, 5, &info);
     }},
    {CMD_GET_MATRIX_SCENARIO,
     [](CBMSSessionStack* s) {
         RequestGetMatrixScenario(s, 0,
                                  [](const MatrixScenarioInfo* i, void*) {
                                      Record(i);
                                      Field(i->name);
                                      if (i->screennum < 0 || (i->screennum && !i->screens)) abort();
                                      for (int n = 0; n < i->screennum; ++n) {
                                          const MatrixScenarioScreen& sc = i->screens[n];
                                          if (sc.chnnum < 0 || (sc.chnnum && !sc.chninfo)) abort();
                                          Bytes(sc.chninfo, sizeof(int32_t) * size_t(sc.chnnum));  // chnnum numbers
                                      }
                                  },
                                  kUser);
     }},
    {CMD_MATRIX_SCENARIO_STATE,
     [](CBMSSessionStack* s) {
         RequestGetScenarioState(s, [](const MatrixScenarioState* st, void*) { Record(st); }, kUser);
     }},
    {CMD_MATRIX_SCENARIO_STATE, [](CBMSSessionStack* s) { RequestOperMatrixScenario(s, 9, 1, 1); }},
    {CMD_GET_POLLING_INFO,
     [](CBMSSessionStack* s) { RequestGetPollingInfo(s, [](const char* t, void*) { Text(t); }, kUser); }},
    {CMD_PTZ_CONTROL, [](CBMSSessionStack* s) { RequestPTZControl(s, kChannel, 1, 2, 3, "gate"); }},
    {CMD_SET_PTZ_PRESET, [](CBMSSessionStack* s) { RequestSetPTZPreset(s, kChannel, 1, 2, "gate"); }},
    {CMD_GET_PTZ_PRESET,
     [](CBMSSessionStack* s) {
         RequestGetPTZPreset(s, kChannel, [](int, const char* name, int, void*) { Text(name); }, kUser);
     }},
    {CMD_SET_DEFAULT_PTZ_PRESET, [](CBMSSessionStack* s) { RequestSetDefaultPTZPreset(s, 2, kChannel); }},
    {CMD_GET_CRUISE,
     [](CBMSSessionStack* s) {
         RequestGetCruise(s, kChannel,
                          [](const CruiseInfo* c, void*) {
                              Record(c);
                              Field(c->szCruiseName);
                          },
                          kUser);
     }},
    {CMD_CRUISE_CTRL,
     [](CBMSSessionStack* s) {
         const int32_t track[3] = {1, 2, 3};
         CruiseCtrlRecord r{};
         r.iPlatformID = 3;
         r.iDomainID = 1;
         r.iDeviceID = 1;
         r.iChannelID = 1;
         r.iNodeType = 101;
         r.iOperType = 1;
         r.iTrackNum = 3;
         r.pCruiseTrack = track;
         strcpy(r.szCruiseName, "round");
         RequestCruiseCtrl(s, r);
     }},
    {CMD_PTZ_KEEP_WATCH,
     [](CBMSSessionStack* s) {
         int status = 0;
         RequestPTZKeepWatch(s, kChannel, 0, &status);
     }},
    {CMD_GET_PLATFORM_VERSION,
     [](CBMSSessionStack* s) {
         char version[64] = {};
         unsigned size = sizeof version;
         if (RequestGetPlatVersion(s, version, &size) == 0) Field(version);
     }},
    {CMD_GET_DEVICE_LIST,
     [](CBMSSessionStack* s) {
         int id = 0;
         RequestGetPlatformID(s, &id);
     }},
    {CMD_QUERY_SYS_INFO,
     [](CBMSSessionStack* s) { RequestQuerySysInfo(s, 5, [](int, const char* t, void*) { Text(t); }, kUser); }},
    {CMD_QUERY_SYS_INFO,
     [](CBMSSessionStack* s) { RequestQuerySysInfo(s, 6, [](int, const char* t, void*) { Text(t); }, kUser); }},
    {CMD_JOURNAL_QUERY,
     [](CBMSSessionStack* s) {
         RequestJournalQuery(s, "f", "a", 0, 10,
                             [](const JournalQueryResult* r, void*) {
                                 Record(r);
                                 Text(r->szJson);
                             },
                             kUser);
     }},
    {CMD_GET_USER_RIGHT_INFO,
     [](CBMSSessionStack* s) { RequestGetUserRightInfo(s, "", [](const char* t, void*) { Text(t); }, kUser); }},
    {CMD_QUERY_RECORD_INFO,
     [](CBMSSessionStack* s) {
         RecordFileQueryParam q{};
         q.iDstPlatformID = 3;
         strcpy(q.szStartTime, "2024-05-06 00:00:00");
         strcpy(q.szEndTime, "2024-05-06 23:59:59");
         q.iWantedRcdNum = 10;
         RequestRecordFileQuery(s, kChannel, q,
                                [](const NodeRecord* n, const RecordFileInfo* f, void*) {
                                    Record(n);
                                    Record(f);
                                    Field(f->szStartTime);
                                    Field(f->szEndTime);
                                    Field(f->szLockStartTime);
                                    Field(f->szLockEndTime);
                                    Field(f->szFileName);
                                },
                                kUser);
     }},
    {CMD_QUERY_RECORD_INFO,
     [](CBMSSessionStack* s) {
         RecordTimeQueryParam q{};
         q.iDstPlatformID = 3;
         strcpy(q.szStartTime, "2024-05-06 00:00:00");
         strcpy(q.szEndTime, "2024-05-06 23:59:59");
         RequestRecordTimeQuery(s, kChannel, q,
                                [](const NodeRecord* n, const RecordTimeInfo* t, void*) {
                                    Record(n);
                                    Record(t);
                                    Field(t->szStartTime);
                                    Field(t->szEndTime);
                                },
                                kUser);
     }},
    {CMD_GET_RECORD_URL,
     [](CBMSSessionStack* s) {
         RecordURLParam p{};
         p.iRequestType = 1;
         p.iDstPlatformID = 3;
         strcpy(p.szFileName, "F1");
         strcpy(p.szStartTime, "2024-05-06 00:00:00");
         strcpy(p.szEndTime, "2024-05-06 01:00:00");
         char url[128];
         int length = sizeof url;
         if (RequestGetRecordURL(s, kChannel, p, url, &length) == 0) Field(url);
     }},
    {CMD_MATRIX_SPLIT_SCREEN,
     [](CBMSSessionStack* s) {
         const MatrixSplitScreenInfo split{1, 4, 9};
         RequestMatrixSwitchScreen(s, &split);
     }},
    {CMD_START_SPLICE,
     [](CBMSSessionStack* s) {
         int32_t hidden[2] = {2, 3};
         const MatrixSpliceInfo splice{1, 4, 1, 2, hidden};
         RequestSplice(s, &splice, true);
     }},
    {CMD_STOP_SPLICE,
     [](CBMSSessionStack* s) {
         const MatrixSpliceInfo splice{1, 4, 1, 0, nullptr};
         RequestSplice(s, &splice, false);
     }},
    {CMD_OPEN_SPLICE, [](CBMSSessionStack* s) { RequestSpliceMode(s, true); }},
    {CMD_CLOSE_SPLICE, [](CBMSSessionStack* s) { RequestSpliceMode(s, false); }},
    {CMD_SAVE_LAST_SPLICE, [](CBMSSessionStack* s) { RequestSaveLastSplite(s, "1,4,1||2,3,"); }},
    {CMD_GET_SPLICER_INFO,
     [](CBMSSessionStack* s) {
         RequestGetSplicerInfo(s,
                               [](const SplicerInfo* i, void*) {
                                   Record(i);
                                   Field(i->name);
                                   Field(i->param);
                                   Field(i->matrixscreen);
                                   Field(i->splicerscreen);
                                   Field(i->spliteinfo);
                               },
                               kUser);
     }},
    {CMD_GET_REAL_VIDEO_URL,
     [](CBMSSessionStack* s) {
         char url[64];
         int length = sizeof url;
         if (RequestRealVideoURL(s, kChannel, 0, url, &length) == 0) Field(url);
     }},
    {CMD_SAVE_CAPTURE_LOG, [](CBMSSessionStack* s) { RequestSaveCaptureLog(s, kChannel, 0); }},
    {CMD_SAVE_LAST_PLAY_INFO,
     [](CBMSSessionStack* s) {
         const NodeRecord* nodes[1] = {&kChannel};
         const int windows[1] = {1};
         RequestSaveLastPlayInfo(s, nodes, windows, 1);
     }},
    {CMD_GET_LAST_PLAY_INFO,
     [](CBMSSessionStack* s) {
         RequestGetLastPlayInfo(s, [](const char* id, int, void*) { Text(id); }, kUser);
     }},
    {CMD_SAVE_LOGIC_GROUP_INFO, [](CBMSSessionStack* s) { RequestSaveLogicGroupInfo(s, "group", 5); }},
    {CMD_GET_LOGIC_GROUP_INFO,
     [](CBMSSessionStack* s) {
         RequestGetLogicGroupInfo(s,
                                  [](const char* t, int length, void*) {
                                      if (length < 0) abort();
                                      Bytes(t, size_t(length));
                                  },
                                  kUser);
     }},
    {CMD_SAVE_GROUP_CIRCLE_INFO,
     [](CBMSSessionStack* s) { RequestSaveGroupCircleInfo(s, "groups", 6, "schema", 6); }},
    {CMD_GET_GROUP_CIRCLE_INFO,
     [](CBMSSessionStack* s) {
         RequestGetGroupCircleInfo(s,
                                   [](const char* g, int gl, const char* sc, int sl, void*) {
                                       if (gl < 0 || sl < 0) abort();
                                       Bytes(g, size_t(gl));
                                       Bytes(sc, size_t(sl));
                                   },
                                   kUser);
     }},
    {CMD_GET_LAYOUT_INFO,
     [](CBMSSessionStack* s) { RequestGetLayoutInfo(s, [](const char* t, void*) { Text(t); }, kUser); }},
    {CMD_OPER_LAYOUT,
     [](CBMSSessionStack* s) {
         LayoutOperInfo layout{};
         layout.iOperType = 1;
         strcpy(layout.szLayoutName, "four");
         layout.szLayoutInfo = "{}";
         layout.iLayoutInfoLen = 2;
         RequestOperLayOut(s, layout);
     }},
    {CMD_POLLING_OPER, [](CBMSSessionStack* s) { RequestPollingOper(s, "{\"iOperType\":1}"); }},
    {CMD_GET_HOTSPOT_INFO,
     [](CBMSSessionStack* s) {
         HotSpotQueryInfo q{};
         q.nHotspotType = 1;
         strcpy(q.szBeginTime, "2024-05-06 00:00:00");
         strcpy(q.szEndTime, "2024-05-07 00:00:00");
         q.nHotspotChnNum = 10;
         RequestGetHotSpot(s, q, [](const char* t, void*) { Text(t); }, kUser);
     }},
    {CMD_VODS_RECORD,
     [](CBMSSessionStack* s) {
         RequestStartVODSRecord(s, kChannel, 60,
                                [](const VODSRecordResult* r, void*) {
                                    Record(r);
                                    Field(r->szFileName);
                                },
                                kUser);
     }},
    {CMD_VODS_RECORD, [](CBMSSessionStack* s) { RequestStopVODSRecord(s, kChannel, 7); }},
    {CMD_VODS_RECORD, [](CBMSSessionStack* s) { RequestStartDevManualRecord(s, kChannel, 60); }},
    {CMD_VODS_RECORD, [](CBMSSessionStack* s) { RequestStopDevManualRecord(s, kChannel); }},
    {CMD_VODS_RECORD_LOCK,
     [](CBMSSessionStack* s) {
         RecordLockParam p{};
         strcpy(p.szFileName, "F1");
         p.iOperation = 1;
         p.iLockTimeLen = 60;
         RequestVODSRecordLock(s, kChannel, p);
     }},
    {CMD_RECORD_MONTH_RETRIEVAL,
     [](CBMSSessionStack* s) {
         const RecordMonthParam p{1, 3, 1, 1, 0, 2024, 5};
         RequestRecordMonthRetrieval(s, p,
                                     [](int, const uint16_t* ids, void*) { Bytes(ids, 32 * sizeof(uint16_t)); },
                                     kUser);
     }},
    {CMD_OPER_AR_LABEL,
     [](CBMSSessionStack* s) {
         static ARLabelInfo label{};
         label.enType = 1;
         label.iLableID = 4;
         label.iPosNum = 1;
         strcpy(label.szContent, "door");
         RequestOperARLabel(s, kChannel, 1, label);
     }},
    {CMD_QUERY_AR_LABEL_INFO,
     [](CBMSSessionStack* s) {
         RequestQueryARLabelInfo(s, kChannel,
                                 [](int count, const ARLabelItem* labels, void*) {
                                     if (count < 0 || (count && !labels)) abort();
                                     for (int i = 0; i < count; ++i) {
                                         Record(&labels[i]);
                                         Field(labels[i].szContent);
                                         Field(labels[i].szSubContent);
                                         Field(labels[i].szLink);
                                         Field(labels[i].szCmdLine);
                                     }
                                 },
                                 kUser);
     }},
    // Notices, sent without waiting for an answer: what arrives meanwhile finds no session.
    {CMD_CONFIRM_DATA_UPDATE, [](CBMSSessionStack* s) { RequestConfirmDataUpdate(s); }},
    {CMD_UPDATE_NOTICE, [](CBMSSessionStack* s) { RequestUpdateNoticeToBMS(s, "3"); }},
    {kJsonMessageCommand,
     [](CBMSSessionStack* s) { RequestSendJsonMsgToBms(s, kJsonMessageCommand, "{\"a\":1}"); }},
    {CMD_INCREMENT_UPDATE_NOTIFY, [](CBMSSessionStack* s) { RequestIncrementUpdateNotify(s, "{\"iType\":1}"); }},
    {CMD_NOTIFY_CASCADE_DATA_CHANGE, [](CBMSSessionStack* s) { RequestNotifyCascadeDataChange(s, "3,4"); }},
    {CMD_LOW_DATA_SYNC_NOTICE, [](CBMSSessionStack* s) { RequestLowDataSyncNoticeToBms(s, "3,4"); }},
    {CMD_REPORT_ALARM,
     [](CBMSSessionStack* s) { RequestMobileClientAlarm(s, 3, 1, 10, "2024-05-06 07:08:09", "mobile"); }},
    {CMD_REPORT_ALARM,
     [](CBMSSessionStack* s) {
         RequestIntelligentVideoServerAlarm(
             s,
             "<ivs><operation command=\"alarm\"><alarm device_chn=\"3_#_25_4_101\" algorithm_type=\"5\" "
             "alarm_time=\"2024-05-06 07:08:09\" alarm_id=\"A77\" ivs_alarm_ip=\"10.0.0.9\" "
             "ivs_alarm_port=\"8080\" alarm_level=\"1\" alarm_state=\"1\" alarm_count=\"2\" "
             "alarm_source=\"ivs\" /></operation></ivs>");
     }},
};
constexpr size_t kRequestCount = sizeof kRequests / sizeof kRequests[0];

// ---- the pushes' callbacks ----------------------------------------------------------------------

void RegisterPushCallbacks() {
    PushCallbacks& p = GetPushCallbacks();
    p.netEvent = {[](void*, int, void*) {}, nullptr};
    p.srvEvent = {[](void*, int, const char* param, void*) { Text(param); }, nullptr};
    p.syncEvent = {[](const char* t, void*) { Text(t); }, nullptr};
    p.deviceStatus = {[](void*, const NodeRecord* n, int, void*) { Record(n); }, nullptr};
    p.deviceLock = {[](void*, const NodeRecord* n, const DeviceLockInfo* i, void*) {
                        Record(n);
                        Record(i);
                        Field(i->szReason);
                        Field(i->szUserName);
                    },
                    nullptr};
    p.ptzCtrl = {[](void*, int, NodeRecord n, void*) { Record(&n); }, nullptr};
    p.alarmEvent = {[](void*, const NodeRecord* a, const NodeRecord* b, const AlarmPushRecord* r, void*) {
                        Record(a);
                        Record(b);
                        Record(r);
                        Field(r->szSourceNode);
                        Field(r->szLinkageNode);
                        Field(r->szAlarmTime);
                        Field(r->szInfo);
                    },
                    nullptr};
    p.transparentAlarm = {[](const char* t, void*) { Text(t); }, nullptr};
    static int user = 0;
    RegisterMatrixDataSynNotify(
        [](void*, const MatrixSynInfo* info, int, int, int, void*) {
            Record(info);
            if (info->length < 0 || (info->length && !info->data)) abort();
            Bytes(info->data, size_t(info->length));
        },
        &user);
    RegisterMatrixStatusSynNotify(
        [](void*, const MatrixSynInfo* info, int, void*) {
            Record(info);
            if (info->length < 0 || (info->length && !info->data)) abort();
            Bytes(info->data, size_t(info->length));
        },
        &user);
}

// The messages of the input, each made a ZVZov frame.
std::vector<std::string> Frames(const uint8_t* data, size_t size) {
    static const std::string separator = "\x1e\x1e";
    std::vector<std::string> frames;
    CommonStackEncoder* encoder = ZVZovEncoderCreate(1 << 20, nullptr);
    if (!encoder) abort();
    const std::string all(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= all.size();) {
        size_t end = all.find(separator, at);
        if (end == std::string::npos) end = all.size();
        if (end > at) {
            const uint8_t meta = uint8_t(all[at]);
            std::string body = all.substr(at + 1, end - at - 1);
            CommonStackMessage m{uint32_t(meta & 1), uint32_t((meta >> 1) & 3), body.data(), int32_t(body.size())};
            if (encoder->Encode(encoder, &m, 0) == 0) {
                if (CommonStackMessage* out = encoder->Take(encoder)) {
                    frames.emplace_back(out->data, size_t(out->length));
                    encoder->FreeOutput(encoder, out);
                }
            }
        }
        at = end + separator.size();
    }
    encoder->Destroy(encoder);
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CBMSSessionStack::SetReleasePauseMs(0);
    RegisterPushCallbacks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int command = data[0] | data[1] << 8;
    std::vector<size_t> same;
    for (size_t i = 0; i < kRequestCount; ++i)
        if (kRequests[i].command == command) same.push_back(i);
    const Request& request = same.empty() ? kRequests[size_t(command) % kRequestCount] : kRequests[same[data[2] % same.size()]];
    Feed feed;
    feed.piece = 1 + data[3] % 64 * 37;
    feed.frames = Frames(data + 4, size - 4);

    static CBMSSessionStack* stack = [] {
        auto* s = new CBMSSessionStack;
        s->SetLoginValues(10002, "127.0.0.1", "admin", "pw", 0);
        return s;
    }();
    // Another login id for each input: nothing learned from an earlier input's replies (the
    // platform id kept per login) answers for this one.
    static uint32_t login = 1000;
    stack->SetIdentity(3, ++login);
    static FeedingLink link;
    link.stack = stack;
    link.feed = &feed;
    stack->AttachTransport(&link);
    SetSessionIdCounter(0);
    request.call(stack);
    // A request refused before it was sent leaves the messages undelivered: they arrive as the
    // link hands them over anyway.
    if (!feed.delivered) {
        feed.delivered = true;
        FeedingLink::Deliver(feed, stack);
    }
    stack->GetSessionQueue()->Clear();
    link.feed = nullptr;
    return 0;
}
