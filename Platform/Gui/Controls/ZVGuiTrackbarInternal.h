#pragma once
// The trackbar's model, shared by its message handling and its painting.
#include "ZVGuiControlsInternal.h"

namespace zvgui {

class TrackbarModel : public ControlModel {
public:
    TrackbarModel(HWND h, const CREATESTRUCTW* cs);
    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Layout {
        RECT channel{};
        RECT thumb{};
        int thumbLength = 0;
        int thumbWidth = 0;
    };
    enum class Mode { kIdle, kThumb, kPage };

    bool Vertical() const { return (style_ & TBS_VERT) != 0; }
    int Page() const;
    Layout LayoutNow() const;
    // The position whose thumb centre lies at a point along the channel.
    int PosAt(int along) const;
    void SetPos(int pos, bool redraw);
    void Notify(UINT code);
    void Step(UINT code);
    void PageTowards(POINT pt);
    void EndGesture(bool thumb);
    // Painting (ZVGuiTrackbarPaint.cpp).
    void Paint();

    DWORD style_;
    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    int lineSize_ = 1;
    int pageSize_ = 0;  // 0: a fifth of the range
    int ticFreq_ = 1;
    int fixedLength_ = 0;
    Mode mode_ = Mode::kIdle;
    int grab_ = 0;
    POINT pagePoint_{};
    bool releasing_ = false;
};

}  // namespace zvgui
