#pragma once
// A keyboard's connection: opened with a receive sink and the keyboard's record, closed once.
#include "SerialPort.h"
#include "ZVKB_SDK.h"

class CKBAccess {
public:
    virtual ~CKBAccess() = default;
    // 0 when connected.
    virtual int InitConnect(SerialReceiveSink sink, void* user, ZVKB_KEYBOARD_INFO info) = 0;
    // 0.
    virtual int CloseConnect() = 0;
};
