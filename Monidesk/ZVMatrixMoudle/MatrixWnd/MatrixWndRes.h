#pragma once
// The TV wall's window resources, declared in code and registered under this module on first use.
#include "ZVGuiTypes.h"

namespace ZV_Matrix_Moudle {

enum MatrixResourceId : UINT {
    IDD_MATRIX_EMPTY = 1008,      // empty child: the wall dialogs' window
    IDD_MATRIX_VIDEO_WND = 1009,  // borderless child: one wall window
    IDD_MATRIX_CTRL_RIGHT = 1014,  // the preemption panel, 180 x 84 dialog units
    IDD_MATRIX_MAIN_BASE = 1162,  // the wall dialogs' template as constructed
    IDR_MATRIX_MENU = 146,        // popup 10 is MENU_MATRIXDISP
    IDC_MATRIX_PANE = 10000,      // the wall pane in its window
};

// Position of the wall pane's popup in menu IDR_MATRIX_MENU.
constexpr int kMatrixDispMenuPos = 10;

// The commands of MENU_MATRIXDISP.
enum MatrixMenuCommand : UINT {
    ID_MATRIX_CLOSE_VIDEO = 32775,  // "关闭视频"
    ID_MATRIX_CLOSE_ALL = 32776,    // "关闭所有视频"
    ID_MATRIX_CAPTURE = 32777,      // "抓图"
    ID_MATRIX_SPLIT_1 = 32829,      // "1窗口"
    ID_MATRIX_SPLIT_4 = 32830,      // "4窗口"
    ID_MATRIX_SPLICE_STOP = 32835,  // "停止拼接"
    ID_MATRIX_POWER_OFF = 32839,    // "关闭电源"
    ID_MATRIX_POWER_ON = 32840,     // "打开电源"
    ID_MATRIX_SPLICE_FULL = 32842,  // "拼接至全屏"
};

void RegisterMatrixResources();

}  // namespace ZV_Matrix_Moudle
