/*
 * Turns a stream that starts with a header frame into an AVI file through the SYSTRANS library.
 * CreateTargetFile only begins the target; the first header frame creates and starts the handle,
 * and later frames are fed to it. CloseTarget releases the handle, looks for pictures in the
 * result and only then commits the target.
 */
#include "CHIKReader.h"

#include "AviInput.h"
#include "RecasterLog.h"

#include <cstring>

CHIKReader::~CHIKReader() {
    if (m_handle) {
        SYSTRANS_Stop(m_handle);
        SYSTRANS_Release(m_handle);
        m_handle = nullptr;
    }
}

int CHIKReader::CreateTargetFile(const char* path) {
    // Ends an earlier target first; with no handle it returns ZVFV_E_SOURCE, which is ignored
    // here.
    CloseTarget();
    NewTarget();
    m_path = path ? std::string(path, strnlen(path, 259)) : std::string();
    if (!m_target.Begin(m_path.c_str())) {
        ConvertLog("Open Target file fail! Target file: " + m_path, LOG_ERROR);
        return ZVFV_E_PATH;
    }
    return ZVFV_OK;
}

int CHIKReader::WriteFrame(unsigned char* data, int length, const ZVFV_FRAME_INFO* info) {
    if (!data || length <= 0 || !info) return ZVFV_OK;
    // The QRF index is the file's own bookkeeping, not stream data.
    if (info->frameType == ZVFV_FRAME_INDEX) return ZVFV_OK;
    if (m_handle) {
        if (SYSTRANS_InputData(m_handle, SYSTRANS_DATA_STREAM, data, uint32_t(length)) != SYSTRANS_OK) {
            ConvertLog(std::string("SYSTRANS_InputData fail File: ") + __FILE__, LOG_ERROR);
            return ZVFV_E_WRITE;
        }
        return ZVFV_OK;
    }
    if (info->frameType != ZVFV_FRAME_HEADER) {
        ConvertLog("HIkSDK: Wrong System HEADER Target file: " + m_path, LOG_ERROR);
        // CConvertTask does not take ZVFV_E_FAIL as a reason to end, so frames ahead of the header
        // are passed over until it comes.
        return ZVFV_E_FAIL;
    }
    // A shorter header is padded with zeros and a longer one cut, since the library is told
    // kHeaderLength either way.
    unsigned char header[kHeaderLength] = {};
    memcpy(header, data, size_t(length) < sizeof header ? size_t(length) : sizeof header);
    const SYSTRANS_PARAM param{header, kHeaderLength, SYSTRANS_TARGET_AVI, 0};
    SYSTRANS_HANDLE handle = nullptr;
    if (SYSTRANS_Create(&handle, &param) != SYSTRANS_OK) {
        ConvertLog("HikSDK: SYSTRANS_Create() fail! Target file: " + m_path, LOG_ERROR);
        return ZVFV_E_PATH;
    }
    if (SYSTRANS_Start(handle, nullptr, m_target.Path().c_str()) != SYSTRANS_OK) {
        ConvertLog("HikSDK: SYSTRANS_Start() fail! Target file: " + m_path, LOG_ERROR);
        SYSTRANS_Release(handle);
        return ZVFV_E_FAIL;
    }
    // Set only once started, so a non-null m_handle means frames can be fed.
    m_handle = handle;
    return ZVFV_OK;
}

int CHIKReader::CloseTarget() {
    if (!m_handle) {
        m_target.Discard();  // no stream header came, so no picture either
        return ZVFV_E_SOURCE;
    }
    SYSTRANS_Stop(m_handle);
    const uint32_t rc = SYSTRANS_Release(m_handle);
    // Cleared before any return, so the destructor cannot release it again.
    m_handle = nullptr;
    if (rc != SYSTRANS_OK || !KeepTarget()) {
        m_target.Discard();
        // A target given up on request is no failure.
        return rc == SYSTRANS_OK ? ZVFV_OK : ZVFV_E_FAIL;
    }
    // A stream header followed by sound or junk leaves a file without pictures, which is none.
    media::AviInput written;
    const bool pictures = written.Open(m_target.Path().c_str()) && written.Frames() > 0;
    written.Close();
    if (!pictures) {
        m_target.Discard();
        ConvertLog("no picture was written, the avi file is not made. Target file: " + m_path, LOG_ERROR);
        return ZVFV_E_SOURCE;
    }
    if (!m_target.Commit()) {
        ConvertLog("Open Target file fail! Target file: " + m_path, LOG_ERROR);
        return ZVFV_E_FAIL;
    }
    return ZVFV_OK;
}
