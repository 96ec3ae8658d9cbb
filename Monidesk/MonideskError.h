#pragma once
// Result codes of Monidesk's exports and windows beside the client SDK's (which pass through).
enum MonideskError {
    MD_OK = 0,
    MD_NOT_INITIALISED = 20000,     // ZV_Init has not run
    MD_WND_NOT_FOUND = 20001,       // no window under that id, or no TV-wall main dialog
    MD_WND_CREATE_FAILED = 20002,   // TV-wall window creation failed, or a negative matrix id
    MD_MATRIX_EXISTS = 20003,       // a TV-wall main dialog exists already
    MD_NO_PARENT_WINDOW = 20003,    // a tool bar's slider message while the bar has no parent window
    MD_BAD_SPLIT = 20006,           // live split count or pane index out of range
    MD_SCENARIO_RUNNING = 20007,       // a running wall scenario cannot be started again or deleted
    MD_SCENARIO_NOT_RUNNING = 20008,   // a stopped or waiting wall scenario cannot be stopped
    MD_SCENARIO_NOT_FOUND = 20009,     // no wall scenario under that id
    MD_SCENARIO_OPER_FAILED = 20010,   // the platform refused a scenario request, or a conflict stopped it
    MD_MATRIX_MASTER_OFFLINE = 20011,   // the TV wall's master service is offline
    MD_MATRIX_SLAVE_OFFLINE = 20012,    // the wall window's slave service is not online
    MD_MATRIX_DECODER_OFFLINE = 20013,  // the wall window's decoder is not online
    MD_BAD_REPLAY_INDEX = 20014,    // playback pane index or pane count out of range
    MD_GUI_THREAD_BUSY = 20015,     // a call from another thread that the GUI thread did not take in time
    MD_LOGIN_IN_PROGRESS = 20016,   // a login asked while another runs
    MD_REPLAY_SYNC_REFUSED = 20018,  // host notice: a start refused while playback panes run in step
    MD_DEVICE_UNSUPPORTED = 20021,  // the device refused a picture size or display region
    MD_CUSTOM_SPLIT_PROMPT = 20022,  // host notice: how to draw a custom split
    MD_MATRIX_NO_KEYBOARD = 20023,  // host notice: no keyboard of the platform belongs to the wall
    MD_MATRIX_SCENE_CHANGED = 20024,  // host notice: the wall's split scenes changed
    MD_MATRIX_RELEASED = 20025,     // host notice: the wall's control right was given up
    MD_MATRIX_BAD_PUSH = 20026,     // a wall push whose data does not fit its kind or the wall
    MD_MATRIX_EMPTY_PUSH = 20027,   // a wall push without data
    MD_PANE_TAKEN = 20028,          // the pane is taken: a tour holds it, or it was filled again while a request was emptying it
    // Inside the library only, never answered to a host: a window request handed over from a host
    // thread needs the platform's answer, which that thread asks for before the window changes.
    MD_ASKS_PLATFORM = -20100,
    // Inside the library only: the window made a pane ready for a stream that the calling thread (or
    // the window's worker) opens; the window then takes it in a last step.
    MD_OPENS_ELSEWHERE = -20101,
};
