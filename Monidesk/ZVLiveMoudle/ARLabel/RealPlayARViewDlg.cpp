/*
 * Runs the AR overlay of a live pane: it holds the drawn items, turns mouse input into PTZ
 * commands and opens the label menu, editor and linked video. SetARLabel and SetARParam change
 * m_items under m_itemLock; a posted WM_ZV_AR_REDRAW later places the items and draws them. A
 * mouse press stores the label it hit in m_nSelectedLabelId, which the edit, delete and
 * linked-video commands look up afterwards. m_nPressedCommand links the start of a PTZ movement to
 * its stop. Message boxes and the modal editor run with m_itemLock released.
 */
#include "ZVLiveMoudle/ARLabel/RealPlayARViewDlg.h"

#include <cstring>

#include "MonideskUtil.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVLiveMoudle/ARLabel/ARLabelConfig.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayDlg.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "ZVWin32Base.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

namespace {

// Time between the start and the stop of a movement made with the wheel.
constexpr DWORD kWheelHoldMs = 500;

}  // namespace

// Finds the direction of the PTZ disc under p. The regions hang on the bottom left corner, so only
// the height h moves them: with h = 600 the up region spans x 54 to 84 and y 470 to 502. No two
// regions overlap, so their order in the table does not matter. out is written only on a hit.
bool HitPtzDisc(int h, POINT p, PtzDiscRegion* out) {
    const PtzDiscRegion regions[] = {
        {{19, h - 77, 40, h - 58}, 11, IDB_AR_DISC_LEFT},       {{100, h - 80, 130, h - 58}, 12, IDB_AR_DISC_RIGHT},
        {{30, h - 50, 53, h - 30}, 15, IDB_AR_DISC_DOWN_LEFT},  {{87, h - 50, 115, h - 30}, 16, IDB_AR_DISC_DOWN_RIGHT},
        {{30, h - 100, 53, h - 80}, 13, IDB_AR_DISC_UP_LEFT},   {{87, h - 100, 115, h - 80}, 14, IDB_AR_DISC_UP_RIGHT},
        {{54, h - 130, 85, h - 97}, 9, IDB_AR_DISC_UP},          {{54, h - 27, 85, h}, 10, IDB_AR_DISC_DOWN},
    };
    for (const PtzDiscRegion& r : regions) {
        if (PointInRect(r.rect, p.x, p.y)) {
            if (out) *out = r;
            return true;
        }
    }
    return false;
}

int WheelCommand(short delta) {
    // By the sign of the delta: a step smaller than a notch still turns the way it was meant.
    if (delta == 0) return 0;
    return delta > 0 ? kPtzWheelAway : kPtzWheelTowards;
}

// The caller owns the returned menu. The submenu belongs to it once appended with MF_POPUP, so one
// DestroyMenu frees both.
HMENU CreateARContextMenu() {
    HMENU popup = ::CreatePopupMenu();
    HMENU add = ::CreatePopupMenu();
    ::AppendMenuW(add, MF_STRING, ID_AR_ADD_POINT, L"添加定点标签");
    ::AppendMenuW(add, MF_STRING, ID_AR_ADD_VECTOR, L"添加矢量标签");
    ::AppendMenuW(add, MF_STRING, ID_AR_ADD_REGION, L"添加区域标签");
    ::AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(add), L"添加标签");
    ::AppendMenuW(popup, MF_STRING, ID_AR_CANCEL_ADD, L"取消添加");
    ::AppendMenuW(popup, MF_STRING, ID_AR_CHANGE_LABEL, L"修改标签");
    ::AppendMenuW(popup, MF_STRING, ID_AR_DELETE_LABEL, L"删除标签");
    ::AppendMenuW(popup, MF_STRING, ID_AR_QUERY, L"标签查询");
    ::AppendMenuW(popup, MF_STRING, ID_AR_LINKED_VIDEO, L"关联视频");
    return popup;
}

