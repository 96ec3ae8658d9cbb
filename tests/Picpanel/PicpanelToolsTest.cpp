// The annotation tools driven by injected mouse input: shapes stored in picture coordinates at
// either display, undo and redo, the text box, the text dialog, the colour swatch and panning.
// What is stored is read from the saved picture, which draws every shape where it is stored.
#include "PicpanelResource.h"
#include "PicpanelTestSupport.h"

#include "ZVGuiCommDlg.h"

#include <functional>
#include <vector>

using namespace picpanel_test;

namespace {

class PicpanelTools : public ViewerTest {};

// Chooses a tool through the tool bar, then takes the bar away so that drags near the top-left
// corner reach the picture.
void ChooseTool(HWND host, int toolBarId) {
    ClickToolBar(ViewerOf(host), toolBarId);
    ASSERT_EQ(ZVIMG_ShowToolBar(FALSE, host), ZVIMG_OK);
}

}  // namespace

TEST_F(PicpanelTools, DragsStoreFramesInPictureCoordinates) {
    struct Case {
        const char* what;
        int picW, picH;
        bool actual;
        POINT scroll;  // actual size: scrolled to first
        int size;
        int tool;
        POINT from, to;
        RECT stored;
        int width;
    } cases[] = {
        {"fit, twice the window: the example",
         1920,
         1080,
         false,
         {0, 0},
         1,
         IDC_TB_RECT,
         {10, 10},
         {110, 60},
         {20, 20, 220, 120},
         2},
        {"fit, twice the window, size 3",
         1920,
         1080,
         false,
         {0, 0},
         3,
         IDC_TB_RECT,
         {10, 10},
         {110, 60},
         {20, 20, 220, 120},
         6},
        {"fit, window size, size 3: a pen of 3",
         960,
         540,
         false,
         {0, 0},
         3,
         IDC_TB_RECT,
         {100, 100},
         {300, 200},
         {100, 100, 300, 200},
         3},
        {"fit, a third of the window: factor 0",
         320,
         180,
         false,
         {0, 0},
         2,
         IDC_TB_RECT,
         {30, 60},
         {330, 420},
         {10, 20, 110, 140},
         1},
        {"fit, dragged up and left",
         1920,
         1080,
         false,
         {0, 0},
         1,
         IDC_TB_RECT,
         {110, 60},
         {10, 10},
         {20, 20, 220, 120},
         2},
        {"actual size, scrolled",
         1920,
         1080,
         true,
         {300, 200},
         1,
         IDC_TB_RECT,
         {10, 10},
         {110, 60},
         {310, 210, 410, 260},
         2},
        {"fit, an ellipse, size 2",
         1920,
         1080,
         false,
         {0, 0},
         2,
         IDC_TB_ELLIPSE,
         {10, 10},
         {110, 60},
         {20, 20, 220, 120},
         4},
        {"actual size, an ellipse, scrolled",
         1920,
         1080,
         true,
         {300, 200},
         1,
         IDC_TB_ELLIPSE,
         {100, 100},
         {300, 250},
         {400, 300, 600, 450},
         2},
        {"actual size, size 5",
         1920,
         1080,
         true,
         {0, 0},
         5,
         IDC_TB_RECT,
         {100, 100},
         {300, 250},
         {100, 100, 300, 250},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND host = MakeHost();
        HWND viewer = ViewerOf(host);
        LoadGrey(host, c.picW, c.picH);
        if (c.actual) {
            ASSERT_EQ(ZVIMG_DisplayOriginalSize(host), ZVIMG_OK);
            SendMessageW(viewer, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, c.scroll.x), 0);
            SendMessageW(viewer, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, c.scroll.y), 0);
            ASSERT_EQ(GetScrollPos(viewer, SB_HORZ), c.scroll.x);
            ASSERT_EQ(GetScrollPos(viewer, SB_VERT), c.scroll.y);
        }
        ChooseSize(viewer, c.size);
        ChooseTool(host, c.tool);
        Drag(viewer, c.from, c.to);
        const Picture p = ReadPicture(Saved(host, "frame.png"));
        ASSERT_EQ(p.width, c.picW);
        ExpectFrame(p, c.stored.left, c.stored.top, c.stored.right, c.stored.bottom, c.width, c.what);
        // An ellipse touches its box at the sides' middles only: the corner stays as it was.
        EXPECT_EQ(IsRed(p.At(c.stored.left, c.stored.top)), c.tool == IDC_TB_RECT);
        EXPECT_EQ(IsGrey(p.At(c.stored.left, c.stored.top)), c.tool == IDC_TB_ELLIPSE);
        ZVIMG_DestroyWnd(host);
    }
}

