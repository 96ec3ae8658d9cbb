#pragma once
// The tool tip's model, shared by its message handling and its painting.
#include "ZVGuiControlsInternal.h"

#include <vector>

namespace zvgui {

class ToolTipModel : public ControlModel {
public:
    ToolTipModel(HWND h, const CREATESTRUCTW* cs);
    ~ToolTipModel() override;
    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    struct Tool {
        UINT flags = 0;
        HWND hwnd = nullptr;
        UINT_PTR id = 0;
        RECT rect{};
        HINSTANCE hinst = nullptr;
        LPARAM lParam = 0;
        bool callback = false;
        std::wstring text;
    };

    void SetDelays(int initial);
    Tool* FindTool(HWND owner, UINT_PTR id);
    RECT ToolRect(const Tool& t) const;    // in the tool window's client coordinates
    HWND ToolWindow(const Tool& t) const;  // the window whose mouse messages name the tool
    int ToolAt(HWND window, POINT client) const;
    void AddTool(const TTTOOLINFOW& ti, bool ansi);
    static void SetToolText(Tool& t, const void* text, bool ansi);
    void DelTool(HWND owner, UINT_PTR id);
    void Relay(const MSG& m);
    std::wstring FetchText(Tool& t);
    bool OwnerActive(const Tool& t) const;
    void Show();
    void Pop();
    void Watch();
    SIZE TipSize() const;
    // Painting (ZVGuiToolTipPaint.cpp).
    void Paint();

    DWORD style_;
    std::vector<Tool> tools_;
    bool active_ = true;
    int initial_ = 500;
    int autoPop_ = 5000;
    int reshow_ = 100;
    int current_ = -1;     // the tool under the mouse
    int suppressed_ = -1;  // a tool whose tip a click took away
    bool shown_ = false;
    DWORD poppedAt_ = 0;
    std::wstring shownText_;
    HFONT font_ = nullptr;
    int maxWidth_ = -1;
    COLORREF bkColor_ = RGB(255, 255, 225);
    COLORREF textColor_ = RGB(0, 0, 0);
    POINT trackPos_{};
};

}  // namespace zvgui
