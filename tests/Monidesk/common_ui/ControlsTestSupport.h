#pragma once
// Shared by the tests of the picker, check tree and image buttons: picture files written beside
// the test program and removed again, and the fixture.
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "ZVAfx.h"

namespace ctltest2 {

// A picture of one colour (ARGB; alpha 0 is transparent) with a 1-pixel frame of another.
struct Swatch {
    int w;
    int h;
    DWORD fill;
    DWORD frame;
};

// Files written for the duration of a test.
class Pictures {
public:
    Pictures() = default;
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;
    // A file under the test program's folder; answers its path relative to that folder.
    std::string File(const std::string& relative, const Swatch& s);

private:
    void Write(const std::string& path, const Swatch& s);
    std::vector<std::string> m_files;
};

std::string ModuleFolder();

class ControlTest : public guitest::GuiTest {
protected:
    void TearDown() override;
};

}  // namespace ctltest2
