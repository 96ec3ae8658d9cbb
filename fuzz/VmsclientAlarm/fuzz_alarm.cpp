// Arbitrary bytes as the replies and the push of the alarm and AR label requests, and as the
// analysis server's alarm XML. The first byte picks the reader.
#include "sessions/ARLabelSession.h"
#include "sessions/AlarmSession.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

volatile size_t g_sink;

void TouchAlarm(const NodeRecord* node, const AlarmQueryItem* item, void*) {
    g_sink = g_sink + size_t(node->iNodeType) + strlen(item->szAlarmTime) + strlen(item->szDomainName) +
             strlen(item->szDeviceName) + strlen(item->szChannelName) + strlen(item->szDescriKey);
}

void TouchPush(void*, const NodeRecord* source, const NodeRecord* linked, const AlarmPushRecord* a, void*) {
    g_sink = g_sink + size_t(source->iNodeType + linked->iNodeType) + strlen(a->szSourceNode) +
             strlen(a->szLinkageNode) + strlen(a->szAlarmTime) + strlen(a->szInfo);
}

void TouchLabels(int count, const ARLabelItem* labels, void*) {
    for (int i = 0; i < count; ++i)
        g_sink = g_sink + strlen(labels[i].szContent) + strlen(labels[i].szSubContent) +
                 strlen(labels[i].szLink) + strlen(labels[i].szCmdLine);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    int user = 0;
    switch (data[0] % 5) {
        case 0: {
            CQueryAlarmInfoByNodeSession s;
            s.ParseReply(1, 605, text.c_str());
            DeliverAlarmQuery(s, &TouchAlarm, &user);
            break;
        }
        case 1:
            HandleAlarmPush(nullptr, text.c_str(), &TouchPush, &user);
            break;
        case 2: {
            CARLabelQueryARLabelInfoSession s;
            s.ParseReply(1, 1098, text.c_str());
            DeliverARLabels(s, &TouchLabels, &user);
            break;
        }
        case 3: {
            CAlarmConfirmSession confirm;
            confirm.ParseReply(1, 609, text.c_str());
            CARLabelOperSession oper;
            oper.ParseReply(1, 1096, text.c_str());
            break;
        }
        default: {
            IntelligentAlarm a;
            if (ParseIntelligentAlarmXml(text.c_str(), &a) == 0)
                g_sink = g_sink + IntelligentAlarmPictureUrl(a, "h").size();
            break;
        }
    }
    return 0;
}
