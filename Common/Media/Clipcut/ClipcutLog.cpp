#include "ClipcutLog.h"

#include "NamedLogFront.h"

#include <cstring>

void ClipLogWrite(int level, const std::string& text, const char* file, int line) {
    const char* slash = strrchr(file, '/');
    const std::string where = std::string(slash ? slash + 1 : file) + ":" + std::to_string(line);
    LogWrite(level, (text + "  [" + where + "]").c_str(), file, line);
}
