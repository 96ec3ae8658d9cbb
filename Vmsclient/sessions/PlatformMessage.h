#pragma once
// The platform message: one JSON text per Netweave message, envelope keys then "Message".
#include <cjson/cJSON.h>

#include <cstdint>
#include <string>

enum PlatformCommandID {
    CMD_HEARTBEAT = 0,
    CMD_LOGIN = 1,
    CMD_GET_REAL_VIDEO_URL = 101,
    CMD_PUSH_DEVICE_STATUS = 201,
    CMD_QUERY_SYS_INFO = 301,
    CMD_GET_GB28181_CODE_LIST = 401,
    CMD_PTZ_CONTROL = 500,
    CMD_PUSH_PTZ_CONTROL = 501,
    CMD_GET_CRUISE = 503,
    CMD_CRUISE_CTRL = 505,
    CMD_SET_PTZ_PRESET = 510,
    CMD_GET_PTZ_PRESET = 512,
    CMD_SET_DEFAULT_PTZ_PRESET = 514,
    CMD_DEPLOYMENT_DEFENCE = 532,
    CMD_GET_DATA_VERSION = 550,
    CMD_REPORT_ALARM = 600,
    CMD_PUSH_ALARM = 603,
    CMD_QUERY_ALARM_INFO = 604,
    CMD_ALARM_CONFIRM = 606,
    CMD_GET_DEVICE_LIST = 700,
    CMD_GET_ALL_NODE_DATA = 705,
    CMD_QUERY_RECORD_INFO = 721,
    CMD_GET_RECORD_URL = 723,
    CMD_SET_DEVICE_PARA = 730,
    CMD_GET_DEVICE_PARA = 732,
    CMD_GET_DEVICE_INFO = 740,
    CMD_PUSH_IGNORED = 753,
    CMD_REQ_STREAM_TO_MATRIX = 780,
    CMD_LOCK_DEVICE = 790,
    CMD_GET_DEVICE_LOCK_STATUS = 792,
    CMD_PUSH_DEVICE_LOCK = 794,
    CMD_SAVE_LAST_PLAY_INFO = 800,
    CMD_GET_LAST_PLAY_INFO = 802,
    CMD_GET_GROUP_CIRCLE_INFO = 804,
    CMD_SAVE_GROUP_CIRCLE_INFO = 806,
    CMD_PUSH_TIME_SYNC = 808,
    CMD_CONTROL_DEVICE = 811,
    CMD_SAVE_LOGIC_GROUP_INFO = 813,
    CMD_GET_LOGIC_GROUP_INFO = 815,
    CMD_GET_MATRIX_INFO = 819,
    CMD_JOURNAL_QUERY = 821,
    CMD_OPER_MATRIX = 825,
    CMD_PUSH_MATRIX_SCREEN_CONTROL = 829,
    CMD_PUSH_MATRIX_SERVICE_STATE = 831,
    CMD_MATRIX_SCENARIO_STATE = 832,
    CMD_ADD_MATRIX_SCENARIO = 834,
    CMD_GET_MATRIX_SCENARIO = 836,
    CMD_PUSH_DATA_VERSION = 904,
    CMD_CONFIRM_DATA_UPDATE = 905,
    CMD_PUSH_DATA_NOTICE = 906,
    CMD_VODS_RECORD = 907,
    CMD_VODS_RECORD_LOCK = 909,
    CMD_GET_DISK_OR_SLAVER_INFO = 924,
    CMD_UPDATE_NOTICE = 1001,
    CMD_GET_USER_RIGHT_INFO = 1004,
    CMD_FORCE_USER_OFFLINE = 1012,
    CMD_GET_USER_ONLINE_STATUS = 1014,
    CMD_GET_KEYBOARD_INFO = 1018,
    CMD_GET_MATRIX_ID_MAP = 1020,
    CMD_GET_PLATFORM_VERSION = 1022,
    CMD_GET_HOTSPOT_INFO = 1025,
    CMD_GET_CASCADE_DOWN_BMS_INFO = 1027,
    CMD_CONNECT_DOWN_BMS_INFO = 1030,
    CMD_GET_LAYOUT_INFO = 1042,
    CMD_OPER_LAYOUT = 1044,
    CMD_INCREMENT_UPDATE_NOTIFY = 1046,
    CMD_PUSH_INCREMENT_UPDATE = 1047,
    CMD_PUSH_JSON_NOTICE = 1048,
    CMD_PUSH_JSON_PASS_THROUGH = 1056,
    CMD_GET_DEV_AND_CHN_STATUS = 1061,
    CMD_NOTIFY_CASCADE_DATA_CHANGE = 1063,
    CMD_SAVE_CAPTURE_LOG = 1067,
    CMD_GET_POLLING_INFO = 1079,
    CMD_POLLING_OPER = 1081,
    CMD_RECORD_MONTH_RETRIEVAL = 1093,
    CMD_OPER_AR_LABEL = 1095,
    CMD_QUERY_AR_LABEL_INFO = 1097,
    CMD_PTZ_KEEP_WATCH = 1099,
    CMD_MATRIX_SPLIT_SCREEN = 1103,
    CMD_START_SPLICE = 1105,
    CMD_STOP_SPLICE = 1107,
    CMD_OPEN_SPLICE = 1109,
    CMD_CLOSE_SPLICE = 1111,
    CMD_LOW_DATA_SYNC_NOTICE = 1113,
    CMD_GET_SPLICER_INFO = 1115,
    CMD_SAVE_LAST_SPLICE = 1117,
    CMD_GET_DEVICE_EXT_INFO = 1119,
};

// True for the CommandIDs the push dispatcher routes (messages with SessionId 0).
bool IsKnownPushCommand(int commandId);

// Text of a platform result code in the ANSI code page, or null when the table lacks it.
const char* PlatformResultText(int code);

// Looks a key up in a parsed reply; logs and gives false when absent or when an argument is null.
bool GetJsonItem(const char* name, const cJSON* object, cJSON** item);

// Owns a cJSON tree.
struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};

// Adds the six envelope keys in the order of the message table: "SessionId", "SrcPlatformID",
// "SysID", "DstPlatformID", "DstID", "CommandID" (ids written as unsigned 32-bit numbers).
// Builders whose request lists them otherwise add them themselves. False when a key could not
// be added.
bool AddEnvelope(cJSON* root, uint16_t sessionId, uint32_t srcPlatformId, uint32_t sysId, uint32_t dstPlatformId,
                 uint32_t dstId, int commandId);

// Prints the tree in the formatted form; empty when printing fails.
std::string PrintJson(const cJSON* root);
// The same for a request that carries a secret: printed straight into the returned text's own
// buffer, so no copy is left in memory freed on the way (the caller wipes the text and the
// tree's strings when done).
std::string PrintSecretJson(const cJSON* root);
// Zeroes the text of the object's string member key, if it has one.
void WipeJsonString(cJSON* object, const char* key);
