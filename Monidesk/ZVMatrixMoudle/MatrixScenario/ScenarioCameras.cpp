// The camera side of the scenario editor: its device tree, the camera entries of the plan and
// the camera list.
#include <algorithm>
#include <cstdio>

#include "ZVAfxGdi.h"
#include "ZVMatrixMoudle/MatrixData/MatrixText.h"
#include "ZVMatrixMoudle/MatrixScenario/ScenarioConfigDlg.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace {

// "%d_#_%d_%d_%d": platform, device, channel, node type.
bool ParseNodeId(const std::string& id, int& device, int& channel) {
    // All four numbers must convert for a true result: "1_#_12_3_2" gives device 12 and channel 3.
    // A cut-off text such as "1_#_12" returns false with device already set to 12 and channel left
    // as the caller had it.
    int platform = 0, type = 0;
    return sscanf(id.c_str(), "%d_#_%d_%d_%d", &platform, &device, &channel, &type) == 4;
}

// The result is a position in m_treeImages, counted from 0, so it depends on the order in which
// BuildDeviceTree adds the icons. Any pair not tested, including values other than 0 and 1, falls
// through to 3.
int ChannelImage(const STreeNodeInfo& node) {
    const int a = node.Status2, b = node.Online;
    if (a == 1 && b == 0) return 1;
    if (a == 1 && b == 1) return 2;
    if (a == 0 && b == 1) return 4;
    return 3;
}

}  // namespace

// ---- the tree ----

void CScenarioConfigDlg::BuildDeviceTree() {
    // Building the tree, collecting dragged channels and loading a plan read the dialog's own maps
    // filled here, not the cache. Without a cache the maps stay as they were, and a missing root
    // entry ends the method below.
    CTreeDataHolder* cache = CTreeDataMgt::GetInstance();
    if (cache) {
        cache->CopyAllNodes(m_nodes);
        cache->CopyNodeIndexB(m_children);
        cache->CopyNodeIndexA(m_order);
        cache->CopyChannelIndex(m_channels);
    }
    using namespace ZV_Common_Ui;
    m_treeImages.Create(16, 16, ILC_COLOR32 | ILC_MASK, 12, 2);
    const COLORREF bk = m_tree.GetBkColor();
    // A tree view that uses the system colour reports -1, which equals CLR_NONE, so the window
    // colour is put in its place.
    m_treeImages.SetBkColor(bk == CLR_NONE ? GetSysColor(COLOR_WINDOW) : bk);
    for (UINT id : {IDI_TREE_DOMAIN, IDI_TREE_FACADE_OFFLINE, IDI_TREE_FACADE_ONLINE, IDI_TREE_CHANNEL_OFFLINE,
                    IDI_TREE_CHANNEL_ONLINE, IDI_TREE_OTHER_CHANNEL})
        if (HICON icon = LoadUiIcon(id)) m_treeImages.Add(icon);  // shared icons: never destroyed
    m_tree.SetImageList(&m_treeImages, TVSIL_NORMAL);
    CBitmap strip;
    // The image list copies the pixels, so the strip need not outlive this block. White is the
    // colour that becomes transparent.
    if (strip.Attach(LoadUiBitmap(IDB_TREE_CHECKS)) && m_stateImages.Create(13, 13, ILC_COLOR32 | ILC_MASK, 4, 0)) {
        m_stateImages.Add(&strip, RGB(255, 255, 255));
        m_tree.SetImageList(&m_stateImages, TVSIL_STATE);
    }
    // One entry under the root key is used. It goes in before its children because they look up
    // its tree item as their parent.
    auto top = m_children.find(TREE_ROOT_PARENT);
    if (top == m_children.end()) return;
    InsertTreeItem(top->second, TREE_ROOT_PARENT);
    InsertChildren(top->second);
    if (HTREEITEM item = TreeItemOf(top->second)) m_tree.Expand(item, TVE_EXPAND);
}

