#pragma once
/* Joined JYRH media frames, as Camlink hands them to players and callbacks and as recording
 * transforms recognise them. Plain C, little-endian, byte-exact. */
#include <stdint.h>

#pragma pack(push, 1)

/* The 12 bytes in front of every joined live frame. */
typedef struct JYRH_FRAME_PREFIX {
    char magic[4];       /* "JYRH" */
    uint32_t timeStamp1; /* of the frame's media header */
    uint32_t timeStamp2;
} JYRH_FRAME_PREFIX;

/* The frame record the data callbacks receive the address of. A joined recording frame starts
 * with one in place of its prefix. */
typedef struct JYRH_FRAME_INFO {
    uint32_t frameType; /* bits 1..3 of the media header's flags */
    uint32_t timeStamp1;
    uint32_t timeStamp2;
} JYRH_FRAME_INFO;

#pragma pack(pop)

#define JYRH_MAGIC "JYRH"
#define JYRH_MAGIC_SIZE 4

#ifdef __cplusplus
static_assert(sizeof(JYRH_FRAME_PREFIX) == 12, "JYRH_FRAME_PREFIX is 12 bytes");
static_assert(sizeof(JYRH_FRAME_INFO) == 12, "JYRH_FRAME_INFO is 12 bytes");
#else
_Static_assert(sizeof(JYRH_FRAME_PREFIX) == 12, "JYRH_FRAME_PREFIX is 12 bytes");
_Static_assert(sizeof(JYRH_FRAME_INFO) == 12, "JYRH_FRAME_INFO is 12 bytes");
#endif
