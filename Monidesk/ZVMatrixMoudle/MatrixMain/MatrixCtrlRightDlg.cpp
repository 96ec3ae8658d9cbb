/*
 * Shows who holds the wall and lets the user take the control right over. SetCtrlRightInfo
 * supplies the holder, the callback and whether a countdown starts with the dialog; while it
 * counts, clicks on the drawn button are ignored. A click runs OnBnClickedOk, which reports stage
 * 0, hands the lock request to a worker and returns; the answer comes back as
 * WM_ZV_PLATFORM_ANSWER, and ReportLock reports stage 1 for success or 2 for failure.
 * SetCtrlRightInfo must come before the window is created, since OnInitDialog reads the countdown
 * flag.
 */
#include "ZVMatrixMoudle/MatrixMain/MatrixCtrlRightDlg.h"

#include <json/json.h>

#include <memory>

#include "HostNotify.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVAfxGdi.h"
#include "ZVJson.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"
#include "ZVWin32CodePage.h"
#include "MonideskBase/ClientTrace.h"
#include "common_ui/WndMessages.h"

namespace ZV_Matrix_Moudle {

namespace {
constexpr COLORREF kPanelFill = RGB(50, 50, 50);
constexpr COLORREF kButtonFill = RGB(10, 10, 10);
constexpr COLORREF kHoverFrame = RGB(230, 230, 230);
}  // namespace

IMPLEMENT_DYNAMIC(CMatrixCtrlRightDlg, CDialog)

BEGIN_MESSAGE_MAP(CMatrixCtrlRightDlg, CDialog)
ON_COMMAND(IDCANCEL, &CMatrixCtrlRightDlg::OnNothing)
ON_COMMAND(IDOK, &CMatrixCtrlRightDlg::OnBnClickedOk)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
END_MESSAGE_MAP()

CMatrixCtrlRightDlg::CMatrixCtrlRightDlg() : CDialog(IDD_MATRIX_CTRL_RIGHT) {
    RegisterMatrixResources();
}

CMatrixCtrlRightDlg::~CMatrixCtrlRightDlg() = default;

// Takes ownership of info: the values are copied and the record is deleted, so it must come from
// new and not be used afterwards. A null changes nothing.
void CMatrixCtrlRightDlg::SetCtrlRightInfo(MatrixCtrlRightInfo* info) {
    if (!info) return;
    m_nVmsId = info->nVmsId;
    m_strUserName = info->strUserName;
    m_strUserIp = info->strUserIp;
    m_pCallBack = info->pCallBack;
    m_pUser = info->pUser;
    m_bCountAtStart = info->byAutoRequest != 0;
    m_strUserLine.Format(L"用户:%ls", m_strUserName.c_str());
    m_strIpLine.Format(L"IP:%ls", m_strUserIp.c_str());
    delete info;
}

BOOL CMatrixCtrlRightDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_font.CreateFont(12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
    SetFont(&m_font);
    if (m_bCountAtStart) {
        m_nStep = 0;
        m_bCounting = true;
        SetTimer(kCountdownTimer, kCountdownMs);
    }
    CenterWindow();
    return TRUE;
}

// The message carries the ocx id kept by CMatrixInfoMgt; without a host callback nothing is built
// or sent.
void CMatrixCtrlRightDlg::SendOcxJson(const char* action, const char* description, int code) {
    HostNotifyCallBack callback = nullptr;
    void* user = nullptr;
    GetHostNotifyCallBack(&callback, &user);
    if (!callback) return;
    Json::Value data(Json::objectValue);
    data["description"] = description;
    const std::string ocxId = CMatrixInfoMgt::GetInstance()->GetOcxID();
    const std::string text = WriteJsonText(MakeHostMessage(code, ocxId.c_str(), action, data));
    callback(text.c_str(), user);
}

void CMatrixCtrlRightDlg::OnBnClickedOk() {
    if (m_nVmsId <= 0) {
        CLIENT_TRACE(1, ZV_A("电视墙VMS服务ID不合法，VMS的ID[%d]"), m_nVmsId);
        SendOcxJson("OcxMessage", ZV_A("电视墙VMS服务ID不合法"), -1);
        return;
    }
    if (!m_pCallBack || !m_pUser) {
        CLIENT_TRACE(1, "%s", ZV_A("回调参数不合法"));
        SendOcxJson("OcxMessage", ZV_A("回调参数不合法"), -1);
        return;
    }
    // One request at a time: a further click is dropped until the answer clears the flag.
    if (m_bAsking) return;
    // Neither stage dismisses this dialog; the values are copied all the same.
    const MatrixCtrlRightCallBack callback = m_pCallBack;
    void* const user = m_pUser;
    const int vmsId = m_nVmsId;
    callback(0, vmsId, user);
    // The lock request waits for the platform on the worker; its answer comes back here unless
    // the panel went meanwhile. A release or close of the wall dialog meanwhile ends the take: a
    // grant that comes after it is given back there and not reported.
    std::shared_ptr<SOwnCtrlAsk> take = m_pTakeOwner ? m_pTakeOwner->StartPanelTake(vmsId) : nullptr;
    // The worker writes these two results and the answer reads them; shared ownership keeps them
    // alive after this function returns, even if the panel goes.
    auto r = std::make_shared<int>(VMS_OK);
    auto applied = std::make_shared<bool>(true);
    m_bAsking = m_hWnd && m_asker.Ask(
        m_hWnd,
        [r, applied, vmsId, take] {
            // This part runs on the worker and does not capture this, as the panel may be
            // destroyed while the platform is waited for. A take that has already ended skips the
            // lock request.
            if (take && !BeginCtrlAsk(*take)) {
                *r = MD_WND_NOT_FOUND;
                *applied = false;
                return;
            }
            *r = CVideoSDKMgt::GetInstance()->SDK_LockDevice("", kLockKindWall, 0, "", vmsId);
            if (take) *applied = FinishPanelTake(*take, *r);
        },
        [this, r, applied, callback, user, vmsId] {
            m_bAsking = false;
            // An ended take stays silent: neither stage 1 nor stage 2 is reported.
            if (*applied) ReportLock(*r, callback, user, vmsId);
        });
    if (!m_bAsking) {
        CLIENT_TRACE(1, ZV_A("抢占请求无法发出，VMS的ID[%d]"), vmsId);
        // Stage 0 has already been reported, so a request that could not be sent must still be
        // closed with a failure report.
        ReportLock(MD_WND_NOT_FOUND, callback, user, vmsId);
    }
}

BOOL CMatrixCtrlRightDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_ZV_PLATFORM_ANSWER) {
        // The predicate turns true once the window is gone, which the callbacks run by an answer
        // may cause.
        m_asker.RunAnswers([this] { return !m_hWnd; });
        return TRUE;
    }
    return CDialog::OnWndMsg(message, wParam, lParam, pResult);
}

