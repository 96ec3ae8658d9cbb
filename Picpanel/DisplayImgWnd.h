#pragma once
// CDisplayImgWnd: one viewer. It shows its picture fitted to the window or at actual size through
// two back buffers, keeps the annotations in picture coordinates and draws them at either scale.
#include "ImageDownload.h"
#include "Picpanel.h"
#include "PicpanelResource.h"
#include "ToolBarControl.h"

#include "ZVAfxImage.h"
#include "ZVAfxWnd.h"

#include <memory>
#include <string>
#include <vector>

class CResizeEdit;

// An entry of the text list. Texts from the text dialog are drawn with the picture until a save
// makes them part of it; host texts and text-box texts are not (the latter are shapes too).
struct PicpanelText {
    ZVIMG_TEXT_INFO info;
    bool draw = false;
    bool opaque = false;
    COLORREF background = RGB(255, 255, 255);
};

// The scale between the picture and the client area.
struct PicpanelScale {
    double sx = 1;  // picture pixels per client pixel, across
    double sy = 1;  // and down
    int d = 0;      // the size factor: the larger of sx and sy, rounded
    // The factor where it divides or multiplies: at least 1.
    int Factor() const { return d > 0 ? d : 1; }
};

class CDisplayImgWnd : public CWnd {
public:
    CDisplayImgWnd();
    ~CDisplayImgWnd() override;

    // The viewer's window over the parent's whole client area.
    BOOL CreateViewer(HWND hParent, UINT nID);

    int ShowLocalImage(const char* path);
    int ShowHttpImage(const char* url);
    int SaveImage(const char* path);
    // Saves as JPEG to a new private file (mode 0600, a name no one else can have made) in the
    // folder; its path in *utf8Made. The caller removes it.
    bool SaveToPrivateFile(const std::string& utf8Folder, std::string* utf8Made);
    void DisplayOriginalSize();
    void DisplayAllSize();
    void ShowToolBar(BOOL show);
    void PlaceToolBar();

    void AddText(const ZVIMG_TEXT_INFO& info);
    int RemoveText(int id);

    // Annotation state, for the tool bar.
    void SetTool(int tool);
    int GetTool() const { return m_tool; }
    void SetColor(COLORREF color) { m_color = color; }
    COLORREF GetColor() const { return m_color; }
    void SetPenSize(int size) { m_size = size; }
    int GetPenSize() const { return m_size; }
    bool IsActualSize() const { return m_actualSize; }
    void Undo();
    void Redo();

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnCommandMove();
    afx_msg void OnCommandNone();
    afx_msg void OnCommandTextDialog();
    afx_msg void OnCommandRect();
    afx_msg void OnCommandEllipse();
    DECLARE_MESSAGE_MAP()

private:
    PicpanelScale Scale() const;
    CDC* BackBuffer() { return m_actualSize ? &m_dcActual : &m_dcFit; }
    // A new back buffer for the mode with the picture and every annotation, then a repaint.
    void RedrawBuffer();
    // The back buffer alone, not shown yet. Fitted, its cost is the window's size, not the picture's.
    void DrawBuffer();
    // What the client area shows (picture, white around it), drawn with its origin at `origin`.
    void PaintView(CDC* dc, CPoint origin);
    void SetScrollBars();
    void OnScroll(int bar, UINT code, UINT pos);
    void DropPicture();
    // Loads and shows the file; all of it, decoding and drawing included, ends at the deadline.
    int LoadPicture(const std::wstring& path, const PictureDeadline& deadline);
    // Takes the picture off when drawing or painting it ran past the deadline.
    int GiveUpLate(const std::string& utf8, const char* stage, const PictureDeadline& deadline, bool painted);
    void ClearAnnotations();
    // The annotations at the scale of the mode (fit: divided down; else picture coordinates).
    void DrawAnnotations(CDC* dc, bool fit);
    void DrawShape(CDC* dc, const ZVIMG_SHAPE_INFO& shape, bool fit, const PicpanelScale& s);
    void DrawFrame(CDC* dc, const ZVIMG_FRAME_INFO& f, bool ellipse, bool fit, const PicpanelScale& s);
    void DrawText(CDC* dc, const ZVIMG_TEXT_INFO& t, bool fit, const PicpanelScale& s, bool opaque,
                  COLORREF background);
    // Composes the picture with its annotations at full size and makes that the picture.
    bool BurnAnnotations();

    void BeginShape(CPoint point);
    void EndShape();
    void TextBoxClick(CPoint point);
    void CommitTextBox();
    void HideTextBox();

    CImage m_image;
    int m_picWidth = 0;
    int m_picHeight = 0;
    CDC m_dcFit;
    CDC m_dcActual;
    CBitmap m_bmpFit;
    CBitmap m_bmpActual;
    HGDIOBJ m_oldFit = nullptr;
    HGDIOBJ m_oldActual = nullptr;
    bool m_actualSize = false;
    int m_viewX = 0;
    int m_viewY = 0;
    int m_scrollX = 0;
    int m_scrollY = 0;
    int m_tool = TOOL_FIT;
    CToolBarControl m_toolBar;
    std::string m_download;  // the private file of the last download

    COLORREF m_color = RGB(255, 0, 0);
    int m_size = 1;
    std::vector<ZVIMG_SHAPE_INFO> m_shapes;
    std::vector<ZVIMG_SHAPE_INFO> m_redo;  // last undone at the back
    std::vector<PicpanelText> m_texts;
    std::unique_ptr<CResizeEdit> m_textBox;
    std::unique_ptr<CFont> m_textFont;
    int m_textFontHeight = 0;  // tenths of a point
    CRect m_boxRect;           // where the next box shows

    // A shape being drawn: press point, end point and the scroll positions at the press.
    CPoint m_start;
    CPoint m_end;
    CPoint m_pressScroll;
    bool m_shapePending = false;
    bool m_panning = false;
    bool m_settingBars = false;
};
