#pragma once
// Exports of Vmsclient for the project's own libraries, beside the public API.
#include "ROZediv_SDK.h"

extern "C" {
// *found: 1 when a row of the local-record index holds exactly filePath, else 0. 10001 before
// the SDK's start-up, 10013 for a null argument or an empty path.
ROZEDIV_SDK_API int ZVVms_HasLocalRecordRow(const char* filePath, int* found);
}
