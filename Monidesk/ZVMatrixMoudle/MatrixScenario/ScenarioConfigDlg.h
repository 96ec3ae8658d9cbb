#pragma once
// CScenarioConfigDlg: the editor of one TV-wall scenario plan ("预案配置"). Left the device tree,
// right the wall's screen map and below it the cameras of the selected screen. Cameras are dragged
// from the tree onto a screen (a device or area brings every video channel below it) or double
// clicked onto the selected screen; the list moves them between screens and deletes them. OK
// validates the plan, saves it on the platform and only then reports it to the manager.
// Modeless, made and destroyed by the scenario manager on the GUI thread.
#include <map>
#include <string>
#include <vector>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVMatrixMoudle/MatrixScenario/MatrixScenarioMgt.h"
#include "ZVMatrixMoudle/MatrixScenario/ScenarioSplitGrid.h"
#include "common_ui/JyListCtrl.h"
#include "common_ui/TreeCtrlExt.h"

// One camera of the plan.
struct ScenarioCamera {
    int device = 0;
    int channel = 0;
    int reserved1 = 0;
    std::string nodeId;
    int reserved2 = 0;
    int channelId = 0;  // what the plan stores per screen
    int screenId = 0;
};

// A camera collected from the tree: its node id and channel id.
struct ScenarioDropCamera {
    std::string nodeId;
    int channelId = 0;
};

class CScenarioConfigDlg : public CDialog {
public:
    enum { IDD = 1015 };
    enum {
        IDC_NAME = 1001,
        IDC_HOURS = 1002,
        IDC_MINUTES = 1003,
        IDC_POLL = 1004,
        IDC_DELETE_CAMERA = 1007,
        IDC_CAMERA_LIST = 1010,
        IDC_TIMED = 1011,
        IDC_START_DATE = 1013,
        IDC_START_TIME = 1014,
        IDC_SHOW_ALL = 1016,
        IDC_DEVICE_TREE = 1043,
        IDC_COUNT_LABEL = 1047,
        IDC_SCREEN_MAP = 1048,
        ID_SPLIT_1 = 32829,
        ID_SPLIT_4 = 32830,
    };

    CScenarioConfigDlg();
    ~CScenarioConfigDlg() override;

    // Stores the parameters and parses the split text into the screen records.
    void SetScenarioParam(int mode, int wallId, int scenarioId, const std::string& split,
                          const std::string& channels);
    BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr) override;
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnOK() override { OnBnClickedOk(); }
    void OnCancel() override { OnBnClickedCancel(); }

    void OnBnClickedOk();
    void OnBnClickedCancel();

    // Cameras.
    void AddCamerasToScreen(const std::vector<ScenarioDropCamera>& cameras, int screenId);
    // A double click on a tree item: one video channel onto the selected screen.
    void AddTreeChannel(HTREEITEM item);
    // Every video channel of the item and the items below it.
    void CollectChannels(HTREEITEM item, std::vector<ScenarioDropCamera>& out);
    void ShowScreenCameras(int screenId);
    void ShowAllCameras();
    void DeleteCameras();
    void MoveCameraToScreen(int row, const wchar_t* text);
    void LoadPlanCameras(const ScenarioPlan& plan);
    bool ScreenHasCameras(int screenId) const;
    // The item of a node in the tree (null when not shown).
    HTREEITEM TreeItemOf(const std::string& nodeId) const;

    // The plan being edited; in modify mode a copy of the stored plan (set before Create).
    ScenarioPlan m_plan;
    ScenarioResultCallBack m_pfnResult = nullptr;
    void* m_pResultUser = nullptr;
    bool m_bSelfDelete = false;  // set by the manager once the editor is done with

    // State the tests read.
    std::vector<ScenarioScreenRecord> m_screens;
    ScenarioCellList m_cells;
    std::map<int, ScenarioCamera> m_cameras;  // key 1, 2, ... in the order of addition
    int m_nSelectedScreen = 1;
    int m_nMode = 0;
    int m_nWallId = 0;
    int m_nScenarioId = 0;
    bool m_bShowAll = false;
    bool m_bRenumber = false;
    CTreeCtrlExt m_tree;
    CJyListCtrl m_list;
    CDateTimeCtrl m_startDate;
    CDateTimeCtrl m_startTime;

protected:
    void PostNcDestroy() override;

private:
    void BuildDeviceTree();
    void InsertTreeItem(const std::string& nodeId, const std::string& parentId);
    void InsertChildren(const std::string& parentId);
    void LoadPlan();
    void FillControls();
    void EnableTimedControls(bool enable);
    void OnTimedClicked();
    void Paint();
    void OnLButtonDown(CPoint point);
    void OnLButtonUp(CPoint point);
    void OnMouseMove(CPoint point);
    void OnRButtonDown(CPoint point);
    void OnBeginDrag(const NMTREEVIEWW* info);
    void OnTreeDblClk();
    void Renumber();
    void AddRow(int key, const ScenarioCamera& camera);
    void UpdateCountLabel();
    int ScreenCameraCount(int screenId) const;
    int NextKey() const;
    RECT MapArea() const;
    void Warn(const wchar_t* text);

    std::string m_strSplit;
    std::string m_strChannels;
    std::wstring m_strName;
    int m_nHours = 0, m_nMinutes = 15, m_nPoll = 20;
    BOOL m_bTimed = FALSE;
    bool m_bFirstPaint = true;
    int m_nMenuScreen = 0;

    // The device tree's copies.
    TreeNodeMap m_nodes;
    TreeChildIndex m_children;
    TreeOrderIndex m_order;
    TreeChannelIndex m_channels;
    std::map<std::string, HTREEITEM> m_treeItems;  // node id -> item
    std::map<HTREEITEM, std::string> m_itemNodes;  // item -> node id

    // Drag from the tree.
    HTREEITEM m_hDragItem = nullptr;
    bool m_bDragging = false;
    CImageList* m_pDragImage = nullptr;
    CImageList m_treeImages;
    CImageList m_stateImages;
};

// Registers the editor's dialog template with the module (once).
void RegisterScenarioTemplate();
