#pragma once
// Shared by the list-control tests: a top-level host window that keeps what its lists report (the
// posted WM_ZV_* messages, and LVN_ENDLABELEDITW as the scenario editor sees it, before the list),
// the fixture on the window system's manual clock, and input helpers at cells.
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "GuiTestSupport.h"
#include "ZVAfx.h"
#include "ZVAfxCmn.h"

namespace listtest {

struct Post {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

struct EndEdit {
    HWND from;
    UINT_PTR idFrom;
    UINT mask;
    int row;
    int col;
    bool hasText;
    std::wstring text;
    int length;
    LRESULT listAnswer;  // what the list's own handling answered after the host
};

class Host : public CWnd {
public:
    Host(int x, int y, int cx, int cy);
    ~Host() override;

    std::vector<Post> posts;  // the list reports, in order
    std::vector<EndEdit> endEdits;
    bool writeEndEdits = true;  // write a sent text into the cell, as the scenario editor does

    std::vector<Post> PostsOf(UINT message) const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class ListTest : public guitest::GuiTest {
protected:
    void SetUp() override;
};

// Client points of a cell of a report list.
CRect CellRect(CListCtrl& list, int row, int col);
CPoint CellCentre(CListCtrl& list, int row, int col);
void ClickCell(CListCtrl& list, int row, int col);
void DoubleClickAt(CListCtrl& list, CPoint point);
// The visible child windows of a list with a control id.
std::vector<HWND> ChildrenWithId(CWnd& list, UINT id);
// The whole text of a window (an editor, a cell, a tip).
std::wstring WindowText(HWND h);
// How many ShowCursor(TRUE) calls are outstanding (below 0: hidden).
int CursorCount();
RECT ScreenRect();

}  // namespace listtest
