#pragma once
// The DongShi CVI-KB keyboard: 6-byte frames A0 kind pan tilt key AF for keys, the joystick and
// the zoom twist. Typed digits compose a number; the keyboard keeps a mode (1 PTZ, 2 wall) and a
// selected screen, and each frame gives at most one command.
#include <vector>

#include "KBVenderAccess.h"

class CDongShiAccess : public CKBVenderAccess {
public:
    enum { FRAME_SIZE = 6, BUFFER_SIZE = 1024, MAX_DIGITS = 9 };

    int InputData(const char* data, int length) override;

    // Joystick byte to speed 0..100: 0x01..0x40 one way, 0x81..0xC0 the other.
    static int Speed(int value);

    int Mode() const { return m_nMode; }
    int SelectedScreen() const { return m_nScreen; }
    int EnteredNumber() const { return m_nNumber; }

protected:
    const char* ClassName() const override { return "CDongShiAccess"; }

private:
    void HandleFrame(const unsigned char* frame);
    void TranslateMode1(const unsigned char* frame);
    void TranslateMode2(const unsigned char* frame);
    void SelectScreen();

    int m_nMode = 1;
    int m_nScreen = 0;
    std::vector<int> m_digits;
    int m_nNumber = 0;  // kept until the next composition
    unsigned char m_buffer[BUFFER_SIZE] = {};
    int m_nFill = 0;
};
