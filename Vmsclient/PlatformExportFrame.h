#pragma once
// The frame of a platform request export: the init check, then the login lookup. A family whose
// request sessions have not landed answers a found login with "not available" (10001).
#include "BMSSessionStackList.h"
#include "ExportFrame.h"

#define VMS_PLATFORM_REQUEST(handle)                 \
    do {                                             \
        VMS_CHECK_INIT();                            \
        CStackRef ref(handle);                       \
        if (!ref) return ref.Refusal();        \
        return VMS_NOT_INITIALISED;                  \
    } while (0)

// The frame's two steps for an export whose request session exists: the init check, then the
// login lookup; `ref` holds the login's stack for the rest of the export.
#define VMS_WITH_LOGIN(handle) \
    VMS_CHECK_INIT();          \
    CStackRef ref(handle);     \
    if (!ref) return ref.Refusal()
