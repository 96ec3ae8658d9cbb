#pragma once
// CRecordToolBar: the translucent strip of image buttons over the video of a platform playback.
// Its buttons post requests to the pane (capture, picture ratio, digital zoom, AR), notify the
// host through the pane (slice, download, alarm push), switch the sound of the pane's stream and
// start or stop the burst capture. Layered, constant alpha 140; the layout is the live bar's.
#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "common_ui/ButtonStripBar.h"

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

class CRecordToolBar : public ZV_Common_Ui::CButtonStripBar, public IReplayToolBar {
public:
    explicit CRecordToolBar(CRecordPlaySubDlg* pane);
    ~CRecordToolBar() override;

    // CreateBar makes the bar from template 1039 as a child of its pane.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // ---- IReplayToolBar ----
    int Kind() const override { return 1; }
    void Post(UINT message) override;
    bool BurstCaptureRunning() const override { return burstOn; }
    void ClearZoomAndAR() override {
        zoomOn = false;
        arOn = false;
    }
    void ClearAR() override { arOn = false; }

    void Layout() override;
    void OnButton(UINT id) override;

    CRecordPlaySubDlg* pane;
    bool zoomOn = false;
    bool arOn = false;
    bool burstOn = false;
    bool ratioOn = false;
    bool soundOn = false;

private:
    void PostToPane(UINT message, LPARAM lParam);
    void ToggleSound();
};

}  // namespace ZV_Record_Moudle
