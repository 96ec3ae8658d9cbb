// Popup menus and the colour and folder dialogs through the modal responder: what the script
// sees, what it answers, and what arrives afterwards.
#include "ControlTestSupport.h"
#include "ZVGdi.h"
#include "ZVGuiCommDlg.h"
#include "ZVGuiMenu.h"
#include "ZVWin32CodePage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ctltest::NoteParent;
using ctltest::Order;
using ctltest::Pump;
using ctltest::SameOrder;
using guitest::GuiTest;

// These ids appear in the menu template, as scripted answers and in the checks. They must stay
// distinct, because a by-command lookup also searches sub-menus.
constexpr UINT kCloseVideo = 32775;
constexpr UINT kCloseAll = 32776;
constexpr UINT kCapture = 32777;
constexpr UINT kSplit1 = 32829;
constexpr UINT kSplit4 = 32830;

// What a script saw and how it answers.
struct MenuScript {
    int answer = 0;
    // Filled in step with texts, so one index names the same item in both.
    std::vector<ZVGuiMenuItem> items;
    std::vector<std::string> texts;
    HWND window = nullptr;
    // Sampled inside the callback, since the popup is already destroyed when TrackPopupMenu
    // returns.
    bool windowShown = false;
    RECT windowRect{};
    int kind = 0;
    int id = 0;
};

// Runs while the popup is open: it records what it sees and returns the command to pick. The
// vectors are appended to and never cleared, so a MenuScript must be reset before it serves
// another popup whose items are checked.
int CALLBACK RunMenuScript(const ZVGuiModalInfo* info, void* user) {
    auto* s = static_cast<MenuScript*>(user);
    s->kind = info->kind;
    s->id = info->id;
    s->window = info->hwnd;
    s->windowShown = IsWindowVisible(info->hwnd) != FALSE;
    GetWindowRect(info->hwnd, &s->windowRect);
    // The list is flat: a sub-menu's items are entries of their own, so a popup with five rows,
    // one of them opening two more, gives seven entries.
    for (int i = 0; i < info->itemCount; ++i) {
        s->texts.push_back(info->items[i].text);
        s->items.push_back(info->items[i]);
    }
    return s->answer;
}

class Menus : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The templates refer to each other by address, so inner tables come before the tables
        // that name them. Being static, they outlive SetUp, and LoadMenuW can still use them in
        // the test body.
        static const ZVMENUITEMTEMPLATE split[] = {
            {MF_STRING, kSplit1, L"1窗口", nullptr, 0},
            {MF_STRING, kSplit4, L"4窗口", nullptr, 0},
        };
        // The last number of a popup row is the length of the table it points to: 2 for split
        // here, and 5 for disp in the bar below. It must change whenever a row is added or
        // removed.
        static const ZVMENUITEMTEMPLATE disp[] = {
            {MF_STRING, kCloseVideo, L"关闭视频", nullptr, 0},
            {MF_STRING, kCloseAll, L"关闭所有视频", nullptr, 0},
            {MF_SEPARATOR, 0, nullptr, nullptr, 0},
            {MF_STRING, kCapture, L"抓图", nullptr, 0},
            {MF_POPUP, 0, L"分屏", split, 2},
        };
        // Takes position 0 of the bar, so the menu under test has to be fetched from position 1.
        static const ZVMENUITEMTEMPLATE first[] = {{MF_STRING, 40001, L"其他", nullptr, 0}};
        static const ZVMENUITEMTEMPLATE bar[] = {
            {MF_POPUP, 0, L"MENU_DISP", first, 1},
            {MF_POPUP, 0, L"MENU_MATRIXDISP", disp, 5},
        };
        ASSERT_TRUE(ZVGui_RegisterMenuTemplate(ZVGuiThisModule(), 146, bar, 2));
    }
    void TearDown() override {
        // The script's user pointer refers to a local of the test body, which is gone by now. It
        // is cleared before the base tear-down so that no later modal can call through it.
        ZVGui_SetModalScript(nullptr, nullptr);
        GuiTest::TearDown();
    }
};

