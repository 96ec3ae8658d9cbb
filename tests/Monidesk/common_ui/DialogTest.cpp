// The small shared dialogs through the modal responder: the burst-interval dialog driven from a
// surface's command, the message box with one or two buttons, the rubber band and the push
// chooser without a wall.
#include "UiTestSupport.h"

#include "ZVConfigFileMoudle/ZVConfigFile.h"
#include "ZVWin32CodePage.h"
#include "common_ui/CloseVideoDlg.h"
#include "common_ui/CommonAskDlg.h"
#include "common_ui/MapVideoDlg.h"
#include "common_ui/RectWnd.h"
#include "common_ui/UiResource.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

class Dialogs : public UiTest {
protected:
    // The vector takes its size from the log count first. The result of each fetch is not looked
    // at, so an entry that could not be read would stay value-initialised.
    static std::vector<ZVGuiModalRecord> Log() {
        std::vector<ZVGuiModalRecord> out(static_cast<size_t>(ZVGui_GetModalLogCount()));
        for (size_t i = 0; i < out.size(); ++i) ZVGui_GetModalLogEntry(static_cast<int>(i), &out[i]);
        return out;
    }
};

// Types the text into the interval dialog and presses OK; every other box gets OK.
struct IntervalScript {
    std::wstring text;
    std::wstring initial;
    // The modal responder calls this for each box, with the script itself as the user pointer. The
    // old text is read before the new one replaces it, so `initial` shows what the dialog offered.
    static int Answer(const ZVGuiModalInfo* info, void* user) {
        auto* self = static_cast<IntervalScript*>(user);
        // The message box and the "保存成功" box come through this same callback. Without the kind and
        // id test they would overwrite `initial` with the empty buffer.
        if (info->kind == ZVGUI_MODAL_DIALOG && info->id == static_cast<int>(IDD_CAPTURE_INTERVAL)) {
            wchar_t buf[64] = {};
            ::GetDlgItemTextW(info->hwnd, IDC_INTERVAL_EDIT, buf, 64);
            self->initial = buf;
            ::SetDlgItemTextW(info->hwnd, IDC_INTERVAL_EDIT, self->text.c_str());
        }
        return IDOK;
    }
};

TEST_F(Dialogs, IntervalTextsThroughTheSurfaceCommand) {
    TestContainer* c = MakeContainer(1000, 600);
    CVideoPlayStatic* surface = c->Pane(1)->m_pSurface;
    // A reference to the singleton's own atomic, so the checks below read what the dialog stored.
    std::atomic<int>& stored = SClientIniConfig::GetInstance().nCaptureIntervalTime;
    struct Case {
        const wchar_t* text;
        int stored;  // 0: refused
    };
    // Both limits are accepted: 0.2 gives 200 and 3 gives 3000, while 0.19 and 3.01 are refused.
    // "nan" matters because comparisons with it are false, so a check that looks just for values
    // outside the limits would let it in. 1.2345 s is 1234.5 ms and is stored as 1234.
    const Case cases[] = {{L"0.19", 0}, {L"0.2", 200}, {L"3", 3000}, {L"3.01", 0},   {L"abc", 0},
                          {L"", 0},     {L"nan", 0},   {L"-1", 0},   {L"0.25", 250}, {L"1.2345", 1234}};
    for (const Case& k : cases) {
        // A known start value serves twice: the dialog must offer it as "1.5", and a refused text
        // must leave it at 1500.
        stored = 1500;
        ZVGui_ClearModalLog();
        IntervalScript script{k.text, L""};
        ZVGui_SetModalScript(&IntervalScript::Answer, &script);
        // SendMessage returns after the modal dialogs have ended, so the script and the log are
        // complete on the next line.
        surface->SendMessage(WM_COMMAND, ID_SET_CAPTURE_INTERVAL, 0);
        // The script lives on this loop's stack, so the responder has to let go of it before the
        // iteration ends.
        ZVGui_SetModalScript(nullptr, nullptr);
        EXPECT_EQ(script.initial, L"1.5");
        const std::vector<ZVGuiModalRecord> log = Log();
        // Two entries in opening order: the interval dialog, then the box that reports success or
        // refusal. The assertion also guards the indexing below.
        ASSERT_EQ(log.size(), 2u) << ZVWideToUtf8(k.text);
        EXPECT_EQ(log[0].id, static_cast<int>(IDD_CAPTURE_INTERVAL));
        EXPECT_STREQ(log[0].caption, "设置连拍时间间隔");
        if (k.stored) {
            EXPECT_EQ(stored.load(), k.stored) << ZVWideToUtf8(k.text);
            EXPECT_EQ(log[0].result, IDOK);
            // "保存成功" in the one-button box.
            EXPECT_EQ(log[1].kind, ZVGUI_MODAL_DIALOG);
            EXPECT_EQ(log[1].id, static_cast<int>(IDD_COMMON_ASK));
            EXPECT_STREQ(log[1].caption, "提示");
        } else {
            EXPECT_EQ(stored.load(), 1500) << ZVWideToUtf8(k.text);
            // The dialog stayed open behind the message box until the responder closed it.
            EXPECT_EQ(log[0].result, IDCANCEL);
            EXPECT_TRUE(log[0].forced);
            EXPECT_EQ(log[1].kind, ZVGUI_MODAL_MESSAGEBOX);
            // Depth 1 means the message box opened while the interval dialog was still up.
            EXPECT_EQ(log[1].depth, 1);
            EXPECT_STREQ(log[1].caption, "提醒");
            EXPECT_STREQ(log[1].text, "请输入 0.2 ~ 3 的数");
        }
    }
    // The setting outlives the test in its singleton; without this the last case's 1234 would
    // carry over into later tests.
    stored = 0;
}

