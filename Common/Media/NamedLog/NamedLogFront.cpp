/*
 * Puts one process-wide lock around the registry's logger and the loggerOpened flag, so opening,
 * writing and closing exclude each other.
 */
#include "NamedLogFront.h"

#include "LogLibraryRegistry.h"
#include "ZVMutex.h"

namespace {

// Also held by writes, so that a logger is never deleted under one. Never destroyed: a late line
// at exit still finds it.
ZVMutex& FrontLock() {
    static ZVMutex* lock = new ZVMutex;
    return *lock;
}
bool loggerOpened = false;

}  // namespace

int LogInit(const char* folder) {
    ZVAutoMutex g(FrontLock());
    LogLibraryRegistry& registry = TheLogLibraryRegistry();
    // A repeated LogInit keeps the existing logger and applies the settings again. With a null
    // folder SetLogPath changes nothing, and the logger stays on its default path.
    if (!loggerOpened) registry.CreateLogger();
    if (CLogLibraryEx* logger = registry.GetLogger()) {
        logger->SetLogPath(folder);
        logger->SetRollMode(LOG_ROLL_NEW_FILE, 100);
        logger->SetLevel(LOG_TARGET_FILE, LOG_LEVEL_DEBUG);
        logger->SetLevel(LOG_TARGET_CONSOLE, LOG_LEVEL_DEBUG);
    }
    loggerOpened = true;
    return 0;
}

bool LogOpened() {
    ZVAutoMutex g(FrontLock());
    return loggerOpened;
}

int LogWrite(int level, const char* text, const char* file, int line) {
    ZVAutoMutex g(FrontLock());
    // Checked before the logger is reached, so a bad level returns -1 and opens no sink.
    if (!loggerOpened || level < LOG_LEVEL_DEBUG || level > LOG_LEVEL_FATAL) return -1;
    CLogLibraryEx* logger = TheLogLibraryRegistry().GetLogger();
    return logger ? logger->WriteLog(level, text, file, line) : -1;
}

void LogClose() {
    ZVAutoMutex g(FrontLock());
    LogLibraryRegistry& registry = TheLogLibraryRegistry();
    // An opened logger removes its sink as it is deleted, so a later LogInit can use another
    // folder.
    if (CLogLibraryEx* logger = registry.GetLogger()) registry.DeleteLogger(logger);
    loggerOpened = false;
}