TEST_F(Menus, TheScriptSeesGreyedItemsAndItsCommandArrives) {
    NoteParent owner(100, 100, 400, 300);
    HMENU menu = LoadMenuW(ZVGuiThisModule(), MAKEINTRESOURCEW(146));
    ASSERT_TRUE(IsMenu(menu));
    HMENU disp = GetSubMenu(menu, 1);
    ASSERT_TRUE(IsMenu(disp));
    EXPECT_EQ(GetMenuItemCount(disp), 5);
    EXPECT_EQ(GetMenuItemID(disp, 0), kCloseVideo);
    EXPECT_EQ(GetMenuItemID(disp, 4), static_cast<UINT>(-1)) << "a sub-menu has no command";
    // EnableMenuItem returns the state from before the call: the first greying reports enabled,
    // and the same call repeated reports greyed.
    EXPECT_EQ(EnableMenuItem(disp, kCloseAll, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(disp, kCloseAll, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(disp, kSplit4, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED))
        << "by command reaches into sub-menus";
    // No item carries id 99, and -1 tells that apart from either previous state.
    EXPECT_EQ(EnableMenuItem(disp, 99, MF_BYCOMMAND | MF_GRAYED), -1);
    CheckMenuItem(disp, kCapture, MF_BYCOMMAND | MF_CHECKED);
    EXPECT_EQ(GetMenuState(disp, kCapture, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    // For a popup entry the item count sits above the low eight flag bits, so shifting right by 8
    // leaves the 2 items of the split menu.
    EXPECT_EQ(GetMenuState(disp, 4, MF_BYPOSITION) >> 8, 2u) << "a popup's state holds its item count";

    MenuScript script;
    script.answer = static_cast<int>(kCapture);
    ZVGui_SetModalScript(&RunMenuScript, &script);
    POINT at{300, 200};
    // Without TPM_RETURNCMD the result only says that the call worked; the chosen command has to
    // come through the owner's queue.
    ASSERT_TRUE(TrackPopupMenu(disp, TPM_LEFTBUTTON, at.x, at.y, 0, owner.hwnd, nullptr));
    EXPECT_EQ(script.kind, ZVGUI_MODAL_MENU);
    // The script is given the template's id even though the tracked handle is a sub-menu of the
    // loaded bar.
    EXPECT_EQ(script.id, 146);
    EXPECT_TRUE(script.windowShown) << "the popup is on the screen while the script runs";
    EXPECT_EQ(script.windowRect.left, at.x);
    EXPECT_EQ(script.windowRect.top, at.y);
    EXPECT_FALSE(IsWindow(script.window)) << "and gone afterwards";
    // Five rows of the popup plus the two of its sub-menu, which follow their parent at indexes 5
    // and 6.
    ASSERT_EQ(script.items.size(), 7u);
    const std::vector<std::string> texts = {"关闭视频", "关闭所有视频", "", "抓图", "分屏", "1窗口", "4窗口"};
    EXPECT_EQ(script.texts, texts);
    EXPECT_EQ(script.items[1].flags & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(script.items[0].flags & (MF_GRAYED | MF_DISABLED), 0u);
    EXPECT_EQ(script.items[2].flags & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(script.items[3].flags & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(script.items[4].flags & MF_POPUP, MF_POPUP);
    EXPECT_EQ(script.items[6].id, kSplit4);
    EXPECT_EQ(script.items[6].flags & MF_GRAYED, MF_GRAYED);
    // The pick arrives as a posted command.
    EXPECT_TRUE(owner.Only(WM_COMMAND, 0).empty());
    Pump();
    const auto commands = owner.Only(WM_COMMAND, 0);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].id, kCapture);
    ZVGuiModalRecord rec{};
    // The log grows by one record per modal, so the last index is the popup just closed.
    ASSERT_TRUE(ZVGui_GetModalLogEntry(ZVGui_GetModalLogCount() - 1, &rec));
    EXPECT_EQ(rec.kind, ZVGUI_MODAL_MENU);
    EXPECT_EQ(rec.result, static_cast<int>(kCapture));

    // A greyed pick is no pick; with TPM_RETURNCMD the command is the result and nothing is posted.
    owner.Clear();
    // Assigning in place empties the vectors and keeps the address that was registered with the
    // responder, so the script need not be set again.
    script = MenuScript{};
    script.answer = static_cast<int>(kCloseAll);
    EXPECT_EQ(TrackPopupMenu(disp, TPM_RETURNCMD, 10, 10, 0, owner.hwnd, nullptr), 0);
    script = MenuScript{};
    script.answer = static_cast<int>(kSplit1);
    // With TPM_RETURNCMD the BOOL result carries the command id itself, hence the comparison with
    // kSplit1 rather than with TRUE.
    EXPECT_EQ(TrackPopupMenu(disp, TPM_RETURNCMD | TPM_NONOTIFY, 10, 10, 0, owner.hwnd, nullptr),
              static_cast<BOOL>(kSplit1));
    Pump();
    EXPECT_TRUE(owner.Only(WM_COMMAND, 0).empty());
    // The owner heard of the loop around each popup.
    owner.Clear();
    HMENU simple = CreatePopupMenu();
    AppendMenuW(simple, MF_STRING, 1, L"一");
    AppendMenuA(simple, MF_STRING | MF_GRAYED, 2, "\xB6\xFE");  // 二 in GBK
    script = MenuScript{};
    script.answer = 1;
    TrackPopupMenu(simple, TPM_LEFTBUTTON | TPM_RIGHTALIGN, 300, 200, 0, owner.hwnd, nullptr);
    Pump();
    EXPECT_TRUE(SameOrder(Order(zvgui_order::kMenu), owner.Sequence()));
    EXPECT_EQ(script.texts.at(1), "二");
    // TPM_RIGHTALIGN makes x the right edge, so 300 is compared with right where the first popup
    // compared its x with left.
    EXPECT_EQ(script.windowRect.right, 300) << "right-aligned at the point";

    // Deleting items by command leaves the rest in order; destroying the bar takes its popups.
    DeleteMenu(disp, kCloseVideo, MF_BYCOMMAND);
    DeleteMenu(disp, kCloseAll, MF_BYCOMMAND);
    // The two deletions above have moved the separator from position 2 to 0. It has no command id
    // of its own, so it is removed by position, and only at this point in the order.
    DeleteMenu(disp, 0, MF_BYPOSITION);  // the separator
    DeleteMenu(disp, kCapture, MF_BYCOMMAND);
    ASSERT_EQ(GetMenuItemCount(disp), 1);
    HMENU split = GetSubMenu(disp, 0);
    wchar_t buf[32] = {};
    GetMenuStringW(split, kSplit1, buf, 32, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(buf), L"1窗口");
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(disp));
    EXPECT_FALSE(IsMenu(split));
    // Cleared first, so that the error read below can only come from the call on the dead handle.
    SetLastError(0);
    EXPECT_EQ(EnableMenuItem(split, kSplit1, MF_BYCOMMAND), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
    // This menu was never attached to the bar, so destroying the bar did not free it.
    DestroyMenu(simple);
    EXPECT_EQ(LoadMenuW(ZVGuiThisModule(), MAKEINTRESOURCEW(147)), nullptr);
}

struct DialogScript {
    int answer = 0;
    COLORREF color = 0;
    // When false, the script presses OK without supplying a colour, which must leave the caller's
    // initial one in place.
    bool setColor = false;
    // Borrowed: the LOGFONTW must outlive the dialog call.
    const LOGFONTW* font = nullptr;  // the font to answer, if any
    std::string folder;
    // Seen while the dialog was live.
    std::string text;
    std::wstring title;
    std::wstring status;
};

// Serves all three dialog kinds. An answer is handed over by a ZVGui_Answer call while the dialog
// is live, and the return value then says which button ended it; a handed-over value counts only
// with IDOK.
int CALLBACK RunDialogScript(const ZVGuiModalInfo* info, void* user) {
    auto* s = static_cast<DialogScript*>(user);
    // The text may be null, and a std::string must not be built from a null pointer.
    s->text = info->text ? info->text : "";
    if (info->kind == ZVGUI_MODAL_COLOR && s->setColor) ZVGui_AnswerColor(s->color);
    if (info->kind == ZVGUI_MODAL_FONT && s->font) ZVGui_AnswerFont(s->font, s->color);
    if (info->kind == ZVGUI_MODAL_FOLDER) {
        wchar_t buf[MAX_PATH] = {};
        GetWindowTextW(info->hwnd, buf, MAX_PATH);
        s->title = buf;
        // Answering comes before the status is read, because the selection change it causes makes
        // FolderCallback write the status text.
        if (!s->folder.empty()) ZVGui_AnswerFolder(s->folder.c_str());
        GetDlgItemTextW(info->hwnd, 14147, buf, MAX_PATH);
        s->status = buf;
    }
    return s->answer;
}

class CommonDialogs : public GuiTest {
protected:
    void TearDown() override {
        ZVGui_SetModalScript(nullptr, nullptr);
        GuiTest::TearDown();
    }
};

TEST_F(CommonDialogs, ColourAnswers) {
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof(cc);
    cc.rgbResult = RGB(1, 2, 3);
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    // Unscripted: OK with the initial colour.
    EXPECT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
    ZVGuiModalRecord rec{};
    ASSERT_TRUE(ZVGui_GetModalLogEntry(ZVGui_GetModalLogCount() - 1, &rec));
    EXPECT_EQ(rec.kind, ZVGUI_MODAL_COLOR);
    EXPECT_EQ(std::string(rec.text), "RGB(1,2,3)");
    struct Case {
        int answer;
        bool setColor;
        BOOL ok;
        COLORREF result;
    };
    // A colour supplied and then cancelled is dropped, and OK without a colour returns the initial
    // one.
    const Case cases[] = {
        {IDOK, true, TRUE, RGB(43, 181, 255)},
        {IDCANCEL, true, FALSE, RGB(1, 2, 3)},
        {IDOK, false, TRUE, RGB(1, 2, 3)},
    };
    for (const Case& c : cases) {
        DialogScript script;
        script.answer = c.answer;
        script.setColor = c.setColor;
        script.color = RGB(43, 181, 255);
        ZVGui_SetModalScript(&RunDialogScript, &script);
        // ChooseColorW writes its result here, so without this reset the second row would start
        // from the first row's RGB(43, 181, 255).
        cc.rgbResult = RGB(1, 2, 3);
        EXPECT_EQ(ChooseColorW(&cc), c.ok);
        EXPECT_EQ(cc.rgbResult, c.result);
    }
}

LOGFONTW Font(LPCWSTR face, LONG height, LONG weight) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = GB2312_CHARSET;
    ZVSetFaceName(&lf, face);
    return lf;
}

std::wstring FaceOf(const LOGFONTW& lf) {
    wchar_t face[LF_FACESIZE] = {};
    ZVGetFaceName(&lf, face, LF_FACESIZE);
    return face;
}

TEST_F(CommonDialogs, FontAnswers) {
    // A negative height is a character height in pixels, and the points follow at 96 pixels per
    // inch: 12 * 72 / 96 = 9.
    const LOGFONTW start = Font(L"宋体", -12, FW_NORMAL);  // 9 points
    const LOGFONTW bold = Font(L"黑体", -16, FW_BOLD);     // 12 points
    const LOGFONTW huge = Font(L"黑体", -96, FW_BOLD);     // 72 points
    struct Case {
        const char* name;
        bool scripted;
        int answer;
        const LOGFONTW* font;
        DWORD flags;
        BOOL ok;
        std::wstring face;
        LONG height;
        // Expected iPointSize in tenths of a point, so 12 points is 120. The cancelled row expects
        // 0, the value the zeroed structure started with.
        int tenths;
        COLORREF color;
    };
    // In the last row 72 points exceeds nSizeMax, so it comes back as 36 points: a height of -48
    // and 360 tenths. That needs CF_LIMITSIZE; the other rows set the same limits without the
    // flag.
    const Case cases[] = {
        {"unscripted: OK with the initial font and colour", false, 0, nullptr, 0, TRUE, L"宋体", -12, 90,
         RGB(10, 20, 30)},
        {"a chosen font and colour", true, IDOK, &bold, 0, TRUE, L"黑体", -16, 120, RGB(200, 0, 0)},
        {"cancelled: the record is kept", true, IDCANCEL, &bold, 0, FALSE, L"宋体", -12, 0, RGB(10, 20, 30)},
        {"a size beyond the limits is brought inside", true, IDOK, &huge, CF_LIMITSIZE, TRUE, L"黑体", -48,
         360, RGB(200, 0, 0)},
    };
    for (const Case& c : cases) {
        DialogScript script;
        script.answer = c.answer;
        script.font = c.font;
        script.color = RGB(200, 0, 0);
        ZVGui_SetModalScript(c.scripted ? &RunDialogScript : nullptr, &script);
        // ChooseFontW writes the choice through lpLogFont, so each row works on a fresh copy of
        // start.
        LOGFONTW lf = start;
        CHOOSEFONTW cf{};
        cf.lStructSize = sizeof(cf);
        cf.lpLogFont = &lf;
        cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_INITTOLOGFONTSTRUCT | c.flags;
        cf.rgbColors = RGB(10, 20, 30);
        cf.nSizeMin = 8;
        cf.nSizeMax = 36;
        EXPECT_EQ(ChooseFontW(&cf), c.ok) << c.name;
        EXPECT_EQ(FaceOf(lf), c.face) << c.name;
        EXPECT_EQ(lf.lfHeight, c.height) << c.name;
        EXPECT_EQ(cf.iPointSize, c.tenths) << c.name;
        EXPECT_EQ(cf.rgbColors, c.color) << c.name;
        if (c.scripted) {
            // The text describes the font the dialog opened with, not the one the script answers.
            EXPECT_EQ(script.text, "宋体, 9pt") << c.name;
        }
    }
    // The ANSI form carries the face through the code page.
    DialogScript script;
    script.answer = IDOK;
    script.font = &bold;
    ZVGui_SetModalScript(&RunDialogScript, &script);
    LOGFONTA a{};
    a.lfHeight = -12;
    const std::string song = ZVWideToAnsi(L"宋体");
    // The added 1 copies the terminator; face and terminator together must fit in lfFaceName.
    memcpy(a.lfFaceName, song.c_str(), song.size() + 1);
    CHOOSEFONTA cfa{};
    cfa.lStructSize = sizeof(cfa);
    cfa.lpLogFont = &a;
    cfa.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
    EXPECT_TRUE(ChooseFontA(&cfa));
    EXPECT_EQ(std::string(a.lfFaceName), ZVWideToAnsi(L"黑体"));
    EXPECT_EQ(a.lfWeight, FW_BOLD);
    EXPECT_EQ(cfa.iPointSize, 120);
    EXPECT_EQ(script.text, "宋体, 9pt");
}

// Stands in for an application's own browse callback: it clears the title on opening and mirrors
// each selection that has a file system path into the status line.
int CALLBACK FolderCallback(HWND hwnd, UINT msg, LPARAM lParam, LPARAM) {
    if (msg == BFFM_INITIALIZED) SetWindowTextW(hwnd, L"");
    if (msg == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path))
            SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

TEST_F(CommonDialogs, FolderAnswersAndItsCallbackSeesTheLiveDialog) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zvgui-folder-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The non-ASCII name makes the path prove the wide, ANSI and UTF-8 conversions below.
    const std::string dir = std::string(tmpl) + "/导出";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW bi{};
    bi.lpszTitle = L"请选择连续抓图导出目录:";
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    bi.lpfn = &FolderCallback;
    bi.pszDisplayName = name;
    // Unscripted, the folder dialog is cancelled.
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    DialogScript script;
    script.answer = IDOK;
    script.folder = dir;
    ZVGui_SetModalScript(&RunDialogScript, &script);
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    ASSERT_NE(pidl, nullptr);
    EXPECT_EQ(script.text, "请选择连续抓图导出目录:");
    EXPECT_EQ(script.title, L"") << "the callback cleared the title when it opened";
    wchar_t path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    EXPECT_EQ(std::wstring(path), ZVUtf8ToWide(dir));
    EXPECT_EQ(script.status, std::wstring(path)) << "the status line showed the selection";
    // The display name is just the last component of the path.
    EXPECT_EQ(std::wstring(name), L"导出");
    char ansi[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListA(pidl, ansi));
    EXPECT_EQ(ZVAnsiToWide(ansi), ZVUtf8ToWide(dir));
    // The caller owns the returned item list, so it is freed once both path forms have been read.
    CoTaskMemFree(pidl);
    // A folder that does not exist is no answer; neither is a cancel.
    script = DialogScript{};
    script.answer = IDOK;
    script.folder = dir + "/none";
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    script = DialogScript{};
    script.answer = IDCANCEL;
    script.folder = dir;
    EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
    // rmdir removes only empty directories, so the inner one goes first.
    rmdir(dir.c_str());
    rmdir(tmpl);
}

}  // namespace
