#pragma once
// CMatrixSpliceView: the splices of a wall dialog. A splice shows one picture over several
// screens: the display screen grows over the union of the first and last screen and the other
// covered screens hide their windows. The view runs the rubber-band drag that selects the screens,
// asks the dialog's splicer control for the splice, merges and restores the screens, splices to
// full screen, stops splices and applies again the splices the splicer control remembers.
//
// GUI thread only: splices pushed by the platform reach ApplySpliteRecord through the dialog's
// message handling.
#include <map>
#include <vector>

#include "ZVAfx.h"
#include "ZVMatrixMoudle/MatrixSplicer/SplicerCtrl.h"

class CMatrixScreen;

namespace ZV_Common_Ui {
class CRectWnd;
}

namespace ZV_Matrix_Moudle {

class CMatrixMainBaseDlg;

// One applied splice, owned by the splice map under its display screen.
struct SpliteRecord {
    int nStart = 0;  // 0-based screen numbers
    int nEnd = 0;
    CMatrixScreen* pDisplay = nullptr;
    std::vector<CMatrixScreen*> members;
    RECT savedRect{};  // the display screen's own rectangle, given back by the restore
};

// A screen as the band sees it: its rectangle in screen coordinates.
struct BandScreen {
    int nScreenId = 0;
    RECT rect{};
    bool bSpliced = false;
};

enum BandOutcome {
    BAND_SPLICE = 0,   // param holds the splice to ask for
    BAND_INVALID = 1,  // empty band, or a start screen outside the wall
    BAND_NOTHING = 2,  // nothing covered, or released on the start screen
    BAND_ABORTED = 3,  // the band covers a screen that is already part of a splice
};

// The splice a band selects: started on screen position dragStart (0-based), released at the
// screen point `release`. Members are the other screens the band overlaps, as screen id - 1; the
// end is the member under the release point.
BandOutcome CalcBandSplice(const RECT& band, int dragStart, const std::vector<BandScreen>& screens,
                           POINT release, SpliteScreenParam& param);
// Whether start, end, display and every member are screen numbers 0..count-1.
bool IsSpliceInRange(const SpliteScreenParam& param, int count);

class CMatrixSpliceView {
public:
    explicit CMatrixSpliceView(CMatrixMainBaseDlg& wall);
    ~CMatrixSpliceView();
    CMatrixSpliceView(const CMatrixSpliceView&) = delete;
    CMatrixSpliceView& operator=(const CMatrixSpliceView&) = delete;

    // The rubber band at (0, 0, 1, 1), owned by the dialog's window.
    void CreateBand();
    void DestroyBand();

    // The mouse-down on a wall window (1-based screen, screen coordinates).
    void BeginSpliteDrag(int screen, int x, int y);
    // The dialog's mouse messages, client coordinates.
    void OnMouseMove(POINT client);
    void OnLButtonUp(POINT client);
    // The splice of the band released at (x, y), screen coordinates: 0 (also when nothing is
    // spliced), 1 for an empty band, or the splicer's failure.
    int CalcOverLayDispView(int x, int y);

    void MergeScreens(const SpliteScreenParam& param);
    int RestoreScreens(const SpliteScreenParam& param);
    // Asks the splicer unless alreadyDone, then merges; 1 for screen numbers outside the wall.
    int ApplySpliteRecord(const SpliteScreenParam& param, bool alreadyDone);
    // Whether the wall shows this splice (its display screen merged from start to end).
    bool Shows(const SpliteScreenParam& param);
    // 1 when the screen (1-based) shows no splice.
    int SpliteStop(int screen);
    int SpliteFullScreen(int displayIndex);
    int InitSplicerInfo();

    // The screens go: the records point at them.
    void ForgetSplites();
    // After the screens were laid out again (resize): each display screen keeps its new rectangle
    // for the restore and covers its splice again, the other covered screens stay hidden. The
    // caller holds the screens lock.
    void ReapplySplitesLocked();

    bool IsDragging() const { return m_bDragging; }
    RECT BandRect() const { return m_bandRect; }
    HWND BandWnd() const;
    const std::map<CMatrixScreen*, SpliteRecord*>& Splites() const { return m_splites; }

private:
    // The selection's focus frame erased when its window is visible.
    void EraseSelectionFrame();
    // Asks the splicer unless alreadyDone; on success merges and selects the display screen.
    int StartAndMerge(const SpliteScreenParam& param, bool alreadyDone);

    CMatrixMainBaseDlg& m_wall;
    int m_nDragScreen = 0;
    bool m_bDragging = false;
    POINT m_dragStart{};
    ZV_Common_Ui::CRectWnd* m_pBand = nullptr;
    RECT m_bandRect{};
    std::map<CMatrixScreen*, SpliteRecord*> m_splites;
};

}  // namespace ZV_Matrix_Moudle
