/*
 * Paints a video surface window according to its state: an idle background, a line of text while
 * connecting, offline or failed, and almost nothing while playing, when the player draws the
 * picture. Both window messages that paint go through one state switch, which leaves the player's
 * picture alone. The player's draw callback arrives separately with a raw surface pointer, so a
 * process-wide list under a reader-writer lock decides whether that pointer may still be used. A
 * surface joins the list when its window is attached and leaves it before the window or the object
 * goes.
 */
#include "common_ui/VideoPlayStatic.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "ZVAfxGdi.h"
#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVDataMgt/TreeDataMgt.h"
#include "ZVWin32CodePage.h"
#include "common_ui/UiResource.h"
#include "common_ui/CommonAskDlg.h"
#include "common_ui/SetContinuCaptureTimeDlg.h"
#include "common_ui/WndMessages.h"
#include "common_ui/LibraryModal.h"

namespace ZV_Common_Ui {

namespace {

// The surfaces that may draw: a frame reaches DrawOverlay only while its surface is listed, and a
// surface leaves the list (waiting for a frame being drawn) before its window and object go.
struct Drawable {
    // Held shared for the whole of a DrawOverlay call and exclusively to list or unlist.
    // DrawOverlay must therefore not destroy its own surface, as Unlist would wait for the lock
    // its own thread holds.
    std::shared_mutex lock;
    std::unordered_map<const CVideoPlayStatic*, HWND> surfaces;
};

Drawable& Surfaces() {
    // Never deleted, so a callback during process exit still finds a valid lock and map.
    static auto* d = new Drawable;
    return *d;
}

// Harmless when repeated: erasing an absent key does nothing, and a surface normally passes here
// from both OnNcDestroy and its destructor.
void Unlist(const CVideoPlayStatic* surface) {
    Drawable& d = Surfaces();
    std::unique_lock<std::shared_mutex> guard(d.lock);
    d.surfaces.erase(surface);
}

constexpr COLORREF kIdleColor = RGB(23, 23, 23);
constexpr COLORREF kTextBandColor = RGB(40, 40, 40);
constexpr COLORREF kCaptionColor = RGB(70, 70, 70);

// The surfaces' texts: "宋体" at px pixels, normal weight.
HFONT SongFont(int px) {
    // A negative height asks for the character height in pixels rather than the cell height. The
    // caller owns the font and must delete it.
    return CreateFontW(-px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
}

void DrawLabel(CDC* dc, const CStringW& text, LPRECT box, UINT format, int px, COLORREF color) {
    if (text.IsEmpty()) return;
    HFONT font = SongFont(px);
    HGDIOBJ old = ::SelectObject(dc->m_hDC, font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(color);
    dc->DrawText(text, box, format);
    ::SelectObject(dc->m_hDC, old);
    // Only after the old font is back in the DC, since GDI does not delete an object that is still
    // selected.
    DeleteObject(font);
}

}  // namespace

IMPLEMENT_DYNAMIC(CVideoPlayStatic, CStatic)

BEGIN_MESSAGE_MAP(CVideoPlayStatic, CStatic)
ON_WM_NCDESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_COMMAND(ID_START_CUSTOM_SPLIT, &CVideoPlayStatic::RequestCustomSplit)
ON_COMMAND(ID_SET_CAPTURE_INTERVAL, &CVideoPlayStatic::OnSetCaptureInterval)
END_MESSAGE_MAP()

CVideoPlayStatic::CVideoPlayStatic() = default;

CVideoPlayStatic::~CVideoPlayStatic() {
    Unlist(this);
    if (m_hBackground) DeleteObject(m_hBackground);
}

// MFC calls this for created and for subclassed windows alike, with m_hWnd already set, so both
// ways get listed.
void CVideoPlayStatic::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    Drawable& d = Surfaces();
    std::unique_lock<std::shared_mutex> guard(d.lock);
    d.surfaces[this] = m_hWnd;
}

void CVideoPlayStatic::OnNcDestroy() {
    // Must come before the base call, which detaches the handle and may end in the object's
    // deletion.
    Unlist(this);
    CStatic::OnNcDestroy();
}

// ---- painting ----

void CVideoPlayStatic::PaintTextState(CDC* pDC, const CStringW& text) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, kTextBandColor);
    DrawLabel(pDC, text + m_strStatusText, &rc, DT_LEFT | DT_TOP | DT_NOPREFIX, 12, RGB(255, 255, 255));
}

