/*
 * Runs a derived reader's ReadLoop on a thread held by the base, passes its frames to the callback
 * only while calls are still allowed, and makes the reader object for a kind number.
 */
#include "CIFileReader.h"

#include "CAVIReader.h"
#include "CDaHuaReader.h"
#include "CHIKReader.h"
#include "CJYRReader.h"
#include "CQRFReader.h"

#include <new>

// A derived class whose ReadLoop uses its own members must stop the thread in its own destructor:
// those members are already gone when this one runs.
CIFileReader::~CIFileReader() {
    StopThread();
}

bool CIFileReader::StartThread() {
    return m_thread.Start([this] { ReadLoop(); });
}

void CIFileReader::Deliver(unsigned char* data, int length, ZVFV_FRAME_INFO* info, int percent, int error) {
    // None after a close or stop has returned, also one asked from another reader's callback.
    if (m_callback && m_thread.Enter()) m_callback(this, data, length, info, percent, error, m_user);
}

CIFileReader* CreateFileReader(int kind) {
    switch (kind) {
        case FILE_KIND_AVI:
            return new (std::nothrow) CAVIReader;
        case FILE_KIND_QRF:
            return new (std::nothrow) CQRFReader;
        case FILE_KIND_HIK:
            return new (std::nothrow) CHIKReader;
        case FILE_KIND_DAHUA:
            return new (std::nothrow) CDaHuaReader;
        case FILE_KIND_JYR:
            return new (std::nothrow) CJYRReader;
        default:
            return nullptr;
    }
}
