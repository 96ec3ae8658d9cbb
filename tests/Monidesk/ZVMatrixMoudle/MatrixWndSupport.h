#pragma once
// The TV wall's windows on the headless window system: a slave wall dialog (the concrete wall
// dialog) under a host window, built from a split configuration, with what it reports to the host
// and the registry recorded.
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "WallTestUtil.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixSlaveDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"

namespace wndtest {

// One SCREEN<n> of a split configuration.
struct ScreenCfg {
    int number;  // n of SCREEN<n>
    int id, wndNum, x1, y1, x2, y2;
};
// "<NUM>num</NUM><SCREEN1>..." (num: the screens' count when negative).
std::string SplitXml(const std::vector<ScreenCfg>& screens, int num = -1);
// Wall 6's channels: screen k -> slave 11, decoder 100 + k.
std::string ChannelXml(int screens);

// "left,top,right,bottom".
std::string Rect(const RECT& r);

// A registry event as the slave raised it.
struct Event {
    int code;
    int screen;
    int wnd;
    std::string text;
    int matrixId;
};

// The slave dialog with its wall-window messages, drags and record events noted.
class RecSlave : public ZV_Matrix_Moudle::CMatrixSlaveDlg {
public:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void BeginSpliteDrag(int screen, int x, int y) override;
    void OnWndEvent(UINT message, const MatrixWndEvent& event) override;

    std::vector<std::string> notes;  // "145 s,w", "201 s", "drag s x,y", "event 156 r s w node"
    std::vector<Event> events;
    static void OnRegistryEvent(int event, const MatrixWndEventData* data, std::string ocxId, int matrixId,
                                void* user);
};

class WallWndTest : public guitest::GuiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The slave of wall 6 in a host whose client area is width x height, screens built from xml
    // and shown (relayout), with the wall's channels and every service online.
    RecSlave* MakeWall(const std::string& xml, int width = 402, int height = 202, bool relayout = true);
    void DropWall();
    CMatrixVidoWnd* Wnd(int screen, int wnd);
    // Screen point at the centre of a window.
    static POINT At(HWND hwnd);
    // Sets the service states: master, slave 11, decoders 101 and 102.
    static void Services(int master, int slave, int decoders);

    HWND host = nullptr;
    std::unique_ptr<RecSlave> wall;
    walltest::HostLog hostLog;
};

}  // namespace wndtest
