/*
 * Shows a private copy of the organisation nodes as a tree with check boxes and turns the ticks
 * into a list of channel ids. Nodes and tree items are linked both ways: a node's TreeItem slot
 * holds its item handle, and the item's data holds the node's Serial, which m_order maps back to
 * the node id. OnInitDialog builds the tree from the top down and posts a message that ticks the
 * ids in m_channels; OnConfirm rebuilds m_channels from the ticks, while cancelling leaves it as
 * the caller set it.
 */
#include "ZVLiveMoudle/CircleGroup/CircleChannelSelectDlg.h"

#include "ZVAfxGdi.h"
#include "MonideskBase/ClientTrace.h"
#include "ZVWin32CodePage.h"
#include "common_ui/UiResource.h"
#include "common_ui/WndMessages.h"

namespace ZV_Live_Moudle {

BEGIN_MESSAGE_MAP(CCircleChannelSelectDlg, CBaseDlg)
ON_BN_CLICKED(IDC_CS_OK, &CCircleChannelSelectDlg::OnConfirm)
ON_BN_CLICKED(IDC_CS_CANCEL, &CCircleChannelSelectDlg::OnCancelButton)
ON_MESSAGE(WM_ZV_CIRCLE_CHECK_CHANNELS, &CCircleChannelSelectDlg::OnCheckChannels)
END_MESSAGE_MAP()

CCircleChannelSelectDlg::CCircleChannelSelectDlg(CWnd* pParent) : CBaseDlg(IDD_CIRCLE_CHANNEL_SELECT, pParent) {
    m_bToolTip = false;
    SetPlaces({{IDC_CS_TREE, 11, 24, 359, 466}, {IDC_CS_OK, 165, 495, 100, 25}, {IDC_CS_CANCEL, 270, 495, 100, 25}});
}

CCircleChannelSelectDlg::~CCircleChannelSelectDlg() {
    // A tree control does not destroy the image lists it is given, so the dialog owns them and
    // keeps them for as long as the window may draw with them.
    delete m_pImages;
    delete m_pStateImages;
}

void CCircleChannelSelectDlg::DoDataExchange(CDataExchange* pDX) {
    CBaseDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CS_TREE, m_tree);
}

BOOL CCircleChannelSelectDlg::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_tree; the tree cannot be used before it.
    CBaseDlg::OnInitDialog();
    if (CTreeDataHolder* cache = CTreeDataMgt::GetInstance()) {
        cache->CopyAllNodes(m_nodes);
        cache->CopyNodeIndexB(m_children);
        cache->CopyNodeIndexA(m_order);
    }
    using namespace ZV_Common_Ui;
    m_pImages = new CImageList;
    m_pImages->Create(16, 16, ILC_COLOR32 | ILC_MASK, 12, 2);
    // The order of these ids fixes the picture numbers InsertTreeItem uses: 0 for a domain, 1 and
    // 2 for a facade channel offline and online, 3 and 4 for other channels, 5 for inputs and the
    // rest.
    for (UINT id : {IDI_TREE_DOMAIN, IDI_TREE_FACADE_OFFLINE, IDI_TREE_FACADE_ONLINE, IDI_TREE_CHANNEL_OFFLINE,
                    IDI_TREE_CHANNEL_ONLINE, IDI_TREE_OTHER_CHANNEL}) {
        if (HICON icon = LoadUiIcon(id)) m_pImages->Add(icon);
    }
    m_pImages->SetBkColor(m_tree.GetBkColor());
    m_tree.SetImageList(m_pImages, TVSIL_NORMAL);
    m_pStateImages = new CImageList;
    CBitmap strip;
    if (strip.Attach(LoadUiBitmap(IDB_TREE_CHECKS)) && m_pStateImages->Create(13, 13, ILC_COLOR32 | ILC_MASK, 4, 0)) {
        m_pStateImages->Add(&strip, RGB(255, 255, 255));
        m_tree.SetImageList(m_pStateImages, TVSIL_STATE);
    }

    auto top = m_children.find(TREE_ROOT_PARENT);
    if (top != m_children.end()) {
        // One entry filed under the root parent becomes the top of the tree; everything else shown
        // is reached from it.
        const std::string topId = top->second;
        InsertTreeItem(topId, TREE_ROOT_PARENT, kTreeSlot);
        AddChildren(topId);
    }
    if (HTREEITEM root = m_tree.GetRootItem()) m_tree.Expand(root, TVE_EXPAND);

    SizeAndCentre(380, 533);
    PostMessage(WM_ZV_CIRCLE_CHECK_CHANNELS, 0, 0);
    return TRUE;
}

