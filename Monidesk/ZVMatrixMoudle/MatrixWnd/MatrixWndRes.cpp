/*
 * Builds the TV wall's dialog and menu templates in code and passes them to the GUI layer under
 * this module's handle and the header's ids. Repeated calls are harmless, since one successful
 * pass is all that runs. The templates are function-local statics, so the pointers handed over
 * outlive the call.
 */
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"

#include <mutex>

#include "ZVAfx.h"
#include "ZVGuiDialog.h"
#include "ZVGuiMenu.h"

namespace ZV_Matrix_Moudle {

void RegisterMatrixResources() {
    static std::once_flag once;
    // Concurrent callers block here until the first pass ends; if that pass threw, the next call
    // would run it again.
    std::call_once(once, [] {
        const HINSTANCE module = ZVGuiThisModule();
        static const ZVDLGTEMPLATE child{DS_SETFONT | WS_CHILD | WS_CLIPCHILDREN, 0, 0, 0, 320, 200, L"",
                                         L"MS Shell Dlg", 9, nullptr, 0};
        // WS_CLIPSIBLINGS keeps a wall window from painting over an overlapping sibling.
        static const ZVDLGTEMPLATE wnd{DS_SETFONT | WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 100, 60,
                                       L"", L"MS Shell Dlg", 9, nullptr, 0};
        ZVGui_RegisterDialogTemplate(module, IDD_MATRIX_EMPTY, &child);
        ZVGui_RegisterDialogTemplate(module, IDD_MATRIX_MAIN_BASE, &child);
        ZVGui_RegisterDialogTemplate(module, IDD_MATRIX_VIDEO_WND, &wnd);
        // The preemption panel paints its button; IDOK stays a command.
        static const ZVDLGTEMPLATE ctrlRight{DS_SETFONT | WS_CHILD, 0, 0, 0, 180, 84, L"电视墙抢占", L"MS Shell Dlg", 9,
                                             nullptr, 0};
        ZVGui_RegisterDialogTemplate(module, IDD_MATRIX_CTRL_RIGHT, &ctrlRight);

        static const ZVMENUITEMTEMPLATE disp[] = {
            {MF_STRING, ID_MATRIX_CLOSE_VIDEO, L"关闭视频", nullptr, 0},
            {MF_STRING, ID_MATRIX_CLOSE_ALL, L"关闭所有视频", nullptr, 0},
            {MF_STRING, ID_MATRIX_CAPTURE, L"抓图", nullptr, 0},
            {MF_STRING, ID_MATRIX_SPLIT_1, L"1窗口", nullptr, 0},
            {MF_STRING, ID_MATRIX_SPLIT_4, L"4窗口", nullptr, 0},
            {MF_STRING, ID_MATRIX_SPLICE_FULL, L"拼接至全屏", nullptr, 0},
            {MF_STRING, ID_MATRIX_SPLICE_STOP, L"停止拼接", nullptr, 0},
            {MF_STRING, ID_MATRIX_POWER_ON, L"打开电源", nullptr, 0},
            {MF_STRING, ID_MATRIX_POWER_OFF, L"关闭电源", nullptr, 0},
        };
        // Positions 0 to 9 belong to other windows' popups; they stay empty here.
        static const ZVMENUITEMTEMPLATE empty[] = {{MF_STRING, 0, L"", nullptr, 0}};
        // With kMatrixDispMenuPos at 10 this holds 11 entries: the loop fills 0 to 9, which keeps
        // the wall popup at index 10.
        static ZVMENUITEMTEMPLATE bar[kMatrixDispMenuPos + 1];
        for (int i = 0; i < kMatrixDispMenuPos; ++i) bar[i] = {MF_POPUP, 0, L"", empty, 1};
        // The count comes from the array, now 9, so an added row needs no change here.
        bar[kMatrixDispMenuPos] = {MF_POPUP, 0, L"MENU_MATRIXDISP", disp, static_cast<int>(std::size(disp))};
        ZVGui_RegisterMenuTemplate(module, IDR_MATRIX_MENU, bar, kMatrixDispMenuPos + 1);
    });
}

}  // namespace ZV_Matrix_Moudle
