// The colour, font and folder dialogs through the modal responder.
#include "ZVGuiCommDlgInternal.h"

#include "ZVGuiCommDlg.h"
#include "ZVGuiDriver.h"
#include "ZVGuiInternal.h"
#include "ZVWin32CodePage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zvgui {

namespace {

// The answers a script gives while its dialog is shown, innermost dialog last.
thread_local std::vector<DialogAnswer*> t_answers;

// Child ids of the two static controls BrowseForFolder creates. FolderDialogProc finds the status
// line by kStatusId, so the creation call and the message handler must keep using the same id.
constexpr int kTitleId = 14146;
constexpr int kStatusId = 14147;
constexpr uint32_t kIdListMagic = 0x4C44495A;  // "ZIDL"

// An item id list here: a magic word, then the path in UTF-8 with its terminator.
struct IdList {
    // Sits at offset 0 and is what PathOf checks before it treats an opaque pointer as one of
    // these blocks.
    uint32_t magic;
    char path[1];
};

// Allocates one block for header and text: "/tmp" takes 4 + 4 + 1 = 9 bytes. It comes from malloc,
// so CoTaskMemFree, ILFree or plain free releases it. Returns null when the allocation fails.
PIDLIST_ABSOLUTE MakeIdList(const std::string& utf8) {
    auto* p = static_cast<IdList*>(malloc(sizeof(uint32_t) + utf8.size() + 1));
    if (!p) return nullptr;
    p->magic = kIdListMagic;
    memcpy(p->path, utf8.c_str(), utf8.size() + 1);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(p);
}

// Returns a pointer into the block itself, so it is valid only until the list is freed. A null
// list or a wrong magic word gives null, which callers treat as "no path".
const char* PathOf(PCIDLIST_ABSOLUTE pidl) {
    const auto* p = reinterpret_cast<const IdList*>(pidl);
    if (!p || p->magic != kIdListMagic) return nullptr;
    return p->path;
}

std::string ColorText(COLORREF c) {
    char buf[32];
    snprintf(buf, sizeof(buf), "RGB(%u,%u,%u)", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

// A font's size in tenths of a point: from its character height, or from its cell height less the
// internal leading of the font it makes.
int PointTenths(const LOGFONTW& lf) {
    // A negative height is the character height in pixels at 96 per inch, and 720 tenths of a
    // point make an inch. Adding 48, half the divisor, rounds to nearest: -12 gives (8640 + 48) /
    // 96 = 90, or 9pt, and -13 gives 98, or 9.8pt.
    if (lf.lfHeight < 0) return (-lf.lfHeight * 720 + 48) / 96;
    HFONT font = CreateFontIndirectW(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The font must be out of the DC before either is deleted, because a GDI object should not be
    // deleted while it is selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return ((tm.tmHeight - tm.tmInternalLeading) * 720 + 48) / 96;
}

// What the script sees of a font: its face and size ("宋体, 9pt").
std::string FontText(const LOGFONTW& lf) {
    wchar_t face[LF_FACESIZE] = {};
    ZVGetFaceName(&lf, face, LF_FACESIZE);
    const int tenths = PointTenths(lf);
    char size[32];
    // The decimal is shown only when there is one: 98 becomes ", 9.8pt" and 90 becomes ", 9pt".
    if (tenths % 10) {
        snprintf(size, sizeof(size), ", %d.%dpt", tenths / 10, tenths % 10);
    } else {
        snprintf(size, sizeof(size), ", %dpt", tenths / 10);
    }
    return ZVWideToUtf8(face) + size;
}

// Asks the responder about a dialog that answers OK by default.
int AskOk(int kind, HWND owner, const char* caption, const std::string& text, DWORD flags,
          DialogAnswer* answer) {
    ZVGuiModalInfo info{};
    info.kind = kind;
    info.owner = owner;
    info.caption = caption;
    info.text = text.c_str();
    info.flags = flags;
    info.defaultResult = IDOK;
    return AskDialog(&info, answer);
}

// stat follows symbolic links, so a link to a directory counts. A path that is missing or cannot
// be examined gives false.
bool IsDirectory(const std::string& utf8) {
    struct stat st {};
    return stat(utf8.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder dialog's state while it is live.
struct FolderState {
    BFFCALLBACK callback = nullptr;
    LPARAM data = 0;
    bool ansi = false;
    // The result on OK when the script names no folder itself.
    std::string selection;  // UTF-8
    bool okEnabled = true;
};

// Stores the path before telling the callback, so the state is already current if the callback
// sends the dialog further messages. The id list lives only for the duration of the call; a
// callback that wants the path later must copy it.
void Select(HWND dlg, FolderState* s, const std::string& utf8) {
    s->selection = utf8;
    if (!s->callback) return;
    PIDLIST_ABSOLUTE pidl = MakeIdList(utf8);
    s->callback(dlg, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl), s->data);
    free(pidl);
}

}  // namespace

// Null when no dialog is being asked about on this thread, which turns the ZVGui_Answer functions
// into no-ops.
DialogAnswer* CurrentAnswer() {
    return t_answers.empty() ? nullptr : t_answers.back();
}

// The answer is on the stack exactly while the responder runs. A script that opens another dialog
// pushes a second entry, so its answers go to the inner dialog and the outer one is current again
// afterwards. The caller keeps ownership of the answer.
int AskDialog(ZVGuiModalInfo* info, DialogAnswer* answer) {
    t_answers.push_back(answer);
    const int result = ZVGui_RespondModal(info);
    t_answers.pop_back();
    return result;
}

LRESULT CALLBACK FolderDialogProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive during window creation, before BrowseForFolder stores the
    // pointer; the cases that use it check for that.
    auto* s = reinterpret_cast<FolderState*>(GetWindowLongPtrW(h, 0));
    switch (msg) {
        case BFFM_SETSTATUSTEXTW:
        case BFFM_SETSTATUSTEXTA: {
            const std::wstring text =
                ArgText(reinterpret_cast<const void*>(lParam), msg == BFFM_SETSTATUSTEXTA);
            SetDlgItemTextW(h, kStatusId, text.c_str());
            return 0;
        }
        case BFFM_SETSELECTIONW:
        case BFFM_SETSELECTIONA: {
            if (!s) return 0;
            std::string path;
            // A nonzero wParam means lParam is a string, whose width follows from the message;
            // zero means it is an id list. An unusable list leaves the path empty, and the
            // selection is then cleared rather than kept.
            if (wParam) {
                path =
                    ZVWideToUtf8(ArgText(reinterpret_cast<const void*>(lParam), msg == BFFM_SETSELECTIONA));
            } else if (const char* p = PathOf(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam))) {
                path = p;
            }
            Select(h, s, path);
            return 0;
        }
        case BFFM_ENABLEOK:
            if (s) s->okEnabled = lParam != 0;
            return 0;
        default:
            return DefWindowProcW(h, msg, wParam, lParam);
    }
}

PIDLIST_ABSOLUTE BrowseForFolder(HWND owner, const std::wstring& title, UINT flags, BFFCALLBACK callback,
                                 LPARAM data, bool ansi, std::wstring* displayName) {
    FolderState state;
    state.callback = callback;
    state.data = data;
    state.ansi = ansi;
    HWND dlg = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, L"ZVFolderDialog", L"浏览文件夹",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU, 600, 300, 320, 400, owner, nullptr,
                               nullptr, nullptr);
    if (!dlg) return nullptr;
    // The window borrows a local object, so it must be destroyed before this function returns. The
    // pointer also has to be in place before the callback runs, or its selection messages would be
    // dropped.
    SetWindowLongPtrW(dlg, 0, reinterpret_cast<LONG_PTR>(&state));
    CreateWindowExW(0, L"STATIC", title.c_str(), WS_CHILD | WS_VISIBLE, 10, 10, 290, 40, dlg,
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(kTitleId)), nullptr, nullptr);
    CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | ((flags & BIF_STATUSTEXT) ? 0 : WS_DISABLED),
                    10, 50, 290, 20, dlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(kStatusId)), nullptr,
                    nullptr);
    // Remembers whether the owner was enabled, so an owner that something else had already
    // disabled stays disabled afterwards.
    const bool ownerEnabled = owner && IsWindowEnabled(owner);
    if (ownerEnabled) EnableWindow(owner, FALSE);
    ShowWindow(dlg, SW_SHOWNORMAL);
    // Runs once the children and the state exist, so the callback can set the status text and a
    // starting selection straight away.
    if (callback) callback(dlg, BFFM_INITIALIZED, 0, data);

    DialogAnswer answer;
    // Lets ZVGui_AnswerFolder pass the script's choice on to this window.
    answer.dialog = dlg;
    const std::string titleUtf8 = ZVWideToUtf8(title);
    ZVGuiModalInfo info{};
    info.kind = ZVGUI_MODAL_FOLDER;
    info.hwnd = dlg;
    info.owner = owner;
    info.caption = "浏览文件夹";
    info.text = titleUtf8.c_str();
    info.flags = flags;
    info.defaultResult = IDCANCEL;
    const int result = AskDialog(&info, &answer);

    // A folder given by the script wins over the selection, even if the callback moved the
    // selection in response to it.
    std::string chosen = state.selection;
    if (answer.hasFolder) chosen = answer.folder;
    // The owner is enabled before the dialog goes, the usual Win32 order, so that activation can
    // return to it. Both windows are checked because the script or callback may have destroyed
    // them.
    if (ownerEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    if (result != IDOK) return nullptr;
    // OK with nothing selected counts as cancelled. The directory check applies only with
    // BIF_RETURNONLYFSDIRS; without it, a path that does not exist is returned as it is.
    if (chosen.empty() || ((flags & BIF_RETURNONLYFSDIRS) && !IsDirectory(chosen))) {
        Log("folder dialog: \"%s\" is not a folder; the dialog is cancelled", chosen.c_str());
        return nullptr;
    }
    if (displayName) {
        // The display name is the last path component, with trailing slashes dropped first:
        // "/data/music/" gives "music". The returned id list keeps the path unchanged.
        std::string name = chosen;
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        const size_t slash = name.rfind('/');
        *displayName = ZVUtf8ToWide(slash == std::string::npos ? name : name.substr(slash + 1));
    }
    return MakeIdList(chosen);
}

}  // namespace zvgui

