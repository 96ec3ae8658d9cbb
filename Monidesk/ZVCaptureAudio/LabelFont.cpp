/*
 * Falls back twice: a family that can't be loaded is replaced before the font is made, and a font
 * that still fails is made again from the generic family.
 */
#include "ZVCaptureAudio/LabelFont.h"

#include "ZVGdiPlus.h"

Gdiplus::Font* CreateLabelFont(float size) {
    Gdiplus::FontFamily* family = new Gdiplus::FontFamily(L"宋体");
    // GDI+ owns the generic family, so only family is deleted here, never use.
    const Gdiplus::FontFamily* use = family;
    if (family->GetLastStatus() != Gdiplus::Ok) use = Gdiplus::FontFamily::GenericSansSerif();
    auto* font = new Gdiplus::Font(use, size, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    if (font->GetLastStatus() != Gdiplus::Ok) {
        delete font;
        font = new Gdiplus::Font(Gdiplus::FontFamily::GenericSansSerif(), size, Gdiplus::FontStyleBold,
                                 Gdiplus::UnitPixel);
    }
    delete family;
    return font;
}
