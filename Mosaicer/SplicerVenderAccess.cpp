/*
 * Owns a splicer's serial line for the vendor subclasses: Init hooks the port's warnings to the
 * log, opens the port and starts its reader, and Close, which the destructor also calls, shuts the
 * port.
 */
#include "SplicerVenderAccess.h"

#include "SplicerLog.h"

namespace {

// The port's warnings (a setting refused, frames dropped on a stalled line) go to the log.
void LogPortWarning(const char* text, void*) {
    SplicerLog(ILogLibrary::LWARN, "%s", text);
}

}  // namespace

CSplicerVenderAccess::~CSplicerVenderAccess() {
    Close();
}

int CSplicerVenderAccess::Init(int splicerId, int comPort, int baud, int matrixAddress) {
    if (splicerId < 0 || comPort < 0 || baud < 0 || matrixAddress < 0) {
        SplicerLog(ILogLibrary::LERROR, "初始化拼接库失败,拼接器ID[%d],串口号[COM%d],波特率[%d],矩阵地址[%d]",
                   splicerId, comPort, baud, matrixAddress);
        return 6;
    }
    m_nSplicerId = splicerId;
    m_nMatrixAddress = matrixAddress;
    // Set before Open, so that a setting refused while the port opens already reaches the log.
    m_port.SetReportSink(&LogPortWarning, nullptr);
    if (!m_port.Open(nullptr, this, comPort, baud, 'N', 8, 1, EVENT_MASK, WRITE_BUFFER_SIZE)) {
        SplicerLog(ILogLibrary::LERROR, "初始化串口失败,拼接器ID[%d],串口号[COM%d],波特率[%d]", splicerId,
                   comPort, baud);
        return 1;
    }
    if (!m_port.StartReader()) {
        SplicerLog(ILogLibrary::LERROR, "打开串口失败,拼接器ID[%d],串口号[COM%d],波特率[%d]", splicerId,
                   comPort, baud);
        // Nothing is closed on this path; Close or the destructor does that.
        return 1;
    }
    return 0;
}

void CSplicerVenderAccess::Close() {
    m_port.Close();
}
