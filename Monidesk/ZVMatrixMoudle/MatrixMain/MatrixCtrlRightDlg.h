#pragma once
// CMatrixCtrlRightDlg: the panel shown over the wall main dialog when another operator holds the
// wall: it names the holder and offers one painted button that locks the wall for this user. An
// offer made by the dialog's own request after a lock notice starts with a five-second countdown
// during which the button does nothing. GUI thread only.
#include <string>

#include "ZVAfx.h"

struct MatrixCtrlRightInfo;
typedef void (*MatrixCtrlRightCallBack)(int stage, int vmsId, void* user);

namespace ZV_Matrix_Moudle {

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
    // The preemption: the lock request and its report.
    void OnBnClickedOk();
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
};

}  // namespace ZV_Matrix_Moudle
