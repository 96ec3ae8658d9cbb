#pragma once
/* The conversion request of ZVFV_Start, which the client SDK passes through from its callers. */
typedef struct ZVFV_CONVERT_PARAM {
    const char* source;
    const char* target;
    /* May be NULL. The AVI reader takes it as the recording's start, "YYYY-MM-DD hh:mm:ss". */
    const char* extra;
} ZVFV_CONVERT_PARAM;
