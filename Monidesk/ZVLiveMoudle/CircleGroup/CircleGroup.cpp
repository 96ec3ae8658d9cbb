/*
 * Edits a table of channel groups that belongs to the caller: one list shows the groups, the other
 * the channels of the current group. SetGroupTable has to come before the dialog runs, since
 * OnInitDialog fills the group list from the table. Group rows carry the group id as item data and
 * channel rows the node's Serial, which is mapped back to a channel id through the tree cache.
 * Edits go into the table at once; m_nSaved and the dialog result tell the caller how the dialog
 * was closed.
 */
#include "ZVLiveMoudle/CircleGroup/CircleGroup.h"

#include <algorithm>

#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVLiveMoudle/CircleGroup/CircleChannelSelectDlg.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroupDataMgt.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

BEGIN_MESSAGE_MAP(CCircleGroup, CBaseDlg)
ON_NOTIFY(NM_CLICK, IDC_CG_GROUP_LIST, &CCircleGroup::OnClickGroupList)
ON_NOTIFY(NM_DBLCLK, IDC_CG_GROUP_LIST, &CCircleGroup::OnDblClickGroupList)
ON_MESSAGE(WM_ZV_EDIT_CELL_COMMIT, &CCircleGroup::OnEditCommit)
ON_MESSAGE(WM_ZV_LIST_ROW_MOVED, &CCircleGroup::OnRowMoved)
ON_BN_CLICKED(IDC_CG_ADD_GROUP, &CCircleGroup::OnAddGroup)
ON_BN_CLICKED(IDC_CG_DEL_GROUP, &CCircleGroup::OnDeleteGroups)
ON_BN_CLICKED(IDC_CG_ADD_CHANNEL, &CCircleGroup::OnPickChannels)
ON_BN_CLICKED(IDC_CG_DEL_CHANNEL, &CCircleGroup::OnRemoveChannels)
ON_BN_CLICKED(IDC_CG_UP, &CCircleGroup::OnUp)
ON_BN_CLICKED(IDC_CG_DOWN, &CCircleGroup::OnDown)
ON_BN_CLICKED(IDC_CG_CHECK_ALL, &CCircleGroup::OnCheckAll)
ON_BN_CLICKED(IDC_CG_SAVE, &CCircleGroup::OnSave)
ON_BN_CLICKED(IDC_CG_CANCEL, &CCircleGroup::OnCancelEdit)
END_MESSAGE_MAP()

namespace {
constexpr DWORD kListStyle = LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES;
}

CCircleGroup::CCircleGroup(CWnd* pParent) : CBaseDlg(IDD_CIRCLE_GROUP, pParent) {
    SetPlaces({{IDC_CG_GROUP_LIST, 11, 24, 358, 466},
               {IDC_CG_CHANNEL_LIST, 377, 24, 358, 466},
               {IDC_CG_ADD_GROUP, 313, 6, 11, 11},
               {IDC_CG_DEL_GROUP, 336, 6, 11, 11},
               {IDC_CG_ADD_CHANNEL, 630, 6, 11, 11},
               {IDC_CG_DEL_CHANNEL, 653, 6, 11, 11},
               {IDC_CG_DOWN, 678, 6, 10, 11},
               {IDC_CG_UP, 701, 6, 10, 11},
               {IDC_CG_CHECK_ALL, 608, 5, 13, 13},
               {IDC_CG_SAVE, 531, 496, 100, 32},
               {IDC_CG_CANCEL, 636, 496, 100, 32}});
}

void CCircleGroup::SetGroupTable(CircleGroupTable* table) {
    m_pGroups = table;
    // The used ids are rebuilt from the new table so that OnAddGroup cannot hand out one that is
    // taken. A null table is accepted; the handlers that change groups then do nothing.
    m_usedIds.clear();
    if (table) {
        for (const auto& entry : *table) m_usedIds.insert(entry.first);
    }
}

void CCircleGroup::DoDataExchange(CDataExchange* pDX) {
    CBaseDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CG_GROUP_LIST, m_groupList);
    DDX_Control(pDX, IDC_CG_CHANNEL_LIST, m_channelList);
}

