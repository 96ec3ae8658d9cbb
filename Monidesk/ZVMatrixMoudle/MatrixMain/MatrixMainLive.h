#pragma once
// The wall main dialogs that exist, for the client SDK's callbacks: a reply or a first frame that
// arrives after its dialog went finds nothing. The callbacks run under the set's lock, so a
// dialog's destructor waits for one that is running.
#include <functional>

#include "ZVGuiTypes.h"

namespace ZV_Matrix_Moudle {

class CMatrixMainDlg;

namespace MatrixLiveSet {
void Add(CMatrixMainDlg* dlg);
// Also forgets the dialog's first-frame tokens.
void Remove(CMatrixMainDlg* dlg);
// Runs fn on the dialog when it still exists.
void With(void* user, const std::function<void(CMatrixMainDlg*)>& fn);
// A user value for the first-frame notice of one surface of the dialog.
void* FrameToken(CMatrixMainDlg* dlg, HWND surface);
// Runs fn with the token's dialog and surface when the dialog still exists.
void WithFrameToken(void* token, const std::function<void(CMatrixMainDlg*, HWND)>& fn);
}  // namespace MatrixLiveSet

}  // namespace ZV_Matrix_Moudle
