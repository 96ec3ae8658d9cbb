// Feeds arbitrary bytes in arbitrary splits to the DongShi and Pelco-D scanners. Input: one byte
// choosing the protocol (even DongShi, odd Pelco-D), four bytes seeding the split sizes (0 to 1100
// bytes, so that some do not fit), then the stream. The same stream fed in the port's 512-byte
// blocks is the reference: when no split was refused, both give the same commands. Blocks of up to
// 512 bytes are always taken, and every command is one a keyboard can give.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "DongShiAccess.h"
#include "FuzzQuiet.h"
#include "JoylinkCommon.h"
#include "PelcoDAccess.h"

namespace {

using Command = std::tuple<int, int, int, int>;  // keyboard id, command, param1, param2

constexpr int kKeyboardId = 3;

void Collect(int keyboardId, int reserved, int command, int param1, int param2, void* user) {
    if (reserved != 0 || keyboardId != kKeyboardId) abort();
    if (command < 0 || command > 31 || command == 1 || command == 2 || command == 17 || command == 18 ||
        command == 30) {
        abort();
    }
    if (command >= KB_CMD_PTZ_UP && command <= KB_CMD_PTZ_RIGHT_DOWN && (param2 < 0 || param2 > 100)) abort();
    static_cast<std::vector<Command>*>(user)->emplace_back(keyboardId, command, param1, param2);
}

std::unique_ptr<CKBVenderAccess> MakeKeyboard(bool dongShi) {
    std::unique_ptr<CKBVenderAccess> keyboard;
    if (dongShi) {
        keyboard = std::make_unique<CDongShiAccess>();
    } else {
        keyboard = std::make_unique<CPelcoDAccess>();
    }
    ZVKB_KEYBOARD_INFO info;
    info.id = kKeyboardId;
    info.accessType = 0;  // no connection: the bytes come from here
    keyboard->InitConnect(info);
    return keyboard;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The scanners trace every frame they drop on stderr.
    QuietLibraryDiagnostics();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool dongShi = (data[0] & 1) == 0;
    uint32_t seed = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                    static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
    const char* stream = reinterpret_cast<const char*>(data + 5);
    const size_t length = size - 5;

    std::vector<Command> reference, split;
    SetEventCallback(Collect, &reference);
    {
        auto keyboard = MakeKeyboard(dongShi);
        for (size_t at = 0; at < length; at += 512) {
            const int block = static_cast<int>(length - at < 512 ? length - at : 512);
            if (keyboard->InputData(stream + at, block) != 0) abort();
        }
    }

    SetEventCallback(Collect, &split);
    bool refused = false;
    {
        auto keyboard = MakeKeyboard(dongShi);
        for (size_t at = 0; at < length;) {
            seed = seed * 1103515245u + 12345u;
            size_t chunk = (seed >> 8) % 1101;
            if (chunk > length - at) chunk = length - at;
            const int result = keyboard->InputData(stream + at, static_cast<int>(chunk));
            if (result != 0) {
                if (chunk <= 512) abort();
                refused = true;
            }
            at += chunk;
        }
    }
    SetEventCallback(nullptr, nullptr);
    if (!refused && split != reference) abort();
    return 0;
}
