#pragma once
// The Odin splicer's frames:
//   matrix switch  FF 07 address 02 input output checksum  (two's complement of the sum)
//   splice         D5 20 start end on checksum             (0xFF minus the sum; on 1 start, 0 stop)
//   power          D5 10 00 00 on checksum                 (as the splice frame)
// Every value byte is the low byte of its argument.
#include <array>
#include <cstddef>
#include <cstdint>

#include "SplicerVenderAccess.h"

class COdinAccess : public CSplicerVenderAccess {
public:
    using MatrixFrame = std::array<uint8_t, 7>;
    using ControlFrame = std::array<uint8_t, 6>;

    static MatrixFrame MatrixSwitchFrame(int matrixAddress, int input, int output);
    static ControlFrame SpliceFrame(int startChannel, int endChannel, bool start);
    static ControlFrame PowerFrame(bool on);

    int MatrixSwitch(int splicerId, int input, int output) override;
    int StartSplice(int splicerId, int startChannel, int endChannel) override;
    int StopSplice(int splicerId, int startChannel, int endChannel) override;
    int OpenSplicer(int splicerId) override;
    int CloseSplicer(int splicerId) override;

private:
    // Queues the frame on the port: SPLICER_OK, or SPLICER_ERR_FAILED when the port takes none.
    int Send(const uint8_t* frame, size_t length);
    int Splice(int startChannel, int endChannel, bool start);
    int Power(bool on);
};
