#pragma once
// Picpanel: the image viewer a host embeds in its own window. One viewer per parent window; the
// parent is always the last argument and selects the viewer. Every call belongs on the GUI thread
// that created the viewer. Paths and texts are 8-bit text in the ANSI code page.
#include "ZVGdi.h"

#define PICPANEL_API __attribute__((visibility("default")))

// Results. The same number means different things for different calls; see each call.
enum ZVIMG_RESULT {
    ZVIMG_OK = 0,
    ZVIMG_FAILED = 1,            // no viewer for the parent, or the operation failed
    ZVIMG_SHOWN = 2,             // show calls: the picture is shown
    ZVIMG_EMPTY_PATH = 2,        // ZVIMG_SaveImage: null or empty path
    ZVIMG_TEXT_NOT_FOUND = 3,    // ZVIMG_RemoveImageText: no text with that id
    ZVIMG_NULL_ARGUMENT = 4,     // ZVIMG_GetImageBinCode: no out buffer or length
    ZVIMG_BUFFER_TOO_SMALL = 5,  // ZVIMG_GetImageBinCode: the text and its zero do not fit
    ZVIMG_NO_MEMORY = 5,         // ZVIMG_CreateWnd: the viewer could not be allocated
    ZVIMG_CREATE_FAILED = 6,     // ZVIMG_CreateWnd: its window could not be created
    ZVIMG_NO_VIEWERS = 6,        // ZVIMG_PreTranslateMessage: no viewer exists
};

constexpr int ZVIMG_TEXT_MAX = 4096;
constexpr int ZVIMG_FACE_MAX = 20;

// A text on the picture. Coordinates are picture pixels; the font height is in tenths of a point.
struct ZVIMG_TEXT_INFO {
    int nID;  // the key of ZVIMG_RemoveImageText
    char szText[ZVIMG_TEXT_MAX];
    char szFaceName[ZVIMG_FACE_MAX];
    LOGFONTA lfFont;
    int nFontHeight;
    int nReserved1;
    int nReserved2;
    COLORREF crText;
    int nLeft;
    int nTop;
    int nRight;
    int nBottom;
    int nReserved3;
};
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA as on the host");
static_assert(sizeof(ZVIMG_TEXT_INFO) == 4216, "ZVIMG_TEXT_INFO as the host passes it");
static_assert(offsetof(ZVIMG_TEXT_INFO, lfFont) == 4120 && offsetof(ZVIMG_TEXT_INFO, nFontHeight) == 4180 &&
                  offsetof(ZVIMG_TEXT_INFO, crText) == 4192 && offsetof(ZVIMG_TEXT_INFO, nLeft) == 4196,
              "ZVIMG_TEXT_INFO field offsets");

// Rectangle or ellipse geometry in picture pixels.
struct ZVIMG_FRAME_INFO {
    int nLeft;
    int nTop;
    int nRight;
    int nBottom;
    int nPenWidth;
    COLORREF crPen;
    int nReserved;
};

enum ZVIMG_SHAPE_KIND { ZVIMG_SHAPE_RECT = 0, ZVIMG_SHAPE_ELLIPSE = 1, ZVIMG_SHAPE_TEXT = 2 };

// One annotation; only the member of its kind is used.
struct ZVIMG_SHAPE_INFO {
    int nKind;  // ZVIMG_SHAPE_KIND
    ZVIMG_FRAME_INFO rect;
    ZVIMG_TEXT_INFO text;
    ZVIMG_FRAME_INFO ellipse;
};
static_assert(sizeof(ZVIMG_SHAPE_INFO) == 4276, "ZVIMG_SHAPE_INFO layout");

extern "C" {

// Creates the viewer over the parent's client area and shows it; 0 also when one exists.
PICPANEL_API int ZVIMG_CreateWnd(HWND hParent);
PICPANEL_API int ZVIMG_DestroyWnd(HWND hParent);
// Loads a picture file (JPEG, PNG or BMP, by content): ZVIMG_SHOWN, else ZVIMG_FAILED.
PICPANEL_API int ZVIMG_ShowLocalImage(const char* szPath, HWND hParent);
// Downloads an http:// or https:// picture (at most 64 MiB, 10 s without data at most) and shows
// it: ZVIMG_SHOWN, else ZVIMG_FAILED (also for a status other than 2xx).
PICPANEL_API int ZVIMG_ShowHttpImage(const char* szUrl, HWND hParent);
// Saves the picture with its annotations, which become part of it; the extension picks the format.
PICPANEL_API int ZVIMG_SaveImage(const char* szPath, HWND hParent);
// The file (or, without a path, the viewer's annotated picture as JPEG) as lower-case hex text.
// *pnLength: the buffer's size on entry, the text's length (without its zero) on success.
PICPANEL_API int ZVIMG_GetImageBinCode(const char* szPath, char* szOut, int* pnLength, HWND hParent);
PICPANEL_API int ZVIMG_SetImageText(ZVIMG_TEXT_INFO info, HWND hParent);
// -1 removes every text.
PICPANEL_API int ZVIMG_RemoveImageText(int nID, HWND hParent);
PICPANEL_API int ZVIMG_MoveWnd(int x, int y, int nWidth, int nHeight, HWND hParent);
PICPANEL_API int ZVIMG_ShowToolBar(BOOL bShow, HWND hParent);
// The host's message loop hands every message here first, so that viewers see their keys.
PICPANEL_API int ZVIMG_PreTranslateMessage(MSG* pMsg);
PICPANEL_API int ZVIMG_DisplayOriginalSize(HWND hParent);
PICPANEL_API int ZVIMG_DisplayAllSize(HWND hParent);

}  // extern "C"
