// What a person answers while the presenter runs, with no display: the stand-in message box in its
// nested loop, popup menu picks by a click on the drawn item, and the common dialogs' defaults.
// Input comes from a helper thread once the window it aims at is up, as a person's would.
#include "DrawTestSupport.h"
#include "ZVGuiCommDlg.h"
#include "ZVGuiMenu.h"
#include "ZVGuiPresenter.h"
#include "ZVGuiPresenterModal.h"

#include <chrono>
#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

// A visible top-level window of the class, or NULL.
HWND FindShown(const wchar_t* cls) {
    struct Want {
        const wchar_t* cls;
        HWND found;
    } want{cls, nullptr};
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
            auto* w = reinterpret_cast<Want*>(p);
            wchar_t name[64];
            if (IsWindowVisible(h) && GetClassNameW(h, name, 64) && wcscmp(name, w->cls) == 0) {
                w->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&want));
    return want.found;
}

// Rows of a popup menu's picture that hold menu-text ink (enabled items' texts and marks), as
// bands [top, bottom) in client coordinates.
std::vector<std::pair<int, int>> InkRows(HWND popup) {
    const guitest::Picture p = guitest::ComposeWindow(popup);
    std::vector<std::pair<int, int>> bands;
    bool in = false;
    for (int y = 0; y < p.h; ++y) {
        bool ink = false;
        for (int x = 3; x < p.w - 3 && !ink; ++x)
            ink = p.Alpha(x, y) == 255 && guitest::ColorDiff(p.Color(x, y), 0) < 64;
        if (ink && !in) bands.push_back({y, y + 1});
        if (ink) bands.back().second = y + 1;
        in = ink;
    }
    return bands;
}

POINT CentreOf(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class ModalAnswerTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ZVGui_SetInteractiveHandler(&ZVGuiPresenter_AnswerModal, nullptr);
        owner_ = guitest::MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800, 600);
    }
    void TearDown() override {
        if (helper_.joinable()) helper_.join();
        ZVGui_SetInteractiveHandler(nullptr, nullptr);
        DestroyWindow(owner_);
        GuiTest::TearDown();
    }
    // Runs `act` on a helper thread once a visible top-level window of the class is up and painted.
    void WhenShown(const wchar_t* cls, std::function<void(HWND)> act) {
        helper_ = std::thread([cls, act = std::move(act)] {
            for (int i = 0; i < 2000; ++i) {
                HWND h = FindShown(cls);
                if (h && !GetUpdateRect(h, nullptr, FALSE)) {
                    act(h);
                    return;
                }
                std::this_thread::sleep_for(5ms);
            }
            ADD_FAILURE() << "no window of the class came up";
        });
    }
    HWND owner_ = nullptr;
    std::thread helper_;
};

// Keys go through the box's dialog keys, clicks to its buttons; the owner is disabled while the
// box waits and enabled again after, and the responder logs the person's answer.
TEST_F(ModalAnswerTest, AMessageBoxWaitsForItsButton) {
    const struct {
        UINT type;
        std::vector<UINT> keys;  // typed once the box shows
        int click;               // then a click on this button (0: none)
        int expected;
    } table[] = {
        {MB_OK, {VK_ESCAPE}, 0, IDOK},
        {MB_OKCANCEL, {VK_ESCAPE}, 0, IDCANCEL},
        {MB_OKCANCEL, {VK_RETURN}, 0, IDOK},
        {MB_YESNO, {VK_ESCAPE}, IDNO, IDNO},  // no Cancel: Esc does nothing
        {MB_YESNOCANCEL, {}, IDCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {}, IDRETRY, IDRETRY},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "type " << row.type);
        ZVGui_ClearModalLog();
        bool ownerDisabled = false;
        std::wstring caption;
        WhenShown(L"#32770", [&, click = row.click, keys = row.keys](HWND box) {
            ownerDisabled = !IsWindowEnabled(owner_);
            wchar_t text[64] = {};
            GetWindowTextW(box, text, 64);
            caption = text;
            for (UINT vk : keys) {
                ZVGui_InjectKey(vk, TRUE);
                ZVGui_InjectKey(vk, FALSE);
            }
            if (click) {
                const POINT at = CentreOf(GetDlgItem(box, click));
                ZVGui_InjectClick(at.x, at.y);
            }
        });
        EXPECT_EQ(MessageBoxW(owner_, L"Line one\nline two", L"Question", row.type), row.expected);
        helper_.join();
        EXPECT_TRUE(ownerDisabled);
        EXPECT_EQ(caption, L"Question");
        EXPECT_TRUE(IsWindowEnabled(owner_));
        EXPECT_EQ(FindShown(L"#32770"), nullptr) << "the box is gone";
        ZVGuiModalRecord record{};
        ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &record));
        EXPECT_EQ(record.kind, ZVGUI_MODAL_MESSAGEBOX);
        EXPECT_EQ(record.result, row.expected);
        EXPECT_STREQ(record.text, "Line one\nline two");
    }
}