// The callback, user and id are those of the click, so a SetCtrlRightInfo during the request does
// not redirect the report.
void CMatrixCtrlRightDlg::ReportLock(int r, MatrixCtrlRightCallBack callback, void* user, int vmsId) {
    if (r == VMS_OK) {
        if (m_hWnd) ShowWindow(SW_HIDE);
        callback(1, vmsId, user);
        SendOcxJson("OcxMessage", ZV_A("抢占成功"), 0);
        CLIENT_TRACE(1, "%s", ZV_A("抢占成功"));
    } else if (r == VMS_USER_LEVEL_TOO_LOW) {
        callback(2, vmsId, user);
        SendOcxJson("OcxMessage", ZV_A("抢占电视墙失败,用户等级不够"), -1);
        CLIENT_TRACE(1, "%s", ZV_A("抢占电视墙失败,用户等级不够"));
    } else {
        callback(2, vmsId, user);
        SendOcxJson("OcxMessage", ZV_A("抢占失败,请稍后再试"), -1);
        CLIENT_TRACE(1, ZV_A("抢占失败，VMS的ID[%d]， 错误码[%d]"), vmsId, r);
    }
}

// For a client area of 270 by 150 the button spans 105 to 165 across and 110 to 135 down.
// Painting, hit test and invalidation all use this result, so they agree on the place.
CRect CMatrixCtrlRightDlg::ButtonRect(const CRect& c) {
    CRect b;
    b.left = c.left + (c.right - c.left) / 2 - 30;
    b.top = c.bottom - 40;
    b.right = b.left + 60;
    b.bottom = c.bottom - 15;
    return b;
}

