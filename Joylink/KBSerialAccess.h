#pragma once
// A keyboard on a COM port: the port's reader thread hands the received bytes to the sink.
#include "KBAccess.h"
#include "SerialPort.h"

class CKBSerialAccess : public CKBAccess {
public:
    // Keyboards only listen: the comm events are received characters and clear-to-send.
    enum { EVENT_MASK = EV_RXCHAR | EV_CTS, WRITE_BUFFER_SIZE = 512 };

    // 1 when the port does not open or its reader does not start.
    int InitConnect(SerialReceiveSink sink, void* user, ZVKB_KEYBOARD_INFO info) override;
    int CloseConnect() override;

private:
    CSerialPort m_port;
    ZVKB_KEYBOARD_INFO m_info;
};
