#pragma once
// The JYRH camera protocol: codes, sizes, results and the packed wire records. Every packet, both
// ways and on both connections, starts with the 12-byte header; integers are little-endian;
// offsets count from the packet's first byte.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "JyrhFrame.h"

static_assert(std::endian::native == std::endian::little, "JYRH records are read in place");

// Requests of Camlink (A0001BBB), answered by the code + 1000 (A0002BBB).
enum : uint32_t {
    JYRH_CMD_LOGIN = 10001000,
    JYRH_CMD_HEARTBEAT = 10001001,
    JYRH_CMD_STREAM = 20001001,
    JYRH_CMD_TALK = 20001027,
    JYRH_CMD_RECORD = 20001028,
    JYRH_CMD_UPGRADE_START = 30001008,
    JYRH_CMD_SYSLOG = 30001013,
    JYRH_CMD_CONFIG = 40001019,
    JYRH_CMD_PTZ_CTRL = 40001107,
    JYRH_CMD_PTZ_QUERY = 40001108,
    JYRH_CMD_PTZ_MODIFY = 40001110,
    JYRH_CMD_AR_XML = 40001130,
};
constexpr uint32_t kJyrhReplyOffset = 1000;
constexpr uint32_t JyrhReplyCode(uint32_t request) {
    return request + kJyrhReplyOffset;
}

// One-way messages.
enum : uint32_t {
    JYRH_MSG_SYSLOG_DATA = 3001,
    JYRH_MSG_MEDIA = 3002,
    JYRH_MSG_STATUS = 3003,
    JYRH_MSG_UPGRADE_DATA = 3004,
    JYRH_MSG_RECORD_LIST = 3005,
    JYRH_MSG_TALK_DATA = 3008,
    JYRH_MSG_EVENT = 3018,
    JYRH_MSG_POST = 3019,
    JYRH_MSG_MEDIA_BIND = 3021,
    JYRH_MSG_REGISTER = 3022,
    JYRH_MSG_POST_FIRST = 3100,
    JYRH_MSG_POST_LAST = 3999,
};

// Sizes in bytes.
enum : int {
    kJyrhHeaderSize = 12,
    kJyrhLoginSize = 132,
    kJyrhLoginReplySize = 548,
    kJyrhStreamSize = 27,
    kJyrhStreamReplySize = 18,
    kJyrhTalkSize = 13,
    kJyrhTalkReplySize = 81,
    kJyrhRecordSize = 35,
    kJyrhRecordReplySize = 24,
    kJyrhRecordQuerySize = 22,
    kJyrhUpgradeStartSize = 20,
    kJyrhUpgradeStartReplySize = 28,
    kJyrhUpgradeDataHeaderSize = 16,
    kJyrhUpgradePiece = 1400,
    kJyrhSyslogSize = 67,
    kJyrhSyslogQuerySize = 35,
    kJyrhMediaBindSize = 16,
    kJyrhMediaHeaderSize = 24,
    kJyrhStatusMinSize = 18,
    kJyrhEventSize = 44,
    kJyrhEventPayloadSize = 32,
    kJyrhRecordListMinSize = 39,
    kJyrhRecordEntrySize = 19,
    kJyrhRegisterMinSize = 48,
    kJyrhDeviceIdSize = 32,
    kJyrhSendPiece = 8000,  // under the network service's 8192 bytes per send
    kJyrhReplyWaitSize = 1024,
    kJyrhExchangeSize = 65536,
    kJyrhFrameLimit = 1048576,
    kJyrhVideoFrameBuffer = 1048576,
    kJyrhChannel3FrameBuffer = 2048000,
    kJyrhRecordFrameBuffer = 1048576,
    kJyrhLiveChannels = 7,
    kJyrhAudioChannel = 2,
};

// Results of the exchanges; a device's non-zero status is returned unchanged beside them.
enum : int {
    JYRH_ERR_NO_CONNECTION = -1,
    JYRH_ERR_REPLY_TOO_LONG = -3,  // the stored reply is longer than the waiting caller's buffer
    JYRH_ERR_TIMEOUT = -302,       // no reply in time, or the session closed or its manager stopped
    JYRH_ERR_BAD_ARGUMENTS = -305,
    JYRH_ERR_REPLY_LENGTH = -306,  // a reply of the wrong length
    JYRH_ERR_REPLY_BUFFER = -307,  // a reply longer than the caller's buffer
    JYRH_ERR_TALK_OFFLINE = -308,
};

#pragma pack(push, 1)

struct JYRH_HEADER {
    char magic[4];
    uint32_t length;  // of the whole packet, header included
    uint32_t code;
};

struct JYRH_LOGIN_REQUEST {
    JYRH_HEADER header;
    uint16_t version;  // 258
    char user[17];
    char password[17];
    uint32_t optionWord;
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t option16;
    uint8_t option8;
    uint32_t receiveTimeoutMs;
    uint8_t reserved[66];
};

struct JYRH_LOGIN_REPLY {
    JYRH_HEADER header;
    int32_t status;  // 0 accepted
    uint8_t unused1[120];
    uint8_t deviceInfo[225];  // to bytes 0..224 of NET_DEVICE_INFO; device type at its offset 4
    uint8_t unused2[62];
    uint8_t moreInfo[59];  // to bytes 229..287; session key at its offset 17
    uint8_t unused3[66];
};

struct JYRH_STREAM_REQUEST {
    JYRH_HEADER header;
    uint8_t zero;
    uint8_t channel;
    uint8_t on;
    uint8_t reserved[12];
};

struct JYRH_MEDIA_HEADER {
    JYRH_HEADER header;
    uint8_t flags;  // bit 0 last fragment, bits 1..3 frame type
    uint8_t channel;
    uint16_t sequence;
    uint32_t timeStamp1;
    uint32_t timeStamp2;
};

#pragma pack(pop)

static_assert(sizeof(JYRH_HEADER) == kJyrhHeaderSize);
static_assert(sizeof(JYRH_LOGIN_REQUEST) == kJyrhLoginSize);
static_assert(sizeof(JYRH_LOGIN_REPLY) == kJyrhLoginReplySize);
static_assert(sizeof(JYRH_STREAM_REQUEST) == kJyrhStreamSize);
static_assert(sizeof(JYRH_MEDIA_HEADER) == kJyrhMediaHeaderSize);
static_assert(offsetof(JYRH_LOGIN_REQUEST, password) == 31 && offsetof(JYRH_LOGIN_REQUEST, year) == 52 &&
              offsetof(JYRH_LOGIN_REQUEST, option16) == 59 &&
              offsetof(JYRH_LOGIN_REQUEST, receiveTimeoutMs) == 62);
static_assert(offsetof(JYRH_LOGIN_REPLY, deviceInfo) == 136 && offsetof(JYRH_LOGIN_REPLY, moreInfo) == 423);
