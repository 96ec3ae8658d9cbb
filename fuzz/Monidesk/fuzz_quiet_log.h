#pragma once
// Monidesk's traces go to a log object without sinks instead of the fallback file.
#include "MonideskBase/ClientTrace.h"

inline void QuietTraces() {
    static CLogLibrary* const log = [] {
        CLogLibrary* l = CreateLogLibrary();
        g_pLogLibrary = l;
        return l;
    }();
    (void)log;
}
