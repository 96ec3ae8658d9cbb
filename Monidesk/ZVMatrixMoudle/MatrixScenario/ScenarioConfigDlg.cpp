/*
 * Runs the plan editor window: it registers the dialog template, sets up the controls, loads or
 * proposes a plan, checks and saves it, and draws the screen map. SetScenarioParam must come
 * before the window is created, because initialisation builds the cells from the screens parsed
 * there. User actions arrive in OnWndMsg, change m_cameras or the cells, and post messages back to
 * the window to refresh the list and the map. Saving builds a fresh plan from that state and
 * replaces m_plan only after the platform accepts it; the result callback then receives m_plan.
 */
#include "ZVMatrixMoudle/MatrixScenario/ScenarioConfigDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVAfxGdi.h"
#include "ZVAfxMenu.h"
#include "ZVGuiDialog.h"
#include "ZVWin32Base.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/ShareFunc.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace {

constexpr DWORD kCtl = WS_VISIBLE | WS_TABSTOP;

// Dialog units; the screen map (1048) is 642 x 325 pixels.
const ZVDLGITEM kItems[] = {
    {L"STATIC", L"预案名称", -1, WS_VISIBLE | SS_LEFT, 0, 7, 8, 36, 10},
    {L"EDIT", L"", CScenarioConfigDlg::IDC_NAME, kCtl | ES_AUTOHSCROLL | WS_BORDER, 0, 45, 6, 100, 12},
    {L"BUTTON", L"定时预案", CScenarioConfigDlg::IDC_TIMED, kCtl | BS_AUTOCHECKBOX, 0, 155, 6, 48, 12},
    {L"STATIC", L"上墙时间", -1, WS_VISIBLE | SS_LEFT, 0, 207, 8, 34, 10},
    {L"SysDateTimePick32", L"", CScenarioConfigDlg::IDC_START_DATE, kCtl | WS_BORDER, 0, 243, 6, 70, 12},
    {L"SysDateTimePick32", L"", CScenarioConfigDlg::IDC_START_TIME, kCtl | WS_BORDER | DTS_TIMEFORMAT, 0, 316,
     6, 60, 12},
    {L"STATIC", L"上墙持续时长", -1, WS_VISIBLE | SS_LEFT, 0, 7, 24, 50, 10},
    {L"EDIT", L"", CScenarioConfigDlg::IDC_HOURS, kCtl | ES_AUTOHSCROLL | WS_BORDER, 0, 60, 22, 30, 12},
    {L"STATIC", L"小时", -1, WS_VISIBLE | SS_LEFT, 0, 93, 24, 16, 10},
    {L"EDIT", L"", CScenarioConfigDlg::IDC_MINUTES, kCtl | ES_AUTOHSCROLL | WS_BORDER, 0, 112, 22, 30, 12},
    {L"STATIC", L"分", -1, WS_VISIBLE | SS_LEFT, 0, 145, 24, 10, 10},
    {L"STATIC", L"轮巡间隔", -1, WS_VISIBLE | SS_LEFT, 0, 160, 24, 34, 10},
    {L"EDIT", L"", CScenarioConfigDlg::IDC_POLL, kCtl | ES_AUTOHSCROLL | WS_BORDER, 0, 197, 22, 30, 12},
    {L"STATIC", L"秒", -1, WS_VISIBLE | SS_LEFT, 0, 230, 24, 10, 10},
    {L"BUTTON", L"设备树", -1, WS_VISIBLE | BS_GROUPBOX, 0, 7, 40, 150, 305},
    {L"SysTreeView32", L"", CScenarioConfigDlg::IDC_DEVICE_TREE,
     kCtl | WS_BORDER | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 12, 52, 140, 288},
    {L"BUTTON", L"请从左边设备树拖动摄像机或区域,右键弹出切割分屏菜单", CScenarioConfigDlg::IDC_SCREEN_MAP,
     WS_VISIBLE | BS_GROUPBOX, 0, 165, 40, 428, 200},
    {L"SysListView32", L"", CScenarioConfigDlg::IDC_CAMERA_LIST, kCtl | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS,
     0, 165, 245, 428, 82},
    {L"STATIC", L"当前设备总数:", CScenarioConfigDlg::IDC_COUNT_LABEL, WS_VISIBLE | SS_LEFT, 0, 165, 332, 220,
     10},
    {L"BUTTON", L"删除摄像机", CScenarioConfigDlg::IDC_DELETE_CAMERA, kCtl | BS_PUSHBUTTON, 0, 430, 330, 60, 14},
    {L"BUTTON", L"显示全部摄像机", CScenarioConfigDlg::IDC_SHOW_ALL, kCtl | BS_PUSHBUTTON, 0, 495, 330, 70, 14},
    {L"BUTTON", L"确定", IDOK, kCtl | BS_DEFPUSHBUTTON, 0, 470, 352, 56, 14},
    {L"BUTTON", L"取消", IDCANCEL, kCtl | BS_PUSHBUTTON, 0, 533, 352, 56, 14},
};

