#pragma once
// CRealPlayDlg: the live container as the window registry sees it. This build has no live view
// yet: the container shows its split of empty panes, and every video operation answers as a
// window without video would. The operations are virtual so that the live view can fill them in.
#include <string>

#include "MonideskError.h"
#include "base/LockObject.h"
#include "common_ui/VideoPlayBaseDlg.h"
#include "common_ui/VideoPlaySubBaseDlg.h"

namespace ZV_Live_Moudle {

// Dialog templates of the two video windows and of their empty panes.
constexpr UINT IDD_REALPLAY = 131;
constexpr UINT IDD_RECORDPLAY = 180;
constexpr UINT IDD_EMPTY_PANE = 132;
void RegisterVideoWndTemplates();

// A pane without video: its surface is the framework's static control.
class CEmptyPaneDlg : public ZV_Common_Ui::CVideoPlaySubBaseDlg {
public:
    explicit CEmptyPaneDlg(bool replay) : CVideoPlaySubBaseDlg(IDD_EMPTY_PANE), m_bReplay(replay) {}
    void OnPaneHook() override {}
    void CreateVideoStatic() override;
    int IsReplaySubDlg() override { return m_bReplay ? 1 : 0; }

private:
    bool m_bReplay;
};

// Creates panes 1..count of the container and stores them under its pane lock.
void CreateEmptyPanes(ZV_Common_Ui::CVideoPlayBaseDlg* container, int count, bool replay);
bool EmptyPanesReady(ZV_Common_Ui::CVideoPlayBaseDlg* container, int count);

class CRealPlayDlg : public ZV_Common_Ui::CVideoPlayBaseDlg {
public:
    CRealPlayDlg() = default;
    ~CRealPlayDlg() override = default;

    void CreateSubDlg(int count) override { CreateEmptyPanes(this, count, false); }
    bool IsSubDlgReady(int count) override { return EmptyPanesReady(this, count); }
    BOOL OnInitDialog() override;

    // 0; 20006 when split exceeds maxPanes; 20002 when the window cannot be made.
    virtual int InitMonitorWnd(HWND parent, int windowId, int split, int maxPanes);
    // Destroys the window (the panes go with it).
    virtual void DestoryMonitorWnd();
    // No pane holds a stream here: the exception is not handled.
    virtual void DealStreamException(HWND playHandle) { (void)playHandle; }
    // Keeps "ocxID" when the text has it; 0.
    virtual int SetOcxParam(const char* json);
    virtual int CaptureAll() { return 0; }
    virtual int CloseVideo(int index) { return index < 1 || index > m_nMaxPanes ? MD_BAD_SPLIT : 0; }
    virtual int EnableVideoDecode(int enable) {
        (void)enable;
        return 0;
    }
    virtual int RefreshWnd() { return 0; }
    virtual int HideARWnd() { return 0; }
    virtual void ShowPopupWnd() {}
    virtual void SetStaticHideFlag() {}
    virtual int PollingOperateDynamic(const char* json) {
        (void)json;
        return 0;
    }

    int m_nWindowId = 0;
    std::string m_strOcxId;
    int m_nElcMapFlag = 0;
    int m_bSplitFlag = 0;      // reset before a custom split
    DWORD m_dwLastActive = 0;  // tick of the host's last mouse input, under m_activeLock
    CLockObject m_activeLock;
};

}  // namespace ZV_Live_Moudle
