// Keys from the host's pump: + and - drive PTZ zoom of the focused pane's camera through the
// client SDK (its test double), Shift and Esc reach the focused surface, and the container's own
// pre-translation keeps Enter, Esc and Space from closing it.
#include "UiTestSupport.h"

#include "common_ui/WndMessages.h"

namespace {

using namespace uitest;
using namespace ZV_Common_Ui;

class KeyRelay : public UiTest {};

TEST_F(KeyRelay, PlusAndMinusZoomTheFocusedCamera) {
    TestContainer* c = MakeContainer(1000, 600);
    c->Pane(2)->SetPlaying("1_#_200_3_101");
    c->SetFocusIndex(2, 0);
    struct Case {
        int key;
        int message;
        long long action;
        long long command;
    };
    const Case cases[] = {
        {VK_ADD, WM_KEYDOWN, 1, 3},       {VK_ADD, WM_KEYUP, 0, 3},        {VK_OEM_PLUS, WM_KEYDOWN, 1, 3},
        {VK_OEM_PLUS, WM_KEYUP, 0, 3},    {VK_SUBTRACT, WM_KEYDOWN, 1, 4}, {VK_SUBTRACT, WM_KEYUP, 0, 4},
        {VK_OEM_MINUS, WM_KEYDOWN, 1, 4}, {VK_OEM_MINUS, WM_KEYUP, 0, 4},
    };
    for (const Case& k : cases) {
        vmsfake::Reset();
        EXPECT_EQ(c->OnKeyMessage(k.key, k.message), 0);
        const std::vector<vmsfake::Call> calls = vmsfake::CallsOf("PTZControl");
        ASSERT_EQ(calls.size(), 1u) << k.key;
        EXPECT_EQ(calls[0].login, reinterpret_cast<void*>(0x5000));
        EXPECT_EQ(calls[0].ints, (std::vector<long long>{1, 0, 200, 3, 101, k.action, k.command, 7}))
            << k.key;
        ASSERT_EQ(calls[0].texts.size(), 1u);
        EXPECT_EQ(calls[0].texts[0], std::optional<std::string>(""));
    }
    // A pane without a node, other keys and other messages send nothing.
    vmsfake::Reset();
    c->SetFocusIndex(5, 0);
    c->OnKeyMessage(VK_ADD, WM_KEYDOWN);
    c->SetFocusIndex(2, 0);
    c->OnKeyMessage('A', WM_KEYDOWN);
    c->OnKeyMessage(VK_ADD, WM_CHAR);
    EXPECT_TRUE(vmsfake::Calls().empty());
}

TEST_F(KeyRelay, ShiftReachesAPlayingSurfaceUnlessTheSystemIsLocked) {
    TestContainer* c = MakeContainer(1000, 600);
    c->SetFocusIndex(1, 0);
    TestSurface* surface = c->Pane(1)->Surface();
    c->OnKeyMessage(VK_SHIFT, WM_KEYDOWN);  // not playing
    ZVGui_PumpMessages();
    EXPECT_TRUE(surface->got.empty());
    c->Pane(1)->SetPlaying("1_2_3_4_101");
    c->OnKeyMessage(VK_SHIFT, WM_KEYDOWN);
    c->OnKeyMessage(VK_SHIFT, WM_KEYUP);
    c->m_nSysLock = 1;
    c->OnKeyMessage(VK_SHIFT, WM_KEYDOWN);
    c->OnKeyMessage(VK_SHIFT, WM_KEYUP);
    ZVGui_PumpMessages();
    ASSERT_EQ(surface->got.size(), 2u);
    EXPECT_EQ(surface->got[0].message, WM_ZV_KEY_SHIFTDOWN);
    EXPECT_EQ(surface->got[0].wParam, 0u);
    EXPECT_EQ(surface->got[1].message, WM_ZV_KEY_RELEASE);
    EXPECT_EQ(surface->got[1].wParam, 1u);
    EXPECT_TRUE(vmsfake::Calls().empty());
}

TEST_F(KeyRelay, DialogKeysNeverCloseTheContainer) {
    TestContainer* c = MakeContainer(1000, 600);
    // A dialog would end on Enter or Esc; the container swallows them (and Space).
    for (UINT vk : {VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG key{c->m_hWnd, WM_KEYDOWN, vk, 0, 0, {}};
        EXPECT_TRUE(c->PreTranslateMessage(&key)) << vk;
        ZVGui_PumpMessages();
        EXPECT_TRUE(c->IsWindowVisible()) << vk;
    }
}

}  // namespace
