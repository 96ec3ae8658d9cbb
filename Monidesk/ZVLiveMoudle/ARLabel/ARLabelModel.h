#pragma once
// The AR labels a camera keeps for its scene, as the client SDK hands them over, and the geometry
// every AR overlay shares: label space (1920 x 1080) to window pixels, the fixed items' places,
// a label's leader line and box, the arrow of a vector label and the tests that hide marks under
// a linked-video window. Pure functions but the two arrow fills; no window is touched here.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Vmsclient/ROZediv_SDK.h"
#include "ZVGuiTypes.h"

namespace Gdiplus {
class Image;
}

// The records by the names the live view gives them; the layouts are the SDK's.
typedef ARLabelInfo SARLabelInfo;
typedef ARLabelItem SARLabelQueryItem;

static_assert(sizeof(SARLabelInfo) == 4784, "label record");
static_assert(offsetof(SARLabelInfo, points) == 12 && offsetof(SARLabelInfo, iPosNum) == 172 &&
                  offsetof(SARLabelInfo, szContent) == 176 && offsetof(SARLabelInfo, szSubContent) == 2224 &&
                  offsetof(SARLabelInfo, szLink) == 4272 && offsetof(SARLabelInfo, szCmdLine) == 4528,
              "label record offsets");
static_assert(sizeof(SARLabelQueryItem) == 1044, "label query record");
static_assert(offsetof(SARLabelQueryItem, szContent) == 20 && offsetof(SARLabelQueryItem, szCmdLine) == 788,
              "label query record offsets");

