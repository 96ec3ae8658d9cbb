/*
 * Edits tour schemes through three linked lists: picking a scheme fills its groups, and picking a
 * group fills its channels. Rows carry an id or a tree serial as item data, and the handlers go
 * from that data back to the records in m_schemas, because a row number alone need not match a
 * record's position. Edits land in the in-memory tables first; the data manager writes them on
 * confirm, on close, before the group editor opens and again in OnDestroy. Since OnDestroy saves
 * unconditionally, abandoning edits means reloading the schemes before the window is destroyed.
 */
#include "ZVLiveMoudle/CircleGroup/CircleSchemaDlg.h"

#include <algorithm>

#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVLiveMoudle/CircleGroup/CircleGroup.h"
#include "ZVLiveMoudle/CircleGroup/CircleSchemaGroupSelectDlg.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/ListCells.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Live_Moudle {

// The custom list messages carry the list's control id in wParam, so one handler serves several
// lists and sorts them out itself. A double click on a group does the same as a single click,
// while on a scheme it opens the group picker.
BEGIN_MESSAGE_MAP(CCircleSchemaDlg, CBaseDlg)
ON_NOTIFY(NM_CLICK, IDC_SC_SCHEMA_LIST, &CCircleSchemaDlg::OnClickSchemaList)
ON_NOTIFY(NM_DBLCLK, IDC_SC_SCHEMA_LIST, &CCircleSchemaDlg::OnDblClickSchemaList)
ON_NOTIFY(NM_CLICK, IDC_SC_GROUP_LIST, &CCircleSchemaDlg::OnClickGroupList)
ON_NOTIFY(NM_DBLCLK, IDC_SC_GROUP_LIST, &CCircleSchemaDlg::OnClickGroupList)
ON_MESSAGE(WM_ZV_EDIT_CELL_COMMIT, &CCircleSchemaDlg::OnEditCommit)
ON_MESSAGE(WM_ZV_COMBO_CELL_COMMIT, &CCircleSchemaDlg::OnComboCommit)
ON_MESSAGE(WM_ZV_LIST_ROW_MOVED, &CCircleSchemaDlg::OnRowMoved)
ON_MESSAGE(WM_ZV_LIST_FILL_DRAG, &CCircleSchemaDlg::OnFillDrag)
ON_BN_CLICKED(IDC_SC_ADD_SCHEMA, &CCircleSchemaDlg::OnAddSchema)
ON_BN_CLICKED(IDC_SC_DEL_SCHEMA, &CCircleSchemaDlg::OnDeleteSchema)
ON_BN_CLICKED(IDC_SC_ADD_GROUP, &CCircleSchemaDlg::OnPickGroups)
ON_BN_CLICKED(IDC_SC_DEL_GROUP, &CCircleSchemaDlg::OnRemoveSchemaGroup)
ON_BN_CLICKED(IDC_SC_GROUP_UP, &CCircleSchemaDlg::OnGroupUp)
ON_BN_CLICKED(IDC_SC_GROUP_DOWN, &CCircleSchemaDlg::OnGroupDown)
ON_BN_CLICKED(IDC_SC_CHANNEL_UP, &CCircleSchemaDlg::OnChannelUp)
ON_BN_CLICKED(IDC_SC_CHANNEL_DOWN, &CCircleSchemaDlg::OnChannelDown)
ON_BN_CLICKED(IDC_SC_GROUP_EDITOR, &CCircleSchemaDlg::OnOpenGroupEditor)
ON_BN_CLICKED(IDC_SC_OK, &CCircleSchemaDlg::OnConfirm)
ON_BN_CLICKED(IDC_SC_CANCEL, &CCircleSchemaDlg::OnDiscard)
ON_WM_CLOSE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {

// The two mode texts are both shown and compared: OnComboCommit recognises the chosen mode by
// matching the cell text against them, so the list and the comparison have to use the same
// constant.
const wchar_t kParallel[] = L"分组并行轮巡";
const wchar_t kSerial[] = L"分组串行轮巡";
const wchar_t kNewSchema[] = L"新的轮巡方案";
const wchar_t kChanged[] = L"轮巡方案配置已经改变，是否保存修改?";

CStringW Number(int value) {
    CStringW text;
    text.Format(L"%d", value);
    return text;
}

}  // namespace

