#pragma once
// The window messages that Monidesk's windows post and send to each other, WM_USER + N. A number
// is read together with its receiving window: the same N means other things in other windows
// (+111 and +112 are list-control reports and TV-wall state messages). Heap payloads are
// allocated by the sender and freed by the receiver; shared controls never post a heap payload.
#include "ZVGuiMessages.h"

// Split-screen container and panes.
constexpr UINT WM_ZV_PANE_REFRESH = WM_USER + 18;       // wParam pane index (to a container), 0 (to a pane)
constexpr UINT WM_ZV_FOCUS_FRAME = WM_USER + 19;        // wParam pane index, lParam frame width (2)
constexpr UINT WM_ZV_SWAP_PANE = WM_USER + 154;         // wParam pane index
constexpr UINT WM_ZV_CUSTOM_SPLIT_REQ = WM_USER + 167;  // surface -> pane -> container
constexpr UINT WM_ZV_CLOSE_PANE = WM_USER + 171;        // lParam != 0: close the pane's video
constexpr UINT WM_ZV_PANE_CLICKED = WM_USER + 172;      // wParam pane index
constexpr UINT WM_ZV_CUSTOM_SPLIT_PROMPT = WM_USER + 173;  // sent by the container to itself
constexpr UINT WM_ZV_CLOSE_PIP = WM_USER + 192;            // lParam 1: close the picture-in-picture
constexpr UINT WM_ZV_KEY_SHIFTDOWN = WM_USER + 206;        // to the focused pane's video surface
constexpr UINT WM_ZV_KEY_RELEASE = WM_USER + 207;  // wParam 0 Esc outside full screen, 1 Shift released

// The live view's names for the two close messages.
constexpr UINT WM_ZV_CLOSE_PANE_VIDEO = WM_ZV_CLOSE_PANE;
constexpr UINT WM_ZV_CLOSE_VIDEO = WM_ZV_CLOSE_PIP;

// The tool bars' image button, to its parent when the cursor leaves it.
constexpr UINT WM_ZV_IMAGE_BUTTON_LEAVE = WM_USER + 170;

// Shared list controls, to their parent: wParam the control id.
constexpr UINT WM_ZV_LIST_ROW_MOVED = WM_USER + 111;     // lParam (target row << 16) | source row
constexpr UINT WM_ZV_LIST_FILL_DRAG = WM_USER + 112;     // lParam (highest row << 16) | lowest row
constexpr UINT WM_ZV_COMBO_CELL_COMMIT = WM_USER + 888;  // lParam subitem + item * 100
constexpr UINT WM_ZV_EDIT_CELL_COMMIT = WM_USER + 999;   // lParam subitem + item * 100

// Tour editors: the channel picker to itself once shown, to tick the channels it was given.
constexpr UINT WM_ZV_CIRCLE_CHECK_CHANNELS = WM_USER + 72;

// TV wall. The three state messages carry a heap record in wParam that the receiver frees.
constexpr UINT WM_ZV_MATRIX_SVR_STATE = WM_USER + 111;      // {service id, state}, 8 bytes
constexpr UINT WM_ZV_MATRIX_SLAVE_STATE = WM_USER + 112;    // 140-byte slave-service record
constexpr UINT WM_ZV_MATRIX_DECODER_STATE = WM_USER + 113;  // 280-byte decoder record
constexpr UINT WM_ZV_MATRIX_RELAYOUT = WM_USER + 148;
constexpr UINT WM_ZV_MATRIX_REFRESH = WM_USER + 198;

