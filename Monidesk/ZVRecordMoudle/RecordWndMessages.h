#pragma once
// Messages between the playback window, its panes and the panes' tool bars. A number is read
// together with its receiving window: +169 and +171 mean other things in the live view.
#include "common_ui/WndMessages.h"

namespace ZV_Record_Moudle {

// To the playback window.
constexpr UINT WM_ZV_PANE_DBLCLK = WM_USER + 49;     // lParam pane index
constexpr UINT WM_ZV_REPLAY_STOPPED = WM_USER + 50;  // wParam 1, lParam pane index
constexpr UINT WM_ZV_FIRST_FRAME = WM_USER + 144;    // posted by a player thread

// To a playback pane.
constexpr UINT WM_ZV_LOCAL_PROGRESS = WM_USER + 65;  // lParam position 0..100, negative: link lost
constexpr UINT WM_ZV_TOGGLE_ZOOM = WM_USER + 109;
constexpr UINT WM_ZV_CAPTURE_REQ = WM_USER + 155;
constexpr UINT WM_ZV_VIDEO_RATIO = WM_USER + 163;  // lParam mode
constexpr UINT WM_ZV_CREATE_REPLAY_TOOLBAR = WM_USER + 169;
constexpr UINT WM_ZV_CREATE_LOCAL_TOOLBAR = WM_USER + 182;
constexpr UINT WM_ZV_LOCAL_TIME_START = WM_USER + 186;
constexpr UINT WM_ZV_LOCAL_TIME_STOP = WM_USER + 187;
constexpr UINT WM_ZV_PLAYER_PLAY = WM_USER + 213;
constexpr UINT WM_ZV_PLAYER_PAUSE = WM_USER + 214;
constexpr UINT WM_ZV_PLAYER_STOP = WM_USER + 215;
// WM_ZV_PLAYER_STOP's wParam when the local player tool bar's time has reached the file's end.
constexpr WPARAM kPlayerStopAtEnd = 1;
constexpr UINT WM_ZV_PLAYER_FAST = WM_USER + 216;
constexpr UINT WM_ZV_PLAYER_SLOW = WM_USER + 217;
constexpr UINT WM_ZV_PLAYER_STEP = WM_USER + 218;
constexpr UINT WM_ZV_PLAYER_STEP_BACK = WM_USER + 219;
constexpr UINT WM_ZV_PLAYER_MUTE_RESUME_NOTE = WM_USER + 220;
constexpr UINT WM_ZV_PLAYER_TIME_RANGE = WM_USER + 221;
constexpr UINT WM_ZV_PLAYER_HIDE_TOOLBAR = WM_USER + 222;
constexpr UINT WM_ZV_PLAYER_SEEK = WM_USER + 223;  // wParam position 0..100
constexpr UINT WM_ZV_PLAYER_CUR_TIME = WM_USER + 224;
constexpr UINT WM_ZV_SAVE_REQ = WM_USER + 225;  // the local and replay tool bars' save button

// To the instant replay window from the client SDK's replay callback (its thread).
constexpr UINT WM_ZV_REPLAY_PROGRESS = WM_USER + 212;     // wParam current second
constexpr UINT WM_ZV_REPLAY_SAVE_RESULT = WM_USER + 226;  // wParam 0 saved, other failed
constexpr UINT WM_ZV_REPLAY_END = WM_USER + 227;          // the end of the buffer was reached

// The bitmap slider to its parent: wParam the slider's control id, lParam its position. These
// two are absolute numbers, not WM_USER + N.
constexpr UINT WM_ZV_SLIDER_DRAGGING = 10449;
constexpr UINT WM_ZV_SLIDER_RELEASED = 10450;

// From a pane to its tool bar; no payload.
constexpr UINT WM_ZV_LOCAL_PLAY_STARTED = WM_USER + 188;
constexpr UINT WM_ZV_LOCAL_PLAY_OPENED = WM_USER + 189;
constexpr UINT WM_ZV_REPLAY_PAUSED = WM_USER + 190;
constexpr UINT WM_ZV_REPLAY_RESUMED = WM_USER + 191;

}  // namespace ZV_Record_Moudle
