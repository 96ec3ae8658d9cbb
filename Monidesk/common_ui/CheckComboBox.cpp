/*
 * Drives a button that drops a tree of nodes below itself and keeps the one picked. A press or key
 * leads to TogglePopup, which on first use creates the tree window, places it under the button and
 * fills it from copies of the cache; a double click in the tree writes the node's id and name back
 * to the button and hides the tree. The globals record the one open popup and its button. Opening
 * also hooks the button's parent, and that hook outlasts the popup: it stays until the button or
 * the parent goes.
 */
#include "common_ui/CheckComboBox.h"

#include <algorithm>
#include <map>

#include "common_ui/UiResource.h"

namespace {

constexpr UINT kAltDownFlag = 0x2000;  // the context bit of a key's flags

// The one open popup of the process and its button, and the parent's window rectangle taken
// when it opened. GUI thread only.
CCustomTree* g_openPopup = nullptr;
CCheckComboBox* g_openOwner = nullptr;
CRect g_parentRect;

// The procedure each hooked parent had before.
std::map<HWND, WNDPROC>& SavedProcs() {
    static std::map<HWND, WNDPROC> procs;
    return procs;
}

// The result is a position in the list that SetupImageLists fills, so the two must change
// together. A channel with Facade 1 gives 2 online and 1 offline; one with Facade 0 gives 4 online
// and 3 offline; with another Facade it gives 3 even when online. -1 means the type has no
// picture, and InsertNode then leaves the node out.
int NodeImage(const STreeNodeInfo& node) {
    switch (node.NodeType) {
        case TREE_NODE_DOMAIN:
        case TREE_NODE_DEVICE:
            return 0;
        case TREE_NODE_CHANNEL:
            if (node.Facade == 1) return node.Online ? 2 : 1;
            if (node.Facade == 0 && node.Online) return 4;
            return 3;
        case TREE_NODE_INPUT:
        case TREE_NODE_OTHER:
            return 5;
        default:
            return -1;
    }
}

}  // namespace

// ---- CCustomTree ----

BEGIN_MESSAGE_MAP(CCustomTree, CTreeCtrl)
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CCustomTree::SetupImageLists() {
    using namespace ZV_Common_Ui;
    m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 6, 0);
    const COLORREF bk = GetBkColor();
    m_images.SetBkColor(bk == CLR_NONE ? GetSysColor(COLOR_WINDOW) : bk);
    for (UINT id : {IDI_TREE_DOMAIN, IDI_TREE_FACADE_OFFLINE, IDI_TREE_FACADE_ONLINE,
                    IDI_TREE_CHANNEL_OFFLINE, IDI_TREE_CHANNEL_ONLINE, IDI_TREE_OTHER_CHANNEL}) {
        // Shared icons: never destroyed. A missing one keeps its place for the later ones.
        if (HICON icon = LoadUiIcon(id)) {
            m_images.Add(icon);
        } else {
            m_images.SetImageCount(static_cast<UINT>(m_images.GetImageCount() + 1));
        }
    }
    SetImageList(&m_images, TVSIL_NORMAL);
    // The check-box pictures: loaded for the tree, never shown (no item gets a state image).
    CBitmap strip;
    if (strip.Attach(LoadUiBitmap(IDB_TREE_CHECKS)) &&
        m_stateImages.Create(13, 13, ILC_COLOR32 | ILC_MASK, 4, 0)) {
        m_stateImages.Add(&strip, RGB(255, 255, 255));
        SetImageList(&m_stateImages, TVSIL_STATE);
    }
}

// TogglePopup calls this only when it has just created the popup, so its later openings show the
// same copy of the nodes. The slot kItemSlot must arrive as zero from the cache, since a value
// there counts as an existing item.
void CCustomTree::LoadTree() {
    if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) {
        cache->CopyAllNodes(m_nodes);
        cache->CopyNodeIndexB(m_children);
        cache->CopyNodeIndexA(m_order);
    }
    if (m_nodes.empty() || m_children.empty() || m_order.empty()) return;
    // The first child filed under the root; later ones are not shown.
    auto top = m_children.lower_bound(TREE_ROOT_PARENT);
    if (top == m_children.end() || top->first != TREE_ROOT_PARENT) return;
    const std::string topId = top->second;
    InsertNode(topId, TREE_ROOT_PARENT);
    AddChildren(topId);
    if (HTREEITEM root = GetRootItem()) Expand(root, TVE_EXPAND);
}

