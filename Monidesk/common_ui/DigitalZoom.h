#pragma once
// CDigitalZoom: the modeless popup in which the client SDK shows an enlarged region of a pane's
// picture. The mouse wheel and the hidden trackbar change the zoom factor 1..5, which the owner
// surface turns into a region; closing it (Esc, Enter, the corner button) tells the owner that
// the zoom ended. CCloseDigZoomDlg is that corner button, a small layered child.
#include "ZVAfx.h"
#include "ZVAfxCmn.h"

namespace ZV_Common_Ui {

class CDigitalZoom;

enum DigitalZoomId : UINT {
    IDD_DIGITAL_ZOOM = 250,
    IDD_CLOSE_DIG_ZOOM = 1074,
    IDC_ZOOM_PICTURE = 1265,
    IDC_ZOOM_FACTOR = 1236,
    IDC_ZOOM_FACTOR_LABEL = 1266,
    IDC_CLOSE_DIG_ZOOM = 1024,
};

class CCloseDigZoomDlg : public CDialog {
public:
    explicit CCloseDigZoomDlg(CDigitalZoom* zoomWindow);
    ~CCloseDigZoomDlg() override;
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    CDigitalZoom* m_pZoomWindow;
    bool m_bInitialised = false;

private:
    HBITMAP m_hImage = nullptr;
    CToolTipCtrl m_tip;
};

class CDigitalZoom : public CDialog {
public:
    explicit CDigitalZoom(CWnd* owner);
    ~CDigitalZoom() override;

    // Makes the hidden popup (template 250, no parent).
    BOOL CreateZoomWindow();
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Sizes the window for a region of picture pixels, moves it to (0, 0) and shows it.
    void InitWndSize(const CRect& region);
    // The window the SDK renders the region into.
    HWND PictureWindow() const;

    CWnd* m_pOwner;
    int m_nFactor = 1;
    bool m_bShown = false;
    bool m_bInitialised = false;
    CCloseDigZoomDlg* m_pCloseButton = nullptr;

private:
    void EndZoom();
    void PlaceCloseButton();
    void FitPicture();
};

}  // namespace ZV_Common_Ui