BOOL CCircleGroup::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    m_groupList.InsertColumn(0, L"分组名称", LVCFMT_LEFT, 260);
    m_channelList.InsertColumn(0, L"通道名称", LVCFMT_LEFT, 260);
    m_groupList.SetExtendedStyle(kListStyle);
    m_channelList.SetExtendedStyle(kListStyle);
    if (m_pGroups) {
        for (const auto& [id, group] : *m_pGroups) {
            const int row = m_groupList.InsertItem(m_groupList.GetItemCount(), Wide(group->GroupName).GetString());
            // The id, not the row number, ties a row to its group, so rows can be deleted without
            // breaking the link.
            m_groupList.SetItemData(row, static_cast<DWORD_PTR>(id));
        }
    }
    m_nSaved = 0;
    m_channelList.m_rowDragging = true;
    m_current.reset();
    SizeAndCentre(744, 534);
    return TRUE;
}

// The current group is kept as an id and looked up on each use, so a deleted group gives null
// instead of a dangling pointer. The returned pointer is good only while the table keeps the
// entry.
SCircleGroup* CCircleGroup::Current() {
    if (!m_current || !m_pGroups) return nullptr;
    auto found = m_pGroups->find(*m_current);
    return found == m_pGroups->end() ? nullptr : found->second.get();
}

void CCircleGroup::ShowChannels(int row) {
    m_channelList.DeleteAllItems();
    const int id = static_cast<int>(m_groupList.GetItemData(row));
    m_current.reset();
    if (m_pGroups && m_pGroups->count(id)) m_current = id;
    if (SCircleGroup* group = Current()) {
        TreeNodeMap nodes;
        if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) cache->CopyAllNodes(nodes);
        for (const std::string& channel : group->ChannelIDs) {
            auto node = nodes.find(channel);
            const int at = m_channelList.GetItemCount();
            // A channel the cache does not know still gets a row, so the rows match ChannelIDs one
            // for one and in order. Its id stays in the group.
            if (node == nodes.end()) {
                m_channelList.InsertItem(at, L"没有找到通道名称");
                m_channelList.SetItemData(at, 0);
            } else {
                m_channelList.InsertItem(at, Wide(node->second.Name).GetString());
                m_channelList.SetItemData(at, static_cast<DWORD_PTR>(node->second.Serial));
            }
        }
    }
    // Enters the clicked row's name cell in the list's editable cells; OnEditCommit takes over the
    // text once it is committed.
    m_groupList.m_editableCells.push_back(SEditableCell{row, 0});
}

void CCircleGroup::OnClickGroupList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const int row = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
    // A click on the empty area below the rows gives item -1 and leaves the current group and its
    // channels as they are.
    if (row < 0 || row >= m_groupList.GetItemCount()) return;
    ShowChannels(row);
}

void CCircleGroup::OnDblClickGroupList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const int row = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
    if (row < 0 || row >= m_groupList.GetItemCount()) return;
    const int id = static_cast<int>(m_groupList.GetItemData(row));
    m_current.reset();
    if (m_pGroups && m_pGroups->count(id)) {
        // OnPickChannels works on the current group, so the double-clicked one has to become
        // current first.
        m_current = id;
        OnPickChannels();
    }
}

LRESULT CCircleGroup::OnEditCommit(WPARAM wParam, LPARAM lParam) {
    if (wParam != IDC_CG_GROUP_LIST || !m_pGroups) return 0;
    // The cell comes packed as row * 100 + column: 1200 is row 12, column 0.
    const int row = static_cast<int>(lParam / 100), col = static_cast<int>(lParam % 100);
    if (row < 0 || row >= m_groupList.GetItemCount()) return 0;
    const CStringW text = m_groupList.GetItemText(row, col);
    const int id = static_cast<int>(m_groupList.GetItemData(row));
    auto found = m_pGroups->find(id);
    m_current.reset();
    if (found == m_pGroups->end()) return 0;
    m_current = id;
    bool clash = false;
    // The list already shows the new text while the table still holds the old name. Rows are
    // therefore compared with each other, leaving out the edited one, and a refused name is undone
    // by copying the table's name back into the row.
    for (int i = 0; i < m_groupList.GetItemCount() && !clash; ++i)
        clash = i != row && m_groupList.GetItemText(i, 0) == m_groupList.GetItemText(row, 0);
    const std::string name = Ansi(text);
    if (clash || !IsStorableCircleName(name, "GroupName", "分组名称")) {
        CircleMessage(this, clash ? L"分组名字不能相同" : L"名称不能含有'@'，也不能太长");
        m_groupList.SetItemText(row, 0, Wide(found->second->GroupName).GetString());
        return 0;
    }
    found->second->GroupName = name;
    return 0;
}