// An explicit stack replaces recursion, so a deep tree does not use up the call stack. Each
// pending pair carries the parent it was reached from.
void CScenarioConfigDlg::InsertChildren(const std::string& parentId) {
    // Depth first, children in the index's order. The tree comes from the platform: a node
    // that appears twice is walked once.
    auto range = m_children.equal_range(parentId);
    std::vector<std::string> pending;
    for (auto it = range.first; it != range.second; ++it) pending.push_back(it->second);
    std::vector<std::pair<std::string, std::string>> work;  // node, parent
    // The stack returns the last push first, hence the reverse order: for children A and B it
    // holds B, A, so A and its whole subtree are placed before B.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) work.emplace_back(*it, parentId);
    while (!work.empty()) {
        auto [node, parent] = work.back();
        work.pop_back();
        // This also ends a cycle: if A lists B and B lists A, the second A is already in
        // m_treeItems and is dropped. Without the test the walk would not finish.
        if (m_treeItems.count(node)) continue;
        InsertTreeItem(node, parent);
        // InsertTreeItem reports nothing, so the map shows whether the node was placed. A node it
        // refused takes its descendants with it; if they were walked, they would land at the top
        // level through the TVI_ROOT fallback.
        if (!m_treeItems.count(node)) continue;
        auto children = m_children.equal_range(node);
        std::vector<std::string> kids;
        for (auto it = children.first; it != children.second; ++it) kids.push_back(it->second);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) work.emplace_back(*it, node);
    }
}

void CScenarioConfigDlg::InsertTreeItem(const std::string& nodeId, const std::string& parentId) {
    auto found = m_nodes.find(nodeId);
    if (found == m_nodes.end()) return;
    const STreeNodeInfo& node = found->second;
    HTREEITEM parent = parentId == TREE_ROOT_PARENT ? TVI_ROOT : TreeItemOf(parentId);
    if (!parent) parent = TVI_ROOT;
    int image = 0;
    switch (node.NodeType) {
        case TREE_NODE_DOMAIN:
            image = 0;
            break;
        case TREE_NODE_DEVICE:
            image = node.Online == 0 ? 9 : 8;
            break;
        case TREE_NODE_CHANNEL:
            image = ChannelImage(node);
            break;
        case TREE_NODE_INPUT:
        case TREE_NODE_OTHER:
            return;
        default:
            CLIENT_TRACE(1, ZV_A("机构树结点类型错误"));
            return;
    }
    const std::wstring name = ZVAnsiToWide(node.Name);
    HTREEITEM item = m_tree.InsertItem(name.c_str(), image, image, parent, TVI_LAST);
    if (!item) return;
    m_tree.SetItemData(item, DWORD_PTR(node.Serial));
    // The two maps mirror each other and must change together. TreeItemOf and the duplicate test
    // go from node to item, while CollectChannels and AddTreeChannel go from item to node.
    m_treeItems[nodeId] = item;
    m_itemNodes[item] = nodeId;
}

HTREEITEM CScenarioConfigDlg::TreeItemOf(const std::string& nodeId) const {
    auto it = m_treeItems.find(nodeId);
    return it == m_treeItems.end() ? nullptr : it->second;
}

// Tests the item itself before its children, so dragging a single channel yields one entry and
// dragging a domain yields the channels at every level below it. The output is only appended to,
// never cleared.
void CScenarioConfigDlg::CollectChannels(HTREEITEM item, std::vector<ScenarioDropCamera>& out) {
    if (!item) return;
    auto id = m_itemNodes.find(item);
    if (id != m_itemNodes.end()) {
        auto node = m_nodes.find(id->second);
        if (node != m_nodes.end() && node->second.NodeType == TREE_NODE_CHANNEL)
            out.push_back(ScenarioDropCamera{node->first, node->second.PrimaryID});
    }
    for (HTREEITEM child = m_tree.GetChildItem(item); child; child = m_tree.GetNextSiblingItem(child))
        CollectChannels(child, out);
}

// ---- drag and drop ----

