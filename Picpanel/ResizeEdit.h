#pragma once
// CResizeEdit: the in-picture text box, an edit with a rectangle tracker that the user moves and
// resizes on the viewer. Its background is transparent and its text takes the viewer's colour.
#include "ZVAfxCtrl.h"
#include "ZVAfxTracker.h"

#include <functional>

class CResizeEdit : public CEdit {
public:
    CResizeEdit() = default;

    // Lets the tracker follow a press at the viewer's point; whether the box moved or resized.
    virtual BOOL TrackBox(CWnd* pParent, int x, int y);
    virtual BOOL HitTest(int x, int y);
    // The tracker's cursor while the box shows; whether one was set.
    virtual BOOL SetTrackerCursor(CWnd* pParent, UINT nHitTest);
    // The text and the top-left corner of the box on the viewer.
    virtual void GetBoxText(CString& text, CPoint& point);
    virtual void SetBoxText(LPCSTR text);
    virtual void SetBoxRect(const CRect& rect, UINT trackerStyle);
    // Moves the box to the rectangle when given; showing focuses it and draws the tracker.
    virtual void ShowBox(int nCmdShow, const CRect* rect);

    // The tracker rectangle on the viewer (the box sits inside its handles).
    CRect TrackerRect() const { return m_tracker.m_rect; }
    void DrawTracker(CDC* pDC) const;
    void SetTextColor(COLORREF color) { m_color = color; }
    // Paints what the viewer shows under the box into a DC whose origin is the viewer's point given.
    void SetBackgroundPainter(std::function<void(CDC*, CPoint)> painter) {
        m_paintUnder = std::move(painter);
    }
    // Backspace: the selection, else the character before the caret.
    void DeleteBack();
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    DECLARE_MESSAGE_MAP()

private:
    void FitToTracker();
    void InvalidateOnParent();
    CRectTracker m_tracker;
    COLORREF m_color = RGB(255, 0, 0);
    std::function<void(CDC*, CPoint)> m_paintUnder;
};