// The C structure counts years from 1900 and months from 0, while SYSTEMTIME holds the full year
// and months from 1: tm_year 124 with tm_mon 0 becomes 2024 and 1. Milliseconds stay 0.
SYSTEMTIME ToSystemTime(time_t seconds) {
    std::tm t{};
    localtime_r(&seconds, &t);
    SYSTEMTIME st{};
    st.wYear = WORD(t.tm_year + 1900);
    st.wMonth = WORD(t.tm_mon + 1);
    st.wDay = WORD(t.tm_mday);
    st.wDayOfWeek = WORD(t.tm_wday);
    st.wHour = WORD(t.tm_hour);
    st.wMinute = WORD(t.tm_min);
    st.wSecond = WORD(t.tm_sec);
    return st;
}


// Now, from the clock the whole window system runs on.
long long NowSeconds() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // One value serves as both the date and the time of day. The save path converts its two
    // pickers with the same function, so the two results can be compared directly.
    return LocalTimeToSeconds(now, now);
}

// wcstol stops at the first character that is not part of a number, so "12x" reads as 12, and an
// empty or non-numeric field reads as 0. The range checks in OnBnClickedOk have to deal with that
// 0.
int ReadItemInt(CWnd* dialog, int id) {
    CStringW text;
    dialog->GetDlgItemText(id, text);
    return static_cast<int>(wcstol(text.GetString(), nullptr, 10));
}

}  // namespace

void RegisterScenarioTemplate() {
    // Each dialog constructed calls this, possibly from several threads, and call_once lets the
    // registration run a single time.
    static std::once_flag once;
    std::call_once(once, [] {
        // The item count is taken from the array, so a new row in kItems needs no change here. The
        // size must still enclose the rows: the lowest buttons end at 352 + 14 = 366 of 372, and
        // the list ends at 165 + 428 = 593 of 600.
        const ZVDLGTEMPLATE tmpl{DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 0,
                                 0,
                                 0,
                                 600,
                                 372,
                                 L"预案配置",
                                 L"MS Shell Dlg",
                                 9,
                                 kItems,
                                 static_cast<int>(sizeof kItems / sizeof kItems[0])};
        ZVGui_RegisterDialogTemplate(ZVGuiThisModule(), CScenarioConfigDlg::IDD, &tmpl);
    });
}

// The base constructor is given only the template id. The template itself is registered in the
// body, which still comes before any call to Create on this object.
CScenarioConfigDlg::CScenarioConfigDlg() : CDialog(IDD, nullptr) {
    RegisterScenarioTemplate();
}

// A drag image is still present here if the window went away in the middle of a drag. The cells
// belong to the dialog and are released with it.
CScenarioConfigDlg::~CScenarioConfigDlg() {
    if (m_pDragImage) {
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
    }
    DestroyScreenCells(m_cells);
    m_cameras.clear();
}

// The base class goes first because the object may be gone after the last line. With m_bSelfDelete
// set, the dialog must have been allocated with new, and its owner must not delete it as well.
void CScenarioConfigDlg::PostNcDestroy() {
    CDialog::PostNcDestroy();
    if (m_bSelfDelete) delete this;
}

// Parsing fills m_screens, from which OnInitDialog takes both the cells and the choices in the
// screen column. Calling this after the window exists would change neither.
void CScenarioConfigDlg::SetScenarioParam(int mode, int wallId, int scenarioId, const std::string& split,
                                          const std::string& channels) {
    m_nMode = mode;
    m_nWallId = wallId;
    m_nScenarioId = scenarioId;
    m_strSplit = split;
    m_strChannels = channels;
    ParseSplitScreens(split.c_str(), m_screens);
}

