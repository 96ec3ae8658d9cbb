#pragma once
// Shared by the AR tests: a label record, a window painted in one colour as the video, and the
// modal responder that answers the boxes, dialogs and menus they show.
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ZVGdi.h"
#include "ZVGuiDriver.h"
#include "ZVLiveMoudle/ARLabel/ARLabelModel.h"

namespace artest {

// A label of the type with its points in label space and a name.
inline SARLabelInfo Label(int id, int type, std::initializer_list<std::pair<int, int>> points,
                          const char* name = "Label") {
    SARLabelInfo label;
    std::memset(&label, 0, sizeof label);
    label.enType = type;
    label.iLableID = id;
    label.iPosNum = static_cast<int32_t>(points.size());
    int i = 0;
    for (const auto& p : points) label.points[i++] = ARLabelPoint{p.first, p.second};
    std::strncpy(label.szContent, name, sizeof label.szContent - 1);
    return label;
}

// Fills the window's client area with the colour (what a player would have drawn).
inline void FillClient(HWND hwnd, COLORREF colour) {
    HDC dc = ::GetDC(hwnd);
    RECT rc;
    ::GetClientRect(hwnd, &rc);
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rc, brush);
    ::DeleteObject(brush);
    ::ReleaseDC(hwnd, dc);
}

// Message boxes are kept (UTF-8) and answered from boxAnswers (OK once it is empty); the dialog of
// a run is handed to a script; a popup menu's items are kept and it answers menuChoice.
class Responder {
public:
    void Install() { ZVGui_SetModalScript(&Responder::Run, this); }
    ~Responder() { ZVGui_SetModalScript(nullptr, nullptr); }
    std::function<int(HWND)> dialog;
    std::deque<int> boxAnswers;
    std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    int dialogs = 0;
    UINT menuChoice = 0;
    std::map<UINT, UINT> menuFlags;  // the last menu's items: command id -> MF_* flags

private:
    static int Run(const ZVGuiModalInfo* info, void* user) {
        auto* self = static_cast<Responder*>(user);
        switch (info->kind) {
            case ZVGUI_MODAL_MESSAGEBOX: {
                self->boxes.emplace_back(info->caption ? info->caption : "", info->text ? info->text : "");
                if (self->boxAnswers.empty()) return IDOK;
                const int answer = self->boxAnswers.front();
                self->boxAnswers.pop_front();
                return answer;
            }
            case ZVGUI_MODAL_DIALOG:
                ++self->dialogs;
                return self->dialog ? self->dialog(info->hwnd) : 0;
            case ZVGUI_MODAL_MENU:
                self->menuFlags.clear();
                for (int i = 0; i < info->itemCount; ++i)
                    if (info->items[i].id) self->menuFlags[info->items[i].id] = info->items[i].flags;
                return int(self->menuChoice);
            default:
                return 0;
        }
    }
};

}  // namespace artest