struct Typed {
    std::wstring text;
};

INT_PTR CALLBACK NameDialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(dlg, DWLP_USER, lParam);
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        wchar_t text[64] = {};
        GetWindowTextW(GetDlgItem(dlg, 100), text, 64);
        reinterpret_cast<Typed*>(GetWindowLongPtrW(dlg, DWLP_USER))->text = text;
        EndDialog(dlg, LOWORD(wParam) == IDOK ? 7 : 8);
        return TRUE;
    }
    return FALSE;
}

// A modal dialog runs a real nested loop: it ends with what the person's typing and click made
// of it, not with the responder's OK.
TEST_F(ModalAnswerTest, AModalDialogWaitsForThePerson) {
    const ZVDLGITEM items[] = {
        {L"EDIT", L"", 100, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 7, 120, 14},
        {L"BUTTON", L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 7, 30, 50, 14},
        {L"BUTTON", L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 77, 30, 50, 14},
    };
    const ZVDLGTEMPLATE tmpl{
        WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 20, 20, 140, 52, L"Name", L"MS Shell Dlg", 9, items, 3};
    const struct {
        int button;
        INT_PTR expected;
    } table[] = {{IDOK, 7}, {IDCANCEL, 8}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.button);
        Typed typed;
        WhenShown(L"#32770", [button = row.button](HWND dlg) {
            const POINT edit = CentreOf(GetDlgItem(dlg, 100));
            ZVGui_InjectClick(edit.x, edit.y);
            ZVGui_InjectText("hi");
            const POINT at = CentreOf(GetDlgItem(dlg, button));
            ZVGui_InjectClick(at.x, at.y);
        });
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &tmpl, owner_, &NameDialogProc,
                                          reinterpret_cast<LPARAM>(&typed)),
                  row.expected);
        helper_.join();
        EXPECT_EQ(typed.text, L"hi");
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
}

// The presenter stopping ends what still waits for a person: a box with its first button, a
// popup menu with no pick.
TEST_F(ModalAnswerTest, EndingTheWaitsAnswersOpenBoxesAndMenus) {
    WhenShown(L"#32770", [](HWND) { zvpresenter::EndOpenInteractions(); });
    EXPECT_EQ(MessageBoxW(owner_, L"Still there?", L"Stop", MB_YESNO), IDYES);
    helper_.join();

    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 11, L"First");
    WhenShown(L"#32768", [](HWND) { zvpresenter::EndOpenInteractions(); });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 300, 300, 0, owner_, nullptr), 0);
    helper_.join();
    DestroyMenu(menu);
}

// The box's owner ends it from a message its loop dispatches, before the person answers: the box
// goes and answers as dismissed.
TEST_F(ModalAnswerTest, ABoxEndedByItsOwnerGoesAndAnswersAsDismissed) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_APP) {
            ZVGui_EndMessageBox(0);
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    };
    wc.lpszClassName = L"BoxEnder";
    RegisterClassW(&wc);
    HWND ender =
        CreateWindowExW(0, L"BoxEnder", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(ender, nullptr);
    for (const auto& [type, expected] : {std::pair<UINT, int>{MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}}) {
        SCOPED_TRACE(type);
        WhenShown(L"#32770", [ender](HWND) { PostMessageW(ender, WM_APP, 0, 0); });
        EXPECT_EQ(MessageBoxW(owner_, L"Save?", L"Question", type), expected);
        helper_.join();
        EXPECT_EQ(FindShown(L"#32770"), nullptr);
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
    DestroyWindow(ender);
}

HMENU SampleMenu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 11, L"First");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 12, L"Second");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 13, L"Third");
    // Separators are thinner than items: a few of them show whether the rows are counted right.
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    HMENU more = CreatePopupMenu();
    AppendMenuW(more, MF_STRING, 14, L"Inner");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), L"More");
    return menu;
}