void CScenarioConfigDlg::OnBeginDrag(const NMTREEVIEWW* info) {
    if (!info || !info->itemNew.hItem) return;
    m_hDragItem = info->itemNew.hItem;
    m_bDragging = true;
    m_tree.SelectItem(m_hDragItem);
    // An image left from a drag that did not reach OnLButtonUp is freed here. CreateDragImage
    // hands over a new list that the dialog must delete.
    if (m_pDragImage) {
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
    }
    m_pDragImage = m_tree.CreateDragImage(m_hDragItem);
    CPoint point = info->ptDrag;
    m_tree.ClientToScreen(&point);
    if (m_pDragImage) {
        // The hot spot lies 15 pixels above the image, so the image is drawn 15 pixels below the
        // cursor.
        m_pDragImage->BeginDrag(0, CPoint(0, -15));
        CImageList::DragEnter(nullptr, point);
    }
    // With the capture set, moves and the button release reach the dialog even while the cursor is
    // over the tree. OnMouseMove and OnLButtonUp depend on that.
    SetCapture();
}

void CScenarioConfigDlg::OnMouseMove(CPoint point) {
    if (!m_bDragging || !m_pDragImage) return;
    // DragEnter was given no window, so drag positions are screen coordinates, while the mouse
    // message carries client ones.
    ClientToScreen(&point);
    CImageList::DragMove(point);
}

void CScenarioConfigDlg::OnLButtonUp(CPoint point) {
    // Every left button release comes through here, dragging or not, so the flag decides whether
    // there is a drop to handle.
    ReleaseCapture();
    if (!m_bDragging) return;
    m_bDragging = false;
    // The drag is ended before its image list is deleted. Clearing the pointer keeps the next
    // OnBeginDrag and the destructor from freeing it again.
    if (m_pDragImage) {
        CImageList::DragLeave(nullptr);
        CImageList::EndDrag();
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
    int screenId = 0;
    if (!HitTestCells(m_cells, point, nullptr, &screenId)) return;
    OnLButtonDown(point);  // the drop selects the screen
    std::vector<ScenarioDropCamera> cameras;
    CollectChannels(m_hDragItem, cameras);
    AddCamerasToScreen(cameras, screenId);
}

void CScenarioConfigDlg::OnTreeDblClk() {
    HTREEITEM item = m_tree.GetSelectedItem();
    if (!item) return;
    AddTreeChannel(item);
}

void CScenarioConfigDlg::AddTreeChannel(HTREEITEM item) {
    auto id = m_itemNodes.find(item);
    if (id == m_itemNodes.end()) return;
    auto node = m_nodes.find(id->second);
    if (node == m_nodes.end() || node->second.NodeType != TREE_NODE_CHANNEL) return;
    // A channel may appear once in the whole plan, not once per screen. This path compares channel
    // ids, whereas the drop path compares node ids.
    for (const auto& [key, camera] : m_cameras)
        if (camera.channelId == node->second.PrimaryID) {
            ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"摄像机已存在该预案中", L"", MB_OK);
            return;
        }
    if (m_bRenumber) Renumber();
    ScenarioCamera camera;
    ParseNodeId(node->first, camera.device, camera.channel);
    camera.nodeId = node->first;
    camera.channelId = node->second.PrimaryID;
    camera.screenId = m_nSelectedScreen;
    m_cameras[NextKey()] = camera;
    SetCellHasCameras(m_nSelectedScreen, m_cells, true);
    InvalidateCellAt(m_nSelectedScreen, m_cells);
    // The message is posted, so the list is rebuilt after this handler returns, with the new entry
    // already in m_cameras.
    PostMessage(WM_ZV_SCENARIO_SELECT_SCREEN, WPARAM(m_nSelectedScreen), 0);
}

// ---- entries ----

int CScenarioConfigDlg::NextKey() const {
    // The map is ordered, so its last key is the highest. Keys 1, 2 and 5 give 6: gaps are not
    // filled.
    return m_cameras.empty() ? 1 : m_cameras.rbegin()->first + 1;
}

// Closes the gaps left by deletion while keeping the order: keys 1, 3 and 4 become 1, 2 and 3.
// List rows store these keys, so the list must be refilled afterwards; both callers post the
// message that does it.
void CScenarioConfigDlg::Renumber() {
    m_bRenumber = false;
    std::map<int, ScenarioCamera> renumbered;
    int key = 1;
    for (auto& [old, camera] : m_cameras) renumbered[key++] = std::move(camera);
    m_cameras.swap(renumbered);
}

