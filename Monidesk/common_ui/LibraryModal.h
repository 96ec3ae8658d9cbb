#pragma once
// The library's modal dialogs. One still open when the library ends (a shutdown or clean-up asked
// from inside its loop, by the host or handed over from another thread) is hidden, closed to
// clicks and ended at once: its loop returns IDCANCEL as the shutdown unwinds, not when a person
// closes it.
#include "ZVAfx.h"

namespace ZV_Common_Ui {

// dlg.DoModal(), known as open while it runs (GUI thread).
INT_PTR RunLibraryModal(CDialog& dlg);
// GUI thread: hides, disables and ends every open one, innermost first.
void EndLibraryModals();

}  // namespace ZV_Common_Ui
