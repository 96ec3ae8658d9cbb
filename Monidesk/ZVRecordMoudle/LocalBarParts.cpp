#include "ZVRecordMoudle/LocalBarParts.h"

#include "ZVAfxGdi.h"
#include "ZVRecordMoudle/LocalPlaySlider.h"
#include "common_ui/PngButton.h"

namespace ZV_Record_Moudle {

void SetButtonImages(CPngButton& b, const std::wstring& stem, bool second) {
    const std::wstring normal = stem + L"_normal.png", hover = stem + L"_hover.png", down = stem + L"_down.png";
    if (second) {
        b.SetAltNormalImage(normal.c_str());
        b.SetAltHoverImage(hover.c_str());
        b.SetAltPressedImage(down.c_str());
    } else {
        b.SetNormalImage(normal.c_str());
        b.SetHoverImage(hover.c_str());
        b.SetPressedImage(down.c_str());
    }
}

void SetButtonLooks(const ButtonLook* looks, size_t count, CPngButton& play) {
    for (size_t i = 0; i < count; ++i) {
        SetButtonImages(*looks[i].button, looks[i].stem, false);
        looks[i].button->SetToolTipText(looks[i].tip);
    }
    SetButtonImages(play, L"Skin\\local_slider_pause", true);
    play.m_useAltImages = TRUE;
}

void PrepareLocalSlider(CLocalPlaySlider& slider) {
    slider.SetChannelBitmaps(LoadSliderBitmap(IDB_SLIDER_CHANNEL), LoadSliderBitmap(IDB_SLIDER_PLAYED));
    slider.SetThumbBitmaps(LoadSliderBitmap(IDB_SLIDER_THUMB), LoadSliderBitmap(IDB_SLIDER_THUMB));
    slider.DrawFocusRect(false);
    slider.SetRangeMax(100);
    slider.SetRangeMin(0);
    slider.SetPos(0);
    slider.ShowWindow(SW_HIDE);
}

void SetTextShown(CWnd* parent, UINT id, const wchar_t* text) {
    CWnd* w = parent->GetDlgItem(static_cast<int>(id));
    if (!w) return;
    w->SetWindowText(text);
    w->ShowWindow(SW_HIDE);
    w->ShowWindow(SW_SHOW);
}

void WhiteOnBlackText(HDC dc, HBRUSH black, LRESULT* pResult) {
    ::SetTextColor(dc, RGB(255, 255, 255));
    ::SetBkColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, OPAQUE);
    if (pResult) *pResult = reinterpret_cast<LRESULT>(black ? black : GetStockObject(BLACK_BRUSH));
}

void PlaceShown(CWnd* c, int x, int y, int cx, int cy) {
    if (!c || !c->GetSafeHwnd()) return;
    c->MoveWindow(x, y, cx, cy, FALSE);
    c->ShowWindow(SW_SHOW);
}

int FasterSpeed(int speed) {
    if (speed >= 16) return 16;
    if (speed >= 1) return speed * 2;
    if (speed >= -2) return 1;
    return speed / 2;
}

int SlowerSpeed(int speed) {
    if (speed <= -16) return -16;
    if (speed == 1) return -2;
    if (speed < 1) return speed * 2;
    if (speed <= 2) return 1;
    return speed / 2;
}

}  // namespace ZV_Record_Moudle
