#pragma once
// Stand-in for the closed crash-dump library that the image-enhancement library imports. It
// installs nothing: crash reports of the process are Toolbelt's business on this system.

#define CRASHSNAP_API __attribute__((visibility("default")))

extern "C" {
CRASHSNAP_API void Crashsnap(bool fullMemory, bool protectFilter);
}
