#pragma once
// Building the packets Camlink sends and reading the messages it receives. Readers check the
// length a message needs before they read a field of it.
#include <cstdint>
#include <ctime>

#include "Camlink.h"
#include "JyrhProtocol.h"

uint32_t JyrhReadU32(const char* at);
uint16_t JyrhReadU16(const char* at);
int32_t JyrhReadI32(const char* at);
// True when the packet begins with the magic.
bool JyrhHasMagic(const char* packet);
void JyrhWriteHeader(char* packet, uint32_t length, uint32_t code);

// Login request from the caller's record (texts in the ANSI code page, sent as GBK, cut to 16
// bytes on a character boundary), the local time and the manager's receive time-out.
void JyrhBuildLogin(const NET_DEVICE_LOGIN_INFO& info, uint32_t receiveTimeoutMs, const tm& local,
                    char out[kJyrhLoginSize]);
void JyrhBuildHeartbeat(char out[kJyrhHeaderSize]);
void JyrhBuildStream(int channel, bool on, char out[kJyrhStreamSize]);
void JyrhBuildTalk(bool on, char out[kJyrhTalkSize]);
void JyrhBuildRecord(bool start, const uint8_t query[kJyrhRecordQuerySize], char out[kJyrhRecordSize]);
void JyrhBuildUpgradeStart(uint32_t word1, uint32_t word2, char out[kJyrhUpgradeStartSize]);
void JyrhBuildSyslog(const uint8_t query[kJyrhSyslogQuerySize], char out[kJyrhSyslogSize]);
void JyrhBuildMediaBind(uint32_t sessionKey, char out[kJyrhMediaBindSize]);
// Upgrade data: 16 + length bytes (length at most 1400). Returns the packet length.
int JyrhBuildUpgradeData(uint32_t tag, const char* piece, int length, char* out);
// Talk data: 12 + length bytes; the length field is 16 bits wide on the device side, so a
// packet over 65535 bytes is refused (-1) rather than sent with a wrapped length.
int JyrhBuildTalkData(const char* audio, int length, char* out);
constexpr int kJyrhTalkDataMax = 65535 - kJyrhHeaderSize;

struct JyrhLoginResult {
    int32_t status = 0;
    uint32_t sessionKey = 0;
    bool ispModel = false;
};
// Reads a login reply (exactly 548 bytes, else -306) into the result and, when given, the
// device information. Returns the status (0 accepted) or -306.
int JyrhReadLoginReply(const char* reply, int length, JyrhLoginResult* result, NET_DEVICE_INFO* info);

// Replies a session keeps in its reply table; 30002022 only on dialled sessions.
bool JyrhIsStoredReply(uint32_t code, bool dialled);

// 3003 (at least 18 bytes): (value at 14, value at 12) as (event, value).
bool JyrhReadStatus(const char* packet, int length, uint32_t* event, uint32_t* value);
// 3018 (44 bytes): the 32 payload bytes.
bool JyrhReadEvent(const char* packet, int length, uint8_t payload[kJyrhEventPayloadSize]);
// 3022 (at least 48 bytes): the 32-character device id and a NUL.
bool JyrhReadRegister(const char* packet, int length, char id[kJyrhDeviceIdSize + 1]);
// An id a camera registers with: at least one character, all printable and without blanks up to
// its end (a NUL or the 32nd character).
bool JyrhValidDeviceId(const char id[kJyrhDeviceIdSize + 1]);
// 3005 (at least 39 bytes): calls visit once per 19-byte entry with its running index.
typedef void (*JyrhRecordEntryVisitor)(const uint8_t* entry, uint32_t word, uint32_t index, void* user);
int JyrhReadRecordList(const char* packet, int length, JyrhRecordEntryVisitor visit, void* user);
