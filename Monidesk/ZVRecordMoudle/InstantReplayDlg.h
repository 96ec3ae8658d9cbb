#pragma once
// CInstantReplayDlg: the popup that plays the client SDK's replay buffer of a live pane (the last
// seconds of its stream), with the tool bar CRecordCtrlToolDlg for play and pause, single steps,
// seeking, picture capture and saving the buffer as a local recording. CInstantStatic is its video
// surface. The live pane reaches it through IInstantReplay. GUI thread, except
// InstantReplayCallBack (the SDK's thread), which only posts and writes the buffer length.
#include <atomic>
#include <string>

#include "ZVAfx.h"
#include "ZVLiveMoudle/LiveMonitor/LivePaneAttachments.h"
#include "common_ui/VideoPlayStatic.h"

namespace ZV_Record_Moudle {

class CRecordCtrlToolDlg;

constexpr UINT IDD_INSTANT_REPLAY = 1169;
constexpr UINT IDC_INSTANT_SURFACE = 90000;
constexpr int kReplayToolBarHeight = 50;

// Operations and controls of ROZediv_SDK_InstantReplayOperator.
enum InstantReplayOperation { REPLAY_OP_PLAY = 0, REPLAY_OP_CTRL = 1, REPLAY_OP_CAPTURE = 2, REPLAY_OP_SAVE = 3 };

// The buffer callback's arithmetic: the frame rate (25 for 0 or below), the length and the second.
struct ReplayProgress {
    int length;
    int second;
    bool atEnd;
};
ReplayProgress ReplayProgressOf(int rate, int current, int total);

// The replay window's video surface; it draws nothing over the video.
class CInstantStatic : public ZV_Common_Ui::CVideoPlayStatic {
public:
    void DrawOverlay(HDC) override {}
};

class CInstantReplayDlg : public CDialog, public ZV_Live_Moudle::IInstantReplay {
public:
    CInstantReplayDlg();
    ~CInstantReplayDlg() override;

    // Makes the hidden popup (template 1169, no parent).
    BOOL CreateReplayWindow();
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnOK() override {}
    void OnCancel() override;

    // 1 when already initialised; else the SDK's result (0: the buffer runs).
    int InitReplay(int seconds, const std::string& nodeId, const std::string& label, HWND playHandle) override;
    // 10013 without a video surface; else the SDK's result (0: playing).
    int PlayReplay() override;
    void UnInitReplay() override;
    bool IsReplaying() override { return m_bPlaying; }
    void Show(bool show) override;
    HWND Window() override { return m_hWnd; }

    CRecordCtrlToolDlg* ToolBar() const { return m_pToolBar; }
    CInstantStatic* Surface() const { return m_pSurface; }
    int Length() const { return m_nLength.load(); }
    void Layout();

    // SDK thread: kind 1 progress (value frame rate, current and total frames), kind 4 clip saved.
    static void InstantReplayCallBack(int kind, int value, int current, int total, void* user);

    HWND m_hPlayHandle = nullptr;
    bool m_bInitialised = false;
    bool m_bPlaying = false;
    bool m_bProgressStarted = false;
    bool m_bSaving = false;
    std::string m_strNodeId;
    std::string m_strLabel;

private:
    int Operate(int operation, int control, int parameter, const char* path, HWND window);
    // Stop (operation 1, control 2); on success the flags clear and the window repaints.
    int Stop();
    void Capture();
    void Save();
    void Inform(const wchar_t* text);

    CRecordCtrlToolDlg* m_pToolBar = nullptr;  // owned
    CInstantStatic* m_pSurface = nullptr;      // owned
    std::atomic<int> m_nLength{0};             // seconds, written by the callback
    std::atomic<HWND> m_hPostTarget{nullptr};  // where the callback posts; cleared before the window goes
};

// Makes the live panes' instant replay windows from now on; the AR overlay factory stays.
void RegisterInstantReplayFactory();

}  // namespace ZV_Record_Moudle
