/*
 * Builds a slave wall in a host window from generated XML and records what the dialog reports.
 * SetUp fills process-wide singletons with the login handle, wall 6 and the service states, so it
 * has to run before MakeWall. RecSlave overrides the dialog's handlers to note clicks, drags and
 * record results as strings, while registry events arrive through a static callback and are kept
 * as structs. Tests pump messages and then read those lists. TearDown takes the wall down first
 * and then empties the same singletons.
 */
#include "MatrixWndSupport.h"

#include <cstring>

#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "ZVGuiDriver.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "common_ui/WndMessages.h"

namespace wndtest {

// NUM and the SCREEN numbers are independent, so a caller can leave a gap: screens 1 and 3 with
// num 3 write NUM 3 and no SCREEN2.
std::string SplitXml(const std::vector<ScreenCfg>& screens, int num) {
    std::string xml = "<NUM>" + std::to_string(num < 0 ? int(screens.size()) : num) + "</NUM>";
    for (const ScreenCfg& s : screens) {
        const std::string tag = "SCREEN" + std::to_string(s.number);
        xml += "<" + tag + "><CONFIG SCREENID=\"" + std::to_string(s.id) + "\" WNDNUM=\"" +
               std::to_string(s.wndNum) + "\" XBEGIN=\"" + std::to_string(s.x1) + "\" YBEGIN=\"" +
               std::to_string(s.y1) + "\" XEND=\"" + std::to_string(s.x2) + "\" YEND=\"" + std::to_string(s.y2) +
               "\"/></" + tag + ">";
    }
    return xml;
}

std::string Rect(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

std::string ChannelXml(int screens) {
    std::string xml = "<NUM>" + std::to_string(screens) + "</NUM>";
    for (int k = 1; k <= screens; ++k)
        xml += "<CONFIG" + std::to_string(k) + "><CONFIG SCREENID=\"" + std::to_string(k) +
               "\" VMDCSID=\"11\" DCID=\"" + std::to_string(100 + k) + "\" CHN=\"" + std::to_string(k) +
               "\"/></CONFIG" + std::to_string(k) + ">";
    return xml;
}

// The note is taken before the base class handles the message, so whatever that handling causes is
// noted after it.
BOOL RecSlave::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_ZV_MATRIX_WND_CLICK || message == WM_ZV_MATRIX_WND_DBLCLK)
        notes.push_back(std::to_string(message - WM_USER) + " " + std::to_string(wParam) + "," +
                        std::to_string(lParam));
    if (message == WM_ZV_MATRIX_CLICK_POINT) notes.push_back("201 " + std::to_string(lParam));
    return CMatrixSlaveDlg::OnWndMsg(message, wParam, lParam, pResult);
}

void RecSlave::BeginSpliteDrag(int screen, int x, int y) {
    notes.push_back("drag " + std::to_string(screen) + " " + std::to_string(x) + "," + std::to_string(y));
    CMatrixSlaveDlg::BeginSpliteDrag(screen, x, y);
}

// Notes the event without calling the base class, so the dialog's own reaction to record results
// does not run here.
void RecSlave::OnWndEvent(UINT message, const MatrixWndEvent& event) {
    notes.push_back("event " + std::to_string(message - WM_USER) + " " + std::to_string(event.nResult) + " " +
                    std::to_string(event.nScreenId) + " " + std::to_string(event.nWndIndex) + " " +
                    event.strNodeId);
}

void RecSlave::OnRegistryEvent(int event, const MatrixWndEventData* data, std::string, int matrixId,
                               void* user) {
    auto* self = static_cast<RecSlave*>(user);
    // Null data is kept apart from an empty event: it gives screen and window -1 and the text "?".
    self->events.push_back(Event{event, data ? data->nScreen : -1, data ? data->nWnd : -1,
                                 data ? data->text : std::string("?"), matrixId});
}

void WallWndTest::SetUp() {
    GuiTest::SetUp();
    vmsfake::Reset();
    CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5000));
    SMatrixInfo info;
    info.MatrixID = 6;
    strcpy(info.Name, "wall-6");
    info.ChnCfg = ChannelXml(4);
    // Has to come before the emplace, which copies info; parsing later would fill just the local
    // object.
    info.ChannelCfg.ParseChnCfg(info.ChnCfg.c_str());
    std::map<int, SMatrixInfo> table;
    table.emplace(6, info);
    CMatrixInfoMgt::GetInstance()->ReplaceMatrixInfo(table);
    Services(1, 1, 1);
}

void WallWndTest::Services(int master, int slave, int decoders) {
    walltest::SetServices(master, slave, decoders, 4);
}

RecSlave* WallWndTest::MakeWall(const std::string& xml, int width, int height, bool relayout) {
    host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width, height);
    wall = std::make_unique<RecSlave>();
    EXPECT_EQ(wall->InitMainWnd(host, 3), 0);
    // The callbacks are set before the configuration is parsed, so what the parse reports is
    // already recorded.
    wall->m_pHostCallBack = &walltest::HostLog::Callback;
    wall->m_pHostUser = &hostLog;
    wall->m_pWndEventCallBack = &RecSlave::OnRegistryEvent;
    wall->m_pWndEventUser = wall.get();
    wall->m_strOcxId = "ocx-w";
    wall->m_nVmsId = 6;
    wall->ParseSplitScreenCfg(xml, true);
    wall->ParseChannelCfg(ChannelXml(4));
    if (relayout) ::PostMessageW(wall->m_hWnd, WM_ZV_MATRIX_RELAYOUT, 0, 0);
    ZVGui_PumpMessages();
    return wall.get();
}

// The wall goes before its host window, which is its parent. A second call does nothing harmful,
// because both members are null by then.
void WallWndTest::DropWall() {
    if (wall) {
        wall->DestoryWnd();
        wall.reset();
    }
    if (host && IsWindow(host)) DestroyWindow(host);
    host = nullptr;
    ZVGui_PumpMessages();
}

void WallWndTest::TearDown() {
    DropWall();
    CMatrixServiceMange::GetInstance()->ClearState();
    CMatrixInfoMgt::GetInstance()->ReplaceMatrixInfo({});
    CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
    vmsfake::Reset();
    GuiTest::TearDown();
}

CMatrixVidoWnd* WallWndTest::Wnd(int screen, int wnd) {
    // The screen number is a one-based position in m_screens, not the screen's configured id; the
    // window number is passed on unchecked.
    if (!wall || screen < 1 || screen > int(wall->m_screens.size())) return nullptr;
    return wall->m_screens[screen - 1]->Wnd(wnd);
}

POINT WallWndTest::At(HWND hwnd) {
    RECT rc{};
    GetWindowRect(hwnd, &rc);
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

}  // namespace wndtest
