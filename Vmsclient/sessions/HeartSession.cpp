/*
 * Prepares the heartbeat request from a fixed JSON text with zero ids and an empty "Message".
 */
#include "HeartSession.h"

CHeartSession::CHeartSession() {
    m_name = "心跳会话";
    SetRequest(CMD_HEARTBEAT,
               "{\"SessionId\":0,\"DstPlatformID\":0,\"Message\":{},\"CommandID\":0,\"DstID\":0,"
               "\"SrcPlatformID\":0,\"SysID\":0}",
               nullptr);
}