void CScenarioConfigDlg::AddCamerasToScreen(const std::vector<ScenarioDropCamera>& cameras, int screenId) {
    if (cameras.empty()) {
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"节点没有摄像机", L"", MB_OK);
    } else {
        // Cameras already in the plan are dropped first, on whichever screen they sit. Of five
        // dropped cameras with two present, three are added without a message; the message appears
        // only when none is new.
        std::vector<ScenarioDropCamera> fresh;
        for (const ScenarioDropCamera& c : cameras) {
            bool present = false;
            for (const auto& [key, camera] : m_cameras) present = present || camera.nodeId == c.nodeId;
            if (!present) fresh.push_back(c);
        }
        if (m_bRenumber) Renumber();
        for (const ScenarioDropCamera& c : fresh) {
            ScenarioCamera camera;
            ParseNodeId(c.nodeId, camera.device, camera.channel);
            camera.nodeId = c.nodeId;
            camera.channelId = c.channelId;
            camera.screenId = screenId;
            m_cameras[NextKey()] = camera;
        }
        if (fresh.empty()) {
            ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"摄像机已存在该预案中", L"", MB_OK);
        } else {
            SetCellHasCameras(screenId, m_cells, true);
            InvalidateCellAt(screenId, m_cells);
        }
    }
    PostMessage(WM_ZV_SCENARIO_SELECT_SCREEN, WPARAM(screenId), 0);
}

bool CScenarioConfigDlg::ScreenHasCameras(int screenId) const {
    return ScreenCameraCount(screenId) > 0;
}

int CScenarioConfigDlg::ScreenCameraCount(int screenId) const {
    int n = 0;
    for (const auto& [key, camera] : m_cameras) n += camera.screenId == screenId;
    return n;
}

// Needs m_channels from BuildDeviceTree and the cells from BuildScreenCells, so it runs after
// both. A channel id that the index does not know gets no entry.
void CScenarioConfigDlg::LoadPlanCameras(const ScenarioPlan& plan) {
    m_cameras.clear();
    for (const auto& [id, screen] : plan.screens) {
        for (int channelId : screen.channels) {
            SetCellHasCameras(id, m_cells, true);
            auto channel = m_channels.find(channelId);
            if (channel == m_channels.end()) continue;
            ScenarioCamera camera;
            camera.nodeId = channel->second.ID;
            ParseNodeId(camera.nodeId, camera.device, camera.channel);
            camera.channelId = channelId;
            camera.screenId = id;
            m_cameras[NextKey()] = camera;
        }
    }
    InvalidateAllCells(m_cells);
}

// ---- the list ----

void CScenarioConfigDlg::AddRow(int key, const ScenarioCamera& camera) {
    const int row = m_list.GetItemCount();
    wchar_t number[16];
    swprintf(number, 16, L"%d", row + 1);
    m_list.InsertItem(row, number);
    int online = 0;
    std::string name;
    if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) name = cache->GetNodeFullName(camera.nodeId, &online);
    m_list.SetItemText(row, 1, ZVAnsiToWide(name).c_str());
    m_list.SetItemText(row, 2, online == 1 ? L"在线" : L"不在线");
    swprintf(number, 16, L"%d", camera.screenId);
    m_list.SetItemText(row, 3, number);
    // The row keeps the map key because row numbers and keys differ once the list shows a single
    // screen. Moving and deleting find their entry through it.
    m_list.SetItemData(row, DWORD_PTR(key));
}

// Relies on m_bShowAll being set beforehand. ShowScreenCameras writes its own label because its
// screen comes from the message and need not be the selected one.
void CScenarioConfigDlg::UpdateCountLabel() {
    wchar_t text[128];
    if (m_bShowAll)
        swprintf(text, 128, L"设备总数:%d", int(m_cameras.size()));
    else
        swprintf(text, 128, L"设备总数:%d, 当前屏幕关联的设备数量:%d", int(m_cameras.size()),
                 ScreenCameraCount(m_nSelectedScreen));
    SetDlgItemText(IDC_COUNT_LABEL, text);
}

