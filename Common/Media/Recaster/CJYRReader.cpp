#include "CJYRReader.h"

#include "AviInput.h"
#include "Avimux.h"
#include "RecasterLog.h"

#include <unistd.h>

#include <string>

namespace {
constexpr int32_t kTransParameter = 28;
}

CJYRReader::~CJYRReader() {
    if (m_handle >= 0) {
        JyrTrans_Stop(m_handle);
        JyrTrans_Release(m_handle);
        m_handle = -1;
    }
}

int CJYRReader::CreateTargetFile(const char* path) {
    CloseTarget();
    NewTarget();
    if (path && m_target.Begin(path)) {
        int handle = -1;
        if (JyrTrans_Create(&handle, JYR_TRANS_PARA{kTransParameter}) == JYR_TRANS_OK) {
            if (JyrTrans_Start(handle, nullptr, m_target.Path().c_str()) == JYR_TRANS_OK) {
                m_handle = handle;
                return ZVFV_OK;
            }
            JyrTrans_Release(handle);
        }
    }
    m_handle = -1;
    m_target.Discard();
    ConvertLog(std::string("Open Target file fail! Target file: ") + (path ? path : ""), LOG_ERROR);
    return ZVFV_E_PATH;
}

int CJYRReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (m_handle < 0) {
        ConvertLog("jyr trans handle is NULL", LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    if (!data || length <= 0) return ZVFV_OK;
    // The QRF index and the recording's stream header are not stream data.
    if (info && (info->frameType == ZVFV_FRAME_INDEX || info->frameType == ZVFV_FRAME_HEADER)) return ZVFV_OK;
    const long rc = JyrTrans_InputData(m_handle, JYR_DATA_TYPE_STREAM, data, static_cast<unsigned long>(length));
    if (rc == JYR_TRANS_OK) return ZVFV_OK;
    usleep(10 * 1000);
    ConvertLog("jyr input data error, code: " + std::to_string(rc), LOG_ERROR);
    // A frame without stream data is passed over; the target is not the worse for it.
    return rc == JYR_TRANS_E_NO_DATA ? ZVFV_OK : ZVFV_E_WRITE;
}

int CJYRReader::CloseTarget() {
    if (m_handle < 0) return ZVFV_OK;
    const long stop = JyrTrans_Stop(m_handle);
    const long release = JyrTrans_Release(m_handle);
    if (release != JYR_TRANS_OK) return ZVFV_E_FAIL;
    m_handle = -1;
    if (!KeepTarget()) {
        m_target.Discard();
        return ZVFV_OK;
    }
    // A frame that did not reach the file (a full disk) leaves it cut short.
    if (stop != JYR_TRANS_OK) {
        m_target.Discard();
        ConvertLog("jyr avi file write fail. Target file: " + m_target.Target(), LOG_ERROR);
        return ZVFV_E_WRITE;
    }
    // The transform writes only pictures it finds with their sequence parameter set: a stream
    // without (another codec, junk) leaves a file without pictures, which is none.
    media::AviInput written;
    if (!written.Open(m_target.Path().c_str()) || written.Frames() <= 0) {
        written.Close();
        m_target.Discard();
        ConvertLog("no picture was written, the avi file is not made. Target file: " + m_target.Target(),
                   LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    written.Close();
    if (!m_target.Commit()) {
        ConvertLog("Open Target file fail! Target file: " + m_target.Target(), LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    return ZVFV_OK;
}