CCircleSchemaDlg::CCircleSchemaDlg(CWnd* pParent) : CBaseDlg(IDD_CIRCLE_SCHEMA, pParent) {
    // Each entry holds name, XSplit, YSplit and PaneCount. The 25-pane entry is 5 by 5 with 25
    // panes, whereas the entries up to 16 keep XSplit at 0 and repeat the pane count in YSplit.
    m_splits = {{"1分屏", 0, 1, 1},   {"4分屏", 0, 4, 4},   {"6分屏", 0, 6, 6},
                {"8分屏", 0, 8, 8},   {"9分屏", 0, 9, 9},   {"13分屏", 0, 13, 13},
                {"16分屏", 0, 16, 16}, {"25分屏", 5, 5, 25}, {"36分屏", 6, 6, 36}};
    // Built in the same order as m_splits, because OnComboCommit uses one index for both vectors.
    for (const SCircleSplitMode& s : m_splits) m_splitNames.emplace_back(ZVUtf8ToWide(s.SplitName).c_str());
    // The combo offers just the parallel mode; the serial text is still needed to show loaded
    // schemes whose mode is 1.
    m_modeNames = {CStringW(kParallel)};
    RebuildWindowChoices(16);
    m_nModified = 0;
    m_pData = std::make_unique<CCircleGroupDataMgt>();
    SetPlaces({{IDC_SC_SCHEMA_LIST, 11, 24, 298, 466},   {IDC_SC_GROUP_LIST, 316, 24, 298, 466},
               {IDC_SC_CHANNEL_LIST, 621, 24, 298, 466}, {IDC_SC_ADD_SCHEMA, 259, 6, 11, 11},
               {IDC_SC_DEL_SCHEMA, 282, 6, 11, 11},      {IDC_SC_GROUP_EDITOR, 10, 496, 120, 32},
               {IDC_SC_ADD_GROUP, 524, 6, 11, 11},       {IDC_SC_DEL_GROUP, 547, 6, 11, 11},
               {IDC_SC_GROUP_UP, 571, 6, 10, 11},        {IDC_SC_GROUP_DOWN, 594, 6, 10, 11},
               {IDC_SC_GROUP_REPEAT, 501, 467, 140, 32}, {IDC_SC_CHANNEL_UP, 899, 6, 10, 11},
               {IDC_SC_CHANNEL_DOWN, 876, 6, 10, 11},    {IDC_SC_CANCEL, 810, 496, 100, 32},
               {IDC_SC_OK, 705, 496, 100, 32},           {IDC_SC_CHANNEL_REPEAT, 804, 467, 140, 32}});
}

CCircleSchemaDlg::~CCircleSchemaDlg() = default;

// Fills the texts offered for a group's window: "-1" first, then 1 up to the pane count. With
// paneCount 4 the choices are -1, 1, 2, 3, 4. The cap of 1024 bounds the list if a stored record
// holds a huge count, and a zero or negative count leaves "-1" alone.
void CCircleSchemaDlg::RebuildWindowChoices(int paneCount) {
    m_windowChoices.clear();
    m_windowChoices.push_back(L"-1");
    for (int i = 1; i <= std::min(paneCount, 1024); ++i) m_windowChoices.push_back(Number(i));
}

void CCircleSchemaDlg::DoDataExchange(CDataExchange* pDX) {
    CBaseDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SC_SCHEMA_LIST, m_schemaList);
    DDX_Control(pDX, IDC_SC_GROUP_LIST, m_groupList);
    DDX_Control(pDX, IDC_SC_CHANNEL_LIST, m_channelList);
    DDX_Control(pDX, IDC_SC_GROUP_REPEAT, m_groupRepeat);
    DDX_Control(pDX, IDC_SC_CHANNEL_REPEAT, m_channelRepeat);
}

BOOL CCircleSchemaDlg::OnInitDialog() {
    // The base initialisation has to come first: MFC binds the list and button members through
    // DoDataExchange there, and the calls below need live controls.
    CBaseDlg::OnInitDialog();
    m_pData->LoadGroupData();
    // From here on the dialog works on m_groups and m_schemas; edits reach the data manager only
    // when a save passes these tables back to it.
    m_groups = m_pData->GetGroupTable();
    m_pData->LoadSchemaData();
    m_schemas = m_pData->GetSchemaTable();

    const DWORD style = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    m_schemaList.SetExtendedStyle(style);
    m_groupList.SetExtendedStyle(style);
    m_channelList.SetExtendedStyle(style);
    m_schemaList.InsertColumn(0, L"方案名字", LVCFMT_LEFT, 100);
    m_schemaList.InsertColumn(1, L"轮巡方式", LVCFMT_LEFT, 90);
    m_schemaList.InsertColumn(2, L"间隔时间(秒)", LVCFMT_LEFT, 80);
    m_schemaList.InsertColumn(3, L"分屏模式", LVCFMT_LEFT, 60);
    m_groupList.InsertColumn(0, L"分组名字", LVCFMT_LEFT, 180);
    m_groupList.InsertColumn(1, L"分组显示窗口", LVCFMT_LEFT, 90);
    m_channelList.InsertColumn(0, L"通道名称", LVCFMT_LEFT, 180);
    m_channelList.InsertColumn(1, L"通道显示窗口", LVCFMT_LEFT, 90);
    m_nModified = 0;
    m_groupList.m_rowDragging = true;
    m_channelList.m_rowDragging = true;
    m_groupRepeat.SetCheck(BST_CHECKED);
    m_channelRepeat.SetCheck(BST_CHECKED);
    SizeAndCentre(930, 533);
    ListSchemaInfo();
    return TRUE;
}

