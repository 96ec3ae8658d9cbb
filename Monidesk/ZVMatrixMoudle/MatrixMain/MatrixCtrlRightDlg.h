#pragma once
// CMatrixCtrlRightDlg: the panel shown over the wall main dialog when another operator holds the
// wall: it names the holder and offers one painted button that locks the wall for this user. An
// offer made by the dialog's own request after a lock notice starts with a five-second countdown
// during which the button does nothing. GUI thread only; the button's lock request waits for the
// platform on the panel's own worker.
#include <string>

#include "PlatformAsker.h"
#include "ZVAfx.h"

struct MatrixCtrlRightInfo;
typedef void (*MatrixCtrlRightCallBack)(int stage, int vmsId, void* user);

namespace ZV_Matrix_Moudle {

class CMatrixMainDlg;

constexpr UINT_PTR kCountdownTimer = 1234;
constexpr UINT kCountdownMs = 1000;
constexpr int kCountdownSteps = 5;

class CMatrixCtrlRightDlg : public CDialog {
    DECLARE_DYNAMIC(CMatrixCtrlRightDlg)
public:
    CMatrixCtrlRightDlg();
    ~CMatrixCtrlRightDlg() override;

    BOOL OnInitDialog() override;
    // Takes the offer over and frees it.
    void SetCtrlRightInfo(MatrixCtrlRightInfo* info);
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // The preemption: stage 0 at once, the lock request on the worker, its report when it answers.
    // A click while the request is out does nothing.
    void OnBnClickedOk();
    // Nothing more is asked or reported (the main dialog is going); a request out ends by itself.
    void StopAsking() { m_asker.Stop(false); }
    // The wall dialog whose release or close ends the take (a grant after that is given back);
    // without one the take is only reported.
    void SetTakeOwner(CMatrixMainDlg* owner) { m_pTakeOwner = owner; }
    // {"action", "code", "ocxID", "data": {"description"}} to the library's host callback.
    void SendOcxJson(const char* action, const char* description, int code);

    // The painted button's caption now: "%d%%" while counting, else the preempt text.
    CStringW GetButtonCaption() const;
    CRect GetButtonRect() const { return m_rcButton; }
    bool IsCounting() const { return m_bCounting; }
    int GetVmsId() const { return m_nVmsId; }
    const CStringW& GetUserLine() const { return m_strUserLine; }
    const CStringW& GetIpLine() const { return m_strIpLine; }

protected:
    afx_msg void OnPaint();
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnNothing() {}
    DECLARE_MESSAGE_MAP()

private:
    // The button's rectangle for a client rectangle.
    static CRect ButtonRect(const CRect& client);
    void InvalidateButton();
    // The lock request's answer r: the stage, the host's message and the log.
    void ReportLock(int r, MatrixCtrlRightCallBack callback, void* user, int vmsId);

    int m_nVmsId = 0;
    std::wstring m_strUserName;
    std::wstring m_strUserIp;
    CStringW m_strUserLine;
    CStringW m_strIpLine;
    bool m_bHover = false;
    CRect m_rcButton;
    MatrixCtrlRightCallBack m_pCallBack = nullptr;
    void* m_pUser = nullptr;
    int m_nStep = 0;
    bool m_bCounting = false;
    bool m_bCountAtStart = false;
    CFont m_font;
    bool m_bAsking = false;  // the lock request is out
    CMatrixMainDlg* m_pTakeOwner = nullptr;
    CPlatformAsker m_asker;
};

}  // namespace ZV_Matrix_Moudle
