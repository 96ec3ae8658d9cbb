#pragma once
// CBaseDlg: the tour editors' dialog base: a tooltip control fed from the dialog's messages, a
// plain painted background, fixed pixel places for the controls, and the keys Enter, Esc and
// Space kept from closing the dialog (it closes only through its buttons or its close box).
#include <vector>

#include "ZVAfx.h"
#include "ZVAfxCmn.h"
#include "ZVLiveMoudle/CircleGroup/CircleResource.h"

namespace ZV_Live_Moudle {

class CBaseDlg : public CDialog {
public:
    CBaseDlg(UINT nIDTemplate, CWnd* pParent);
    ~CBaseDlg() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CToolTipCtrl* m_pToolTip = nullptr;

protected:
    // Sizes the window to the client size (pixels), at (0, 0), then centres it.
    void SizeAndCentre(int clientCx, int clientCy);
    // Places the controls; called on every WM_WINDOWPOSCHANGED.
    void SetPlaces(std::vector<SCirclePlace> places) { m_places = std::move(places); }
    bool m_bToolTip = true;  // false: no tooltip control is made

    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg BOOL OnNeedText(UINT id, NMHDR* pNMHDR, LRESULT* pResult);
    DECLARE_MESSAGE_MAP()

private:
    std::vector<SCirclePlace> m_places;
};

// Rows of a report list by their item data; -1 when none.
int FindRowByData(const CListCtrl& list, DWORD_PTR data);
// The first selected row, -1 when none.
int FirstSelectedRow(const CListCtrl& list);
// The rows a move button swaps: the first selected row and the one above (up) or below it; false
// when there is none to swap with. With no selection, "down" gives (-1, 0).
bool MoveRows(const CListCtrl& list, bool up, int* from, int* to);
// Exchanges two rows (texts of the first columns and item data), then selects and focuses row b.
void SwapListRows(CListCtrl& list, int a, int b, int columns);
// Posts a click (down and up) at a client point of a window.
void PostClick(CWnd& wnd, CPoint point);
// Wide text of an ANSI-code-page text and back.
CStringW Wide(const std::string& ansi);
std::string Ansi(const CStringW& wide);
// A message box of the editors: caption "提示" unless given.
int CircleMessage(CWnd* owner, const wchar_t* text, UINT type = MB_OK, const wchar_t* caption = L"提示");

}  // namespace ZV_Live_Moudle