void CVideoPlayStatic::PaintIdle(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, kIdleColor);
    // Loaded at the first idle paint and then kept, so a later change of m_nKind does not change
    // the picture. After a failed load the next idle paint tries again.
    if (!m_hBackground) m_hBackground = LoadIdleBackground(m_nKind);
    BITMAP bm{};
    if (m_hBackground && GetObjectW(m_hBackground, sizeof(bm), &bm)) {
        CDC mem;
        mem.CreateCompatibleDC(pDC);
        HGDIOBJ old = ::SelectObject(mem.m_hDC, m_hBackground);
        // Centred without scaling. A 300 px wide bitmap in a 200 px client area starts at x = -50
        // and loses 50 px on each side.
        pDC->BitBlt((rc.Width() - bm.bmWidth) / 2, (rc.Height() - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight,
                    &mem, 0, 0, SRCCOPY);
        ::SelectObject(mem.m_hDC, old);
    }
    DrawLabel(pDC, m_strStatusText, &rc, DT_LEFT | DT_TOP | DT_NOPREFIX, 12, RGB(255, 255, 255));
    if (m_nKind == SURFACE_KIND_WALL) {
        const CPoint c = rc.CenterPoint();
        // A 40 x 40 box starting 5 px below the centre; DT_NOCLIP lets a longer caption run past
        // it.
        CRect box(c.x - 20, c.y + 5, c.x + 20, c.y + 45);
        DrawLabel(pDC, m_strCaption, &box, DT_CENTER | DT_NOPREFIX | DT_NOCLIP, 15, kCaptionColor);
    }
}

CStringW CVideoPlayStatic::FailureText() {
    int online = 0;
    const std::string name = CTreeDataMgt::GetInstance()->GetNodeFullName(m_strNodeId, &online);
    CStringW text;
    text.Format(L"%s 播放失败,错误码: %d", ZVAnsiToWide(name).c_str(), m_nErrorCode.load());
    return text;
}

bool CVideoPlayStatic::PaintState(CDC* pDC, bool erasing) {
    switch (GetState()) {
        case SURFACE_IDLE:
            PaintIdle(pDC);
            return true;
        case SURFACE_CONNECTING:
            PaintTextState(pDC, m_bConnecting ? L"设备连接中..." : L"播放中:");
            return true;
        case SURFACE_PLAYING:
            // The player draws the video; a wall surface keeps its text, another one draws it once
            // more when asked.
            if (erasing) return false;
            // The erase pass has already returned, so only a real paint uses up m_bRepaintOnce.
            if (m_nKind != SURFACE_KIND_WALL) {
                if (!m_bRepaintOnce) return false;
                m_bRepaintOnce = false;
            }
            PaintTextState(pDC, m_bConnecting ? L"设备连接中..." : L"播放中:");
            return true;
        case SURFACE_OFFLINE:
            PaintTextState(pDC, L"设备掉线...");
            return true;
        case SURFACE_FAILED:
            PaintTextState(pDC, FailureText());
            return true;
        default:
            return false;
    }
}

void CVideoPlayStatic::OnPaint() {
    // Constructing the paint DC validates the update region even when PaintState draws nothing;
    // without it WM_PAINT would keep coming.
    CPaintDC dc(this);
    PaintState(&dc, false);
}

BOOL CVideoPlayStatic::OnEraseBkgnd(CDC* pDC) {
    PaintState(pDC, true);
    // TRUE even when nothing was painted, so that no default erase covers the playing video.
    return TRUE;
}

void CVideoPlayStatic::SetStatusText(const CStringW& text) {
    m_strStatusText = text;
    if (GetSafeHwnd()) Invalidate();
}

void CVideoPlayStatic::RequestCustomSplit() {
    // Posted, not sent: this command handler returns before the pane acts on the request.
    if (HWND pane = ::GetParent(m_hWnd)) ::PostMessageW(pane, WM_ZV_CUSTOM_SPLIT_REQ, 0, 0);
}

void CVideoPlayStatic::OnSetCaptureInterval() {
    SClientIniConfig& settings = SClientIniConfig::GetInstance();
    int ms = settings.nCaptureIntervalTime;
    // Unset or negative intervals are offered as 1000 ms, shown as "1.0"; a stored 2500 shows as
    // "2.5".
    if (ms <= 0) ms = 1000;
    CSetContinuCaptureTimeDlg dlg(this);
    dlg.m_strInitialText.Format(L"%1.1f", ms / 1000.0);
    if (ZV_Common_Ui::RunLibraryModal(dlg) != IDOK) return;
    CCommonAskDlg saved(L"提示", L"保存成功", 0, this);
    ZV_Common_Ui::RunLibraryModal(saved);
    // Back from seconds to whole milliseconds: 1.5 becomes 1500. Cancelling the dialog returns
    // earlier and leaves the setting as it was.
    settings.nCaptureIntervalTime = static_cast<int>(dlg.m_fValue * 1000);
}

}  // namespace ZV_Common_Ui

void PlayDrawCallBack(VmsWindowHandle /*playHandle*/, void* dc, void* user) {
    using ZV_Common_Ui::CVideoPlayStatic;
    // Until the lookup succeeds this pointer serves only as a key and must not be dereferenced,
    // because the surface may already be gone.
    auto* surface = static_cast<const CVideoPlayStatic*>(user);
    if (!surface || !dc) return;
    ZV_Common_Ui::Drawable& d = ZV_Common_Ui::Surfaces();
    // Shared, so several surfaces can draw at once, while Unlist waits until this frame is
    // finished.
    std::shared_lock<std::shared_mutex> guard(d.lock);
    const auto it = d.surfaces.find(surface);
    if (it == d.surfaces.end() || !::IsWindow(it->second)) return;
    const_cast<CVideoPlayStatic*>(surface)->DrawOverlay(static_cast<HDC>(dc));
}
