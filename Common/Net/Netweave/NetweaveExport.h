#pragma once
// Export macro of Netweave: the C API and the classes the tests and benchmarks reach.
#ifndef ZV_NETWEAVE_API
#define ZV_NETWEAVE_API __attribute__((visibility("default")))
#endif