// Rebuilds the scheme list from m_schemas and drops the current scheme, since the rows the user
// had selected are gone. The group and channel lists stay empty until a scheme is clicked.
void CCircleSchemaDlg::ListSchemaInfo() {
    m_schemaList.DeleteAllItems();
    m_groupList.DeleteAllItems();
    m_channelList.DeleteAllItems();
    m_curSchema.reset();
    for (const auto& [id, schema] : m_schemas) {
        const int row = m_schemaList.InsertItem(m_schemaList.GetItemCount(), Wide(schema->SchemaName).GetString());
        // The row keeps the SchemaID, which is how clicks, edits and deletion find the record
        // again.
        m_schemaList.SetItemData(row, static_cast<DWORD_PTR>(id));
        // Marks the id as taken so that OnAddSchema does not hand it out a second time.
        m_usedSchemaIds.insert(id);
        if (schema->GroupCircleMode == 0) {
            m_schemaList.SetItemText(row, 1, kParallel);
        } else if (schema->GroupCircleMode == 1) {
            m_schemaList.SetItemText(row, 1, kSerial);
        } else {
            // A mode other than 0 or 1 is traced and its mode cell left blank; the scheme is still
            // listed with its interval and split.
            CLIENT_TRACE(1, ZV_A("轮巡方案配置的轮巡模式有错。设置的模式是 %d"), schema->GroupCircleMode);
        }
        m_schemaList.SetItemText(row, 2, Number(schema->TimeInterval).GetString());
        m_schemaList.SetItemText(row, 3, Wide(schema->SplitName).GetString());
    }
}

// Looks the scheme up by id on each call, so a deleted scheme gives nullptr instead of a stale
// pointer. The returned pointer holds only while the entry stays in m_schemas; do not keep it
// across ReloadSchemas or an erase.
SCircleSchema* CCircleSchemaDlg::CurrentSchema() {
    if (!m_curSchema) return nullptr;
    auto found = m_schemas.find(*m_curSchema);
    return found == m_schemas.end() ? nullptr : found->second.get();
}

// Reselects a row by aiming a click five pixels inside its first label, so the refresh goes
// through the same click handler as a user's choice. A row of -1, meaning no selection, is
// ignored.
void CCircleSchemaDlg::ClickRow(CListCtrl& list, int row) {
    if (row < 0) return;
    list.SetFocus();
    CRect cell;
    list.GetSubItemRect(row, 0, LVIR_LABEL, cell);
    PostClick(list, CPoint(cell.left + 5, cell.top + 5));
}

// ---- selection ----

void CCircleSchemaDlg::OnClickSchemaList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const int row = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
    if (row >= 0 && row < m_schemaList.GetItemCount()) SelectSchema(row);
}

void CCircleSchemaDlg::OnDblClickSchemaList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const int row = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
    if (row >= 0 && row < m_schemaList.GetItemCount()) OnPickGroups();
}

// Makes the row's scheme current and refills the group list. Callers check the row range first.
// The current scheme is cleared before the lookup, so a row whose id is not in m_schemas leaves no
// scheme selected.
void CCircleSchemaDlg::SelectSchema(int row) {
    m_schemaList.SetComboCell(row, 1, m_modeNames);
    m_schemaList.SetComboCell(row, 3, m_splitNames);
    m_schemaList.m_editableCells.push_back(SEditableCell{row, 0});
    m_schemaList.m_editableCells.push_back(SEditableCell{row, 2});
    m_groupList.DeleteAllItems();
    m_channelList.DeleteAllItems();
    m_shownGroupIds.clear();
    m_curSchema.reset();
    const int id = static_cast<int>(m_schemaList.GetItemData(row));
    if (!m_schemas.count(id)) return;
    m_curSchema = id;
    SCircleSchema& schema = *m_schemas[id];
    // The window combo depends on the scheme's split, so its choices are rebuilt before a group of
    // this scheme can be clicked.
    RebuildWindowChoices(schema.PaneCount);
    // Takes the smaller of the vector size and GroupNum. Clamping a negative GroupNum to 0 comes
    // before the cast, because -1 as size_t would be huge and would let every group through.
    const size_t count = std::min(schema.Groups.size(), static_cast<size_t>(std::max(schema.GroupNum, 0)));
    for (size_t i = 0; i < count; ++i) {
        SCircleSchemaGroup& g = *schema.Groups[i];
        auto group = m_groups.find(g.GroupID);
        // A group no longer in the group table gets no row. Row numbers can therefore lag behind
        // positions in schema.Groups, which is why later code searches by GroupID.
        if (group == m_groups.end()) continue;
        const int at = m_groupList.InsertItem(m_groupList.GetItemCount(), Wide(group->second->GroupName).GetString());
        m_groupList.SetItemData(at, static_cast<DWORD_PTR>(g.GroupID));
        m_shownGroupIds.insert(g.GroupID);
        if (schema.GroupCircleMode == 1) {
            // Serial mode shows -1 without touching GroupDisp, so the stored windows come back
            // when the scheme is shown in parallel mode again.
            m_groupList.SetItemText(at, 1, L"-1");
        } else {
            // A window beyond the current split is reset in the record itself, not just on screen.
            // After going from 16 panes to 4, a group on window 9 becomes -1 and a group on window
            // 3 keeps its place.
            if (g.GroupDisp > schema.PaneCount) g.GroupDisp = -1;
            m_groupList.SetItemText(at, 1, Number(g.GroupDisp).GetString());
        }
    }
    // Only parallel mode assigns windows to groups, so the incrementing fill on this column is
    // turned off in serial mode. In parallel mode the pane count and the state of the repeat box
    // are passed on at this moment.
    if (schema.GroupCircleMode == 1)
        m_groupList.DisableIncreaseColumn(1);
    else
        m_groupList.SetIncreaseColumn(1, schema.PaneCount, m_groupRepeat.GetCheck() == BST_CHECKED);
}

