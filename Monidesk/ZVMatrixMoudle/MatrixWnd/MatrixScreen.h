#pragma once
// CMatrixScreen: one physical screen of a TV wall: the container of its wall video windows, laid
// out in a 1 x 1 or 2 x 2 grid inside the screen's rectangle. Windows are addressed by 1-based
// index; an index outside the created windows gives the operation's fallback and touches
// nothing. Used by the wall dialog on the GUI thread.
#include <string>
#include <vector>

#include "ZVAfx.h"

class CMatrixVidoWnd;

class CMatrixScreen {
public:
    explicit CMatrixScreen(int screenId = 0) : m_nScreenId(screenId) {}
    ~CMatrixScreen();
    CMatrixScreen(const CMatrixScreen&) = delete;
    CMatrixScreen& operator=(const CMatrixScreen&) = delete;

    // Count 4 builds a 2 x 2 grid of windows, any other count one window.
    void CreateWnds(CWnd* parent, int count, int matrixId, bool showClientVideo, int left, int top, int right,
                    int bottom);
    void DestroyWnds();
    void SplitWndNum(int n);
    void LayoutWnds(int rows, int cols);
    // A new rectangle, the windows laid out again in the current grid.
    void SetRect(int left, int top, int right, int bottom);

    bool IsWndVisible(int index);
    // The window's rectangle grown by 1 px left and top and 2 px right and bottom.
    void GetWndRect(int index, RECT* out);
    HWND GetWndPlayHwnd(int index);
    void InvalidateWnd(int index);
    int GetWndKind(int index);
    int GetWndState(int index);
    void ShowWnds(int showCommand);
    void SetSpliced(bool spliced);
    std::string GetWndNodeId(int index);
    void SetWndVideo(int index, const std::string& nodeId, int state, int kind);
    // CMatrixVidoWnd::ClearWnd; false without the window.
    bool ClearWnd(int index);
    int CheckWndOnline(int index);
    int CloseWndVideo(int index);
    int StopWndRecord(int index, int flag);
    std::string GetWndFileId(int index);
    int WndRecordPlayCtrl(int index, int command);
    void StartReconnect(int index);
    int GetWndRecordStatus(int index);
    int GetWndRecordSpeed(int index);

    CMatrixVidoWnd* Wnd(int index);
    int GetScreenId() const { return m_nScreenId; }
    int GetWndCount() const { return m_nWndCount; }
    int GetCreatedCount() const { return static_cast<int>(m_wnds.size()); }
    bool IsSpliced() const { return m_bSpliced; }
    RECT GetRect() const { return RECT{m_nLeft, m_nTop, m_nRight, m_nBottom}; }

private:
    // The cell rectangle of grid position k (0-based) inset by 2 px, and the window placed there.
    void PlaceWnd(CMatrixVidoWnd* wnd, int k);

    std::vector<CMatrixVidoWnd*> m_wnds;
    int m_nWndCount = 0;
    CWnd* m_pParent = nullptr;
    int m_nScreenId;
    int m_nLeft = 0, m_nTop = 0, m_nRight = 0, m_nBottom = 0;
    int m_nRows = 1, m_nCols = 1;
    bool m_bSpliced = false;
};