BOOL CScenarioConfigDlg::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    return CDialog::Create(nIDTemplate, pParentWnd);
}

BOOL CScenarioConfigDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The members are tied to their controls first, since BuildDeviceTree and the column setup
    // below work through them.
    m_tree.SubclassDlgItem(IDC_DEVICE_TREE, this);
    m_list.SubclassDlgItem(IDC_CAMERA_LIST, this);
    m_startDate.SubclassDlgItem(IDC_START_DATE, this);
    m_startTime.SubclassDlgItem(IDC_START_TIME, this);

    BuildDeviceTree();
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_list.InsertColumn(0, L"序号", LVCFMT_LEFT, 40);
    m_list.InsertColumn(1, L"摄像机名称", LVCFMT_LEFT, 270);
    m_list.InsertColumn(2, L"设备状态", LVCFMT_LEFT, 70);
    m_list.InsertColumn(3, L"所属屏幕(双击修改)", LVCFMT_LEFT, 150);
    // The screen column is edited through a drop-down of the known screen ids. The choice comes
    // back as LVN_ENDLABELEDITW and ends in MoveCameraToScreen.
    m_list.m_columnTypes[3] = kJyCellCombo;
    for (const ScenarioScreenRecord& s : m_screens) {
        wchar_t text[16];
        swprintf(text, 16, L"%d", s.screenId);
        m_list.m_columnChoices[3].emplace_back(text);
    }

    CenterWindow();
    const RECT area = MapArea();
    // The cells sit 15 pixels inside the group box on each side. They must exist before LoadPlan,
    // which marks them and sets their split.
    BuildScreenCells(m_cells, m_screens, this, area.left + 15, area.top + 15, area.right - 15, area.bottom - 15);

    // Mode 1 edits the plan held in m_plan, which therefore has to be filled before the window is
    // created. Any other mode starts from the defaults below.
    if (m_nMode == 1) {
        LoadPlan();
    } else {
        // OnBnClickedOk refuses a start that is not later than the current time, so the proposed
        // start lies 30 seconds ahead.
        const SYSTEMTIME start = ToSystemTime(static_cast<time_t>(NowSeconds() + 30));
        m_startDate.SetTime(&start);
        m_startTime.SetTime(&start);
        m_nHours = 0;
        m_nMinutes = 15;
        m_nPoll = 20;
        m_bTimed = FALSE;
        EnableTimedControls(false);
        FillControls();
    }
    PostMessage(WM_ZV_SCENARIO_SELECT_SCREEN, WPARAM(m_nSelectedScreen), 0);
    return TRUE;
}

// Turns the group box's screen rectangle into client coordinates. Initialisation and painting both
// use it, so the grid and the cells share one origin. If the box is missing, the result is an
// empty rectangle.
RECT CScenarioConfigDlg::MapArea() const {
    RECT rc{};
    HWND box = ::GetDlgItem(m_hWnd, IDC_SCREEN_MAP);
    if (!box) return rc;
    ::GetWindowRect(box, &rc);
    POINT tl{rc.left, rc.top}, br{rc.right, rc.bottom};
    ::ScreenToClient(m_hWnd, &tl);
    ::ScreenToClient(m_hWnd, &br);
    return RECT{tl.x, tl.y, br.x, br.y};
}

void CScenarioConfigDlg::FillControls() {
    SetDlgItemText(IDC_NAME, m_strName.c_str());
    SetDlgItemInt(IDC_HOURS, UINT(m_nHours), TRUE);
    SetDlgItemInt(IDC_MINUTES, UINT(m_nMinutes), TRUE);
    SetDlgItemInt(IDC_POLL, UINT(m_nPoll), TRUE);
    CheckDlgButton(IDC_TIMED, m_bTimed ? BST_CHECKED : BST_UNCHECKED);
}

// The polling interval is not in this list because it applies to plans without a schedule too.
void CScenarioConfigDlg::EnableTimedControls(bool enable) {
    for (int id : {IDC_START_DATE, IDC_START_TIME, IDC_HOURS, IDC_MINUTES})
        if (CWnd* w = GetDlgItem(id)) w->EnableWindow(enable);
}

