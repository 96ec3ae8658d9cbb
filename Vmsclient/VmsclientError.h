#pragma once
// Result codes of the ROZediv_SDK_* exports. A non-zero platform "iOperResult" is returned
// unchanged, so small platform codes appear beside these.
enum VmsclientError {
    VMS_OK = 0,
    VMS_OLD_MATRIX_ENTRY = -1,
    VMS_NOT_LOGGED_IN = 1,
    VMS_NO_CHANNEL = 15,
    VMS_BAD_LOCAL_ARGUMENT = 39,
    VMS_HELD_BY_OTHER = 42,  // the wall (or device) is held by another operator
    VMS_DB_OPEN_FAILED = 49,
    VMS_USER_LEVEL_TOO_LOW = 54,  // the holder's level is above the user's
    VMS_NOT_INITIALISED = 10001,
    VMS_CONFIG_MISSING = 10002,
    VMS_NO_REPLY = 10006,
    VMS_CONNECT_FAILED = 10009,
    VMS_NO_REPLY_DATA = 10011,
    VMS_LOGIN_NOT_FOUND = 10012,
    VMS_BAD_ARGUMENT = 10013,
    VMS_WRONG_COMMAND = 10015,
    VMS_NO_ITEMS = 10016,
    VMS_SNAPSHOT_FAILED = 10018,
    VMS_REPLY_ALLOC_FAILED = 10026,
    VMS_SLICE_FINISHED = 10032,  // time slicing has finished: the last page
    VMS_BUFFER_TOO_SMALL = 10037,
    VMS_NO_LOCAL_PLAYER = 10059,
    VMS_REPLY_NOT_JSON = 10088,
    VMS_REQUEST_NOT_BUILT = 10089,
};
