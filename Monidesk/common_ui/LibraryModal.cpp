#include "common_ui/LibraryModal.h"

#include <algorithm>
#include <vector>

#include "ZVGuiDriver.h"

namespace ZV_Common_Ui {
namespace {

// Modal loops nest on the GUI thread only; the innermost is last.
thread_local std::vector<CDialog*> t_open;
// The library's boxes by their place among the thread's open boxes.
thread_local std::vector<int> t_boxes;

}  // namespace

INT_PTR RunLibraryModal(CDialog& dlg) {
    t_open.push_back(&dlg);
    const INT_PTR result = dlg.DoModal();
    t_open.erase(std::remove(t_open.begin(), t_open.end(), &dlg), t_open.end());
    return result;
}

int LibraryMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    const int at = ZVGui_OpenMessageBoxes();
    t_boxes.push_back(at);
    const int result = ::MessageBoxW(owner, text, caption, type);
    t_boxes.erase(std::remove(t_boxes.begin(), t_boxes.end(), at), t_boxes.end());
    return result;
}

void EndLibraryModals() {
    const std::vector<int> boxes = t_boxes;
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) ZVGui_EndMessageBox(*it);
    const std::vector<CDialog*> open = t_open;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        CDialog* dlg = *it;
        if (!dlg->m_hWnd) continue;
        dlg->ShowWindow(SW_HIDE);
        dlg->EnableWindow(FALSE);
        dlg->EndDialog(IDCANCEL);
    }
}

}  // namespace ZV_Common_Ui
