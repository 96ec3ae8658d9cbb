#pragma once
// CLocalPlaySlider: the owner-drawn progress slider of the local player and instant replay tool
// bars. A channel bitmap stretched to the played and the unplayed length, and a thumb drawn
// through a mask while the mouse hovers over the slider. The owner sets the bitmaps, range and
// position; the slider reports drags and releases to its parent with WM_ZV_SLIDER_DRAGGING and
// WM_ZV_SLIDER_RELEASED (wParam its control id, lParam its position). GUI thread.
#include "ZVAfx.h"

namespace ZV_Record_Moudle {

// Bitmap resources of the slider: the thumb (13 x 13), the channel and the played part (6 x 3).
enum LocalSliderBitmap : UINT {
    IDB_SLIDER_THUMB = 1170,
    IDB_SLIDER_CHANNEL = 1171,
    IDB_SLIDER_PLAYED = 1172,
};
// The slider's bitmap: a copy of res/<id>.bmp beside the module (written at build time), null
// when the file is missing. The caller deletes it.
HBITMAP LoadSliderBitmap(UINT id);

// Horizontal geometry: usable width = client width - thumb width.
// The thumb's left edge for a position.
int SliderPixelOf(int pos, int minimum, int maximum, int usable);
// The position for a thumb's left edge.
int SliderPosOf(int pixel, int minimum, int maximum, int usable);

class CLocalPlaySlider : public CWnd {
public:
    CLocalPlaySlider();
    ~CLocalPlaySlider() override;

    // The owner's set-up. The bitmaps become the slider's; a thumb bitmap is copied with its mask.
    void SetChannelBitmaps(HBITMAP channel, HBITMAP played);
    void SetThumbBitmaps(HBITMAP normal, HBITMAP dragged);
    void SetRangeMax(int maximum) { m_nMax = maximum; }
    void SetRangeMin(int minimum) { m_nMin = minimum; }
    // Clamped to the range, then repainted.
    void SetPos(int pos);
    int GetPos() const { return m_nPos; }
    void SetBackgroundBrush(HBRUSH brush) { m_hBackground = brush; }
    void DrawFocusRect(bool on) { m_bDrawFocus = on; }

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    int PixelOfPos() const { return SliderPixelOf(m_nPos, m_nMin, m_nMax, m_nUsable); }
    int Usable() const { return m_nUsable; }
    int ThumbWidth() const { return m_nThumbW; }

    int m_nMax = 100;
    int m_nMin = 0;
    int m_nPos = 0;
    int m_nPage = 20;
    bool m_bDragging = false;
    bool m_bHovered = false;
    bool m_bFocus = false;
    bool m_bDrawFocus = true;
    bool m_bTracking = false;
    int m_nGrab = 0;

private:
    struct Thumb {
        HBITMAP image = nullptr;  // the background colour made black
        HBITMAP mask = nullptr;   // white where the background is, black elsewhere
    };
    void MakeThumb(HBITMAP source, Thumb* out);
    void FreeThumb(Thumb* t);
    void Recompute();
    void Paint(HDC dc);
    void Notify(UINT message);
    void OnButtonDown(CPoint pt);
    void OnMove(CPoint pt);
    void OnButtonUp(CPoint pt);
    void OnKey(UINT key);

    HBITMAP m_hChannel = nullptr;
    HBITMAP m_hPlayed = nullptr;
    Thumb m_thumb;
    Thumb m_thumbDragged;
    int m_nChannelW = 0, m_nChannelH = 0;
    int m_nThumbW = 0, m_nThumbH = 0;
    int m_nUsable = 0;
    int m_nClientH = 0;
    HBRUSH m_hBackground = nullptr;  // borrowed from the owning tool bar
};

}  // namespace ZV_Record_Moudle
