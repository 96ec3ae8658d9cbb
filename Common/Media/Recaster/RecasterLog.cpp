/*
 * Hands the prefixed text to LogWrite with the caller's place unchanged.
 */
#include "RecasterLog.h"

#include "NamedLogFront.h"

void ConvertLog(const std::string& text, int level, const char* file, int line) {
    LogWrite(level, ("Recaster: " + text).c_str(), file, line);
}
