#include "CDaHuaReader.h"

#include "CAVIReader.h"

#include "RecasterLog.h"
#include "dhplay.h"

#include <unistd.h>

// The player is imported by ordinal: 111 get port, 34 open mode, 17 open stream, 5 play, 127 start
// recording, 18 input, 49 data waiting, 128 stop recording, 6 stop, 19 close stream, 112 free port.
static_assert(DHPLAY_ORDINAL(DHP_StartDataRecord) == 127 && DHPLAY_ORDINAL(DHP_StopDataRecord) == 128);

CDaHuaReader::~CDaHuaReader() {
    if (m_openPort >= 0) CloseTarget();
}

int CDaHuaReader::CreateTargetFile(const char* path) {
    CloseTarget();
    NewTarget();
    m_pictures = 0;
    int port = -1;
    // Port numbers start at 0: 0 is a port like any other.
    const bool ok = path && m_target.Begin(path) && DHP_GetFreePort(&port) && port >= 0;
    if (ok && DHP_SetStreamOpenMode(port, DHPLAY_STREAM_FILE) &&
        DHP_OpenStream(port, nullptr, 0, kStreamBuffer)) {
        if (DHP_Play(port, nullptr) && DHP_StartDataRecord(port, m_target.Path().c_str(), DHPLAY_RECORD_RAW, 0)) {
            m_openPort = port;
            m_port = port;
            return ZVFV_OK;
        }
        DHP_Stop(port);
        DHP_CloseStream(port);
    }
    if (ok) DHP_ReleasePort(port);
    m_target.Discard();
    ConvertLog(std::string("Open Target file fail! Target file: ") + (path ? path : ""), LOG_ERROR);
    return ZVFV_E_PATH;
}

int CDaHuaReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!data || length <= 0) return ZVFV_OK;
    if (info && info->frameType == ZVFV_FRAME_INDEX) return ZVFV_OK;  // the QRF index is not stream data
    for (int tries = 0; tries < kInputRetries; ++tries) {
        const int port = m_port.load();
        if (port < 0) return ZVFV_E_WRITE;
        if (DHP_InputData(port, reinterpret_cast<const char*>(data), length)) {
            if (info && info->frameType == ZVFV_FRAME_VIDEO && HoldsCodedPicture(data, length)) ++m_pictures;
            return ZVFV_OK;
        }
        // Only a full buffer is worth waiting for.
        if (DHP_GetLastError(port) != DHPLAY_ERR_FULL) break;
        usleep(kInputRetryMs * 1000);
    }
    ConvertLog("dhplay input data fail.", LOG_ERROR);
    return ZVFV_E_WRITE;
}

int CDaHuaReader::CloseTarget() {
    const int port = m_openPort;
    if (port < 0) return ZVFV_OK;
    for (int polls = 0; polls < kDrainPolls && DHP_GetSourceBufferRemain(port) > 0; ++polls)
        usleep(kDrainPollMs * 1000);
    // The recording is complete once it is stopped: then it takes the target's name.
    bool recorded = DHP_StopDataRecord(port) != 0;
    // A part of the stream that did not reach the file (a full disk) leaves it cut short.
    int failure = ZVFV_E_FAIL;
    if (!recorded && DHP_GetLastError(port) == DHPLAY_ERR_FILE) {
        ConvertLog("dhplay record file write fail. Target file: " + m_target.Target(), LOG_ERROR);
        failure = ZVFV_E_WRITE;
    }
    // Sound or junk alone is no recording: the earlier file of the target's name stays.
    const bool empty = recorded && KeepTarget() && m_pictures == 0;
    if (empty) {
        ConvertLog("no picture was written, the file is not made. Target file: " + m_target.Target(), LOG_ERROR);
        m_target.Discard();
    } else if (recorded && KeepTarget()) {
        if (!m_target.Commit()) {
            ConvertLog("Open Target file fail! Target file: " + m_target.Target(), LOG_ERROR);
            recorded = false;
        }
    } else {
        m_target.Discard();
    }
    if (DHP_Stop(port) && DHP_CloseStream(port) && DHP_ReleasePort(port)) {
        m_openPort = -1;
        m_port = -1;
        if (empty) return ZVFV_E_SOURCE;
        return recorded ? ZVFV_OK : failure;
    }
    ConvertLog("close dhplay port fail.", LOG_ERROR);
    return ZVFV_E_FAIL;
}
