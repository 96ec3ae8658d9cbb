#pragma once
// CRealPlaySubDlg: one pane of the live container. It owns the video surface into which the
// player draws and carries out what the container asks of one video: stream switches, close,
// the first decoded frame, captures, local recording, colour, PTZ, picture ratio, pushing to the
// wall, and the host notifications that go with each. GUI thread, except FirstImageFrame.
#include <atomic>
#include <string>

#include <json/json.h>
#include "common_ui/VideoPlaySubBaseDlg.h"

namespace ZV_Live_Moudle {

class CRealPlayDlg;
class CRealPlayStatic;

constexpr UINT IDD_REALPLAY_SUB = 132;

// The VMS id of the wall whose control this client holds; 0 when none.
extern std::atomic<int> g_nMatrixCtrlID;

// Pane messages.
constexpr UINT WM_ZV_LIVE_RECORD_START = WM_USER + 62;
constexpr UINT WM_ZV_TOGGLE_ZOOM = WM_USER + 109;
constexpr UINT WM_ZV_FIRST_FRAME = WM_USER + 144;
constexpr UINT WM_ZV_CAPTURE_REQ = WM_USER + 155;
constexpr UINT WM_ZV_LIVE_RECORD_STOP = WM_USER + 158;
constexpr UINT WM_ZV_VIDEO_RATIO = WM_USER + 163;
constexpr UINT WM_ZV_CREATE_LIVE_TOOLBAR = WM_USER + 169;

class CRealPlaySubDlg : public ZV_Common_Ui::CVideoPlaySubBaseDlg {
public:
    explicit CRealPlaySubDlg(int index);
    ~CRealPlaySubDlg() override = default;

    void OnPaneHook() override {}
    void CreateVideoStatic() override;
    int IsReplaySubDlg() override { return 0; }
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Plays the node again in another stream type (the stream switches). 0, 10012 or the SDK's result.
    int ReqVideo(int streamType, const std::string& nodeId, int reqType, int optionFlag);
    int StartMainStream();
    int StartSubStream();
    // Sends "StopVideo", stops the recording and closes the stream; a failed close keeps the pane
    // (unless it failed in a tour). The SDK's close result.
    int CloseVideo();
    // Decoder thread: the first picture was drawn.
    void FirstImageFrame();
    // path null or empty: the default name. The SDK's result.
    int CapturePicture(const char* path);
    int StartLocalRecord();
    int StopLocalRecord();
    int SetRecordMark(int on, int mark);
    int GetColor(const std::string& nodeId, int region, int mode);
    int SetColor(const std::string& nodeId, int region, int brightness, int contrast, int saturation, int hue,
                 int store);
    int SetVideoRatio(int keep);
    int PTZControl(int command, int parameter);
    void PushToWall();

    void NotifyFirstFrame();
    void NotifySelDisp();
    void NotifyCapture(int result, const std::string& path);
    void NotifyLocalRecord(const char* action, int result);
    void NotifyColor(const char* action, int result, const std::string& colour);
    void NotifyCasesMessage();
    void NotifyRealTimeVideo();
    void NotifyReplayVideo();
    void NotifyOcxMessage(int code, const std::string& description);

    CRealPlayStatic* Surface() const;
    CRealPlayDlg* Container() const;
    HWND PlayHandle() const;
    // Writes the display status on the surface and in the record.
    void SetDispStatus(int status);
    // Clears the display record and the surface's status.
    void ClearRecord();

    std::string DefaultCapturePath();
    std::string BurstCapturePath();
    std::string LocalRecordPath();

    std::string m_strReplayNode;       // capture names use it while the replay window is shown
    std::string m_strLocalRecordPath;  // the running local recording, empty otherwise

private:
    void SendPaneMessage(int code, const char* action, Json::Value data);
    int SwitchStream(int streamType);
    std::string NameNode();
};

}  // namespace ZV_Live_Moudle

// Decoder callbacks that the container registers with the pane as user value.
void RealPlayImageFrameNotify(int zero, void* user);
void RealPlayARLabelCallBack(intptr_t source, intptr_t value1, intptr_t value2, const void* labels,
                             void* user);
void RealPlayARParamCallBack(intptr_t source, const char* param, void* user);
