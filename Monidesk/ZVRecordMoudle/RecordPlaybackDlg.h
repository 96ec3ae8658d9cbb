#pragma once
// CRecordPlaybackDlg: the record window as the window registry sees it. This build has no
// playback view yet: the window shows its split of empty panes and nothing plays in them.
#include "MonideskError.h"
#include "ZVLiveMoudle/RealPlayDlg.h"

class CRecordPlaybackDlg : public ZV_Common_Ui::CVideoPlayBaseDlg {
public:
    CRecordPlaybackDlg() = default;
    ~CRecordPlaybackDlg() override = default;

    void CreateSubDlg(int count) override { ZV_Live_Moudle::CreateEmptyPanes(this, count, true); }
    bool IsSubDlgReady(int count) override { return ZV_Live_Moudle::EmptyPanesReady(this, count); }
    BOOL OnInitDialog() override;

    // 0; 20014 when maxPanes exceeds 16 or split exceeds maxPanes; -1 when the window cannot be made.
    virtual int InitReplayWnd(HWND parent, int split, int maxPanes);
    virtual int CloseAllReplayVideo() { return 0; }
    virtual int SetOcxParam(const char* json) {
        (void)json;
        return 0;
    }
    virtual int CaptureAll() { return 0; }
    virtual int RefreshWnd() { return 0; }
    virtual int HideARWnd() { return 0; }
    virtual int SetReplayWindowStyle(int style) {
        (void)style;
        return 0;
    }
};

// The record query and download manager: this build keeps no downloads of its own.
class CRecordDownloadMgt {
public:
    static CRecordDownloadMgt* GetInstance();
    void CleanUp() {}
};
