#include "RecasterLog.h"

#include "NamedLogFront.h"

void ConvertLog(const std::string& text, int level, std::source_location where) {
    LogWrite(level, ("Recaster: " + text).c_str(), where);
}
