#pragma once
// Mosaicer's log facade over its log object, with an echo of each line on standard output.
#include "MonideskBase/LockObject.h"
#include "MonideskBase/LogLibrary.h"

class CSplicerLog {
public:
    CSplicerLog() = default;
    ~CSplicerLog();
    CSplicerLog(const CSplicerLog&) = delete;
    CSplicerLog& operator=(const CSplicerLog&) = delete;

    // Creates and sets up the log object: roll mode 2 at 100 MB, the folder and name (none, or one
    // that does not open: no file log), the file sink's level mask. 0, 34 (the roll mode or level
    // was refused) or 36 (no memory). Once a log object exists a later call answers the first
    // call's result again.
    int Open(const char* folder, const char* name, int levelMask, bool consoleEcho);
    // The text (ANSI, written verbatim) at one of the levels 2, 16, 32, 128, 256; echoed first
    // when echo is set. Other levels are dropped.
    void Write(const char* text, int level, bool echo);
    // "<y>-<m>-<d> <h>:<m>:<s>.<ms>: <text> " on standard output while the echo is on.
    void Echo(const char* text);
    void Close();

private:
    CLockObject m_lock;
    CLogLibrary* m_pLog = nullptr;
    bool m_bOpen = false;
    bool m_bEcho = false;
    int m_nOpenResult = 0;
};

// The facade of the library (null before ZVSPLICER_SDK_Init).
CSplicerLog* CurrentSplicerLog();
void SetCurrentSplicerLog(CSplicerLog* log);
// Formats a UTF-8 text (converted to the ANSI code page) and writes it to the current facade
// with console echo.
void SplicerLog(int level, const char* utf8Format, ...) __attribute__((format(printf, 2, 3)));