void CScenarioConfigDlg::LoadPlan() {
    LoadPlanCameras(m_plan);
    // Types 2 and 1 are the values OnBnClickedOk writes for a timed and an untimed plan. Any other
    // value leaves the flag and the controls as they are.
    if (m_plan.ctrlType == 2) {
        const SYSTEMTIME start = ToSystemTime(static_cast<time_t>(m_plan.startTime));
        m_startDate.SetTime(&start);
        m_startTime.SetTime(&start);
        m_bTimed = TRUE;
        EnableTimedControls(true);
    } else if (m_plan.ctrlType == 1) {
        m_bTimed = FALSE;
        EnableTimedControls(false);
    }
    // A loaded plan keeps its type: the box can no longer be clicked, but saving still reads its
    // state, which FillControls sets below.
    if (CWnd* check = GetDlgItem(IDC_TIMED)) check->EnableWindow(FALSE);
    m_strName = ZVAnsiToWide(m_plan.name);
    m_nWallId = m_plan.wallId;
    // The plan's own ids replace those given to SetScenarioParam, and saving uses them.
    m_nScenarioId = m_plan.scenarioId;
    m_nPoll = m_plan.pollInterval == 0 ? 20 : m_plan.pollInterval;
    // Splits seconds into the two fields: 5400 gives 5400 / 3600 = 1 hour and 1800 / 60 = 30
    // minutes. Left-over seconds are dropped, so 5430 shows the same.
    m_nHours = m_plan.runTime / 3600;
    m_nMinutes = m_plan.runTime % 3600 / 60;
    for (const auto& [id, screen] : m_plan.screens) SetCellSplit(FindCell(id, m_cells), screen.wndNum);
    FillControls();
}

void CScenarioConfigDlg::OnTimedClicked() {
    m_bTimed = IsDlgButtonChecked(IDC_TIMED) == BST_CHECKED;
    EnableTimedControls(m_bTimed);
}

// Returns void so that a check in OnBnClickedOk can warn and leave in a single return statement.
void CScenarioConfigDlg::Warn(const wchar_t* text) {
    ZV_Common_Ui::LibraryMessageBox(m_hWnd, text, L"客户端", MB_OK);
}

// ---- saving ----

