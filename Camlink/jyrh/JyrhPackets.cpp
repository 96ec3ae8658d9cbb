#include "JyrhPackets.h"

#include <cstring>
#include <string>

#include "ZVWin32.h"

uint32_t JyrhReadU32(const char* at) {
    uint32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

uint16_t JyrhReadU16(const char* at) {
    uint16_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

int32_t JyrhReadI32(const char* at) {
    int32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

bool JyrhHasMagic(const char* packet) {
    return memcmp(packet, JYRH_MAGIC, JYRH_MAGIC_SIZE) == 0;
}

void JyrhWriteHeader(char* packet, uint32_t length, uint32_t code) {
    JYRH_HEADER header;
    memcpy(header.magic, JYRH_MAGIC, JYRH_MAGIC_SIZE);
    header.length = length;
    header.code = code;
    memcpy(packet, &header, sizeof header);
}

namespace {

// The text of a C-API record (ANSI code page) as GBK, at most 16 bytes, never ending inside a
// double-byte character. A text that does not convert goes as it is.
void CopyGbkField(const char* text, size_t width, char* out) {
    const std::string source(text, strnlen(text, width));
    bool ok = true;
    std::string gbk = GetACP() == CP_GBK ? source : ZVConvertCodePage(source, CP_ACP, CP_GBK, &ok);
    if (!ok) gbk = source;
    size_t n = 0;
    const size_t limit = 16;
    while (n < gbk.size()) {
        const size_t step = static_cast<unsigned char>(gbk[n]) >= 0x81 && n + 1 < gbk.size() ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    memcpy(out, gbk.data(), n);
}

}  // namespace

void JyrhBuildLogin(const NET_DEVICE_LOGIN_INFO& info, uint32_t receiveTimeoutMs, const tm& local,
                    char out[kJyrhLoginSize]) {
    JYRH_LOGIN_REQUEST request{};
    memcpy(request.header.magic, JYRH_MAGIC, JYRH_MAGIC_SIZE);
    request.header.length = kJyrhLoginSize;
    request.header.code = JYRH_CMD_LOGIN;
    request.version = 258;
    CopyGbkField(info.user, sizeof info.user, request.user);
    CopyGbkField(info.password, sizeof info.password, request.password);
    request.optionWord = info.optionWord;
    request.year = static_cast<uint16_t>(local.tm_year + 1900);
    request.month = static_cast<uint8_t>(local.tm_mon + 1);
    request.day = static_cast<uint8_t>(local.tm_mday);
    request.hour = static_cast<uint8_t>(local.tm_hour);
    request.minute = static_cast<uint8_t>(local.tm_min);
    request.second = static_cast<uint8_t>(local.tm_sec);
    request.option16 = info.option16;
    request.option8 = info.option8;
    request.receiveTimeoutMs = receiveTimeoutMs;
    memcpy(out, &request, sizeof request);
}

void JyrhBuildHeartbeat(char out[kJyrhHeaderSize]) {
    JyrhWriteHeader(out, kJyrhHeaderSize, JYRH_CMD_HEARTBEAT);
}

void JyrhBuildStream(int channel, bool on, char out[kJyrhStreamSize]) {
    JYRH_STREAM_REQUEST request{};
    memcpy(request.header.magic, JYRH_MAGIC, JYRH_MAGIC_SIZE);
    request.header.length = kJyrhStreamSize;
    request.header.code = JYRH_CMD_STREAM;
    request.channel = static_cast<uint8_t>(channel);
    request.on = on ? 1 : 0;
    memcpy(out, &request, sizeof request);
}

void JyrhBuildTalk(bool on, char out[kJyrhTalkSize]) {
    memset(out, 0, kJyrhTalkSize);
    JyrhWriteHeader(out, kJyrhTalkSize, JYRH_CMD_TALK);
    out[12] = on ? 1 : 0;
}

void JyrhBuildRecord(bool start, const uint8_t query[kJyrhRecordQuerySize], char out[kJyrhRecordSize]) {
    memset(out, 0, kJyrhRecordSize);
    JyrhWriteHeader(out, kJyrhRecordSize, JYRH_CMD_RECORD);
    out[12] = start ? 1 : 0;
    if (query) memcpy(out + 13, query, kJyrhRecordQuerySize);
}

void JyrhBuildUpgradeStart(uint32_t word1, uint32_t word2, char out[kJyrhUpgradeStartSize]) {
    JyrhWriteHeader(out, kJyrhUpgradeStartSize, JYRH_CMD_UPGRADE_START);
    memcpy(out + 12, &word1, 4);
    memcpy(out + 16, &word2, 4);
}

void JyrhBuildSyslog(const uint8_t query[kJyrhSyslogQuerySize], char out[kJyrhSyslogSize]) {
    memset(out, 0, kJyrhSyslogSize);
    JyrhWriteHeader(out, kJyrhSyslogSize, JYRH_CMD_SYSLOG);
    if (query) memcpy(out + 12, query, kJyrhSyslogQuerySize);
}

void JyrhBuildMediaBind(uint32_t sessionKey, char out[kJyrhMediaBindSize]) {
    JyrhWriteHeader(out, kJyrhMediaBindSize, JYRH_MSG_MEDIA_BIND);
    memcpy(out + 12, &sessionKey, 4);
}

int JyrhBuildUpgradeData(uint32_t tag, const char* piece, int length, char* out) {
    if (length < 0 || length > kJyrhUpgradePiece) return -1;
    const int total = kJyrhUpgradeDataHeaderSize + length;
    JyrhWriteHeader(out, static_cast<uint32_t>(total), JYRH_MSG_UPGRADE_DATA);
    memcpy(out + 12, &tag, 4);
    if (length > 0) memcpy(out + kJyrhUpgradeDataHeaderSize, piece, static_cast<size_t>(length));
    return total;
}

int JyrhBuildTalkData(const char* audio, int length, char* out) {
    if (length < 0 || length > kJyrhTalkDataMax || (length > 0 && !audio)) return -1;
    const int total = kJyrhHeaderSize + length;
    JyrhWriteHeader(out, static_cast<uint32_t>(total), JYRH_MSG_TALK_DATA);
    if (length > 0) memcpy(out + kJyrhHeaderSize, audio, static_cast<size_t>(length));
    return total;
}

int JyrhReadLoginReply(const char* reply, int length, JyrhLoginResult* result, NET_DEVICE_INFO* info) {
    if (!reply || length != kJyrhLoginReplySize) return JYRH_ERR_REPLY_LENGTH;
    JYRH_LOGIN_REPLY r;
    memcpy(&r, reply, sizeof r);
    JyrhLoginResult out;
    out.status = r.status;
    if (r.status == 0) {
        out.sessionKey = JyrhReadU32(reinterpret_cast<const char*>(r.moreInfo) + (440 - 423));
        out.ispModel = memcmp(r.deviceInfo + (140 - 136), "JYR-ISP", 7) == 0;
        if (info) {
            memcpy(info->bytes, r.deviceInfo, sizeof r.deviceInfo);
            memcpy(info->bytes + 225, &out.sessionKey, 4);
            memcpy(info->bytes + 229, r.moreInfo, sizeof r.moreInfo);
        }
    }
    if (result) *result = out;
    return r.status;
}

bool JyrhIsStoredReply(uint32_t code, bool dialled) {
    switch (code) {
        case JyrhReplyCode(JYRH_CMD_LOGIN):
        case JyrhReplyCode(JYRH_CMD_STREAM):
        case JyrhReplyCode(JYRH_CMD_TALK):
        case JyrhReplyCode(JYRH_CMD_RECORD):
        case JyrhReplyCode(JYRH_CMD_UPGRADE_START):
        case JyrhReplyCode(JYRH_CMD_SYSLOG):
            return true;
        case 30002022:
            return dialled;
        default:
            return code >= 40000000 && code <= 40009999;
    }
}

bool JyrhReadStatus(const char* packet, int length, uint32_t* event, uint32_t* value) {
    if (!packet || length < kJyrhStatusMinSize) return false;
    *event = JyrhReadU32(packet + 14);
    *value = JyrhReadU32(packet + 12);
    return true;
}

bool JyrhReadEvent(const char* packet, int length, uint8_t payload[kJyrhEventPayloadSize]) {
    if (!packet || length < kJyrhEventSize) return false;
    memcpy(payload, packet + 12, kJyrhEventPayloadSize);
    return true;
}

bool JyrhReadRegister(const char* packet, int length, char id[kJyrhDeviceIdSize + 1]) {
    if (!packet || length < kJyrhRegisterMinSize) return false;
    memcpy(id, packet + 16, kJyrhDeviceIdSize);
    id[kJyrhDeviceIdSize] = '\0';
    return true;
}

bool JyrhValidDeviceId(const char id[kJyrhDeviceIdSize + 1]) {
    if (!id || id[0] == '\0') return false;
    for (int i = 0; i < kJyrhDeviceIdSize && id[i] != '\0'; ++i)
        if (id[i] <= ' ' || id[i] > '~') return false;
    return true;
}

int JyrhReadRecordList(const char* packet, int length, JyrhRecordEntryVisitor visit, void* user) {
    if (!packet || length < kJyrhRecordListMinSize) return 0;
    const uint32_t word = JyrhReadU32(packet + 12);
    const uint32_t last = JyrhReadU32(packet + 16);
    const int count = (length - kJyrhRecordListMinSize) / kJyrhRecordEntrySize + 1;
    for (int k = 0; k < count; ++k) {
        const uint8_t* entry = reinterpret_cast<const uint8_t*>(packet + 20 + k * kJyrhRecordEntrySize);
        if (visit)
            visit(entry, word, last - static_cast<uint32_t>(count) + 1 + static_cast<uint32_t>(k), user);
    }
    return count;
}
