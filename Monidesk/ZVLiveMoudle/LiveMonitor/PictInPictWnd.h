#pragma once
// CPictInPictWnd: the small framed window in which a live pane plays a second, linked video. Its
// inner child is the render target; it shows "实时视频连接中....." until the video draws over it.
#include "ZVAfx.h"

namespace ZV_Live_Moudle {

constexpr UINT IDC_PIP_VIDEO = 10021;

class CPictInPictWnd : public CWnd {
public:
    CPictInPictWnd() = default;
    ~CPictInPictWnd() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // The render target.
    HWND VideoWindow() const { return m_inner.GetSafeHwnd(); }

private:
    void PaintInner();
    CWnd m_inner;
};

}  // namespace ZV_Live_Moudle
