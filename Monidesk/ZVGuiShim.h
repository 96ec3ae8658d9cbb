#pragma once
// TEMPORARY stand-in for the window system's headers (ZVGuiMessages.h, ZVGuiUser.h): the
// message base WM_USER and a message box that never blocks. Same names and values as there;
// remove this header and include those once the window system is in the tree.
#include <cstdio>
#include <string>

#include "ZVWin32CodePage.h"
#include "ZVWin32Types.h"

struct HWND__;
typedef HWND__* HWND;

constexpr UINT WM_USER = 0x0400;

constexpr UINT MB_OK = 0x00000000u;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030u;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr int IDOK = 1;

// A box is written to stderr and answered by the hook, IDOK without one. Texts are lent.
typedef int (*ZVShimMessageBoxHook)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, void* user);

struct ZVShimMessageBoxState {
    ZVShimMessageBoxHook hook = nullptr;
    void* user = nullptr;
};
inline ZVShimMessageBoxState g_zvShimMessageBox;

// One thread at a time (tests set it before the code under test runs).
inline void ZVShim_SetMessageBoxHook(ZVShimMessageBoxHook hook, void* user) {
    g_zvShimMessageBox.hook = hook;
    g_zvShimMessageBox.user = user;
}

inline int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    fprintf(stderr, "[message box] %s: %s\n", ZVWideToUtf8(caption ? caption : L"").c_str(),
            ZVWideToUtf8(text ? text : L"").c_str());
    const ZVShimMessageBoxState state = g_zvShimMessageBox;
    return state.hook ? state.hook(owner, text, caption, type, state.user) : IDOK;
}

inline int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return MessageBoxW(owner, text, caption, type);
}
