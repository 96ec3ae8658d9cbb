#pragma once
/* The augmented-reality records and callback types of Camlink's C interface. Records without
 * pointers are byte-exact and little-endian; the picture records hold a pointer and take the
 * native layout (callers pass sizeof). Texts are in the process's ANSI code page. */
#include <stdint.h>

#define AR_LABEL_TEXT_SIZE 2048
#define AR_LABEL_LINK_SIZE 256
#define AR_LABEL_MAX_POINTS 20
#define AR_LABEL_SLOTS 32
#define AR_REFERENCE_MAX 50
#define AR_PICTURE_MAX 100

/* Label types. */
#define AR_LABEL_POINT 0
#define AR_LABEL_VECTOR 1
#define AR_LABEL_POLYGON 2

/* Kinds of the post-message callback. */
#define AR_POST_CAR_BASE_INFO 0
#define AR_POST_CAR_STATE 1
#define AR_POST_AUTO_WALK 2
#define AR_POST_PICTURE_BLOCK 3

/* The kind the label-array callback is called with. */
#define AR_LABEL_ARRAY_KIND 3

#pragma pack(push, 1)

typedef struct AR_POINT {
    int32_t x;
    int32_t y;
} AR_POINT;

/* The simple label: one screen point. */
typedef struct AR_LABEL {
    int32_t type;
    int32_t id; /* 0..31 for a stored label */
    int32_t level;
    int32_t x;
    int32_t y;
    char content[AR_LABEL_TEXT_SIZE];
    char subContent[AR_LABEL_TEXT_SIZE];
    char link[AR_LABEL_LINK_SIZE];
    char cmdLine[AR_LABEL_LINK_SIZE];
} AR_LABEL;

/* The extended label: up to 20 screen points. */
typedef struct AR_LABEL_EX {
    int32_t type;
    int32_t id; /* -1 for an empty slot */
    int32_t level;
    AR_POINT points[AR_LABEL_MAX_POINTS];
    int32_t pointCount; /* 1..20 */
    char content[AR_LABEL_TEXT_SIZE];
    char subContent[AR_LABEL_TEXT_SIZE];
    char link[AR_LABEL_LINK_SIZE];
    char cmdLine[AR_LABEL_LINK_SIZE];
} AR_LABEL_EX;

typedef struct AR_PTZ_STATE {
    int32_t mode; /* 1 "Auto", 0 manual */
    float pan;
    float tilt;
    float angleH; /* horizontal view angle */
    float angleV;
    float distance;
} AR_PTZ_STATE;

/* The first four fields of AR_PTZ_STATE. */
typedef struct AR_PTZ_INFO {
    int32_t mode;
    float pan;
    float tilt;
    float angleH;
} AR_PTZ_INFO;

typedef struct AR_LOCATION {
    int32_t mode; /* 1 "Auto" */
    float longitude;
    float latitude;
    float altitude;
} AR_LOCATION;

typedef struct AR_REFERENCE {
    float deltT; /* tilt correction */
    float height;
    float radius;
    float pan;
    float tilt;
} AR_REFERENCE;

typedef struct AR_CAR_BASE_INFO {
    uint16_t temperature;
    uint16_t humidity;
    uint8_t battery;
    uint8_t humidityAlarm;
} AR_CAR_BASE_INFO;

typedef struct AR_AUTO_WALK {
    uint8_t routeId;
    uint8_t newRouteId;
    uint16_t previousMarkId;
    uint16_t currentMarkId;
    uint16_t nextMarkId;
    uint8_t status;
    uint8_t reserved;
} AR_AUTO_WALK;

typedef struct AR_CAR_STATE {
    uint16_t direction;
    uint16_t pitch;
    uint8_t roadBlocks[6];
    uint16_t soundSource;
    uint8_t mode;
    uint8_t reserved;
} AR_CAR_STATE;

#pragma pack(pop)

/* One picture the camera embeds in its video; data points into the manager's picture buffer and
 * is valid during the callback. */
typedef struct AR_PICTURE {
    uint32_t reserved;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t frameWidth;
    int32_t frameHeight;
    uint8_t gender;
    uint8_t age;
    uint8_t expression;
    uint8_t complexion;
    uint8_t clothes;
    uint8_t padding[3];
    const uint8_t* data; /* I420 */
    int32_t size;
} AR_PICTURE;

typedef struct AR_PICTURE_BLOCK {
    AR_PICTURE pictures[AR_PICTURE_MAX];
    int32_t count;
} AR_PICTURE_BLOCK;

/* Callbacks; the first argument is the manager's handle word, the user value comes last. The
 * records they point to are lent for the duration of the call. */
typedef void (*ARLableCallBack)(int32_t handle, AR_LABEL* labels, int32_t count, void* user);
typedef void (*ARLableExCallBack)(int32_t handle, int32_t kind, AR_LABEL_EX* labels, int32_t count,
                                  void* user);
typedef void (*ARParamCallBack)(int32_t handle, AR_PTZ_STATE* ptz, void* user);
typedef void (*ARPictureCallBack)(int32_t handle, AR_PICTURE* picture, int32_t count, void* user);
typedef void (*ARPostMsgCallBack)(int32_t handle, int32_t kind, void* data, int32_t length, void* user);

#ifdef __cplusplus
#define AR_STATIC_ASSERT static_assert
#else
#define AR_STATIC_ASSERT _Static_assert
#endif
AR_STATIC_ASSERT(sizeof(AR_LABEL) == 4628, "AR_LABEL is 4628 bytes");
AR_STATIC_ASSERT(sizeof(AR_LABEL_EX) == 4784, "AR_LABEL_EX is 4784 bytes");
AR_STATIC_ASSERT(sizeof(AR_PTZ_STATE) == 24, "AR_PTZ_STATE is 24 bytes");
AR_STATIC_ASSERT(sizeof(AR_PTZ_INFO) == 16, "AR_PTZ_INFO is 16 bytes");
AR_STATIC_ASSERT(sizeof(AR_LOCATION) == 16, "AR_LOCATION is 16 bytes");
AR_STATIC_ASSERT(sizeof(AR_REFERENCE) == 20, "AR_REFERENCE is 20 bytes");
AR_STATIC_ASSERT(sizeof(AR_CAR_BASE_INFO) == 6, "AR_CAR_BASE_INFO is 6 bytes");
AR_STATIC_ASSERT(sizeof(AR_AUTO_WALK) == 10, "AR_AUTO_WALK is 10 bytes");
AR_STATIC_ASSERT(sizeof(AR_CAR_STATE) == 14, "AR_CAR_STATE is 14 bytes");
#undef AR_STATIC_ASSERT
