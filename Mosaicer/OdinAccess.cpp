#include "OdinAccess.h"

#include "SplicerLog.h"
#include "ZVSPLICER_SDK.h"

namespace {

uint8_t Low(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}

template <size_t N>
unsigned Sum(const std::array<uint8_t, N>& frame) {
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < N; ++i) sum += frame[i];
    return sum;
}

}  // namespace

COdinAccess::MatrixFrame COdinAccess::MatrixSwitchFrame(int matrixAddress, int input, int output) {
    MatrixFrame f{0xFF, 0x07, Low(matrixAddress), 0x02, Low(input), Low(output), 0};
    f[6] = Low(0x100 - (Sum(f) & 0xFF));
    return f;
}

COdinAccess::ControlFrame COdinAccess::SpliceFrame(int startChannel, int endChannel, bool start) {
    ControlFrame f{0xD5, 0x20, Low(startChannel), Low(endChannel), static_cast<uint8_t>(start ? 1 : 0), 0};
    f[5] = Low(0xFF - static_cast<int>(Sum(f) & 0xFF));
    return f;
}

COdinAccess::ControlFrame COdinAccess::PowerFrame(bool on) {
    ControlFrame f{0xD5, 0x10, 0x00, 0x00, static_cast<uint8_t>(on ? 1 : 0), 0};
    f[5] = Low(0xFF - static_cast<int>(Sum(f) & 0xFF));
    return f;
}

int COdinAccess::Send(const uint8_t* frame, size_t length) {
    // A line that hung up takes no frame until it is back: the caller hears so.
    return m_port.Write(reinterpret_cast<const char*>(frame), static_cast<int>(length)) ? SPLICER_OK
                                                                                        : SPLICER_ERR_FAILED;
}

int COdinAccess::MatrixSwitch(int, int input, int output) {
    const MatrixFrame f = MatrixSwitchFrame(m_nMatrixAddress, input, output);
    SplicerLog(ILogLibrary::LINFO, "**********矩阵切换指令:%02x %02x %02x %02x %02x %02x %02x", f[0], f[1],
               f[2], f[3], f[4], f[5], f[6]);
    return Send(f.data(), f.size());
}

int COdinAccess::Splice(int startChannel, int endChannel, bool start) {
    const ControlFrame f = SpliceFrame(startChannel, endChannel, start);
    if (start) {
        SplicerLog(ILogLibrary::LINFO, "**********开始拼接:拼接器控制指令:%02x %02x %02x %02x %02x %02x",
                   f[0], f[1], f[2], f[3], f[4], f[5]);
    } else {
        SplicerLog(ILogLibrary::LINFO, "**********停止拼接:拼接器控制指令:%02x %02x %02x %02x %02x %02x",
                   f[0], f[1], f[2], f[3], f[4], f[5]);
    }
    return Send(f.data(), f.size());
}

int COdinAccess::StartSplice(int, int startChannel, int endChannel) {
    return Splice(startChannel, endChannel, true);
}

int COdinAccess::StopSplice(int, int startChannel, int endChannel) {
    return Splice(startChannel, endChannel, false);
}

int COdinAccess::Power(bool on) {
    const ControlFrame f = PowerFrame(on);
    if (on) {
        SplicerLog(ILogLibrary::LINFO, "**********打开拼接器%d:拼接器控制指令:%02x %02x %02x %02x %02x %02x",
                   m_nSplicerId, f[0], f[1], f[2], f[3], f[4], f[5]);
    } else {
        SplicerLog(ILogLibrary::LINFO, "**********关闭拼接器%d:拼接器控制指令:%02x %02x %02x %02x %02x %02x",
                   m_nSplicerId, f[0], f[1], f[2], f[3], f[4], f[5]);
    }
    return Send(f.data(), f.size());
}

int COdinAccess::OpenSplicer(int) {
    return Power(true);
}

int COdinAccess::CloseSplicer(int) {
    return Power(false);
}
