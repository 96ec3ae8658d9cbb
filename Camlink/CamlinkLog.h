#pragma once
// Camlink's one log object (Monidesk's, built in with Camlink's defaults). It exists between
// CamlinkLogOpen and CamlinkLogClose; while it is absent every log call is skipped. Every line is
// written at level 128 without a module name; formats are UTF-8 literals, written in the ANSI
// code page, and begin with " (%s %d) " for the function name and the source line.
#include <cstdarg>
#include <cstdio>
#include <string>

// The folder of the library's module followed by '/', or "./" when it cannot be had.
std::string GetModulePath();

// Creates the log object once: folder (module folder + "CamlinkLOG" when null, or the same below
// the user's data folder when the module folder cannot be written), the file sink at
// level 128, roll mode 1 with 100 MiB. Returns 1 when this call created it, 0 when one already
// exists. The result of opening the folder is ignored, as a missing folder only loses lines.
int CamlinkLogOpen(const char* folder = nullptr);
// Deletes it; later log calls are skipped.
void CamlinkLogClose();
// Full path of the open log file, "" when none.
std::string CamlinkLogFile();
// The log folder: the one the log object was opened with, else the default one ("" when no
// folder can be written).
std::string CamlinkLogFolder();

void CamlinkLogWrite(const char* utf8Format, ...) __attribute__((format(printf, 1, 2)));
void CamlinkLogWriteV(const char* utf8Format, va_list args);
// The same under a module name.
void CamlinkLogWriteModule(const char* module, const char* utf8Format, ...)
    __attribute__((format(printf, 2, 3)));

#define CAMLINK_LOG(format, ...) CamlinkLogWrite(format, ##__VA_ARGS__)
