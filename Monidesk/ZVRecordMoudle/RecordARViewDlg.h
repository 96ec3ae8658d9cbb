#pragma once
// CRecordARViewDlg: the AR overlay of a playback pane: the labels, banners and heading dial that
// come with recorded video. A viewer only: no PTZ disc, wheel, menu, selection or hiding.
#include <vector>

#include "ZVLiveMoudle/ARLabel/ARBaseViewDlg.h"
#include "MonideskBase/LockObject.h"

namespace ZV_Record_Moudle {

class CRecordPlaySubDlg;

class CRecordARViewDlg : public ZV_Common_Ui::CARBaseViewDlg {
    DECLARE_DYNAMIC(CRecordARViewDlg)
public:
    explicit CRecordARViewDlg(CRecordPlaySubDlg* pane);
    ~CRecordARViewDlg() override;
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Empties the items and puts the four fixed ones back (also when AR goes off).
    void InitLabelImage();
    // SDK threads, under the pane's AR lock.
    void SetARLabel(const void* labels, int count);
    void SetARParam(const char* param);
    void ArrangeLabels();
    std::vector<ZV_Live_Moudle::SARLabelItem> Items();

    std::vector<ZV_Live_Moudle::SARLabelItem> m_items;
    CLockObject m_itemLock;
    bool m_bInitialised = false;
    CRecordPlaySubDlg* m_pPane = nullptr;
    CWnd* m_pContainer = nullptr;
};

// The pane's overlay, made hidden the first time AR is turned on (the pane owns it); null when
// it cannot be made.
CRecordARViewDlg* EnableRecordAR(CRecordPlaySubDlg* pane);
// AR off: the labels go, the window stays.
void DisableRecordAR(CRecordPlaySubDlg* pane);
CRecordARViewDlg* RecordAROverlay(CRecordPlaySubDlg* pane);

}  // namespace ZV_Record_Moudle