// The rows a click picks are the rows the menu draws: each enabled item's text picks it, the
// greyed item, the separator and a sub-menu's entry pick nothing.
TEST_F(ModalAnswerTest, AClickPicksTheItemDrawnThere) {
    ZVGui_SetInteractiveHandler(nullptr, nullptr);  // the script looks at the popup instead
    struct Seen {
        std::vector<std::pair<int, int>> bands;
        std::vector<UINT> picks;
        std::vector<std::pair<UINT, int>> runs;  // picks from First's text down to Third's, run-length
    } seen;
    ZVGui_SetModalScript(
        [](const ZVGuiModalInfo* info, void* user) -> int {
            auto* s = static_cast<Seen*>(user);
            if (info->kind != ZVGUI_MODAL_MENU) return 0;
            s->bands = InkRows(info->hwnd);
            RECT rc{};
            GetClientRect(info->hwnd, &rc);
            for (const auto& b : s->bands)
                s->picks.push_back(zvpresenter::MenuPickAt(info->hwnd, info->items, info->itemCount,
                                                           POINT{rc.right / 2, (b.first + b.second) / 2}));
            if (s->bands.size() >= 2) {
                const int from = (s->bands[0].first + s->bands[0].second) / 2;
                const int to = (s->bands[1].first + s->bands[1].second) / 2;
                for (int y = from; y <= to; ++y) {
                    const UINT pick = zvpresenter::MenuPickAt(info->hwnd, info->items, info->itemCount,
                                                              POINT{rc.right / 2, y});
                    if (s->runs.empty() || s->runs.back().first != pick) s->runs.push_back({pick, 0});
                    ++s->runs.back().second;
                }
            }
            return 0;
        },
        &seen);
    HMENU menu = SampleMenu();
    TrackPopupMenu(menu, TPM_RETURNCMD, 300, 300, 0, owner_, nullptr);
    DestroyMenu(menu);
    ASSERT_EQ(seen.bands.size(), 4u) << "First, Third, More and Inner have menu-text ink";
    EXPECT_EQ(seen.picks, (std::vector<UINT>{11, 13, 0, 14}));
    // Between them lie the greyed item and the separator: more than a row that picks nothing.
    ASSERT_EQ(seen.runs.size(), 3u);
    EXPECT_EQ(seen.runs[0].first, 11u);
    EXPECT_EQ(seen.runs[1].first, 0u);
    EXPECT_EQ(seen.runs[2].first, 13u);
    EXPECT_GT(seen.runs[1].second, seen.bands[1].second - seen.bands[1].first + 9);
}

// A person's click on an item picks it; a press outside the menu or Esc cancels it.
TEST_F(ModalAnswerTest, APersonPicksOrCancelsAPopupMenu) {
    enum Act { kClickThird, kPressOutside, kEscape };
    const struct {
        Act act;
        int expected;
    } table[] = {{kClickThird, 13}, {kPressOutside, 0}, {kEscape, 0}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.act);
        HMENU menu = SampleMenu();
        WhenShown(L"#32768", [act = row.act](HWND popup) {
            RECT r{};
            GetWindowRect(popup, &r);
            if (act == kClickThird) {
                // The popup may be shown before its items are drawn: look again until they are,
                // and end the menu with Esc rather than leave it waiting when they never come.
                auto bands = InkRows(popup);
                for (int i = 0; i < 500 && bands.size() < 2; ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    bands = InkRows(popup);
                }
                if (bands.size() < 2) {
                    ADD_FAILURE() << "the popup's items were never drawn";
                    ZVGui_InjectKey(VK_ESCAPE, TRUE);
                    ZVGui_InjectKey(VK_ESCAPE, FALSE);
                    return;
                }
                const int y = r.top + (bands[1].first + bands[1].second) / 2;
                ZVGui_InjectMouseMove(r.left + 30, y);
                ZVGui_InjectClick(r.left + 30, y);
            } else if (act == kPressOutside) {
                ZVGui_InjectClick(r.right + 40, r.bottom + 40);
            } else {
                ZVGui_InjectKey(VK_ESCAPE, TRUE);
                ZVGui_InjectKey(VK_ESCAPE, FALSE);
            }
        });
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 300, 300, 0, owner_, nullptr),
                  row.expected);
        helper_.join();
        DestroyMenu(menu);
        EXPECT_EQ(FindShown(L"#32768"), nullptr);
    }
}

// Colour, font and folder dialogs are not shown to a person: they keep their defaults.
TEST_F(ModalAnswerTest, CommonDialogsKeepTheirDefaults) {
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof(cc);
    cc.hwndOwner = owner_;
    cc.rgbResult = RGB(10, 20, 30);
    cc.Flags = CC_RGBINIT;
    COLORREF custom[16] = {};
    cc.lpCustColors = custom;
    EXPECT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
    BROWSEINFOW bi{};
    bi.hwndOwner = owner_;
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    ASSERT_EQ(ZVGui_GetModalLogCount(), 2);
    ZVGuiModalRecord record{};
    ZVGui_GetModalLogEntry(0, &record);
    EXPECT_EQ(record.kind, ZVGUI_MODAL_COLOR);
    ZVGui_GetModalLogEntry(1, &record);
    EXPECT_EQ(record.kind, ZVGUI_MODAL_FOLDER);
}

}  // namespace