void UpdateARMenuStates(HMENU m, int deviceType, bool labelHit, int ability) {
    // MF_BYCOMMAND also searches submenus, so the three add commands can be reached through the
    // top menu handle.
    auto set = [m](UINT id, bool on) { ::EnableMenuItem(m, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
    set(ID_AR_CANCEL_ADD, false);
    // For this device type the linked video is the one command here that depends on whether a
    // label was hit.
    if (deviceType == kARReadOnlyDeviceType) {
        set(ID_AR_CHANGE_LABEL, false);
        set(ID_AR_DELETE_LABEL, false);
        set(ID_AR_QUERY, false);
        set(ID_AR_LINKED_VIDEO, labelHit);
    } else if (labelHit) {
        for (UINT id : {ID_AR_ADD_POINT, ID_AR_ADD_VECTOR, ID_AR_ADD_REGION, ID_AR_QUERY}) set(id, false);
        for (UINT id : {ID_AR_CHANGE_LABEL, ID_AR_DELETE_LABEL, ID_AR_LINKED_VIDEO}) set(id, true);
        // Ability 1 or 2 greys both change and delete, 3 to 14 greys delete only, and other values
        // such as 15 leave both enabled.
        if (ability == 1 || ability == 2) {
            set(ID_AR_CHANGE_LABEL, false);
            set(ID_AR_DELETE_LABEL, false);
        } else if (ability >= 3 && ability <= 14) {
            set(ID_AR_DELETE_LABEL, false);
        }
    } else {
        for (UINT id : {ID_AR_CHANGE_LABEL, ID_AR_DELETE_LABEL, ID_AR_LINKED_VIDEO}) set(id, false);
        for (UINT id : {ID_AR_ADD_POINT, ID_AR_ADD_VECTOR, ID_AR_ADD_REGION, ID_AR_QUERY}) set(id, true);
    }
}

IMPLEMENT_DYNAMIC(CRealPlayARViewDlg, ZV_Common_Ui::CARBaseViewDlg)

CRealPlayARViewDlg::CRealPlayARViewDlg(CRealPlaySubDlg* pane)
    : CARBaseViewDlg(ZV_Common_Ui::IDD_AR_LIVE_VIEW, pane),
      m_pContainer(pane ? pane->GetParent() : nullptr),
      m_pPane(pane) {}

// Runs while the object is still a CRealPlayARViewDlg, so messages sent by DestroyWindow still
// arrive in this class's OnWndMsg; by then the item list is empty and ArrangeLabels stops early.
CRealPlayARViewDlg::~CRealPlayARViewDlg() {
    {
        CAutoMutex guard(&m_itemLock);
        m_nPressedCommand = 0;
        m_items.clear();
    }
    // Unhooks only itself: if the pane already points to another overlay, that one stays in place.
    if (m_pPane && m_pPane->m_pAROverlay == this) m_pPane->m_pAROverlay = nullptr;
    if (m_hContextMenu) ::DestroyMenu(m_hContextMenu);
    if (m_hWnd) DestroyWindow();
}

// Returns null when the pane has no window or the dialog cannot be created, and the pane's
// m_pAROverlay is then left as it was.
ILiveAROverlay* MakeRealPlayAROverlay(CRealPlaySubDlg* pane) {
    if (!pane || !pane->GetSafeHwnd()) return nullptr;
    auto* overlay = new CRealPlayARViewDlg(pane);
    if (!overlay->Create(ZV_Common_Ui::IDD_AR_LIVE_VIEW, pane)) {
        delete overlay;
        return nullptr;
    }
    pane->m_pAROverlay = overlay;
    return overlay;
}

BOOL CRealPlayARViewDlg::OnInitDialog() {
    CARBaseViewDlg::OnInitDialog();
    // Windows expects WS_POPUP to be cleared and WS_CHILD set before SetParent gives a window a
    // new parent.
    ModifyStyle(WS_POPUP, WS_CHILD);
    if (m_pPane) ::SetParent(m_hWnd, m_pPane->GetSafeHwnd());
    ResetLabelItems();
    // Set last: until then SetARLabel, SetARParam and the size messages leave the items alone.
    m_bInitialised = true;
    return TRUE;
}

// Starts again with the fixed items of a live view, so camera labels disappear until the next
// SetARLabel.
void CRealPlayARViewDlg::ResetLabelItems() {
    CAutoMutex guard(&m_itemLock);
    m_nPressedCommand = 0;
    m_items = FixedLabelItems(AR_ITEM_PTZ_DISC);
}

void CRealPlayARViewDlg::SetARLabel(const void* labels, int count) {
    bool empty;
    {
        CAutoMutex guard(&m_itemLock);
        empty = m_items.empty();
    }
    // A null pointer keeps the present labels and only asks for a redraw; it does not clear them.
    if (!labels || empty) {
        PostRedraw();
        return;
    }
    if (!m_bInitialised) return;
    {
        // Replaces the whole label set in one locked step, so a reader of m_items does not see the
        // old labels removed and the new ones still absent. The fixed items stay.
        CAutoMutex guard(&m_itemLock);
        RemoveLabelItems(m_items);
        AppendLabelItems(m_items, labels, count, LabelImage(IDB_AR_MARKER));
    }
    PostRedraw();
}

// Updates values only and posts no redraw, so the new numbers appear when something else triggers
// one.
void CRealPlayARViewDlg::SetARParam(const char* param) {
    if (!param || !m_bInitialised) return;
    const SARParam p = ReadARParam(param);
    CAutoMutex guard(&m_itemLock);
    if (!m_items.empty()) ApplyARParam(m_items, p);
}

void CRealPlayARViewDlg::Place() {
    if (!m_pPane) return;
    m_pPane->m_pAROverlay = this;
    m_pPane->PlaceAROverlay();
}

void CRealPlayARViewDlg::Hide() {
    if (m_pPane) m_pPane->HideAROverlay();
}

void CRealPlayARViewDlg::Redraw() {
    PostRedraw();
}

// Returns a copy made under the lock. The image pointers in it are still borrowed from the label
// image set and last only as long as that set is held.
std::vector<SARLabelItem> CRealPlayARViewDlg::Items() {
    CAutoMutex guard(&m_itemLock);
    return m_items;
}

// Tests the window, not the object: m_pPane is dereferenced here, so the pane object must outlive
// the overlay or be null from the start.
bool CRealPlayARViewDlg::PaneAlive() {
    return m_pPane && ::IsWindow(m_pPane->GetSafeHwnd());
}

void CRealPlayARViewDlg::ArrangeLabels() {
    // Size and position messages lead here as well as redraw requests, so nothing is placed or
    // drawn while m_bPushing is set.
    if (!m_hWnd || m_bPushing) return;
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    if (!PaneAlive() || !m_pPane->m_bAROn) return;
    {
        CAutoMutex guard(&m_itemLock);
        if (m_items.empty()) return;
        // Places the items under the lock and releases it; DrawLabels takes it again. False means
        // the overlay is too small, and nothing is drawn.
        if (!ArrangeLabelItems(m_items, w, h)) return;
    }
    DrawLabels(w, h);
}

void CRealPlayARViewDlg::DrawLabels(int w, int h) {
    ZV_Common_Ui::ARDrawStyle style;
    style.live = true;
    if (PaneAlive()) {
        CRect paneClient;
        m_pPane->GetClientRect(&paneClient);
        style.area = LinkedVideoArea(paneClient);
        style.hide = m_pPane->m_bPipOn;
    }
    // Measured from the bottom left corner like the disc regions: h = 600 gives (65, 535).
    style.headingCentre = POINT{65, h - 65};
    CAutoMutex guard(&m_itemLock);
    DrawLabelItems(m_items, w, h, style);
}

int CRealPlayARViewDlg::DeviceType() {
    if (!PaneAlive()) return 0;
    return CVideoSDKMgt::GetInstance()->SDK_GetDeviceType(m_pPane->GetNodeID().c_str());
}

int CRealPlayARViewDlg::ARAbility() {
    auto* surface = PaneAlive() ? m_pPane->Surface() : nullptr;
    // Without a surface the answer is 15, which lies outside the ranges UpdateARMenuStates
    // restricts, so ability then greys nothing.
    return surface ? surface->m_nARAbility : 15;
}

// Makes two independent tests on the same point: first the labels, then the PTZ disc. A label hit
// does not skip the disc test.
void CRealPlayARViewDlg::OnLeftDown(POINT p) {
    {
        CAutoMutex guard(&m_itemLock);
        for (const SARLabelItem& item : m_items) {
            if (item.kind != AR_ITEM_LABEL || !PointInRect(item.hitRect, p.x, p.y)) continue;
            // The edit request is posted rather than called, because the lock is held here and the
            // editor runs a modal loop. The search ends at the first label hit, even when a dialog
            // is already open and nothing is posted.
            if (PaneAlive() && !m_pPane->m_bLabelDlgOpen) {
                m_nSelectedLabelId = item.label.iLableID;
                m_bLabelHit = true;
                ::PostMessageW(m_hWnd, WM_ZV_AR_EDIT_LABEL, 0, 0);
            }
            break;
        }
    }
    CRect client;
    GetClientRect(&client);
    PtzDiscRegion region;
    if (!HitPtzDisc(client.Height(), p, &region)) return;
    CAutoMutex guard(&m_itemLock);
    // Remembered so that OnLeftUp stops the same movement: a press on the left region sends
    // PTZControl(1, 11) and the release sends PTZControl(0, 11).
    m_nPressedCommand = region.command;
    for (SARLabelItem& item : m_items) {
        if (item.kind == AR_ITEM_PTZ_DISC) {
            // Shows the disc with the pressed direction; OnLeftUp puts the plain disc back.
            item.image = LabelImage(region.image);
            break;
        }
    }
    PostRedraw();
    // The PTZ request is a notice that waits for no reply.
    if (PaneAlive()) m_pPane->PTZControl(1, region.command);
}

void CRealPlayARViewDlg::OnLeftUp() {
    int command;
    {
        CAutoMutex guard(&m_itemLock);
        // Takes the command and clears it under one lock, then sends the stop with the lock
        // released. A release with no movement under way finds 0 and does nothing more.
        command = m_nPressedCommand;
        if (command != 0) {
            for (SARLabelItem& item : m_items) {
                if (item.kind == AR_ITEM_PTZ_DISC) {
                    item.image = LabelImage(IDB_AR_DISC);
                    break;
                }
            }
        }
        m_nPressedCommand = 0;
    }
    if (command == 0) return;
    if (PaneAlive()) m_pPane->PTZControl(0, command);
    PostRedraw();
}

// The wheel has no release event, so one step is a start, a pause of kWheelHoldMs and a stop. The
// handler blocks for that half second, and the disc picture does not change.
void CRealPlayARViewDlg::OnWheel(short delta) {
    const int command = WheelCommand(delta);
    if (command == 0 || !PaneAlive()) return;
    {
        CAutoMutex guard(&m_itemLock);
        m_nPressedCommand = command;
    }
    m_pPane->PTZControl(1, command);
    ::Sleep(kWheelHoldMs);
    m_pPane->PTZControl(0, command);
    CAutoMutex guard(&m_itemLock);
    m_nPressedCommand = 0;
}

// Only records the label under the pointer. The menu opens on button up and uses m_bLabelHit to
// decide which commands to enable.
void CRealPlayARViewDlg::OnRightDown(POINT p) {
    CAutoMutex guard(&m_itemLock);
    for (const SARLabelItem& item : m_items) {
        if (item.kind == AR_ITEM_LABEL && PointInRect(item.hitRect, p.x, p.y)) {
            m_nSelectedLabelId = item.label.iLableID;
            m_bLabelHit = true;
            break;
        }
    }
}

void CRealPlayARViewDlg::ShowContextMenu() {
    if (!PaneAlive() || m_pPane->m_bLabelDlgOpen) return;
    // Built at first use and kept for later openings, which is why the states are set again each
    // time; the destructor destroys it.
    if (!m_hContextMenu) m_hContextMenu = CreateARContextMenu();
    UpdateARMenuStates(m_hContextMenu, DeviceType(), m_bLabelHit, ARAbility());
    POINT at;
    ::GetCursorPos(&at);
    ::TrackPopupMenu(m_hContextMenu, TPM_LEFTALIGN, at.x, at.y, 0, m_hWnd, nullptr);
    // The chosen command arrives later as WM_COMMAND and goes by m_nSelectedLabelId, so the hit
    // flag can be cleared as soon as the menu closes.
    m_bLabelHit = false;
}

// A click on a label comes through here and needs the device check; the menu calls ChangeLabel
// directly, because it greys that command for such devices.
void CRealPlayARViewDlg::OnEditLabel() {
    if (DeviceType() == kARReadOnlyDeviceType) return;
    ChangeLabel();
}

void CRealPlayARViewDlg::ChangeLabel() {
    if (m_nSelectedLabelId < 0 || !PaneAlive()) return;
    // Works on a copy, so that m_itemLock is not held while the editor is open and new labels can
    // still arrive.
    SARLabelInfo label{};
    bool found = false;
    {
        CAutoMutex guard(&m_itemLock);
        for (const SARLabelItem& item : m_items) {
            if (item.kind == AR_ITEM_LABEL && item.label.iLableID == m_nSelectedLabelId) {
                label = item.label;
                found = true;
                break;
            }
        }
    }
    // The label set may have been replaced since the click; a selection that no longer exists is
    // dropped.
    if (!found) {
        m_nSelectedLabelId = -1;
        return;
    }
    CRealPlayStatic* surface = m_pPane->Surface();
    if (!surface || !surface->GetSafeHwnd() || m_pPane->m_bLabelDlgOpen) return;
    CARLabelConfig editor(this);
    editor.FillFromLabel(label, 2);
    editor.m_nLabelId = m_nSelectedLabelId;
    editor.m_strNodeId = m_pPane->GetNodeID();
    editor.m_hVideoWindow = surface->GetSafeHwnd();
    editor.m_nARAbility = surface->m_nARAbility;
    CRealPlayDlg* container = m_pPane->Container();
    editor.m_nDisplayMode = container ? container->m_nDispMode : 0;
    // The modal loop keeps dispatching messages to this overlay. The flag keeps clicks, the
    // context menu and ChangeLabel from opening a second dialog until it is cleared after the run.
    m_pPane->m_bLabelDlgOpen = true;
    const INT_PTR result = ZV_Common_Ui::RunLibraryModal(editor);
    // Any other result means the editor did not end through OK or Cancel, and the toolbar and
    // overlay are left as they are.
    if (result == IDOK || result == IDCANCEL) {
        m_pPane->ShowToolBar();
        m_pPane->PlaceAROverlay();
    }
    m_pPane->m_bLabelDlgOpen = false;
}

// Posts the request to the pane and leaves m_items unchanged, so the label stays drawn until a new
// set comes in. The selection is cleared whether or not the user confirms.
void CRealPlayARViewDlg::DeleteLabel() {
    if (m_nSelectedLabelId >= 0 && PaneAlive()) {
        if (ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"确认要删除该标签吗？", L"删除标签", MB_OKCANCEL) !=
            IDCANCEL)
            ::PostMessageW(m_pPane->GetSafeHwnd(), WM_ZV_AR_DELETE_LABEL, static_cast<WPARAM>(m_nSelectedLabelId), 1);
    }
    m_nSelectedLabelId = -1;
}

void CRealPlayARViewDlg::OpenLinkedVideo() {
    std::string link;
    bool found = false;
    {
        CAutoMutex guard(&m_itemLock);
        for (const SARLabelItem& item : m_items) {
            if (item.kind == AR_ITEM_LABEL && item.label.iLableID == m_nSelectedLabelId) {
                // Bounded copy: at most 255 bytes are read, even if szLink has no terminator.
                link.assign(item.label.szLink, strnlen(item.label.szLink, kLabelTextKeep));
                found = true;
                break;
            }
        }
    }
    if (!found || !PaneAlive()) return;
    if (link.empty()) {
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"没有配置关联视频", L"提示", MB_OK);
        return;
    }
    // The current linked video closes before the new link is parsed, so a link that cannot be
    // split leaves none open.
    m_pPane->ClosePip();
    std::string node, prefix;
    if (!SplitNodeIDText(link, node, prefix)) return;
    if (m_pPane->OpenPip(m_nSelectedLabelId, node) != 0)
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"打开关联视频失败,请检查关联摄像机是否正确", L"提示", MB_OK);
    PostRedraw();
}

