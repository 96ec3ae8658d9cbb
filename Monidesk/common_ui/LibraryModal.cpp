#include "common_ui/LibraryModal.h"

#include <algorithm>
#include <vector>

namespace ZV_Common_Ui {
namespace {

// Modal loops nest on the GUI thread only; the innermost is last.
thread_local std::vector<CDialog*> t_open;

}  // namespace

INT_PTR RunLibraryModal(CDialog& dlg) {
    t_open.push_back(&dlg);
    const INT_PTR result = dlg.DoModal();
    t_open.erase(std::remove(t_open.begin(), t_open.end(), &dlg), t_open.end());
    return result;
}

void EndLibraryModals() {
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