// Goes depth first: a child is entered before its own children are tried, because InsertNode needs
// the parent's item. Siblings keep the order of the index.
void CCustomTree::AddChildren(const std::string& parentId) {
    auto range = m_children.equal_range(parentId);
    for (auto it = range.first; it != range.second; ++it) {
        const std::string child = it->second;
        // A node that already has an item is not entered again: an index that files a node under
        // itself or under its own descendant would otherwise never end.
        auto node = m_nodes.find(child);
        if (node == m_nodes.end() || node->second.TreeItem[kItemSlot]) continue;
        InsertNode(child, parentId);
        AddChildren(child);
    }
}

// Adds one item and records its handle in the node's slot, where AddChildren and FindNodeId look
// for it. An unknown id, a type without a picture or a parent without an item adds nothing, so
// whatever hangs only under a node left out stays out too.
void CCustomTree::InsertNode(const std::string& id, const std::string& parentId) {
    auto found = m_nodes.find(id);
    if (found == m_nodes.end()) return;
    STreeNodeInfo& node = found->second;
    const int image = NodeImage(node);
    if (image < 0) return;
    HTREEITEM parent = TVI_ROOT;
    if (!(node.NodeType == TREE_NODE_DOMAIN && parentId == TREE_ROOT_PARENT)) {
        auto p = m_nodes.find(parentId);
        if (p == m_nodes.end() || !p->second.TreeItem[kItemSlot]) return;
        parent = reinterpret_cast<HTREEITEM>(p->second.TreeItem[kItemSlot]);
    }
    const CStringW text(node.Name.c_str());
    HTREEITEM item = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text.GetString(),
                                image, image, 0, 0, static_cast<LPARAM>(node.Serial), parent, TVI_LAST);
    node.TreeItem[kItemSlot] = reinterpret_cast<intptr_t>(item);
}

std::string CCustomTree::FindNodeId(HTREEITEM item) const {
    // Nodes that got no item have 0 in their slot, so without this test a null item would match
    // the first of them.
    if (!item) return std::string();
    for (const auto& [id, node] : m_nodes) {
        if (node.TreeItem[kItemSlot] == reinterpret_cast<intptr_t>(item)) return id;
    }
    return std::string();
}

void CCustomTree::OnLButtonDblClk(UINT nFlags, CPoint point) {
    UINT flags = 0;
    HTREEITEM hit = HitTest(point, &flags);
    // A double click beside the items or on an expand button keeps the control's own behaviour.
    // One on an item is a pick and does not reach the base, so it does not expand or collapse the
    // branch.
    if (!hit || !(flags & TVHT_ONITEM)) {
        CTreeCtrl::OnLButtonDblClk(nFlags, point);
        return;
    }
    HTREEITEM item = GetSelectedItem();
    if (!item) item = hit;
    CStringW text;
    GetItemText(item, text);
    m_selectedText = text;
    CCheckComboBox* owner = m_owner;
    if (owner) owner->m_selectedId = FindNodeId(item);
    if (owner) {
        owner->ShowPopup(false);
        owner->SetWindowText(text.GetString());
    } else {
        ShowWindow(SW_HIDE);
    }
}

// ---- CCheckComboBox ----

BEGIN_MESSAGE_MAP(CCheckComboBox, CButton)
ON_WM_KEYDOWN()
ON_WM_SYSKEYDOWN()
ON_WM_GETDLGCODE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KILLFOCUS()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CCheckComboBox::~CCheckComboBox() {
    HideOpenPopup();
    UnhookParent();
    if (m_popup) {
        // The popup is a child of the desktop, not of the dialog, so the dialog's end does not
        // take its window along.
        if (m_popup->GetSafeHwnd()) m_popup->DestroyWindow();
        delete m_popup;
        m_popup = nullptr;
    }
}

CCustomTree* CCheckComboBox::OpenPopup() {
    return g_openPopup;
}

void CCheckComboBox::HideOpenPopup() {
    CCustomTree* open = g_openPopup;
    // The record is cleared before the window is hidden, so a message caused by the hiding that
    // comes back here finds nothing open.
    g_openPopup = nullptr;
    g_openOwner = nullptr;
    if (open && open->GetSafeHwnd()) open->ShowWindow(SW_HIDE);
}

void CCheckComboBox::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

void CCheckComboBox::CreatePopup() {
    auto* popup = new CCustomTree;
    popup->m_owner = this;
    const DWORD style = WS_CHILD | WS_BORDER | WS_CLIPSIBLINGS | TVS_HASLINES | TVS_HASBUTTONS |
                        TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    // With the desktop as parent the tree can reach past the dialog's edge, and PlacePopup can use
    // the button's screen coordinates unconverted. It has no size until then.
    if (!popup->CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, style, CRect(0, 0, 0, 0), CWnd::GetDesktopWindow(),
                         kPopupId)) {
        delete popup;
        return;
    }
    popup->SetupImageLists();
    m_popup = popup;
}

