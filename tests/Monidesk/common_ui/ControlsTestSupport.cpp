/*
 * Draws small framed pictures, saves them beside the module that holds this code and deletes them
 * when their Pictures object is destroyed. File hands a full path to Write but returns the
 * relative one.
 */
#include "ControlsTestSupport.h"

#include <cstdio>

#include "ZVAfxImage.h"
#include "ZVWin32Module.h"

namespace ctltest2 {

std::string ModuleFolder() {
    // The function's own address tells which module to look up.
    return ZVGetModuleFolder(reinterpret_cast<const void*>(&ModuleFolder));
}

Pictures::~Pictures() {
    for (const std::string& f : m_files) std::remove(f.c_str());
}

void Pictures::Write(const std::string& path, const Swatch& s) {
    CImage image;
    // One colour that is not fully opaque is enough to need the 32-bit format.
    const bool alpha = (s.fill >> 24) != 0xFF || (s.frame >> 24) != 0xFF;
    ASSERT_TRUE(image.Create(s.w, s.h, alpha ? 32 : 24, alpha ? CImage::createAlphaChannel : 0));
    for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
            const bool edge = x == 0 || y == 0 || x == s.w - 1 || y == s.h - 1;
            const DWORD c = edge ? s.frame : s.fill;
            const BYTE a = static_cast<BYTE>(c >> 24);
            auto* px = static_cast<BYTE*>(image.GetPixelAddress(x, y));
            // Premultiplied BGR(A).
            px[0] = static_cast<BYTE>((c & 0xFF) * a / 255);
            // For example, green 200 at alpha 128 is stored as 200 * 128 / 255 = 100.
            px[1] = static_cast<BYTE>(((c >> 8) & 0xFF) * a / 255);
            px[2] = static_cast<BYTE>(((c >> 16) & 0xFF) * a / 255);
            if (alpha) px[3] = a;
        }
    }
    ASSERT_EQ(image.Save(path.c_str()), S_OK) << path;
    // Reached only after a successful save, because a failed ASSERT returns early.
    m_files.push_back(path);
}

std::string Pictures::File(const std::string& relative, const Swatch& s) {
    Write(ModuleFolder() + "/" + relative, s);
    return relative;
}

void ControlTest::TearDown() {
    guitest::GuiTest::TearDown();
}

}  // namespace ctltest2