struct AskScript {
    UINT key;  // injected, then the answer is left to it
    CRect client, ok, cancel;
    bool cancelShown = false;
    LRESULT hit = 0;
    // Measures the open box first, since its controls are gone once DoModal returns, and then lets
    // the injected key close it.
    static int Answer(const ZVGuiModalInfo* info, void* user) {
        auto* self = static_cast<AskScript*>(user);
        CWnd* dlg = CWnd::FromHandle(info->hwnd);
        dlg->GetClientRect(&self->client);
        // Window rectangles come in screen coordinates; they are turned into client ones so that
        // they compare with the layout sums in the test.
        auto rectOf = [dlg](int id) {
            CRect r;
            dlg->GetDlgItem(id)->GetWindowRect(&r);
            dlg->ScreenToClient(&r);
            return r;
        };
        self->ok = rectOf(IDOK);
        self->cancel = rectOf(IDCANCEL);
        self->cancelShown = dlg->GetDlgItem(IDCANCEL)->IsWindowVisible();
        // The client area drags the box.
        CPoint inside(self->client.Width() / 2, 50);
        // WM_NCHITTEST carries a screen point, so the client point has to be converted before it
        // is packed.
        dlg->ClientToScreen(&inside);
        self->hit = dlg->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y));
        ZVGui_InjectKey(self->key, TRUE);
        ZVGui_InjectKey(self->key, FALSE);
        // The key is only queued until here; pumping inside the responder delivers it while the
        // box is still open.
        ZVGui_PumpMessages();
        return 0;
    }
};

TEST_F(Dialogs, AskBoxWithOneOrTwoButtons) {
    struct Case {
        int twoButtons;
        UINT key;
        INT_PTR result;
    };
    // Esc gives IDCANCEL in the one-button box too, although its Cancel button is hidden.
    for (const Case& k : {Case{1, VK_RETURN, IDOK}, Case{1, VK_ESCAPE, IDCANCEL},
                          Case{0, VK_ESCAPE, IDCANCEL}, Case{0, VK_RETURN, IDOK}}) {
        // The braces fill the key and the three rectangles; `cancelShown` and `hit` keep their
        // default initialisers.
        AskScript script{k.key, {}, {}, {}};
        ZVGui_SetModalScript(&AskScript::Answer, &script);
        CCommonAskDlg ask(L"询问", L"确定导出连续抓图所抓的图片吗？", k.twoButtons);
        EXPECT_EQ(ask.DoModal(), k.result) << k.twoButtons << " " << k.key;
        ZVGui_SetModalScript(nullptr, nullptr);
        const int c = script.client.Width() / 2, B = script.client.bottom;
        EXPECT_EQ(script.hit, HTCAPTION);
        if (k.twoButtons) {
            // Two buttons of 80 x 26, each 20 from the centre line. In a client area 300 wide, c
            // is 150: OK spans 50 to 130 and Cancel 170 to 250.
            EXPECT_TRUE(script.ok == CRect(c - 100, B - 36, c - 20, B - 10));
            EXPECT_TRUE(script.cancel == CRect(c + 20, B - 36, c + 100, B - 10));
            EXPECT_TRUE(script.cancelShown);
        } else {
            // A single button is centred: with a width of 300, x is 110 and the button ends at
            // 190.
            const int x = (script.client.Width() - 80) / 2;
            EXPECT_TRUE(script.ok == CRect(x, B - 36, x + 80, B - 10));
            EXPECT_FALSE(script.cancelShown);
        }
    }
    ZVGuiModalRecord r{};
    ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &r));
    EXPECT_STREQ(r.caption, "询问");
}

