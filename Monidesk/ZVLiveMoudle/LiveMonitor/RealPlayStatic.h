#pragma once
// CRealPlayStatic: the video surface of a live pane. The player draws the video into it; the
// pane keeps its record marks here.
#include "common_ui/VideoPlayStatic.h"

namespace ZV_Live_Moudle {

class CRealPlayStatic : public ZV_Common_Ui::CVideoPlayStatic {
public:
    // Nothing is drawn over live video yet.
    void DrawOverlay(HDC) override {}

    bool m_bLocalRecordMark = false;   // "L"
    bool m_bServerRecordMark = false;  // "S"
};

}  // namespace ZV_Live_Moudle
