// The tool bars' pictures the build draws: every button of the live and playback tool bars loads
// by its id at the bars' button size, every local player button in its four looks, and within one
// bar no two buttons show the same glyph.
#include "UiTestSupport.h"

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "ZVGdiPlus.h"
#include "ZVWin32CodePage.h"
#include "common_ui/UiResource.h"

namespace {

using namespace uitest;

// Which pixels of the picture are drawn (alpha over half), and the colour of the most opaque one.
struct Glyph {
    int width = 0, height = 0;
    std::vector<bool> mask;
    DWORD ink = 0;
};

Glyph Read(Gdiplus::Bitmap* b) {
    Glyph g;
    if (!b) return g;
    g.width = static_cast<int>(b->GetWidth());
    g.height = static_cast<int>(b->GetHeight());
    int best = -1;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            Gdiplus::Color c;
            b->GetPixel(x, y, &c);
            g.mask.push_back(c.GetA() > 127);
            if (c.GetA() > best) {
                best = c.GetA();
                g.ink = c.GetValue() & 0xFFFFFF;
            }
        }
    delete b;
    return g;
}

int Differing(const Glyph& a, const Glyph& b) {
    int n = 0;
    for (size_t i = 0; i < a.mask.size() && i < b.mask.size(); ++i) n += a.mask[i] != b.mask[i];
    return n;
}

// No two of the glyphs share their shape: at least a tenth of their pixels differ.
void ExpectDistinct(const std::map<std::string, Glyph>& glyphs) {
    for (auto a = glyphs.begin(); a != glyphs.end(); ++a)
        for (auto b = std::next(a); b != glyphs.end(); ++b)
            EXPECT_GE(Differing(a->second, b->second), static_cast<int>(a->second.mask.size()) / 10)
                << a->first << " and " << b->first << " look alike";
}

class BarPictures : public UiTest {};

TEST_F(BarPictures, EveryStripButtonHasAGlyphOfItsOwn) {
    // The live and the playback tool bar, each button's first picture (the bars' order).
    const std::vector<std::vector<UINT>> bars = {
        {1062, 1064, 1063, 1049, 1054, 1057, 1056, 1061, 1113, 1072, 1073, 1131, 1174, 1182},
        {1062, 1063, 1049, 1053, 1052, 1054, 1113, 1174, 1182}};
    for (const std::vector<UINT>& bar : bars) {
        std::map<std::string, Glyph> glyphs;
        for (UINT id : bar) {
            const Glyph g = Read(LoadPngResource(id));
            EXPECT_EQ(g.width, 20) << id;
            EXPECT_EQ(g.height, 16) << id;
            glyphs[std::to_string(id)] = g;
        }
        ExpectDistinct(glyphs);
    }
    // The second images: the burst glyph in the "on" colour, and the sound on beside sound off.
    const Glyph burst = Read(LoadPngResource(1174)), burstOn = Read(LoadPngResource(1176));
    EXPECT_EQ(burst.mask, burstOn.mask);
    EXPECT_NE(burst.ink, burstOn.ink);
    const Glyph soundOff = Read(LoadPngResource(1182)), soundOn = Read(LoadPngResource(1181));
    EXPECT_GE(Differing(soundOff, soundOn), 20);
}

TEST_F(BarPictures, EveryLocalPlayerButtonHasItsFourLooks) {
    const char* names[] = {"local_slider_play", "local_slider_pause",     "local_slider_stop",
                           "local_slider_slow", "local_slider_fast",      "local_slider_back_step",
                           "local_slider_next_step", "local_capture",     "local_save"};
    const char* looks[] = {"normal", "hover", "down", "disabled"};
    std::map<std::string, std::map<std::string, Glyph>> byLook;
    for (const char* name : names) {
        std::vector<DWORD> inks;
        for (const char* look : looks) {
            const std::string path =
                ZV_Common_Ui::UiModuleFolder() + "/Skin/" + name + "_" + look + ".png";
            Gdiplus::Bitmap* image = Gdiplus::Bitmap::FromFile(ZVUtf8ToWide(path).c_str());
            ASSERT_TRUE(image && image->GetLastStatus() == Gdiplus::Ok) << path;
            const Glyph g = Read(image);
            EXPECT_EQ(g.width, std::string(name) == "local_slider_play" || std::string(name) == "local_slider_pause"
                                   ? 34
                                   : 16)
                << name;
            inks.push_back(g.ink);
            byLook[look][name] = g;
        }
        // Four looks, four colours; the same glyph in each.
        for (size_t i = 1; i < inks.size(); ++i) EXPECT_NE(inks[i], inks[0]) << name << " " << looks[i];
        for (const char* look : looks) EXPECT_EQ(byLook[look][name].mask, byLook["normal"][name].mask) << name;
    }
    std::map<std::string, Glyph> sixteen;  // the buttons of one size
    for (const auto& [name, glyph] : byLook["normal"])
        if (glyph.width == 16) sixteen[name] = glyph;
    ExpectDistinct(sixteen);
    EXPECT_GE(Differing(byLook["normal"]["local_slider_play"], byLook["normal"]["local_slider_pause"]), 100);

    struct stat st {};
    EXPECT_EQ(stat(ZV_TEST_BUILD_DIR "/test-data/bar-gallery.png", &st), 0) << "the gallery of the bars";
}

}  // namespace
