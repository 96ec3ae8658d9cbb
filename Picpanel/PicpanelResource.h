#pragma once
// Resource, control and command ids of the viewer, its tool bar and its text dialog.

// Tools of the viewer.
enum PicpanelTool {
    TOOL_MOVE = 0,
    TOOL_NONE = 1,
    TOOL_TEXT = 2,
    TOOL_RECT = 3,
    TOOL_ELLIPSE = 4,
    TOOL_FIT = 10,  // fit display, no tool
};

// Commands a host may send the viewer window.
constexpr int ID_VIEW_MOVE = 1000;
constexpr int ID_VIEW_NONE = 1001;
constexpr int ID_VIEW_TEXT_DIALOG = 1002;
constexpr int ID_VIEW_RECT = 1003;
constexpr int ID_VIEW_ELLIPSE = 1004;

// The in-picture text box.
constexpr int IDC_TEXT_BOX = 1124;

// Tool bar controls and its command without a button.
constexpr int IDC_TB_TEXT = 1008;
constexpr int IDC_TB_ELLIPSE = 1003;
constexpr int IDC_TB_RECT = 1007;
constexpr int IDC_TB_ACTUAL = 1142;
constexpr int IDC_TB_FIT = 1143;
constexpr int IDC_TB_UNDO = 1140;
constexpr int IDC_TB_REDO = 1141;
constexpr int IDC_TB_SIZE = 1011;
constexpr int IDC_TB_COLOR = 1325;
constexpr int IDC_TB_MOVE = 1009;
constexpr int ID_TB_NONE = 1010;

// Pictures: the tool bar's background and its icons (normal / pressed).
constexpr int IDB_TOOLBAR_BACK = 1015;
constexpr int IDI_TEXT = 1014;
constexpr int IDI_TEXT_DOWN = 1038;
constexpr int IDI_ELLIPSE = 1011;
constexpr int IDI_ELLIPSE_DOWN = 1034;
constexpr int IDI_RECT = 1013;
constexpr int IDI_RECT_DOWN = 1037;
constexpr int IDI_ACTUAL = 1032;
constexpr int IDI_ACTUAL_DOWN = 1036;
constexpr int IDI_FIT = 1029;
constexpr int IDI_FIT_DOWN = 1033;
constexpr int IDI_UNDO = 1022;
constexpr int IDI_REDO = 1021;
constexpr int IDI_MOVE = 1012;
constexpr int IDI_MOVE_DOWN = 1035;

// The text dialog.
constexpr int IDD_TEXT = 1001;
constexpr int IDC_TEXT_EDIT = 1000;
constexpr int IDC_TEXT_FONT = 1001;
constexpr int IDC_TEXT_BACKGROUND = 1002;
