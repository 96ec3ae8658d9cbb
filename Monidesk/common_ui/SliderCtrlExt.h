#pragma once
// CSliderCtrlExt: a trackbar whose thumb jumps to the point the user presses, instead of moving a
// page towards it. Owners read `dragging` to leave the thumb alone while the user holds it. The
// owners' ranges start at 0, so the range minimum is not added to the pressed position.
#include "ZVAfx.h"
#include "ZVAfxCmn.h"

namespace ZV_Common_Ui {

// The position under client x for a channel running from left to right and a range min..max.
int SliderPositionAt(int x, int channelLeft, int channelRight, int minimum, int maximum);

class CSliderCtrlExt : public CSliderCtrl {
public:
    CSliderCtrlExt() = default;
    ~CSliderCtrlExt() override = default;

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    int dragging = 0;  // 1 from a left press on the control until its release

private:
    void JumpTo(int x);
};

}  // namespace ZV_Common_Ui