namespace ZV_Live_Moudle {

constexpr int kLabelSpaceWidth = 1920;
constexpr int kLabelSpaceHeight = 1080;
constexpr int kMaxLabelPoints = 20;
constexpr size_t kLabelTextKeep = 255;  // bytes of each text an overlay keeps
constexpr int kMinOverlaySide = 195;    // smaller overlays place and draw nothing

enum ARItemKind {
    AR_ITEM_HEADING = 1,
    AR_ITEM_LONLAT = 3,
    AR_ITEM_PANTILT = 4,
    AR_ITEM_LABEL = 5,
    AR_ITEM_PTZ_DISC = 6,
    AR_ITEM_DIAL = 7,
};

// The label image set's pictures.
enum ARImageId : UINT {
    IDB_AR_UNUSED_1101 = 1101,
    IDB_AR_BANNER = 1103,
    IDB_AR_MARKER = 1110,
    IDB_AR_NEEDLE = 1114,
    IDB_AR_ICON = 1115,
    IDB_AR_UNUSED_1116 = 1116,
    IDB_AR_UNUSED_1117 = 1117,
    IDB_AR_BOX = 1162,
    IDB_AR_DISC = 1096,
    IDB_AR_DISC_LEFT = 1118,
    IDB_AR_DISC_RIGHT = 1122,
    IDB_AR_DISC_UP = 1125,
    IDB_AR_DISC_DOWN = 1119,
    IDB_AR_DISC_UP_LEFT = 1121,
    IDB_AR_DISC_UP_RIGHT = 1124,
    IDB_AR_DISC_DOWN_LEFT = 1120,
    IDB_AR_DISC_DOWN_RIGHT = 1123,
    IDB_AR_DIAL = 1129,
};
// Load order of the set.
extern const UINT kLabelImageIds[18];
// Pictures of the label dialogs' buttons.
constexpr UINT IDB_AR_CLOSE = 1106;

// Colours of the label drawings (ARGB).
constexpr DWORD kLeaderColour = 0xFF2892FF;
constexpr DWORD kArrowColour = 0x80FFFF00;
constexpr DWORD kPolygonColour = 0xFFEA9801;

// The words of the parameter record the overlays read.
struct SARParam {
    float pan = 0, tilt = 0, longitude = 0, latitude = 0;
};
SARParam ReadARParam(const char* param);

struct SARLabelItem {
    Gdiplus::Image* image = nullptr;  // borrowed from the label image set
    int kind = 0;
    int x = 0, y = 0, width = 0, height = 0;
    float pan = 0, tilt = 0, longitude = 0, latitude = 0;
    std::string caption;  // ANSI code page
    RECT hitRect{0, 0, 0, 0};
    SARLabelInfo label{};
};

struct LabelPointF {
    float x = 0, y = 0;
};

// 0 < x < 1920 and 0 < y < 1080.
bool IsValidLabelPoint(int x, int y);
// Label point to client pixels of a w x h overlay (32-bit products, truncating division).
POINT MapLabelPoint(int w, int h, int x, int y);
// The leader line of a label anchored at (x, y) of a client rectangle: anchor, elbow, end.
void CalcLeader(const RECT& client, int x, int y, LabelPointF points[3]);
bool SegmentsIntersect(int ax, int ay, int bx, int by, int cx, int cy, int dx, int dy);
// Left and top inclusive, right and bottom exclusive.
bool PointInRect(const RECT& rect, int x, int y);
bool SegmentIntersectsRect(int ax, int ay, int bx, int by, const RECT& rect);

// The filled arrow of a vector label: start, P1, A, tip, B, P2.
struct ArrowShape {
    POINT points[6];
};
ArrowShape CalcArrow(int x0, int y0, int x1, int y1);
// Fills the arrow on a GDI+ Graphics made from hdc.
void DrawArrow(DWORD colour, HDC hdc, int x0, int y0, int x1, int y1);
// As DrawArrow; with hide set, nothing is drawn (false) when the start lies in area or the barb
// from P1 to A touches it.
bool DrawLabelArrow(DWORD colour, HDC hdc, bool hide, int x0, int y0, int x1, int y1, const RECT& area);

// Places the fixed items for a w x h overlay; false (nothing changed) under 195 x 195.
bool ArrangeLabelItems(std::vector<SARLabelItem>& items, int w, int h);
// The banner caption of a kind-3 or kind-4 item, ANSI.
std::string BannerCaption(const SARLabelItem& item);

// Size and place of a label box. Sizes of the pictures come in: a picture that is missing has 0.
struct LabelBoxInput {
    LabelPointF leader[3];
    float textWidth = 0, textHeight = 0;  // the name measured with the box font
    float scale = 1;
    int iconWidth = 0, iconHeight = 0;  // picture 1115
    int boxImageWidth = 0;              // picture 1162
};
struct LabelBox {
    float boxX = 0, boxY = 0;
    int boxW = 0, boxH = 0;
    RECT hitRect{0, 0, 0, 0};
    float iconX = 0, iconY = 0;
    int iconW = 0, iconH = 0;
    float textX = 0, textY = 0, textW = 0, textH = 0;
};
// Scale of the box from the overlay's client width and the primary screen's width.
float LabelBoxScale(int clientWidth, int screenWidth);
LabelBox LayoutLabelBox(const LabelBoxInput& in);

// The linked-video area of a pane's client rectangle: its top-left quarter.
RECT LinkedVideoArea(const RECT& paneClient);

// Appends a kind-5 item per acceptable record: iPosNum 1..20 with every point valid; texts kept
// bounded (at most 255 bytes, always terminated), the other points zero. The number appended.
int AppendLabelItems(std::vector<SARLabelItem>& items, const void* labels, int count, Gdiplus::Image* marker);
// Drops every kind-5 item.
void RemoveLabelItems(std::vector<SARLabelItem>& items);
// The four fixed items in list order: the disc (live) or dial (playback), the two banners and the
// needle, with their pictures from the set.
std::vector<SARLabelItem> FixedLabelItems(int firstKind);
// Pan and tilt to the pan-tilt banner and the needle, the position to the position banner.
void ApplyARParam(std::vector<SARLabelItem>& items, const SARParam& param);

// ---- the label image set, shared by every overlay --------------------------------------
// Loads the 18 pictures when the count is 0, then counts one more user.
void AddLabelImageSetRef();
// One user less; the pictures go with the last.
void ReleaseLabelImageSet();
// A picture of the set, null when it did not load or the set is not held.
Gdiplus::Image* LabelImage(UINT id);
int LabelImageSetRefs();

}  // namespace ZV_Live_Moudle
