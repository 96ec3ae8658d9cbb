/*
 * Holds the geometry, the item list and the pictures that the AR overlays share. FixedLabelItems
 * makes the standing items, ApplyARParam gives them new camera values, ArrangeLabelItems places
 * them and rebuilds their captions, and AppendLabelItems adds labels from raw records. Label
 * positions are kept in label space and mapped to window pixels at each drawing, so a resize needs
 * no change to the labels. The items borrow their pictures from one reference-counted set guarded
 * by a mutex; the item lists themselves have no lock.
 */
#include "ZVLiveMoudle/ARLabel/ARLabelModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "ZVGdiPlus.h"
#include "ZVWin32CodePage.h"
#include "ZVWin32Module.h"

namespace ZV_Live_Moudle {

// AddLabelImageSetRef loads exactly these ids, so LabelImage returns null for an id that is
// missing here.
const UINT kLabelImageIds[18] = {1101, 1103, 1110, 1114, 1115, 1116, 1117, 1162, 1096,
                                 1118, 1122, 1125, 1119, 1121, 1124, 1120, 1123, 1129};

// Reads 4-byte floats by index, the last one at bytes 32 to 35, so the block must hold at least 36
// bytes. memcpy is used because the block need not be aligned for float. A null pointer gives the
// default values.
SARParam ReadARParam(const char* param) {
    SARParam p;
    if (!param) return p;
    auto word = [param](int i) {
        float v;
        std::memcpy(&v, param + i * 4, sizeof v);
        return v;
    };
    p.pan = word(1);
    p.tilt = word(2);
    p.longitude = word(7);
    p.latitude = word(8);
    return p;
}

bool IsValidLabelPoint(int x, int y) {
    // The borders are excluded, so a coordinate of 0 is invalid. DrawLabel relies on the same rule
    // when it takes 0 as no point.
    return x > 0 && x < kLabelSpaceWidth && y > 0 && y < kLabelSpaceHeight;
}

POINT MapLabelPoint(int w, int h, int x, int y) {
    // 32-bit products as the overlays have always used them; label points are below 1920.
    const int32_t px = static_cast<int32_t>(static_cast<uint32_t>(w) * static_cast<uint32_t>(x));
    const int32_t py = static_cast<int32_t>(static_cast<uint32_t>(h) * static_cast<uint32_t>(y));
    // Dividing after the multiplication keeps the precision: in a window 640 wide, a point at half
    // the label width maps to 320. The rest is cut off.
    return POINT{px / kLabelSpaceWidth, py / kLabelSpaceHeight};
}

// The leader bends towards the middle of the client area, which keeps the box away from the edges.
// In a client of 800 x 600 the point (100,100) gives (122,128) and (168,128), while (700,500)
// gives (678,472) and (632,472).
void CalcLeader(const RECT& client, int x, int y, LabelPointF points[3]) {
    const int cx = (client.right - client.left) / 2;
    const int cy = (client.bottom - client.top) / 2;
    const float X = static_cast<float>(x), Y = static_cast<float>(y);
    points[0] = {X, Y};
    const float dx = X < static_cast<float>(cx) ? 22.0f : -22.0f;
    const float dy = Y <= static_cast<float>(cy) ? 28.0f : -28.0f;
    points[1] = {X + dx, Y + dy};
    points[2] = {points[1].x + (dx > 0 ? 46.0f : -46.0f), points[1].y};
}

namespace {

int Sign(int64_t v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// The cross product in 32-bit arithmetic, wrapping as the overlays' integers do.
int32_t Cross(int ux, int uy, int vx, int vy) {
    const uint32_t a = static_cast<uint32_t>(ux) * static_cast<uint32_t>(vy);
    const uint32_t b = static_cast<uint32_t>(uy) * static_cast<uint32_t>(vx);
    return static_cast<int32_t>(a - b);
}

}  // namespace

// Two segments meet when the ends of each lie on different sides of the line through the other.
// For (0,0)-(4,4) and (0,4)-(4,0) the signs are -1 and 1, then 1 and -1, so both products are
// negative. A product of 0 means an end on the line, so touching counts as meeting.
bool SegmentsIntersect(int ax, int ay, int bx, int by, int cx, int cy, int dx, int dy) {
    const int s1 = Sign(Cross(cx - ax, cy - ay, dx - ax, dy - ay));
    const int s2 = Sign(Cross(cx - bx, cy - by, dx - bx, dy - by));
    if (s1 * s2 > 0) return false;
    const int s3 = Sign(Cross(ax - cx, ay - cy, bx - cx, by - cy));
    const int s4 = Sign(Cross(ax - dx, ay - dy, bx - dx, by - dy));
    return s3 * s4 <= 0;
}

bool PointInRect(const RECT& r, int x, int y) {
    // Left and top belong to the rectangle, right and bottom do not. An empty rectangle therefore
    // contains no point.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool SegmentIntersectsRect(int ax, int ay, int bx, int by, const RECT& r) {
    // A segment lying wholly inside crosses none of the four edges, so its ends have to be tested
    // first.
    if (PointInRect(r, ax, ay) || PointInRect(r, bx, by)) return true;
    return SegmentsIntersect(ax, ay, bx, by, r.left, r.top, r.left, r.bottom) ||
           SegmentsIntersect(ax, ay, bx, by, r.left, r.bottom, r.right, r.bottom) ||
           SegmentsIntersect(ax, ay, bx, by, r.right, r.bottom, r.right, r.top) ||
           SegmentsIntersect(ax, ay, bx, by, r.left, r.top, r.right, r.top);
}

ArrowShape CalcArrow(int x0, int y0, int x1, int y1) {
    // The angle points from the tip (x1,y1) back to the tail (x0,y0), so the offsets below run
    // backwards from the tip.
    const float theta = static_cast<float>(std::atan2(static_cast<double>(y0 - y1), static_cast<double>(x0 - x1)));
    const double c = std::cos(static_cast<double>(theta));
    const double s = std::sin(static_cast<double>(theta));
    // a and b are the barbs, 50.31 behind the tip and 25.34 to either side. An arrow from (0,0) to
    // (100,0) gives a = (49,-25) and b = (49,25), with fractions cut off.
    const POINT a{static_cast<LONG>(x1 + 50.31 * c - 25.34 * s), static_cast<LONG>(y1 + 50.31 * s + 25.34 * c)};
    const POINT b{static_cast<LONG>(x1 + 50.31 * c + 25.34 * s), static_cast<LONG>(y1 + 50.31 * s - 25.34 * c)};
    const POINT m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    // p1 and p2 lie halfway between the middle of the head's base and its barbs; in the same
    // example they are (49,-12) and (49,12). The shaft widens from the single tail point to them.
    const POINT p1{(m.x + a.x) / 2, (m.y + a.y) / 2};
    const POINT p2{(m.x + b.x) / 2, (m.y + b.y) / 2};
    ArrowShape shape;
    // The points follow the outline: tail, one side of the shaft, barb, tip, other barb, other
    // side. Another order would make the filled polygon cross itself.
    shape.points[0] = POINT{x0, y0};
    shape.points[1] = p1;
    shape.points[2] = a;
    shape.points[3] = POINT{x1, y1};
    shape.points[4] = b;
    shape.points[5] = p2;
    return shape;
}

void DrawArrow(DWORD colour, HDC hdc, int x0, int y0, int x1, int y1) {
    const ArrowShape shape = CalcArrow(x0, y0, x1, y1);
    Gdiplus::Point points[6];
    for (int i = 0; i < 6; ++i) points[i] = Gdiplus::Point(shape.points[i].x, shape.points[i].y);
    // A Graphics of its own, so the smoothing and transform set on the caller's Graphics do not
    // apply to the arrow.
    Gdiplus::Graphics graphics(hdc);
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    graphics.FillPolygon(&brush, points, 6, Gdiplus::FillModeAlternate);
}

bool DrawLabelArrow(DWORD colour, HDC hdc, bool hide, int x0, int y0, int x1, int y1, const RECT& area) {
    // The tests come before any drawing, so an arrow reported as hidden leaves nothing in the
    // picture. When hide is false the area is not looked at.
    if (hide) {
        const ArrowShape shape = CalcArrow(x0, y0, x1, y1);
        if (PointInRect(area, x0, y0)) return false;
        if (SegmentIntersectsRect(shape.points[1].x, shape.points[1].y, shape.points[2].x, shape.points[2].y, area))
            return false;
    }
    DrawArrow(colour, hdc, x0, y0, x1, y1);
    return true;
}

namespace {

void ImageSize(Gdiplus::Image* image, int* w, int* h) {
    *w = image ? static_cast<int>(image->GetWidth()) : 0;
    *h = image ? static_cast<int>(image->GetHeight()) : 0;
}

}  // namespace

std::string BannerCaption(const SARLabelItem& item) {
    std::string utf8;
    if (item.kind == AR_ITEM_LONLAT) {
        // The cast drops the fraction towards zero: 116.9 shows as 116 and -3.7 as -3.
        utf8 = " 经度" + std::to_string(static_cast<int>(item.longitude)) + "°纬度" +
               std::to_string(static_cast<int>(item.latitude)) + "°";
    } else if (item.kind == AR_ITEM_PANTILT) {
        utf8 = " 水平" + std::to_string(static_cast<int>(item.pan)) + "°垂直" +
               std::to_string(static_cast<int>(item.tilt)) + "°";
    } else {
        return "";
    }
    // DrawLabelItems converts captions from ANSI, so the UTF-8 text is brought into that form
    // here.
    return ZVWideToAnsi(ZVUtf8ToWide(utf8));
}

bool ArrangeLabelItems(std::vector<SARLabelItem>& items, int w, int h) {
    // Too small a window leaves the items untouched, and the caller learns from false that there
    // is no valid layout.
    if (w < kMinOverlaySide || h < kMinOverlaySide) return false;
    for (SARLabelItem& item : items) {
        int iw, ih;
        ImageSize(item.image, &iw, &ih);
        switch (item.kind) {
            case AR_ITEM_PTZ_DISC:
            case AR_ITEM_DIAL:
                item.width = iw;
                item.height = ih;
                item.x = 0;
                item.y = h - ih;
                break;
            case AR_ITEM_LONLAT:
            case AR_ITEM_PANTILT:
                item.width = iw - 50;
                item.height = ih - 10;
                item.x = 0;
                // The banners stack upwards from a line w / 4 above the bottom. For 800 x 600 and
                // a banner height of 40, longitude and latitude sit at 600 - 200 - 40 = 360 and
                // pan and tilt at 320.
                item.y = h - w / 4 - (item.kind == AR_ITEM_LONLAT ? 1 : 2) * item.height;
                item.caption = BannerCaption(item);
                break;
            // The needle gets no position, because it is drawn about the heading centre of the
            // draw style.
            case AR_ITEM_HEADING:
                item.width = iw;
                item.height = ih;
                break;
            default:
                break;
        }
    }
    return true;
}

// On a screen 1920 wide, a client of 800 gives 0.8, one of 1200 gives 0.9 and one of 1900 gives
// 1.0.
float LabelBoxScale(int clientWidth, int screenWidth) {
    const int half = screenWidth / 2;
    if (clientWidth > 0 && clientWidth < half) return 0.8f;
    if (clientWidth > half && clientWidth < screenWidth - 50) return 0.9f;
    return 1.0f;
}

LabelBox LayoutLabelBox(const LabelBoxInput& in) {
    LabelBox box;
    const float tw = in.textWidth, th = in.textHeight;
    // An icon of 24 and a text of 100 x 20 make a box of 154 x 40. If the box picture is 120 wide,
    // the width is capped at 120 and the height grows to 60, so that the name can wrap.
    box.boxW = static_cast<int>(static_cast<float>(in.iconWidth) + tw + 30.0f);
    box.boxH = static_cast<int>(2.0f * th);
    const bool wide = box.boxW > in.boxImageWidth;
    if (wide) {
        box.boxW = in.boxImageWidth;
        box.boxH = static_cast<int>(3.0f * th);
    }
    // A leader running right has the box begin at its end. For one running left, the box's right
    // edge lies 5 pixels beyond the leader's end, so the two overlap a little.
    box.boxX = in.leader[1].x <= in.leader[2].x ? in.leader[2].x
                                                : in.leader[2].x - static_cast<float>(box.boxW) + 5.0f;
    // Centres the box on the level leg of the leader: a height of 40 at y = 128 puts the top at
    // 108.
    box.boxY = in.leader[1].y - static_cast<float>(static_cast<unsigned>(box.boxH) / 2u);
    const int left = static_cast<int>(box.boxX), top = static_cast<int>(box.boxY);
    box.hitRect = RECT{left, top, left + box.boxW, top + box.boxH};
    box.iconW = static_cast<int>(static_cast<float>(in.iconWidth) * in.scale);
    box.iconH = static_cast<int>(static_cast<float>(in.iconHeight) * in.scale);
    // Centres the scaled icon vertically: in a box 40 high, an icon of 24 at scale 0.8 starts (40
    // - 19.2) / 2 = 10 pixels down.
    const int t = static_cast<int>((static_cast<float>(box.boxH) - static_cast<float>(in.iconHeight) * in.scale) * 0.5f);
    box.iconX = box.boxX + 15.0f;
    box.iconY = box.boxY + static_cast<float>(t);
    box.textX = box.boxX + 15.0f + static_cast<float>(box.iconW);
    box.textY = box.boxY + 9.0f;
    box.textW = static_cast<float>(in.boxImageWidth - in.iconWidth - 30);
    // Two text lines when the full width exceeds the box picture, otherwise one.
    box.textH = static_cast<float>(in.boxImageWidth) < static_cast<float>(in.iconWidth) + tw + 30.0f ? 2.0f * th : th;
    return box;
}

// The upper left quarter of the client rectangle; an odd size rounds down, so a width of 801 gives
// 400.
RECT LinkedVideoArea(const RECT& c) {
    return RECT{c.left, c.top, c.left + (c.right - c.left) / 2, c.top + (c.bottom - c.top) / 2};
}

namespace {

void CopyBounded(char* to, size_t toSize, const char* from, size_t fromSize) {
    // The tightest of three limits wins: the kept length, the room left for the terminator and the
    // source field. The source therefore needs no terminator.
    const size_t keep = std::min({kLabelTextKeep, toSize - 1, fromSize});
    const size_t n = strnlen(from, keep);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

// labels must point to count records laid end to end. Unusable records are skipped, so the result
// may be less than count.
int AppendLabelItems(std::vector<SARLabelItem>& items, const void* labels, int count, Gdiplus::Image* marker) {
    if (!labels || count <= 0) return 0;
    int added = 0;
    const auto* records = static_cast<const unsigned char*>(labels);
    for (int i = 0; i < count; ++i) {
        SARLabelInfo in;
        // Copied out first, because the caller's bytes need not be aligned for the structure.
        std::memcpy(&in, records + static_cast<size_t>(i) * sizeof(SARLabelInfo), sizeof in);
        // Has to come before the loops below, which use the count to index the points array.
        if (in.iPosNum <= 0 || in.iPosNum > kMaxLabelPoints) continue;
        bool valid = true;
        // A single point outside label space drops the whole label.
        for (int p = 0; p < in.iPosNum && valid; ++p) valid = IsValidLabelPoint(in.points[p].x, in.points[p].y);
        if (!valid) continue;
        SARLabelItem item;
        item.kind = AR_ITEM_LABEL;
        item.image = marker;
        SARLabelInfo& out = item.label;
        out.enType = in.enType;
        out.iLableID = in.iLableID;
        out.iLevel = in.iLevel;
        out.iPosNum = in.iPosNum;
        for (int p = 0; p < in.iPosNum; ++p) out.points[p] = in.points[p];
        CopyBounded(out.szContent, sizeof out.szContent, in.szContent, sizeof in.szContent);
        CopyBounded(out.szSubContent, sizeof out.szSubContent, in.szSubContent, sizeof in.szSubContent);
        CopyBounded(out.szLink, sizeof out.szLink, in.szLink, sizeof in.szLink);
        CopyBounded(out.szCmdLine, sizeof out.szCmdLine, in.szCmdLine, sizeof in.szCmdLine);
        items.push_back(std::move(item));
        ++added;
    }
    return added;
}

void RemoveLabelItems(std::vector<SARLabelItem>& items) {
    // remove_if keeps the order of the remaining items, and with it their drawing order.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const SARLabelItem& item) { return item.kind == AR_ITEM_LABEL; }),
                items.end());
}

std::vector<SARLabelItem> FixedLabelItems(int firstKind) {
    // The list order is the drawing order, so the needle comes last and lies on top. The pictures
    // are borrowed: the caller needs a reference on the image set before this call, or the
    // pointers are null.
    const std::pair<int, UINT> fixed[] = {{firstKind, firstKind == AR_ITEM_DIAL ? IDB_AR_DIAL : IDB_AR_DISC},
                                          {AR_ITEM_LONLAT, IDB_AR_BANNER},
                                          {AR_ITEM_PANTILT, IDB_AR_BANNER},
                                          {AR_ITEM_HEADING, IDB_AR_NEEDLE}};
    std::vector<SARLabelItem> items;
    for (const auto& f : fixed) {
        SARLabelItem item;
        item.kind = f.first;
        item.image = LabelImage(f.second);
        items.push_back(std::move(item));
    }
    return items;
}

// Only the numbers change here. The banner texts are rebuilt in ArrangeLabelItems, which has to
// run afterwards for them to follow.
void ApplyARParam(std::vector<SARLabelItem>& items, const SARParam& p) {
    for (SARLabelItem& item : items) {
        if (item.kind == AR_ITEM_PANTILT || item.kind == AR_ITEM_HEADING) {
            item.pan = p.pan;
            item.tilt = p.tilt;
        } else if (item.kind == AR_ITEM_LONLAT) {
            item.longitude = p.longitude;
            item.latitude = p.latitude;
        }
    }
}

// ---- label image set ----

namespace {

// lock guards both other members. The map is filled while refs is above 0 and empty otherwise.
struct ImageSet {
    std::mutex lock;
    int refs = 0;
    std::map<UINT, Gdiplus::Image*> images;
};

ImageSet& Set() {
    // Allocated once and not freed, so the set and its mutex remain usable for objects destroyed
    // late at program exit.
    static auto* set = new ImageSet;
    return *set;
}

// The pictures are PNG files in res/ beside the module, made at build time.
Gdiplus::Image* LoadARPng(UINT id) {
    // The address of this very function identifies the module whose folder is wanted, whichever
    // program has loaded it.
    const std::string folder = ZVGetModuleFolder(reinterpret_cast<const void*>(&LoadARPng));
    if (folder.empty()) return nullptr;
    const std::wstring path = ZVUtf8ToWide(folder + "/res/" + std::to_string(id) + ".png");
    Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromFile(path.c_str());
    // FromFile can return an object even when the file could not be read; its status tells, and
    // such an object is replaced by null.
    if (bitmap && bitmap->GetLastStatus() != Gdiplus::Ok) {
        delete bitmap;
        bitmap = nullptr;
    }
    return bitmap;
}

}  // namespace

void AddLabelImageSetRef() {
    ImageSet& set = Set();
    std::lock_guard<std::mutex> guard(set.lock);
    // The first user loads all pictures while holding the lock, so a second one waits and finds
    // the set complete. A picture that fails to load is stored as null.
    if (set.refs == 0) {
        for (UINT id : kLabelImageIds) set.images[id] = LoadARPng(id);
    }
    ++set.refs;
}

void ReleaseLabelImageSet() {
    ImageSet& set = Set();
    std::lock_guard<std::mutex> guard(set.lock);
    // A release without a matching reference is ignored, so the count cannot drop below zero.
    if (set.refs <= 0) return;
    if (--set.refs > 0) return;
    // From here on every pointer handed out by LabelImage is dangling, so items must not be drawn
    // after the last reference is gone.
    for (auto& entry : set.images) delete entry.second;
    set.images.clear();
}

// The set keeps ownership, so callers must not delete the picture. The lock covers just the
// lookup; what keeps the pointer valid afterwards is the caller's own reference.
Gdiplus::Image* LabelImage(UINT id) {
    ImageSet& set = Set();
    std::lock_guard<std::mutex> guard(set.lock);
    auto it = set.images.find(id);
    return it == set.images.end() ? nullptr : it->second;
}

int LabelImageSetRefs() {
    ImageSet& set = Set();
    std::lock_guard<std::mutex> guard(set.lock);
    return set.refs;
}

}  // namespace ZV_Live_Moudle