// TV-wall windows. The wall pane posts these to its wall video window, which posts them on to the
// wall dialog with its screen and window numbers (wParam, lParam as named).
constexpr UINT WM_ZV_MATRIX_WND_CLICK = WM_USER + 145;       // screen, window
constexpr UINT WM_ZV_MATRIX_TEAR_DOWN = WM_USER + 150;       // the wall dialog's screens go
constexpr UINT WM_ZV_MATRIX_CAPTURE = WM_USER + 155;         // screen, window
constexpr UINT WM_ZV_MATRIX_RECORD_RESULT = WM_USER + 156;   // heap MatrixWndEvent, 0
constexpr UINT WM_ZV_MATRIX_RECORD_STOPPED = WM_USER + 157;  // heap MatrixWndEvent, 0
constexpr UINT WM_ZV_MATRIX_WND_INFO = WM_USER + 160;        // heap MatrixWndInfo, 0
constexpr UINT WM_ZV_MATRIX_CLOSE_WND = WM_USER + 164;       // screen, window (pane: 0, 1 or 2)
constexpr UINT WM_ZV_MATRIX_SPLIT_SCREEN = WM_USER + 193;    // screen, window count
constexpr UINT WM_ZV_MATRIX_CLOSE_ALL = WM_USER + 194;       // screen, window
constexpr UINT WM_ZV_MATRIX_WND_DBLCLK = WM_USER + 196;      // screen, window
constexpr UINT WM_ZV_MATRIX_REDRAW_IDLE = WM_USER + 199;     // repaint the idle wall windows
constexpr UINT WM_ZV_MATRIX_CLICK_POINT = WM_USER + 201;     // heap POINT (screen coordinates), screen
constexpr UINT WM_ZV_MATRIX_SPLICE_STOP = WM_USER + 202;     // screen
constexpr UINT WM_ZV_MATRIX_POWER_ON = WM_USER + 203;        // screen
constexpr UINT WM_ZV_MATRIX_POWER_OFF = WM_USER + 204;       // screen
constexpr UINT WM_ZV_MATRIX_SPLICE_FULL = WM_USER + 205;     // screen
// The wall dialog's splicer control, from its info worker: the record came after the layout.
constexpr UINT WM_ZV_MATRIX_SPLICER_INFO = WM_USER + 132;

// The wall main dialog's own messages.
constexpr UINT WM_ZV_MATRIX_FIRST_FRAME = WM_USER + 144;         // screen, window
constexpr UINT WM_ZV_MATRIX_REQ_STREAM_RESULT = WM_USER + 146;   // heap MatrixWndInfo, 0
constexpr UINT WM_ZV_MATRIX_STOP_STREAM_RESULT = WM_USER + 147;  // heap MatrixWndInfo, 0
constexpr UINT WM_ZV_MATRIX_PREEMPT_OFFER = WM_USER + 149;       // heap MatrixCtrlRightInfo, 0
constexpr UINT WM_ZV_MATRIX_REQ_CTRL = WM_USER + 151;            // ask the same wall's control again
constexpr UINT WM_ZV_MATRIX_CTRL_REFUSED = WM_USER + 152;        // the control reply refused: clean up
constexpr UINT WM_ZV_MATRIX_LOCK_RESET = WM_USER + 153;          // the wall's lock moved: reset
constexpr UINT WM_ZV_KB_QUERY_FAIL = WM_USER + 46;               // 0, the query's error
constexpr UINT WM_ZV_KB_QUERY_EMPTY = WM_USER + 53;
constexpr UINT WM_ZV_KB_QUERY_DONE = WM_USER + 131;              // heap MatrixKBQueryResult, 0
constexpr UINT WM_ZV_MATRIX_INFO_CHANGED = WM_USER + 200;        // the split scenes changed
constexpr UINT WM_ZV_MATRIX_WND_SYNC = WM_USER + 139;            // to a wall window: its pane follows (1 cleared)
constexpr UINT WM_ZV_MATRIX_SELECT_WND = WM_USER + 140;          // screen, window: select from a worker
constexpr UINT WM_ZV_MATRIX_KB_EVENT = WM_USER + 141;            // heap MatrixKBEvent, 0
constexpr UINT WM_ZV_MATRIX_SYNC_SPLIT = WM_USER + 142;          // screen, window count (done elsewhere)
constexpr UINT WM_ZV_MATRIX_SPLICE_PUSH = WM_USER + 143;         // heap SpliteScreenParam, 0
constexpr UINT WM_ZV_MATRIX_SYNC_ON_GUI = WM_USER + 133;         // heap MatrixDataSynTask, 0: a push the GUI thread runs
constexpr UINT WM_ZV_MATRIX_STOP_RECORD = WM_USER + 134;         // screen, MAKELPARAM(window, local)
constexpr UINT WM_ZV_MATRIX_HOST_TEXT = WM_USER + 135;           // heap std::string: a worker's host notice
constexpr UINT WM_ZV_MATRIX_CLIENT_OPEN_FAILED = WM_USER + 137;  // MAKEWPARAM(screen, window), starts << 32 | result

