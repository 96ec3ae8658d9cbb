#pragma once
// Crash reports: Crashsnap installs handlers for the fatal signals, which write a text report
// (signal, faulting address, backtrace, memory map) into the folder "Dump" beside the
// executable and then let the process end as it would have; getDump writes one on request.
#include "ZVToolbeltExport.h"

extern "C" {

// fullMemory: after the report the system may also write a core (its soft limit is raised to the
// hard limit at the crash). protectFilter is accepted and has no effect here: the handlers are
// not protected against later sigaction calls.
ZV_TOOLBELT_API void Crashsnap(bool fullMemory, bool protectFilter);
// Writes a report of the calling thread; always true (a failure is told on stderr).
ZV_TOOLBELT_API bool getDump(bool fullMemory);
// Writes "<message> (<text of errno>)" to stderr under the caption of an error box.
ZV_TOOLBELT_API void ZVShowLastError(const char* message);

}  // extern "C"
