/*
 * Describes the four tour dialogs as tables in code and registers them with the GUI layer under
 * their dialog ids. Each table of controls is wrapped by Template() into a dialog description, and
 * RegisterCircleTemplates() hands the four over for this module. That call has to come before a
 * dialog is created from one of these ids. The dialogs find their controls by the ids in the
 * tables, so an id changed here must change in the dialog code too.
 */
#include "ZVLiveMoudle/CircleGroup/CircleResource.h"

#include <mutex>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVGuiDialog.h"

namespace ZV_Live_Moudle {

namespace {

constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// Differs from kButton by the missing WS_VISIBLE. Enter and Escape reach a dialog as IDOK and
// IDCANCEL, so those buttons exist without being shown; the visible buttons have ids of their own.
constexpr DWORD kHidden = WS_TABSTOP | BS_PUSHBUTTON;
// LVS_SHOWSELALWAYS keeps the selected rows marked while the focus is on a button. Several rows
// can be selected unless a table adds LVS_SINGLESEL.
constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS;
// Has no WS_VISIBLE, so the frames are created hidden.
constexpr DWORD kFrame = BS_GROUPBOX;
constexpr DWORD kDialog = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// The places are set in pixels when the dialogs lay themselves out; these are only first places.
const ZVDLGITEM kGroupItems[] = {
    {WC_LISTVIEWW, L"", IDC_CG_GROUP_LIST, kList, 0, 7, 16, 230, 300},
    {WC_LISTVIEWW, L"", IDC_CG_CHANNEL_LIST, kList | LVS_SINGLESEL, 0, 245, 16, 230, 300},
    {L"BUTTON", L"添加分组", IDC_CG_ADD_GROUP, kButton, 0, 200, 4, 8, 8},
    {L"BUTTON", L"删除分组", IDC_CG_DEL_GROUP, kButton, 0, 215, 4, 8, 8},
    {L"BUTTON", L"添加通道", IDC_CG_ADD_CHANNEL, kButton, 0, 400, 4, 8, 8},
    {L"BUTTON", L"删除通道", IDC_CG_DEL_CHANNEL, kButton, 0, 415, 4, 8, 8},
    {L"BUTTON", L"上移", IDC_CG_UP, kButton, 0, 450, 4, 8, 8},
    {L"BUTTON", L"下移", IDC_CG_DOWN, kButton, 0, 435, 4, 8, 8},
    {L"BUTTON", L"", IDC_CG_CHECK_ALL, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 390, 3, 8, 8},
    {L"BUTTON", L"保存修改", IDC_CG_SAVE, kButton, 0, 340, 320, 64, 20},
    {L"BUTTON", L"取消修改", IDC_CG_CANCEL, kButton, 0, 408, 320, 64, 20},
    {L"BUTTON", L"确定", IDOK, kHidden, 0, 0, 0, 10, 10},
    {L"BUTTON", L"取消", IDCANCEL, kHidden, 0, 0, 0, 10, 10},
    {L"BUTTON", L"轮巡分组", IDC_STATIC, kFrame, 0, 0, 0, 10, 10},
    {L"BUTTON", L"分组包含通道", IDC_STATIC, kFrame, 0, 0, 0, 10, 10},
};

// The check boxes let several tree items be ticked at once. TVS_HASBUTTONS needs TVS_LINESATROOT
// to show the expand buttons on the top-level items as well.
const ZVDLGITEM kPickerItems[] = {
    {WC_TREEVIEWW, L"", IDC_CS_TREE,
     WS_VISIBLE | WS_TABSTOP | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES |
         TVS_SHOWSELALWAYS,
     0, 7, 16, 230, 300},
    {L"BUTTON", L"确认", IDC_CS_OK, kButton, 0, 106, 320, 64, 16},
    {L"BUTTON", L"取消", IDC_CS_CANCEL, kButton, 0, 174, 320, 64, 16},
    {L"BUTTON", L"确定", IDOK, kHidden, 0, 0, 0, 10, 10},
    {L"BUTTON", L"取消", IDCANCEL, kHidden, 0, 0, 0, 10, 10},
    {L"BUTTON", L"组织树", IDC_STATIC, kFrame, 0, 0, 0, 10, 10},
};

// The three lists take one selected row at a time. The two check boxes for pane conflicts lack
// WS_VISIBLE and so start hidden, unlike the check box of the group editor.
const ZVDLGITEM kSchemaItems[] = {
    {WC_LISTVIEWW, L"", IDC_SC_SCHEMA_LIST, kList | LVS_SINGLESEL, 0, 7, 16, 190, 300},
    {WC_LISTVIEWW, L"", IDC_SC_GROUP_LIST, kList | LVS_SINGLESEL, 0, 203, 16, 190, 300},
    {WC_LISTVIEWW, L"", IDC_SC_CHANNEL_LIST, kList | LVS_SINGLESEL, 0, 400, 16, 190, 300},
    {L"BUTTON", L"添加方案", IDC_SC_ADD_SCHEMA, kButton, 0, 166, 4, 8, 8},
    {L"BUTTON", L"删除方案", IDC_SC_DEL_SCHEMA, kButton, 0, 180, 4, 8, 8},
    {L"BUTTON", L"添加分组", IDC_SC_ADD_GROUP, kButton, 0, 336, 4, 8, 8},
    {L"BUTTON", L"删除分组", IDC_SC_DEL_GROUP, kButton, 0, 350, 4, 8, 8},
    {L"BUTTON", L"上移", IDC_SC_GROUP_UP, kButton, 0, 365, 4, 8, 8},
    {L"BUTTON", L"下移", IDC_SC_GROUP_DOWN, kButton, 0, 380, 4, 8, 8},
    {L"BUTTON", L"上移", IDC_SC_CHANNEL_UP, kButton, 0, 575, 4, 8, 8},
    {L"BUTTON", L"下移", IDC_SC_CHANNEL_DOWN, kButton, 0, 560, 4, 8, 8},
    {L"BUTTON", L"打开分组配置中心", IDC_SC_GROUP_EDITOR, kButton, 0, 7, 320, 80, 20},
    {L"BUTTON", L"确定修改", IDC_SC_OK, kButton, 0, 450, 320, 64, 20},
    {L"BUTTON", L"取消修改", IDC_SC_CANCEL, kButton, 0, 520, 320, 64, 20},
    {L"BUTTON", L"允许窗口冲突", IDC_SC_GROUP_REPEAT, WS_TABSTOP | BS_AUTOCHECKBOX, 0, 320, 300, 90, 20},
    {L"BUTTON", L"允许窗口冲突", IDC_SC_CHANNEL_REPEAT, WS_TABSTOP | BS_AUTOCHECKBOX, 0, 515, 300, 90, 20},
    {L"BUTTON", L"确定", IDOK, kHidden, 0, 0, 0, 10, 10},
    {L"BUTTON", L"取消", IDCANCEL, kHidden, 0, 0, 0, 10, 10},
    {L"BUTTON", L"轮巡方案", IDC_STATIC, kFrame, 0, 0, 0, 10, 10},
    {L"BUTTON", L"方案包含分组", IDC_STATIC, kFrame, 0, 0, 0, 10, 10},
    {L"BUTTON", L"分组包含通道", IDC_STATIC, kFrame, 0, 0, 0, 10, 10},
};

// The list has no LVS_SINGLESEL, so several groups can be selected in one go.
const ZVDLGITEM kSchemaGroupItems[] = {
    {WC_LISTVIEWW, L"", IDC_SG_GROUP_LIST, kList, 0, 7, 16, 230, 300},
    {L"BUTTON", L"确定选择", IDC_SG_OK, kButton, 0, 106, 320, 64, 20},
    {L"BUTTON", L"取消选择", IDC_SG_CANCEL, kButton, 0, 174, 320, 64, 20},
    {L"BUTTON", L"确定", IDOK, kHidden, 0, 0, 0, 10, 10},
    {L"BUTTON", L"取消", IDCANCEL, kHidden, 0, 0, 0, 10, 10},
};

// Takes the array by reference so that N, and with it the item count, follows the table:
// kSchemaGroupItems gives 5. The result holds a pointer to the items and no copy, so the tables
// have to outlive it; at namespace scope they do.
template <size_t N>
ZVDLGTEMPLATE Template(short cx, short cy, const ZVDLGITEM (&items)[N]) {
    return ZVDLGTEMPLATE{kDialog, 0, 0, 0, cx, cy, L"", L"MS Shell Dlg", 9, items, static_cast<int>(N)};
}

}  // namespace

// May be called repeatedly and from several threads: the first call registers, and others arriving
// meanwhile wait until it is done. A new dialog needs its table, its Template() line and its
// registration inside this block.
void RegisterCircleTemplates() {
    static std::once_flag once;
    std::call_once(once, [] {
        const HINSTANCE module = ZVGuiThisModule();
        const ZVDLGTEMPLATE group = Template(496, 356, kGroupItems);
        const ZVDLGTEMPLATE picker = Template(253, 355, kPickerItems);
        const ZVDLGTEMPLATE schema = Template(620, 355, kSchemaItems);
        const ZVDLGTEMPLATE schemaGroups = Template(253, 355, kSchemaGroupItems);
        ZVGui_RegisterDialogTemplate(module, IDD_CIRCLE_GROUP, &group);
        ZVGui_RegisterDialogTemplate(module, IDD_CIRCLE_CHANNEL_SELECT, &picker);
        ZVGui_RegisterDialogTemplate(module, IDD_CIRCLE_SCHEMA, &schema);
        ZVGui_RegisterDialogTemplate(module, IDD_CIRCLE_SCHEMA_GROUPS, &schemaGroups);
    });
}

}  // namespace ZV_Live_Moudle
