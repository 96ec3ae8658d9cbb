#include "KBSerialAccess.h"

int CKBSerialAccess::InitConnect(SerialReceiveSink sink, void* user, ZVKB_KEYBOARD_INFO info) {
    m_info = info;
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
