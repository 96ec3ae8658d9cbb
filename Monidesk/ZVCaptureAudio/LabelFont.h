#pragma once
// The bold label font of the AR drawings and dialogs.
namespace Gdiplus {
class Font;
}

// A bold "宋体" font of size pixels, else the generic sans-serif family; the caller deletes it.
// Its GetLastStatus tells whether even the fallback failed.
Gdiplus::Font* CreateLabelFont(float size);