void CCheckComboBox::PlacePopup() {
    CRect r;
    GetWindowRect(&r);
    if (m_popupWidth < 0) m_popupWidth = r.Width();
    m_popup->SetWindowPos(&CWnd::wndTopMost, r.left, r.bottom, m_popupWidth, kPopupHeight, SWP_NOACTIVATE);
}

void CCheckComboBox::TogglePopup() {
    bool created = false;
    if (!m_popup) {
        CreatePopup();
        if (!m_popup) return;
        created = true;
    }
    PlacePopup();
    if (created) m_popup->LoadTree();
    ShowPopup(!m_popup->IsWindowVisible());
}

void CCheckComboBox::ShowPopup(bool show) {
    if (!m_popup) return;
    if (!show) {
        HideOpenPopup();
        m_popup->ShowWindow(SW_HIDE);
        return;
    }
    HideOpenPopup();
    HookParent();
    m_popup->ShowWindow(SW_SHOW);
    // The focus moves before the pair is recorded, so the button's losing it closes nothing.
    m_popup->SetFocus();
    g_openPopup = m_popup;
    g_openOwner = this;
    if (CWnd* parent = GetParent()) parent->GetWindowRect(&g_parentRect);
}

void CCheckComboBox::HookParent() {
    CWnd* parent = GetParent();
    HWND h = parent ? parent->GetSafeHwnd() : nullptr;
    // The parent may already be hooked, perhaps by another picker in the same dialog. Hooking
    // again would save PopupParentProc as the parent's own procedure, and it would then call
    // itself without end.
    if (!h || SavedProcs().count(h)) {
        if (h) m_hookedParent = h;
        return;
    }
    auto old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CCheckComboBox::PopupParentProc)));
    SavedProcs()[h] = old;
    m_hookedParent = h;
}

void CCheckComboBox::UnhookParent() {
    HWND h = m_hookedParent;
    m_hookedParent = nullptr;
    if (!h) return;
    auto it = SavedProcs().find(h);
    // No record is left when the parent's WM_NCDESTROY or another picker of that parent has
    // already taken the hook out.
    if (it == SavedProcs().end()) return;
    if (IsWindow(h) &&
        GetWindowLongPtrW(h, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&CCheckComboBox::PopupParentProc)) {
        // A procedure installed after ours calls ours: taking ours out is not possible, so it stays
        // in the chain, passing everything on to the parent's own, until the parent goes.
        return;
    }
    if (IsWindow(h)) SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second));
    SavedProcs().erase(it);
}

// Tells the open button's own click notice from other commands, so that a click on the button does
// not close the popup it opened. The lParam of WM_COMMAND is the control's window; a menu command
// has 0 there and closes the popup.
bool CCheckComboBox::IsCommandFromOwner(LPARAM lParam) {
    if (!g_openOwner || reinterpret_cast<HWND>(lParam) != g_openOwner->GetSafeHwnd()) return false;
    CRect r;
    g_openOwner->GetWindowRect(&r);
    POINT cursor{};
    GetCursorPos(&cursor);
    return r.PtInRect(cursor) != FALSE;
}

// Runs for each hooked parent and closes the process's one popup, whichever picker it belongs to.
// The cases all break out to the call at the end, so the parent still gets its messages.
LRESULT CALLBACK CCheckComboBox::PopupParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = SavedProcs().find(hwnd);
    const WNDPROC saved = it == SavedProcs().end() ? nullptr : it->second;
    switch (message) {
        case WM_PAINT:
            // When an outer window moves, the parent moves along but gets no position message, so
            // its screen corner is compared at each paint: opened at (100, 50) and found at (120,
            // 50), the popup closes.
            if (g_openPopup && g_openOwner) {
                CWnd* parent = g_openOwner->GetParent();
                CRect now;
                if (parent) parent->GetWindowRect(&now);
                if (parent && now.TopLeft() != g_parentRect.TopLeft()) HideOpenPopup();
            }
            break;
        case WM_COMMAND:
            if (!IsCommandFromOwner(lParam)) HideOpenPopup();
            break;
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_NCLBUTTONDOWN:
        case WM_SYSKEYDOWN:
        case WM_SYSCOMMAND:
        case WM_LBUTTONDOWN:
            HideOpenPopup();
            break;
        case WM_NCDESTROY:
            // The parent goes first: its own procedure comes back and the record goes.
            if (saved) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(saved));
            if (it != SavedProcs().end()) SavedProcs().erase(it);
            break;
        default:
            break;
    }
    return saved ? CallWindowProcW(saved, hwnd, message, wParam, lParam)
                 : DefWindowProcW(hwnd, message, wParam, lParam);
}