void CScenarioConfigDlg::OnBnClickedOk() {
    CStringW nameText;
    GetDlgItemText(IDC_NAME, nameText);
    const std::wstring name = nameText.GetString();
    m_strName = name;
    m_bTimed = IsDlgButtonChecked(IDC_TIMED) == BST_CHECKED;
    m_nHours = ReadItemInt(this, IDC_HOURS);
    m_nMinutes = ReadItemInt(this, IDC_MINUTES);
    m_nPoll = ReadItemInt(this, IDC_POLL);
    CMatrixScenarioMgt* manager = CMatrixScenarioMgt::GetInstance();

    // The plan is built in a local, so a failed check or a refused save leaves m_plan untouched.
    // The input members have already taken over the field contents by then.
    ScenarioPlan plan;
    if (m_nWallId <= 0) return Warn(L"电视墙未配置，主服务ID为空");
    if (CMatrixScenarioMgt::HasIllegalChar(name)) return Warn(L"预案名称存在非法字符");
    if (manager->IsNameUsed(m_nScenarioId, name)) return Warn(L"电视墙预案名称已经存在");
    std::vector<int> screens;
    int screenCount = 0;
    CollectCameraScreens(screens, m_cells, &screenCount);
    if (screenCount == 0) return Warn(L"未做分屏选择");
    if (m_cameras.empty()) return Warn(L"未做摄像机配置");
    long long runTime = 0;
    if (m_bTimed) {
        // Widened before multiplying, because the fields have not been range checked yet and a
        // large number would overflow an int. For 1 hour 30 minutes this gives (60 + 30) * 60 =
        // 5400 seconds.
        runTime = (static_cast<long long>(m_nHours) * 60 + m_nMinutes) * 60;
        if (runTime == 0) return Warn(L"上墙运行时间不可为空");
        if (m_nHours > 23 || m_nHours < 0) return Warn(L"上墙时间小时时间段在1~23小时");
        if (m_nMinutes > 60 || m_nMinutes < 0) return Warn(L"上墙时间分钟时间段在1~60分钟");
    }
    const std::string ansiName = ZVWideToAnsi(name);
    // The limit counts bytes after conversion, not characters: 64 characters of two bytes each
    // make 128 and are refused. It also bounds the copy into plan.name further down.
    if (ansiName.size() > 127) return Warn(L"预案名字有效长度在1~127个字符");
    if (ansiName.empty()) return Warn(L"预案名字不能为空");
    plan.scenarioId = m_nScenarioId;
    plan.wallId = m_nWallId;
    // The checks cap the run at 23 hours and 60 minutes, or 86400 seconds, so the cast loses
    // nothing. An untimed plan stores 0 here and as its start time.
    plan.runTime = static_cast<int>(runTime);
    long long start = 0;
    if (m_bTimed) {
        SYSTEMTIME date{}, time{};
        m_startDate.GetTime(&date);
        m_startTime.GetTime(&time);
        start = LocalTimeToSeconds(date, time);
        if (start <= NowSeconds()) return Warn(L"预案启动时间不可小于当前时间,请往后推迟时间启动");
    }
    plan.startTime = static_cast<int>(start);
    plan.configMode = 2;
    plan.ctrlType = m_bTimed ? 2 : 1;
    if (m_nPoll < 10 || m_nPoll > 3600) return Warn(L"电视墙预案产生轮巡，轮巡间隔有效值为10秒~1小时");
    // A timed plan must last at least one polling interval: a run of 1 minute is 60 seconds, so an
    // interval of 90 is turned down.
    if (m_bTimed && m_nPoll > runTime) return Warn(L"电视墙预案轮巡间隔必须必预案上墙时间小");
    plan.pollInterval = m_nPoll;
    memcpy(plan.name, ansiName.data(), ansiName.size());
    // Only a timed plan is tested for screen conflicts, using the start, the length and the
    // screens collected above. A non-zero answer ends the save before anything is sent.
    if (m_bTimed && manager->CheckScreenConflict(plan.startTime, plan.runTime, plan.scenarioId, screens) != 0)
        return;
    // The split count comes from the cells and the channels from m_cameras, so the current edits
    // are saved rather than the loaded plan. A screen without cameras is left out.
    for (int screenId : screens) {
        ScenarioScreen screen;
        screen.screenId = screenId;
        screen.wndNum = GetCellSplit(screenId, m_cells);
        for (const auto& [key, camera] : m_cameras)
            if (camera.screenId == screenId) screen.channels.push_back(camera.channelId);
        if (!screen.channels.empty()) plan.screens[screenId] = std::move(screen);
    }

    // The record for the platform: one screen item per screen, ascending.
    MatrixScenarioInfo record{};
    record.scenarioid = plan.scenarioId;
    record.vmsid = plan.wallId;
    // The length comes from the destination, so plan.name must be at least as large as
    // record.name.
    memcpy(record.name, plan.name, sizeof record.name);
    record.ctrltype = plan.ctrlType;
    record.starttime = plan.startTime;
    record.runtime = plan.runTime;
    record.pollinterval = plan.pollInterval;
    record.configmode = plan.configMode;
    std::vector<MatrixScenarioScreen> items;
    // Each item points into the channel vector of its screen in plan.screens and owns nothing.
    // Neither plan.screens nor items may change until the platform call has returned.
    for (auto& [id, screen] : plan.screens)
        items.push_back(MatrixScenarioScreen{id, GetCellSplit(id, m_cells), static_cast<int32_t>(screen.channels.size()),
                                             screen.channels.data()});
    record.screennum = static_cast<int32_t>(items.size());
    // Taken only after the loop, because push_back can move the array.
    record.screens = items.empty() ? nullptr : items.data();
    void* login = CVideoSDKMgt::GetInstance()->GetLoginHandle();
    // Without a login the call is skipped and an error code takes its place, so both cases share
    // the failure branch below. The dialog then stays open with the input intact.
    const int result =
        login ? ROZediv_SDK_AddMatrixScenario_V4(login, m_nMode == 1 ? 6 : 5, &record) : VMS_LOGIN_NOT_FOUND;
    if (result != 0) {
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"增加预案失败", L"客户端", MB_OK | MB_ICONWARNING);
        CLIENT_TRACE(1, ZV_A("保存电视墙预案[%s]失败,错误码[%d]"), plan.name, result);
        return;
    }
    // The id is read back from the record, which was passed by address, so that m_plan and the
    // callback carry the id the record holds after the call.
    plan.scenarioId = record.scenarioid;
    m_plan = plan;
    if (m_pfnResult && m_pResultUser) {
        ShowWindow(SW_HIDE);
        m_pfnResult(m_nMode, &m_plan, m_pResultUser);  // may retire this dialog: nothing follows
    }
}

