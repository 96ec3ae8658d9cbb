#pragma once
// A viewer in a 960 x 540 host window on the manual clock, its temporary folder as TMPDIR, pictures
// made by ffmpeg, mouse drags through the input injection and pictures read back by ffmpeg.
#include "GuiTestSupport.h"
#include "Picpanel.h"
#include "ZVGuiCommCtrl.h"
#include "zv_test_support.h"

#include <memory>
#include <string>
#include <vector>

namespace picpanel_test {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A picture file read back by ffmpeg as RGB.
struct Picture {
    int width = 0;
    int height = 0;
    std::string rgb;
    Rgb At(int x, int y) const;
};
Picture ReadPicture(const std::string& path);
// The pixel at half the width and height (rounded down) of a picture file, as ReadPicture(path).At
// gives it, with ffmpeg handing over that pixel alone: a 3840 x 2160 picture read whole takes
// seconds under the address sanitizer. {-1, -1, -1} when ffmpeg cannot read the file.
Rgb MiddleOf(const std::string& path);
// Width and height as ffprobe reports them.
std::pair<int, int> ProbeSize(const std::string& path);

// ffmpeg's plain colour (e.g. "0x808080") or test pattern ("testsrc") at the size.
void MakePicture(const std::string& path, int width, int height,
                 const std::string& source = "color=c=0x808080");

bool IsRed(Rgb c);
bool IsGrey(Rgb c);  // the 0x808080 background
bool Near(Rgb c, Rgb want, int tolerance);

// Expects the outline of a frame stored at (l, t)-(r, b) with pen width w on the grey picture: the
// outer pixels red, the grey a little farther out and in.
void ExpectFrame(const Picture& p, int l, int t, int r, int b, int width, const char* what);

// The viewer window of a parent, its tool bar, and a tool-bar control.
HWND ViewerOf(HWND parent);
HWND ToolBarOf(HWND viewer);
// Screen point of a client point of a window.
POINT ToScreen(HWND hwnd, POINT client);
void ClickAt(HWND hwnd, POINT client);
// Clicks a control of the tool bar.
void ClickToolBar(HWND viewer, int id);
// Picks a size (1 to 5) in the tool bar's list.
void ChooseSize(HWND viewer, int size);
// Presses at `from`, moves half way and to `to`, releases; all in the viewer's client area.
void Drag(HWND viewer, POINT from, POINT to);

// The folder under the build tree where pictures of the windows are kept for people to look at.
std::string ArtifactDir();

// Whether a viewer was made in this process already (the first one gets control id 2345).
extern bool g_viewerMade;

// The modal log as (kind, text) pairs, UTF-8.
std::vector<std::pair<int, std::string>> ModalLog();

class ViewerTest : public guitest::GuiTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A host window of the given client size with a viewer in it.
    HWND MakeHost(int width = 960, int height = 540, int x = 100, int y = 100);
    // Loads a 0x808080 picture of the size (made once per size).
    void LoadGrey(HWND host, int width, int height);
    std::string Saved(HWND host, const std::string& name);

    std::unique_ptr<zvtest::TempDir> dir_;
    std::string oldTmp_;
    bool hadTmp_ = false;
    std::vector<HWND> hosts_;
};

}  // namespace picpanel_test