void CCircleSchemaDlg::OnClickGroupList(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const int row = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR)->iItem;
    if (row >= 0 && row < m_groupList.GetItemCount()) SelectSchemaGroup(row);
}

// Makes the row's group current and lists its channels. m_curGroup is set once the group exists in
// m_groups; m_curSchemaGroup is set only if the current scheme contains it too, and without it the
// channel list stays empty.
void CCircleSchemaDlg::SelectSchemaGroup(int row) {
    SCircleSchema* schema = CurrentSchema();
    m_groupList.SetComboCell(row, 1, m_windowChoices);
    // Group windows can be picked by hand in parallel mode alone; in serial mode the windows
    // belong to the channels.
    m_groupList.m_comboEditing = schema && schema->GroupCircleMode == 0;
    m_channelList.DeleteAllItems();
    m_curSchemaGroup.reset();
    m_curGroup.reset();
    const int id = static_cast<int>(m_groupList.GetItemData(row));
    if (!m_groups.count(id)) return;
    m_curGroup = id;
    if (!schema) return;
    for (const auto& g : schema->Groups) {
        if (g->GroupID == id) {
            m_curSchemaGroup = g;
            break;
        }
    }
    if (!m_curSchemaGroup) return;
    TreeNodeMap nodes;
    // Works on a copied node map; with no tree data the map stays empty and the channels below are
    // listed with the placeholder text.
    if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) cache->CopyAllNodes(nodes);
    for (SCircleSchemaChannel& slot : m_curSchemaGroup->Channels) {
        auto node = nodes.find(slot.ChannelID);
        const int at = m_channelList.GetItemCount();
        if (node == nodes.end()) {
            m_channelList.InsertItem(at, L"没有找到通道名称");
        } else {
            m_channelList.InsertItem(at, Wide(node->second.Name).GetString());
            // Channel rows carry the tree serial, not the ChannelID, which is a string and does
            // not fit in item data. OnFillDrag and SwapChannels turn the serial back into an id
            // through the tree's order index.
            m_channelList.SetItemData(at, static_cast<DWORD_PTR>(node->second.Serial));
        }
        // In serial mode each channel shows its own window, reset to -1 if it exceeds the split.
        // In parallel mode the column mirrors the group: with GroupDisp 3 every channel row reads
        // 3, and the slots' own ChannelDisp values are left alone.
        if (schema->GroupCircleMode == 1) {
            if (slot.ChannelDisp > schema->PaneCount) slot.ChannelDisp = -1;
            m_channelList.SetItemText(at, 1, Number(slot.ChannelDisp).GetString());
        } else {
            m_channelList.SetItemText(at, 1, Number(m_curSchemaGroup->GroupDisp).GetString());
        }
    }
    if (schema->GroupCircleMode == 1)
        m_channelList.SetIncreaseColumn(1, schema->PaneCount, m_channelRepeat.GetCheck() == BST_CHECKED);
    else
        m_channelList.DisableIncreaseColumn(1);
}

// ---- cell edits ----