// Returns true when the key is used up. F4, with or without Alt, and Alt with Up or Down toggle
// the popup; plain Up, Down and Space are swallowed, since a button would take Space as a press.
bool CCheckComboBox::HandleKey(UINT nChar, bool alt) {
    if (nChar == VK_F4 || (alt && (nChar == VK_UP || nChar == VK_DOWN))) {
        TogglePopup();
        return true;
    }
    return !alt && (nChar == VK_UP || nChar == VK_DOWN || nChar == VK_SPACE);
}

void CCheckComboBox::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (HandleKey(nChar, GetKeyState(VK_MENU) < 0)) return;
    CButton::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CCheckComboBox::OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (HandleKey(nChar, (nFlags & kAltDownFlag) || GetKeyState(VK_MENU) < 0)) return;
    CButton::OnSysKeyDown(nChar, nRepCnt, nFlags);
}

UINT CCheckComboBox::OnGetDlgCode() {
    // Without this request the dialog manager would use the arrow keys to move between controls,
    // and HandleKey would not see them.
    return CButton::OnGetDlgCode() | DLGC_WANTARROWS | DLGC_WANTCHARS;
}

void CCheckComboBox::OnLButtonDown(UINT nFlags, CPoint point) {
    CButton::OnLButtonDown(nFlags, point);
    // Hidden before TogglePopup tests its visibility, so a press leaves the popup open even when
    // it was open before.
    HideOpenPopup();
    TogglePopup();
    if (m_popup) {
        CStringW text;
        GetWindowText(text);
        m_popup->m_selectedText = text;
    }
}

void CCheckComboBox::OnLButtonDblClk(UINT, CPoint) {
    TogglePopup();
}

void CCheckComboBox::OnKillFocus(CWnd* pNewWnd) {
    CButton::OnKillFocus(pNewWnd);
    HideOpenPopup();
}

void CCheckComboBox::OnDestroy() {
    HideOpenPopup();
    UnhookParent();
    CButton::OnDestroy();
}

void CCheckComboBox::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (!m_brushesMade) {
        m_windowBrush.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
        m_faceBrush.CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        m_shadowBrush.CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
        m_blackPen.CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
        m_shadowPen.CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        m_whitePen.CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        m_brushesMade = true;
    }
    CDC* dc = CDC::FromHandle(lpDrawItemStruct->hDC);
    const bool enabled = IsWindowEnabled() != FALSE;
    CRect r(lpDrawItemStruct->rcItem);
    dc->DrawEdge(&r, EDGE_SUNKEN, BF_RECT);
    r.DeflateRect(2, 2);
    dc->FillRect(&r, enabled ? &m_windowBrush : &m_faceBrush);

    // For an item 100 x 22 the frame leaves 2 to 98 across, so the drop button starts at 82 and
    // the text area ends at 81 before its own margins. The maximum keeps the drop button inside a
    // very narrow control.
    CRect drop(std::max(r.right - kDropButtonWidth, r.left), r.top, r.right, r.bottom);
    CRect text(r.left, r.top, drop.left - 1, r.bottom);
    text.DeflateRect(1, 1);
    if (GetFocus() == this) dc->DrawFocusRect(&text);
    text.DeflateRect(2, 1);
    CStringW caption;
    GetWindowText(caption);
    const COLORREF oldText = dc->SetTextColor(RGB(0, 0, 0));
    const COLORREF oldBk = dc->SetBkColor(GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    dc->DrawText(caption, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    dc->SetBkColor(oldBk);
    dc->SetTextColor(oldText);

    CRect arrow;
    if (lpDrawItemStruct->itemState & ODS_SELECTED) {
        dc->FrameRect(&drop, &m_shadowBrush);
        CRect inner = drop;
        inner.DeflateRect(1, 1);
        dc->FillRect(&inner, &m_faceBrush);
        arrow = CRect(drop.left + 1, drop.top + 3, drop.right, drop.bottom);
    } else {
        dc->FrameRect(&drop, &m_faceBrush);
        CRect face(drop.left + 1, drop.top + 1, drop.right, drop.bottom);
        dc->DrawFrameControl(&face, DFC_BUTTON, DFCS_BUTTONPUSH);
        arrow = face;
    }
    const int middle = arrow.top + arrow.Height() / 2;
    CPen* old = dc->SelectObject(enabled ? &m_blackPen : &m_shadowPen);
    // Four rows, each a pixel shorter at both ends, make the arrow. LineTo leaves out its end
    // point: with arrow.left at 83 the first row covers x = 86 to 93, 8 pixels, and the last 89 to
    // 90, 2 pixels.
    for (int i = 0; i < 4; ++i) {
        const int y = middle + i - 2;
        dc->MoveTo(arrow.left + 3 + i, y);
        dc->LineTo(arrow.left + 10 - i + 1, y);
        if (!enabled) dc->SetPixel(arrow.left + 10 - i, middle + i - 1, RGB(255, 255, 255));
    }
    dc->SelectObject(old);
}