// The wall dialogs' names for the same messages.
constexpr UINT WM_ZV_MATRIX_WND_CLICKED = WM_ZV_MATRIX_WND_CLICK;
constexpr UINT WM_ZV_MATRIX_DESTROY_SCREENS = WM_ZV_MATRIX_TEAR_DOWN;
constexpr UINT WM_ZV_MATRIX_REQ_RECORD_RESULT = WM_ZV_MATRIX_RECORD_RESULT;
constexpr UINT WM_ZV_MATRIX_STOP_RECORD_RESULT = WM_ZV_MATRIX_RECORD_STOPPED;
constexpr UINT WM_ZV_MATRIX_SWITCH_SCREEN = WM_ZV_MATRIX_SPLIT_SCREEN;
constexpr UINT WM_ZV_MATRIX_DRAG_START = WM_ZV_MATRIX_CLICK_POINT;
constexpr UINT WM_ZV_MATRIX_SPLICER_OPEN = WM_ZV_MATRIX_POWER_ON;
constexpr UINT WM_ZV_MATRIX_SPLICER_CLOSE = WM_ZV_MATRIX_POWER_OFF;
constexpr UINT WM_ZV_SCENARIO_CELL_INVALIDATE = WM_USER + 195;   // wParam heap RECT, freed by the receiver
constexpr UINT WM_ZV_SCENARIO_SELECT_SCREEN = WM_USER + 209;     // wParam screen id
// Digital zoom: the zoom window and its owner surface (live and playback).
constexpr UINT WM_ZV_ZOOM_FACTOR = WM_USER + 121;  // zoom window -> surface, wParam factor 1..5
constexpr UINT WM_ZV_ZOOM_END = WM_USER + 122;     // zoom window or surface -> surface
constexpr UINT WM_ZV_ZOOM_CLOSE = WM_USER + 174;   // corner button -> zoom window

// Live pane: instant replay, AR and the overlay's redraw.
constexpr UINT WM_ZV_LIVE_REPLAY_SHOW = WM_USER + 161;   // tool bar -> pane
constexpr UINT WM_ZV_LIVE_REPLAY_INIT = WM_USER + 162;   // surface -> pane
constexpr UINT WM_ZV_AR_REDRAW = WM_USER + 177;          // pane -> AR overlay
constexpr UINT WM_ZV_AR_DELETE_LABEL = WM_USER + 178;    // AR overlay -> pane, wParam label id
constexpr UINT WM_ZV_AR_EDIT_LABEL = WM_USER + 179;      // AR overlay -> itself: edit the selected label
constexpr UINT WM_ZV_AR_ON = WM_USER + 180;              // tool bar -> pane
constexpr UINT WM_ZV_AR_OFF = WM_USER + 181;             // tool bar -> pane
constexpr UINT WM_ZV_LIVE_REPLAY_CLOSE = WM_USER + 208;  // surface or replay window -> pane
// Live pane: the reconnect of a broken stream starts on the GUI thread (from the SDK's thread).
constexpr UINT WM_ZV_START_RECONNECT = WM_USER + 213;
// Live pane, wall dialog: a reconnect worker hands an attempt to the GUI thread (wParam the attempt's run).
constexpr UINT WM_ZV_RECONNECT_ATTEMPT = WM_USER + 232;
// Live container, wall dialog: the window's platform asker has answers.
constexpr UINT WM_ZV_PLATFORM_ANSWER = WM_USER + 230;
