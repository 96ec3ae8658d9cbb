#include "common_ui/ButtonImages.h"

#include <cstring>
#include <string>

#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"

namespace {
char g_anchor = 0;
}

Gdiplus::Image* LoadPngResourceImage(HINSTANCE module, UINT resourceId) {
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"PNG");
    if (!info) return nullptr;
    const DWORD size = SizeofResource(module, info);
    const void* data = LockResource(LoadResource(module, info));
    if (!data || size == 0) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    if (CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK) {
        GlobalFree(block);
        return nullptr;
    }
    Gdiplus::Image* image = Gdiplus::Image::FromStream(stream);
    stream->Release();
    if (image && image->GetLastStatus() != Gdiplus::Ok) {
        delete image;
        image = nullptr;
    }
    return image;
}

Gdiplus::Image* LoadImageFile(const wchar_t* path) {
    if (!path || !*path) return nullptr;
    std::wstring full(path);
    for (wchar_t& c : full) {
        if (c == L'\\') c = L'/';
    }
    if (full[0] != L'/') {
        full = ZVUtf8ToWide(ZVGetModuleFolder(&g_anchor)) + L"/" + full;
    }
    Gdiplus::Image* image = Gdiplus::Image::FromFile(full.c_str());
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
