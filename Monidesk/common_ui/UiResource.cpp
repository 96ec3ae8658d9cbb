#include "common_ui/UiResource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "ZVGdiPlus.h"
#include "ZVGuiDialog.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"

namespace ZV_Common_Ui {

namespace {

constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP;

const ZVDLGITEM kCloseVideoItems[] = {
    {L"BUTTON", L"关闭视频", IDC_CLOSE_VIDEO_BTN, kButton | BS_PUSHBUTTON, WS_EX_TRANSPARENT, 39, 11, 38, 26},
};

const ZVDLGITEM kIntervalItems[] = {
    {L"BUTTON", L"保存", IDOK, kButton | BS_DEFPUSHBUTTON, 0, 38, 82, 53, 16},
    {L"BUTTON", L"退出", IDCANCEL, kButton | BS_PUSHBUTTON, 0, 106, 82, 53, 16},
    {L"EDIT", L"", IDC_INTERVAL_EDIT, kButton | ES_AUTOHSCROLL | WS_BORDER, 0, 118, 38, 44, 14},
    {L"STATIC", L"秒", IDC_STATIC, WS_VISIBLE | SS_LEFT, 0, 166, 40, 12, 10},
    {L"STATIC", L"请输入 0.2 ~ 3 的数：", IDC_STATIC, WS_VISIBLE | SS_LEFT, 0, 14, 40, 100, 10},
};

const ZVDLGITEM kAskItems[] = {
    {L"BUTTON", L"确定", IDOK, kButton | BS_DEFPUSHBUTTON, 0, 35, 76, 53, 16},
    {L"BUTTON", L"取消", IDCANCEL, kButton | BS_PUSHBUTTON, 0, 100, 76, 53, 16},
};

template <size_t N>
ZVDLGTEMPLATE Template(DWORD style, DWORD exStyle, short cx, short cy, LPCWSTR caption, WORD points,
                       const ZVDLGITEM (&items)[N]) {
    return ZVDLGTEMPLATE{
        style, exStyle, 0, 0, cx, cy, caption, L"MS Shell Dlg", points, items, static_cast<int>(N)};
}

ZVDLGTEMPLATE Empty(DWORD style, DWORD exStyle, short cx, short cy, LPCWSTR caption, WORD points) {
    return ZVDLGTEMPLATE{style, exStyle, 0, 0, cx, cy, caption, L"MS Shell Dlg", points, nullptr, 0};
}

// The pictures without a file of their own: plain placeholders drawn from a few shapes. The tool
// bars' buttons are files the build draws into res/ (LoadPngResource).
enum Shape {
    SHAPE_PANEL,     // filled, with a 1 px border
    SHAPE_CROSS,     // an X on transparent pixels
    SHAPE_ARROW_UP,  // a triangle on transparent pixels
    SHAPE_ARROW_DOWN,
    SHAPE_ARROW_LEFT,
    SHAPE_ARROW_RIGHT,
};

enum Kind { KIND_BITMAP, KIND_PNG, KIND_ICON, KIND_CURSOR };

struct Placeholder {
    UINT id;
    Kind kind;
    int width;
    int height;
    Shape shape;
    COLORREF fill;
    COLORREF edge;
};

const Placeholder kPictures[] = {
    {IDB_LIVE_BK, KIND_BITMAP, 96, 64, SHAPE_PANEL, RGB(40, 44, 52), RGB(70, 76, 88)},
    {IDB_MATRIX_BK, KIND_BITMAP, 96, 64, SHAPE_PANEL, RGB(44, 40, 52), RGB(76, 70, 88)},
    {IDB_RECORD_BK, KIND_BITMAP, 96, 64, SHAPE_PANEL, RGB(40, 52, 44), RGB(70, 88, 76)},
    {IDB_PNG_CLOSE_VIDEO, KIND_PNG, 16, 16, SHAPE_CROSS, RGB(255, 255, 255), 0},
    {IDB_PNG_CANCEL, KIND_PNG, 80, 26, SHAPE_PANEL, RGB(230, 230, 230), RGB(199, 203, 212)},
    {IDB_PNG_OK, KIND_PNG, 80, 26, SHAPE_PANEL, RGB(45, 130, 184), RGB(35, 105, 150)},
    {IDI_DRAG_OTHER, KIND_ICON, 32, 32, SHAPE_PANEL, RGB(45, 130, 184), RGB(255, 255, 255)},
    {IDI_DRAG_SELF, KIND_ICON, 32, 32, SHAPE_CROSS, RGB(200, 60, 60), 0},
    {IDI_TREE_DOMAIN, KIND_ICON, 16, 16, SHAPE_PANEL, RGB(230, 180, 60), RGB(150, 110, 30)},
    {IDI_TREE_FACADE_OFFLINE, KIND_ICON, 16, 16, SHAPE_PANEL, RGB(160, 160, 160), RGB(100, 100, 100)},
    {IDI_TREE_FACADE_ONLINE, KIND_ICON, 16, 16, SHAPE_PANEL, RGB(60, 170, 220), RGB(30, 110, 160)},
    {IDI_TREE_CHANNEL_OFFLINE, KIND_ICON, 16, 16, SHAPE_PANEL, RGB(190, 190, 190), RGB(120, 120, 120)},
    {IDI_TREE_CHANNEL_ONLINE, KIND_ICON, 16, 16, SHAPE_PANEL, RGB(80, 190, 90), RGB(40, 130, 50)},
    {IDI_TREE_OTHER_CHANNEL, KIND_ICON, 16, 16, SHAPE_PANEL, RGB(200, 90, 200), RGB(130, 50, 130)},
    {IDB_TREE_CHECKS, KIND_BITMAP, 52, 13, SHAPE_PANEL, RGB(240, 240, 240), RGB(90, 90, 90)},
    {IDC_PTZ_DOWN, KIND_CURSOR, 32, 32, SHAPE_ARROW_DOWN, RGB(255, 255, 255), 0},
    {IDC_PTZ_LEFT, KIND_CURSOR, 32, 32, SHAPE_ARROW_LEFT, RGB(255, 255, 255), 0},
    {IDC_PTZ_RIGHT, KIND_CURSOR, 32, 32, SHAPE_ARROW_RIGHT, RGB(255, 255, 255), 0},
    {IDC_PTZ_UP, KIND_CURSOR, 32, 32, SHAPE_ARROW_UP, RGB(255, 255, 255), 0},
};

const Placeholder* Find(UINT id, Kind kind) {
    for (const Placeholder& p : kPictures) {
        if (p.id == id && p.kind == kind) return &p;
    }
    return nullptr;
}

// Opaque pixels (0xAARRGGBB, alpha 255) or transparent ones (0): the same premultiplied or not.
DWORD Opaque(COLORREF c) {
    return 0xFF000000u | (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) |
           GetBValue(c);
}

DWORD PixelOf(const Placeholder& p, int x, int y) {
    const int w = p.width, h = p.height;
    switch (p.shape) {
        case SHAPE_PANEL: {
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            return Opaque(edge ? p.edge : p.fill);
        }
        case SHAPE_CROSS: {
            const int d1 = std::abs(x - y * w / h), d2 = std::abs(w - 1 - x - y * w / h);
            return (d1 <= 1 || d2 <= 1) && x > 2 && x < w - 3 && y > 2 && y < h - 3 ? Opaque(p.fill) : 0;
        }
        default: {
            // A triangle pointing along its shape: distance from the tip grows the width.
            int along = 0, across = 0;
            const int size = std::min(w, h);
            switch (p.shape) {
                case SHAPE_ARROW_UP:
                    along = y, across = x;
                    break;
                case SHAPE_ARROW_DOWN:
                    along = h - 1 - y, across = x;
                    break;
                case SHAPE_ARROW_LEFT:
                    along = x, across = y;
                    break;
                default:
                    along = w - 1 - x, across = y;
                    break;
            }
            const int half = along / 2;
            return along >= 4 && along < size - 4 && std::abs(across - size / 2) <= half ? Opaque(p.fill) : 0;
        }
    }
}

HBITMAP MakeBitmap(const Placeholder& p) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = p.width;
    bmi.bmiHeader.biHeight = -p.height;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) return bmp;
    auto* px = static_cast<DWORD*>(bits);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) px[y * p.width + x] = PixelOf(p, x, y);
    }
    GdiFlush();
    return bmp;
}