namespace {

// How many pixels of the area match.
int Count(const Picture& p, RECT area, bool (*match)(Rgb)) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) n += match(p.At(x, y)) ? 1 : 0;
    return n;
}

bool IsBlue(Rgb c) {
    return c.b > 180 && c.r < 80 && c.g < 80;
}

bool IsGreen(Rgb c) {
    return c.g > 180 && c.r < 80 && c.b < 80;
}

bool IsWhite(Rgb c) {
    return c.r > 235 && c.g > 235 && c.b > 235;
}

Picture WindowShot(HWND hwnd, const std::string& path) {
    EXPECT_TRUE(SaveWindowPng(hwnd, path.c_str()));
    return ReadPicture(path);
}

// Types into the text box: a press with the text tool shows it, a press elsewhere commits it.
void WriteTextBox(HWND viewer, POINT at, const char* text, POINT commitAt) {
    ClickAt(viewer, at);
    ZVGui_InjectText(text);
    ZVGui_PumpMessages();
    ClickAt(viewer, commitAt);
}

}  // namespace

// Frames are 100 x 100 on a picture of the window's size (scale 1), drawn with the tool bar.
TEST_F(PicpanelTools, UndoAndRedoKeepTheirOrder) {
    const RECT frames[] = {{100, 100, 200, 200}, {300, 100, 400, 200}, {500, 100, 600, 200}};
    struct Case {
        const char* what;
        const char* steps;  // A B C: draw that frame; u undo; r redo; t commit a text box
        std::string present;
        std::string absent;
    } cases[] = {
        {"undo twice, redo once: the last undone comes back", "ABuur", "A", "B"},
        {"a frame drawn after an undo keeps the redo list", "ABuCr", "ABC", ""},
        {"a committed text empties the redo list", "ABut r", "A", "B"},
        {"undo and redo with nothing to do change nothing", "urA", "A", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND host = MakeHost();
        HWND viewer = ViewerOf(host);
        LoadGrey(host, 960, 540);
        for (const char* s = c.steps; *s; ++s) {
            if (*s >= 'A' && *s <= 'C') {
                const RECT& f = frames[*s - 'A'];
                ClickToolBar(viewer, IDC_TB_RECT);
                Drag(viewer, POINT{f.left, f.top}, POINT{f.right, f.bottom});
            } else if (*s == 'u') {
                ClickToolBar(viewer, IDC_TB_UNDO);
            } else if (*s == 'r') {
                ClickToolBar(viewer, IDC_TB_REDO);
            } else if (*s == 't') {
                ClickToolBar(viewer, IDC_TB_TEXT);
                WriteTextBox(viewer, POINT{100, 300}, "Hi", POINT{700, 450});
            }
        }
        // What the window shows and what is saved agree.
        const Picture shown = WindowShot(viewer, dir_->File("shown.png"));
        const Picture saved = ReadPicture(Saved(host, "saved.png"));
        for (const Picture* p : {&shown, &saved}) {
            const char* which = p == &shown ? "shown" : "saved";
            for (char f : c.present) {
                const RECT& r = frames[f - 'A'];
                EXPECT_TRUE(IsRed(p->At(r.left, 150))) << which << " " << f;
            }
            for (char f : c.absent) {
                const RECT& r = frames[f - 'A'];
                EXPECT_TRUE(IsGrey(p->At(r.left, 150))) << which << " " << f;
            }
        }
        ZVIMG_DestroyWnd(host);
    }
}

// On a picture twice the window's size the box's text lands at twice its place and size.
TEST_F(PicpanelTools, TextBoxTakesKeysAndCommitsItsText) {
    HWND host = MakeHost();
    HWND viewer = ViewerOf(host);
    LoadGrey(host, 1920, 1080);
    ClickToolBar(viewer, IDC_TB_TEXT);
    ClickAt(viewer, POINT{200, 250});
    HWND box = GetDlgItem(viewer, IDC_TEXT_BOX);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(GetFocus(), box);
    RECT r{};
    GetWindowRect(box, &r);
    const POINT at = ToScreen(viewer, POINT{200, 250});
    EXPECT_GE(r.left, at.x);
    EXPECT_LE(r.right, at.x + 200);
    EXPECT_LE(r.bottom, at.y + 50);

    ZVGui_InjectText("Abcd");
    ZVGui_InjectKey(VK_BACK, TRUE);
    ZVGui_InjectKey(VK_BACK, FALSE);
    ZVGui_PumpMessages();
    char text[64] = {};
    GetWindowTextA(box, text, sizeof(text));
    EXPECT_STREQ(text, "Abc") << "Backspace in the box";
    // Backspace sent to the viewer goes to the box; Escape is swallowed.
    SetFocus(viewer);
    ZVGui_InjectKey(VK_BACK, TRUE);
    ZVGui_InjectKey(VK_BACK, FALSE);
    ZVGui_InjectKey(VK_ESCAPE, TRUE);
    ZVGui_InjectKey(VK_ESCAPE, FALSE);
    ZVGui_PumpMessages();
    GetWindowTextA(box, text, sizeof(text));
    EXPECT_STREQ(text, "Ab");
    EXPECT_EQ(GetFocus(), box);
    ZVGui_InjectText("XY");
    ZVGui_PumpMessages();
    // The open box with its tracker, its text in the current colour over the picture; kept.
    const Picture open = WindowShot(viewer, ArtifactDir() + "/viewer-text-box.png");
    EXPECT_GT(Count(open, RECT{200, 250, 400, 300}, IsRed), 50) << "the box's text";

    ClickAt(viewer, POINT{700, 450});
    EXPECT_FALSE(IsWindowVisible(box)) << "committed";
    GetWindowTextA(box, text, sizeof(text));
    EXPECT_STREQ(text, "");
    // The text list holds it (committed texts have no id of their own) and removing every text
    // leaves the drawn one in the picture.
    EXPECT_EQ(ZVIMG_RemoveImageText(0, host), ZVIMG_OK);
    EXPECT_EQ(ZVIMG_RemoveImageText(0, host), ZVIMG_TEXT_NOT_FOUND);
    EXPECT_EQ(ZVIMG_RemoveImageText(-1, host), ZVIMG_OK);
    // The tool is "move" now: a drag draws nothing.
    Drag(viewer, POINT{600, 400}, POINT{800, 500});
    const Picture p = ReadPicture(Saved(host, "text.png"));
    EXPECT_GT(Count(p, RECT{400, 500, 800, 600}, IsRed), 200) << "the text at twice its place";
    EXPECT_EQ(Count(p, RECT{0, 620, 1920, 1080}, IsRed), 0) << "nothing else";
    EXPECT_EQ(Count(p, RECT{0, 0, 1920, 480}, IsRed), 0) << "nothing else";
}

// The text dialog's text, font, colour and background are drawn, stay through redraws and are saved.
TEST_F(PicpanelTools, TextDialogTextIsDrawnAndSaved) {
    struct Script {
        LOGFONTW font{};
        std::string png;
        RECT edit{};  // the edit box in the dialog's picture
    } script;
    script.png = ArtifactDir() + "/text-dialog.png";
    script.font.lfHeight = -40;
    script.font.lfWeight = 700;
    ZVSetFaceName(&script.font, L"宋体");
    ZVGui_SetModalScript(
        [](const ZVGuiModalInfo* info, void* user) -> int {
            auto* s = static_cast<Script*>(user);
            if (info->kind == ZVGUI_MODAL_FONT) {
                ZVGui_AnswerFont(&s->font, RGB(0, 0, 255));
                return IDOK;
            }
            if (info->kind != ZVGUI_MODAL_DIALOG) return 0;
            SetDlgItemTextA(info->hwnd, IDC_TEXT_EDIT, "NOTE");
            CheckDlgButton(info->hwnd, IDC_TEXT_BACKGROUND, BST_CHECKED);
            RECT r{};
            GetWindowRect(GetDlgItem(info->hwnd, IDC_TEXT_FONT), &r);
            ZVGui_InjectClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            ZVGui_PumpMessages();
            // The dialog as it stands, its text in the chosen colour, kept for people to look at.
            RECT dlg{};
            GetWindowRect(info->hwnd, &dlg);
            GetWindowRect(GetDlgItem(info->hwnd, IDC_TEXT_EDIT), &r);
            s->edit = RECT{r.left - dlg.left, r.top - dlg.top, r.right - dlg.left, r.bottom - dlg.top};
            EXPECT_TRUE(SaveWindowPng(info->hwnd, s->png.c_str()));
            return IDOK;
        },
        &script);
    HWND host = MakeHost();
    HWND viewer = ViewerOf(host);
    LoadGrey(host, 960, 540);
    SendMessageW(viewer, WM_COMMAND, ID_VIEW_TEXT_DIALOG, 0);
    ZVGui_PumpMessages();
    ZVGui_SetModalScript(nullptr, nullptr);
    const auto log = ModalLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].first, ZVGUI_MODAL_DIALOG);
    EXPECT_EQ(log[1].first, ZVGUI_MODAL_FONT);
    const Picture dialog = ReadPicture(script.png);
    EXPECT_GT(Count(dialog, script.edit, IsBlue), 30) << "the dialog's text in the font's colour";
    EXPECT_GT(Count(dialog, script.edit, IsWhite), 1000) << "on white";

    // Through a redraw of the buffer at both scales.
    ASSERT_EQ(ZVIMG_DisplayOriginalSize(host), ZVIMG_OK);
    ASSERT_EQ(ZVIMG_DisplayAllSize(host), ZVIMG_OK);
    const RECT corner{0, 0, 400, 120};
    const Picture shown = WindowShot(viewer, dir_->File("shown.png"));
    EXPECT_GT(Count(shown, corner, IsBlue), 100) << "the text in the font dialog's colour";
    EXPECT_GT(Count(shown, corner, IsWhite), 100) << "on its background";
    const Picture saved = ReadPicture(Saved(host, "dialog.png"));
    EXPECT_GT(Count(saved, corner, IsBlue), 100);
    EXPECT_EQ(Count(saved, RECT{0, 200, 960, 540}, IsBlue), 0);
    EXPECT_EQ(ZVIMG_RemoveImageText(0, host), ZVIMG_OK) << "the dialog's text is in the text list";
}

