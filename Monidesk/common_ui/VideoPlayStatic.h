#pragma once
// CVideoPlayStatic: the base of every video surface, the child window of a pane into which the
// client SDK's player draws. It keeps the display state and paints the idle, connecting, offline
// and failure pictures; the player draws the video. DrawOverlay runs on the player's thread for
// every rendered frame (through PlayDrawCallBack) and must never wait on the GUI thread.
#include <atomic>
#include <string>

#include "ZVAfx.h"
#include "ZVAfxCtrl.h"

namespace ZV_Common_Ui {

// Display states, reported as "dispStatus".
enum SurfaceState {
    SURFACE_IDLE = 0,
    SURFACE_CONNECTING = 1,
    SURFACE_PLAYING = 2,
    SURFACE_CLOSING = 3,  // paints nothing
    SURFACE_OFFLINE = 4,
    SURFACE_FAILED = 5,
};

// Background kinds of the idle state.
enum SurfaceKind {
    SURFACE_KIND_LIVE = 0,
    SURFACE_KIND_PLAYBACK = 1,
    SURFACE_KIND_WALL = 2,
};

// Commands of the derived surfaces' menus that the base carries out.
constexpr UINT ID_START_CUSTOM_SPLIT = 32779;    // "开始自定义分屏"
constexpr UINT ID_SET_CAPTURE_INTERVAL = 32846;  // "设置连拍时间间隔"

class CVideoPlayStatic : public CStatic {
    DECLARE_DYNAMIC(CVideoPlayStatic)
public:
    CVideoPlayStatic();
    ~CVideoPlayStatic() override;

    // Draws into the frame's device context on the player's thread.
    virtual void DrawOverlay(HDC hdc) = 0;
    virtual void SetToolBarEnable(int enable) { m_nToolBarEnabled = enable; }

    // Stores the text appended to the state texts and repaints.
    void SetStatusText(const CStringW& text);
    // Posts WM_ZV_CUSTOM_SPLIT_REQ to the parent pane (command 32779).
    void RequestCustomSplit();
    // Command 32846: asks the burst-capture interval and stores it as CaptureIntervalTime.
    void OnSetCaptureInterval();

    int GetState() const { return m_nState.load(); }
    void SetState(int state) { m_nState.store(state); }

    // ---- state (names as the derived surfaces use them) ----
    std::atomic<bool> m_bModeFlag{false};  // the AR-drawing flag of the live surface; read by DrawOverlay
    int m_nPaneIndex = 0;         // the owning pane's index
    CStringW m_strStatusText;     // appended to the state texts
    bool m_bConnecting = true;    // state 1: "设备连接中..." (true) or "播放中:" (false)
    CStringW m_strCaption;        // drawn in the middle of TV-wall surfaces
    bool m_bRepaintOnce = false;  // draw the state text once more in state 2
    std::atomic<int> m_nState{SURFACE_IDLE};
    int m_nKind = SURFACE_KIND_LIVE;
    HBITMAP m_hBackground = nullptr;  // owned; the idle background, loaded on first use
    int m_nToolBarEnabled = 1;
    std::atomic<int> m_nErrorCode{0};  // shown in state 5
    std::string m_strNodeId;           // node of the failure text
    bool m_bSurfaceFlag = false;
    int m_nARAbility = 15;             // REALTIME_AUGMENT_REALITY of the channel
    int m_nDerived[4] = {1, 0, 1, 1};  // interpreted by the derived surfaces
    int m_nDeviceType = 0;
    int m_nNodeAttr = 0;
    int m_nPtzCommand = 0;            // PTZ command in progress, 0 none
    uint8_t m_byShowClientVideo = 1;  // TV-wall surfaces
    int m_nScreenNo = 0;              // TV-wall surfaces
    int m_nWndNo = 0;

protected:
    void PreSubclassWindow() override;
    // Draws the picture of the display state; false for the states the player draws.
    bool PaintState(CDC* pDC, bool erasing);
    void PaintTextState(CDC* pDC, const CStringW& text);
    void PaintIdle(CDC* pDC);
    // "<node's full name> 播放失败,错误码: <code>".
    CStringW FailureText();
    afx_msg void OnNcDestroy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};

}  // namespace ZV_Common_Ui
