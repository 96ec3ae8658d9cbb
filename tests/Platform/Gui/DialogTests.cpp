/*
 * Runs dialogs, message boxes and plain controls with injected input instead of a user. A script
 * callback installed with ZVGui_SetModalScript is called while a box or dialog is up; its return
 * value, or the input it injects, decides the result, and it shares state with the test through
 * the user pointer. The tests then check the return value and the record kept in the modal log.
 * Injected input is followed by ZVGui_PumpMessages before its effect is read.
 */
#include "GuiTestSupport.h"

#include "ZVWin32CodePage.h"

#include <cstring>
#include <string>

namespace {

using guitest::GuiTest;
using guitest::MakeWindow;

class Dialogs : public GuiTest {};

// The expected pixels come from fixed factors, 6/4 = 1.5 across and 13/8 = 1.625 down, so they do
// not depend on a font.
TEST_F(Dialogs, MapDialogRectUsesFixedBaseUnits) {
    const ZVDLGTEMPLATE tmpl{WS_POPUP, 0, 0, 0, 100, 50, L"", nullptr, 0, nullptr, 0};
    HWND dlg = CreateDialogIndirectParamW(nullptr, &tmpl, nullptr, nullptr, 0);
    ASSERT_TRUE(dlg);
    struct Case {
        RECT dlu;
        RECT px;
    };
    // Each edge is scaled by itself and rounded to the nearest pixel, halves of positive values
    // upward: 399 * 1.5 = 598.5 gives 599, while 263 * 1.625 = 427.375 gives 427. The negative
    // case divides evenly and only checks that the sign survives.
    const Case cases[] = {
        {{0, 0, 4, 8}, {0, 0, 6, 13}},
        {{1, 1, 2, 3}, {2, 2, 3, 5}},  // 1.5 -> 2, 1.625 -> 2, 3 -> 3, 4.875 -> 5
        {{320, 200, 320, 200}, {480, 325, 480, 325}},
        {{196, 104, 185, 98}, {294, 169, 278, 159}},
        {{-4, -8, 0, 0}, {-6, -13, 0, 0}},
        {{399, 263, 115, 49}, {599, 427, 173, 80}},
    };
    for (const Case& c : cases) {
        RECT r = c.dlu;
        ASSERT_TRUE(MapDialogRect(dlg, &r));
        EXPECT_TRUE(EqualRect(&r, &c.px))
            << c.dlu.left << "," << c.dlu.top << "," << c.dlu.right << "," << c.dlu.bottom << " -> " << r.left
            << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // The template's size is the client size.
    RECT client{};
    GetClientRect(dlg, &client);
    // 100 * 1.5 = 150 and 50 * 1.625 = 81.25, which rounds to 81.
    EXPECT_EQ(client.right, 150);
    EXPECT_EQ(client.bottom, 81);
    DestroyWindow(dlg);
    RECT r{0, 0, 4, 8};
    // The handle no longer names a dialog, so there is nothing to map against and the call has to
    // fail.
    EXPECT_FALSE(MapDialogRect(dlg, &r));
}

TEST_F(Dialogs, TemplatesAreKeyedByModuleAndId) {
    const ZVDLGITEM items[] = {{L"BUTTON", L"确定", IDOK, WS_VISIBLE | WS_TABSTOP, 0, 10, 10, 50, 14}};
    ZVDLGTEMPLATE tmpl{WS_POPUP | WS_CAPTION | DS_CENTER, 0, 0, 0, 120, 60, L"模板", nullptr, 0, items, 1};
    HINSTANCE mine = ZVGuiThisModule();
    ASSERT_TRUE(mine);
    ASSERT_TRUE(ZVGui_RegisterDialogTemplate(mine, 4242, &tmpl));
    // Changes only the local struct; the dialog created below must still show the registered
    // caption.
    tmpl.caption = L"changed after registration";
    // The id is registered, but for this module only. Asking with the module that holds
    // GetTickCount must therefore miss, which shows that the id alone does not find a template.
    EXPECT_FALSE(CreateDialogParamW(ZVGui_ModuleFromAddress(reinterpret_cast<const void*>(&GetTickCount)),
                                    MAKEINTRESOURCEW(4242), nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    HWND dlg = CreateDialogParamW(mine, MAKEINTRESOURCEW(4242), nullptr, nullptr, 0);
    ASSERT_TRUE(dlg);
    wchar_t caption[16];
    GetWindowTextW(dlg, caption, 16);
    EXPECT_STREQ(caption, L"模板");  // the template was copied
    RECT r{};
    GetWindowRect(dlg, &r);
    EXPECT_EQ((r.left + r.right) / 2, 960);  // DS_CENTER on the work area
    EXPECT_TRUE(GetDlgItem(dlg, IDOK));
    EXPECT_FALSE(GetDlgItem(dlg, 77));
    DestroyWindow(dlg);
}

// State shared by a test and Script through the user pointer, so it has to outlive every modal
// call made while the script is installed. An answer of 0 names no button and leaves the choice to
// the box.
struct ScriptLog {
    std::vector<std::string> seen;
    int answer = 0;
    std::string type;  // text the dialog script types
};

// Notes each modal as "kind:caption:text". With text to type it works the dialog by input and
// returns 0; otherwise it returns the prepared answer.
int Script(const ZVGuiModalInfo* info, void* user) {
    auto* log = static_cast<ScriptLog*>(user);
    log->seen.push_back(std::to_string(info->kind) + ":" + info->caption + ":" + info->text);
    if (info->kind == ZVGUI_MODAL_DIALOG && !log->type.empty()) {
        ZVGui_InjectText(log->type.c_str());
        ZVGui_InjectKey(VK_RETURN, TRUE);
        ZVGui_InjectKey(VK_RETURN, FALSE);
        // The dialog has to handle the text and Enter before the script returns, because one still
        // open after that is ended with IDCANCEL.
        ZVGui_PumpMessages();
        return 0;
    }
    return log->answer;
}

TEST_F(Dialogs, MessageBoxesAreLoggedAndAnsweredByTheScript) {
    struct Case {
        UINT type;
        int answer;
        int expected;
    };
    // An answer of 0, or one the box has no button for, gives the first button: MB_YESNO answered
    // with IDCANCEL returns IDYES.
    const Case cases[] = {
        {MB_OK, 0, IDOK},
        {MB_OKCANCEL, 0, IDOK},
        {MB_OKCANCEL, IDCANCEL, IDCANCEL},
        {MB_YESNO, 0, IDYES},
        {MB_YESNO, IDNO, IDNO},
        {MB_YESNO, IDCANCEL, IDYES},
        {MB_YESNOCANCEL, IDCANCEL, IDCANCEL},
        {MB_RETRYCANCEL, 0, IDRETRY},
    };
    ScriptLog log;
    ZVGui_SetModalScript(Script, &log);
    for (const Case& c : cases) {
        log.answer = c.answer;
        EXPECT_EQ(MessageBoxW(nullptr, L"请输入 0.2 ~ 3 的数", L"提醒", c.type), c.expected) << c.type;
    }
    ZVGui_SetModalScript(nullptr, nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, ZV_A("没有脚本"), nullptr, MB_YESNO | MB_ICONQUESTION), IDYES);
    // Eight scripted boxes plus the one without a script, so valid entries run from 0 to 8 and 9
    // must fail.
    ASSERT_EQ(ZVGui_GetModalLogCount(), 9);
    ZVGuiModalRecord r{};
    ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &r));
    EXPECT_EQ(r.kind, ZVGUI_MODAL_MESSAGEBOX);
    EXPECT_STREQ(r.caption, "提醒");
    EXPECT_STREQ(r.text, "请输入 0.2 ~ 3 的数");
    EXPECT_EQ(r.result, IDOK);
    ASSERT_TRUE(ZVGui_GetModalLogEntry(8, &r));
    EXPECT_STREQ(r.text, "没有脚本");
    EXPECT_STREQ(r.caption, "Error");
    EXPECT_EQ(r.flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_FALSE(ZVGui_GetModalLogEntry(9, &r));
}

// A box ended by its owner while it shows (from a timer dispatched in its loop, here its script)
// answers as dismissed whatever is answered afterwards; a box shown inside it and left open is not
// ended with it, and an index no open box has ends nothing.
TEST_F(Dialogs, AMessageBoxEndedWhileItShowsAnswersAsDismissed) {
    struct Case {
        UINT type;
        int expected;
    };
    // Dismissed means IDCANCEL where the box has a Cancel button, IDNO for Yes/No and IDOK when OK
    // is the only button.
    const Case cases[] = {
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_YESNO, IDNO},
        {MB_OK, IDOK},
    };
    struct Inner {
        UINT type = MB_OK;
        int outerAt = -1, innerAt = -1;
        int innerAnswer = 0;
    } inner;
    ZVGui_SetModalScript(
        [](const ZVGuiModalInfo* info, void* user) -> int {
            auto* in = static_cast<Inner*>(user);
            // The inner MessageBoxW below calls this same script again; depth tells the two apart,
            // and without the check the script would open boxes without end.
            if (info->depth == 0) {
                // The newest open box has the index count - 1, which is 0 for the outer box and 1
                // for the inner one.
                in->outerAt = ZVGui_OpenMessageBoxes() - 1;
                ZVGui_EndMessageBox(in->outerAt);
                ZVGui_EndMessageBox(in->outerAt + 5);
                // A box of someone else inside the ended one is answered as its script says.
                in->innerAnswer = MessageBoxW(nullptr, L"inner", L"inner", MB_YESNO);
                // Answers differently from the expected result where it can: MB_YESNO gets IDYES
                // but must return IDNO. Only for MB_OK do the two agree.
                return info->flags == MB_OK ? IDOK : (info->flags & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
            }
            in->innerAt = ZVGui_OpenMessageBoxes() - 1;
            return IDYES;
        },
        &inner);
    for (const Case& c : cases) {
        EXPECT_EQ(MessageBoxW(nullptr, L"保存?", L"提示", c.type), c.expected) << c.type;
        EXPECT_EQ(inner.outerAt, 0);
        EXPECT_EQ(inner.innerAt, 1);
        EXPECT_EQ(inner.innerAnswer, IDYES);
    }
    ZVGui_SetModalScript(nullptr, nullptr);
    EXPECT_EQ(ZVGui_OpenMessageBoxes(), 0);
    ZVGuiModalRecord r{};
    // Entry 0 is the outer box of the first case, although its inner box finished earlier. An end
    // requested by the owner does not count as forced.
    ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &r));
    EXPECT_EQ(r.result, IDCANCEL);
    EXPECT_FALSE(r.forced);
}