// A click in the swatch picks the colour of the shapes that follow; a cancelled dialog keeps it.
TEST_F(PicpanelTools, SwatchPicksTheColourAndCancelKeepsIt) {
    struct Answer {
        int result;
    } answer{IDOK};
    ZVGui_SetModalScript(
        [](const ZVGuiModalInfo* info, void* user) -> int {
            if (info->kind != ZVGUI_MODAL_COLOR) return 0;
            ZVGui_AnswerColor(RGB(0, 255, 0));
            return static_cast<Answer*>(user)->result;
        },
        &answer);
    HWND host = MakeHost();
    HWND viewer = ViewerOf(host);
    HWND bar = ToolBarOf(viewer);
    LoadGrey(host, 960, 540);
    ClickAt(bar, POINT{260, 16});
    ClickToolBar(viewer, IDC_TB_RECT);
    Drag(viewer, POINT{100, 100}, POINT{200, 200});
    answer.result = IDCANCEL;
    ClickAt(bar, POINT{260, 16});
    Drag(viewer, POINT{300, 100}, POINT{400, 200});
    ZVGui_SetModalScript(nullptr, nullptr);
    EXPECT_EQ(ModalLog().size(), 2u);
    const Picture p = ReadPicture(Saved(host, "colour.png"));
    EXPECT_TRUE(IsGreen(p.At(100, 150)));
    EXPECT_TRUE(IsGreen(p.At(300, 150))) << "still green after the cancel";
    const Picture swatch = WindowShot(bar, dir_->File("bar.png"));
    EXPECT_TRUE(IsGreen(swatch.At(257, 16)));
}

