#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"

#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "common_ui/WndMessages.h"

namespace ZV_Matrix_Moudle {

int CMatrixMainDlg::InitMainWnd(HWND parent, int matrixId) {
    (void)parent;
    m_nMatrixId = matrixId;
    // The wall's table (split and channel texts) is read afresh for every wall dialog.
    CMatrixInfoMgt::GetInstance()->StartGetMatrixInfo();
    return 0;
}

void CMatrixMainDlg::DestoryWnd() {
    if (m_hWnd) DestroyWindow();
}

void FreeMatrixStateRecord(UINT message, WPARAM record) {
    void* p = reinterpret_cast<void*>(record);
    if (message == WM_ZV_MATRIX_SVR_STATE)
        delete static_cast<SMatrixSvrState*>(p);
    else if (message == WM_ZV_MATRIX_SLAVE_STATE)
        delete static_cast<SMatrixSlaveSvrInfo*>(p);
    else if (message == WM_ZV_MATRIX_DECODER_STATE)
        delete static_cast<SMatrixDecoderInfo*>(p);
}

CMatrixMainDlg::~CMatrixMainDlg() = default;

BOOL CMatrixMainDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_ZV_MATRIX_SVR_STATE || message == WM_ZV_MATRIX_SLAVE_STATE ||
        message == WM_ZV_MATRIX_DECODER_STATE) {
        if (wParam) OnMatrixState(message, reinterpret_cast<const void*>(wParam));
        FreeMatrixStateRecord(message, wParam);
        if (pResult) *pResult = 0;
        return TRUE;
    }
    if (message == WM_DESTROY) {
        // Records posted but not yet received would be lost with the window.
        MSG msg;
        while (PeekMessage(&msg, m_hWnd, WM_ZV_MATRIX_SVR_STATE, WM_ZV_MATRIX_DECODER_STATE, PM_REMOVE))
            FreeMatrixStateRecord(msg.message, msg.wParam);
    }
    return CMatrixMainBaseDlg::OnWndMsg(message, wParam, lParam, pResult);
}

}  // namespace ZV_Matrix_Moudle
