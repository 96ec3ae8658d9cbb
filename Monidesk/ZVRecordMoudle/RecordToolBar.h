#pragma once
// CRecordToolBar: the translucent strip of image buttons over the video of a platform playback.
// Its buttons post requests to the pane (capture, picture ratio, digital zoom, AR), notify the
// host through the pane (slice, download, alarm push), switch the sound of the pane's stream and
// start or stop the burst capture. Layered, constant alpha 140; the layout is the live bar's.
#include <vector>

#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "common_ui/GdipButton.h"
#include "common_ui/VideoToolBar.h"

namespace ZV_Record_Moudle {

constexpr UINT IDD_RECORD_TOOLBAR = 1039;
constexpr BYTE kRecordToolBarAlpha = 140;

enum RecordToolBarButton : UINT {
    IDC_RTB_CAPTURE = 1267,
    IDC_RTB_RATIO = 1268,
    IDC_RTB_ZOOM = 1025,
    IDC_RTB_SLICE = 1021,
    IDC_RTB_DOWNLOAD = 1022,
    IDC_RTB_ALARM_PUSH = 1023,
    IDC_RTB_AR = 1036,
    IDC_RTB_BURST = 1058,
    IDC_RTB_SOUND = 1059,
};

class CRecordToolBar : public ZV_Common_Ui::CVideoToolBar, public IReplayToolBar {
public:
    explicit CRecordToolBar(CRecordPlaySubDlg* pane);
    ~CRecordToolBar() override;

    // Creates the bar from template 1039 as a child of its pane.
    BOOL CreateBar();
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void DoDataExchange(CDataExchange* pDX) override;

    // ---- IReplayToolBar ----
    int Kind() const override { return 1; }
    void Post(UINT message) override;
    bool BurstCaptureRunning() const override { return burstOn; }
    void SetTimeRange(int, int) override {}
    void SetCurrentSeconds(int) override {}
    void ClearZoomAndAR() override {
        zoomOn = false;
        arOn = false;
    }
    void ClearAR() override { arOn = false; }

    // Tooltips, visibility and the placement of the visible buttons.
    void Layout();
    // A button's press, as its click runs it.
    void OnButton(UINT id);
    CImageButton* Button(UINT id);

    std::vector<CWnd*> buttonOrder;
    CRecordPlaySubDlg* pane;
    bool zoomOn = false;
    bool arOn = false;
    bool burstOn = false;
    bool leaveTracked = false;
    bool mouseOver = false;
    bool layoutReady = false;
    bool ratioOn = false;
    bool soundOn = false;

private:
    void PostToPane(UINT message, LPARAM lParam);
    void ToggleSound();
    void OnMouseLeaveBar();

    struct Slot {
        UINT id;
        CImageButton button;
    };
    std::vector<Slot*> m_slots;  // the nine buttons, in layout order
};

}  // namespace ZV_Record_Moudle
