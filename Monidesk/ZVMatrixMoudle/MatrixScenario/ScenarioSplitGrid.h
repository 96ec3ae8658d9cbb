#pragma once
// The screen map of the scenario editor: one cell per wall screen, placed in proportion to the
// screen's position on the wall, each cell split into one or four window cells captioned
// "screen-window". The cells are passive data owned by the editor and used on its GUI thread.
// Screen ids double as positions: screen n is the n-th cell of the list.
#include <vector>

#include "ZVAfx.h"

class CScenarioConfigDlg;

// One screen of the wall's split configuration.
struct ScenarioScreenRecord {
    int screenId = 0;
    int wndNum = 0;  // WNDNUM
    int screenId2 = 0;
    int xBegin = 0, yBegin = 0, xEnd = 0, yEnd = 0;
};

// One window of a screen cell.
struct SSplitScreenCell {
    RECT rect{};
    int screenId = 0;
    int wndIndex = 0;  // from 1
    CScenarioConfigDlg* dialog = nullptr;
    CStringW caption;
};

// One screen.
struct ScenarioScreenCell {
    RECT rect{};  // dialog client coordinates
    CScenarioConfigDlg* dialog = nullptr;
    int rows = 1, cols = 1;
    std::vector<SSplitScreenCell*> wndCells;  // owned
    ScenarioScreenRecord screen;               // with the pixel rectangle in place of the wall's
    int wndCount = 0;
    bool framed = false;
    bool hasCameras = false;
};

typedef std::vector<ScenarioScreenCell*> ScenarioCellList;

// Cell colours (COLORREF).
constexpr COLORREF kScenarioCellFill = 0xDCDCDC;
constexpr COLORREF kScenarioWndWithCameras = 0xA0A0A0;
constexpr COLORREF kScenarioWndEmpty = 0xCDCDCD;
constexpr COLORREF kScenarioFrameOn = 0xFF0000;
constexpr COLORREF kScenarioFrameOff = 0xFFFFFF;

// The split XML: <NUM>n</NUM><SCREEN1><CONFIG SCREENID=.. WNDNUM=.. XBEGIN=.. YBEGIN=.. XEND=..
// YEND=../></SCREEN1>...; names in any case. A screen whose XEND - XBEGIN is 1 ends the list. A
// text that does not parse, has no NUM, or whose screens span nothing in X or in Y gives no
// screens. True when screens were read.
bool ParseSplitScreens(const char* xml, std::vector<ScenarioScreenRecord>& screens);

// One cell per record in the area (l, t, r, b). Nothing is built when the records span nothing
// in X or in Y.
void BuildScreenCells(ScenarioCellList& cells, const std::vector<ScenarioScreenRecord>& screens,
                      CScenarioConfigDlg* dialog, int l, int t, int r, int b);
void CreateWndCells(ScenarioScreenCell* cell);
void LayoutWndCells(ScenarioScreenCell* cell);
// n <= 0 or above WNDNUM: nothing; else the window count, and for 1 or 4 the grid.
void SetCellSplit(ScenarioScreenCell* cell, int n);
// The screen's cell, or null.
ScenarioScreenCell* FindCell(int screenId, const ScenarioCellList& cells);
int GetCellSplit(int screenId, const ScenarioCellList& cells);
void SetCellHasCameras(int screenId, const ScenarioCellList& cells, bool flag);
void CollectCameraScreens(std::vector<int>& ids, const ScenarioCellList& cells, int* count);
bool HitTestCells(const ScenarioCellList& cells, POINT pt, RECT* rect, int* screenId);
// Moves the selection frame to the cell under pt when it is another screen's; *selected follows.
void SelectCellAt(const ScenarioCellList& cells, CDC* dc, POINT pt, int* selected);
void PaintScreenCell(ScenarioScreenCell* cell, CDC* dc);
void DrawCellFrame(const ScenarioScreenCell* cell, CDC* dc, COLORREF colour);
// Toggles the cell's frame: drawn in blue when it was off, erased in white when it was on.
void ToggleCellFrame(ScenarioScreenCell* cell, CDC* dc);
// Posts WM_ZV_SCENARIO_CELL_INVALIDATE with a heap RECT (the cell shrunk by 1) to the dialog.
void InvalidateCell(const ScenarioScreenCell* cell);
void InvalidateCellAt(int screenId, const ScenarioCellList& cells);
void InvalidateAllCells(const ScenarioCellList& cells);
void DestroyScreenCells(ScenarioCellList& cells);
