#pragma once
// A splicer: its serial port and the frames of its vendor's protocol (the subclasses).
#include "SerialPort.h"

class CSplicerVenderAccess {
public:
    enum { EVENT_MASK = EV_RXCHAR | EV_CTS, WRITE_BUFFER_SIZE = 512 };

    CSplicerVenderAccess() = default;
    // Closes the port.
    virtual ~CSplicerVenderAccess();
    CSplicerVenderAccess(const CSplicerVenderAccess&) = delete;
    CSplicerVenderAccess& operator=(const CSplicerVenderAccess&) = delete;

    // Opens "COM<comPort>" at 8N1 and starts its reader (which drops what the splicer sends).
    // 0; 6 for a negative argument; 1 when the port does not open or the reader does not start.
    int Init(int splicerId, int comPort, int baud, int matrixAddress);
    void Close();

    // Each builds one frame, logs it and queues it for the port.
    virtual int MatrixSwitch(int splicerId, int input, int output) = 0;
    virtual int StartSplice(int splicerId, int startChannel, int endChannel) = 0;
    virtual int StopSplice(int splicerId, int startChannel, int endChannel) = 0;
    virtual int OpenSplicer(int splicerId) = 0;
    virtual int CloseSplicer(int splicerId) = 0;

protected:
    int m_nMatrixAddress = 0;
    CSerialPort m_port;
    int m_nSplicerId = 0;
};
