// Feeds the AR overlays' label intake arbitrary records and counts, as the SDK's label callback
// hands them over (count records of 4784 bytes), then places the items and lays out every kept
// label's leader and box. Checks that what is kept is bounded and valid.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ZVLiveMoudle/ARLabel/ARLabelModel.h"

using namespace ZV_Live_Moudle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The count may be negative or zero; the records are the rest, zero-filled to count records.
    const int count = static_cast<int>(data[0] % 10) - 2;
    const int w = 195 + data[1] * 7;
    data += 2;
    size -= 2;
    std::vector<uint8_t> records(static_cast<size_t>(count > 0 ? count : 1) * sizeof(SARLabelInfo), 0);
    std::memcpy(records.data(), data, std::min(size, records.size()));
    std::vector<SARLabelItem> items(4);
    items[0].kind = AR_ITEM_PTZ_DISC;
    items[1].kind = AR_ITEM_LONLAT;
    items[2].kind = AR_ITEM_PANTILT;
    items[3].kind = AR_ITEM_HEADING;
    AppendLabelItems(items, records.data(), count, nullptr);
    ArrangeLabelItems(items, w, w * 9 / 16 + 195);
    const RECT client{0, 0, w, w * 9 / 16 + 195};
    for (const SARLabelItem& item : items) {
        if (item.kind != AR_ITEM_LABEL) continue;
        const SARLabelInfo& l = item.label;
        if (l.iPosNum < 1 || l.iPosNum > kMaxLabelPoints) abort();
        for (int i = 0; i < l.iPosNum; ++i)
            if (!IsValidLabelPoint(l.points[i].x, l.points[i].y)) abort();
        if (strnlen(l.szContent, sizeof l.szContent) > kLabelTextKeep ||
            strnlen(l.szLink, sizeof l.szLink) > kLabelTextKeep ||
            strnlen(l.szCmdLine, sizeof l.szCmdLine) > kLabelTextKeep)
            abort();
        const POINT a = MapLabelPoint(client.right, client.bottom, l.points[0].x, l.points[0].y);
        LabelBoxInput in;
        CalcLeader(client, a.x, a.y, in.leader);
        in.textWidth = static_cast<float>(strlen(l.szContent)) * 7.5f;
        in.textHeight = 15;
        in.iconWidth = 25;
        in.iconHeight = 30;
        in.boxImageWidth = 184;
        const LabelBox box = LayoutLabelBox(in);
        if (box.boxW > 184) abort();
        if (l.enType == 1) {
            const POINT b = MapLabelPoint(client.right, client.bottom, l.points[1].x, l.points[1].y);
            CalcArrow(a.x, a.y, b.x, b.y);
            SegmentIntersectsRect(a.x, a.y, b.x, b.y, LinkedVideoArea(client));
        }
    }
    RemoveLabelItems(items);
    if (items.size() != 4) abort();
    return 0;
}
