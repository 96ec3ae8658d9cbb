#pragma once
// The library's modal dialogs and message boxes. One still open when the library ends (a shutdown
// or clean-up asked from inside its loop, by the host or handed over from another thread) is ended
// at once: a dialog is hidden, closed to clicks and its loop returns IDCANCEL as the shutdown
// unwinds, a box answers as dismissed, not when a person closes it.
#include "ZVAfx.h"

namespace ZV_Common_Ui {

// dlg.DoModal(), known as open while it runs (GUI thread).
INT_PTR RunLibraryModal(CDialog& dlg);
// ::MessageBoxW(owner, text, caption, type), known as open while it shows (GUI thread).
int LibraryMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
// GUI thread: ends every open one, innermost first.
void EndLibraryModals();

}  // namespace ZV_Common_Ui