// The code 3 tells the receiver that nothing was saved. The plan passed along is the one last
// loaded or saved; changes made in the controls are not in it.
void CScenarioConfigDlg::OnBnClickedCancel() {
    ShowWindow(SW_HIDE);
    if (m_pfnResult) m_pfnResult(3, &m_plan, m_pResultUser);
}

// ---- messages ----

BOOL CScenarioConfigDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // Meaningful for mouse messages only. The macros keep the sign, which matters during a drag:
    // with the mouse captured, a point left of or above the dialog has negative coordinates.
    const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    switch (message) {
        case WM_CLOSE:
            // DestroyWindow leads to PostNcDestroy, which deletes the object, so no member may be
            // touched before the return.
            if (m_bSelfDelete) {
                DestroyWindow();  // deletes this
                return TRUE;
            }
            OnBnClickedCancel();
            return TRUE;
        case WM_PAINT:
            Paint();
            return TRUE;
        case WM_LBUTTONDOWN:
            // The mouse cases break instead of returning, so the base class also sees these
            // messages.
            OnLButtonDown(point);
            break;
        case WM_LBUTTONUP:
            OnLButtonUp(point);
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(point);
            break;
        case WM_RBUTTONDOWN:
            OnRButtonDown(point);
            break;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_DELETE_CAMERA:
                    if (HIWORD(wParam) == BN_CLICKED) DeleteCameras();
                    return TRUE;
                case IDC_SHOW_ALL:
                    if (HIWORD(wParam) == BN_CLICKED) ShowAllCameras();
                    return TRUE;
                case IDC_TIMED:
                    if (HIWORD(wParam) == BN_CLICKED) OnTimedClicked();
                    return TRUE;
                case ID_SPLIT_1:
                case ID_SPLIT_4:
                    // The menu command carries no screen, so the one stored by OnRButtonDown is
                    // sent along, with the window count 1 or 4 as the second parameter.
                    PostMessage(WM_ZV_MATRIX_SPLIT_SCREEN, WPARAM(m_nMenuScreen), LOWORD(wParam) == ID_SPLIT_1 ? 1 : 4);
                    return TRUE;
                default:
                    break;
            }
            break;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (!header) break;
            if (header->hwndFrom == m_list.m_hWnd && header->code == LVN_ENDLABELEDITW) {
                const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
                // The text is null when the edit was cancelled, and the camera then stays where it
                // is.
                if (info->item.pszText) MoveCameraToScreen(info->item.iItem, info->item.pszText);
                if (pResult) *pResult = 0;
                return TRUE;
            }
            if (header->hwndFrom == m_tree.m_hWnd && header->code == TVN_BEGINDRAGW) {
                OnBeginDrag(reinterpret_cast<const NMTREEVIEWW*>(lParam));
                if (pResult) *pResult = 0;
                return TRUE;
            }
            if (header->hwndFrom == m_tree.m_hWnd && header->code == NM_DBLCLK) {
                OnTreeDblClk();
                if (pResult) *pResult = 0;
                return TRUE;
            }
            break;
        }
        case WM_ZV_MATRIX_SPLIT_SCREEN:
            if (ScenarioScreenCell* cell = FindCell(int(wParam), m_cells)) {
                SetCellSplit(cell, int(lParam));
                InvalidateCell(cell);
            }
            return TRUE;
        case WM_ZV_SCENARIO_CELL_INVALIDATE: {
            // The message owns a heap rectangle and this handler takes it over, so it must be
            // deleted here exactly once.
            auto* rect = reinterpret_cast<RECT*>(wParam);
            if (rect) {
                InvalidateRect(rect, TRUE);
                delete rect;
            }
            return TRUE;
        }
        case WM_ZV_SCENARIO_SELECT_SCREEN:
            ShowScreenCameras(int(wParam));
            return TRUE;
        case WM_DESTROY: {
            // Repaint requests still queued carry heap rectangles.
            MSG msg;
            // Messages still queued for a window are discarded when it goes away, and their
            // rectangles would leak. The filter has the same lower and upper bound, so only
            // repaint requests are removed.
            while (::PeekMessage(&msg, m_hWnd, WM_ZV_SCENARIO_CELL_INVALIDATE, WM_ZV_SCENARIO_CELL_INVALIDATE,
                                 PM_REMOVE))
                delete reinterpret_cast<RECT*>(msg.wParam);
            break;
        }
        default:
            break;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