void CScenarioConfigDlg::ShowScreenCameras(int screenId) {
    m_list.DeleteAllItems();
    m_bShowAll = false;
    for (const auto& [key, camera] : m_cameras)
        if (camera.screenId == screenId) AddRow(key, camera);
    wchar_t text[128];
    swprintf(text, 128, L"设备总数:%d, 当前屏幕关联的设备数量:%d", int(m_cameras.size()), ScreenCameraCount(screenId));
    SetDlgItemText(IDC_COUNT_LABEL, text);
}

void CScenarioConfigDlg::ShowAllCameras() {
    m_list.DeleteAllItems();
    m_bShowAll = true;
    for (const auto& [key, camera] : m_cameras) AddRow(key, camera);
    UpdateCountLabel();
}

void CScenarioConfigDlg::MoveCameraToScreen(int row, const wchar_t* text) {
    if (row < 0 || row >= m_list.GetItemCount() || !text) return;
    const int target = LeadingInt(ZVWideToAnsi(text));
    auto entry = m_cameras.find(int(m_list.GetItemData(row)));
    if (entry == m_cameras.end()) return;
    const int old = entry->second.screenId;
    if (old == target) return;
    // The entry changes before the checks below, so ScreenHasCameras(old) no longer counts this
    // camera. If it was the only one on screen 2, the count is 0 and that cell loses its mark.
    entry->second.screenId = target;
    if (FindCell(target, m_cells)) {
        SetCellHasCameras(target, m_cells, true);
        InvalidateCellAt(target, m_cells);
    }
    if (old > 0 && FindCell(old, m_cells) && !ScreenHasCameras(old)) {
        SetCellHasCameras(old, m_cells, false);
        InvalidateCellAt(old, m_cells);
    }
    // With all cameras listed the row stays and only its screen text changes. With one screen
    // listed the camera no longer belongs there, so the row goes.
    if (m_bShowAll) {
        m_list.SetItemText(row, 3, text);
    } else {
        m_list.DeleteItem(row);
        wchar_t label[128];
        swprintf(label, 128, L"设备总数:%d, 当前屏幕关联的设备数量:%d", int(m_cameras.size()), ScreenCameraCount(old));
        SetDlgItemText(IDC_COUNT_LABEL, label);
    }
}

void CScenarioConfigDlg::DeleteCameras() {
    const int mark = m_list.GetSelectionMark();
    if (mark < 0) {
        ZV_Common_Ui::LibraryMessageBox(m_hWnd, L"请选择删除的摄像机！", L"", MB_OK);
        return;
    }
    // Renumbering waits until the next add, because the remaining rows still hold the present
    // keys.
    m_bRenumber = true;
    std::vector<int> rows;
    POSITION pos = m_list.GetFirstSelectedItemPosition();
    while (pos) rows.push_back(m_list.GetNextSelectedItem(pos));
    // If no row is selected, the row with the selection mark is deleted instead.
    if (rows.empty()) rows.push_back(mark);
    // Sorted from the highest row down, so a deletion does not shift the rows still to go: for
    // rows 1 and 3, row 3 goes first and row 1 keeps its index.
    std::sort(rows.rbegin(), rows.rend());
    std::vector<int> screens;
    // Entries are erased while the rows still exist, since the key is read from the row. The
    // screens are noted for the cell update below.
    for (int row : rows) {
        auto entry = m_cameras.find(int(m_list.GetItemData(row)));
        if (entry != m_cameras.end()) {
            screens.push_back(entry->second.screenId);
            m_cameras.erase(entry);
        }
    }
    for (int row : rows) m_list.DeleteItem(row);
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        wchar_t number[16];
        swprintf(number, 16, L"%d", row + 1);
        m_list.SetItemText(row, 0, number);
    }
    for (int screenId : screens)
        if (!ScreenHasCameras(screenId) && FindCell(screenId, m_cells)) {
            SetCellHasCameras(screenId, m_cells, false);
            InvalidateCellAt(screenId, m_cells);
        }
    m_list.SetFocus();
    m_list.SetSelectionMark(mark);
    UpdateCountLabel();
}