LRESULT CCircleSchemaDlg::OnEditCommit(WPARAM wParam, LPARAM lParam) {
    if (wParam != IDC_SC_SCHEMA_LIST) return 0;
    // The cell is packed as row * 100 + column, so 302 means row 3, column 2. This works as long
    // as a list has fewer than 100 columns.
    const int row = static_cast<int>(lParam / 100), col = static_cast<int>(lParam % 100);
    if (row < 0 || row >= m_schemaList.GetItemCount()) return 0;
    auto found = m_schemas.find(static_cast<int>(m_schemaList.GetItemData(row)));
    if (found == m_schemas.end()) return 0;
    SCircleSchema& schema = *found->second;
    const CStringW text = m_schemaList.GetItemText(row, col);
    if (col == 0) {
        const std::string name = Ansi(text);
        // The list already displays the typed text when this runs, so a refused name is
        // overwritten with the stored one to keep cell and record equal.
        if (!IsStorableCircleName(name, "SchemaName", "轮巡方案的名称")) {
            CircleMessage(this, L"名称不能含有'@'，也不能太长");
            m_schemaList.SetItemText(row, 0, Wide(schema.SchemaName).GetString());
            return 0;
        }
        schema.SchemaName = name;
    } else if (col == 2) {
        const int seconds = CellTextToInt(text);
        // An interval of 0 or less is refused and the cell restored; 1 second is the smallest
        // accepted value.
        if (seconds < 1) {
            CircleMessage(this, L"间隔时间必须大于0秒");
            m_schemaList.SetItemText(row, 2, Number(schema.TimeInterval).GetString());
            return 0;
        }
        schema.TimeInterval = seconds;
    }
    return 0;
}

LRESULT CCircleSchemaDlg::OnComboCommit(WPARAM wParam, LPARAM lParam) {
    const int row = static_cast<int>(lParam / 100), col = static_cast<int>(lParam % 100);
    if (wParam == IDC_SC_GROUP_LIST) {
        // A window chosen for a group takes effect at once.
        SCircleSchema* schema = CurrentSchema();
        // A group's window is stored only in parallel mode and from column 1, the one column that
        // holds a window.
        if (!schema || schema->GroupCircleMode != 0 || col != 1 || row < 0 || row >= m_groupList.GetItemCount())
            return 0;
        const int id = static_cast<int>(m_groupList.GetItemData(row));
        for (const auto& g : schema->Groups) {
            if (g->GroupID != id) continue;
            g->GroupDisp = CellTextToInt(m_groupList.GetItemText(row, 1));
            break;
        }
        return 0;
    }
    if (wParam != IDC_SC_SCHEMA_LIST) return 0;
    if (SCircleSchema* schema = CurrentSchema()) {
        const CStringW text = m_schemaList.GetItemText(row, col);
        if (col == 1) {
            if (text == kSerial) {
                // Blanks the visible windows to -1; the GroupDisp values in the records are kept.
                for (int i = 0; i < m_groupList.GetItemCount(); ++i) m_groupList.SetItemText(i, 1, L"-1");
                schema->GroupCircleMode = 1;
            } else if (text == kParallel) {
                schema->GroupCircleMode = 0;
            }
        } else if (col == 3) {
            schema->SplitName = Ansi(text);
            for (size_t i = 0; i < m_splits.size(); ++i) {
                // Matches by the displayed text and copies the three numbers that go with it, so
                // the name and the geometry in the record change together.
                if (m_splitNames[i] != text) continue;
                schema->XSplit = m_splits[i].XSplit;
                schema->YSplit = m_splits[i].YSplit;
                schema->PaneCount = m_splits[i].PaneCount;
            }
            // A new split changes the valid window numbers, so the choices must follow the new
            // pane count.
            RebuildWindowChoices(schema->PaneCount);
        }
    }
    m_schemaList.SetFocus();
    if (row >= 0 && row < m_schemaList.GetItemCount()) {
        CRect cell;
        // Aims a click at the edited cell. When it arrives as NM_CLICK, SelectSchema refills the
        // groups for the new mode or split and resets windows that no longer fit.
        m_schemaList.GetSubItemRect(row, col, LVIR_LABEL, cell);
        PostClick(m_schemaList, CPoint(cell.left + 5, cell.top + 5));
    }
    m_nModified = 1;
    return 0;
}

LRESULT CCircleSchemaDlg::OnRowMoved(WPARAM wParam, LPARAM lParam) {
    // The source row is in the low 16 bits and the target row in the high 16 bits: 0x00030001
    // moves row 1 to row 3.
    const int source = static_cast<int>(lParam & 0xFFFF), target = static_cast<int>((lParam >> 16) & 0xFFFF);
    if (wParam == IDC_SC_GROUP_LIST) SwapGroups(source, target);
    if (wParam == IDC_SC_CHANNEL_LIST) SwapChannels(source, target);
    return 0;
}