void CScenarioConfigDlg::Paint() {
    CPaintDC dc(this);
    const RECT area = MapArea();
    // Drawing runs from back to front: the white ground, the grid, the cells and finally the
    // frames.
    dc.FillSolidRect(&area, RGB(255, 255, 255));
    CPen pen;
    pen.CreatePen(PS_INSIDEFRAME, 1, RGB(0xE6, 0xE6, 0xE6));
    CPen* old = dc.SelectObject(&pen);
    const int width = area.right - area.left, height = area.bottom - area.top;
    // The extra step draws the line at the far end of the last full square: a width of 642 gives
    // 642 / 20 + 1 = 33 lines, at offsets 0 to 640.
    for (int i = 0; i < width / 20 + 1; ++i) {
        dc.MoveTo(area.left + i * 20, area.top);
        dc.LineTo(area.left + i * 20, area.bottom);
    }
    for (int i = 0; i < height / 20 + 1; ++i) {
        dc.MoveTo(area.left, area.top + i * 20);
        dc.LineTo(area.right, area.top + i * 20);
    }
    // The old pen goes back before the local one is destroyed, since GDI does not delete a pen
    // that is still selected.
    dc.SelectObject(old);
    for (ScenarioScreenCell* cell : m_cells) PaintScreenCell(cell, &dc);
    // Later paints keep the frame only where the cells were not repainted over it.
    for (ScenarioScreenCell* cell : m_cells)
        if (cell->framed && !m_bFirstPaint) DrawCellFrame(cell, &dc, kScenarioFrameOn);
    // The initial selection gets its frame once, in the first paint. Later paints redraw frames
    // from the flag kept in each cell.
    if (m_bFirstPaint) {
        if (ScenarioScreenCell* cell = FindCell(m_nSelectedScreen, m_cells)) ToggleCellFrame(cell, &dc);
        m_bFirstPaint = false;
    }
}

// Also called for a drop and for a right click, so both select the screen under the cursor. The
// list is refreshed only if the selection changed.
void CScenarioConfigDlg::OnLButtonDown(CPoint point) {
    const int before = m_nSelectedScreen;
    CClientDC dc(this);
    SelectCellAt(m_cells, &dc, point, &m_nSelectedScreen);
    if (m_nSelectedScreen != before) PostMessage(WM_ZV_SCENARIO_SELECT_SCREEN, WPARAM(m_nSelectedScreen), 0);
}

void CScenarioConfigDlg::OnRButtonDown(CPoint point) {
    int screenId = 0;
    if (!HitTestCells(m_cells, point, nullptr, &screenId)) return;
    OnLButtonDown(point);
    // Remembered because the menu command reaches OnWndMsg later, without the point that was
    // clicked.
    m_nMenuScreen = screenId;
    const ScenarioScreenCell* cell = FindCell(screenId, m_cells);
    // Limits the menu to what the screen offers: 1 enables only the first entry, 4 enables both,
    // and 0, used when no cell is found, greys both.
    const int wndNum = cell ? cell->screen.wndNum : 0;
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING | (wndNum >= 1 ? 0 : MF_GRAYED), ID_SPLIT_1, L"1窗口");
    menu.AppendMenu(MF_STRING | (wndNum >= 4 ? 0 : MF_GRAYED), ID_SPLIT_4, L"4窗口");
    CPoint screen = point;
    // The popup menu expects screen coordinates, while the mouse message gave client ones.
    ClientToScreen(&screen);
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
}
