#include "RecasterLog.h"

#include "NamedLogFront.h"

void ConvertLog(const std::string& text, int level) {
    LogWrite(level, ("Recaster: " + text).c_str());
}