// Panning at actual size moves the view and the scroll bars, within the picture.
TEST_F(PicpanelTools, PanningAndScrollCodesMoveTheView) {
    HWND host = MakeHost();
    HWND viewer = ViewerOf(host);
    LoadGrey(host, 1920, 1080);
    ASSERT_EQ(ZVIMG_DisplayOriginalSize(host), ZVIMG_OK);
    ZVIMG_ShowToolBar(FALSE, host);
    Drag(viewer, POINT{400, 300}, POINT{300, 250});
    EXPECT_EQ(GetScrollPos(viewer, SB_HORZ), 100);
    EXPECT_EQ(GetScrollPos(viewer, SB_VERT), 50);
    Drag(viewer, POINT{300, 300}, POINT{600, 600});
    EXPECT_EQ(GetScrollPos(viewer, SB_HORZ), 0) << "not before the picture";
    EXPECT_EQ(GetScrollPos(viewer, SB_VERT), 0);

    SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(viewer, SB_HORZ, &si);
    EXPECT_EQ(si.nMax, 1920);
    const int page = static_cast<int>(si.nPage);
    const int last = si.nMax - page + 1;
    struct Step {
        UINT code;
        UINT pos;
        int want;
    } steps[] = {{SB_LINEDOWN, 0, 1},       {SB_PAGEDOWN, 0, 1 + page}, {SB_LINEUP, 0, page},
                 {SB_BOTTOM, 0, last},      {SB_PAGEDOWN, 0, last},     {SB_LINEDOWN, 0, last},
                 {SB_THUMBTRACK, 123, 123}, {SB_ENDSCROLL, 0, 123},     {SB_TOP, 0, 0},
                 {SB_LINEUP, 0, 0}};
    for (const Step& s : steps) {
        SendMessageW(viewer, WM_HSCROLL, MAKEWPARAM(s.code, s.pos), 0);
        EXPECT_EQ(GetScrollPos(viewer, SB_HORZ), s.want) << "code " << s.code;
    }
}