void CCircleChannelSelectDlg::AddChildren(const std::string& parentId) {
    auto range = m_children.equal_range(parentId);
    for (auto it = range.first; it != range.second; ++it) {
        const std::string child = it->second;
        // A node met a second time is not entered again: an index that files a node under its own
        // descendant would otherwise never end.
        auto node = m_nodes.find(child);
        if (node == m_nodes.end() || node->second.TreeItem[kTreeSlot]) continue;
        // The parent goes in before its children because InsertTreeItem reads the parent's item
        // handle from the node copy.
        InsertTreeItem(child, parentId, kTreeSlot);
        AddChildren(child);
    }
}

void CCircleChannelSelectDlg::InsertTreeItem(const std::string& nodeId, const std::string& parentId, int slot) {
    if (slot < 0 || slot >= static_cast<int>(std::size(STreeNodeInfo{}.TreeItem))) return;
    auto found = m_nodes.find(nodeId);
    if (found == m_nodes.end()) return;
    STreeNodeInfo& node = found->second;
    auto parent = m_nodes.find(parentId);
    const bool parentKnown = parent != m_nodes.end();
    // The picture number doubles as the accept flag. It stays -1 when the parent is not in the
    // copy, and the node is then left out; only a domain may also hang directly under the root
    // parent.
    int image = -1;
    switch (node.NodeType) {
        case TREE_NODE_DOMAIN:
            if (parentId == TREE_ROOT_PARENT || parentKnown) image = 0;
            break;
        case TREE_NODE_DEVICE:
            if (parentKnown) image = node.Online ? 8 : 9;
            break;
        case TREE_NODE_CHANNEL:
            if (parentKnown) {
                if (node.Facade == 1)
                    image = node.Online ? 2 : 1;
                else
                    image = node.Facade == 0 && node.Online ? 4 : 3;
            }
            break;
        case TREE_NODE_INPUT:
        case TREE_NODE_OTHER:
            if (parentKnown) image = 5;
            break;
        default:
            CLIENT_TRACE(1, ZV_A("机构树结点类型错误"));
            return;
    }
    if (image < 0) return;
    // A known parent that has no item of its own leaves the new item at the top level.
    HTREEITEM parentItem = TVI_ROOT;
    if (parentKnown && parent->second.TreeItem[slot])
        parentItem = reinterpret_cast<HTREEITEM>(parent->second.TreeItem[slot]);
    // State image 0 means no box at all, so a new item starts at state 1, unticked.
    HTREEITEM item = m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE,
                                       Wide(node.Name).GetString(), image, image, INDEXTOSTATEIMAGEMASK(1),
                                       TVIS_STATEIMAGEMASK, static_cast<LPARAM>(node.Serial), parentItem, TVI_LAST);
    node.TreeItem[slot] = reinterpret_cast<intptr_t>(item);
}

LRESULT CCircleChannelSelectDlg::OnCheckChannels(WPARAM, LPARAM) {
    for (const std::string& id : m_channels) {
        auto found = m_nodes.find(id);
        // Ids without a tree item are passed over. As OnConfirm collects from the tree alone, such
        // an id is gone from m_channels after a confirm.
        if (found == m_nodes.end() || !found->second.TreeItem[kTreeSlot]) continue;
        HTREEITEM item = reinterpret_cast<HTREEITEM>(found->second.TreeItem[kTreeSlot]);
        m_tree.SetCheckState(CTreeCtrlExt::kChecked, item);
    }
    return 0;
}

void CCircleChannelSelectDlg::Collect(HTREEITEM item) {
    for (; item; item = m_tree.GetNextSiblingItem(item)) {
        // Children are visited whether or not their parent is ticked, and each item comes before
        // its children, which gives the tree order. Ticked domains and devices add nothing
        // themselves; only channel nodes are collected.
        if (m_tree.GetCheckState(item) > CTreeCtrlExt::kUnchecked) {
            auto serial = m_order.find(static_cast<unsigned int>(m_tree.GetItemData(item)));
            if (serial != m_order.end()) {
                auto node = m_nodes.find(serial->second);
                if (node != m_nodes.end() && node->second.NodeType == TREE_NODE_CHANNEL)
                    m_channels.push_back(node->first);
            }
        }
        Collect(m_tree.GetChildItem(item));
    }
}

void CCircleChannelSelectDlg::OnConfirm() {
    m_nConfirmed = 1;
    // Collect appends, so the preset ids have to be cleared first.
    m_channels.clear();
    Collect(m_tree.GetRootItem());
    EndDialog(IDOK);
}

void CCircleChannelSelectDlg::OnCancelButton() {
    EndDialog(IDCANCEL);
}

}  // namespace ZV_Live_Moudle
