#include "KBSerialAccess.h"

#include "JoylinkCommon.h"

namespace {

// The port's warnings (a line setting it could not take) belong in the SDK log: no call of the API
// can report them any more.
void LogPortWarning(const char* text, void*) {
    KBLog("%s (%s %d) ", text, "CKBSerialAccess::InitConnect", __LINE__);
}

}  // namespace

int CKBSerialAccess::InitConnect(SerialReceiveSink sink, void* user, ZVKB_KEYBOARD_INFO info) {
    m_info = info;
    m_port.SetReportSink(&LogPortWarning, nullptr);
    if (!m_port.Open(sink, user, info.comPort, info.baudRate, static_cast<char>(info.parity & 0xFF),
                     info.dataBits, info.stopBits, EVENT_MASK, WRITE_BUFFER_SIZE)) {
        return 1;
    }
    return m_port.StartReader() ? 0 : 1;
}

int CKBSerialAccess::CloseConnect() {
    m_port.Close();
    return 0;
}
