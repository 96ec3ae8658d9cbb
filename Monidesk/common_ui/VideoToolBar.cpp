#include "common_ui/VideoToolBar.h"

#include "common_ui/UiResource.h"

namespace ZV_Common_Ui {

IMPLEMENT_DYNAMIC(CVideoToolBar, CDialog)

CVideoToolBar::CVideoToolBar(UINT nIDTemplate, CWnd* pParent)
    : CDialog(nIDTemplate ? nIDTemplate : static_cast<UINT>(IDD_VIDEO_TOOLBAR), pParent) {
    RegisterUiTemplates();
}

}  // namespace ZV_Common_Ui