// After a fill drag has changed several cells, copies the window column back into the records.
// Groups are matched by GroupID and channels through serial and ChannelID; rows that cannot be
// matched are skipped.
LRESULT CCircleSchemaDlg::OnFillDrag(WPARAM wParam, LPARAM) {
    SCircleSchema* schema = CurrentSchema();
    if (!schema) return 0;
    if (wParam == IDC_SC_GROUP_LIST) {
        for (int row = 0; row < m_groupList.GetItemCount(); ++row) {
            const int id = static_cast<int>(m_groupList.GetItemData(row));
            for (const auto& g : schema->Groups) {
                if (g->GroupID != id) continue;
                g->GroupDisp = CellTextToInt(m_groupList.GetItemText(row, 1));
                break;
            }
        }
    } else if (wParam == IDC_SC_CHANNEL_LIST && m_curSchemaGroup) {
        TreeOrderIndex order;
        if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) cache->CopyNodeIndexA(order);
        for (int row = 0; row < m_channelList.GetItemCount(); ++row) {
            auto node = order.find(static_cast<unsigned int>(m_channelList.GetItemData(row)));
            if (node == order.end()) continue;
            for (SCircleSchemaChannel& slot : m_curSchemaGroup->Channels) {
                if (slot.ChannelID != node->second) continue;
                slot.ChannelDisp = CellTextToInt(m_channelList.GetItemText(row, 1));
                break;
            }
        }
    }
    return 0;
}

// ---- schemes ----

void CCircleSchemaDlg::OnAddSchema() {
    const int row = m_schemaList.InsertItem(m_schemaList.GetItemCount(), kNewSchema);
    m_schemaList.SetItemText(row, 1, kParallel);
    m_schemaList.SetItemText(row, 2, L"30");
    m_schemaList.SetItemText(row, 3, L"16分屏");
    auto schema = std::make_shared<SCircleSchema>();
    schema->GroupCircleMode = 0;
    schema->SchemaName = Ansi(kNewSchema);
    schema->GroupNum = 0;
    schema->TimeInterval = 30;
    // The split values repeat the 16-pane entry of m_splits and the texts put in the row above;
    // keep all three in step when changing the default.
    schema->SplitName = Ansi(L"16分屏");
    schema->XSplit = 0;
    schema->YSplit = 16;
    schema->PaneCount = 16;
    // Takes the lowest free id: with 1, 2 and 4 in use the new scheme gets 3. Deletion frees an
    // id, so ids can be reused.
    int id = 1;
    while (m_usedSchemaIds.count(id)) ++id;
    m_usedSchemaIds.insert(id);
    schema->SchemaID = id;
    m_schemaList.SetItemData(row, static_cast<DWORD_PTR>(id));
    m_schemas[id] = schema;
    m_schemaList.SetFocus();
    CRect cell;
    m_schemaList.GetSubItemRect(row, 0, LVIR_LABEL, cell);
    const CPoint at(cell.left + 5, cell.top + 5);
    PostClick(m_schemaList, at);
    PostClick(m_schemaList, at);
    m_nModified = 1;
}

void CCircleSchemaDlg::OnDeleteSchema() {
    const int row = FirstSelectedRow(m_schemaList);
    if (row < 0) {
        CircleMessage(this, L"请选择要删除的方案");
        return;
    }
    if (CircleMessage(this, L"确定删除当前轮巡方案?", MB_OKCANCEL) != IDOK) return;
    // Read the id before DeleteItem, because the item data disappears with the row.
    const int id = static_cast<int>(m_schemaList.GetItemData(row));
    m_schemas.erase(id);
    m_usedSchemaIds.erase(id);
    m_schemaList.DeleteItem(row);
    m_groupList.DeleteAllItems();
    m_channelList.DeleteAllItems();
    m_curSchema.reset();
    // The shared pointer would otherwise keep a group of the deleted scheme alive as the current
    // one.
    m_curSchemaGroup.reset();
    m_nModified = 1;
}

void CCircleSchemaDlg::OnPickGroups() {
    if (FirstSelectedRow(m_schemaList) < 0) {
        CircleMessage(this, L"请选择一个方案");
        return;
    }
    SCircleSchema* schema = CurrentSchema();
    if (!schema) return;
    CCircleSchemaGroupSelectDlg picker(this);
    picker.SetSchemaInfo(schema, m_groups);
    if (ZV_Common_Ui::RunLibraryModal(picker) == IDOK) {
        // Applies the difference between the ticked groups and those shown. With 1 and 2 shown and
        // 2 and 3 ticked, group 3 is added, group 1 is removed and group 2 keeps its windows and
        // channel order.
        const std::set<int>& picked = picker.m_result;
        for (int g : picked) {
            if (m_shownGroupIds.count(g)) continue;
            auto group = m_groups.find(g);
            if (group == m_groups.end()) continue;
            auto added = std::make_shared<SCircleSchemaGroup>();
            added->GroupID = g;
            const auto& ids = group->second->ChannelIDs;
            const size_t count = std::min(ids.size(), static_cast<size_t>(std::max(group->second->ChannelCount, 0)));
            // New slots copy the group's channels in order, with -1 as their window. The count is
            // limited by both ChannelCount and the size of the id vector, so a wrong count cannot
            // read past the end.
            for (size_t i = 0; i < count; ++i) added->Channels.push_back(SCircleSchemaChannel{ids[i], -1});
            schema->Groups.push_back(added);
            // GroupNum has to move with the vector, since readers stop at the smaller of the two.
            ++schema->GroupNum;
        }
        for (int g : m_shownGroupIds) {
            if (picked.count(g)) continue;
            auto it = std::find_if(schema->Groups.begin(), schema->Groups.end(),
                                   [g](const auto& sg) { return sg->GroupID == g; });
            if (it == schema->Groups.end()) continue;
            // Lets go of the current group if it is the one being removed, so that channel edits
            // cannot go to a record outside the scheme.
            if (*it == m_curSchemaGroup) m_curSchemaGroup.reset();
            schema->Groups.erase(it);
            --schema->GroupNum;
        }
    }
    ClickRow(m_schemaList, FirstSelectedRow(m_schemaList));
    m_nModified = 1;
}

