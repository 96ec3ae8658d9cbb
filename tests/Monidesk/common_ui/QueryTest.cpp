// The container's answers to the host and the registry: the layout and pane JSON texts against
// python's json, buffer sizes, the ability texts, pane look-ups and the messages it relays.
#include "UiTestSupport.h"

#include <cstdlib>
#include <cstring>

#include "MonideskError.h"
#include "Vmsclient/VmsclientError.h"
#include "ZVWin32CodePage.h"
#include "common_ui/WndMessages.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

// Each test makes its own container, sets panes through calls or straight through their fields,
// and compares what comes back. For the two JSON answers the expected text comes from a reference
// process: requests go out as JSON and the reply carries its text in hex, so bytes outside UTF-8
// survive the trip. The other tests compare with values written in place. Posted messages and
// clicks are checked only after the queue has been pumped.
class Query : public UiTest {};

TEST_F(Query, ScreenInfoNeedsRoomForItsTerminator) {
    TestContainer* c = MakeContainer(1000, 600);
    c->ChangeDispSplit(13);
    const std::vector<std::string> answers = RunReference({R"({"kind":"screen","splitCount":13})"});
    ASSERT_EQ(answers.size(), 1u);
    const std::string want = FromHex(ParseJson(answers[0])["text"].asString());
    // The 'x' fill shows whether a refused call touched the buffer, and a missing terminator would
    // pull the spare x's into the final comparison.
    std::vector<char> buf(want.size() + 8, 'x');
    // Exactly as long as the text: refused, nothing copied.
    EXPECT_EQ(c->GetVideoScreenInfo(buf.data(), static_cast<unsigned int>(want.size())), 1);
    EXPECT_EQ(buf[0], 'x');
    // A null buffer gets the same refusal code, 1, however large the stated size is.
    EXPECT_EQ(c->GetVideoScreenInfo(nullptr, 4096), 1);
    EXPECT_EQ(c->GetVideoScreenInfo(buf.data(), static_cast<unsigned int>(want.size() + 1)), 0);
    EXPECT_EQ(std::string(buf.data()), want);
}

TEST_F(Query, PaneInfoMatchesPythonsJson) {
    TestContainer* c = MakeContainer(1000, 600);
    c->ChangeDispSplit(9);
    // The attribute holds quotes and ANSI code page bytes, neither of which could stand raw inside
    // the request's JSON string, so it is sent as hex.
    const std::string node = "1_2_3_4_101", attribute = ZVUtf8ToAnsi("{\"名称\":\"大门\"}");
    TestPane* pane = c->Pane(3);
    {
        // The pane's lock covers the writes to m_info and is released at the end of this block,
        // before the test calls the container again.
        CAutoMutex guard(&pane->m_info.m_lock);
        pane->m_info.nodeId = node;
        pane->m_info.nLocalRecord = 1;
        pane->m_info.videoReqType = 3;
        pane->m_info.lockStatus = 1;
    }
    pane->m_strWndAttribute = attribute;
    pane->Surface()->SetState(SURFACE_FAILED);
    // This makes pane 3 the expected answer for the indices 0 and -5 below as well.
    c->SetFocusIndex(3, 0);
    // The first request mirrors the fields set above, with the failed surface as status 5. The
    // second describes the untouched pane 9, so it pins the defaults, among them reqType 6.
    const std::vector<std::string> answers = RunReference(
        {R"({"kind":"pane","index":3,"node":")" + ToHex(node) +
             R"(","status":5,"record":1,"reqType":3,"attr":")" + ToHex(attribute) + R"(","lock":1})",
         R"({"kind":"pane","index":9,"node":"","status":0,"record":0,"reqType":6,"attr":"","lock":0})"});
    ASSERT_EQ(answers.size(), 2u);
    struct Case {
        int index;
        size_t answer;
    };
    // Index 0 or below: the focused pane.
    for (const Case& k : {Case{3, 0}, Case{0, 0}, Case{-5, 0}, Case{9, 1}}) {
        char* text = nullptr;
        ASSERT_EQ(c->GetDispWndInfo(k.index, &text), 0) << k.index;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(ToHex(text), ParseJson(answers[k.answer])["text"].asString()) << k.index;
        // The text is handed over to the caller, who must release it with free.
        free(text);
    }
    char* text = nullptr;
    // 33 is one past the last pane, 32. The call must fail and leave the caller's pointer null, so
    // there is nothing to free.
    EXPECT_EQ(c->GetDispWndInfo(33, &text), MD_BAD_SPLIT);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(c->GetDispWndInfo(1, nullptr), VMS_BAD_ARGUMENT);
}