void CCircleGroup::OnAddGroup() {
    if (!m_pGroups) return;
    auto group = std::make_shared<SCircleGroup>();
    // Takes the lowest free id: with 1, 2 and 4 in use the new group gets 3. OnDeleteGroups gives
    // ids back, so a number can be used again.
    int id = 1;
    while (m_usedIds.count(id)) ++id;
    m_usedIds.insert(id);
    group->GroupID = id;
    CStringW name;
    name.Format(L"新的轮巡分组%d", id);
    // Appended to until no row has the name.
    for (bool again = true; again;) {
        // A lengthened name may equal a row already passed, so each change forces another full
        // pass. With rows "X1C" and "X1" and the name "X1", the first pass ends with "X1C", the
        // second with "X1CC", and the third finds no match.
        again = false;
        for (int i = 0; i < m_groupList.GetItemCount(); ++i) {
            if (m_groupList.GetItemText(i, 0) == name) {
                name += L"C";
                again = true;
            }
        }
    }
    group->GroupName = Ansi(name);
    (*m_pGroups)[id] = group;
    const int row = m_groupList.InsertItem(m_groupList.GetItemCount(), name.GetString());
    m_groupList.SetItemData(row, static_cast<DWORD_PTR>(id));
    m_groupList.SetFocus();
    CRect cell;
    m_groupList.GetSubItemRect(row, 0, LVIR_LABEL, cell);
    const CPoint at(cell.left + 20, cell.top + 5);
    // Both clicks are handled after this method returns. The first selects the new row and leads
    // to ShowChannels, which makes its name cell editable, so the second one finds the cell ready.
    PostClick(m_groupList, at);
    PostClick(m_groupList, at);
}

void CCircleGroup::OnDeleteGroups() {
    if (!m_pGroups) return;
    // Runs from the bottom up so that deleting a row does not shift the ones still to be checked.
    // Each ticked group is confirmed separately, and a refusal keeps only that group.
    for (int row = m_groupList.GetItemCount() - 1; row >= 0; --row) {
        if (!m_groupList.GetCheck(row)) continue;
        const int id = static_cast<int>(m_groupList.GetItemData(row));
        if (!m_pGroups->count(id)) continue;
        if (CircleMessage(this, L"确定删除当前分组?", MB_OKCANCEL) != IDOK) continue;
        m_groupList.DeleteItem(row);
        m_channelList.DeleteAllItems();
        m_usedIds.erase(id);
        m_pGroups->erase(id);
        // If another group was current, it stays current.
        if (m_current == id) m_current.reset();
    }
}

void CCircleGroup::OnPickChannels() {
    SCircleGroup* group = Current();
    if (!group) {
        CircleMessage(this, L"请先选择一个分组");
        return;
    }
    CCircleChannelSelectDlg picker(this);
    // The picker works on a copy, so cancelling it leaves the group untouched.
    picker.m_channels = group->ChannelIDs;
    if (ZV_Common_Ui::RunLibraryModal(picker) != IDOK || !picker.m_nConfirmed) return;
    m_channelList.DeleteAllItems();
    group = Current();  // the table may not have changed, but look again after the modal loop
    if (!group) return;
    // The picked list replaces the old one as a whole and comes in tree order, so an order made
    // with the move buttons does not outlast a new pick.
    group->ChannelIDs = picker.m_channels;
    group->ChannelCount = static_cast<int>(group->ChannelIDs.size());
    // The channel list was emptied above and is refilled by a posted click on the selected group
    // row, which runs ShowChannels. With no row selected it stays empty.
    const int row = FirstSelectedRow(m_groupList);
    if (row < 0) return;
    CRect cell;
    m_groupList.GetSubItemRect(row, 0, LVIR_LABEL, cell);
    PostClick(m_groupList, CPoint(cell.left + 5, cell.top + 5));
}