// Icons and cursors live for the process, as the shared ones of LoadIcon and LoadCursor do.
HICON SharedIcon(UINT id, Kind kind) {
    static std::mutex lock;
    static auto* made = new std::map<std::pair<Kind, UINT>, HICON>;
    std::lock_guard<std::mutex> guard(lock);
    const auto it = made->find({kind, id});
    if (it != made->end()) return it->second;
    const Placeholder* p = Find(id, kind);
    if (!p) return nullptr;
    HBITMAP color = MakeBitmap(*p);
    ICONINFO info{kind == KIND_ICON, static_cast<DWORD>(p->width / 2), static_cast<DWORD>(p->height / 2),
                  nullptr, color};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(color);
    (*made)[{kind, id}] = icon;
    return icon;
}

}  // namespace

HBITMAP LoadUiBitmap(UINT id) {
    const Placeholder* p = Find(id, KIND_BITMAP);
    return p ? MakeBitmap(*p) : nullptr;
}

HICON LoadUiIcon(UINT id) {
    return SharedIcon(id, KIND_ICON);
}

HCURSOR LoadUiCursor(UINT id) {
    return SharedIcon(id, KIND_CURSOR);
}

std::string UiModuleFolder() {
    return ZVGetModuleFolder(reinterpret_cast<const void*>(&UiModuleFolder));
}