BOOL CRealPlayARViewDlg::PreTranslateMessage(MSG* pMsg) {
    // Handled before dispatch, and TRUE stops the message, so OnWndMsg does not open the menu a
    // second time.
    if (pMsg->hwnd == m_hWnd && pMsg->message == WM_RBUTTONUP) {
        ShowContextMenu();
        return TRUE;
    }
    // Swallowed even when there is no full screen to leave; otherwise the dialog's default
    // handling would turn Escape into a cancel.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        if (PaneAlive() && m_pPane->Container()) m_pPane->Container()->ExitFullScreen();
        return TRUE;
    }
    return CARBaseViewDlg::PreTranslateMessage(pMsg);
}

BOOL CRealPlayARViewDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The casts to short keep the sign of coordinates left of or above the client area: 0xFFFB
    // becomes -5, not 65531. Only the mouse button cases use p.
    const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
        case WM_ZV_AR_REDRAW:
            RedrawTaken();
            ArrangeLabels();
            return TRUE;
        case WM_ZV_AR_EDIT_LABEL:
            OnEditLabel();
            return TRUE;
        case WM_SIZE:
        case WM_WINDOWPOSCHANGED:
            // These messages already arrive while the window is being created, before the items
            // exist. The break lets the base class handle them too.
            if (m_bInitialised) ArrangeLabels();
            break;
        case WM_PAINT:
            // Nothing is painted here, since the picture comes from DrawLabels. Without validation
            // Windows would keep sending WM_PAINT.
            ValidateRect(nullptr);
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLeftDown(p);
            return TRUE;
        case WM_LBUTTONUP:
            OnLeftUp();
            return TRUE;
        case WM_MOUSEWHEEL:
            OnWheel(static_cast<short>(HIWORD(wParam)));
            return TRUE;
        case WM_RBUTTONDOWN:
            OnRightDown(p);
            return TRUE;
        case WM_RBUTTONUP:
            // Reached when no message loop ran PreTranslateMessage (a sent message).
            ShowContextMenu();
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_AR_CHANGE_LABEL:
                    ChangeLabel();
                    return TRUE;
                case ID_AR_DELETE_LABEL:
                    DeleteLabel();
                    return TRUE;
                case ID_AR_LINKED_VIDEO:
                    OpenLinkedVideo();
                    return TRUE;
                // The remaining menu commands, such as adding a label or the query, go on to the
                // base class.
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return CARBaseViewDlg::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Live_Moudle