using namespace zvgui;

extern "C" {

BOOL ChooseColorW(LPCHOOSECOLORW cc) {
    if (!cc) return FALSE;
    // Without CC_RGBINIT the incoming rgbResult is ignored and the dialog starts from black.
    const COLORREF initial = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0);
    DialogAnswer answer;
    if (AskOk(ZVGUI_MODAL_COLOR, cc->hwndOwner, "颜色", ColorText(initial), cc->Flags, &answer) != IDOK)
        return FALSE;
    // The mask keeps the three colour bytes of a scripted colour and clears the top one.
    cc->rgbResult = answer.hasColor ? answer.color & 0x00FFFFFFu : initial;
    return TRUE;
}

BOOL ChooseFontW(CHOOSEFONTW* cf) {
    if (!cf || !cf->lpLogFont) return FALSE;
    LOGFONTW initial{};
    if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
        initial = *cf->lpLogFont;
    } else {
        // Without the init flag lpLogFont is output only, and its incoming contents are not read.
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(initial), &initial);
    }
    const COLORREF initialColor = (cf->Flags & CF_EFFECTS) ? cf->rgbColors : RGB(0, 0, 0);
    DialogAnswer answer;
    if (AskOk(ZVGUI_MODAL_FONT, cf->hwndOwner, "字体", FontText(initial), cf->Flags, &answer) != IDOK)
        return FALSE;
    LOGFONTW chosen = answer.hasFont ? answer.font : initial;
    int tenths = PointTenths(chosen);
    // Limits that are reversed or not positive are ignored, which also meets std::clamp's
    // requirement that the low bound not exceed the high one.
    if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax >= cf->nSizeMin && cf->nSizeMin > 0) {
        // A size outside the limits is brought inside, as the dialog's size box would.
        const int points = std::clamp((tenths + 5) / 10, cf->nSizeMin, cf->nSizeMax);
        // With limits 10 to 20, 90 tenths becomes 10 points and the height -(960 + 36) / 72 = -13.
        // A fractional size within the limits is also made whole: 98 tenths becomes 100.
        if (points * 10 != tenths) {
            chosen.lfHeight = -(points * 96 + 36) / 72;
            tenths = points * 10;
        }
    }
    *cf->lpLogFont = chosen;
    cf->iPointSize = tenths;
    cf->nFontType = SCREEN_FONTTYPE;
    if (cf->Flags & CF_EFFECTS)
        cf->rgbColors = (answer.hasFont ? answer.fontColor : initialColor) & 0x00FFFFFFu;
    return TRUE;
}