TEST_F(Query, ChannelAbilityTexts) {
    TestContainer* c = MakeContainer(1000, 600);
    SDispWndInfo& info = c->Pane(2)->m_info;
    struct Case {
        const char* json;
        int want;
    };
    // The rows run in order on one pane and the value carries over: "not json" expects 1 only
    // because the row before it left 1. Null differs from unreadable text, since it resets the
    // value to 0.
    const Case cases[] = {
        {R"({"chnAbility":[{"name":"a","optList":[{"optAbility":"1"}]}]})", 1},
        {R"({"chnAbility":[{"name":"a","optList":[{"optAbility":"0"}]}]})", 0},
        {R"({"chnAbility":[{"optList":[{"optAbility":"12abc"},{"optAbility":"0"}]}]})", 1},
        {R"({"chnAbility":[{"optList":[{"optAbility":"99999999999999999999"}]}]})", 1},
        {R"({"chnAbility":[]})", 0},
        {R"({"chnAbility":[{"optList":[{"optAbility":"7"}]}]})", 1},
        {R"({"chnAbility":[{"name":"a"}]})", 0},
        {R"({"chnAbility":[{"optList":[{"optAbility":1}]}]})", 0},  // a number is not the text
        {R"({"chnAbility":[{"optList":[{"optAbility":"3"}]}]})", 1},
        {"not json", 1},  // unchanged
        {R"({"chnAbility":{"optList":[]}})", 0},
        {nullptr, 0},
    };
    for (const Case& k : cases) {
        c->SetPaneChannelAbility(k.json, 2);
        // The lock is taken after the setter has returned and dropped at the end of each turn, so
        // the setter never runs while the test holds it.
        CAutoMutex guard(&info.m_lock);
        EXPECT_EQ(info.channelAbility, k.want) << (k.json ? k.json : "null");
    }
    // Indices outside the panes are ignored.
    c->SetPaneChannelAbility(R"({"chnAbility":[{"optList":[{"optAbility":"1"}]}]})", 0);
    c->SetPaneChannelAbility(R"({"chnAbility":[{"optList":[{"optAbility":"1"}]}]})", 33);
}

TEST_F(Query, ARAbilityTexts) {
    TestContainer* c = MakeContainer(1000, 600);
    CVideoPlayStatic* surface = c->Pane(4)->m_pSurface;
    EXPECT_EQ(surface->m_nARAbility, 15);
    struct Case {
        const char* json;
        int want;
    };
    // Order matters here too: after the first row sets 3, null, a quoted number, broken JSON and a
    // missing key must all keep it. The last row shows that a numeric 0 is a real value and not
    // taken for a missing one.
    const Case cases[] = {{R"({"REALTIME_AUGMENT_REALITY":3})", 3},
                          {nullptr, 3},
                          {R"({"REALTIME_AUGMENT_REALITY":"5"})", 3},
                          {"[", 3},
                          {R"({"other":1})", 3},
                          {R"({"REALTIME_AUGMENT_REALITY":0})", 0}};
    for (const Case& k : cases) {
        c->SetPaneARAbility(k.json, 4);
        EXPECT_EQ(surface->m_nARAbility, k.want) << (k.json ? k.json : "null");
    }
    c->SetPaneARAbility(R"({"REALTIME_AUGMENT_REALITY":3})", 40);
}

TEST_F(Query, PanesByPlayHandleAndPlayingPanes) {
    TestContainer* c = MakeContainer(1000, 600);
    c->ChangeDispSplit(6);
    EXPECT_EQ(c->FindPaneByPlayHandle(c->Pane(5)->m_pSurface->m_hWnd), 5);
    // Pane 20 lies outside the 6-way split, yet its handle is still found.
    EXPECT_EQ(c->FindPaneByPlayHandle(c->Pane(20)->m_pSurface->m_hWnd), 20);
    EXPECT_EQ(c->FindPaneByPlayHandle(nullptr), 0);
    EXPECT_EQ(c->FindPaneByPlayHandle(host->hwnd()), 0);
    std::set<int> playing;
    c->GetPlayingPanes(playing);
    // No pane has been given a node yet, so the set follows the split and not the streams.
    EXPECT_EQ(playing, (std::set<int>{1, 2, 3, 4, 5, 6}));
    std::string node;
    c->Pane(6)->SetPlaying("9_8_7_6_101");
    EXPECT_EQ(c->GetNodeIDByIndex(6, node), "9_8_7_6_101");
    EXPECT_EQ(c->GetNodeIDByIndex(7, node), "");
    EXPECT_EQ(c->GetNodeIDByIndex(0, node), "");
    // 4000000000 would turn negative if narrowed to int, so a check against the upper bound alone
    // would let it through.
    EXPECT_EQ(c->GetNodeIDByIndex(4000000000u, node), "");
}

TEST_F(Query, RefreshAndClickMessagesReachTheirPanes) {
    TestContainer* c = MakeContainer(1000, 600);
    // Only 2 and 32 name panes. 0 and 33 lie just outside the range, and all bits set would read
    // as -1 once narrowed to int.
    for (WPARAM w : {WPARAM{0}, WPARAM{2}, WPARAM{32}, WPARAM{33}, ~WPARAM{0}})
        c->PostMessage(WM_ZV_PANE_REFRESH, w, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(c->Pane(2)->refreshes, 1);
    EXPECT_EQ(c->Pane(32)->refreshes, 1);
    EXPECT_EQ(c->Pane(1)->refreshes, 0);
    // A click on a pane focuses it; the frame moves.
    ZVGui_InjectClick(Centre(c->GetSubDlg(3)->m_hWnd).x, Centre(c->GetSubDlg(3)->m_hWnd).y);
    ZVGui_PumpMessages();
    EXPECT_EQ(c->m_nFocusIndex, 3);
    // Pane numbers past 32 must be dropped, leaving the focus on the pane that was clicked.
    c->PostMessage(WM_ZV_PANE_CLICKED, 40, 0);
    c->PostMessage(WM_ZV_SWAP_PANE, 99, 0);
    ZVGui_PumpMessages();
    EXPECT_EQ(c->m_nFocusIndex, 3);
}

}  // namespace