HBITMAP LoadIdleBackground(int kind) {
    // Beside the module, never the working directory.
    const char* name = kind == 1 ? "REC_BK.bmp" : kind == 2 ? "MATRIX_BK.bmp" : "BMP_BK.bmp";
    const std::string path = UiModuleFolder() + "/LogoBK/" + name;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::wstring wide = ZVUtf8ToWide(path);
        if (HANDLE h = LoadImageW(nullptr, wide.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE))
            return static_cast<HBITMAP>(h);
    }
    return LoadUiBitmap(kind == 1 ? IDB_RECORD_BK : kind == 2 ? IDB_MATRIX_BK : IDB_LIVE_BK);
}

void RegisterUiTemplates() {
    static std::once_flag once;
    std::call_once(once, [] {
        const HINSTANCE module = ZVGuiThisModule();
        const ZVDLGTEMPLATE container = Empty(DS_SETFONT | WS_CHILD, 0, 320, 200, L"", 9);
        const ZVDLGTEMPLATE toolBar = Empty(DS_SETFONT | WS_CHILD, 0, 182, 21, L"", 8);
        const ZVDLGTEMPLATE closeVideo =
            Template(DS_SETFONT | WS_POPUP, WS_EX_NOACTIVATE, 115, 49, L"", 8, kCloseVideoItems);
        const ZVDLGTEMPLATE mapVideo = Empty(DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                             0, 399, 263, L"请左键双击选择推送的窗口", 8);
        const ZVDLGTEMPLATE interval =
            Template(DS_SETFONT | WS_POPUP | WS_SYSMENU, 0, 196, 104, L"", 8, kIntervalItems);
        const ZVDLGTEMPLATE ask = Template(DS_SETFONT | WS_POPUP | WS_SYSMENU, 0, 185, 98, L"", 8, kAskItems);
        ZVGui_RegisterDialogTemplate(module, IDD_VIDEOPLAY_BASE, &container);
        ZVGui_RegisterDialogTemplate(module, IDD_VIDEO_TOOLBAR, &toolBar);
        ZVGui_RegisterDialogTemplate(module, IDD_CLOSE_VIDEO, &closeVideo);
        ZVGui_RegisterDialogTemplate(module, IDD_MAP_VIDEO, &mapVideo);
        ZVGui_RegisterDialogTemplate(module, IDD_CAPTURE_INTERVAL, &interval);
        ZVGui_RegisterDialogTemplate(module, IDD_COMMON_ASK, &ask);
    });
}

}  // namespace ZV_Common_Ui

Gdiplus::Bitmap* LoadPngResource(UINT id) {
    // A picture the build drew: res/<id>.png beside the module.
    const std::string file = ZV_Common_Ui::UiModuleFolder() + "/res/" + std::to_string(id) + ".png";
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        Gdiplus::Bitmap* drawn = Gdiplus::Bitmap::FromFile(ZVUtf8ToWide(file).c_str());
        if (drawn && drawn->GetLastStatus() == Gdiplus::Ok) return drawn;
        delete drawn;
    }
    const ZV_Common_Ui::Placeholder* p = ZV_Common_Ui::Find(id, ZV_Common_Ui::KIND_PNG);
    if (!p) return nullptr;
    auto* bitmap = new Gdiplus::Bitmap(p->width, p->height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::BitmapData data{};
    const Gdiplus::Rect all(0, 0, p->width, p->height);
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) !=
        Gdiplus::Ok) {
        delete bitmap;
        return nullptr;
    }
    for (int y = 0; y < p->height; ++y) {
        auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(data.Scan0) +
                                             static_cast<ptrdiff_t>(y) * data.Stride);
        for (int x = 0; x < p->width; ++x) row[x] = ZV_Common_Ui::PixelOf(*p, x, y);
    }
    bitmap->UnlockBits(&data);
    return bitmap;
}