// Runs the wide dialog on a converted copy, so the caller's structure is written only after OK.
BOOL ChooseFontA(CHOOSEFONTA* cf) {
    if (!cf || !cf->lpLogFont) return FALSE;
    LOGFONTW wide{};
    ZVGui_LogFontToWide(cf->lpLogFont, &wide);
    CHOOSEFONTW w{};
    w.lStructSize = sizeof(w);
    w.hwndOwner = cf->hwndOwner;
    w.hDC = cf->hDC;
    w.lpLogFont = &wide;
    w.Flags = cf->Flags;
    w.rgbColors = cf->rgbColors;
    w.nSizeMin = cf->nSizeMin;
    w.nSizeMax = cf->nSizeMax;
    if (!ChooseFontW(&w)) return FALSE;
    ZVGui_LogFontToAnsi(&wide, cf->lpLogFont);
    cf->iPointSize = w.iPointSize;
    cf->nFontType = w.nFontType;
    cf->rgbColors = w.rgbColors;
    return TRUE;
}

void ZVGui_LogFontToWide(const LOGFONTA* in, LOGFONTW* out) {
    if (!in || !out) return;
    // The fields before the face name have the same layout in both records, so they are copied as
    // one block.
    memcpy(out, in, offsetof(LOGFONTW, lfFaceName));
    // strnlen bounds the read for a face name that fills its array without a terminator.
    const std::wstring face = ZVAnsiToWide(std::string(in->lfFaceName, strnlen(in->lfFaceName, LF_FACESIZE)));
    ZVSetFaceName(out, face.c_str());
}