// The saved JPEG, as ffmpeg reads it: the picture's size and the frame's colour where it was drawn.
TEST_F(PicpanelTools, SavedJpegShowsTheFrame) {
    HWND host = MakeHost();
    HWND viewer = ViewerOf(host);
    LoadGrey(host, 1920, 1080);
    ChooseSize(viewer, 5);
    ChooseTool(host, IDC_TB_RECT);
    Drag(viewer, POINT{100, 100}, POINT{300, 250});
    const std::string jpeg = Saved(host, "saved.jpg");
    EXPECT_EQ(ProbeSize(jpeg), std::make_pair(1920, 1080));
    const Picture p = ReadPicture(jpeg);
    ASSERT_EQ(p.width, 1920);
    // Stored as (200, 200)-(600, 500) with a pen of 10: probes in the middle of each side's band.
    for (POINT at : {POINT{200, 350}, POINT{599, 350}, POINT{400, 200}, POINT{400, 499}})
        EXPECT_TRUE(Near(p.At(at.x, at.y), Rgb{255, 0, 0}, 60)) << at.x << "," << at.y;
    for (POINT at : {POINT{400, 350}, POINT{150, 350}, POINT{650, 350}})
        EXPECT_TRUE(IsGrey(p.At(at.x, at.y))) << at.x << "," << at.y;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(zvtest::ReadFile(jpeg).data()), 2), "\xFF\xD8");
}

