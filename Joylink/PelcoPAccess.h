#pragma once
// The keyboard of the Pelco-P protocol choice: it reads the same Pelco-D frames and reports the
// same commands; only its log lines name it.
#include "PelcoDAccess.h"

class CPelcoPAccess : public CPelcoDAccess {
public:
    void ParseProtocol_P(const unsigned char* frame, int length) { ParseProtocol_D(frame, length); }

protected:
    const char* ClassName() const override { return "CPelcoPAccess"; }
    const char* ParseName() const override { return "CPelcoPAccess::ParseProtocol_P"; }
};
