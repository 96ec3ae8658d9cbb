#pragma once
// Export macro of Toolbelt. Everything else in the library is built with hidden visibility,
// including the copy of Bedrock's sources it carries.
#define ZV_TOOLBELT_API __attribute__((visibility("default")))
