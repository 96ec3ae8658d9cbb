#pragma once
// Pieces the playback tool bars share: the black background, the picture sets of their image
// buttons, the bitmap slider's set-up, their transparent texts and control placement.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ZVAfx.h"
#include "ZVRecordMoudle/LocalPlaySlider.h"
#include "common_ui/PngButton.h"
#include "common_ui/VideoToolBar.h"

namespace ZV_Record_Moudle {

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

// CPlayerButtonBar: the black, layered bar of picture buttons under a player (the local player
// bar and the instant replay bar): the progress slider along the top, a start and an end text
// under its ends, the play button in the middle with one frame back to its left. It keeps the
// paused flag and shows it on the play button, paints white texts on black and hands the presses
// and the slider's drags and releases to the derived bar. GUI thread only.
class CPlayerButtonBar : public ZV_Common_Ui::CButtonBar {
public:
    // A derived bar destroys its window in its own destructor, while its handlers still run.
    ~CPlayerButtonBar() override;

    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void DoDataExchange(CDataExchange* pDX) override;

    CPngButton* Button(UINT id);
    CLocalPlaySlider* Slider() { return &m_slider; }
    CStringW Text(UINT id);

    bool m_bPaused = false;
    uint32_t m_nStart = 0;
    uint32_t m_nEnd = 0;
    bool m_bSetUp = false;

protected:
    struct BarIds {
        UINT slider;
        UINT startText;
        UINT endText;
    };
    // The buttons are named with AddButton in the derived constructor, in exchange order.
    CPlayerButtonBar(UINT templateId, CWnd* parent, BYTE alpha, BarIds ids);
    void AddButton(UINT id, CPngButton& button);
    bool IsBarButton(UINT id) override { return Button(id) != nullptr; }
    bool ReadyForLayout() const override { return m_bSetUp; }

    // The slider, the two texts (their top at textTop), the play button and one frame back; the
    // play button's left.
    int PlaceSliderAndPlay(int textTop);
    // The play button's pictures and tooltip for the paused flag.
    virtual void UpdatePlayButton();
    // The slider was dragged (released false) or let go; the bar has a parent.
    virtual void OnSliderMoved(bool) {}

    CPngButton m_play, m_step, m_stepBack, m_capture, m_save;
    CLocalPlaySlider m_slider;
    HBRUSH m_hBlack = nullptr;

private:
    BYTE m_nAlpha;
    BarIds m_ids;
    std::vector<std::pair<UINT, CPngButton*>> m_buttons;
};

}  // namespace ZV_Record_Moudle
