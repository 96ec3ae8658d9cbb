// Loads drawing shapes from arbitrary archive bytes, as a reader of a stored drawing does, and
// draws each into a small bitmap. Every failure must be an archive exception without a leak; every
// shape that loads must store the same fields again, load back from them unchanged, and draw
// without fault, leaving the device context's objects as it found them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "ZVAfxGdi.h"
#include "common_ui/DrawBase.h"

namespace {

// A 64 x 64 32-bit bitmap in a memory context, made once.
CDC* Canvas() {
    static CDC* const dc = [] {
        HDC mem = CreateCompatibleDC(nullptr);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = 64;
        bi.bmiHeader.biHeight = -64;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        SelectObject(mem, CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
        return CDC::FromHandle(mem);
    }();
    return dc;
}

void CheckDraw(CDrawBase* shape) {
    CDC* dc = Canvas();
    const HDC h = dc->GetSafeHdc();
    const HGDIOBJ pen = GetCurrentObject(h, OBJ_PEN);
    const HGDIOBJ brush = GetCurrentObject(h, OBJ_BRUSH);
    const HGDIOBJ font = GetCurrentObject(h, OBJ_FONT);
    shape->Draw(dc);
    if (GetCurrentObject(h, OBJ_PEN) != pen || GetCurrentObject(h, OBJ_BRUSH) != brush ||
        GetCurrentObject(h, OBJ_FONT) != font)
        abort();
}

std::vector<BYTE> StoreOne(CDrawBase* shape) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ar << static_cast<CObject*>(shape);
    ar.Close();
    return file.Data();
}

void CheckRoundTrip(CDrawBase* shape) {
    const std::vector<BYTE> first = StoreOne(shape);
    CMemFile file(first.data(), static_cast<UINT>(first.size()));
    CArchive ar(&file, CArchive::load);
    CObject* again = nullptr;
    try {
        again = ar.ReadObject(RUNTIME_CLASS(CDrawBase));
    } catch (CArchiveException* e) {
        e->Delete();
        abort();  // what was stored must load
    }
    auto* copy = static_cast<CDrawBase*>(again);
    if (!copy || copy->GetRuntimeClass() != shape->GetRuntimeClass() || StoreOne(copy) != first) abort();
    delete copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::set<CObject*> loaded;  // an archive may name one object twice
    CMemFile file(data, static_cast<UINT>(size));
    CArchive ar(&file, CArchive::load);
    try {
        for (int i = 0; i < 64 && file.GetPosition() < file.GetLength(); ++i) {
            CObject* o = ar.ReadObject(RUNTIME_CLASS(CDrawBase));
            if (!o || !loaded.insert(o).second) continue;
            auto* shape = static_cast<CDrawBase*>(o);
            CheckRoundTrip(shape);
            CheckDraw(shape);
            CPoint p(shape->start.x ^ 1, shape->end.y);
            shape->SnapToCorner(p);
            CPoint a, b;
            shape->GetPoints(a, b);
            if (a != shape->start || b != shape->end) abort();
        }
    } catch (CArchiveException* e) {
        e->Delete();
    }
    for (CObject* o : loaded) delete o;
    return 0;
}
