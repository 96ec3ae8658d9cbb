#pragma once
// The Pelco-D keyboard: 7-byte frames FF address command1 command2 pan-speed tilt-speed checksum
// (the sum of bytes 1 to 5). Lens and PTZ commands are reported; a stop frame repeats the last
// command with speed 0, a second stop reports the stop itself.
#include "KBVenderAccess.h"

class CPelcoDAccess : public CKBVenderAccess {
public:
    enum { FRAME_SIZE = 7, BUFFER_SIZE = 1024 };

    int InputData(const char* data, int length) override;
    // Translates one frame whose checksum was verified.
    void ParseProtocol_D(const unsigned char* frame, int length);

    // Speed byte to 0..100.
    static int Speed(int value);

protected:
    const char* ClassName() const override { return "CPelcoDAccess"; }
    // The operation named in the log lines of a translated frame.
    virtual const char* ParseName() const { return "CPelcoDAccess::ParseProtocol_D"; }

private:
    void Say(const char* text, int line) const;

    unsigned char m_buffer[BUFFER_SIZE] = {};
    int m_nFill = 0;
    int m_nLastCommand = KB_CMD_PTZ_STOP;
    // A Pelco keyboard cannot select a screen: param1 stays 0 and the wall picks its screen.
    int m_nScreen = 0;
};