void CCircleSchemaDlg::OnRemoveSchemaGroup() {
    const int row = FirstSelectedRow(m_groupList);
    if (row < 0) {
        CircleMessage(this, L"请选择要删除的分组", MB_OK, L"轮巡分组");
        return;
    }
    const int id = static_cast<int>(m_groupList.GetItemData(row));
    // The row goes first, but the id was taken from it beforehand and is all that is needed to
    // find the record.
    m_groupList.DeleteItem(row);
    if (SCircleSchema* schema = CurrentSchema()) {
        auto it = std::find_if(schema->Groups.begin(), schema->Groups.end(),
                               [id](const auto& sg) { return sg->GroupID == id; });
        if (it != schema->Groups.end()) {
            schema->Groups.erase(it);
            --schema->GroupNum;
        }
    }
    m_shownGroupIds.erase(id);
    m_curSchemaGroup.reset();
    m_channelList.DeleteAllItems();
    m_nModified = 1;
}

// ---- moves ----

void CCircleSchemaDlg::SwapGroups(int a, int b) {
    // A value of -1 means that no row was selected and earns a message; other out-of-range rows
    // are ignored silently by the check below.
    if (a == -1 || b == -1) {
        CircleMessage(this, L"请选中要移动的分组");
        return;
    }
    const int rows = m_groupList.GetItemCount();
    SCircleSchema* schema = CurrentSchema();
    if (a < 0 || b < 0 || a >= rows || b >= rows || !schema) return;
    const int ida = static_cast<int>(m_groupList.GetItemData(a)), idb = static_cast<int>(m_groupList.GetItemData(b));
    if (!m_groups.count(ida) || !m_groups.count(idb)) return;
    auto& groups = schema->Groups;
    auto ga = std::find_if(groups.begin(), groups.end(), [ida](const auto& g) { return g->GroupID == ida; });
    auto gb = std::find_if(groups.begin(), groups.end(), [idb](const auto& g) { return g->GroupID == idb; });
    if (ga == groups.end() || gb == groups.end()) return;
    // Swaps by GroupID position, not by row. With groups 5, 9, 7 and 9 missing from m_groups, rows
    // 0 and 1 are 5 and 7; swapping them gives 7, 9, 5. The list rows are exchanged only after the
    // records, so a failed lookup leaves both unchanged.
    std::iter_swap(ga, gb);
    SwapListRows(m_groupList, a, b, 2);
}

void CCircleSchemaDlg::SwapChannels(int a, int b) {
    if (a == -1 || b == -1) {
        CircleMessage(this, L"请选中要移动的通道");
        return;
    }
    const int rows = m_channelList.GetItemCount();
    SCircleSchema* schema = CurrentSchema();
    if (a < 0 || b < 0 || a >= rows || b >= rows || !schema || !m_curSchemaGroup) return;
    // The rows hold serials, so both are first turned into ChannelIDs and then searched among the
    // group's slots. If either step fails nothing moves.
    TreeOrderIndex order;
    if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) cache->CopyNodeIndexA(order);
    auto na = order.find(static_cast<unsigned int>(m_channelList.GetItemData(a)));
    auto nb = order.find(static_cast<unsigned int>(m_channelList.GetItemData(b)));
    if (na == order.end() || nb == order.end()) return;
    auto& slots = m_curSchemaGroup->Channels;
    auto sa = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.ChannelID == na->second; });
    auto sb = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.ChannelID == nb->second; });
    if (sa == slots.end() || sb == slots.end()) return;
    // Whole slots are swapped, so each channel takes its window along.
    std::iter_swap(sa, sb);
    SwapListRows(m_channelList, a, b, 2);
}