TEST_F(Dialogs, ModalDialogsRunOnTheScriptAndDisableTheirOwner) {
    const ZVDLGITEM items[] = {
        {L"EDIT", L"", 1027, WS_TABSTOP | WS_VISIBLE | WS_BORDER, 0, 10, 10, 100, 14},
        {L"BUTTON", L"OK", IDOK, WS_TABSTOP | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 10, 30, 50, 14},
    };
    const ZVDLGTEMPLATE tmpl{WS_POPUP | WS_CAPTION, 0, 0, 0, 150, 60, L"设置", nullptr, 0, items, 2};
    HINSTANCE mine = ZVGuiThisModule();
    ZVGui_RegisterDialogTemplate(mine, 1175, &tmpl);
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // Statics, because a member function of a local struct cannot use the automatic variables of
    // the enclosing test.
    static HWND s_owner = nullptr;
    static BOOL s_ownerEnabled = TRUE;
    static wchar_t s_text[32];
    s_owner = owner;
    struct Proc {
        static INT_PTR CALLBACK Run(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
            if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
                // Read while the dialog is still up; the owner is enabled again by the time
                // DialogBoxParamW returns.
                s_ownerEnabled = IsWindowEnabled(s_owner);
                GetDlgItemTextW(dlg, 1027, s_text, 32);
                EndDialog(dlg, IDOK);
                return TRUE;
            }
            return msg == WM_INITDIALOG ? TRUE : FALSE;
        }
    };
    ScriptLog log;
    log.type = "abc";
    ZVGui_SetModalScript(Script, &log);
    EXPECT_EQ(DialogBoxParamW(mine, MAKEINTRESOURCEW(1175), owner, Proc::Run, 0), IDOK);
    EXPECT_STREQ(s_text, L"abc");
    EXPECT_FALSE(s_ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    ASSERT_EQ(log.seen.size(), 1u);
    EXPECT_EQ(log.seen[0], "2:设置:");
    ZVGuiModalRecord r{};
    ASSERT_TRUE(ZVGui_GetModalLogEntry(0, &r));
    EXPECT_EQ(r.id, 1175);
    EXPECT_EQ(r.result, IDOK);
    EXPECT_FALSE(r.forced);

    // A dialog the script leaves open ends with IDCANCEL, marked forced.
    struct Stubborn {
        // Claims WM_COMMAND but never calls EndDialog, so no answer can close the dialog.
        static INT_PTR CALLBACK Run(HWND, UINT msg, WPARAM, LPARAM) {
            return msg == WM_INITDIALOG || msg == WM_COMMAND ? TRUE : FALSE;
        }
    };
    // With no text to type, Script just returns IDOK, and the result must still be IDCANCEL.
    log.type.clear();
    log.answer = IDOK;
    EXPECT_EQ(DialogBoxParamW(mine, MAKEINTRESOURCEW(1175), owner, Stubborn::Run, 0), IDCANCEL);
    ASSERT_TRUE(ZVGui_GetModalLogEntry(1, &r));
    EXPECT_EQ(r.result, IDCANCEL);
    EXPECT_TRUE(r.forced);
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

TEST_F(Dialogs, BasicControlsKeepTheirState) {
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    HWND edit = CreateWindowExW(0, L"EDIT", L"12", WS_CHILD | WS_VISIBLE | ES_NUMBER, 0, 0, 100, 20, top,
                                reinterpret_cast<HMENU>(5), nullptr, nullptr);
    HWND check = CreateWindowExW(0, L"BUTTON", L"c", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 30, 100, 20,
                                 top, reinterpret_cast<HMENU>(6), nullptr, nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"s", WS_CHILD | WS_VISIBLE, 0, 60, 100, 20, top,
                                 reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_TRUE(edit && check && label);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 2, 2);
    ZVGui_InjectText("3x4");  // ES_NUMBER refuses the letter
    ZVGui_PumpMessages();
    wchar_t text[16];
    GetWindowTextW(edit, text, 16);
    EXPECT_STREQ(text, L"1234");
    // The text already has four characters, so only the 5 of "567" fits.
    SendMessageW(edit, EM_LIMITTEXT, 5, 0);
    ZVGui_InjectText("567");
    ZVGui_PumpMessages();
    GetWindowTextW(edit, text, 16);
    EXPECT_STREQ(text, L"12345");
    // Selects the characters from 1 up to but not including 3, the "23" of "12345"; the backspace
    // removes them together and leaves "145".
    SendMessageW(edit, EM_SETSEL, 1, 3);
    ZVGui_InjectText("\b");
    ZVGui_PumpMessages();
    GetWindowTextW(edit, text, 16);
    EXPECT_STREQ(text, L"145");
    EXPECT_EQ(IsDlgButtonChecked(top, 6), BST_UNCHECKED);
    // The parent is a popup at (0, 0), so screen and client coordinates match and this point lies
    // inside the check box.
    ZVGui_InjectClick(50, 40);
    ZVGui_PumpMessages();
    EXPECT_EQ(IsDlgButtonChecked(top, 6), BST_CHECKED);
    EXPECT_EQ(GetFocus(), check);
    // Over the edit the mouse shows the edit's class cursor.
    ZVGui_InjectMouseMove(20, 10);
    ZVGui_PumpMessages();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
    // A static without SS_NOTIFY lets the click through to its parent.
    EXPECT_EQ(WindowFromPoint(POINT{50, 70}), top);
    // ES_NUMBER filters typing, not text set by code, so the minus sign is kept and reads back as
    // signed.
    SetDlgItemInt(top, 5, static_cast<UINT>(-42), TRUE);
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(top, 5, &ok, TRUE)), -42);
    EXPECT_TRUE(ok);
    DestroyWindow(top);
}

}  // namespace
