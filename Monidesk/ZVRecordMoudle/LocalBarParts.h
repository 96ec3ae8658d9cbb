#pragma once
// Pieces the playback tool bars share: the black background, the picture sets of their image
// buttons, the bitmap slider's set-up, their transparent texts and control placement.
#include <string>

#include "ZVAfx.h"
#include "common_ui/VideoToolBar.h"

class CPngButton;

namespace ZV_Record_Moudle {

class CLocalPlaySlider;

using ZV_Common_Ui::CursorOutside;
using ZV_Common_Ui::PaintBlackBackground;
// The normal, hover and down pictures "<stem>_normal.png", "_hover.png" and "_down.png", as the
// button's first set or its second.
void SetButtonImages(CPngButton& button, const std::wstring& stem, bool second);
struct ButtonLook {
    CPngButton* button;
    const wchar_t* stem;  // "Skin\\local_..." without "_normal.png"
    const wchar_t* tip;
};
// Each button's pictures and tooltip; the play button also gets the pause pictures as its second
// set and shows them from the start.
void SetButtonLooks(const ButtonLook* looks, size_t count, CPngButton& play);
// Channel, played and thumb bitmaps, no focus rectangle, range 0..100 at 0, hidden.
void PrepareLocalSlider(CLocalPlaySlider& slider);
// The text, then the control hidden and shown again so that it repaints at once.
void SetTextShown(CWnd* parent, UINT id, const wchar_t* text);
// WM_CTLCOLORSTATIC of a bar's texts: white on the bar's black, painted opaque (a transparent
// text keeps the old digits under the new ones); the brush goes to *pResult.
void WhiteOnBlackText(HDC dc, HBRUSH black, LRESULT* pResult);
// Moved without a repaint, then shown.
void PlaceShown(CWnd* control, int x, int y, int cx, int cy);

// The platform players' speed ladder: faster 1 -> 2 -> 4 -> 8 -> 16 (stays), -16 -> -8 -> -4 ->
// -2 -> 1; slower 16 -> 8 -> 4 -> 2 -> 1 -> -2 -> -4 -> -8 -> -16 (stays).
int FasterSpeed(int speed);
int SlowerSpeed(int speed);

}  // namespace ZV_Record_Moudle