void CCircleGroup::OnRemoveChannels() {
    SCircleGroup* group = Current();
    TreeOrderIndex order;
    if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) cache->CopyNodeIndexA(order);
    for (int row = m_channelList.GetItemCount() - 1; row >= 0; --row) {
        if (!m_channelList.GetCheck(row)) continue;
        auto found = order.find(static_cast<unsigned int>(m_channelList.GetItemData(row)));
        // A row whose serial is not in the index cannot be matched to an id, so it stays both in
        // the list and in the group.
        if (found == order.end()) continue;
        if (group) {
            auto& ids = group->ChannelIDs;
            // Counted before the erase, because the group may hold an id more than once: a count
            // of 5 with the id stored twice becomes 3. The result is held at 0 or above.
            const auto removed = std::count(ids.begin(), ids.end(), found->second);
            ids.erase(std::remove(ids.begin(), ids.end(), found->second), ids.end());
            group->ChannelCount = std::max(0, group->ChannelCount - static_cast<int>(removed));
        }
        m_channelList.DeleteItem(row);
    }
}

void CCircleGroup::SwapChannels(int a, int b) {
    // -1 comes from the down button when no row is selected, and is answered with a prompt. Other
    // rows outside the list are dropped silently by the check below.
    if (a == -1 || b == -1) {
        CircleMessage(this, L"请选中要移动的通道");
        return;
    }
    const int rows = m_channelList.GetItemCount();
    if (a < 0 || b < 0 || a >= rows || b >= rows) return;
    TreeOrderIndex order;
    if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) cache->CopyNodeIndexA(order);
    auto na = order.find(static_cast<unsigned int>(m_channelList.GetItemData(a)));
    auto nb = order.find(static_cast<unsigned int>(m_channelList.GetItemData(b)));
    // Both rows have to resolve before anything changes; swapping only the list or only the group
    // would let their orders drift apart.
    if (na == order.end() || nb == order.end()) return;
    if (SCircleGroup* group = Current()) {
        auto& ids = group->ChannelIDs;
        // The positions are looked up by id, not taken from the row numbers.
        auto ia = std::find(ids.begin(), ids.end(), na->second);
        auto ib = std::find(ids.begin(), ids.end(), nb->second);
        if (ia != ids.end() && ib != ids.end()) std::iter_swap(ia, ib);
    }
    SwapListRows(m_channelList, a, b, 1);
}

LRESULT CCircleGroup::OnRowMoved(WPARAM wParam, LPARAM lParam) {
    if (wParam == IDC_CG_CHANNEL_LIST)
        SwapChannels(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
    return 0;
}

void CCircleGroup::OnUp() {
    int a, b;
    // With the first row selected, or none, MoveRows returns false and nothing happens.
    if (MoveRows(m_channelList, true, &a, &b)) SwapChannels(a, b);
}

void CCircleGroup::OnDown() {
    int a, b;
    // The last row has nothing below it and stays. Without a selection a filled list gives rows -1
    // and 0, which makes SwapChannels show its prompt; an empty list does nothing.
    if (MoveRows(m_channelList, false, &a, &b)) SwapChannels(a, b);
}

void CCircleGroup::OnCheckAll() {
    const BOOL on = IsDlgButtonChecked(IDC_CG_CHECK_ALL) == BST_CHECKED;
    // Ticks only mark rows for OnRemoveChannels; the group itself does not change here.
    for (int i = 0; i < m_channelList.GetItemCount(); ++i) m_channelList.SetCheck(i, on);
}

void CCircleGroup::OnSave() {
    // The edits are already in the table, so saving only sets the flag the caller can read after
    // the dialog has closed.
    m_nSaved = 1;
    EndDialog(IDOK);
}

void CCircleGroup::OnCancelEdit() {
    // m_nSaved keeps the 0 set in OnInitDialog. Nothing is rolled back here: changes made so far
    // remain in the caller's table.
    EndDialog(IDCANCEL);
}

}  // namespace ZV_Live_Moudle
