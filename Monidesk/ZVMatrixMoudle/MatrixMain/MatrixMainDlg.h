#pragma once
// The TV-wall main dialog and the scenario manager as the window registry sees them. The main
// dialog makes no window yet and handles nothing, except that it owns the state records posted to
// it. The operations are virtual so that the wall can fill them in.
#include <string>

#include "HostNotify.h"
#include "Vmsclient/ROZediv_SDK.h"
#include "ZVAfx.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixMainBaseDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSlaveDlg.h"
#include "common_ui/WndEvent.h"

namespace ZV_Matrix_Moudle {

class CMatrixMainDlg : public CMatrixMainBaseDlg {
public:
    ~CMatrixMainDlg() override;
    // Keeps the matrix id; no window yet: 0.
    int InitMainWnd(HWND parent, int matrixId) override;
    void DestoryWnd() override;
    void CloseAllWndVideo(int flag) override { (void)flag; }
    void DealSwitchScreenReq(int screen, int wndCount, int flag) override {
        (void)flag;
        SetScreenSplit(screen, wndCount);
    }
    virtual void DealSlaveEvent(const MatrixWndEventData* data, int event) { (void)data, (void)event; }
    // 0 when a wall window held the handle; 1 otherwise.
    virtual int DealStreamException(HWND playHandle) {
        (void)playHandle;
        return 1;
    }
    virtual void MatrixDataSynNotify(const MatrixSynInfo* info, int a, int b, int c) {
        (void)info, (void)a, (void)b, (void)c;
    }
    virtual void OnSplitSceneChanged() {}
    virtual void ResetByLockNotify() {}
    virtual int SetMatrixParam(const char* json) {
        (void)json;
        return 0;
    }
    virtual int SetOcxParam(const char* json) {
        (void)json;
        return 0;
    }
    virtual int ReleaseMartixCtrl() { return 0; }
    virtual int EnableVideoDecode(int enable) {
        (void)enable;
        return 0;
    }
    virtual int SetSysLock(int flag) {
        (void)flag;
        return 0;
    }

    // The state records posted as WM_ZV_MATRIX_*_STATE are freed here, also those still queued
    // when the window goes.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // Records of the state messages it received (the wall's display reads them).
    virtual void OnMatrixState(UINT message, const void* record) { (void)message, (void)record; }
};

// Frees the heap record of a TV-wall state message (WM_ZV_MATRIX_SVR_STATE, _SLAVE_STATE,
// _DECODER_STATE); other messages are left alone. The sender calls it when its post fails.
void FreeMatrixStateRecord(UINT message, WPARAM record);

}  // namespace ZV_Matrix_Moudle