CStringW CMatrixCtrlRightDlg::GetButtonCaption() const {
    CStringW caption;
    // The percentage is a whole-number division, so fractions are cut off.
    if (m_bCounting)
        caption.Format(L"%d%%", m_nStep * 100 / kCountdownSteps);
    else
        caption = L"抢占";
    return caption;
}

void CMatrixCtrlRightDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(&client, kPanelFill);
    m_rcButton = ButtonRect(client);
    dc.FillSolidRect(&m_rcButton, kButtonFill);
    CFont* oldFont = dc.SelectObject(&m_font);
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    RECT line1{5, 20, 265, 40}, line2{5, 45, 265, 65}, line3{5, 70, 265, 90};
    dc.DrawText(L"电视墙被占用", -1, &line1, DT_CENTER);
    dc.DrawText(m_strUserLine, &line2, DT_CENTER);
    dc.DrawText(m_strIpLine, &line3, DT_CENTER);
    // The caption sits 5 px lower; the rectangle keeps that top until the next paint.
    m_rcButton.top += 5;
    dc.DrawText(GetButtonCaption(), &m_rcButton, DT_CENTER);
    if (m_bHover) {
        CPen pen(PS_INSIDEFRAME, 1, kHoverFrame);
        CPen* oldPen = dc.SelectObject(&pen);
        CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
        const CRect& b = m_rcButton;
        // The top was lowered by 5 px for the caption, so top - 6 is one pixel above the filled
        // button.
        dc.MoveTo(b.left - 1, b.top - 6);
        dc.LineTo(b.right + 1, b.top - 6);
        dc.MoveTo(b.left - 1, b.bottom + 1);
        dc.LineTo(b.right + 1, b.bottom + 1);
        dc.MoveTo(b.left - 1, b.top - 6);
        dc.LineTo(b.left - 1, b.bottom + 1);
        dc.MoveTo(b.right + 1, b.top - 6);
        // LineTo leaves out its end point; ending at bottom + 2 paints the lower right corner,
        // which the bottom line misses.
        dc.LineTo(b.right + 1, b.bottom + 2);
        dc.SelectObject(oldPen);
        if (oldBrush) dc.SelectObject(oldBrush);
    }
    dc.SelectObject(oldFont);
}

void CMatrixCtrlRightDlg::InvalidateButton() {
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    CRect area = ButtonRect(client);
    // The margin covers the hover frame, which lies just outside the button.
    area.InflateRect(10, 10);
    InvalidateRect(&area, TRUE);
}

void CMatrixCtrlRightDlg::OnMouseMove(UINT nFlags, CPoint point) {
    CRect client;
    GetClientRect(&client);
    const bool inside = ButtonRect(client).PtInRect(point) != FALSE;
    // Repaints when the pointer crosses the button's edge, not on each move, which avoids flicker.
    if (inside != m_bHover) {
        m_bHover = inside;
        InvalidateButton();
    }
    CDialog::OnMouseMove(nFlags, point);
}

void CMatrixCtrlRightDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    if (m_bHover && !m_bCounting) OnBnClickedOk();
    // The preemption may have dismissed the dialog.
    if (m_hWnd) CDialog::OnLButtonDown(nFlags, point);
}

void CMatrixCtrlRightDlg::OnTimer(UINT_PTR id) {
    if (id != kCountdownTimer) {
        CDialog::OnTimer(id);
        return;
    }
    // The step reaches kCountdownSteps and shows 100% for one tick; the tick after that ends the
    // countdown and brings back the caption for taking the wall.
    if (m_nStep < kCountdownSteps) {
        m_bCounting = true;
        ++m_nStep;
    } else {
        KillTimer(kCountdownTimer);
        m_bCounting = false;
        m_nStep = 0;
    }
    InvalidateButton();
}

}  // namespace ZV_Matrix_Moudle
