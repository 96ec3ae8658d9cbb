#pragma once
// Result codes of the ROZediv_SDK_* exports. A non-zero platform "iOperResult" is returned
// unchanged, so small platform codes appear beside these.
enum VmsclientError {
    VMS_OLD_MATRIX_ENTRY = -1,
    VMS_OK = 0,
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
    VMS_FILE_OPEN_FAILED = 10022,  // a recording file (or its folder) cannot be made or opened
    VMS_DB_WRITE_FAILED = 10025,   // the recordings database refused a write
    VMS_REPLY_ALLOC_FAILED = 10026,
    VMS_SLICE_FINISHED = 10032,  // time slicing has finished: the last page
    VMS_BUFFER_TOO_SMALL = 10037,
    VMS_NO_LOCAL_PLAYER = 10059,
    VMS_FILE_WRITE_FAILED = 10064,      // a target file cannot be made or written
    VMS_NO_PLUGIN = 10067,              // no plug-in takes the stream, or its audio
    VMS_CONVERT_SOURCE_BAD = 10069,     // the converter cannot read the source
    VMS_CONVERT_UNSUPPORTED = 10071,    // the converter does not take the format or codec
    VMS_CONVERT_WRITE_FAILED = 10072,   // the converter could not write a frame
    VMS_TASK_BUSY = 10073,              // a cut or save is running already, or cannot begin; a local
                                        // playback call that found a call stuck in the plug-in; a
                                        // stop or play of a stream (or a stop of a conversion) that
                                        // found another stop of it still under way after its wait
    VMS_CUT_CANNOT_START = 10074,       // a local cut cannot start
    VMS_TOO_FEW_KEY_FRAMES = 10075,     // a recording has too few key frames to cut (or to seek in)
    VMS_FILE_TOO_LARGE = 10077,         // a recording is larger than a player takes
    VMS_STREAM_COUNT_MISMATCH = 10087,  // a recording's streams do not match its header
    VMS_REPLY_NOT_JSON = 10088,
    VMS_REQUEST_NOT_BUILT = 10089,
    VMS_NO_PLAYBACK = 10090,  // a local player has no file playing: stopped, or its file has ended
    VMS_CUT_INCOMPLETE = 10091,  // a local cut was stopped before its copy was complete: no file made
    VMS_CUT_TARGET_BUSY = 10092,  // a running local cut, recording, download or instant-replay save is
                                  // writing the cut's target already
    VMS_RECORD_INCOMPLETE = 10093,  // a recording ended before it was complete (a download's stream lost, a save stopped): no file made
    VMS_RECORD_TARGET_BUSY = 10094,  // a running local recording, download, instant-replay save, cut or conversion is
                                     // writing that target already: the start is refused, the running one goes on
};
