#include "common_ui/VideoPlayStatic.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "common_ui/CommonAskDlg.h"
#include "common_ui/SetContinuCaptureTimeDlg.h"
#include "common_ui/WndMessages.h"

namespace ZV_Common_Ui {

namespace {

// The surfaces that may draw: a frame reaches DrawOverlay only while its surface is listed, and a
// surface leaves the list (waiting for a frame being drawn) before its window and object go.
struct Drawable {
    std::shared_mutex lock;
    std::unordered_map<const CVideoPlayStatic*, HWND> surfaces;
};

Drawable& Surfaces() {
    static auto* d = new Drawable;
    return *d;
}

void Unlist(const CVideoPlayStatic* surface) {
    Drawable& d = Surfaces();
    std::unique_lock<std::shared_mutex> guard(d.lock);
    d.surfaces.erase(surface);
}

}  // namespace

IMPLEMENT_DYNAMIC(CVideoPlayStatic, CWnd)

BEGIN_MESSAGE_MAP(CVideoPlayStatic, CWnd)
ON_WM_NCDESTROY()
ON_COMMAND(ID_START_CUSTOM_SPLIT, &CVideoPlayStatic::RequestCustomSplit)
ON_COMMAND(ID_SET_CAPTURE_INTERVAL, &CVideoPlayStatic::OnSetCaptureInterval)
END_MESSAGE_MAP()

CVideoPlayStatic::CVideoPlayStatic() = default;

CVideoPlayStatic::~CVideoPlayStatic() {
    Unlist(this);
}

BOOL CVideoPlayStatic::Create(LPCWSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(L"STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
}

void CVideoPlayStatic::PreSubclassWindow() {
    CWnd::PreSubclassWindow();
    Drawable& d = Surfaces();
    std::unique_lock<std::shared_mutex> guard(d.lock);
    d.surfaces[this] = m_hWnd;
}

void CVideoPlayStatic::OnNcDestroy() {
    Unlist(this);
    CWnd::OnNcDestroy();
}

void CVideoPlayStatic::SetStatusText(const CStringW& text) {
    m_strStatusText = text;
    if (GetSafeHwnd()) Invalidate();
}

void CVideoPlayStatic::RequestCustomSplit() {
    if (HWND pane = ::GetParent(m_hWnd)) ::PostMessageW(pane, WM_ZV_CUSTOM_SPLIT_REQ, 0, 0);
}

void CVideoPlayStatic::OnSetCaptureInterval() {
    SClientIniConfig& settings = SClientIniConfig::GetInstance();
    int ms = settings.nCaptureIntervalTime;
    if (ms <= 0) ms = 1000;
    CSetContinuCaptureTimeDlg dlg(this);
    dlg.m_strInitialText.Format(L"%1.1f", ms / 1000.0);
    if (dlg.DoModal() != IDOK) return;
    CCommonAskDlg saved(L"提示", L"保存成功", 0, this);
    saved.DoModal();
    settings.nCaptureIntervalTime = static_cast<int>(dlg.m_fValue * 1000);
}

}  // namespace ZV_Common_Ui

void PlayDrawCallBack(VmsWindowHandle /*playHandle*/, void* dc, void* user) {
    using ZV_Common_Ui::CVideoPlayStatic;
    auto* surface = static_cast<const CVideoPlayStatic*>(user);
    if (!surface || !dc) return;
    ZV_Common_Ui::Drawable& d = ZV_Common_Ui::Surfaces();
    std::shared_lock<std::shared_mutex> guard(d.lock);
    const auto it = d.surfaces.find(surface);
    if (it == d.surfaces.end() || !::IsWindow(it->second)) return;
    const_cast<CVideoPlayStatic*>(surface)->DrawOverlay(static_cast<HDC>(dc));
}