TEST_F(Dialogs, RubberBandIsAHalfTransparentTopmostWindowThatKeepsItsRectangle) {
    host = std::make_unique<Host>(100, 100, 400, 300);
    CRectWnd band;
    // The host stands at (100, 100), yet the window rectangle below equals these numbers, so they
    // are screen coordinates and not relative to the host.
    ASSERT_TRUE(band.Create(CRect(10, 20, 110, 70), host->wnd()));
    EXPECT_FALSE(band.m_strClassName.empty());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(::GetClassInfoExW(nullptr, band.m_strClassName.c_str(), &wc));
    EXPECT_TRUE(wc.style & CS_DBLCLKS);
    EXPECT_TRUE(band.GetStyle() & WS_CHILD);
    EXPECT_FALSE(band.GetStyle() & WS_POPUP);
    EXPECT_TRUE(band.GetStyle() & WS_VISIBLE);
    EXPECT_TRUE(band.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_TRUE(band.GetExStyle() & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(band.m_hWnd, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 140);
    EXPECT_TRUE(flags & LWA_ALPHA);
    // The style reads WS_CHILD, but the host is the owner, which a real child window does not
    // have. Together with the screen coordinates this pins the band as a top-level window above
    // its host.
    EXPECT_EQ(::GetWindow(band.m_hWnd, GW_OWNER), host->hwnd());
    EXPECT_TRUE(band.GetRect() == CRect(10, 20, 110, 70));
    // MoveWindow takes a position and a size: 30 + 5 and 40 + 6 give the right and bottom of 35
    // and 46. GetRect has to follow the move and not repeat the rectangle given to Create.
    band.MoveWindow(30, 40, 5, 6);
    EXPECT_TRUE(band.GetRect() == CRect(30, 40, 35, 46));
    CRect r;
    band.GetWindowRect(&r);
    EXPECT_TRUE(r == CRect(30, 40, 35, 46));
    // A second band shares the class.
    CRectWnd second;
    ASSERT_TRUE(second.Create(CRect(0, 0, 1, 1), host->wnd()));
    EXPECT_EQ(second.m_strClassName, band.m_strClassName);
}

TEST_F(Dialogs, PushChooserWithoutAWallIsAnEmptyCentredWindow) {
    CMapVideoDlg map;
    map.m_nMatrixId = 3;
    ASSERT_TRUE(map.Create(IDD_MAP_VIDEO, nullptr));
    CRect r;
    map.GetWindowRect(&r);
    // The middle of a 1920 x 1080 screen. The tolerance of 1 allows for an odd width or height,
    // whose half is cut to a whole number.
    EXPECT_NEAR(r.CenterPoint().x, 960, 1);
    EXPECT_NEAR(r.CenterPoint().y, 540, 1);
    CStringW caption;
    map.GetWindowText(caption);
    EXPECT_STREQ(caption.GetString(), L"请左键双击选择推送的窗口");
    EXPECT_EQ(::GetWindow(map.m_hWnd, GW_CHILD), nullptr);
    map.SetPushInfo("1_2_3_4_101");
    EXPECT_EQ(map.m_strPushText, "1_2_3_4_101");
    map.DestroyWindow();
}

TEST_F(Dialogs, ClosePopupIsAChildStyledLayeredButton) {
    host = std::make_unique<Host>(0, 0, 400, 300);
    // 4321 is the message number the popup posts to the host when its button is clicked.
    CCloseVideoDlg popup(host->wnd(), 4321);
    ASSERT_TRUE(popup.Create(IDD_CLOSE_VIDEO, host->wnd()));
    EXPECT_TRUE(popup.m_bInitialised);
    EXPECT_TRUE(popup.GetStyle() & WS_CHILD);
    EXPECT_FALSE(popup.GetStyle() & WS_POPUP);
    EXPECT_TRUE(popup.GetExStyle() & WS_EX_NOACTIVATE);
    // The button shows the close picture and its tip.
    EXPECT_EQ(popup.GetDlgItem(IDC_CLOSE_VIDEO_BTN)->SendMessage(BM_GETIMAGE, IMAGE_BITMAP, 0),
              reinterpret_cast<LRESULT>(popup.m_hImage));
    // A null handle would also satisfy the comparison above if the button had no picture, so it is
    // ruled out here.
    ASSERT_NE(popup.m_hImage, nullptr);
    EXPECT_EQ(popup.m_tip.GetToolCount(), 1);
    CStringW tip;
    popup.m_tip.GetText(tip, popup.GetDlgItem(IDC_CLOSE_VIDEO_BTN));
    EXPECT_STREQ(tip.GetString(), L"关闭视频");
    // The button has to follow the popup's size and fill its client area.
    popup.MoveWindow(0, 0, 16, 16);
    CRect button;
    popup.GetDlgItem(IDC_CLOSE_VIDEO_BTN)->GetWindowRect(&button);
    popup.ScreenToClient(&button);
    EXPECT_TRUE(button == CRect(0, 0, 16, 16));
    popup.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CLOSE_VIDEO_BTN, BN_CLICKED), 0);
    MSG msg{};
    // The filter admits message 4321 alone. Finding it in the queue shows that the click was
    // posted to the host and not sent.
    ASSERT_TRUE(::PeekMessageW(&msg, host->hwnd(), 4321, 4321, PM_REMOVE));
    EXPECT_EQ(msg.lParam, 1);
}

}  // namespace
