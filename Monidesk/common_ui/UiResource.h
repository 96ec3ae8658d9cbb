#pragma once
// The resources of the video-window framework, by id: the dialog templates (declared in code and
// registered under this module on first use) and the pictures, icons and cursors.
#include <string>

#include "ZVGuiTypes.h"

namespace Gdiplus {
class Bitmap;
}

namespace ZV_Common_Ui {

enum UiResourceId : UINT {
    // Dialog templates.
    IDD_VIDEOPLAY_BASE = 1007,    // split-screen container
    IDD_VIDEO_TOOLBAR = 1024,     // empty base of the pane tool bars
    IDD_CLOSE_VIDEO = 1065,       // close popup of a pane
    IDD_MAP_VIDEO = 1134,         // TV-wall push chooser
    IDD_CAPTURE_INTERVAL = 1175,  // burst-capture interval
    IDD_COMMON_ASK = 1177,        // message and confirmation box
    // Controls.
    IDC_CLOSE_VIDEO_BTN = 1267,
    IDC_INTERVAL_EDIT = 1027,
    // PNG pictures.
    IDB_PNG_CLOSE_VIDEO = 1066,
    IDB_PNG_CANCEL = 1178,
    IDB_PNG_OK = 1179,
    // Icons of the drag images: 1001 over the dragged pane, 1000 over another pane.
    IDI_DRAG_OTHER = 1000,
    IDI_DRAG_SELF = 1001,
    // Cursors of the edge bands.
    IDC_PTZ_DOWN = 1165,
    IDC_PTZ_LEFT = 1166,
    IDC_PTZ_RIGHT = 1167,
    IDC_PTZ_UP = 1168,
    // Node icons of the tree picker, its images 0 to 5 (domains and devices; facade-1 channels
    // offline and online; other video channels offline and online; other channels), and its
    // check-box strip (13 px per picture).
    IDI_TREE_DOMAIN = 1019,
    IDI_TREE_FACADE_OFFLINE = 1022,
    IDI_TREE_FACADE_ONLINE = 1023,
    IDI_TREE_CHANNEL_OFFLINE = 1020,
    IDI_TREE_CHANNEL_ONLINE = 1021,
    IDI_TREE_OTHER_CHANNEL = 1024,
    IDB_TREE_CHECKS = 1002,
    // Idle backgrounds of the video surfaces: live, TV wall, playback.
    IDB_LIVE_BK = 1005,
    IDB_MATRIX_BK = 1160,
    IDB_RECORD_BK = 1161,
};

// Registers the framework's dialog templates under this module (once; later calls return).
void RegisterUiTemplates();

// The pictures are the files the build draws into res/ (the tool bars' buttons) or generated
// placeholders, looked up by id in the table of UiResource.cpp.
// A bitmap (a new 32-bit DIB section the caller deletes), NULL for an id the table lacks.
HBITMAP LoadUiBitmap(UINT id);
// Icons and cursors are shared, as LoadIcon and LoadCursor give them: never destroyed.
HICON LoadUiIcon(UINT id);
HCURSOR LoadUiCursor(UINT id);

// The idle background of a video surface of that kind: the file ".//LogoBK//<name>.bmp" beside the
// module when it loads, else the kind's bitmap resource. The caller deletes it.
HBITMAP LoadIdleBackground(int kind);
// The module's folder, where LogoBK lives.
std::string UiModuleFolder();

}  // namespace ZV_Common_Ui

// A PNG resource of Monidesk as a GDI+ bitmap the caller deletes: res/<id>.png beside the module,
// else the placeholder of the id; null for an id that has neither.
Gdiplus::Bitmap* LoadPngResource(UINT id);
