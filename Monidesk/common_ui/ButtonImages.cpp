/*
 * Loads picture files for image buttons and manages one tooltip per button. The tooltip control is
 * created at the first non-empty text, fed with mouse messages through Relay, and deleted by
 * Destroy, after which SetText can create it again.
 */
#include "common_ui/ButtonImages.h"

#include <string>

#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"

namespace {
// Only its address matters: it lies inside this module, which lets ZVGetModuleFolder find the
// module's folder.
char g_anchor = 0;
}

Gdiplus::Image* LoadImageFile(const wchar_t* path) {
    if (!path || !*path) return nullptr;
    std::wstring full(path);
    // Slashes are unified before the test below, so a path starting with a backslash is also taken
    // as rooted.
    for (wchar_t& c : full) {
        if (c == L'\\') c = L'/';
    }
    if (full[0] != L'/') {
        full = ZVUtf8ToWide(ZVGetModuleFolder(&g_anchor)) + L"/" + full;
    }
    Gdiplus::Image* image = Gdiplus::Image::FromFile(full.c_str());
    // FromFile can return an object even when loading failed, so its status decides. On success
    // the caller owns the image.
    if (image && image->GetLastStatus() != Gdiplus::Ok) {
        delete image;
        image = nullptr;
    }
    return image;
}

void CButtonTip::SetText(CWnd* button, const CStringW& text, BOOL activate, int autoDelayMs) {
    if (text.IsEmpty()) return;
    if (!m_tip) {
        m_tip = new CToolTipCtrl;
        if (!m_tip->Create(button, TTS_ALWAYSTIP)) {
            delete m_tip;
            m_tip = nullptr;
            return;
        }
        m_tip->Activate(TRUE);
    }
    m_text = text;
    if (m_tip->GetToolCount() == 0) {
        CRect rc;
        button->GetClientRect(&rc);
        m_tip->AddTool(button, m_text.GetString(), &rc, 1);
    }
    m_tip->UpdateTipText(m_text.GetString(), button, 1);
    // A negative delay leaves the control's current setting alone.
    if (autoDelayMs >= 0) m_tip->SetDelayTime(static_cast<UINT>(autoDelayMs));
    m_tip->Activate(activate);
}

void CButtonTip::Relay(MSG* msg) {
    if (m_tip && m_tip->GetSafeHwnd()) m_tip->RelayEvent(msg);
}

void CButtonTip::Destroy() {
    if (!m_tip) return;
    if (m_tip->GetSafeHwnd()) m_tip->DestroyWindow();
    delete m_tip;
    m_tip = nullptr;
}