void CCircleSchemaDlg::OnGroupUp() {
    int a, b;
    if (MoveRows(m_groupList, true, &a, &b)) SwapGroups(a, b);
}
void CCircleSchemaDlg::OnGroupDown() {
    int a, b;
    if (MoveRows(m_groupList, false, &a, &b)) SwapGroups(a, b);
}
void CCircleSchemaDlg::OnChannelUp() {
    int a, b;
    if (MoveRows(m_channelList, true, &a, &b)) SwapChannels(a, b);
}
void CCircleSchemaDlg::OnChannelDown() {
    int a, b;
    if (MoveRows(m_channelList, false, &a, &b)) SwapChannels(a, b);
}

// ---- the group editor ----

void CCircleSchemaDlg::ReloadSchemas() {
    // Replaces the working schemes with the stored ones, dropping unsaved edits. Pointers from
    // CurrentSchema are invalid afterwards.
    m_pData->LoadSchemaData();
    m_schemas = m_pData->GetSchemaTable();
}

void CCircleSchemaDlg::OnOpenGroupEditor() {
    // Pending scheme edits are settled before the group editor opens: OK saves them and any other
    // answer reloads the stored schemes.
    if (m_nModified) {
        if (CircleMessage(this, kChanged, MB_OKCANCEL) == IDOK)
            m_pData->SaveSchemaData(m_schemas);
        else
            ReloadSchemas();
        m_nModified = 0;
    }
    CCircleGroup editor(this);
    // The editor gets a pointer to m_groups, not a copy, so its changes appear in this dialog's
    // table directly.
    editor.SetGroupTable(&m_groups);
    ShowWindow(SW_HIDE);
    if (ZV_Common_Ui::RunLibraryModal(editor) == IDOK) {
        m_pData->SaveGroupData(m_groups);
        // Schemes refer to groups by id and hold their own channel slots, so both must be brought
        // in line once groups have changed. The result stays in memory until the next scheme save.
        Reconcile();
    }
    m_nModified = 0;
    ShowWindow(SW_SHOWNORMAL);
}

// Brings each scheme in line with the group table: vanished groups are dropped, new channels are
// appended with window -1 and vanished channels removed. Kept slots retain their order and
// windows: if a group now has A, B, C and the scheme had B, D, the result is B, A, C.
void CCircleSchemaDlg::Reconcile() {
    for (auto& [id, schema] : m_schemas) {
        auto& groups = schema->Groups;
        const auto gone = std::remove_if(groups.begin(), groups.end(),
                                         [this](const auto& g) { return !m_groups.count(g->GroupID); });
        // The count must be taken before the erase, while the range from gone to the end still
        // exists; one vanished group out of four takes GroupNum from 4 to 3.
        schema->GroupNum -= static_cast<int>(std::distance(gone, groups.end()));
        groups.erase(gone, groups.end());
        for (auto& g : groups) {
            // Indexing is fine only because vanished groups were erased above; for an unknown id,
            // operator[] would insert an empty entry.
            const auto& ids = m_groups[g->GroupID]->ChannelIDs;
            for (const std::string& channel : ids) {
                const bool has = std::any_of(g->Channels.begin(), g->Channels.end(),
                                             [&](const auto& s) { return s.ChannelID == channel; });
                if (!has) g->Channels.push_back(SCircleSchemaChannel{channel, -1});
            }
            g->Channels.erase(std::remove_if(g->Channels.begin(), g->Channels.end(),
                                             [&](const auto& s) {
                                                 return std::find(ids.begin(), ids.end(), s.ChannelID) == ids.end();
                                             }),
                              g->Channels.end());
        }
    }
}

// ---- closing ----

void CCircleSchemaDlg::OnConfirm() {
    // The dialog stays open when the save is refused, so the user can correct the schemes and try
    // again.
    if (m_pData->SaveSchemaData(m_schemas) != CIRCLE_SAVE_OK) return;
    EndDialog(IDOK);
}

void CCircleSchemaDlg::OnDiscard() {
    // Needed because OnDestroy saves whatever m_schemas holds; without the reload, cancelling
    // would still write the edits.
    ReloadSchemas();
    EndDialog(IDCANCEL);
}

void CCircleSchemaDlg::OnClose() {
    // Asks only when the modified mark is set. Any answer other than OK reloads the schemes, so
    // the save in OnDestroy writes the stored state back.
    if (m_nModified) {
        if (CircleMessage(this, kChanged, MB_OKCANCEL) == IDOK)
            m_pData->SaveSchemaData(m_schemas);
        else
            ReloadSchemas();
    }
    m_nModified = 0;
    CBaseDlg::OnClose();
}

void CCircleSchemaDlg::OnDestroy() {
    CBaseDlg::OnDestroy();
    // Runs for each way of closing, after the handlers above have either kept or reloaded the
    // schemes. After OnConfirm it writes the same schemes a second time.
    m_pData->SaveSchemaData(m_schemas);
    m_pData->SaveGroupData(m_groups);
}

}  // namespace ZV_Live_Moudle
