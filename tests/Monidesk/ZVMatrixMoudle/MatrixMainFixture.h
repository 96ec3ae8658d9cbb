#pragma once
// The wall main dialog's test fixture: a dialog in a host window on the headless window system,
// against the client SDK's test double, with the host notifications and registry events it sent.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <memory>
#include <thread>

#include "DrawTestSupport.h"
#include "GuiTestSupport.h"
#include "MonideskError.h"
#include "VideoSDKMgt/VideoSDKMgt.h"
#include "VmsclientFake.h"
#include "Vmsclient/VmsclientError.h"
#include "WallTestUtil.h"
#include "ZVGuiDriver.h"
#include "ZVJson.h"
#include "ZVLiveMoudle/LiveMonitor/RealPlaySubDlg.h"
#include "ZVMatrixMoudle/MatrixData/MatrixInfoMgt.h"
#include "ZVMatrixMoudle/MatrixData/MatrixServiceMange.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixCtrlRightDlg.h"
#include "ZVMatrixMoudle/MatrixMain/MatrixMainDlg.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixScreen.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixVidoWnd.h"
#include "ZVMatrixMoudle/MatrixWnd/MatrixWndRes.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"

using vmsfake::Call;
using ZV_Matrix_Moudle::CMatrixCtrlRightDlg;
using ZV_Matrix_Moudle::CMatrixMainDlg;

namespace mainwall {

// Screen 1 with four windows, screen 2 with one, side by side.
inline const char* const kSplit =
    "<NUM>2</NUM><SCREEN1><CONFIG SCREENID=\"1\" WNDNUM=\"4\" XBEGIN=\"0\" YBEGIN=\"0\" XEND=\"1920\" "
    "YEND=\"1080\"/></SCREEN1><SCREEN2><CONFIG SCREENID=\"2\" WNDNUM=\"1\" XBEGIN=\"1920\" YBEGIN=\"0\" "
    "XEND=\"3840\" YEND=\"1080\"/></SCREEN2>";
inline const char* const kNode = "1_#_5_2_101";
inline const char* const kOther = "1_#_5_3_101";

inline std::string Channels() {
    std::string xml = "<NUM>2</NUM>";
    for (int k = 1; k <= 2; ++k)
        xml += "<CONFIG" + std::to_string(k) + "><CONFIG SCREENID=\"" + std::to_string(k) +
               "\" VMDCSID=\"11\" DCID=\"" + std::to_string(100 + k) + "\" CHN=\"" + std::to_string(k) +
               "\"/></CONFIG" + std::to_string(k) + ">";
    return xml;
}

struct Ev {
    int code, screen, wnd;
    std::string text;
};

class MatrixMainTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        vmsfake::Reset();
        CVideoSDKMgt::GetInstance()->SetLoginHandle(reinterpret_cast<void*>(0x5000));
        SetHostNotifyCallBack(&walltest::HostLog::Callback, &libLog);
        Table();
        Services(1, 1, 1);
        host = guitest::MakeWindow(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 402, 202);
        dlg = std::make_unique<CMatrixMainDlg>();
        ASSERT_EQ(dlg->InitMainWnd(host, 3), 0);
        dlg->m_pHostCallBack = &walltest::HostLog::Callback;
        dlg->m_pHostUser = &log;
        dlg->m_pWndEventCallBack = &MatrixMainTest::OnEvent;
        dlg->m_pWndEventUser = this;
        dlg->m_strOcxId = "ocx-m";
        ZVGui_PumpMessages();
        Table();  // the dialog's own fetch of the table may have run meanwhile
    }
    void TearDown() override {
        if (dlg) {
            dlg->DestoryWnd();
            dlg.reset();
        }
        if (host && IsWindow(host)) DestroyWindow(host);
        ZVGui_PumpMessages();
        SetHostNotifyCallBack(nullptr, nullptr);
        CMatrixServiceMange::GetInstance()->ClearState();
        CMatrixInfoMgt::GetInstance()->ReplaceMatrixInfo({});
        CVideoSDKMgt::GetInstance()->SetLoginHandle(nullptr);
        vmsfake::Reset();
        GuiTest::TearDown();
    }
    static void Table() {
        SMatrixInfo info;
        info.MatrixID = 6;
        strcpy(info.Name, "wall-6");
        info.SplitScreen = kSplit;
        info.ChnCfg = Channels();
        info.ChannelCfg.ParseChnCfg(info.ChnCfg.c_str());
        std::map<int, SMatrixInfo> table;
        table.emplace(6, info);
        CMatrixInfoMgt::GetInstance()->ReplaceMatrixInfo(table);
    }
    static void Services(int master, int slave, int decoders) {
        walltest::SetServices(master, slave, decoders, 2);
    }
    static void OnEvent(int event, const MatrixWndEventData* data, std::string, int, void* user) {
        static_cast<MatrixMainTest*>(user)->events.push_back(
            Ev{event, data ? data->nScreen : -1, data ? data->nWnd : -1, data ? data->text : ""});
    }
    // The control reply as the client SDK gives it: on a thread of its own.
    void Reply(int result, const char* holder = "alice", const char* ip = "10.0.0.9") {
        const std::vector<Call> calls = vmsfake::CallsOf("OperMatrix");
        ASSERT_FALSE(calls.empty());
        auto callback = reinterpret_cast<OperMatrixCallback>(const_cast<void*>(calls.back().pointers.at(0)));
        void* user = const_cast<void*>(calls.back().pointers.at(1));
        std::thread([=] { callback(result, holder, 1, ip, 9000, 6, user); }).join();
        ZVGui_PumpMessages();
    }
    // Control granted and the wall shown.
    void Grant() {
        ASSERT_EQ(dlg->GetMatrixCtrlRight(6, 0), 0);
        Reply(0);
    }
    std::vector<std::string> Actions() {
        std::vector<std::string> out;
        for (const std::string& text : log.Texts()) {
            Json::Value v;
            if (ReadJsonText(text.c_str(), v))
                out.push_back(v["action"].asString() + " " + v["code"].asString());
        }
        return out;
    }
    Json::Value Last(const std::string& action, walltest::HostLog& from) {
        Json::Value found;
        for (const std::string& text : from.Texts()) {
            Json::Value v;
            if (ReadJsonText(text.c_str(), v) && v["action"].asString() == action) found = v;
        }
        return found;
    }
    MatrixScreenCtrlInfo LastWallRecord() {
        MatrixScreenCtrlInfo info{};
        const std::vector<Call> calls = vmsfake::CallsOf("ReqStreamToMatrix_V4");
        if (!calls.empty() && calls.back().record.size() == sizeof info)
            memcpy(&info, calls.back().record.data(), sizeof info);
        return info;
    }
    CMatrixVidoWnd* Wnd(int screen, int wnd) {
        if (screen < 1 || screen > int(dlg->m_screens.size())) return nullptr;
        return dlg->m_screens[screen - 1]->Wnd(wnd);
    }

    HWND host = nullptr;
    std::unique_ptr<CMatrixMainDlg> dlg;
    walltest::HostLog log, libLog;
    std::vector<Ev> events;
};

}  // namespace mainwall
