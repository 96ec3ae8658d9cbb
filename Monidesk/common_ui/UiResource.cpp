#include "common_ui/UiResource.h"

#include <mutex>

#include "ZVGuiDialog.h"

namespace ZV_Common_Ui {

namespace {

constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;

const ZVDLGITEM kCloseVideoItems[] = {
    {L"BUTTON", L"关闭视频", IDC_CLOSE_VIDEO_BTN, kButton | BS_PUSHBUTTON, WS_EX_TRANSPARENT, 39, 11, 38, 26},
};

const ZVDLGITEM kIntervalItems[] = {
    {L"BUTTON", L"保存", IDOK, kButton | BS_DEFPUSHBUTTON, 0, 38, 82, 53, 16},
    {L"BUTTON", L"退出", IDCANCEL, kButton | BS_PUSHBUTTON, 0, 106, 82, 53, 16},
    {L"EDIT", L"", IDC_INTERVAL_EDIT, kButton | ES_AUTOHSCROLL | WS_BORDER, 0, 118, 38, 44, 14},
    {L"STATIC", L"秒", IDC_STATIC, WS_VISIBLE | SS_LEFT, 0, 166, 40, 12, 10},
    {L"STATIC", L"请输入 0.2 ~ 3 的数：", IDC_STATIC, WS_VISIBLE | SS_LEFT, 0, 14, 40, 100, 10},
};

const ZVDLGITEM kAskItems[] = {
    {L"BUTTON", L"确定", IDOK, kButton | BS_DEFPUSHBUTTON, 0, 35, 76, 53, 16},
    {L"BUTTON", L"取消", IDCANCEL, kButton | BS_PUSHBUTTON, 0, 100, 76, 53, 16},
};

template <size_t N>
ZVDLGTEMPLATE Template(DWORD style, DWORD exStyle, short cx, short cy, LPCWSTR caption, WORD points,
                       const ZVDLGITEM (&items)[N]) {
    return ZVDLGTEMPLATE{
        style, exStyle, 0, 0, cx, cy, caption, L"MS Shell Dlg", points, items, static_cast<int>(N)};
}

ZVDLGTEMPLATE Empty(DWORD style, DWORD exStyle, short cx, short cy, LPCWSTR caption, WORD points) {
    return ZVDLGTEMPLATE{style, exStyle, 0, 0, cx, cy, caption, L"MS Shell Dlg", points, nullptr, 0};
}

}  // namespace

void RegisterUiTemplates() {
    static std::once_flag once;
    std::call_once(once, [] {
        const HINSTANCE module = ZVGuiThisModule();
        const ZVDLGTEMPLATE container = Empty(DS_SETFONT | WS_CHILD, 0, 320, 200, L"", 9);
        const ZVDLGTEMPLATE toolBar = Empty(DS_SETFONT | WS_CHILD, 0, 182, 21, L"", 8);
        const ZVDLGTEMPLATE closeVideo =
            Template(DS_SETFONT | WS_POPUP, WS_EX_NOACTIVATE, 115, 49, L"", 8, kCloseVideoItems);
        const ZVDLGTEMPLATE mapVideo = Empty(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                             0, 399, 263, L"请左键双击选择推送的窗口", 8);
        const ZVDLGTEMPLATE interval =
            Template(DS_SETFONT | WS_POPUP | WS_SYSMENU, 0, 196, 104, L"", 8, kIntervalItems);
        const ZVDLGTEMPLATE ask = Template(DS_SETFONT | WS_POPUP | WS_SYSMENU, 0, 185, 98, L"", 8, kAskItems);
        ZVGui_RegisterDialogTemplate(module, IDD_VIDEOPLAY_BASE, &container);
        ZVGui_RegisterDialogTemplate(module, IDD_VIDEO_TOOLBAR, &toolBar);
        ZVGui_RegisterDialogTemplate(module, IDD_CLOSE_VIDEO, &closeVideo);
        ZVGui_RegisterDialogTemplate(module, IDD_MAP_VIDEO, &mapVideo);
        ZVGui_RegisterDialogTemplate(module, IDD_CAPTURE_INTERVAL, &interval);
        ZVGui_RegisterDialogTemplate(module, IDD_COMMON_ASK, &ask);
    });
}

HCURSOR LoadUiCursor(UINT id) {
    return ::LoadCursorW(ZVGuiThisModule(), MAKEINTRESOURCEW(id));
}

}  // namespace ZV_Common_Ui
