#pragma once
// CRealPlayARViewDlg: the AR overlay of a live pane. Shows the labels the SDK reports for the
// picture, the position and orientation banners, the heading needle and a PTZ disc; the disc and
// the wheel move the camera, a click on a label box edits it, and the context menu changes,
// deletes or opens a label's linked video.
#include <vector>

#include "ZVLiveMoudle/ARLabel/ARBaseViewDlg.h"
#include "ZVLiveMoudle/LiveMonitor/LivePaneAttachments.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlayStatic.h"
#include "MonideskBase/LockObject.h"

namespace ZV_Live_Moudle {

class CRealPlaySubDlg;

// The overlay's own commands; adding, querying and cancelling are the surface's (RealPlayStatic.h).
enum ARMenuCommand : UINT {
    ID_AR_CHANGE_LABEL = 32924,
    ID_AR_DELETE_LABEL = 32925,
    ID_AR_LINKED_VIDEO = 32816,
    ID_AR_ADD_POINT = ID_ADD_POINT_LABEL,
    ID_AR_ADD_VECTOR = ID_ADD_VECTOR_LABEL,
    ID_AR_ADD_REGION = ID_ADD_REGION_LABEL,
    ID_AR_QUERY = ID_QUERY_LABEL,
    ID_AR_CANCEL_ADD = ID_CANCEL_LABEL,
};
// Device type whose labels are read-only to this client.
constexpr int kARReadOnlyDeviceType = 0x3100;
constexpr int kPtzWheelAway = 3;
constexpr int kPtzWheelTowards = 4;

// One region of the PTZ disc: client rectangle for a client height, command, pressed picture.
struct PtzDiscRegion {
    RECT rect;
    int command;
    UINT image;
};
// The first region that holds the point, false when none.
bool HitPtzDisc(int clientHeight, POINT p, PtzDiscRegion* out);
// The wheel's command: away from the user zooms in, towards zooms out; 0 for no turn.
int WheelCommand(short delta);
// The context menu (one popup) and the states a right click gives its items.
HMENU CreateARContextMenu();
void UpdateARMenuStates(HMENU popup, int deviceType, bool labelHit, int arAbility);

class CRealPlayARViewDlg : public ZV_Common_Ui::CARBaseViewDlg, public ILiveAROverlay {
    DECLARE_DYNAMIC(CRealPlayARViewDlg)
public:
    explicit CRealPlayARViewDlg(CRealPlaySubDlg* pane);
    ~CRealPlayARViewDlg() override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // ILiveAROverlay
    void SetARLabel(const void* labels, int count) override;
    void SetARParam(const char* param) override;
    void ResetLabelItems() override;
    void Place() override;
    void Hide() override;
    void Redraw() override;

    void ArrangeLabels();
    void DrawLabels(int w, int h);
    // For the tests and the fuzz target: a copy of the items.
    std::vector<SARLabelItem> Items();

    HMENU m_hContextMenu = nullptr;
    CWnd* m_pContainer = nullptr;
    CRealPlaySubDlg* m_pPane = nullptr;
    CLockObject m_itemLock;
    bool m_bLabelHit = false;
    int m_nSelectedLabelId = -1;
    bool m_bInitialised = false;
    int m_nPressedCommand = 0;
    std::vector<SARLabelItem> m_items;

private:
    void OnLeftDown(POINT p);
    void OnLeftUp();
    void OnWheel(short delta);
    void OnRightDown(POINT p);
    void ShowContextMenu();
    void OnEditLabel();
    void ChangeLabel();
    void DeleteLabel();
    void OpenLinkedVideo();
    int DeviceType();
    int ARAbility();
    bool PaneAlive();
};

// Makes the live panes' AR overlays (the default factory).
ILiveAROverlay* MakeRealPlayAROverlay(CRealPlaySubDlg* pane);

}  // namespace ZV_Live_Moudle
