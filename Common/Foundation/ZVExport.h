#pragma once
// Export macro of Bedrock. The shared library Bedrock exports its classes and functions; the
// libraries that build Bedrock's sources in (Toolbelt, Netweave, ...) compile them with
// ZV_BEDROCK_HIDDEN so that their private copy never interposes with another one.
#if defined(ZV_BEDROCK_HIDDEN)
#define ZV_BEDROCK_API
#else
#define ZV_BEDROCK_API __attribute__((visibility("default")))
#endif
