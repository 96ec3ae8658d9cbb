#include "ZVRecordMoudle/RecordARViewDlg.h"

#include "ZVRecordMoudle/RecordPlaySubDlg.h"
#include "common_ui/WndMessages.h"

using namespace ZV_Live_Moudle;

namespace ZV_Record_Moudle {

IMPLEMENT_DYNAMIC(CRecordARViewDlg, ZV_Common_Ui::CARBaseViewDlg)

CRecordARViewDlg::CRecordARViewDlg(CRecordPlaySubDlg* pane)
    : CARBaseViewDlg(ZV_Common_Ui::IDD_AR_RECORD_VIEW, pane),
      m_pPane(pane),
      m_pContainer(pane ? pane->GetParent() : nullptr) {}

CRecordARViewDlg::~CRecordARViewDlg() {
    CAutoMutex guard(&m_itemLock);
    m_items.clear();
}

BOOL CRecordARViewDlg::OnInitDialog() {
    CARBaseViewDlg::OnInitDialog();
    ModifyStyle(WS_POPUP, WS_CHILD);
    if (m_pPane) ::SetParent(m_hWnd, m_pPane->GetSafeHwnd());
    InitLabelImage();
    m_bInitialised = true;
    return TRUE;
}

void CRecordARViewDlg::InitLabelImage() {
    CAutoMutex guard(&m_itemLock);
    m_items = FixedLabelItems(AR_ITEM_DIAL);
}

void CRecordARViewDlg::SetARLabel(const void* labels, int count) {
    if (!labels || count < 0) {
        PostRedraw();
        return;
    }
    if (!m_bInitialised) return;
    {
        CAutoMutex guard(&m_itemLock);
        RemoveLabelItems(m_items);
        AppendLabelItems(m_items, labels, count, LabelImage(IDB_AR_MARKER));
    }
    PostRedraw();
}

void CRecordARViewDlg::SetARParam(const char* param) {
    if (!param || !m_bInitialised) return;
    const SARParam p = ReadARParam(param);
    CAutoMutex guard(&m_itemLock);
    ApplyARParam(m_items, p);
}

std::vector<SARLabelItem> CRecordARViewDlg::Items() {
    CAutoMutex guard(&m_itemLock);
    return m_items;
}

void CRecordARViewDlg::ArrangeLabels() {
    if (!m_hWnd || m_bPushing) return;
    if (!m_pPane || !::IsWindow(m_pPane->GetSafeHwnd()) || !m_pPane->m_bAROn) return;
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    CAutoMutex guard(&m_itemLock);
    if (m_items.empty() || !ArrangeLabelItems(m_items, w, h)) return;
    ZV_Common_Ui::ARDrawStyle style;
    style.live = false;
    style.hide = false;
    style.headingCentre = POINT{22, h - 22};
    DrawLabelItems(m_items, w, h, style);
}

BOOL CRecordARViewDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    switch (message) {
        case WM_ZV_AR_REDRAW:
            RedrawTaken();
            ArrangeLabels();
            return TRUE;
        case WM_SIZE:
        case WM_WINDOWPOSCHANGED:
            if (m_bInitialised) ArrangeLabels();
            break;
        case WM_PAINT:
            ValidateRect(nullptr);
            return TRUE;
        default:
            break;
    }
    return CARBaseViewDlg::OnWndMsg(message, wParam, lParam, pResult);
}

CRecordARViewDlg* RecordAROverlay(CRecordPlaySubDlg* pane) {
    return pane ? dynamic_cast<CRecordARViewDlg*>(pane->m_pAROverlay) : nullptr;
}

CRecordARViewDlg* EnableRecordAR(CRecordPlaySubDlg* pane) {
    if (!pane || !pane->GetSafeHwnd()) return nullptr;
    CRecordARViewDlg* overlay = RecordAROverlay(pane);
    if (!overlay) {
        overlay = new CRecordARViewDlg(pane);
        if (!overlay->Create(ZV_Common_Ui::IDD_AR_RECORD_VIEW, pane)) {
            delete overlay;
            return nullptr;
        }
        CAutoMutex guard(&pane->m_arLock);
        pane->m_pAROverlay = overlay;
    }
    pane->m_bAROn = true;
    pane->PlaceAROverlay();
    return overlay;
}

void DisableRecordAR(CRecordPlaySubDlg* pane) {
    CRecordARViewDlg* overlay = RecordAROverlay(pane);
    if (!overlay) return;
    pane->m_bAROn = false;
    overlay->InitLabelImage();
    pane->HideAROverlay();
}

}  // namespace ZV_Record_Moudle
