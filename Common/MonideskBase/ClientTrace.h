#pragma once
// Monidesk's trace: every source file logs through the one log object with the module "Client"
// and a header line "[file] [function] [line]"; without a log object the entry is appended to the
// fallback file "CLIENT_LOG_TRACE.txt" in the user's data folder.
#include <atomic>

#include "LogLibrary.h"

// The process's log object: null until start-up creates it and again after shutdown deletes it.
// Atomic: the SDK threads trace while start-up and shutdown set and clear it.
extern std::atomic<ILogLibrary*> g_pLogLibrary;

void ClientTrace(int level, const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Straight to the fallback file, whether or not a log object exists.
void ClientTraceFallback(int level, const char* file, const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Takes the log object away from the traces, once those using it have finished: the caller may
// delete it.
ILogLibrary* ClientTraceTakeLog();

// Path of the fallback file.
std::string ClientTraceFallbackPath();

#define CLIENT_TRACE(level, ...) ClientTrace((level), __FILE__, __PRETTY_FUNCTION__, __LINE__, __VA_ARGS__)
