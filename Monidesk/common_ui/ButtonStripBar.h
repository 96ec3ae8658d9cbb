#pragma once
// CButtonStripBar: the translucent strip of image buttons a pane shows over its video while the
// cursor is on it (the live bar and the platform playback bar). A derived bar names its buttons
// in a table whose order is the layout order; the strip makes the template from it, holds the
// buttons, sets their pictures and tooltips, places the visible ones, paints the black ground and
// hides itself through its pane when the cursor leaves. The derived bar answers the presses and
// says which buttons its layout shows. GUI thread only.
#include <cstddef>
#include <vector>

#include "common_ui/GdipButton.h"
#include "common_ui/VideoToolBar.h"

namespace ZV_Common_Ui {

class CVideoPlaySubBaseDlg;

enum StripShown { SHOWN_ALWAYS, SHOWN_NEVER, SHOWN_SPLIT_ONLY };

struct StripButton {
    UINT id;
    const wchar_t* text;  // the template's caption
    UINT image;
    UINT secondImage;  // the pressed look, 0: none
    const wchar_t* tip;
    StripShown shown;
};

// The template, in dialog units: the bar's size and its buttons' size and step from x = 4, y = 8.
struct StripTemplate {
    short width;
    short height;
    short buttonWidth;
    short buttonHeight;
    short step;
};

// Where the layout puts the first `count` visible buttons: x = (gap + 20) * i + margin, y = 8,
// 20 x 16 each.
struct ToolBarPlacement {
    int count = 0;
    int margin = 0;
    int gap = 0;
};
// The layout for a client width and j visible buttons: as many as fit with a 10-pixel margin
// (never fewer than one), spread over the whole width when all fit.
ToolBarPlacement LayoutToolBar(int width, int visible);

class CButtonStripBar : public CButtonBar {
public:
    // A derived bar destroys its window in its own destructor, while its handlers still run.
    ~CButtonStripBar() override;

    // Creates the bar from its template as a child of its pane.
    BOOL CreateBar();
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void DoDataExchange(CDataExchange* pDX) override;

    CImageButton* Button(UINT id);

    std::vector<CImageButton*> m_buttonOrder;
    bool m_bLayoutReady = false;
    bool m_bLeaveTracked = false;
    bool m_bMouseOver = false;

protected:
    // The table is kept, not copied: it lives as long as the program.
    CButtonStripBar(UINT templateId, CVideoPlaySubBaseDlg* pane, const StripButton* buttons, size_t count,
                    const StripTemplate& look, BYTE alpha);

    // Each button's shown flag from the table (split-only ones hidden in full screen), then the
    // visible ones of m_buttonOrder placed as many as fit; the rest stay hidden.
    void PlaceButtons(bool fullScreen);
    bool IsBarButton(UINT id) override { return Button(id) != nullptr; }
    bool ReadyForLayout() const override { return m_bLayoutReady; }

private:
    void OnMouseLeaveBar();

    struct Slot {
        UINT id;
        CImageButton button;
    };
    UINT m_nTemplate;
    CVideoPlaySubBaseDlg* m_pStripPane;
    const StripButton* m_pButtons;
    size_t m_nButtons;
    BYTE m_nAlpha;
    std::vector<Slot*> m_slots;  // in the table's order
};

}  // namespace ZV_Common_Ui