void ZVGui_LogFontToAnsi(const LOGFONTW* in, LOGFONTA* out) {
    if (!in || !out) return;
    memcpy(out, in, offsetof(LOGFONTA, lfFaceName));
    wchar_t face[LF_FACESIZE] = {};
    ZVGetFaceName(in, face, LF_FACESIZE);
    // Clears the old name so none of its bytes remain behind a shorter one.
    memset(out->lfFaceName, 0, sizeof(out->lfFaceName));
    CopyOut(face, out->lfFaceName, LF_FACESIZE, true);
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* lpbi) {
    if (!lpbi) return nullptr;
    std::wstring name;
    PIDLIST_ABSOLUTE pidl = BrowseForFolder(lpbi->hwndOwner, lpbi->lpszTitle ? lpbi->lpszTitle : L"",
                                            lpbi->ulFlags, lpbi->lpfn, lpbi->lParam, false, &name);
    // The caller's name buffer is left untouched when the dialog is cancelled.
    if (pidl && lpbi->pszDisplayName) CopyOut(name, lpbi->pszDisplayName, static_cast<int>(MAX_PATH), false);
    return pidl;
}

PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* lpbi) {
    if (!lpbi) return nullptr;
    std::wstring name;
    PIDLIST_ABSOLUTE pidl =
        BrowseForFolder(lpbi->hwndOwner, lpbi->lpszTitle ? ZVAnsiToWide(lpbi->lpszTitle) : L"", lpbi->ulFlags,
                        lpbi->lpfn, lpbi->lParam, true, &name);
    if (pidl && lpbi->pszDisplayName) CopyOut(name, lpbi->pszDisplayName, static_cast<int>(MAX_PATH), true);
    return pidl;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath) {
    const char* p = PathOf(pidl);
    if (!p || !pszPath) return FALSE;
    const std::wstring wide = ZVUtf8ToWide(p);
    // MAX_PATH includes the terminator, so a path that does not fit is refused, not cut, and the
    // buffer is left alone.
    if (wide.size() >= MAX_PATH) return FALSE;
    CopyOut(wide, pszPath, static_cast<int>(MAX_PATH), false);
    return TRUE;
}

BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath) {
    const char* p = PathOf(pidl);
    if (!p || !pszPath) return FALSE;
    const std::string ansi = ZVWideToAnsi(ZVUtf8ToWide(p));
    // Measured in bytes after conversion, so a two-byte character counts twice and a path accepted
    // by the wide version can fail here.
    if (ansi.size() >= MAX_PATH) return FALSE;
    memcpy(pszPath, ansi.c_str(), ansi.size() + 1);
    return TRUE;
}

// Pairs with the malloc in MakeIdList; null is accepted.
void CoTaskMemFree(LPVOID pv) {
    free(pv);
}

void ILFree(LPITEMIDLIST pidl) {
    free(pidl);
}

void ZVGui_AnswerColor(COLORREF color) {
    if (DialogAnswer* a = CurrentAnswer()) {
        a->hasColor = true;
        a->color = color;
    }
}

// Copies the font, so the script's record need not outlive the call. A null font leaves the answer
// as it was, colour included.
void ZVGui_AnswerFont(const LOGFONTW* font, COLORREF color) {
    DialogAnswer* a = CurrentAnswer();
    if (!a || !font) return;
    a->hasFont = true;
    a->font = *font;
    a->fontColor = color;
}

// Records the folder without checking it; BrowseForFolder judges it once the script has answered.
void ZVGui_AnswerFolder(const char* utf8Path) {
    DialogAnswer* a = CurrentAnswer();
    if (!a || !utf8Path) return;
    a->hasFolder = true;
    a->folder = utf8Path;
    // The dialog's selection follows, so its callback sees the choice.
    if (a->dialog && IsWindow(a->dialog)) {
        // Held in a local because the message carries only a pointer, which has to stay valid
        // until SendMessageW returns.
        const std::wstring wide = ZVUtf8ToWide(utf8Path);
        SendMessageW(a->dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wide.c_str()));
    }
}

}  // extern "C"
