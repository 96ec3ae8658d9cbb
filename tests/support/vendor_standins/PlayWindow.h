#pragma once
// What the tests of the players' drawing share: a clip of four coloured quarters, a window of the
// window stand-in for a player to draw into, read back through SaveWindowPng, and the overlay
// mark a draw callback puts over the picture.
#include "ZVGdi.h"
#include "zv_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vendortest {

struct Rgb {
    int r, g, b;
};
// The quarters of MakeQuarters: red top left, lime top right, blue bottom left, yellow bottom
// right.
extern const Rgb kQuarters[4];
// The overlay mark: a white square a draw callback paints at (4, 4) to (12, 12) of the window.
constexpr RECT kMark{4, 4, 12, 12};
constexpr Rgb kMarkColour{255, 255, 255};

// An Annex B H.264 stream of `frames` pictures of the four quarters, a key frame every 5, no
// B-frames. Fails the test (and returns "") when ffmpeg does not make it.
std::string MakeQuarters(const zvtest::TempDir& dir, const std::string& name, int width, int height, int frames);
// The access units of an Annex B stream (cut before each access unit delimiter or first slice).
std::vector<std::string> AccessUnits(const std::string& stream);

// Paints the overlay mark on the DC.
void DrawMark(void* dc);
// Whether the colour is within tolerance of the wanted one on every channel.
bool Near(const Rgb& seen, const Rgb& want, int tolerance = 32);

// A top-level window of the window stand-in, created on this thread and destroyed with the
// object (unless Destroy ended it before).
class PlayWindow {
public:
    PlayWindow(int width, int height, bool visible = true);
    ~PlayWindow();
    PlayWindow(const PlayWindow&) = delete;
    PlayWindow& operator=(const PlayWindow&) = delete;
    HWND Hwnd() const { return hwnd_; }
    void* Handle() const { return hwnd_; }
    void Destroy();
    // The colours at the points of the window's PNG (SaveWindowPng); empty when it was not written.
    std::vector<Rgb> Pixels(const std::vector<POINT>& points) const;
    // The centres of the window's quarters, in the order of kQuarters.
    std::vector<POINT> QuarterCentres() const;

private:
    zvtest::TempDir dir_;
    HWND hwnd_ = nullptr;
    int width_, height_;
};

// The colours of the window's quarter centres and of the mark's centre match the picture and
// the overlay (a failure names what differs).
::testing::AssertionResult ShowsQuartersAndMark(const PlayWindow& window, bool mark = true);

}  // namespace vendortest
