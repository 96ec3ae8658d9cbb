#include "MfxStatusText.h"

#include <cstdio>

namespace {

const char* const kTexts[] = {
    "Unknown error:",
    "Null pointer.  Check filename/path + permissions?",
    "Unsupported feature/library load error",
    "Could not allocate memory",
    "Insufficient IO buffers",
    "Invalid handle",
    "Memory lock failure",
    "Function called before initialization",
    "Specified object not found",
    "More input data expected",
    "More output surfaces expected",
    "Operation aborted",
    "HW device lost",
    "Incompatible video parameters",
    "Invalid video parameters",
    "Undefined behavior",
    "Device operation failure",
    "More bitstream data expected",
    "Incompatible audio parameters",
    "Invalid audio parameters",
};

}  // namespace

void PrintMfxStatus(int status, const char* file, int line) {
    if (status == -1) {
        std::printf("\n %s %s %d\n", kTexts[0], file, line);
    } else if (status <= -2 && status >= -20) {
        std::printf("\n %s. %s %d\n", kTexts[-status - 1], file, line);
    } else {
        std::printf("\n No error.\n");
    }
}

void PrintMfxError(int status, const char* file, int line) {
    if (status < 0 && (status < -20)) {
        std::printf("\nError code %d,\t%s\t%d\n\n", status, file, line);
    } else {
        PrintMfxStatus(status, file, line);
    }
}