// The pressed picture follows the tool, whether chosen on the tool bar or by a command to the
// viewer; with no tool a drag draws nothing; a drag on the bar's background moves the bar.
TEST_F(PicpanelTools, ToolBarShowsTheToolAndMovesWhenDragged) {
    HWND host = MakeHost();
    HWND viewer = ViewerOf(host);
    HWND bar = ToolBarOf(viewer);
    LoadGrey(host, 1920, 1080);
    const int tools[] = {IDC_TB_TEXT, IDC_TB_ELLIPSE, IDC_TB_RECT, IDC_TB_FIT, IDC_TB_MOVE};
    // Pressed buttons have a blue face. The bar is composed in memory: quicker than through a file.
    auto pressed = [&] {
        RECT w{};
        GetWindowRect(bar, &w);
        Picture p;
        p.width = w.right - w.left;
        p.height = w.bottom - w.top;
        std::vector<unsigned char> bgra(static_cast<size_t>(p.width * p.height * 4));
        EXPECT_TRUE(ZVGui_ComposeWindow(bar, bgra.data(), p.width, p.height, p.width * 4));
        for (size_t i = 0; i < bgra.size(); i += 4)
            p.rgb +=
                {static_cast<char>(bgra[i + 2]), static_cast<char>(bgra[i + 1]), static_cast<char>(bgra[i])};
        std::vector<int> out;
        for (int id : tools) {
            HWND button = GetDlgItem(bar, id);
            if (!IsWindowVisible(button)) continue;
            RECT r{};
            GetWindowRect(button, &r);
            POINT at{r.left, r.top};
            ScreenToClient(bar, &at);
            const RECT area{at.x, at.y, at.x + (r.right - r.left), at.y + (r.bottom - r.top)};
            if (Count(p, area, [](Rgb c) { return c.b > 150 && c.r < 80; }) > 100) out.push_back(id);
        }
        return out;
    };
    auto command = [&](HWND to, int id) {
        SendMessageW(to, WM_COMMAND, static_cast<WPARAM>(id), 0);
        ZVGui_PumpMessages();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<int> want;
    } steps[] = {
        {"a new picture: fit", [] {}, {IDC_TB_FIT}},
        {"text button", [&] { ClickToolBar(viewer, IDC_TB_TEXT); }, {IDC_TB_TEXT}},
        {"rectangle command", [&] { command(viewer, ID_VIEW_RECT); }, {IDC_TB_RECT}},
        {"ellipse command", [&] { command(viewer, ID_VIEW_ELLIPSE); }, {IDC_TB_ELLIPSE}},
        {"no-tool command", [&] { command(viewer, ID_VIEW_NONE); }, {}},
        {"ellipse button", [&] { ClickToolBar(viewer, IDC_TB_ELLIPSE); }, {IDC_TB_ELLIPSE}},
        {"the bar's no-tool command", [&] { command(bar, ID_TB_NONE); }, {}},
        {"actual size: move", [&] { ClickToolBar(viewer, IDC_TB_ACTUAL); }, {IDC_TB_MOVE}},
        {"rectangle button", [&] { ClickToolBar(viewer, IDC_TB_RECT); }, {IDC_TB_RECT}},
        {"move command", [&] { command(viewer, ID_VIEW_MOVE); }, {IDC_TB_MOVE}},
        {"fit button", [&] { ClickToolBar(viewer, IDC_TB_FIT); }, {IDC_TB_FIT}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(pressed(), s.want);
    }

    command(bar, ID_TB_NONE);
    RECT before{};
    GetWindowRect(bar, &before);
    Drag(bar, POINT{200, 31}, POINT{260, 71});
    RECT after{};
    GetWindowRect(bar, &after);
    EXPECT_EQ(after.left - before.left, 60) << "the bar follows the drag";
    EXPECT_EQ(after.top - before.top, 40);
    Drag(viewer, POINT{300, 300}, POINT{500, 400});
    const Picture p = ReadPicture(Saved(host, "none.png"));
    EXPECT_EQ(Count(p, RECT{0, 0, 1920, 1080}, IsRed), 0) << "no tool: nothing drawn";
}
